/*
 * Exercises several client dataset cursors over one shared set of rows. A test fills a source
 * through a small helper, clones it, changes rows through one cursor and then checks what another
 * one shows: its rows, its position, its bookmarks or the notifications its listener received.
 * Rows and their change log belong to the shared data, while index, filter and position belong to
 * a cursor. Later tests cover undoing and merging logged changes, and the renumbering of the
 * insertion order under filtered views. The last one compares randomly edited cursors with a plain
 * vector that holds the rows in insertion order.
 */
#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Fields and the index are declared first, since CreateDataSet builds the table from them. The
// index is not unique, so tests may add many rows with one name, and no index is selected, so a
// new cursor walks the rows in insertion order.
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

// Walks the cursor from First to Eof, so it leaves the cursor at the end. A test that needs a
// certain current row has to locate it again after this call.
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
    // The edit goes in through the clone and is read back through the source, the opposite
    // direction to the insert above, to show that neither cursor has a private copy of the rows.
    clone.Locate("id", Variant(1));
    clone.Edit();
    clone.FieldByName("name").SetAsString("z");
    clone.Post();
    src.Locate("id", Variant(1));
    EXPECT_EQ(src.FieldByName("name").AsString(), "z");
    // Positions are per cursor.
    src.First();
    // The clone is parked on row 3 so that the source's deletion below hits the row the clone
    // stands on.
    clone.Last();
    EXPECT_EQ(Id(src), 1);
    EXPECT_EQ(Id(clone), 3);
    // Deleting the clone's current record through the source moves the clone on.
    src.Last();
    src.Delete();
    EXPECT_EQ(clone.RecordCount(), 2);
    // Row 3 was the last one, so there is no following row to move to and the clone falls back to
    // row 2.
    EXPECT_EQ(Id(clone), 2);
    // The rows live while any cursor does.
    src.Close();
    EXPECT_EQ(clone.RecordCount(), 2);
    EXPECT_EQ(clone.CloneSource(), &src);
}

// The two flags of CloneCursor choose where the settings come from: reset true clears them, reset
// false copies the source's, and a true third argument keeps those the clone already had.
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
    // By name the rows run 2 (a), 3 (b), 1 (c). The copied filter drops 3, which leaves 2, 1 and
    // proves that both the index and the filter were taken over.
    EXPECT_EQ(Ids(copied), (std::vector<int>{2, 1}));
    // Its settings are its own from then on.
    src.SetFiltered(false);
    EXPECT_EQ(Ids(copied), (std::vector<int>{2, 1}));

    TClientDataSet kept;
    kept.SetIndexFieldNames("id");
    kept.SetFilter("id > 1");
    kept.SetFiltered(true);
    kept.CloneCursor(src, false, true);
    // The clone's own filter, id > 1, still applies. The source is unfiltered by now, so taking
    // its settings instead would have let row 1 through.
    EXPECT_EQ(Ids(kept), (std::vector<int>{2, 3}));

    // A cursor cannot clone itself, and a source that is not open has no rows to share; both are
    // reported by an exception.
    EXPECT_THROW(kept.CloneCursor(kept, true), std::runtime_error);
    TClientDataSet closed;
    EXPECT_THROW(kept.CloneCursor(closed, true), std::runtime_error);
}

// The clone must not keep a dangling pointer to its source: CloneSource turns null once the source
// is destroyed. The rows outlive it, and the clone can still add to them.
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
    // By name the order is 2 (a), 1 (b), so Last stands on row 1. In insertion order that row
    // comes first, so staying on the record means that its position changes from 2 to 1.
    clone.Last();
    src.DeleteIndex("byName");
    EXPECT_EQ(clone.IndexName(), "");
    EXPECT_EQ(Id(clone), 1);  // stays on its record
    EXPECT_EQ(Ids(clone), (std::vector<int>{1, 2}));
}

TEST(DatasetBookmark, SurvivesChangesOfOtherRowsAndDiesWithItsOwn) {
    TClientDataSet ds;
    MakeTable(ds);
    // The names run backwards, from 'e' for row 1 to 'a' for row 5, so that the order by name
    // differs from the insertion order.
    for (int i = 1; i <= 5; ++i) Add(ds, i, std::string(1, static_cast<char>('f' - i)));
    ds.Locate("id", Variant(3));
    const TBookmark bm = ds.GetBookmark();
    ds.Locate("id", Variant(1));
    ds.Delete();
    ds.Locate("id", Variant(5));
    ds.Delete();
    Add(ds, 6, "z");
    // By now row 3 has lost a neighbour on either side and the order is another one. The bookmark
    // has to identify the row itself, not a record number.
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
    // Text that does not parse gives a null bookmark rather than an exception, so callers have to
    // test IsNull.
    EXPECT_TRUE(TBookmark::FromText("not a bookmark").IsNull());
    // Deleting the row (even with the change log on, and after merging it) ends the bookmark.
    ds.GotoBookmark(bm);
    // The deletion is still in the change log here and could be undone, yet the bookmark is
    // already refused. After the merge the slot may be used again, so a bookmark that compared the
    // slot alone would wrongly accept row 7.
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
        // Indexed by the numeric value of TDataChange, so the names must stay in the order of its
        // enumerators. A record number of 0 means that no single row is meant and is left out of
        // the text, which gives "reset" or a bare "chg".
        static const char* names[] = {"ins", "chg", "del", "reset", "scroll", "state"};
        log.push_back(std::string(names[static_cast<int>(change)]) + (recNo ? " " + std::to_string(recNo) : ""));
    }
};

// Changes are made through the source, which has no filter or index, and heard through a view that
// has both. The positions told must therefore be the view's own. Moves of the source's cursor add
// nothing to the view's log.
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
    // The view goes from b, c, d to b, d, e. The move is told as a deletion at the old place, 2,
    // followed by an insertion at the new one, 3, counted after the row was taken out. A listener
    // has to apply the two in that order.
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
    // The source then deletes "b", which is the first row in the view as well, hence "del 1".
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

// DisableControls calls are counted: after two of them the first EnableControls tells nothing, and
// the second sends a single reset in place of a hundred insertions and a scroll.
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
    // The counter must not drop below zero, or the next DisableControls would fail to silence the
    // listeners.
    ds.EnableControls();  // unbalanced: ignored
    EXPECT_FALSE(ds.ControlsDisabled());
}

// After a pause the listeners hear what kind of change came: only rows that came, went or
// moved (or a new order, filter or data) need a reset; a cursor move and rows changed in
// place are told as such, at positions that still hold. Rows the view does not show are
// nobody's business.
TEST(DatasetListener, ResumingTellsWhatKindOfChangeCameWhileDisabled) {
    // Sets the record number of the cursor it is given, so the row it edits is counted in that
    // cursor's order.
    auto edit = [](TClientDataSet& ds, int recNo, const std::function<void(TClientDataSet&)>& set) {
        ds.SetRecNo(recNo);
        ds.Edit();
        set(ds);
        ds.Post();
    };
    // Negating the id touches neither the name the view sorts by nor the one it filters on, so the
    // row keeps its place and the change counts as one made in place.
    auto renumber = [](TClientDataSet& ds) { ds.FieldByName("id").SetAsInteger(-Id(ds)); };
    struct Case {
        const char* what;
        std::function<void(TClientDataSet& view, TClientDataSet& other)> act;
        std::vector<std::string> told;
    } cases[] = {
        {"nothing", [](TClientDataSet&, TClientDataSet&) {}, {}},
        {"a cursor move", [](TClientDataSet& view, TClientDataSet&) { view.MoveBy(50); }, {"scroll"}},
        {"a row changed in place by another cursor",
         [&](TClientDataSet&, TClientDataSet& other) { edit(other, 7, renumber); },
         {"chg 7"}},
        {"the view's own edit in place",
         [&](TClientDataSet& view, TClientDataSet&) { edit(view, 9, renumber); },
         {"chg 9", "state", "scroll"}},
        {"more rows changed in place than are kept one by one",
         [&](TClientDataSet&, TClientDataSet& other) {
             // Seventy changed rows are more than are remembered singly, so the listener gets one
             // "chg" without a position instead of seventy with one.
             for (int r = 1; r <= 70; ++r) edit(other, r, renumber);
         },
         {"chg"}},
        {"a row the view hides comes and goes",
         [](TClientDataSet&, TClientDataSet& other) {
             // The view's filter rejects the name "x", and after Post the new row is current in
             // the other cursor, so Delete removes just that row.
             Add(other, 1000, "x");
             other.Delete();
         },
         {}},
        {"a row moved by its edit",
         [&](TClientDataSet&, TClientDataSet& other) {
             // "zz" sorts after the names from "n000" to "n099", so the row goes from place 3 to
             // the end and the positions between shift.
             edit(other, 3, [](TClientDataSet& ds) { ds.FieldByName("name").SetAsString("zz"); });
         },
         {"reset"}},
        {"a row inserted by another cursor",
         [](TClientDataSet&, TClientDataSet& other) { Add(other, 500, "m"); },
         {"reset"}},
        {"a row changed in place, then one deleted",
         [&](TClientDataSet&, TClientDataSet& other) {
             // The edit alone would be told as "chg 7", but the deletion that follows shifts the
             // rows, so a remembered position would no longer hold and a reset replaces it.
             edit(other, 7, renumber);
             other.Delete();
         },
         {"reset"}},
        {"the filter", [](TClientDataSet& view, TClientDataSet&) { view.SetFilter("id < 50"); }, {"reset"}},
        {"the order", [](TClientDataSet& view, TClientDataSet&) { view.SetIndexName(""); }, {"reset"}},
        {"emptied", [](TClientDataSet&, TClientDataSet& other) { other.EmptyDataSet(); }, {"reset"}},
        {"closed", [](TClientDataSet& view, TClientDataSet&) { view.Close(); }, {"reset"}},
    };
    // Each case starts from fresh data, so rows or settings changed by one cannot affect the next.
    for (const Case& c : cases) {
        TClientDataSet src;
        MakeTable(src);
        // Adding 1000 and dropping the first digit pads the number: 7 gives "n007". Names then
        // sort as the rows were inserted, so record 7 is the same row in the view and in the other
        // cursor.
        for (int i = 0; i < 100; ++i) Add(src, i, "n" + std::to_string(1000 + i).substr(1));
        TClientDataSet view, other;
        view.CloneCursor(src, true);
        other.CloneCursor(src, true);
        view.SetIndexName("byName");
        view.SetFilter("name <> 'x'");
        view.SetFiltered(true);
        // The cursor is placed before the recorder is attached, so this move does not show up in
        // the log.
        view.First();
        Recorder rec;
        view.AddListener(&rec);
        view.DisableControls();
        c.act(view, other);
        EXPECT_TRUE(rec.log.empty()) << c.what;
        view.EnableControls();
        EXPECT_EQ(rec.log, c.told) << c.what;
        view.RemoveListener(&rec);
    }
}

// Each posted insert, edit or delete adds one entry to the log: two inserts, an edit and a
// deletion make 4. Undoing takes entries off from the newest backwards, while RevertRecord removes
// those of the current row.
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
    // With true passed, the undo also moves the cursor to the row it restored, here row 2 and
    // after the next undo row 1.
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
    // The log holds two inserts and two edits at this point. Three of the four belong to record 1,
    // and since its insert is among them the row itself disappears; the insert of row 2 remains.
    ASSERT_TRUE(ds.RevertRecord());  // both edits and the insert of record 1
    EXPECT_EQ(Ids(ds), (std::vector<int>{2}));
    EXPECT_EQ(ds.ChangeCount(), 1);

    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    // Merged changes are part of the base data, so there is nothing left to undo and the call
    // reports false.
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
    // Merging makes id 1 the value that a revert returns to. Without it the revert would undo the
    // insert as well and remove the row, and no key would clash.
    ds.MergeChangeLog();
    ds.Edit();
    ds.FieldByName("id").SetAsInteger(2);
    ds.Post();
    Add(ds, 1, "a");  // takes the key the first row had
    ds.Locate("name", Variant("b"));
    EXPECT_THROW(ds.RevertRecord(), std::runtime_error);
    // The refused revert must leave the edited row at id 2 and both log entries, the edit and the
    // new insert, in place.
    EXPECT_EQ(Ids(ds), (std::vector<int>{2, 1}));
    EXPECT_EQ(ds.ChangeCount(), 2);
}

// Twenty-one inserts before one row use up the room between two sequence numbers, so the
// insertion order is numbered anew while the view holds the old numbers.
TEST(DatasetClone, FilteredInsertionOrderSurvivesRenumbering) {
    struct Case {
        const char* name;
        bool callback;
    };
    // Filter text and filter callback are run through the same steps, since either may decide
    // which rows the view holds.
    for (const Case c : {Case{"text", false}, Case{"callback", true}}) {
        SCOPED_TRACE(c.name);
        TClientDataSet ds;
        MakeTable(ds);
        for (int id = 1; id <= 3; ++id) Add(ds, id, "n");
        if (c.callback)
            ds.SetOnFilterRecord([](TClientDataSet& d) { return d.FieldByName("id").AsInteger() > 0; });
        else
            ds.SetFilter("id > 0");
        ds.SetFiltered(true);
        // Each row goes directly before row 2 and so after the one inserted in the previous round.
        // The gap being split is thus the one that keeps narrowing, and the ids end up as 1, 100
        // to 120, 2, 3.
        for (int k = 0; k < 21; ++k) {
            ASSERT_TRUE(ds.Locate("id", Variant(2)));
            ds.Insert();
            ds.FieldByName("id").SetAsInteger(100 + k);
            ds.Post();
        }
        std::vector<int> expect{1};
        for (int k = 0; k < 21; ++k) expect.push_back(100 + k);
        expect.insert(expect.end(), {2, 3});
        EXPECT_EQ(Ids(ds), expect);
        ASSERT_TRUE(ds.Locate("id", Variant(2)));
        // One row, then 21 inserted ones, come before row 2, which makes it record 23 of 24.
        EXPECT_EQ(ds.RecNo(), 23);
        EXPECT_EQ(ds.Lookup("id", {Variant(120)}, "id").ToInt(), 120);
        ds.Locate("id", Variant(3));
        const TBookmark third = ds.GetBookmark();

        // Rows changed after the renumbering leave the view, once and for good.
        ds.Locate("id", Variant(110));
        ds.Delete();
        ds.Locate("id", Variant(105));
        ds.Edit();
        // A negative id fails both forms of the filter, so this edit removes the row from the view
        // just as the deletion above does.
        ds.FieldByName("id").SetAsInteger(-5);
        ds.Post();
        ds.MergeChangeLog();
        Add(ds, 200, "n");  // may take the freed slot
        std::erase(expect, 110);
        std::erase(expect, 105);
        expect.push_back(200);
        EXPECT_EQ(Ids(ds), expect);
        EXPECT_EQ(ds.RecordCount(), static_cast<int>(expect.size()));
        ASSERT_TRUE(ds.BookmarkValid(third));
        ds.GotoBookmark(third);
        // Of 24 rows two have left and one was appended, which makes 23. Row 200 is last, so row 3
        // is record 22.
        EXPECT_EQ(ds.RecNo(), static_cast<int>(expect.size()) - 1);
    }
}

// Bursts of inserts at one place (each long enough to renumber the insertion order),
// edits and deletions through any cursor, against a plain list of the rows.
TEST(DatasetClone, RandomBurstsUnderFilteredClonesMatchAModel) {
    struct ModelRow {
        int id;
        int v;
    };
    std::vector<ModelRow> model;
    TClientDataSet src;
    src.FieldDefs().Add("id", ftInteger);
    src.FieldDefs().Add("v", ftInteger);
    src.AddIndex("byV", "v");
    src.CreateDataSet();
    // Pairs a cursor with a plain predicate that must accept the same values as the cursor's
    // filter, because the expected rows are worked out from the predicate.
    struct View {
        TClientDataSet ds;
        std::function<bool(int)> accepts;
    };
    // Held by pointer so that the datasets keep their addresses when the vector grows.
    std::vector<std::unique_ptr<View>> views;
    auto addView = [&](const char* filter, std::function<bool(int)> accepts, bool callback, const char* index) {
        auto view = std::make_unique<View>();
        view->ds.CloneCursor(src, true);
        if (callback) {
            // The callback needs its own copy, because accepts is moved into the view further
            // down.
            auto test = accepts;
            view->ds.SetOnFilterRecord([test](TClientDataSet& d) { return test(d.FieldByName("v").AsInteger()); });
        } else {
            view->ds.SetFilter(filter);
        }
        view->ds.SetFiltered(true);
        if (*index) view->ds.SetIndexName(index);
        view->accepts = std::move(accepts);
        views.push_back(std::move(view));
    };
    addView(
        "v < 60", [](int v) { return v < 60; }, false, "");
    addView(
        "v >= 30", [](int v) { return v >= 30; }, false, "");
    addView(
        "", [](int v) { return v % 3 != 0; }, true, "");
    addView(
        "v < 60", [](int v) { return v < 60; }, false, "byV");

    // The seed is fixed, so a failure at some step can be repeated.
    std::mt19937 rng(20);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int nextId = 1;
    auto append = [&](TClientDataSet& through, int v) {
        through.Append();
        through.FieldByName("id").SetAsInteger(nextId);
        through.FieldByName("v").SetAsInteger(v);
        through.Post();
        // The id advances after the row has been posted, so the dataset and the model record the
        // same number.
        model.push_back({nextId++, v});
    };
    for (int k = 0; k < 10; ++k) append(src, static_cast<int>(rng() % 90));
    for (int step = 0; step < 60; ++step) {
        // Inserts go in through the source or a view in insertion order that shows the
        // row they go before.
        const std::size_t at = pick(model.size());
        // Copied, not referenced, since the insertions below may reallocate the model's storage.
        const ModelRow before = model[at];
        TClientDataSet* through = &src;
        // The fourth view is left out because it is sorted by v, where going before a row says
        // nothing about the place in the insertion order.
        for (std::size_t w = 0; w < 3; ++w)
            if (views[w]->accepts(before.v) && rng() % 2) through = &views[w]->ds;
        const int burst = 20 + static_cast<int>(pick(15));
        for (int k = 0; k < burst; ++k) {
            const int v = static_cast<int>(rng() % 90);
            // Located anew each time: after Post the cursor has left this row, and a view's filter
            // may hide the new one.
            ASSERT_TRUE(through->Locate("id", Variant(before.id)));
            through->Insert();
            through->FieldByName("id").SetAsInteger(nextId);
            through->FieldByName("v").SetAsInteger(v);
            through->Post();
            const auto place =
                std::find_if(model.begin(), model.end(), [&](const ModelRow& r) { return r.id == before.id; });
            model.insert(place, {nextId++, v});
        }
        for (int k = 0; k < 6 && !model.empty(); ++k) {
            const std::size_t row = pick(model.size());
            ASSERT_TRUE(src.Locate("id", Variant(model[row].id)));
            if (rng() % 2) {
                src.Delete();
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(row));
            } else {
                // The new value may carry the row into some views and out of others, or to another
                // place in the one sorted by v.
                model[row].v = static_cast<int>(rng() % 90);
                src.Edit();
                src.FieldByName("v").SetAsInteger(model[row].v);
                src.Post();
            }
        }
        if (rng() % 4 == 0) src.MergeChangeLog();
        if (rng() % 3 == 0) append(src, static_cast<int>(rng() % 90));

        for (std::size_t w = 0; w < views.size(); ++w) {
            SCOPED_TRACE("view " + std::to_string(w) + ", step " + std::to_string(step));
            View& view = *views[w];
            std::vector<ModelRow> shown;
            for (const ModelRow& r : model)
                if (view.accepts(r.v)) shown.push_back(r);
            if (view.ds.IndexName() == "byV")
                std::stable_sort(shown.begin(), shown.end(),
                                 [](const ModelRow& a, const ModelRow& b) { return a.v < b.v; });
            std::vector<int> expect;
            for (const ModelRow& r : shown) expect.push_back(r.id);
            ASSERT_EQ(Ids(view.ds), expect);
            ASSERT_EQ(view.ds.RecordCount(), static_cast<int>(expect.size()));
            // A view may show no rows, and picking a probe from none would divide by zero.
            if (expect.empty()) continue;
            const std::size_t probe = pick(expect.size());
            ASSERT_TRUE(view.ds.Locate("id", Variant(expect[probe])));
            // Record numbers start at 1 while the probe counts from 0: probe 4 is record 5.
            EXPECT_EQ(view.ds.RecNo(), static_cast<int>(probe) + 1);
            EXPECT_TRUE(view.ds.BookmarkValid(view.ds.GetBookmark()));
        }
    }
}

}  // namespace
