// A stored table's dataset: its creation from the first data, appended rows and the quote rule,
// the windows' clone cursors, emptying and the deletion of old rows.

#include "session/store/d_table1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "platform/Clock.h"
#include "session/trading/TorgRowChange.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives Td_table_description through the life of its rows: a source dataset supplies field
// definitions and values, the append methods copy rows in, windows attach themselves as clones,
// and rows past the age limit are removed. tip_xran selects the storage the calls work on, 1 for
// memoryTable and 2 for localTable, so tests set it together with the matching dataset. Refusals
// are checked twice, by the returned value and by the line that LogLines recorded. The publish
// hooks are set outside the table object, so the test that installs them also has to take them
// away.
TEST(StoredTable, FirstDataGivesAMemoryTableOfIntegerKindsWithoutChangeLog) {
    auto source = std::make_unique<TClientDataSet>();
    source->FieldDefs().Add("s", ftSmallint);
    source->FieldDefs().Add("w", ftWord);
    source->FieldDefs().Add("n", ftAutoInc);
    source->FieldDefs().Add("txt", ftString, 12, true);
    source->FieldDefs().Add("f", ftFloat);
    source->FieldDefs().Add("d", ftDateTime);
    source->CreateDataSet();
    Td_table_description t("T", "S", "W");
    // The storage kind has to be chosen before create_empty_table, which reads it to decide which
    // dataset to make.
    t.tip_xran = 1;

    ASSERT_TRUE(create_empty_table(t, *source, ""));
    ASSERT_TRUE(t.memoryTable && t.memoryTable->Active());
    EXPECT_FALSE(t.memoryTable->LogChanges());
    const std::vector<TFieldDef>& got = t.memoryTable->FieldDefs().Items();
    ASSERT_EQ(got.size(), 6u);
    // The small, word and auto-increment kinds all widen to ftInteger, while string, float and
    // date kinds pass through unchanged. Size and the required flag are carried over as well.
    const TFieldType types[] = {ftInteger, ftInteger, ftInteger, ftString, ftFloat, ftDateTime};
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].dataType, types[i]) << got[i].name;
    EXPECT_EQ(got[3].size, 12);
    EXPECT_TRUE(got[3].required);
}

TEST(StoredTable, AnUnknownStorageKindGetsNoTable) {
    LogLines log;
    auto source = NewDataSet({{"a", ftInteger}});
    Td_table_description t("T", "S", "W");
    // 7 is neither of the two storage kinds, so the call must leave the description without a
    // dataset. The logged name puts the group before the table, W/T, although the constructor
    // takes the table name first.
    t.tip_xran = 7;
    EXPECT_FALSE(create_empty_table(t, *source, ""));
    EXPECT_FALSE(t.has_dataset());
    EXPECT_EQ(log.Containing("error|create_empty_table: неверен тип хранения 7 : W/T"), 1);
}

// The quote rule of tor_tab_cotir, through both append forms.
TEST(StoredTable, AQuoteOfAnotherParticipantShowsNeitherBrokerNorSubclient) {
    struct Case {
        const char* table;
        const char* brocer;
        bool mapped;
        const char* wantBrocer;
        const char* wantSubclient;
    };
    // The table's own participant is B1. In tor_tab_cotir a row of B2 loses both brocer and
    // subclient but keeps its price of 1.5, while a row of B1 keeps B1 and C7. In tor_tab_other
    // the row of B2 is copied whole, so the rule depends on the table's name.
    const Case cases[] = {
        {"tor_tab_cotir", "B2", false, "", ""},     {"tor_tab_cotir", "B1", false, "B1", "C7"},
        {"tor_tab_cotir", "B2", true, "", ""},      {"tor_tab_cotir", "B1", true, "B1", "C7"},
        {"tor_tab_other", "B2", false, "B2", "C7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.brocer + (c.mapped ? " mapped" : ""));
        auto source = NewDataSet({{"price", ftFloat}, {"brocer", ftString, 8}, {"subclient", ftString, 8}});
        AddRow(*source, {1.5, c.brocer, "C7"});
        auto t = MemoryTable(c.table, {{"price", ftFloat}, {"brocer", ftString, 8}, {"subclient", ftString, 8}});
        t->brocer = "B1";
        TClientDataSet* table = t->memoryTable.get();
        if (c.mapped) {
            t->tip_xran = 2;
            t->localTable = std::make_unique<TCDSTable>();
            // The local fields stand in a different order from the source's price, brocer,
            // subclient, so a copy by plain position would put values into the wrong fields.
            t->localTable->FieldDefs().Add("subclient", ftString, 8);
            t->localTable->FieldDefs().Add("price", ftFloat);
            t->localTable->FieldDefs().Add("brocer", ftString, 8);
            t->localTable->CreateEmpty();
            table = t->localTable.get();
            // Position i of the map belongs to the table's field i and holds the index of the
            // source field to read: subclient takes source field 2, price field 0, brocer field 1.
            ASSERT_TRUE(t->append_row_mapped(*source, {2, 0, 1}));
        } else {
            ASSERT_TRUE(t->append_row(*source));
        }
        table->First();
        EXPECT_EQ(table->FieldByName("brocer").AsString(), c.wantBrocer);
        EXPECT_EQ(table->FieldByName("subclient").AsString(), c.wantSubclient);
        EXPECT_EQ(table->FieldByName("price").AsFloat(), 1.5);
    }
}

TEST(StoredTable, ARowThatCannotBeMadeIsCancelledAndTold) {
    LogLines log;
    auto source = NewDataSet({{"a", ftInteger}});
    AddRow(*source, {5});
    // The table has a field b that the source lacks, so the row fails after the insert has begun.
    auto t = MemoryTable("T", {{"a", ftInteger}, {"b", ftInteger}});
    EXPECT_FALSE(t->append_row(*source));
    // Back in browse state means the half-made row was cancelled, so a later append does not start
    // on top of a pending one.
    EXPECT_EQ(t->memoryTable->State(), dsBrowse);
    EXPECT_EQ(t->memoryTable->RecordCount(), 0);
    EXPECT_EQ(log.Containing("error|Td_table_description.append_row: W/T: "), 1);

    t->tip_xran = 2;
    t->localTable = std::make_unique<TCDSTable>();
    t->localTable->FieldDefs().Add("a", ftInteger);
    t->localTable->CreateEmpty();
    // Each index in this map is valid for the source. It is refused for its length, three
    // positions against one field in the table, and no row is left behind.
    EXPECT_FALSE(t->append_row_mapped(*source, {0, 0, 0}));
    EXPECT_EQ(t->localTable->RecordCount(), 0);
    EXPECT_EQ(log.Containing("error|Td_table_description.append_row_mapped: W/T: в карте полей 3 позиций"), 1);
}

class CloneCursors : public ::testing::Test {
protected:
    void SetUp() override {
        t = MemoryTable("T", {{"a", ftInteger}});
        for (int a : {1, 2, 3, 4}) AddRow(*t->memoryTable, {a});
    }
    std::shared_ptr<Td_table_description> t;
    // Declared after t, so these datasets are destroyed before the table whose rows they clone.
    TClientDataSet first, second, third;
};

TEST_F(CloneCursors, ADatasetRegisteredTwiceKeepsOneSlotAndAFreedSlotIsReused) {
    ASSERT_TRUE(t->clone_cursor_get(&first));
    ASSERT_TRUE(t->clone_cursor_get(&second));
    // Registering first again must not add a second entry. Two slots remain, and first keeps slot
    // 0.
    ASSERT_TRUE(t->clone_cursor_get(&first));
    EXPECT_EQ(t->cloneCursors, (std::vector<TClientDataSet*>{&first, &second}));
    EXPECT_TRUE(first.Active());
    EXPECT_EQ(first.RecordCount(), 4);

    EXPECT_TRUE(t->clone_cursor_free(&first));
    EXPECT_TRUE(first.Active());  // the window's dataset is left as it is
    // Freeing first left slot 0 empty, so third goes there instead of to the end, and second does
    // not move.
    ASSERT_TRUE(t->clone_cursor_get(&third));
    EXPECT_EQ(t->cloneCursors, (std::vector<TClientDataSet*>{&third, &second}));
}

TEST_F(CloneCursors, RefusalsAreTold) {
    LogLines log;
    EXPECT_FALSE(t->clone_cursor_get(nullptr));
    // A window can be cloned from a memory table but not from kind 2. The kind is put back to 1
    // before the dataset is removed, so that the next refusal comes from the absent dataset and
    // not from the kind.
    t->tip_xran = 2;
    EXPECT_FALSE(t->clone_cursor_get(&first));
    t->tip_xran = 1;
    t->memoryTable.reset();
    EXPECT_FALSE(t->clone_cursor_get(&first));
    EXPECT_TRUE(t->cloneCursors.empty());
    for (const char* line : {"cursor=nil", "tip_xran<>1", "cl=nil"})
        EXPECT_EQ(log.Count(std::string("error|Td_table_description.clone_cursor_get: ") + line), 1) << line;
}

TEST_F(CloneCursors, OpenClonesEveryWindowAgainFromANewMemoryTable) {
    ASSERT_TRUE(t->clone_cursor_get(&first));
    first.SetFilter("a > 2");
    first.SetFiltered(true);
    // The registration in cloneCursors outlives the dataset it was cloned from. Open has to walk
    // that list and clone each window again, otherwise first would not show the new row 9.
    t->memoryTable = NewDataSet({{"a", ftInteger}});
    AddRow(*t->memoryTable, {9});
    t->Open();
    EXPECT_EQ(first.CloneSource(), t->memoryTable.get());
    EXPECT_FALSE(first.Filtered());  // cloned afresh, without the window's settings
    EXPECT_EQ(Column(first, "a"), (std::vector<std::string>{"9"}));
}

TEST_F(CloneCursors, SwitchingControlsOnAppliesFiltersToChangedRowsAndKeepsTheRecord) {
    ASSERT_TRUE(t->clone_cursor_get(&first));
    ASSERT_TRUE(t->clone_cursor_get(&second));
    first.SetFilter("a >= 2");
    first.SetFiltered(true);
    ASSERT_TRUE(first.Locate("a", Variant(3)));
    // With controls off on both clones, the table can change underneath them without the windows
    // following each step.
    set_enable_clone_control(*t, false);
    EXPECT_TRUE(first.ControlsDisabled());
    EXPECT_TRUE(second.ControlsDisabled());
    AddRow(*t->memoryTable, {7});
    t->memoryTable->First();
    t->memoryTable->Delete();  // a = 1
    set_enable_clone_control(*t, true);
    EXPECT_FALSE(first.ControlsDisabled());
    EXPECT_FALSE(second.ControlsDisabled());
    EXPECT_EQ(first.FieldByName("a").AsInteger(), 3);
    // The filter showed 2, 3 and 4 before the change. The added 7 passes it, and the deleted 1 was
    // already hidden, which gives four rows.
    EXPECT_EQ(first.RecordCount(), 4);
}

TEST_F(CloneCursors, EmptyingKeepsTheWindowsOnTheTablesRows) {
    ASSERT_TRUE(t->clone_cursor_get(&first));
    t->EmptyDataSet();
    EXPECT_EQ(first.RecordCount(), 0);
    EXPECT_FALSE(first.ControlsDisabled());
    AddRow(*t->memoryTable, {5});
    // A row added after the emptying shows in the window without another clone_cursor_get, so the
    // clone was never detached.
    EXPECT_EQ(Column(first, "a"), (std::vector<std::string>{"5"}));
}

TEST(StoredTable, OpenAndEmptyRefuseAnUnknownStorageKind) {
    Td_table_description t("T", "S", "W");
    t.tip_xran = 4;
    EXPECT_THROW(t.Open(), std::runtime_error);
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand. ADD_FAILURE is
    // reached when nothing was thrown.
    try {
        t.EmptyDataSet();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Td_table_description.EmptyDataSet - неверен тип хранения (4)");
    }
}

// Rows aged 1, 29, 31, 47 and 49 hours by a clock that stands still.
class OldRecords : public ::testing::Test {
protected:
    // Tests also call this between their cases, so it replaces the table with a fresh one each
    // time.
    void SetUp() override {
        t = MemoryTable("T", {{"a", ftInteger}, {"vdat", ftDateTime}});
        const TDateTime now = ClockDateTime();
        // Field a repeats the row's age in hours, so the expected lists read as ages. A TDateTime
        // counts days, hence the division by 24: 31 hours is about 1.29 days.
        for (int hours : {1, 29, 31, 47, 49})
            AddRow(*t->memoryTable, {hours, Variant::FromDateTime(now - hours / 24.0)});
        t->memoryTable->AddIndex("byA", "a", 0, "a");
        t->memoryTable->SetIndexName("byA");
        t->vdat_field = "vdat";
    }
    ManualClock clock;
    LogLines log;
    std::shared_ptr<Td_table_description> t;
};

TEST_F(OldRecords, AreDeletedByTheAgeLimitAndCounted) {
    struct Case {
        std::int32_t clear_time;
        const char* vdat_field;
        std::vector<std::string> kept;  // by "a", descending
        const char* line;
    };
    // A positive limit counts hours and a negative one days: 30 removes the rows of 31, 47 and 49
    // hours, and -2, which is 48 hours, removes only 49. Zero switches the deletion off, and a
    // date field the table lacks leaves its rows alone, both without a log line.
    const Case cases[] = {
        {30, "vdat", {"29", "1"}, "table_war|Удалено 3 записи из таблицы W/T"},
        {-2, "vdat", {"47", "31", "29", "1"}, "table_war|Удалена 1 запись из таблицы W/T"},
        {0, "vdat", {"49", "47", "31", "29", "1"}, nullptr},
        {30, "nosuch", {"49", "47", "31", "29", "1"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clear_time);
        SetUp();
        // The log keeps growing over the cases, so counting starts from this mark.
        const std::size_t mark = log.Size();
        t->clear_time = c.clear_time;
        t->vdat_field = c.vdat_field;
        t->delete_old_records();
        // The index chosen before the deletion must be current again afterwards, whatever order
        // the deletion itself used.
        EXPECT_EQ(t->memoryTable->IndexName(), "byA");
        EXPECT_EQ(Column(*t->memoryTable, "a"), c.kept);
        EXPECT_EQ(log.Containing("из таблицы", mark), c.line ? 1 : 0);
        if (c.line) {
            EXPECT_EQ(log.Containing(c.line, mark), 1);
        }
    }
}

// The rows aged out of a table in use leave the published copy too, while a publisher takes the
// table's rows: each deletion handed on once the table's lock is released (none is handed on
// while it is held). A table still loading was never published.
TEST_F(OldRecords, FromATableInUseEachDeletionIsPublishedWhileAPublisherTakesTheRows) {
    std::vector<std::string> published;
    bool listening = false;
    TPublishHooks hooks;
    hooks.listens = [&](const std::string&) { return listening; };
    // Called while the dataset still stands on the row about to go, so its values can be read
    // here. The returned step runs later and must not rely on that position.
    hooks.buildDelete = [&](const std::string& table, TClientDataSet& ds, bool all) -> TPublishStep {
        published.push_back(table + (all ? " все " : " ") + ds.FieldByName("a").AsString());
        return [&published, this] {
            // Other threads may take the lock again: the steps run after the deletions' hold.
            std::thread other([&]() NO_THREAD_SAFETY_ANALYSIS {
                // The attempt is made from another thread because the holder trying its own lock
                // would prove nothing: a recursive lock would let it in, and for a plain one the
                // attempt is undefined.
                const bool free = t->tableLock.try_lock();
                if (free) t->tableLock.unlock();
                published.push_back(free ? "в очередь" : "в очередь под блокировкой");
            });
            other.join();
        };
    };
    set_publish_hooks(std::move(hooks));
    // With a publisher listening, the three row lines come before the three queue lines, so the
    // steps are gathered during the deletion and run after it. The rows are named without the
    // "all" mark, one statement per row.
    const struct {
        TTableState state;
        bool listening;
        std::vector<std::string> published;
    } cases[] = {
        {TTableState::Loading, true, {}},
        {TTableState::Active, false, {}},
        {TTableState::Active, true, {"T 31", "T 47", "T 49", "в очередь", "в очередь", "в очередь"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.state)) + (c.listening ? " publisher" : ""));
        SetUp();
        published.clear();
        listening = c.listening;
        t->state = c.state;
        t->clear_time = 30;
        t->delete_old_records();
        EXPECT_EQ(Column(*t->memoryTable, "a"), (std::vector<std::string>{"29", "1"}));
        EXPECT_EQ(published, c.published);
    }
    // The hooks hold references to this test's local variables, so they must be removed before it
    // returns.
    set_publish_hooks({});
}

}  // namespace
