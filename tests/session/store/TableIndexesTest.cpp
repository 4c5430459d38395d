// The store's tables: finding them, and their parameters, indexes and change date taken from the
// description tables desc_tab_table and desc_tab_table_index.

#include "session/store/d_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "foundation/mxDateText.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/support/LogRecorder.h"

namespace {

// Checks how Ttuz_database_xran turns rows of its two description tables into the state of a
// stored table. StoreFixture registers both description tables and a table T1, and Describe and
// DescribeIndex add the rows that rebuild_table_indexes then reads, so they must run before it.
// The rebuild sets the parameters, compares the dataset's indexes with the described ones and
// records which index is primary and which orders the change date. compute_vdat uses that last
// name to find the latest date. IndexNames writes each index as name=fields/descending fields, so
// whole index lists can be compared in order.
std::vector<std::string> IndexNames(TClientDataSet& ds) {
    std::vector<std::string> names;
    for (const TIndexDef& d : ds.IndexDefs().Items()) names.push_back(d.name + "=" + d.fields + "/" + d.descFields);
    return names;
}

// A store whose two description tables are memory tables of the system service group.
class StoreFixture : public ::testing::Test {
public:
    // Tests with a table of cases call this again before each one. Store and tables are all made
    // anew, so descriptions and indexes of one case do not reach the next.
    void SetUp() override {
        store = std::make_unique<Ttuz_database_xran>();
        // The description tables are looked up in this group, so it must be set before the store
        // needs them.
        store->systemWservis = "SYS";
        dt = DescTablesTable();
        di = DescIndexesTable();
        t1 = MemoryTable("T1", {{"a", ftInteger}, {"b", ftInteger}, {"c", ftString, 10}, {"vdat", ftDateTime}});
        // The order fixes the slots, which a later test relies on: dt in 0, di in 1, t1 in 2.
        for (const auto& t : {dt, di, t1}) store->AddTable(t);
    }
    void Describe(const char* servis, const char* ntable, const char* caption, const char* tipWork) {
        AddRow(*dt->memoryTable,
               {servis, ntable, caption, tipWork, "vdat", "d", 8, true, false, true, true, false, false});
    }
    // tip "p" makes the index primary, ivdat 1 makes it the change date index, and base makes it
    // the current one. A row with active false is passed over.
    void DescribeIndex(const char* ntable, const char* kod, const char* param, const char* name, const char* tip,
                       int ivdat, bool base, bool active = true) {
        AddRow(*di->memoryTable, {"S", ntable, kod, param, name, tip, ivdat, base, active});
    }

    LogLines log;
    std::unique_ptr<Ttuz_database_xran> store;
    std::shared_ptr<Td_table_description> dt, di, t1;
};

TEST(IndexExpression, PiecesGiveFieldsAndDescendingFields) {
    struct Case {
        const char* expression;
        bool any;
        const char* fields;
        const char* desc;
    };
    // Empty pieces are dropped, and a semicolon separates as a comma does, so " , ; " yields no
    // field and the result is false. A field marked DESC appears in both lists: "a, b DESC, , c"
    // gives fields a;b;c with b descending.
    const Case cases[] = {
        {"a, b DESC, , c", true, "a;b;c", "b"},
        {"vdat DESC", true, "vdat", "vdat"},
        {"servis, ntable, kod", true, "servis;ntable;kod", ""},
        {"", false, "", ""},
        {" , ; ", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Both outputs start with a stray value to show that they are cleared even when the
        // expression has no fields.
        std::string fields = "x", desc = "x";
        EXPECT_EQ(parse_index_expression(c.expression, fields, desc), c.any);
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(desc, c.desc);
    }
}

TEST_F(StoreFixture, FindTableMatchesExactlyAndADeletedSlotStaysEmpty) {
    EXPECT_EQ(store->find_table("T1", "W"), t1);
    // Names are compared with case, both for the table and for its group.
    EXPECT_EQ(store->find_table("t1", "W"), nullptr);
    EXPECT_EQ(store->find_table("T1", "w"), nullptr);
    EXPECT_EQ(store->find_system_table('i'), di);
    EXPECT_EQ(store->find_system_table('x'), nullptr);

    // The arguments run group then name here, the reverse of find_table, and both are strings, so
    // the compiler will not notice a swap.
    store->delete_table("W", "T1");
    EXPECT_EQ(store->find_table("T1", "W"), nullptr);
    // The slot turns null and the list does not shrink, so whoever walks Tables() must expect null
    // entries.
    EXPECT_EQ(store->Tables(), (std::vector<std::shared_ptr<Td_table_description>>{dt, di, nullptr}));
    EXPECT_EQ(log.Count("table_war|Ttuz_database_xran.delete_table: W/T1"), 1);
    EXPECT_TRUE(t1->has_dataset());  // a holder keeps the whole description

    auto again = MemoryTable("T1", {{"a", ftInteger}});
    store->AddTable(again);
    // A table added later gets a new slot instead of the emptied one: three old slots, one of them
    // null, plus the new one make four.
    EXPECT_EQ(store->TableSlots(), 4u);
    EXPECT_EQ(store->find_table("T1", "W"), again);
}

TEST_F(StoreFixture, RebuildKeepsReplacesAndAddsIndexesAndTakesTheParameters) {
    TClientDataSet& ds = *t1->memoryTable;
    // Three starting points: "kept" will match its description, "changed" will differ from a;b,
    // and "own" has no description at all.
    ds.AddIndex("kept", "a");
    ds.AddIndex("changed", "a");
    ds.AddIndex("own", "c");
    Describe("S", "T1", "Таблица один", "u");
    DescribeIndex("T1", "kept", "a", "По a", "0", 0, false);
    DescribeIndex("T1", "changed", "a, b", "По a и b", "0", 0, false);
    DescribeIndex("T1", "pk", "a, b", "Ключ", "p", 0, true);
    DescribeIndex("T1", "by_vdat", "vdat DESC", "По дате", "0", 1, false);
    // The expression contains no field, so the index is refused although it asks to be the current
    // one, and that role stays with pk.
    DescribeIndex("T1", "empty", " , ", "Пустой", "0", 0, true);
    // Neither of these two rows may have an effect: the first is inactive, the second belongs to
    // T2.
    DescribeIndex("T1", "off", "c", "Выключен", "0", 0, false, false);
    DescribeIndex("T2", "other", "c", "Чужой", "0", 0, false);

    ASSERT_TRUE(store->rebuild_table_indexes(*t1));

    // "changed" is deleted and created again, which moves it behind "own". An index nobody
    // described survives the rebuild.
    EXPECT_EQ(IndexNames(ds),
              (std::vector<std::string>{"kept=a/", "own=c/", "changed=a;b/", "pk=a;b/", "by_vdat=vdat/vdat"}));
    EXPECT_EQ(t1->primaryIndex, "pk");
    EXPECT_EQ(t1->vdatIndex, "by_vdat");
    EXPECT_EQ(ds.IndexName(), "pk");
    // Captions come from the descriptions, so "own" has none.
    EXPECT_EQ(t1->indexCaptions,
              (std::map<std::string, std::string>{
                  {"kept", "По a"}, {"changed", "По a и b"}, {"pk", "Ключ"}, {"by_vdat", "По дате"}}));
    EXPECT_EQ(t1->caption, "Таблица один");
    EXPECT_EQ(t1->tip_work, "u");
    EXPECT_EQ(t1->vdat_field, "vdat");
    EXPECT_EQ(t1->vdat_len, 8);
    EXPECT_TRUE(t1->id_active);
    EXPECT_TRUE(t1->id_auto);
    EXPECT_FALSE(t1->id_load);
    for (const char* line : {"table_war|начинаем реинициализацию таблицы T1", "table_war|совпал индекс: kept  S/T1",
                             "table_war|удален индекс: changed  S/T1", "table_war|создан индекс: changed  S/T1",
                             "table_war|создан индекс: pk  S/T1", "table_war|создан индекс: by_vdat  S/T1",
                             "error|пустое ключевое выражение для индекса empty"})
        EXPECT_EQ(log.Count(line), 1) << line;

    // A second rebuild finds every index as described.
    const std::size_t mark = log.Size();
    ASSERT_TRUE(store->rebuild_table_indexes(*t1));
    // The four matches are kept, changed, pk and by_vdat. The undescribed "own" is not counted.
    EXPECT_EQ(log.Containing("совпал индекс", mark), 4);
    EXPECT_EQ(log.Containing("создан индекс", mark), 0);
}

TEST_F(StoreFixture, AnIndexTheRowsRefuseIsToldAndTheOthersAreBuilt) {
    AddRow(*t1->memoryTable, {1, 1});
    // The same pair (1, 1) twice breaks the uniqueness that a primary index demands. The plain
    // index on a accepts equal keys.
    AddRow(*t1->memoryTable, {1, 1});
    Describe("S", "T1", "Т", "a");
    DescribeIndex("T1", "pk", "a, b", "Ключ", "p", 0, false);
    DescribeIndex("T1", "by_a", "a", "По a", "0", 0, true);
    // A refused index does not make the whole rebuild fail. The result is still true, and the
    // refusal shows in the log and in the empty primaryIndex.
    ASSERT_TRUE(store->rebuild_table_indexes(*t1));
    EXPECT_EQ(IndexNames(*t1->memoryTable), (std::vector<std::string>{"by_a=a/"}));
    EXPECT_EQ(t1->primaryIndex, "");
    EXPECT_EQ(t1->memoryTable->IndexName(), "by_a");
    EXPECT_EQ(log.Containing("error|не создан индекс: pk  S/T1 : "), 1);
}

TEST_F(StoreFixture, AnEmptyDescTabTableGetsItsDefaultsAndBuiltInIndexes) {
    // desc_tab_table has no rows at this point, not even one about itself, so the values below
    // come from the code's own defaults.
    ASSERT_TRUE(store->rebuild_table_indexes(*dt));
    EXPECT_EQ(dt->caption, "Описание таблиц");
    EXPECT_EQ(dt->tip_work, "a");
    EXPECT_EQ(dt->vdat_field, "vdat");
    EXPECT_EQ(dt->vdat_tip, "d");
    EXPECT_EQ(IndexNames(*dt->memoryTable),
              (std::vector<std::string>{"desc_tab_table_PK=servis;ntable/", "desc_tab_table_vdat=vdat/vdat"}));
    EXPECT_EQ(dt->primaryIndex, "desc_tab_table_PK");
    EXPECT_EQ(dt->vdatIndex, "desc_tab_table_vdat");
    EXPECT_EQ(dt->memoryTable->IndexName(), "desc_tab_table_PK");
    EXPECT_EQ(dt->indexCaptions.at("desc_tab_table_vdat"), "Упорядочивание по датам");

    // This row describes the table but adds no index rows, so the two indexes expected below are
    // again the built-in ones.
    Describe("SYS_TABL", "desc_tab_table_index", "Описание индексов", "u");
    ASSERT_TRUE(store->rebuild_table_indexes(*di));
    EXPECT_EQ(di->caption, "Описание индексов");
    EXPECT_EQ(IndexNames(*di->memoryTable), (std::vector<std::string>{"desc_tab_table_index_PK=servis;ntable;kod/",
                                                                      "desc_tab_table_index_vdat=vdat/vdat"}));
}

TEST_F(StoreFixture, WithoutItsDescriptionsATableIsLeftAsItWas) {
    struct Case {
        const char* what;
        std::function<void(StoreFixture&)> arrange;
        const char* line;
    };
    // Each case takes away one thing the rebuild needs. A table that merely has no description is
    // logged under "table", while absent or closed description tables are logged under "error".
    const Case cases[] = {
        {"no desc_tab_table", [](StoreFixture& f) { f.store->delete_table("SYS", "desc_tab_table"); },
         "error|не найдено описание таблиц или индексов "},
        {"no desc_tab_table_index", [](StoreFixture& f) { f.store->delete_table("SYS", "desc_tab_table_index"); },
         "error|не найдено описание таблиц или индексов "},
        {"desc_tab_table_index without dataset", [](StoreFixture& f) { f.di->memoryTable.reset(); },
         "error|не открыты таблицы или индексы "},
        {"table not described", [](StoreFixture& f) { f.Describe("S", "T2", "Другая", "u"); },
         "table|не найдено описание таблицы S/T1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::size_t mark = log.Size();
        // This index and the caption below are the state that a refused rebuild must leave
        // untouched.
        t1->memoryTable->AddIndex("own", "c");
        t1->caption = "было";
        DescribeIndex("T1", "pk", "a", "Ключ", "p", 0, true);
        // Runs last because one case removes the dataset that DescribeIndex has just written to.
        c.arrange(*this);
        EXPECT_FALSE(store->rebuild_table_indexes(*t1));
        EXPECT_EQ(log.Containing(c.line, mark), 1);
        // The matched, deleted and created lines all contain this text, so a count of zero shows
        // that no index was processed.
        EXPECT_EQ(log.Containing("индекс:", mark), 0);
        EXPECT_EQ(IndexNames(*t1->memoryTable), (std::vector<std::string>{"own=c/"}));
        EXPECT_EQ(t1->caption, "было");
    }
}

TEST_F(StoreFixture, ReInitialisingAllTablesRebuildsEachOne) {
    Describe("SYS_TABL", "desc_tab_table", "Описание таблиц", "u");
    Describe("S", "T1", "Т", "a");
    DescribeIndex("T1", "by_a", "a", "По a", "0", 0, true);
    store->re_init_all_tables();
    EXPECT_EQ(t1->memoryTable->IndexName(), "by_a");
    // Nothing describes an index of desc_tab_table here, so its current index is the built-in one.
    EXPECT_EQ(dt->memoryTable->IndexName(), "desc_tab_table_PK");
    EXPECT_EQ(log.Count("table|реинициализация системы хранения завершена"), 1);
}

TEST_F(StoreFixture, ChangeDateIsTheLatestOfTheRows) {
    struct Case {
        const char* what;
        std::function<void(Td_table_description&)> arrange;
        TDateTime vdat;
        const char* error;
    };
    // The latest date, 45003.5, is added second, so neither the first nor the last row in order of
    // insertion gives the right answer.
    const auto rows = [](Td_table_description& t) {
        for (double d : {45000.25, 45003.5, 45001.0}) AddRow(*t.memoryTable, {1, 2, "x", Variant::FromDateTime(d)});
    };
    // Captures by copy, since the returned function is called after this one has ended.
    const auto index = [rows](const char* fields, const char* desc) {
        return [=](Td_table_description& t) {
            rows(t);
            t.memoryTable->AddIndex("iv", fields, 0, desc);
            t.vdatIndex = "iv";
        };
    };
    // The date must be right whichever way the index runs, and without one. An empty table counts
    // as success with date 0, whereas a missing field or dataset returns false with a text.
    const Case cases[] = {
        {"descending vdat index", index("vdat", "vdat"), 45003.5, nullptr},
        {"ascending vdat index", index("vdat", ""), 45003.5, nullptr},
        {"vdat index led by another field", index("a;vdat", "vdat"), 45003.5, nullptr},
        {"no vdat index", rows, 45003.5, nullptr},
        {"empty table", [](Td_table_description&) {}, 0, nullptr},
        {"missing field",
         [rows](Td_table_description& t) {
             rows(t);
             t.vdat_field = "nosuch";
         },
         0, "W.T1: не найдено поле vdat в таблице"},
        {"no dataset", [](Td_table_description& t) { t.memoryTable.reset(); }, 0, "W.T1: таблица не загружена"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        t1->vdat_field = "vdat";
        c.arrange(*t1);
        std::string error;
        EXPECT_EQ(store->compute_vdat(t1.get(), true, error), c.error == nullptr);
        // On success the text must stay empty, so callers can tell the outcomes apart by either
        // the result or the text.
        EXPECT_EQ(error, c.error ? c.error : "");
        if (!c.error) {
            EXPECT_EQ(t1->vdat.load(), c.vdat);
        }
    }
    std::string error;
    EXPECT_FALSE(store->compute_vdat(nullptr, true, error));
    EXPECT_EQ(error, "t=NIL");
}

TEST_F(StoreFixture, ChangeDateFollowsTheVdatIndexRedefinedUnderTheSameName) {
    t1->vdat_field = "vdat";
    for (double d : {45000.25, 45003.5, 45001.0}) AddRow(*t1->memoryTable, {1, 2, "x", Variant::FromDateTime(d)});
    // The name stays the same through all three passes while the direction changes. A direction
    // remembered by name would take the ascending index's first row, 45000.25, as the latest.
    t1->vdatIndex = "iv";
    std::string error;
    // Descending, then ascending (whose first row is the oldest), then descending by option.
    for (const auto& [desc, options] : {std::pair{"vdat", TIndexOptions{0}}, std::pair{"", TIndexOptions{0}},
                                        std::pair{"", TIndexOptions{ixDescending}}}) {
        SCOPED_TRACE(std::string(desc) + "/" + std::to_string(options));
        // The name must be free before AddIndex. On the first pass there is nothing to delete yet.
        if (t1->memoryTable->IndexDefs().Find("iv")) t1->memoryTable->DeleteIndex("iv");
        t1->memoryTable->AddIndex("iv", "vdat", options, desc);
        ASSERT_TRUE(store->compute_vdat(t1.get(), true, error)) << error;
        EXPECT_EQ(t1->vdat.load(), 45003.5);
    }
}

TEST_F(StoreFixture, ChangeDateLineIsWrittenWhileItsKindIsWanted) {
    // Switches the kind back on in its destructor, so the setting is restored even when an ASSERT
    // leaves the test early and other tests keep their log lines.
    struct TableKindOff {
        TableKindOff() { SetLogKindOutput(LogCategoryCode("table"), false, false); }
        ~TableKindOff() { SetLogKindOutput(LogCategoryCode("table"), true, true); }
    };
    t1->vdat_field = "vdat";
    AddRow(*t1->memoryTable, {1, 2, "x", Variant::FromDateTime(45003.5)});
    const std::string line = "table|таблица T1 дата изменения " + DateTimeToText(true, 45003.5);
    std::string error;
    {
        TableKindOff off;
        // The date is still computed and the call succeeds. Only the log line is left out while
        // the kind is off.
        ASSERT_TRUE(store->compute_vdat(t1.get(), true, error)) << error;
        EXPECT_EQ(log.Count(line), 0);
    }
    ASSERT_TRUE(store->compute_vdat(t1.get(), true, error)) << error;
    EXPECT_EQ(log.Count(line), 1);
}

}  // namespace
