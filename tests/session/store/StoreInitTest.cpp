// The store's staged initialisation driven tick by tick with table parts given to the "tabl"
// handler: the service list, the working link, the description tables (one of them in three
// parts), the described tables asked for and awaited, ready; a reinitialisation by the tables'
// modes; a store whose description tables are not listed, aborted and started over; the wait for
// tables; and the store freed while a routine that keeps it waits in the message loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageLoop.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/SessionTimers.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

bool gLinkUp = true;
bool LinkUp() { return gLinkUp; }

// A row of desc_tab_table: the table's service and name, awaited, loaded, periods, modes.
struct Described {
    const char* servis;
    const char* ntable;
    bool idcl_wait;
    const char* ref_soft;
    const char* ref_hard;
};

std::unique_ptr<TClientDataSet> DescRows(const std::vector<Described>& rows) {
    auto ds = NewDataSet({{"servis", ftString, 20},
                          {"ntable", ftString, 40},
                          {"name", ftString, 80},
                          {"tip_work", ftString, 4},
                          {"vdat_field", ftString, 20},
                          {"vdat_tip", ftString, 2},
                          {"id_load", ftBoolean},
                          {"idcl_wait", ftBoolean},
                          {"tip_rep", ftString, 4},
                          {"t1", ftInteger},
                          {"tip_xran", ftInteger},
                          {"ref_soft", ftString, 2},
                          {"ref_hard", ftString, 2},
                          {"vdat", ftDateTime}});
    double second = 0;
    for (const Described& r : rows)
        AddRow(*ds, {r.servis, r.ntable, "Таблица", "u", "vdat", "d", true, r.idcl_wait, "r0", 25, 1, r.ref_soft,
                     r.ref_hard, 46000 + ++second / 86400});
    return ds;
}

std::unique_ptr<TClientDataSet> IndexRows() {
    auto ds = NewDataSet({{"servis", ftString, 20},
                          {"ntable", ftString, 40},
                          {"kod", ftString, 40},
                          {"param", ftString, 100},
                          {"name", ftString, 80},
                          {"tip", ftString, 2},
                          {"ivdat", ftInteger},
                          {"base", ftBoolean},
                          {"id_active", ftBoolean},
                          {"vdat", ftDateTime}});
    AddRow(*ds, {"S", "T", "T_k", "k", "Ключ", "p", 0, true, true, 46000.0});
    AddRow(*ds, {"S", "T", "T_vdat", "vdat DESC", "По дате", "0", 1, false, true, 46000.0});
    return ds;
}

std::unique_ptr<TClientDataSet> TRows(int from, int to) {
    auto ds = NewDataSet({{"k", ftInteger}, {"v", ftString, 10}, {"vdat", ftDateTime}});
    for (int k = from; k <= to; ++k) AddRow(*ds, {k, "строка", 46001 + k / 86400.0});
    return ds;
}

const std::vector<Described> kSystemRows = {{"SYS_TABL", "desc_tab_table", false, "1", "1"},
                                            {"SYS_TABL", "desc_tab_table_index", false, "1", "1"}};

class StoreInit : public ::testing::Test {
protected:
    void SetUp() override {
        gLinkUp = true;
        set_store_link_probe(&LinkUp);
        xran_create(events.Callback(), [this](const std::string&, const std::string&) {
            if (onLoaded) onLoaded();
            return true;
        });
        store().systemWservis = "SYS";
    }
    void TearDown() override {
        xran_free();
        set_store_link_probe(nullptr);
    }
    Ttuz_database_xran& store() { return *tuz_database_xran(); }
    char State() { return static_cast<char>(store().get_state()); }

    void ServiceList() {
        auto ds = NewDataSet({{"servis", ftString, 20}, {"wservis", ftString, 40}, {"tip", ftString, 20}});
        AddRow(*ds, {"SYS_TABL", "SYS", "replic"});
        AddRow(*ds, {"S", "W", "replic"});
        AddRow(*ds, {"", "SYS", "APSERV"});
        AddRow(*ds, {"", "W", "APSERV"});
        store().read_service_list(nullptr, *ds);
    }
    // One "sen1" part of a table of the system group (wservis "SYS") or of W.
    static void Part(const char* status, const char* table, const char* wservis, bool isNew, TClientDataSet& rows) {
        ASSERT_TRUE(d_cl_obrab_DATASET_into_cl(
            &rows, std::string(status) + ";" + table + ";" + wservis + ";" + (isNew ? "new" : "")));
    }
    // The whole descriptions, each in one part, as the answer to the first step.
    void Descriptions(const std::vector<Described>& rows) {
        Part("3", "desc_tab_table", "SYS", true, *DescRows(rows));
        Part("3", "desc_tab_table_index", "SYS", true, *IndexRows());
    }
    // From a fresh store to the descriptions received, T awaited.
    void DescribeT() {
        ServiceList();
        store().timer_chag();
        std::vector<Described> rows = kSystemRows;
        rows.push_back({"S", "T", true, mode.c_str(), mode.c_str()});
        Descriptions(rows);
    }
    // From a fresh store to ready with T awaited.
    void Ready() {
        DescribeT();
        store().timer_chag();
        Part("3", "T", "W", true, *TRows(1, 3));
        store().timer_chag();
        ASSERT_EQ(State(), 'i');
    }
    bool Has(const std::string& event) {
        return std::find(events.events.begin(), events.events.end(), event) != events.events.end();
    }

    std::string mode = "1";
    std::function<void()> onLoaded;  // runs in the store's table-loaded callback
    RecordedEvents events;
    RecordedRequests requests;
    LogLines log;
};

TEST_F(StoreInit, FromServiceListToReadyStepByStep) {
    store().timer_chag();
    EXPECT_EQ(State(), '0');
    gLinkUp = false;
    ServiceList();
    store().timer_chag();
    EXPECT_EQ(State(), '1');
    gLinkUp = true;
    store().timer_chag();
    EXPECT_EQ(State(), '2');
    EXPECT_EQ(requests.asked, (std::vector<std::string>{"SYS/desc_tab_table whole", "SYS/desc_tab_table_index whole"}));

    // desc_tab_table in three parts: the first part alone does not move the store on.
    std::vector<Described> rows = kSystemRows;
    rows.push_back({"S", "T", true, "1", "2"});
    rows.push_back({"S", "U", false, "0", "0"});
    Part("1", "desc_tab_table", "SYS", true, *DescRows({rows[0]}));
    Part("3", "desc_tab_table_index", "SYS", true, *IndexRows());
    store().timer_chag();
    EXPECT_EQ(State(), '2');
    Part("1", "desc_tab_table", "SYS", false, *DescRows({rows[1], rows[2]}));
    Part("3", "desc_tab_table", "SYS", false, *DescRows({rows[3]}));
    store().timer_chag();
    EXPECT_EQ(State(), '4');
    EXPECT_TRUE(Has("tuzproc begin ||"));
    ASSERT_TRUE(store().find_table("U", "W"));  // described by the last part
    const std::shared_ptr<Td_table_description> t = store().find_table("T", "W");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->idcl_wait);
    EXPECT_EQ(t->t1.load(), 25);
    EXPECT_EQ(t->ref_hard, '2');
    EXPECT_EQ(requests.asked.size(), 4u);  // T and U asked whole: nothing saved
    EXPECT_FALSE(Has("tuzproc end ||"));

    // An awaited table that has not come keeps the store waiting.
    store().timer_chag();
    EXPECT_EQ(State(), '4');
    Part("3", "T", "W", true, *TRows(1, 3));
    store().timer_chag();
    EXPECT_EQ(State(), 'i');
    EXPECT_TRUE(Has("tuzproc end ||"));
}

struct ResetCase {
    const char* mode;
    bool hard;
    char state;        // the table's state after the reset
    std::size_t rows;  // its rows
    bool vdatCleared;
};

TEST_F(StoreInit, ReinitialisationByTheTablesModes) {
    const std::vector<ResetCase> cases = {
        {"0", false, 'a', 3, false}, {"1", false, '3', 3, false}, {"2", false, '3', 3, true},
        {"3", false, '3', 0, true},  {"1", true, '3', 3, false},  {"2", true, '3', 0, true},
        {"3", true, '3', 0, true},   {"9", true, 'a', 3, false},
    };
    for (const ResetCase& c : cases)
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(std::string(c.mode) + (c.hard ? " hard" : " soft") + (cut ? ", a reload cut" : ""));
            xran_create(events.Callback(), [](const std::string&, const std::string&) { return true; });
            store().systemWservis = "SYS";
            mode = c.mode;
            Ready();
            const std::shared_ptr<Td_table_description> t = store().find_table("T", "W");
            ASSERT_TRUE(t);
            if (cut) t->BeginReload();
            c.hard ? store().reset_tables_hard() : store().reset_tables();
            EXPECT_EQ(State(), '0');
            EXPECT_EQ(static_cast<char>(t->state.load()), c.state);
            EXPECT_EQ(static_cast<std::size_t>(t->get_dataset()->RecordCount()), c.rows);
            // A table whose reload was cut holds only some of its rows: it is asked for whole.
            EXPECT_EQ(t->vdat.load() == 0, c.vdatCleared || cut);
            EXPECT_FALSE(t->Loading());
            EXPECT_FALSE(store().descTablesReceived || store().descIndexesReceived);
        }
}

// The server sends a whole table in its own order, not by change date: a reload cut by a drop
// after its first part holds rows later than those still to come, and the reconnect's changes
// request from their date would never bring the others.
TEST_F(StoreInit, AWholeReloadCutByADropIsAskedForWholeOnTheReconnect) {
    Ready();
    std::vector<TDateTime> asked;  // the change date each request of T carries
    set_table_requester([&asked](Ttuz_database_xran&, Td_table_description& t, bool changes) {
        if (t.name == "T") asked.push_back(changes ? t.vdat.load() : 0);
        return true;
    });
    Part("1", "T", "W", true, *TRows(4, 6));
    store().reset_tables();
    ServiceList();
    store().timer_chag();
    Part("3", "desc_tab_table", "SYS", false, *DescRows({}));
    Part("3", "desc_tab_table_index", "SYS", false, *IndexRows());
    store().timer_chag();
    EXPECT_EQ(asked, std::vector<TDateTime>{0});
    Part("1", "T", "W", true, *TRows(4, 6));
    Part("3", "T", "W", false, *TRows(1, 3));
    store().timer_chag();
    EXPECT_EQ(State(), 'i');
    EXPECT_EQ(store().find_table("T", "W")->get_dataset()->RecordCount(), 6);
    set_table_requester(nullptr);
}

TEST_F(StoreInit, ReconnectAsksForChangesAndReachesReadyAgain) {
    Ready();
    requests.asked.clear();
    store().reset_tables();
    ServiceList();
    store().timer_chag();
    EXPECT_EQ(State(), '2');
    EXPECT_EQ(requests.asked,
              (std::vector<std::string>{"SYS/desc_tab_table changes", "SYS/desc_tab_table_index changes"}));
    // Stale flags of before the reset do not count: the changes must come first.
    store().timer_chag();
    EXPECT_EQ(State(), '2');
    Part("3", "desc_tab_table", "SYS", false, *DescRows({}));
    Part("3", "desc_tab_table_index", "SYS", false, *IndexRows());
    store().timer_chag();
    EXPECT_EQ(requests.asked.back(), "W/T changes");
    EXPECT_EQ(State(), '4');
    Part("3", "T", "W", false, *TRows(4, 4));
    store().timer_chag();
    EXPECT_EQ(State(), 'i');
    EXPECT_EQ(store().find_table("T", "W")->get_dataset()->RecordCount(), 4);
}

TEST_F(StoreInit, UnlistedDescriptionsAbortTheNextReinitialisationThenStartOver) {
    ServiceList();
    store().timer_chag();
    Descriptions({{"S", "T", false, "1", "1"}});  // the description tables themselves not listed
    store().timer_chag();
    Part("3", "T", "W", true, *TRows(1, 1));
    store().timer_chag();
    ASSERT_EQ(State(), 'i');
    EXPECT_FALSE(store().find_system_table('t'));

    store().reset_tables();
    ServiceList();
    store().timer_chag();
    EXPECT_EQ(State(), 'e');
    EXPECT_EQ(log.Count("error|timer_chag: Ttuz_database_xran.init_chag1: не найдено описание таблиц"), 1);
    EXPECT_EQ(log.Count("error|инициализация системы хранения прервана"), 1);

    // The reconnect after it clears the store (it is not ready) and starts over.
    xran_clear(true);
    EXPECT_EQ(State(), '0');
    ServiceList();
    store().timer_chag();
    EXPECT_EQ(State(), '2');
    std::vector<Described> rows = kSystemRows;
    rows.push_back({"S", "T", true, "1", "1"});
    Descriptions(rows);
    store().timer_chag();
    Part("3", "T", "W", true, *TRows(1, 1));
    store().timer_chag();
    EXPECT_EQ(State(), 'i');
}

TEST_F(StoreInit, ClearedWhileWaitingForDescriptionsWaitsAfreshForNewOnes) {
    ServiceList();
    store().timer_chag();
    Descriptions(kSystemRows);
    xran_clear(true);
    EXPECT_EQ(State(), '0');
    EXPECT_FALSE(store().descTablesReceived);
}

TEST_F(StoreInit, WaitForTables) {
    // The link down ends the wait at once, whatever the limit.
    gLinkUp = false;
    EXPECT_FALSE(store().WaitForTables("W", {"T"}, 0));
    gLinkUp = true;
    Ready();
    EXPECT_TRUE(store().WaitForTables("", {}, 0));
    EXPECT_TRUE(store().WaitForTables("W", {"T", ""}, 0));
    // A table that is not there: the link's drop ends the wait.
    gLinkUp = false;
    EXPECT_FALSE(store().WaitForTables("W", {"NONE"}, 0));
}

// ---- a store freed while a routine waits in the message loop ----

constexpr int kHungMs = 60000;  // only ends a hung test

enum class StoreWait { Tables, Writer, TradingSystems, TableLoaded };

struct FreedCase {
    const char* name;
    StoreWait wait;
    const char* place;  // of the error line
};

void PrintTo(const FreedCase& c, std::ostream* os) { *os << c.name; }

class StoreFreedInAWait : public StoreInit, public ::testing::WithParamInterface<FreedCase> {
protected:
    // The store is freed from the message loop, by a timer, while the routine waits; a reader
    // that keeps the table from its writer ends then too.
    void Freeing() {
        freeing.emplace([this] {
            if (!tuz_database_xran()) return;
            xran_free();
            if (reader) sinxronize_read(std::exchange(reader, nullptr), "end_vib");
        });
    }
    static void PumpUntilFreed() {
        pumpFor(kHungMs, [] { return !tuz_database_xran(); });
    }

    const bool app = (testsupport::CoreApp(), true);
    std::shared_ptr<Td_table_description> reader;  // the table a window reads
    std::optional<StepTimer> freeing;
};

TEST_P(StoreFreedInAWait, EndsLoggedWithoutTouchingIt) {
    switch (GetParam().wait) {
        case StoreWait::Tables:
            Freeing();
            EXPECT_FALSE(store().WaitForTables("W", {"T"}, 0));
            break;
        case StoreWait::Writer:
            Ready();
            reader = store().find_table("T", "W");
            ASSERT_TRUE(sinxronize_read(reader, "begin"));
            Freeing();
            EXPECT_FALSE(d_cl_obrab_DATASET_into_cl(TRows(4, 4).get(), "2;T;W;"));
            break;
        case StoreWait::TradingSystems:
            DescribeT();
            // The authorisation waits for the servers in the message loop.
            store().tradingSystems.authorize_all = [](Ttuz_database_xran&) { PumpUntilFreed(); };
            Freeing();
            store().timer_chag();
            break;
        case StoreWait::TableLoaded:
            DescribeT();
            store().timer_chag();
            // The trading system that the table completes replays messages whose handlers pump.
            onLoaded = PumpUntilFreed;
            Freeing();
            EXPECT_FALSE(d_cl_obrab_DATASET_into_cl(TRows(1, 3).get(), "3;T;W;new"));
            break;
    }
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_EQ(log.Count(std::string("error|") + GetParam().place + ": система хранения освобождена во время ожидания"),
              1)
        << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreFreedInAWait,
    ::testing::Values(FreedCase{"WaitForTables", StoreWait::Tables, "Ttuz_database_xran.WaitForTables"},
                      FreedCase{"WriterBesideAReader", StoreWait::Writer, "d_cl_obrab_DATASET_into_cl: W/T"},
                      FreedCase{"TradingSystemsAuthorisation", StoreWait::TradingSystems,
                                "Ttuz_database_xran.timer_chag"},
                      FreedCase{"TableLoadedReplay", StoreWait::TableLoaded, "d_cl_obrab_DATASET_into_cl: W/T"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
