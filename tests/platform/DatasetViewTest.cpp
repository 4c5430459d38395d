// Reading any record without moving the cursor, the cursor's own sort index, notices that
// name their row, and the word a dataset sends before it goes.

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

void MakeTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("name", ftString, 20);
    ds.FieldDefs().Add("price", ftCurrency);
    ds.AddIndex("byName", "name");
    ds.CreateDataSet();
}

void Add(TClientDataSet& ds, int id, const std::string& name, int price = 0) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(id);
    ds.FieldByName("name").SetAsString(name);
    ds.FieldByName("price").SetAsCurrency(Currency::FromRaw(price));
    ds.Post();
}

std::vector<int> Ids(TClientDataSet& ds) {
    std::vector<int> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("id").AsInteger());
    return out;
}

struct Notice {
    TDataChange change;
    int recNo;
    TBookmark row;
    bool operator==(const Notice&) const = default;
};

struct Recorder : TDataSetListener {
    std::vector<Notice> notices;
    int destroyed = 0;
    void DataSetNotice(TClientDataSet&, TDataChange change, int recNo, const TBookmark& row) override {
        notices.push_back({change, recNo, row});
    }
    void DataSetDestroying(TClientDataSet&) override { ++destroyed; }
};

// 60 rows, shown by a clone in descending name order, filtered and within a range: the
// positions of the views are those of the cursor's own view.
class DatasetViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTable(src);
        for (int i = 0; i < 60; ++i) Add(src, i, "n" + std::to_string(100 + (i * 37) % 60), i);
        view.CloneCursor(src, true);
        TIndexDef def;
        def.name = "sort";
        def.fields = "name;id";
        def.descFields = "name";
        view.SetCursorIndex(def);
        view.SetFilter("price <> 0.0007");
        view.SetFiltered(true);
        view.AfterScroll = [this](TClientDataSet&) { ++scrolls; };
        view.AddListener(&rec);
    }
    void TearDown() override { view.RemoveListener(&rec); }

    TClientDataSet src, view;
    Recorder rec;
    int scrolls = 0;
};

TEST_F(DatasetViewTest, PositionsAndBookmarksAgreeInEveryWalkAndTheCursorStays) {
    view.SetRecNo(10);
    const TBookmark here = view.GetBookmark();
    rec.notices.clear();
    scrolls = 0;
    const int n = view.RecordCount();
    ASSERT_EQ(n, 59);
    // The order the cursor walks, as bookmarks.
    std::vector<TBookmark> order;
    {
        TClientDataSet walker;
        walker.CloneCursor(view, false);
        for (walker.First(); !walker.Eof(); walker.Next()) order.push_back(walker.GetBookmark());
    }
    ASSERT_EQ(static_cast<int>(order.size()), n);
    std::vector<int> forward(n), backward(n), random(n);
    for (int k = 0; k < n; ++k) forward[k] = k + 1, backward[k] = n - k;
    std::mt19937 rng(7);
    for (int& k : random) k = static_cast<int>(rng() % n) + 1;
    for (const auto* walk : {&forward, &backward, &random})
        for (int k : *walk) {
            ASSERT_EQ(view.BookmarkAt(k), order[k - 1]) << k;
            ASSERT_EQ(view.RecNoOf(order[k - 1]), k);
        }
    EXPECT_TRUE(view.BookmarkAt(0).IsNull());
    EXPECT_TRUE(view.BookmarkAt(n + 1).IsNull());
    EXPECT_EQ(view.GetBookmark(), here);
    EXPECT_EQ(view.RecNo(), 10);
    EXPECT_EQ(scrolls, 0);
    EXPECT_TRUE(rec.notices.empty());

    // After a change the neighbour of the last position is found anew, not from before.
    const TBookmark third = view.BookmarkAt(3);
    view.BookmarkAt(2);
    src.GotoBookmark(third);
    src.Delete();
    EXPECT_EQ(view.BookmarkAt(3), order[3]);
    EXPECT_EQ(view.RecNoOf(third), 0);
    // A row the filter hides, a row of another generation, no row.
    src.Locate("id", Variant(7));
    EXPECT_EQ(view.RecNoOf(src.GetBookmark()), 0);
    EXPECT_EQ(view.RecNoOf(TBookmark{}), 0);
}

TEST_F(DatasetViewTest, AScopeReadsItsRecordWithTextHooksAndNestsWithoutNotices) {
    view.First();
    const std::string current = view.FieldByName("name").AsString();
    view.FieldByName("name").OnGetText = [](TField& f, std::string& text, bool) {
        text = "<" + f.DataSet().FieldByName("id").AsString() + ">";
    };
    rec.notices.clear();
    scrolls = 0;
    const TBookmark fifth = view.BookmarkAt(5);
    const TBookmark last = view.BookmarkAt(view.RecordCount());
    {
        TClientDataSet::RecordScope scope(view, fifth);
        EXPECT_TRUE(scope.HasRecord());
        src.GotoBookmark(fifth);
        EXPECT_EQ(view.FieldByName("id").AsInteger(), src.FieldByName("id").AsInteger());
        EXPECT_EQ(view.FieldByName("name").DisplayText(), "<" + src.FieldByName("id").AsString() + ">");
        {
            TClientDataSet::RecordScope inner(view, last);
            src.GotoBookmark(last);
            EXPECT_EQ(view.FieldByName("id").AsInteger(), src.FieldByName("id").AsInteger());
        }
        EXPECT_EQ(view.FieldByName("id").AsInteger(), (src.GotoBookmark(fifth), src.FieldByName("id").AsInteger()));
    }
    EXPECT_EQ(view.FieldByName("name").AsString(), current);
    EXPECT_EQ(view.RecNo(), 1);
    EXPECT_EQ(scrolls, 0);
    EXPECT_TRUE(rec.notices.empty());

    // A row that is gone reads as no record.
    src.GotoBookmark(last);
    src.Delete();
    {
        TClientDataSet::RecordScope scope(view, last);
        EXPECT_FALSE(scope.HasRecord());
        EXPECT_TRUE(view.FieldByName("id").IsNull());
        EXPECT_EQ(view.FieldByName("name").AsString(), "");
    }
    // While the cursor edits, the fields read the buffer again once the scope ends.
    view.Edit();
    view.FieldByName("name").SetAsString("edited");
    {
        TClientDataSet::RecordScope scope(view, fifth);
        EXPECT_NE(view.FieldByName("name").AsString(), "edited");
    }
    EXPECT_EQ(view.FieldByName("name").AsString(), "edited");
    view.Cancel();
}

TEST_F(DatasetViewTest, RowNoticesNameTheirRowAndAMoveIsOneBookmark) {
    src.Locate("id", Variant(3));
    const TBookmark moving = src.GetBookmark();
    const int from = view.RecNoOf(moving);
    rec.notices.clear();
    src.Edit();
    src.FieldByName("name").SetAsString("zzz");  // first in the descending order
    src.Post();
    ASSERT_EQ(rec.notices.size(), 2u);
    EXPECT_EQ(rec.notices[0], (Notice{TDataChange::RowDeleted, from, moving}));
    EXPECT_EQ(rec.notices[1], (Notice{TDataChange::RowInserted, 1, moving}));

    // Without the change log a deleted row's slot is freed at once: the notice still
    // names the row as it was.
    src.SetLogChanges(false);
    rec.notices.clear();
    src.GotoBookmark(moving);
    src.Delete();
    ASSERT_EQ(rec.notices.size(), 1u);
    EXPECT_EQ(rec.notices[0], (Notice{TDataChange::RowDeleted, 1, moving}));
    EXPECT_EQ(view.RecNoOf(moving), 0);
    rec.notices.clear();
    view.SetFiltered(false);
    ASSERT_FALSE(rec.notices.empty());
    EXPECT_EQ(rec.notices[0], (Notice{TDataChange::Reset, 0, TBookmark{}}));
}

// Two windows on one table each sort by "@@CustomIndex@@": neither replaces the other's,
// and the shared rows keep no index behind.
TEST(DatasetCursorIndex, EachCursorKeepsItsOwnOrderUnderTheSameName) {
    TClientDataSet src;
    MakeTable(src);
    Add(src, 1, "b", 30);
    Add(src, 2, "a", 10);
    Add(src, 3, "c", 20);
    TClientDataSet first, second;
    first.CloneCursor(src, true);
    second.CloneCursor(src, true);
    TIndexDef byName{"@@CustomIndex@@", "name", "", "", 0};
    TIndexDef byPriceDesc{"@@CustomIndex@@", "price", "price", "", ixUnique};
    first.SetCursorIndex(byName);
    second.SetCursorIndex(byPriceDesc);
    EXPECT_EQ(Ids(first), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(Ids(second), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(first.IndexName(), "@@CustomIndex@@");
    EXPECT_EQ(second.IndexName(), "@@CustomIndex@@");
    // Not among the rows' named indexes, so nobody else finds or deletes it.
    EXPECT_EQ(src.IndexDefs().Count(), 1);
    EXPECT_THROW(src.SetIndexName("@@CustomIndex@@"), std::runtime_error);
    EXPECT_THROW(src.DeleteIndex("@@CustomIndex@@"), std::runtime_error);
    // Kept up to date by changes through any cursor, and never unique.
    Add(src, 4, "0", 30);
    EXPECT_EQ(Ids(first), (std::vector<int>{4, 2, 1, 3}));
    EXPECT_EQ(Ids(second), (std::vector<int>{1, 4, 3, 2}));
    // Naming it again keeps it; a clone without reset takes it, one with reset does not.
    first.SetIndexName("@@CustomIndex@@");
    TClientDataSet copy, plain;
    copy.CloneCursor(second, false);
    plain.CloneCursor(second, true);
    EXPECT_EQ(Ids(copy), (std::vector<int>{1, 4, 3, 2}));
    EXPECT_EQ(plain.IndexName(), "");
    // Another order puts it away; no fields means the insertion order.
    second.SetIndexName("byName");
    EXPECT_EQ(second.IndexName(), "byName");
    EXPECT_EQ(Ids(second), (std::vector<int>{4, 2, 1, 3}));
    first.SetCursorIndex(TIndexDef{"@@CustomIndex@@", " ; ", "", "", 0});
    EXPECT_EQ(first.IndexName(), "");
    EXPECT_EQ(Ids(first), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Ids(copy), (std::vector<int>{1, 4, 3, 2}));
    // Refused definitions leave the order as it was.
    EXPECT_THROW(copy.SetCursorIndex(TIndexDef{"@@CustomIndex@@", "nothing", "", "", 0}), std::runtime_error);
    EXPECT_THROW(copy.SetCursorIndex(TIndexDef{"", "name", "", "", 0}), std::runtime_error);
    EXPECT_EQ(Ids(copy), (std::vector<int>{1, 4, 3, 2}));
}

TEST(DatasetCursorIndex, ALoadedFileTakesTheOrderWhenItHasTheFields) {
    TempDir dir;
    TClientDataSet ds;
    MakeTable(ds);
    Add(ds, 1, "b");
    Add(ds, 2, "a");
    ds.SaveToFile(dir.file("t.cds"));
    ds.SetCursorIndex(TIndexDef{"@@CustomIndex@@", "name", "name", "", 0});
    Add(ds, 3, "c");
    ds.LoadFromFile(dir.file("t.cds"));
    EXPECT_EQ(ds.IndexName(), "@@CustomIndex@@");
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 2}));
    ds.SetCursorIndex(TIndexDef{"@@CustomIndex@@", "price", "", "", 0});
    TClientDataSet other;
    other.FieldDefs().Add("id", ftInteger);
    other.CreateDataSet();
    other.SaveToFile(dir.file("other.cds"));
    EXPECT_THROW(ds.LoadFromFile(dir.file("other.cds")), std::runtime_error);
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 2}));
}

TEST(DatasetEnd, ListenersThatAskHearOfTheEndAndTheDataSourceLetsGo) {
    Recorder told, notTold;
    TDataSource source;
    std::vector<TClientDataSet*> replaced;
    QObject::connect(&source, &TDataSource::DataSetReplaced, [&](TClientDataSet* ds) { replaced.push_back(ds); });
    {
        TClientDataSet ds;
        MakeTable(ds);
        ds.AddListener(&told);
        ds.AddEndListener(&told);
        ds.AddListener(&notTold);
        source.SetDataSet(&ds);
        source.SetDataSet(&ds);  // the same: nothing to tell
        EXPECT_EQ(replaced, std::vector<TClientDataSet*>{&ds});
        Add(ds, 1, "a");
        ds.RemoveListener(&notTold);
    }
    EXPECT_EQ(told.destroyed, 1);
    EXPECT_EQ(notTold.destroyed, 0);
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced.back(), nullptr);

    // A source that goes first leaves nothing behind in the dataset.
    TClientDataSet ds;
    MakeTable(ds);
    {
        TDataSource early;
        early.SetDataSet(&ds);
    }
    Add(ds, 1, "a");
}

}  // namespace
