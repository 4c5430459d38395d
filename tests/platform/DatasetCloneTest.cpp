#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

void MakeTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("name", ftString, 20);
    ds.AddIndex("byName", "name");
    ds.CreateDataSet();
}

void Add(TClientDataSet& ds, int id, const std::string& name) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(id);
    ds.FieldByName("name").SetAsString(name);
    ds.Post();
}

std::vector<int> Ids(TClientDataSet& ds) {
    std::vector<int> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("id").AsInteger());
    return out;
}

int Id(TClientDataSet& ds) { return ds.FieldByName("id").AsInteger(); }

TEST(DatasetClone, ClonesShareRowsAndFollowTheirSource) {
    TClientDataSet src;
    MakeTable(src);
    Add(src, 1, "c");
    Add(src, 2, "a");
    TClientDataSet clone;
    clone.CloneCursor(src, true);
    EXPECT_EQ(clone.CloneSource(), &src);
    EXPECT_EQ(Ids(clone), (std::vector<int>{1, 2}));
    Add(src, 3, "b");
    EXPECT_EQ(clone.RecordCount(), 3);
    clone.Locate("id", Variant(1));
    clone.Edit();
    clone.FieldByName("name").SetAsString("z");
    clone.Post();
    src.Locate("id", Variant(1));
    EXPECT_EQ(src.FieldByName("name").AsString(), "z");
    // Positions are per cursor.
    src.First();
    clone.Last();
    EXPECT_EQ(Id(src), 1);
    EXPECT_EQ(Id(clone), 3);
    // Deleting the clone's current record through the source moves the clone on.
    src.Last();
    src.Delete();
    EXPECT_EQ(clone.RecordCount(), 2);
    EXPECT_EQ(Id(clone), 2);
    // The rows live while any cursor does.
    src.Close();
    EXPECT_EQ(clone.RecordCount(), 2);
    EXPECT_EQ(clone.CloneSource(), &src);
}

TEST(DatasetClone, SettingsAreResetCopiedOrKept) {
    TClientDataSet src;
    MakeTable(src);
    Add(src, 1, "c");
    Add(src, 2, "a");
    Add(src, 3, "b");
    src.SetIndexName("byName");
    src.SetFilter("id <> 3");
    src.SetFiltered(true);

    TClientDataSet reset;
    reset.CloneCursor(src, true);
    EXPECT_EQ(reset.IndexName(), "");
    EXPECT_FALSE(reset.Filtered());
    EXPECT_EQ(Ids(reset), (std::vector<int>{1, 2, 3}));

    TClientDataSet copied;
    copied.CloneCursor(src, false);
    EXPECT_EQ(copied.IndexName(), "byName");
    EXPECT_TRUE(copied.Filtered());
    EXPECT_EQ(Ids(copied), (std::vector<int>{2, 1}));
    // Its settings are its own from then on.
    src.SetFiltered(false);
    EXPECT_EQ(Ids(copied), (std::vector<int>{2, 1}));

    TClientDataSet kept;
    kept.SetIndexFieldNames("id");
    kept.SetFilter("id > 1");
    kept.SetFiltered(true);
    kept.CloneCursor(src, false, true);
    EXPECT_EQ(Ids(kept), (std::vector<int>{2, 3}));

    EXPECT_THROW(kept.CloneCursor(kept, true), std::runtime_error);
    TClientDataSet closed;
    EXPECT_THROW(kept.CloneCursor(closed, true), std::runtime_error);
}

TEST(DatasetClone, DestroyingTheSourceLeavesClonesWorking) {
    auto src = std::make_unique<TClientDataSet>();
    MakeTable(*src);
    Add(*src, 1, "x");
    TClientDataSet clone;
    clone.CloneCursor(*src, true);
    src.reset();
    EXPECT_EQ(clone.CloneSource(), nullptr);
    Add(clone, 2, "y");
    EXPECT_EQ(Ids(clone), (std::vector<int>{1, 2}));
}

TEST(DatasetClone, DeletingTheCurrentIndexSendsCursorsToInsertionOrder) {
    TClientDataSet src;
    MakeTable(src);
    Add(src, 1, "b");
    Add(src, 2, "a");
    TClientDataSet clone;
    clone.CloneCursor(src, true);
    clone.SetIndexName("byName");
    clone.Last();
    src.DeleteIndex("byName");
    EXPECT_EQ(clone.IndexName(), "");
    EXPECT_EQ(Id(clone), 1);  // stays on its record
    EXPECT_EQ(Ids(clone), (std::vector<int>{1, 2}));
}

TEST(DatasetBookmark, SurvivesChangesOfOtherRowsAndDiesWithItsOwn) {
    TClientDataSet ds;
    MakeTable(ds);
    for (int i = 1; i <= 5; ++i) Add(ds, i, std::string(1, static_cast<char>('f' - i)));
    ds.Locate("id", Variant(3));
    const TBookmark bm = ds.GetBookmark();
    ds.Locate("id", Variant(1));
    ds.Delete();
    ds.Locate("id", Variant(5));
    ds.Delete();
    Add(ds, 6, "z");
    ds.SetIndexName("byName");
    ASSERT_TRUE(ds.BookmarkValid(bm));
    ds.GotoBookmark(bm);
    EXPECT_EQ(Id(ds), 3);
    // Another cursor sees the same bookmark.
    TClientDataSet clone;
    clone.CloneCursor(ds, true);
    ASSERT_TRUE(clone.BookmarkValid(bm));
    clone.GotoBookmark(bm);
    EXPECT_EQ(Id(clone), 3);
    // A cursor that filters the row out does not accept it.
    clone.SetFilter("id <> 3");
    clone.SetFiltered(true);
    EXPECT_FALSE(clone.BookmarkValid(bm));
    EXPECT_THROW(clone.GotoBookmark(bm), std::runtime_error);
    // The text form goes there too.
    EXPECT_EQ(TBookmark::FromText(bm.ToText()), bm);
    EXPECT_TRUE(TBookmark::FromText("not a bookmark").IsNull());
    // Deleting the row (even with the change log on, and after merging it) ends the bookmark.
    ds.GotoBookmark(bm);
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(bm));
    ds.MergeChangeLog();
    Add(ds, 7, "q");  // may take the freed slot
    EXPECT_FALSE(ds.BookmarkValid(bm));
    EXPECT_FALSE(ds.BookmarkValid(TBookmark{}));
}

// Records every notification as text.
struct Recorder : TDataSetListener {
    std::vector<std::string> log;
    void DataSetChanged(TClientDataSet&, TDataChange change, int recNo) override {
        static const char* names[] = {"ins", "chg", "del", "reset", "scroll", "state"};
        log.push_back(std::string(names[static_cast<int>(change)]) + (recNo ? " " + std::to_string(recNo) : ""));
    }
};

TEST(DatasetListener, PositionsOfInsertsChangesMovesAndDeletes) {
    TClientDataSet src;
    MakeTable(src);
    Add(src, 1, "b");
    Add(src, 2, "d");
    TClientDataSet view;
    view.CloneCursor(src, true);
    view.SetIndexName("byName");
    view.SetFilter("name <> 'x'");
    view.SetFiltered(true);
    Recorder rec;
    view.AddListener(&rec);

    Add(src, 3, "c");  // between b and d
    EXPECT_EQ(rec.log, (std::vector<std::string>{"ins 2"}));
    rec.log.clear();
    src.Locate("id", Variant(3));
    src.Edit();
    src.FieldByName("id").SetAsInteger(30);  // stays in place
    src.Post();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"chg 2"}));
    rec.log.clear();
    src.Edit();
    src.FieldByName("name").SetAsString("e");  // moves to the end
    src.Post();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"del 2", "ins 3"}));
    rec.log.clear();
    src.Edit();
    src.FieldByName("name").SetAsString("x");  // leaves the filter
    src.Post();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"del 3"}));
    rec.log.clear();
    src.Delete();  // not shown by the view: nothing to tell
    src.First();
    src.Delete();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"del 1"}));
    rec.log.clear();

    // The view's own moves and states.
    view.First();
    view.Edit();
    view.Cancel();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"scroll", "state", "state"}));
    view.RemoveListener(&rec);
}

TEST(DatasetListener, DisabledControlsGiveOneResetOnResume) {
    TClientDataSet ds;
    MakeTable(ds);
    Recorder rec;
    ds.AddListener(&rec);
    ds.DisableControls();
    ds.DisableControls();
    for (int i = 0; i < 100; ++i) Add(ds, i, "n");
    ds.First();
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    EXPECT_TRUE(rec.log.empty());
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(rec.log, (std::vector<std::string>{"reset"}));
    rec.log.clear();
    ds.DisableControls();
    ds.EnableControls();  // nothing happened: nothing to tell
    EXPECT_TRUE(rec.log.empty());
    ds.EnableControls();  // unbalanced: ignored
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST(DatasetChangeLog, CountUndoRevertAndMerge) {
    TClientDataSet ds;
    MakeTable(ds);
    Add(ds, 1, "a");
    Add(ds, 2, "b");
    EXPECT_EQ(ds.ChangeCount(), 2);
    ds.First();
    ds.Edit();
    ds.FieldByName("name").SetAsString("a2");
    ds.Post();
    ds.Last();
    const TBookmark second = ds.GetBookmark();
    ds.Delete();
    EXPECT_EQ(ds.ChangeCount(), 4);
    EXPECT_EQ(ds.RecordCount(), 1);

    ASSERT_TRUE(ds.UndoLastChange(true));  // the deletion: the same row is back
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_TRUE(ds.BookmarkValid(second));
    EXPECT_EQ(Id(ds), 2);
    ASSERT_TRUE(ds.UndoLastChange(true));  // the edit
    EXPECT_EQ(Id(ds), 1);
    EXPECT_EQ(ds.FieldByName("name").AsString(), "a");
    EXPECT_EQ(ds.ChangeCount(), 2);

    ds.Edit();
    ds.FieldByName("name").SetAsString("a3");
    ds.Post();
    ds.Edit();
    ds.FieldByName("name").SetAsString("a4");
    ds.Post();
    ASSERT_TRUE(ds.RevertRecord());  // both edits and the insert of record 1
    EXPECT_EQ(Ids(ds), (std::vector<int>{2}));
    EXPECT_EQ(ds.ChangeCount(), 1);

    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_FALSE(ds.UndoLastChange(false));
    Add(ds, 3, "c");
    ds.SetLogChanges(false);  // merges what is logged
    EXPECT_EQ(ds.ChangeCount(), 0);
    Add(ds, 4, "d");
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST(DatasetChangeLog, RevertingIntoATakenUniqueKeyIsRefusedAndChangesNothing) {
    TClientDataSet ds;
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("name", ftString, 20);
    ds.AddIndex("pk", "id", ixPrimary);
    ds.CreateDataSet();
    Add(ds, 1, "b");
    ds.MergeChangeLog();
    ds.Edit();
    ds.FieldByName("id").SetAsInteger(2);
    ds.Post();
    Add(ds, 1, "a");  // takes the key the first row had
    ds.Locate("name", Variant("b"));
    EXPECT_THROW(ds.RevertRecord(), std::runtime_error);
    EXPECT_EQ(Ids(ds), (std::vector<int>{2, 1}));
    EXPECT_EQ(ds.ChangeCount(), 2);
}

}  // namespace
