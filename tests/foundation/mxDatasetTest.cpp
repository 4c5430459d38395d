/*
 * Exercises the free helper functions around TClientDataSet, using in-memory datasets, files in a
 * temporary directory and small QObject controls. Many tests build the same order table with
 * MakeOrders, fill it with AddOrder and read the visible rows back through Numbers. The helpers
 * are also given null datasets, unknown fields and closed datasets, where they answer with false,
 * zero, null or a default passed in. The field setters differ in one point: they return false for
 * a missing field but let the dataset's own errors through as exceptions. Within a test the
 * cursor, filter and rows carry over from step to step, so checks cannot be reordered freely.
 */
#include "foundation/mxDataset.h"

#include "platform/dataset/DataSource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A data-aware control as the window framework publishes it.
class BoundControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource MEMBER dataSource)
    Q_PROPERTY(QString DataField MEMBER dataField)
    Q_PROPERTY(QString toolTip MEMBER toolTip)

public:
    using QObject::QObject;
    // The helpers take a plain QObject and reach this member through the DataSource property.
    // Null, the default, stands for a control that is not bound to data.
    TDataSource* dataSource = nullptr;
    QString dataField;
    // SetFieldHints writes its text here through the property. If it is still empty after the
    // call, the control was passed over.
    QString toolTip;
};

// The same with the field named by an 8-bit text.
class BoundControl8 : public QObject {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource MEMBER dataSource)
    Q_PROPERTY(std::string DataField MEMBER dataField)
    Q_PROPERTY(QString toolTip MEMBER toolTip)

public:
    using QObject::QObject;
    TDataSource* dataSource = nullptr;
    // Reading this property yields a QVariant that holds a std::string and not a QString, so
    // ControlDataField has to cope with both types. The hint test covers this with its code
    // control.
    std::string dataField;
    QString toolTip;
};

namespace {

using testsupport::TempDir;
using testsupport::WriteBytes;

// Orders of a session: number, instrument, side, price, quantity, placed, note.
void MakeOrders(TClientDataSet& ds) {
    // The order of these definitions is part of the tests, which also address fields by index: 0
    // zav, 1 share, 2 tip_op, 3 summ, 5 dat, 6 note, 7 active. Index 8 is used as the first one
    // past the end, so a field added or moved here breaks those checks.
    ds.FieldDefs().Add("zav", ftInteger);
    ds.FieldDefs().Add("share", ftString, 12);
    ds.FieldDefs().Add("tip_op", ftString, 1);
    ds.FieldDefs().Add("summ", ftCurrency);
    ds.FieldDefs().Add("kolich", ftFloat);
    ds.FieldDefs().Add("dat", ftDateTime);
    ds.FieldDefs().Add("note", ftMemo);
    ds.FieldDefs().Add("active", ftBoolean);
    // Opens the dataset on the definitions above, so it has to come last. Adding a definition to
    // an open dataset throws, as the test of AddFieldDef shows.
    ds.CreateDataSet();
}

// Fills five of the eight fields less one: kolich, dat, note and active are left unset and so stay
// null. Some tests count on that, for instance when they read a null date.
void AddOrder(TClientDataSet& ds, int zav, const std::string& share, const std::string& side, double price) {
    ds.Append();
    ds.FieldByName("zav").SetAsInteger(zav);
    ds.FieldByName("share").SetAsString(share);
    ds.FieldByName("tip_op").SetAsString(side);
    ds.FieldByName("summ").SetAsFloat(price);
    ds.Post();
}

// Walks the dataset from first to last, so the result holds the rows the current filter lets
// through, in cursor order. It leaves the cursor at the end, so a test that needs a certain record
// must move there again afterwards.
std::vector<int> Numbers(TClientDataSet& ds) {
    std::vector<int> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("zav").AsInteger());
    return out;
}

TEST(mxDataset, CountsOfNoneClosedAndOpenDatasets) {
    // A null dataset counts as closed, as having no records and therefore as empty.
    EXPECT_FALSE(DataSetActive(nullptr));
    EXPECT_EQ(SafeRecordCount(nullptr), 0);
    EXPECT_TRUE(DataSetIsEmpty(nullptr));
    TClientDataSet ds;
    MakeOrders(ds);
    AddOrder(ds, 1, "WHT", "B", 10);
    AddOrder(ds, 2, "SUG", "S", 20);
    EXPECT_TRUE(DataSetActive(&ds));
    EXPECT_EQ(SafeRecordCount(&ds), 2);
    EXPECT_FALSE(DataSetIsEmpty(&ds));

    // The clone shares the two rows of ds but has a filter of its own. Its own count is 1, the WHT
    // row, while CloneSourceRecordCount looks past the filter to the source and gives 2.
    TClientDataSet clone;
    clone.CloneCursor(ds, true);
    clone.SetFilter("share = 'WHT'");
    clone.SetFiltered(true);
    EXPECT_EQ(SafeRecordCount(&clone), 1);
    EXPECT_EQ(CloneSourceRecordCount(&clone), 2);
    EXPECT_EQ(CloneSourceRecordCount(&ds), 0);  // not a clone
    EXPECT_EQ(CloneSourceRecordCount(nullptr), 0);

    ds.Close();
    // On a closed dataset both values of the second argument must give 0, and the dataset counts
    // as empty even though it held two rows while open.
    EXPECT_EQ(SafeRecordCount(&ds, true), 0);
    EXPECT_EQ(SafeRecordCount(&ds, false), 0);
    EXPECT_TRUE(DataSetIsEmpty(&ds));
}

TEST(mxDataset, DataSourceAndGridDataSet) {
    TClientDataSet ds;
    TDataSource source;
    // A null source and a source with no dataset attached give the same null answer, so a caller
    // needs only one check.
    EXPECT_EQ(DataSourceDataSet(nullptr), nullptr);
    EXPECT_EQ(DataSourceDataSet(&source), nullptr);
    source.SetDataSet(&ds);
    EXPECT_EQ(DataSourceDataSet(&source), &ds);

    // Three ways of having no dataset must all end in null: a control whose source is not set, an
    // object without a DataSource property at all, and a null object.
    BoundControl grid;
    EXPECT_EQ(GridDataSet(&grid), nullptr);  // no data source
    grid.dataSource = &source;
    EXPECT_EQ(GridDataSet(&grid), &ds);
    QObject plain;
    EXPECT_EQ(GridDataSet(&plain), nullptr);
    EXPECT_EQ(GridDataSet(nullptr), nullptr);
}

TEST(mxDataset, SafePostMergesTheChangeLogAndReportsFailure) {
    TClientDataSet ds;
    MakeOrders(ds);
    ds.Append();
    ds.FieldByName("zav").SetAsInteger(1);
    // A change count of 0 shows that the posted insert was merged into the data. A bare Post with
    // change logging on would leave it waiting in the log.
    EXPECT_TRUE(SafePost(&ds));
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.RecordCount(), 1);
    // The throwing hook makes the post fail. SafePost has to turn the exception into false and
    // leave the dataset in edit state, so that the caller can still post again or cancel.
    ds.BeforePost = [](TClientDataSet&) { throw std::runtime_error("занято"); };
    ds.Edit();
    ds.FieldByName("zav").SetAsInteger(2);
    EXPECT_FALSE(SafePost(&ds));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_FALSE(SafePost(nullptr));
}

TEST(mxDataset, PostWithRetry) {
    testsupport::CoreApp();
    struct Case {
        int failures;  // posts that fail before one succeeds
        // Posts allowed after the first one, so at most retries + 1 posts are made.
        int retries;
        int pauseMs;
        bool result;
        // Expected number of retries, not of posts. In each row below it is one less than posts,
        // since the first post is not a retry.
        int tries;
        int posts;
    };
    const Case cases[] = {
        {0, 0, 0, true, 0, 1},                             // no retries: one post
        {1, 0, 0, false, 0, 1}, {3, 2, 100, false, 2, 3},  // three failures use up both retries
        {2, 2, 10, true, 2, 3},                            // the last retry succeeds
        {1, 5, 0, true, 1, 2},
    };
    for (const Case& c : cases) {
        TClientDataSet ds;
        MakeOrders(ds);
        int posts = 0;
        // Counts each attempt and throws for the first c.failures of them. With failures = 2 and
        // retries = 2, posts 1 and 2 throw and post 3 goes through, giving tries = 2 and posts =
        // 3.
        ds.BeforePost = [&](TClientDataSet&) {
            if (++posts <= c.failures) throw std::runtime_error("запись занята");
        };
        ds.Append();
        ds.FieldByName("zav").SetAsInteger(7);
        // Starts at a value no case expects, so a call that does not write its output is noticed.
        int tries = -1;
        EXPECT_EQ(PostWithRetry(&ds, c.retries, tries, c.pauseMs), c.result) << c.failures << "/" << c.retries;
        EXPECT_EQ(tries, c.tries) << c.failures << "/" << c.retries;
        EXPECT_EQ(posts, c.posts) << c.failures << "/" << c.retries;
        // A record that was appended but never posted successfully must not count among the
        // records.
        EXPECT_EQ(ds.RecordCount(), c.result ? 1 : 0);
    }
    int tries = -1;
    // With no dataset there is nothing to post, and PostWithRetry calls that a success without any
    // retry. SafePost answers false for the same input, so the two are not interchangeable on
    // null.
    EXPECT_TRUE(PostWithRetry(nullptr, 3, tries, 100));
    EXPECT_EQ(tries, 0);
}

TEST(mxDataset, EmptyingAndCancelling) {
    TClientDataSet ds;
    MakeOrders(ds);
    // Odd numbers become WHT and even ones SUG, so the rows are 1, 3, 5 against 2, 4.
    for (int i = 1; i <= 5; ++i) AddOrder(ds, i, i % 2 ? "WHT" : "SUG", "B", i);
    // Puts the cursor on record 2, the one that the call with false is to delete.
    ds.First();
    ds.Next();
    EXPECT_TRUE(SafeEmptyDataSet(&ds, false));  // the current record only
    EXPECT_EQ(Numbers(ds), (std::vector<int>{1, 3, 4, 5}));
    // The deletion is merged as well, so nothing is left in the change log that could be undone
    // later.
    EXPECT_EQ(ds.ChangeCount(), 0);

    // After 2 has gone, the filter shows 1, 3 and 5. Emptying through it must remove just these,
    // so 4 is all that is left once the filter is off.
    ds.SetFilter("share = 'WHT'");
    ds.SetFiltered(true);
    EXPECT_TRUE(SafeEmptyDataSet(&ds, true));  // every record the cursor shows
    ds.SetFiltered(false);
    EXPECT_EQ(Numbers(ds), (std::vector<int>{4}));
    EXPECT_TRUE(SafeEmptyDataSet(&ds, true));
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(SafeEmptyDataSet(&ds, true));  // nothing to do
    EXPECT_TRUE(SafeEmptyDataSet(nullptr, true));

    // Cancelling an append that was never posted discards the new record and brings the dataset
    // back to browse state. A null dataset counts as success here too, as there is nothing to
    // cancel.
    ds.Append();
    ds.FieldByName("zav").SetAsInteger(9);
    EXPECT_TRUE(SafeCancel(&ds));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(SafeCancel(nullptr));
}

TEST(mxDataset, EmptyingARefusedDeletionFails) {
    TClientDataSet ds;
    MakeOrders(ds);
    AddOrder(ds, 1, "WHT", "B", 1);
    // A throwing BeforeDelete refuses the deletion. The helper must stop the exception, report
    // false and leave the record in place; it must not loop on a row that never goes away.
    ds.BeforeDelete = [](TClientDataSet&) { throw std::runtime_error("нельзя"); };
    EXPECT_FALSE(SafeEmptyDataSet(&ds, true));
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(mxDataset, ClearClientDataSetRecreatesAPlainDatasetAndDeletesFromAFilteredOne) {
    TClientDataSet ds;
    MakeOrders(ds);
    for (int i = 1; i <= 4; ++i) AddOrder(ds, i, i % 2 ? "WHT" : "SUG", "B", i);
    // After clearing, the dataset has to be open again with all eight fields, and its controls
    // must not be left disabled, so that it can be filled at once as done below.
    EXPECT_TRUE(ClearClientDataSet(&ds));
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.FieldCount(), 8);
    EXPECT_FALSE(ds.ControlsDisabled());

    // Fills the cleared dataset again. The clone's filter shows 2 and 4, so clearing the clone
    // must leave 1 and 3 in ds.
    for (int i = 1; i <= 4; ++i) AddOrder(ds, i, i % 2 ? "WHT" : "SUG", "B", i);
    TClientDataSet clone;
    clone.CloneCursor(ds, true);
    clone.SetFilter("share = 'SUG'");
    clone.SetFiltered(true);
    EXPECT_TRUE(ClearClientDataSet(&clone));  // the filtered view goes; the shared rows stay
    EXPECT_EQ(Numbers(ds), (std::vector<int>{1, 3}));
    // Clearing through a clone must neither cut it off from its source nor leave change logging
    // switched off on the source.
    EXPECT_EQ(clone.CloneSource(), &ds);
    EXPECT_TRUE(ds.LogChanges());

    // A closed dataset has no rows to clear, so the call succeeds and must not open it as a side
    // effect. Only a null dataset is a failure.
    TClientDataSet closed;
    closed.FieldDefs().Add("a", ftInteger);
    EXPECT_TRUE(ClearClientDataSet(&closed));
    EXPECT_FALSE(closed.Active());
    EXPECT_FALSE(ClearClientDataSet(nullptr));
}

TEST(mxDataset, ClearClientDataSetKeepsAFileBackedCloneOnItsRows) {
    TempDir dir;
    TClientDataSet file;
    MakeOrders(file);
    AddOrder(file, 1, "WHT", "B", 1);
    // Writes a file holding row 1, which source then opens by its name. Row 2 is added afterwards
    // and exists in memory only, so file and dataset differ from then on.
    file.SaveToFile(dir.file("orders.cds"));
    TClientDataSet source;
    source.SetFileName(dir.file("orders.cds"));
    source.Open();
    AddOrder(source, 2, "SUG", "S", 2);
    TClientDataSet clone;
    clone.CloneCursor(source, true);
    // Without a filter the clone shows both shared rows, and both must go. Reading the file again
    // would bring row 1 back, and recreating the clone on its own would lose its source; the
    // checks on CloneSource and IsEmpty catch either.
    EXPECT_TRUE(ClearClientDataSet(&clone));
    EXPECT_EQ(clone.CloneSource(), &source);
    EXPECT_TRUE(source.IsEmpty());
    // The deletions made through the clone must also be merged at the source and not stay pending
    // in its log.
    EXPECT_EQ(source.ChangeCount(), 0);
}

TEST(mxDataset, StateAndBookmarks) {
    TClientDataSet ds;
    MakeOrders(ds);
    for (int i = 1; i <= 5; ++i) AddOrder(ds, i, "WHT", "B", i);
    ds.First();
    ds.MoveBy(2);  // on 3

    // This bookmark stays on record 3 through the first half of the test, until that record is
    // deleted and the bookmark is lost.
    TBookmark bm;
    EXPECT_FALSE(GetBookmarkSafe(nullptr, bm));
    ASSERT_TRUE(GetBookmarkSafe(&ds, bm));
    EXPECT_TRUE(BookmarkIsValid(&ds, bm));
    // A bookmark that was never set is not valid, and none is valid without a dataset to look it
    // up in.
    EXPECT_FALSE(BookmarkIsValid(&ds, TBookmark{}));
    EXPECT_FALSE(BookmarkIsValid(nullptr, bm));

    // Begin stores the position, disables the controls and clones the dataset into state.helper.
    // The flag controlsDisabled notes that this call did the disabling, which tells End whether it
    // may enable them again.
    TDataSetSavedState state;
    ASSERT_TRUE(BeginDataSetUpdate(&ds, state));
    EXPECT_TRUE(state.wasActive);
    EXPECT_TRUE(state.controlsDisabled);
    ASSERT_NE(state.helper, nullptr);
    EXPECT_EQ(state.helper->CloneSource(), &ds);
    EXPECT_TRUE(ds.ControlsDisabled());
    // Moves away to record 5, so that being on 3 after End proves the return. End also has to drop
    // the helper and the bookmark, which leaves the state object ready for another use.
    ds.Last();
    ASSERT_TRUE(EndDataSetUpdate(&ds, state, true));
    EXPECT_EQ(ds.FieldByName("zav").AsInteger(), 3);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(state.helper, nullptr);
    EXPECT_TRUE(state.bookmark.IsNull());

    // Controls disabled by someone else stay disabled; a lost bookmark goes to the first.
    ds.DisableControls();
    // Uses the same state object again, this time through Save. It notes record 3 but has not
    // disabled the controls itself, so the flag is false and End must leave them disabled.
    ASSERT_TRUE(SaveDataSetState(&ds, state));
    EXPECT_FALSE(state.controlsDisabled);
    ds.Delete();  // 3 goes
    EXPECT_FALSE(BookmarkIsValid(&ds, bm));
    EXPECT_FALSE(GotoBookmarkSafe(&ds, bm));
    // Record 3 no longer exists, so End cannot go back to it. Starting from the last record makes
    // the fallback to record 1 differ from simply staying put.
    ds.Last();
    EXPECT_TRUE(EndDataSetUpdate(&ds, state, true));
    EXPECT_EQ(ds.FieldByName("zav").AsInteger(), 1);
    EXPECT_TRUE(ds.ControlsDisabled());
    // Matches the DisableControls call made by the test itself above, which End rightly did not
    // undo.
    ds.EnableControls();

    ds.Last();
    ASSERT_TRUE(GetBookmarkSafe(&ds, bm));
    ds.First();
    // A bookmark can travel as text: the cursor stands on record 1, and the text form must lead it
    // back to record 5. A text that is no bookmark answers false and does not throw.
    EXPECT_TRUE(GotoBookmarkText(&ds, bm.ToText()));
    EXPECT_EQ(ds.FieldByName("zav").AsInteger(), 5);
    EXPECT_FALSE(GotoBookmarkText(&ds, "not a bookmark"));
    EXPECT_TRUE(FreeBookmarkSafe(&ds, bm));
    EXPECT_TRUE(bm.IsNull());

    // Set to true beforehand, so the check below shows that the output is written even when the
    // call fails.
    bool did = true;
    EXPECT_FALSE(DisableControlsSafe(nullptr, did));
    EXPECT_FALSE(did);
    EXPECT_FALSE(SaveDataSetState(nullptr, state));
    EXPECT_FALSE(EndDataSetUpdate(nullptr, state, true));

    TClientDataSet closed;
    // Begin and End also work as a pair on a closed dataset. There is no position to keep and
    // nothing to clone, but the controls must still be enabled again at the end.
    ASSERT_TRUE(BeginDataSetUpdate(&closed, state));
    EXPECT_FALSE(state.wasActive);
    EXPECT_EQ(state.helper, nullptr);
    EXPECT_TRUE(EndDataSetUpdate(&closed, state, true));
    EXPECT_FALSE(closed.ControlsDisabled());
}

TEST(mxDataset, RefreshKeepPositionReappliesTheFilter) {
    TClientDataSet ds;
    MakeOrders(ds);
    for (int i = 1; i <= 4; ++i) AddOrder(ds, i, "WHT", "B", i);
    // Counts how often the filter is asked. The callback hides number 2, so 1, 3 and 4 remain
    // visible.
    int calls = 0;
    ds.SetOnFilterRecord([&](TClientDataSet& d) {
        ++calls;
        return d.FieldByName("zav").AsInteger() != 2;
    });
    ds.SetFiltered(true);
    ds.Last();
    // Drops the calls made by switching the filter on and by moving, so that only those of the
    // refresh are counted.
    calls = 0;
    // The result is the number of visible records, 3 of 4. The count of calls below is a lower
    // bound, since the callback may run more than once for a record while the position is
    // restored.
    EXPECT_EQ(RefreshKeepPosition(&ds), 3);
    EXPECT_GE(calls, 4);  // every record asked again
    EXPECT_EQ(ds.FieldByName("zav").AsInteger(), 4);
    ds.Close();
    EXPECT_EQ(RefreshKeepPosition(&ds), 0);
    EXPECT_EQ(RefreshKeepPosition(nullptr), 0);
}

TEST(mxDataset, FilterHelpers) {
    TClientDataSet ds;
    MakeOrders(ds);
    for (int i = 1; i <= 4; ++i) AddOrder(ds, i, i < 3 ? "WHT" : "SUG", "B", i);
    // Setting the text also switches the filter on; no separate call is needed.
    ApplyFilterText(&ds, "share = 'SUG'");
    EXPECT_TRUE(ds.Filtered());
    EXPECT_EQ(Numbers(ds), (std::vector<int>{3, 4}));
    // The function returns nothing, so a refused expression can only be seen by reading the filter
    // back. Both the text and the visible rows must be those of the last good filter.
    ApplyFilterText(&ds, "share = = ");  // refused; the filter before stays
    EXPECT_EQ(ds.Filter(), "share = 'SUG'");
    EXPECT_EQ(Numbers(ds), (std::vector<int>{3, 4}));
    EXPECT_TRUE(SetFilteredSafe(&ds, false));
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_FALSE(SetFilteredSafe(nullptr, true));
    // There is no result to check; the call just has to return without touching the null dataset.
    ApplyFilterText(nullptr, "a = 1");
}

TEST(mxDataset, FieldsByNameAndIndex) {
    TClientDataSet ds;
    MakeOrders(ds);
    AddOrder(ds, 1, "WHT", "B", 1);
    // Names are matched without regard to case. The pointer has to be the dataset's own field
    // object and not a copy, hence the comparison of addresses.
    EXPECT_EQ(FindFieldSafe(&ds, "SHARE"), &ds.Fields(1));
    EXPECT_EQ(FindFieldSafe(&ds, "missing"), nullptr);
    EXPECT_EQ(FindFieldSafe(nullptr, "share"), nullptr);
    EXPECT_EQ(FieldByIndexSafe(&ds, 0), &ds.Fields(0));
    // With eight fields the valid indexes run from 0 to 7, so 8 and -1 are the nearest ones
    // outside on either side.
    EXPECT_EQ(FieldByIndexSafe(&ds, 8), nullptr);
    EXPECT_EQ(FieldByIndexSafe(&ds, -1), nullptr);
    // The number counts from 0, so the third field gives 2, and -1 means not found.
    EXPECT_EQ(FieldNoByName(&ds, "tip_op"), 2);
    EXPECT_EQ(FieldNoByName(&ds, "x"), -1);
    // An integer field takes 4 bytes. The last argument is the answer for a field that does not
    // exist.
    EXPECT_EQ(FieldDataSizeDef(&ds, "zav", -1), 4);
    EXPECT_EQ(FieldDataSizeDef(&ds, "x", -1), -1);

    std::string text = "old";
    FieldEditText(&ds, "share", text);
    EXPECT_EQ(text, "WHT");
    // The handler receives the text already read from the field and may change it. FieldEditText
    // asks for the editing form, so display is false and "WHT" becomes "edit WHT".
    EXPECT_TRUE(SetFieldOnGetText(
        &ds, "share", [](TField&, std::string& t, bool display) { t = (display ? "show " : "edit ") + t; }));
    FieldEditText(&ds, "share", text);
    EXPECT_EQ(text, "edit WHT");
    // A null or missing field must overwrite the variable with an empty text, or the caller would
    // go on with "edit WHT" from the field before.
    FieldEditText(&ds, "dat", text);  // null
    EXPECT_EQ(text, "");
    FieldEditText(&ds, "x", text);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(SetFieldOnGetText(&ds, "x", nullptr));

    ds.Close();
    // Once the dataset is closed its fields are no longer handed out, although they were found
    // while it was open.
    EXPECT_EQ(FindFieldSafe(&ds, "share"), nullptr);
    EXPECT_EQ(FieldByIndexSafe(&ds, 0), nullptr);
}

TEST(mxDataset, GettersAnswerDefaultsForWhatIsMissingBlankOrUnconvertible) {
    TClientDataSet ds;
    MakeOrders(ds);
    // One record covers the special cases: share begins with blanks, tip_op is empty but not null,
    // and active is never set and so stays null.
    ds.Append();
    ds.FieldByName("zav").SetAsInteger(42);
    ds.FieldByName("share").SetAsString("  x");
    ds.FieldByName("tip_op").SetAsString("");
    ds.FieldByName("summ").SetAsCurrency(Currency::FromRaw(125000));  // 12.5
    ds.FieldByName("kolich").SetAsFloat(2.5);
    // The whole part is the day number and the fraction the time of day, so .5 is noon.
    ds.FieldByName("dat").SetAsDateTime(43686.5);
    ds.FieldByName("note").SetAsString("строка\nвторая");
    ds.Post();
    TClientDataSet* none = nullptr;
    // One raw step below zero, which is -0.0001. No field holds it, so getting it back proves that
    // the default was used.
    const Currency def = Currency::FromRaw(-1);

    // Value, text and character.
    EXPECT_EQ(FieldValueByName(&ds, "zav"), Variant(42));
    EXPECT_EQ(FieldValueByName(&ds, 0), Variant(42));
    EXPECT_EQ(FieldValueByName(&ds.Fields(0)), Variant(42));
    // A missing field, dataset or index gives an Empty variant, without an exception.
    EXPECT_TRUE(FieldValueByName(&ds, "missing").IsEmpty());
    EXPECT_TRUE(FieldValueByName(none, "zav").IsEmpty());
    EXPECT_TRUE(FieldValueByName(&ds, 99).IsEmpty());
    EXPECT_TRUE(FieldValueByName(static_cast<const TField*>(nullptr)).IsEmpty());
    // The date keeps its own variant kind and is not passed on as a bare number.
    EXPECT_TRUE(FieldValueByName(&ds, "dat").Kind() == VarKind::DateTime);

    std::string text;
    // The Boolean asks for trimming: with false the text stays "  x", with true it becomes "x".
    // The result tells a real value from the default, which is written to text whenever the answer
    // is false.
    EXPECT_TRUE(FieldAsStr(&ds, "share", false, text, "def"));
    EXPECT_EQ(text, "  x");
    EXPECT_TRUE(FieldAsStr2(&ds, "share", true, text, "def"));
    EXPECT_EQ(text, "x");
    // Index 3 is summ, so the amount comes out as text, without trailing zeros.
    EXPECT_TRUE(FieldAsStrAt(&ds, 3, true, text, "def"));
    EXPECT_EQ(text, "12.5");
    EXPECT_TRUE(FieldAsStr(&ds, "tip_op", true, text, "def"));  // an empty text is a value
    EXPECT_EQ(text, "");
    EXPECT_FALSE(FieldAsStr(&ds, "active", true, text, "def"));  // null
    EXPECT_EQ(text, "def");
    EXPECT_FALSE(FieldAsStr(&ds, "missing", true, text, "def"));
    EXPECT_EQ(text, "def");
    EXPECT_FALSE(FieldAsStr(none, "share", true, text, "def"));
    EXPECT_FALSE(FieldAsStrAt(&ds, -1, true, text, "d"));
    EXPECT_EQ(text, "d");
    // Leading blanks are skipped here, so "  x" gives x. A text with nothing in it falls back to
    // the default.
    EXPECT_EQ(FieldAsChar(&ds, "share", U'?'), U'x');
    EXPECT_EQ(FieldAsChar(&ds, "tip_op", U'?'), U'?');
    EXPECT_EQ(FieldAsChar(none, "share", U'?'), U'?');
    // In spite of its name this returns the first character even if it is a blank: "  x" gives a
    // space. A Cyrillic letter comes back as one whole character, not as the first byte of its
    // encoding.
    EXPECT_EQ(FieldNotBlank(&ds.Fields(1), U'-'), U' ');
    EXPECT_EQ(FieldNotBlank(&ds.Fields(6), U'-'), U'с');
    EXPECT_EQ(FieldNotBlank(&ds.Fields(2), U'-'), U'-');  // empty text
    EXPECT_EQ(FieldNotBlank(&ds.Fields(7), U'-'), U'-');  // null
    EXPECT_EQ(FieldNotBlank(nullptr, U'-'), U'-');

    // Numbers, Booleans and dates.
    EXPECT_EQ(FieldAsIntDef(&ds, "zav", -1), 42);
    EXPECT_EQ(FieldAsIntDef(&ds, "share", -1), -1);   // "  x" is no number
    EXPECT_EQ(FieldAsIntDef(&ds, "active", -1), -1);  // null
    EXPECT_EQ(FieldAsIntDef(none, "zav", -1), -1);
    // A number other than 0 reads as true. In the next line the field is null, so the true there
    // is the default passed in.
    EXPECT_TRUE(FieldAsBoolDef(&ds, "zav", false));
    EXPECT_TRUE(FieldAsBoolDef(&ds, "active", true));
    EXPECT_FALSE(FieldAsBoolDef(&ds, "missing", false));
    EXPECT_DOUBLE_EQ(FieldAsFloatDef(&ds, "kolich", -1), 2.5);
    EXPECT_DOUBLE_EQ(FieldAsFloatDef(&ds, "summ", -1), 12.5);
    EXPECT_DOUBLE_EQ(FieldAsFloatDef(&ds, "note", -1), -1);
    EXPECT_DOUBLE_EQ(FieldAsDateTimeDef(&ds, "dat", -1), 43686.5);
    EXPECT_DOUBLE_EQ(FieldAsDateTimeDef(&ds, "tip_op", -1), -1);

    // Currency.
    EXPECT_EQ(FieldAsInt64Def(&ds, "summ", def), Currency::FromRaw(125000));
    EXPECT_EQ(FieldAsInt64Def2(&ds, "summ", def), Currency::FromRaw(125000));
    EXPECT_EQ(FieldAsInt64Def(&ds, "kolich", def), Currency::FromRaw(25000));
    EXPECT_EQ(FieldAsInt64Def(&ds, "zav", def), Currency::FromInt(42));
    EXPECT_EQ(FieldAsInt64Def(&ds, "tip_op", def), def);
    EXPECT_EQ(FieldAsInt64Def(&ds, "share", def), def);
    EXPECT_EQ(FieldAsInt64Def(none, "summ", def), def);
    EXPECT_EQ(FieldToInt64Def(&ds.Fields(3), def), Currency::FromRaw(125000));
    EXPECT_EQ(FieldToInt64Def(nullptr, def), def);

    // Blobs.
    EXPECT_TRUE(BlobFieldAsStr(&ds, "note", "def", text));
    EXPECT_EQ(text, "строка\nвторая");
    EXPECT_FALSE(BlobFieldAsStr(&ds, "share", "def", text));  // not a blob
    EXPECT_EQ(text, "def");
    EXPECT_FALSE(BlobFieldAsStr(&ds, "missing", "def", text));
    EXPECT_EQ(text, "def");
    // A cleared memo still exists as a blob, so the answer is true with an empty text. FieldAsStr
    // behaves differently and reports a null field as false with the default.
    ds.Edit();
    ds.FieldByName("note").Clear();
    ds.Post();
    EXPECT_TRUE(BlobFieldAsStr(&ds, "note", "def", text));
    EXPECT_EQ(text, "");
}

TEST(mxDataset, SettersIncludingCurrency) {
    TClientDataSet ds;
    MakeOrders(ds);
    // Values can only be written while a record is being inserted or edited, so all the setters up
    // to Post work on this one new record.
    ds.Append();
    EXPECT_TRUE(SetFieldValue(&ds, "zav", Variant(5)));
    EXPECT_TRUE(SetFieldStr(&ds, "share", "Пшеница"));
    EXPECT_TRUE(SetFieldBool(&ds, "active", true));
    // Takes whole units: 7 is stored as 7.0000, which is raw 70000.
    EXPECT_TRUE(SetFieldCurrInt(&ds, "summ", 7));
    EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromInt(7));
    // Rounded to four decimals: 1.23456789 times 10000 is 12345.6789, which becomes raw 12346.
    EXPECT_TRUE(SetFieldCurr(&ds, "summ", 1.23456789));
    EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromRaw(12346));
    EXPECT_TRUE(SetFieldInt64(&ds, "summ", Currency::FromRaw(1)));
    EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromRaw(1));
    EXPECT_TRUE(SetFieldInt64Ex(&ds, "summ", Currency::FromRaw(-25000)));
    EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromRaw(-25000));
    // Writing to a float field converts the amount by its scale: raw 15000 arrives as 1.5, not as
    // 15000.
    EXPECT_TRUE(SetFieldInt64F(&ds.FieldByName("kolich"), Currency::FromRaw(15000)));
    EXPECT_DOUBLE_EQ(ds.FieldByName("kolich").AsFloat(), 1.5);
    EXPECT_TRUE(SetFieldInt64At(&ds, 3, Currency::FromRaw(99)));
    EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromRaw(99));
    EXPECT_TRUE(SetFieldValue(&ds.FieldByName("tip_op"), Variant("S")));
    // Index 5 is dat. A Null variant clears the field and still counts as a successful write.
    EXPECT_TRUE(SetFieldValue(&ds, 5, Variant::Null()));
    ds.Post();
    EXPECT_EQ(ds.FieldByName("share").AsString(), "Пшеница");
    EXPECT_TRUE(ds.FieldByName("active").AsBoolean());
    EXPECT_TRUE(ds.FieldByName("dat").IsNull());

    // Missing fields answer false; the engine's errors pass.
    EXPECT_FALSE(SetFieldValue(&ds, "missing", Variant(1)));
    EXPECT_FALSE(SetFieldValue(nullptr, "zav", Variant(1)));
    EXPECT_FALSE(SetFieldValue(static_cast<TField*>(nullptr), Variant(1)));
    EXPECT_FALSE(SetFieldValue(&ds, 42, Variant(1)));
    EXPECT_FALSE(SetFieldInt64At(&ds, -1, Currency{}));
    EXPECT_FALSE(SetFieldCurr(&ds, "missing", 1.0));
    EXPECT_FALSE(SetFieldCurrInt(nullptr, "summ", 1));
    // After Post the dataset is back in browse state. The field exists, so this is not a case for
    // false: the refusal by the dataset reaches the caller as an exception.
    EXPECT_THROW(SetFieldStr(&ds, "share", "browse state"), std::runtime_error);
    ds.Edit();
    EXPECT_THROW(SetFieldStr(&ds, "zav", "not a number"), std::runtime_error);
    EXPECT_THROW(SetFieldCurr(&ds, "summ", 1e300), std::runtime_error);
    // The number itself fits 64 bits, but Currency needs it times 10000, which is about 100 times
    // the largest value. The overflow has to be reported and must not wrap around.
    EXPECT_THROW(SetFieldCurrInt(&ds, "summ", INT64_MAX / 100), std::runtime_error);
    ds.Cancel();
}

TEST(mxDataset, BlankTestsAndDatesFromAnyField) {
    TClientDataSet ds;
    ds.FieldDefs().Add("text", ftString, 30);
    ds.FieldDefs().Add("day", ftDate);
    ds.FieldDefs().Add("num", ftInteger);
    ds.CreateDataSet();
    ds.Append();
    // Posts a record with no values at all, so the three fields are null for the blank tests.
    ds.Post();
    EXPECT_TRUE(FieldValueEmpty(&ds.Fields(0)));
    EXPECT_TRUE(FieldValueEmpty(nullptr));
    // A missing field or dataset counts as empty too, so true does not prove that the field
    // exists.
    EXPECT_TRUE(FieldEmptyByName(&ds, "day"));
    EXPECT_TRUE(FieldEmptyByName(&ds, "missing"));
    EXPECT_TRUE(FieldEmptyByName(nullptr, "day"));
    EXPECT_DOUBLE_EQ(FieldAsDateTimeAny(&ds.Fields(0)), 0);
    EXPECT_DOUBLE_EQ(FieldAsDateTimeAny(nullptr), 0);

    const TDateTime aug9 = EncodeDate(2019, 8, 9);
    struct Case {
        const char* text;
        TDateTime value;
    };
    // Day-first and year-first texts read alike, with or without a time. A word or an impossible
    // day such as 31 February gives 0, the same answer as for a null field.
    const Case cases[] = {
        {"09.08.2019", aug9},
        {"2019-08-09", aug9},
        {"09.08.2019 10:30:00", aug9 + EncodeTime(10, 30, 0, 0)},
        {"2019-08-09T10:30:15", aug9 + EncodeTime(10, 30, 15, 0)},
        {"завтра", 0},
        {"31.02.2019", 0},
    };
    for (const Case& c : cases) {
        ds.Edit();
        ds.FieldByName("text").SetAsString(c.text);
        ds.Post();
        // Emptiness is a matter of the text alone: even the rows that cannot be read as a date are
        // not empty.
        EXPECT_FALSE(FieldEmptyByName(&ds, "text"));
        // The tolerance is in days; 1e-9 of a day is below a tenth of a millisecond, enough to
        // absorb rounding in the sum of date and time.
        EXPECT_NEAR(FieldAsDateTimeAny(&ds.Fields(0)), c.value, 1e-9) << c.text;
    }
    ds.Edit();
    ds.FieldByName("day").SetAsDateTime(aug9);
    // A number is taken directly as a day number, so 43000 comes back as it is.
    ds.FieldByName("num").SetAsInteger(43000);
    ds.Post();
    EXPECT_DOUBLE_EQ(FieldAsDateTimeAny(&ds.Fields(1)), aug9);
    EXPECT_DOUBLE_EQ(FieldAsDateTimeAny(&ds.Fields(2)), 43000);
}

TEST(mxDataset, MaxFieldDateTime) {
    TempDir dir;
    TClientDataSet ds;
    ds.FieldDefs().Add("text", ftString, 30);
    ds.FieldDefs().Add("at", ftDateTime);
    ds.CreateDataSet();
    const TDateTime base = EncodeDate(2024, 3, 1);
    // Rows with their greatest value in different places. As text it is row 2, 5 March at noon,
    // which is base + 4.5; as date it is row 3, base + 1.5.
    const char* texts[] = {"01.03.2024", "05.03.2024 12:00:00", "", "02.03.2024"};
    const TDateTime ats[] = {base + 0.25, base - 2, base + 1.5, 0};
    for (int i = 0; i < 4; ++i) {
        ds.Append();
        ds.FieldByName("text").SetAsString(texts[i]);
        // Here 0 marks a date to be left null, so the last row has no value in at.
        if (ats[i] != 0) ds.FieldByName("at").SetAsDateTime(ats[i]);
        ds.Post();
    }
    // Puts the cursor on record 2, neither first nor last, so that a scan which does not return to
    // its starting point is noticed.
    ds.First();
    ds.Next();
    EXPECT_NEAR(MaxFieldDateTime(&ds, "text"), base + 4.5, 1e-9);
    EXPECT_NEAR(MaxFieldDateTime(&ds, "at"), base + 1.5, 1e-9);
    EXPECT_EQ(ds.RecNo(), 2);  // the position is kept
    EXPECT_DOUBLE_EQ(MaxFieldDateTime(&ds, "missing"), 0);
    EXPECT_DOUBLE_EQ(MaxFieldDateTime(nullptr, "at"), 0);

    ds.SaveToFile(dir.file("dates.cds"));
    // This dataset is closed but has a file name. The helper has to load the file for the scan and
    // leave the dataset closed again, as it found it.
    TClientDataSet closed;
    closed.SetFileName(dir.file("dates.cds"));
    EXPECT_NEAR(MaxFieldDateTime(&closed, "at"), base + 1.5, 1e-9);
    EXPECT_FALSE(closed.Active());
    // With neither a file nor definitions there is nothing to open, and the answer is 0, not an
    // exception.
    TClientDataSet noData;
    EXPECT_DOUBLE_EQ(MaxFieldDateTime(&noData, "at"), 0);
}

TEST(mxDataset, CopyingDefinitionsAndValues) {
    TClientDataSet source;
    // The first three types are chosen because the copy turns them into plain ftInteger; the
    // string and the BCD field keep theirs.
    source.FieldDefs().Add("id", ftAutoInc);
    source.FieldDefs().Add("small", ftSmallint);
    source.FieldDefs().Add("word", ftWord);
    source.FieldDefs().Add("name", ftString, 40, true);
    source.FieldDefs().Add("sum", ftBCD, 4);
    // Add returns the new definition, which allows the descending field to be set in the same
    // statement.
    source.IndexDefs().Add("byName", "name", ixCaseInsensitive).descFields = "name";
    source.IndexDefs().Add("bySum", "sum;name", ixUnique);
    source.CreateDataSet();

    TClientDataSet target;
    target.FieldDefs().Add("old", ftFloat);
    target.CreateDataSet();
    // The target starts out open with a field of its own. Copying has to close it and replace that
    // definition, so afterwards there are the source's five fields and no "old".
    EXPECT_EQ(CopyFieldDefs(&target, &source), 5);
    EXPECT_FALSE(target.Active());
    const TFieldDefs& defs = target.FieldDefs();
    EXPECT_EQ(defs[0].dataType, ftInteger);
    EXPECT_EQ(defs[1].dataType, ftInteger);
    EXPECT_EQ(defs[2].dataType, ftInteger);
    EXPECT_EQ(defs[3].dataType, ftString);
    EXPECT_EQ(defs[3].size, 40);
    EXPECT_TRUE(defs[3].required);
    EXPECT_EQ(defs[4].dataType, ftBCD);
    EXPECT_EQ(CopyFieldDefs(nullptr, &source), 0);
    EXPECT_EQ(CopyFieldDefs(&target, nullptr), 0);

    // Brings over the index definitions with their order, options and descending fields. It comes
    // before CreateDataSet, and choosing "bySum" afterwards shows that the created dataset knows
    // the copied index.
    EXPECT_TRUE(CopyFieldProps(&target, &source));
    ASSERT_EQ(target.IndexDefs().Count(), 2);
    EXPECT_EQ(target.IndexDefs()[0].name, "byName");
    EXPECT_EQ(target.IndexDefs()[0].descFields, "name");
    EXPECT_EQ(target.IndexDefs()[0].options, ixCaseInsensitive);
    EXPECT_EQ(target.IndexDefs()[1].fields, "sum;name");
    EXPECT_FALSE(CopyFieldProps(nullptr, &source));
    target.CreateDataSet();
    target.SetIndexName("bySum");

    source.Append();
    source.FieldByName("name").SetAsString("Сахар");
    source.FieldByName("sum").SetAsCurrency(Currency::FromRaw(15000));
    source.Post();
    target.Append();
    // Copies from the source's current record into the record being appended, field by field. The
    // name is matched without regard to case, as "SUM" shows.
    EXPECT_TRUE(CopyFieldValue(&target, &source, "name"));
    EXPECT_TRUE(CopyFieldValue(&target, &source, "SUM"));
    EXPECT_FALSE(CopyFieldValue(&target, &source, "missing"));
    EXPECT_FALSE(CopyFieldValue(nullptr, &source, "name"));
    target.Post();
    EXPECT_EQ(target.FieldByName("name").AsString(), "Сахар");
    EXPECT_EQ(target.FieldByName("sum").AsCurrency(), Currency::FromRaw(15000));

    TFieldDefs added;
    // The arguments after the type are required, precision and size, in that order. For a BCD
    // field the size is the number of decimals, here 2 of 12 digits; for a string it is the
    // length.
    EXPECT_TRUE(AddFieldDef(&added, "price", ftBCD, true, 12, 2));
    EXPECT_TRUE(AddFieldDef(&added, "code", ftString, false, 0, 8));
    EXPECT_EQ(added[0].precision, 12);
    EXPECT_EQ(added[0].size, 2);
    EXPECT_TRUE(added[0].required);
    EXPECT_EQ(added[1].size, 8);
    EXPECT_FALSE(AddFieldDef(nullptr, "x", ftInteger, false, 0, 0));
    EXPECT_THROW(AddFieldDef(&source.FieldDefs(), "x", ftInteger, false, 0, 0), std::runtime_error);  // open
}

TEST(mxDataset, FieldsMatchDefsComparesNamesInOrder) {
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftInteger);
    ds.FieldDefs().Add("b", ftString, 5);
    ds.CreateDataSet();
    TFieldDefs same;
    // Differs from the dataset in letter case and in both types, yet has to match. The other two
    // lists fail by order alone and by number of fields alone.
    same.Add("A", ftFloat);
    same.Add("b", ftDate);
    TFieldDefs swapped;
    swapped.Add("b", ftString, 5);
    swapped.Add("a", ftInteger);
    TFieldDefs shorter;
    shorter.Add("a", ftInteger);
    EXPECT_TRUE(FieldsMatchDefs(&ds, &same));  // types are not compared
    EXPECT_FALSE(FieldsMatchDefs(&ds, &swapped));
    EXPECT_FALSE(FieldsMatchDefs(&ds, &shorter));
    EXPECT_FALSE(FieldsMatchDefs(nullptr, &same));
    EXPECT_FALSE(FieldsMatchDefs(&ds, nullptr));
}

TEST(mxDataset, CDSFileMatches) {
    TempDir dir;
    TClientDataSet saved;
    saved.FieldDefs().Add("a", ftInteger);
    saved.FieldDefs().Add("b", ftString, 5);
    saved.CreateDataSet();
    saved.SaveToFile(dir.file("Saved.cds"));
    WriteBytes(dir.file("empty.cds"), "");
    WriteBytes(dir.file("junk.cds"), "not a dataset at all");
    // Whole fields at its head, its rows cut: a damaged file, which an export makes anew.
    const std::string bytes = testsupport::ReadBytes(dir.file("Saved.cds"));
    // One byte less leaves the field list whole, so the check cannot stop there: it has to read
    // the rows as well to notice the damage.
    WriteBytes(dir.file("cut.cds"), bytes.substr(0, bytes.size() - 1));

    // Never opened: the comparison works on the definitions alone. The types differ from those
    // saved on purpose, since names and their order decide.
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftLargeint);
    ds.FieldDefs().Add("b", ftMemo);
    EXPECT_TRUE(CDSFileMatches(dir.file("Saved.cds"), &ds));
    EXPECT_TRUE(CDSFileMatches(dir.file("SAVED.CDS"), &ds));  // found without regard to case
    EXPECT_FALSE(CDSFileMatches(dir.file("missing.cds"), &ds));
    EXPECT_FALSE(CDSFileMatches(dir.file("empty.cds"), &ds));
    EXPECT_FALSE(CDSFileMatches(dir.file("junk.cds"), &ds));
    EXPECT_FALSE(CDSFileMatches(dir.file("cut.cds"), &ds));
    EXPECT_FALSE(CDSFileMatches(dir.file("Saved.cds"), nullptr));
    TClientDataSet other;
    other.FieldDefs().Add("b", ftString, 5);
    other.FieldDefs().Add("a", ftInteger);
    EXPECT_FALSE(CDSFileMatches(dir.file("Saved.cds"), &other));
}

TEST(mxDataset, FieldHints) {
    TClientDataSet ds;
    ds.FieldDefs().Add("summ", ftBCD, 4);
    ds.FieldDefs().Add("name", ftString, 20);
    ds.FieldDefs().Add("code", ftString, 10);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("summ").SetAsCurrency(Currency::FromRaw(125000));
    // The trailing blank is what makes the hint show the value twice, once trimmed and once in
    // brackets.
    ds.FieldByName("code").SetAsString("ab ");
    ds.Post();
    // Set only after the value has been written and posted. It accounts for the last line of the
    // hint for code.
    ds.FieldByName("code").SetReadOnly(true);
    TDataSource source;
    source.SetDataSet(&ds);

    // A small tree of controls: the form is itself bound, and code sits below a panel that has no
    // data properties, so SetFieldHints must start with the root and descend through unbound
    // objects. The children belong to their QObject parents, which delete them.
    BoundControl form;
    form.dataSource = &source;
    form.dataField = "summ";
    auto* name = new BoundControl(&form);
    name->dataSource = &source;
    name->dataField = "name";
    auto* panel = new QObject(&form);
    auto* code = new BoundControl8(panel);
    code->dataSource = &source;
    code->dataField = "code";
    auto* unbound = new BoundControl(&form);
    unbound->dataField = "name";
    auto* unknown = new BoundControl(&form);
    unknown->dataSource = &source;
    unknown->dataField = "missing";

    // Both parts are needed for a field to be found: a data source, which unbound lacks, and a
    // name the dataset knows, which unknown lacks.
    EXPECT_EQ(ControlDataField(name), &ds.FieldByName("name"));
    EXPECT_EQ(ControlDataField(code), &ds.FieldByName("code"));
    EXPECT_EQ(ControlDataField(unbound), nullptr);
    EXPECT_EQ(ControlDataField(unknown), nullptr);
    EXPECT_EQ(ControlDataField(nullptr), nullptr);

    SetFieldHints(&form);
    // The lines are a heading, a rule, the field name, its type with size, and the value. Only the
    // 4 decimals were given in the definition, so 18 is what shows for a precision left unset.
    EXPECT_EQ(form.toolTip.toStdString(), "Поле\r\n————\r\nsumm\r\nbcd: (18,4)\r\n12.5");
    EXPECT_EQ(name->toolTip.toStdString(), "Поле\r\n————\r\nname\r\nstring: 20\r\n<null>");
    // The variant keeps the blank the trimmed text drops.
    EXPECT_EQ(code->toolTip.toStdString(), "Поле\r\n————\r\ncode\r\nstring: 10\r\nab\r\n[ab ]\r\n<read only>");
    // Controls without a field get no hint at all, not even the heading.
    EXPECT_TRUE(unbound->toolTip.isEmpty());
    EXPECT_TRUE(unknown->toolTip.isEmpty());
    SetFieldHints(nullptr);
}

}  // namespace

#include "mxDatasetTest.moc"
