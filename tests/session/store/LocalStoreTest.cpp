// The local store's tables as readers and windows reach them: finding, asking for, clone cursors,
// look-ups, the viewers' lists, the system tables' components, events and the process's store.

#include "session/store/d_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/client/Tclient_full_description.h"
#include "tests/support/LogRecorder.h"

namespace {

std::shared_ptr<Td_table_description> Table(const std::string& name, TTableState state, int kind = 1) {
    auto t = kind == 1 ? MemoryTable(name, {{"a", ftInteger}}) : std::make_shared<Td_table_description>(name, "S", "W");
    t->tip_xran = kind;
    t->state = state;
    if (kind == 2) t->localTable = std::make_unique<TCDSTable>();
    return t;
}

class LocalStore : public ::testing::Test {
protected:
    LogLines log;
    RecordedRequests requests;
    Ttuz_database_xran store;
};

// The array's index answers what a scan of the array would: the first of repeated names, then
// the next once the first is deleted.
TEST_F(LocalStore, FindTableAnswersTheFirstOfRepeatedNamesExactly) {
    auto first = Table("tor_tab_share", TTableState::Active);
    auto second = Table("tor_tab_share", TTableState::Active);
    auto other = Table("tor_tab_share", TTableState::Active);
    other->wservis = "TORG_CB";
    for (const auto& t : {first, other, second}) store.AddTable(t);

    EXPECT_EQ(store.find_table("tor_tab_share", "W"), first);
    EXPECT_EQ(store.find_table("tor_tab_share", "TORG_CB"), other);
    EXPECT_EQ(store.find_table("tor_tab_share", "torg_cb"), nullptr);
    EXPECT_EQ(store.find_table("TOR_TAB_SHARE", "W"), nullptr);
    std::int32_t kind = -1;
    EXPECT_EQ(store.get_table_dataset("tor_tab_share", "W", kind), first->memoryTable.get());
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(store.get_table_dataset("tor_tab_share", "X", kind), nullptr);
    EXPECT_EQ(kind, 0);
    store.delete_table("W", "tor_tab_share");
    EXPECT_EQ(store.find_table("tor_tab_share", "W"), second);
    store.delete_table("W", "tor_tab_share");
    EXPECT_EQ(store.find_table("tor_tab_share", "W"), nullptr);
    EXPECT_EQ(store.Tables(), (std::vector<std::shared_ptr<Td_table_description>>{nullptr, other, nullptr}));
    EXPECT_TRUE(first->has_dataset());  // its holder still reaches it whole
    store.delete_table("W", "tor_tab_share");
    EXPECT_EQ(log.Containing("delete_table: W/tor_tab_share"), 2);
}

TEST_F(LocalStore, ReadersFindATableByItsState) {
    store.workDir = "/work/";
    struct Case {
        const char* name;
        TTableState state;
        int kind;
        bool ready;
        const char* stateAfter;
        const char* readyLine;  // fragment of table_is_ready's line; "" none
        const char* pathError;
        const char* folder;
        const char* pathLine;  // fragment of get_table_dataset_as_path's line; "" none
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"active", TTableState::Active, 1, true, "a", "", "в активном состоянии table=NIL W/active", "", "", {}},
        {"local", TTableState::Active, 2, true, "a", "", "", "/work/", "", {}},
        {"described", TTableState::Described, 1, false, "1", "", "", "", "", {"W/described whole"}},
        {"loading",
         TTableState::Loading,
         1,
         false,
         "3",
         "table_war|Ttuz_database_xran.Ttuz_database_xran.table_is_ready: повторный запрос к таблице до окончания "
         "инициализации: W/loading status=3",
         "",
         "",
         "table_war|Ttuz_database_xran.Ttuz_database_xran.get_table_dataset_as_path: повторный запрос к "
         "таблице: W/loading status=3",
         {}},
        {"asked", TTableState::Asked, 1, false, "1", "status=1", "", "", "status=1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Table(c.name, c.state, c.kind);
        store.AddTable(t);
        requests.asked.clear();
        const std::size_t from = log.Size();
        EXPECT_EQ(store.table_is_ready(c.name, "W"), c.ready);
        EXPECT_TRUE(t->in_work);
        EXPECT_EQ(static_cast<char>(t->state.load()), *c.stateAfter);
        EXPECT_EQ(requests.asked, c.asked);
        if (*c.readyLine) {
            EXPECT_EQ(log.Containing(c.readyLine, from), 1) << log.Dump();
        }
        t->state = c.state;
        requests.asked.clear();
        std::string error = "x", folder = "x", tableName = "x";
        const std::size_t pathFrom = log.Size();
        store.get_table_dataset_as_path(c.name, "W", error, folder, tableName);
        EXPECT_EQ(error, c.pathError);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(tableName, *c.folder ? c.name : "");
        EXPECT_EQ(requests.asked, c.asked);
        if (*c.pathLine) {
            EXPECT_EQ(log.Containing(c.pathLine, pathFrom), 1) << log.Dump();
        }
    }
    std::string error, folder, tableName;
    store.get_table_dataset_as_path("missing", "W", error, folder, tableName);
    EXPECT_EQ(error, "не найдена таблица W/missing");
    const std::size_t from = log.Size();
    EXPECT_FALSE(store.table_is_ready("missing", "W"));
    EXPECT_EQ(log.Containing("missing", from), 0);
}

TEST_F(LocalStore, CloneCursorsOnlyOnActiveMemoryTables) {
    auto active = Table("active", TTableState::Active);
    AddRow(*active->memoryTable, {5});
    store.AddTable(active);
    store.AddTable(Table("loading", TTableState::Loading));
    store.AddTable(Table("local", TTableState::Active, 2));
    struct Case {
        const char* name;
        bool got;
        const char* line;
    };
    const Case cases[] = {
        {"active", true, ""},
        {"missing", false,
         "error|Ttuz_database_xran.Ttuz_database_xran.clone_cursor_get: не найдена таблица W/missing"},
        {"loading", false,
         "error|Ttuz_database_xran.Ttuz_database_xran.clone_cursor_get: таблица не активна W/loading"},
        {"local", false,
         "error|Ttuz_database_xran.Ttuz_database_xran.clone_cursor_get: тип хранения не предполагает работу с "
         "клонированными курсорами 2 W/local"},
    };
    for (const Case& c : cases) {
        TClientDataSet window;
        EXPECT_EQ(store.clone_cursor_get(c.name, "W", &window), c.got) << c.name;
        if (c.got) {
            EXPECT_EQ(Column(window, "a"), std::vector<std::string>{"5"});
            EXPECT_TRUE(store.clone_cursor_free(c.name, "W", &window));
        } else {
            EXPECT_EQ(log.Count(c.line), 1) << log.Dump();
        }
    }
    TClientDataSet window;
    EXPECT_FALSE(store.clone_cursor_free("missing", "W", &window));
    EXPECT_FALSE(store.clone_cursor_free("local", "W", &window));
    EXPECT_EQ(log.Containing("clone_cursor_free: не найдена таблица W/missing"), 1);
    EXPECT_EQ(
        log.Containing("clone_cursor_free: тип хранения не предполагает работу с клонированными курсорами 2 W/local"),
        1);
}

TEST_F(LocalStore, LookupFloatReadsALocatedRowOfAnActiveMemoryTable) {
    auto rates = MemoryTable("spr_tab_valut", {{"valut", ftString, 4}, {"curs", ftFloat}});
    rates->state = TTableState::Active;
    AddRow(*rates->memoryTable, {"USD", 92.5});
    AddRow(*rates->memoryTable, {"EUR", Variant::Null()});
    store.AddTable(rates);
    TClientDataSet window;
    ASSERT_TRUE(rates->clone_cursor_get(&window));

    struct Case {
        const char* key;
        bool found;
        double value;
    };
    for (const Case c :
         {Case{"USD", true, 92.5}, Case{"usd", true, 92.5}, Case{"EUR", false, 0}, Case{"JPY", false, 0}}) {
        double value = 0;
        EXPECT_EQ(store.lookup_float("spr_tab_valut", "W", value, "curs", loCaseInsensitive, {Variant(c.key)}, "valut"),
                  c.found)
            << c.key;
        EXPECT_EQ(value, c.value) << c.key;
        EXPECT_FALSE(window.ControlsDisabled()) << c.key;
    }
    double value = 0;
    EXPECT_FALSE(store.lookup_float("spr_tab_valut", "W", value, "curs", 0, {Variant("usd")}, "valut"));
    rates->state = TTableState::Loading;
    EXPECT_FALSE(store.lookup_float("spr_tab_valut", "W", value, "curs", 0, {Variant("USD")}, "valut"));
    rates->clone_cursor_free(&window);
}

TEST_F(LocalStore, ComponentOfASystemTableShowsTheRowsOfOneTable) {
    store.systemWservis = "SYS";
    EXPECT_EQ(store.get_table_component('i', "S", "T1"), nullptr);
    EXPECT_EQ(log.Count("error|Ttuz_database_xran.get_table_component: не найдена системная таблица i"), 1);

    auto indexes = std::make_shared<Td_table_description>("desc_tab_table_index", "SYS_TABL", "SYS");
    indexes->tip_xran = 1;
    store.AddTable(indexes);
    EXPECT_EQ(store.get_table_component('i', "S", "T1"), nullptr);
    EXPECT_EQ(log.Count("error|Ttuz_database_xran.get_table_component: не создана таблица в описании i"), 1);

    indexes->memoryTable = NewDataSet({{"servis", ftString, 20}, {"ntable", ftString, 20}, {"kod", ftString, 20}});
    for (const char* row : {"S|T1|a", "S|T2|b", "S|T1|c", "X|T1|d", "S|it's|e"}) {
        const std::string r(row);
        const std::size_t p1 = r.find('|'), p2 = r.rfind('|');
        AddRow(*indexes->memoryTable, {r.substr(0, p1), r.substr(p1 + 1, p2 - p1 - 1), r.substr(p2 + 1)});
    }
    indexes->memoryTable->Last();
    std::unique_ptr<TClientDataSet> component = store.get_table_component('i', "S", "T1");
    ASSERT_TRUE(component);
    EXPECT_EQ(component->Filter(), "servis='S' and ntable='T1' ");
    EXPECT_EQ(component->FieldByName("kod").AsString(), "a");  // on its first row
    EXPECT_EQ(Column(*component, "kod"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(indexes->memoryTable->FieldByName("kod").AsString(), "e");  // the table's own cursor stays
    std::unique_ptr<TClientDataSet> quoted = store.get_table_component('i', "S", "it's");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(Column(*quoted, "kod"), std::vector<std::string>{"e"});
    EXPECT_EQ(store.get_table_component('t', "S", "T1"), nullptr);
}

TEST_F(LocalStore, TheViewersListTablesOfAKind) {
    auto table = Table("T", TTableState::Active);
    table->t1 = 25;
    table->tip_rep = "r0";
    auto system = Table("desc_tab_table", TTableState::Loading);
    system->id_system = true;
    auto procedure = Table("sp_x", TTableState::Described);
    procedure->tip_table = 1;
    for (const auto& t : {table, system, procedure}) store.AddTable(t);

    auto texts = [](const std::vector<TTableListItem>& list) {
        std::vector<std::string> out;
        for (const TTableListItem& i : list) out.push_back(i.text + " " + i.table.state + " " + i.table.tip_rep);
        return out;
    };
    std::vector<TTableListItem> list{{"old", {}}};
    store.fill_table_list(list, true, 0);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"W/T a r0", "W/desc_tab_table 3 "}));
    EXPECT_EQ(list[0].table.t1, 25);
    EXPECT_EQ(list[0].table.servis, "S");
    store.fill_table_list(list, true, 1);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"W/sp_x 0 "}));
    store.fill_table_list(list, false, 0);
    EXPECT_TRUE(list.empty());  // not before the store is ready
    store.set_state(TStoreState::Ready);
    store.fill_table_list(list, false, 0);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"W/T a r0"}));
}

// A window's table over a stored table's data takes the stored table's index definitions only
// from a ready table of its own trading system; otherwise its own stay as they were.
TEST_F(LocalStore, WindowTablesTakeTheIndexesOfReadyTablesOfTheirSystemOnly) {
    auto local = Table("local", TTableState::Active, 2);
    local->localTable->FieldDefs().Add("a", ftInteger);
    local->localTable->IndexDefs().Add("by_a", "a", ixDescending).descFields = "a";
    auto memory = Table("memory", TTableState::Active);
    memory->memoryTable->AddIndex("by_a_mem", "a", 0, "a");
    auto loading = Table("loading", TTableState::Loading, 2);
    loading->localTable->IndexDefs().Add("by_a", "a");
    for (const auto& t : {local, memory, loading}) store.AddTable(t);

    struct Case {
        const char* table;
        const char* system;
        const char* index;  // the window's one index afterwards
        TIndexOptions options;
        const char* descFields;
    } cases[] = {
        {"local", "W", "by_a", ixDescending, "a"},
        {"memory", "W", "by_a_mem", 0, "a"},
        {"loading", "W", "own", 0, ""},
        {"local", "X", "own", 0, ""},
        {"absent", "W", "own", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "/" + c.system);
        TClientDataSet window;
        window.IndexDefs().Add("own", "a");
        store.copy_table(&window, c.table, c.system);
        ASSERT_EQ(window.IndexDefs().Count(), 1);
        EXPECT_EQ(window.IndexDefs()[0].name, c.index);
        EXPECT_EQ(window.IndexDefs()[0].options, c.options);
        EXPECT_EQ(window.IndexDefs()[0].descFields, c.descFields);
    }
}

TEST_F(LocalStore, EventsAndTableLoadsReachTheShellUnlessTheProgramEnds) {
    RecordedEvents events;
    std::vector<std::string> loaded;
    store.set_callbacks(events.Callback(), [&](const std::string& wservis, const std::string& name) {
        loaded.push_back(wservis + "/" + name);
        return true;
    });
    store.send_event("tabl", "sen1", "1", "W", "T");
    store.table_loaded("W", "T");
    prog_terminating = true;
    store.send_event("tabl", "sen1", "2", "W", "T");
    store.table_loaded("W", "T2");
    prog_terminating = false;
    EXPECT_EQ(events.events, std::vector<std::string>{"tabl sen1 T|W|1"});
    EXPECT_EQ(loaded, std::vector<std::string>{"W/T"});
}

TEST_F(LocalStore, TheDumpNamesTheStateTheFoldersAndEveryTable) {
    store.serverName = "APSERV";
    store.workDir = "/w/";
    auto t = Table("T", TTableState::Active);
    t->tip_rep = "r0";
    t->t1 = 1;
    t->vt2 = 7;
    t->tip_work = "u";
    t->vdat_field = "vdat";
    store.AddTable(t);
    store.AddTable(nullptr);
    store.state_text();
    std::vector<std::string> texts;
    for (const LoggedLine& l : log.Lines())
        if (l.category.empty()) texts.push_back(l.text);  // not the locks' trace lines
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Ttuz_database_xran: status=0",
                                        "server_name=APSERV catalog_name= user_number=0", "catalog_dat =/w/",
                                        "a : W/T repl=r0 1 0 0 0 vt=0 7 vdat=0 NEW: tip_work=u vdat temp=0 s_read=0"}));
}

TEST(ProcessStore, CreationClearsTheRequestFlagsAndFreeingSaysSo) {
    LogLines log;
    requests_abort = true;
    zapros_busy = true;
    xran_create(nullptr, nullptr);
    ASSERT_NE(tuz_database_xran(), nullptr);
    EXPECT_FALSE(requests_abort);
    EXPECT_FALSE(zapros_busy);
    EXPECT_EQ(tuz_database_xran()->get_state(), TStoreState::Created);
    tuz_database_xran()->AddTable(MemoryTable("T", {{"a", ftInteger}}));
    xran_clear(true);
    EXPECT_EQ(tuz_database_xran()->TableSlots(), 0u);
    xran_free();
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_EQ(log.Count("|tuz_database_xran.FREE"), 1);
    xran_free();  // none: nothing
}

}  // namespace
