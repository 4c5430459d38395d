// The central data module over a store of memory tables: binding, the deal mirrors, the
// instrument look-ups, the own lists, the event queue and the timer's tick, with the main
// window and the windows played by recording fakes.

#include "session/datamodule/DatModTorgCli.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "tests/session/DataModuleFakes.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/store/d_server.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

// Counts the deal-mirror refreshes posted to every window.
class RefreshCounter : public MessageTarget {
public:
    // Refreshes reach the counter as window messages, so the handle must exist before the module
    // posts one. The count changes only when ProcessMessages delivers what was posted, not at the
    // moment of posting.
    RefreshCounter() { CreateHandle(); }
    ~RefreshCounter() override { DestroyHandle(); }
    int refreshes = 0;

protected:
    // Messages other than the refresh are swallowed and answered with 0, so the count stays free
    // of unrelated traffic.
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == WM_APP_SDEL_REFRESH) ++refreshes;
        return 0;
    }
};

// One row of tor_tab_sdel, with the texts in the order of the table's columns. bsale and csale are
// the participant and client on the selling side, bbuy and cbuy those on the buying side; kolich
// is the quantity and summp the amount of the whole deal, not a price.
struct Deal {
    std::string sdel, session, share, bsale, bbuy, csale, cbuy;
    double kolich, summp;
};

// The fixture builds the store and the module but does not bind them: a test first puts in its
// rows and changes main.tables, then calls InitTables itself. Events can be put before that.
class DataModule : public ::testing::Test {
protected:
    // The order matters: the store must be created before tuz_database_xran can be asked for it,
    // and the tables must be in it before a test binds the module to them.
    void SetUp() override {
        testsupport::CoreApp();
        // The wait for tables asks this probe whether the store's link is still there. Answering
        // true lets the wait succeed; a test that wants it to fail swaps the probe.
        set_store_link_probe([] { return true; });
        xran_create(events.Callback(), nullptr);
        store = tuz_database_xran();
        store->set_state(TStoreState::Ready);
        // InitTables ends with a wait for these tables. Their content plays no part in these
        // tests, so one column is enough, but each has to be present and active.
        for (const std::string& name : kVorTables) Add(MemoryTable(name, {{"a", ftInteger}}));
        shares = Add(MemoryTable("tor_tab_share",
                                 {{"session", ftString, 1},  {"share", ftString, 32},    {"name", ftString, 60},
                                  {"mnem", ftString, 20},    {"sha_klas", ftString, 1},  {"sha_tip", ftString, 20},
                                  {"lot", ftCurrency},       {"flot", ftBoolean},        {"valut_curs", ftFloat},
                                  {"min_sum", ftCurrency},   {"max_sum", ftCurrency},    {"sdel_kol", ftCurrency},
                                  {"sdel_mon", ftCurrency},  {"s_curs", ftCurrency},     {"dat_end", ftDateTime},
                                  {"tip", ftString, 1},      {"c_section", ftString, 4}, {"c_group", ftString, 4},
                                  {"c_descr", ftString, 40}, {"c_unit", ftString, 4}}));
        // The key is session plus code, so a test may use the same code in two sessions but not
        // twice in one.
        shares->memoryTable->AddIndex("tor_tab_share_PK", "session;share", ixPrimary | ixUnique);
        // This table gets no index, so a test decides the order in which the deals lie by the
        // order in which it adds them.
        sdels = Add(MemoryTable("tor_tab_sdel", {{"sdel", ftString, 16},
                                                 {"session", ftString, 1},
                                                 {"share", ftString, 32},
                                                 {"bsale", ftString, 16},
                                                 {"bbuy", ftString, 16},
                                                 {"csale", ftString, 16},
                                                 {"cbuy", ftString, 16},
                                                 {"kolich", ftCurrency},
                                                 {"summp", ftCurrency}}));
        clients = Add(MemoryTable("dep_tab_client_br",
                                  {{"client", ftString, 16}, {"name", ftString, 40}, {"own_list", ftString, 1}}));
        traderBr = Add(MemoryTable("tor_tab_trader_br", {{"trader", ftInteger}, {"client_all", ftString, 1}}));
        traderClients = Add(MemoryTable("tor_tab_trader_client",
                                        {{"brocer", ftString, 16}, {"trader", ftInteger}, {"client", ftString, 16}}));
        ownList = Add(MemoryTable(
            "tor_tab_sharev",
            {{"Session", ftString, 1}, {"Share", ftString, 32}, {"brocer", ftString, 16}, {"trader", ftInteger}}));
        // The names the module is asked to bind. A table that is in the store but missing here
        // leaves its dataset closed, which some tests use on purpose.
        main.tables = {"tor_tab_sharev", "tor_tab_share",     "dep_tab_client_br",
                       "tor_tab_sdel",   "tor_tab_trader_br", "tor_tab_trader_client"};
        dm = std::make_unique<TdatmodTorgClient>();
        // The user of these tests is participant BR01 and trader 7. Deals with BR01 on neither
        // side stay out of the mirrors, and own-list rows are written under BR01.
        dm->SetCurrentSystemSource([] { return TDataModuleSystem{"W", "BR01", 7}; });
        // The link state is read through the fixture at each call, so changing linkUp between two
        // ticks is enough to play a lost or restored connection.
        dm->SetLink({[this] { return linkUp; }, [] { return false; }, [] {}});
    }
    // The reverse of SetUp: the module's datasets are bound to tables of the store, so the module
    // has to go before the store is freed. The probe is global and is cleared so that it does not
    // leak into later tests.
    void TearDown() override {
        dm.reset();
        xran_free();
        set_store_link_probe(nullptr);
    }

    // Marks the table active before the store sees it and hands the same pointer back, so a test
    // keeps direct access to the rows the module will read.
    std::shared_ptr<Td_table_description> Add(std::shared_ptr<Td_table_description> t) {
        t->state = TTableState::Active;
        store->AddTable(t);
        return t;
    }
    // The values follow the column order given in SetUp, so a change of columns there must be made
    // here too. The conversions are dereferenced unchecked: amounts must lie within the range of
    // Currency.
    void AddDeal(const Deal& d) {
        AddRow(*sdels->memoryTable, {d.sdel, d.session, d.share, d.bsale, d.bbuy, d.csale, d.cbuy,
                                     *Currency::FromDouble(d.kolich), *Currency::FromDouble(d.summp)});
    }
    // PutGetEvent takes its five texts by reference, hence the local copies. The fourth text is
    // fixed to "W", so an event put this way is never the all-empty one that the queue refuses.
    // For a table event f5 carries the table name, with any further lines after it.
    void Put(const std::string& kind, const std::string& code, const std::string& f3, const std::string& f5 = "") {
        std::string k = kind, c = code, a = f3, b = "W", e = f5;
        ASSERT_TRUE(dm->PutGetEvent('P', k, c, a, b, e));
    }
    // Every mirror row as "client session share BAv SAv BTot STot" (client "-" for the
    // per-instrument mirror), four decimals.
    std::vector<std::string> Mirrors() {
        // The client mirror's rows come first and the per-instrument ones after them, so element 0
        // is the first client's total whenever there is one. Reading moves the cursors of both
        // mirrors, and both must be open.
        std::vector<std::string> rows;
        for (TClientDataSet* m : {&dm->cdsSdelsMirCli, &dm->cdsSdelsMirSh}) {
            for (m->First(); !m->Eof(); m->Next()) {
                std::string row = m->FindField("Client") ? m->FieldByName("Client").AsString() : "-";
                row += " " + m->FieldByName("Session").AsString() + " " + m->FieldByName("Share").AsString();
                for (const char* f : {"BAvSumm", "SAvSumm", "BTotKolich", "STotKolich"}) {
                    // The widest Currency value takes a blank, a sign, fifteen digits, the point
                    // and four decimals, 22 characters, so 40 leave room.
                    char text[40];
                    std::snprintf(text, sizeof text, " %.4f", m->FieldByName(f).AsCurrency().ToDouble());
                    row += text;
                }
                rows.push_back(row);
            }
        }
        return rows;
    }

    LogLines log;
    RecordedEvents events;
    // Declared before the two fakes because both are constructed over it and write their calls
    // into this one list; that shared list is what lets a test check the order between main window
    // and windows.
    std::vector<std::string> calls;
    FakeMainWindow main{calls};
    FakeWindows windows{calls};
    Ttuz_database_xran* store = nullptr;
    std::shared_ptr<Td_table_description> shares, sdels, clients, traderBr, traderClients, ownList;
    std::unique_ptr<TdatmodTorgClient> dm;
    bool linkUp = true;
};

// ---- the queue ----

TEST_F(DataModule, PutAndGetKeepEveryTextWhole) {
    struct Case {
        std::vector<std::string> in;
    };
    // The texts carry what a delimiter-based store would break: a tab, line breaks, tildes, empty
    // fields, and a record with nothing but its kind. No two are equal, so merging cannot hide a
    // loss.
    const Case cases[] = {
        {{"mess", "i", "текст\tс табуляцией", "W", ""}},
        {{"tabl", "sen1", "2", "W", "tor_tab_vb_report\r\nстрока 1\r\nстрока 2"}},
        {{"mess", "K", "00:10:00~12:00:00.000", "", "~"}},
        {{"mess", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        // Copies again, since the call takes changeable texts while the case must stay intact for
        // the comparison below.
        std::string k = c.in[0], code = c.in[1], a = c.in[2], b = c.in[3], e = c.in[4];
        EXPECT_TRUE(dm->PutGetEvent('P', k, code, a, b, e));
    }
    for (const Case& c : cases) {
        // The "x" in each text proves that an empty stored field really overwrites what the caller
        // had, rather than being skipped.
        std::string k = "x", code = "x", a = "x", b = "x", e = "x";
        ASSERT_TRUE(dm->PutGetEvent('G', k, code, a, b, e));
        EXPECT_EQ((std::vector<std::string>{k, code, a, b, e}), c.in);
    }
    // On an empty queue Get answers false and leaves the caller's texts alone, so "keep" must
    // survive.
    std::string k = "keep", code, a, b, e;
    EXPECT_FALSE(dm->PutGetEvent('G', k, code, a, b, e));
    EXPECT_EQ(k, "keep");
    // The other four texts are still empty, so clearing this one makes the record wholly empty.
    k.clear();
    EXPECT_FALSE(dm->PutGetEvent('P', k, code, a, b, e));  // all five empty
    // 'X' is neither a put nor a get and is answered with false; the size of 0 below shows that
    // neither refused call stored a record.
    EXPECT_FALSE(dm->PutGetEvent('X', k, code, a, b, e));
    EXPECT_EQ(dm->QueuedEvents(), 0u);
}

// Events put before the first binding wait for it; a repeated table event waits once, but
// messages and report parts are all kept.
TEST_F(DataModule, QueueWaitsFromCreationAndMergesRepeatedTableEventsOnly) {
    // Nine puts leave seven records: the three equal tor_tab_sdel events become one, while three
    // messages and three report parts stay. The report parts are table events too, but their fifth
    // text carries lines that would be lost by merging.
    for (int i = 0; i < 3; ++i) {
        Put("tabl", "sen1", "2", "tor_tab_sdel");
        Put("mess", "i", "одно и то же");
        Put("tabl", "sen1", "2", "tor_tab_vb_report\r\nстрока");
    }
    EXPECT_EQ(dm->QueuedEvents(), 7u);
    std::string k, c, a, b, e;
    // Taking one record leaves six. The put below then brings the count back to seven; had it been
    // matched against the record already taken, the count would stay at six.
    ASSERT_TRUE(dm->PutGetEvent('G', k, c, a, b, e));
    EXPECT_EQ(e, "tor_tab_sdel");
    Put("tabl", "sen1", "2", "tor_tab_sdel");  // the first has left the queue: this one waits
    EXPECT_EQ(dm->QueuedEvents(), 7u);
}

// ---- binding and the deal mirrors ----

TEST_F(DataModule, MirrorsSumTheUsersDeals) {
    // Checks the sums from the rows of both mirrors. The client mirror holds two kinds of row: one
    // per client with "*" for session and share, and one per client and instrument.
    struct Case {
        const char* name;
        std::vector<Deal> deals;
        // The two amount columns change meaning with the row: in the "* *" rows they hold the
        // total amount, in instrument rows the average price. One sale of 10 for 1000 therefore
        // shows 1000 in the total row and 100 beside it.
        std::vector<std::string> mirrors;
    };
    // The average is weighted by quantity: buys of 10 for 1000 and 30 for 1200 give 2200 / 40 =
    // 55, not the mean of the two prices 100 and 40. When BR01 stands on both sides, the deal
    // counts as a sale for csale and as a buy for cbuy, and the instrument row takes both.
    const Case cases[] = {
        {"one sale",
         {{"1", "A", "S1", "BR01", "BR02", "C1", "X", 10, 1000}},
         {"C1 * * 0.0000 1000.0000 0.0000 10.0000", "C1 A S1 0.0000 100.0000 0.0000 10.0000",
          "- A S1 0.0000 100.0000 0.0000 10.0000"}},
        {"two buys weighted",
         {{"1", "A", "S1", "BR02", "BR01", "X", "C1", 10, 1000}, {"2", "A", "S1", "BR02", "BR01", "X", "C1", 30, 1200}},
         {"C1 * * 2200.0000 0.0000 40.0000 0.0000", "C1 A S1 55.0000 0.0000 40.0000 0.0000",
          "- A S1 55.0000 0.0000 40.0000 0.0000"}},
        {"both sides own",
         {{"1", "A", "S1", "BR01", "BR01", "C1", "C2", 5, 500}},
         {"C1 * * 0.0000 500.0000 0.0000 5.0000", "C1 A S1 0.0000 100.0000 0.0000 5.0000",
          "C2 * * 500.0000 0.0000 5.0000 0.0000", "C2 A S1 100.0000 0.0000 5.0000 0.0000",
          "- A S1 100.0000 100.0000 5.0000 5.0000"}},
        {"zero total keeps the average",
         {{"1", "A", "S1", "BR02", "BR01", "X", "C1", 5, 500}, {"2", "A", "S1", "BR02", "BR01", "X", "C1", -5, 100}},
         {"C1 * * 600.0000 0.0000 0.0000 0.0000", "C1 A S1 100.0000 0.0000 0.0000 0.0000",
          "- A S1 100.0000 0.0000 0.0000 0.0000"}},
        {"other participants only", {{"1", "A", "S1", "BR02", "BR03", "C1", "C2", 5, 500}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deals of the previous case must go, or they would be summed with the new ones.
        sdels->memoryTable->EmptyDataSet();
        // In the zero-total case the quantities 5 and -5 cancel out. The amount still adds up to
        // 500 + 100 = 600, but there is nothing to divide by, so the average keeps the 500 / 5 =
        // 100 of the first deal.
        for (const Deal& d : c.deals) AddDeal(d);
        // Binding again rebuilds the mirrors from nothing even though they are open, so no row of
        // the case before is left over.
        dm->InitTables(true);
        EXPECT_EQ(Mirrors(), c.mirrors);
    }
}

// Deal numbers of other lengths and out of order all count, once each, across runs and reloads.
TEST_F(DataModule, EveryDealCountsOnceWhateverItsNumber) {
    RefreshCounter counter;
    // As text these numbers sort "10", "100", "9", unlike their numeric order. A module that only
    // remembered the last number seen would miss some of them, or the ones added below.
    for (const char* n : {"9", "100", "10"}) AddDeal({n, "A", "S1", "BR02", "BR01", "X", "C1", 1, 10});
    ASSERT_TRUE(dm->InitTables(false));
    EXPECT_TRUE(dm->MainTimerEnabled());
    EXPECT_EQ(events.events.back(), "torg_client_state init_done ||");
    // "2" and "11" are both smaller than the "100" already counted, yet they are new deals and
    // must still be added.
    for (const char* n : {"2", "11"}) AddDeal({n, "A", "S1", "BR02", "BR01", "X", "C1", 1, 10});
    // The first run adds the two new deals, the second finds none. The total of 50 over 5 deals of
    // 10 shows that nothing was counted twice.
    EXPECT_TRUE(dm->MakeSdelsMirror());
    EXPECT_TRUE(dm->MakeSdelsMirror());
    EXPECT_EQ(Mirrors()[0], "C1 * * 50.0000 0.0000 5.0000 0.0000");
    // A reload empties the mirrors and counts every deal again.
    dm->CloseDealMirrors();
    EXPECT_TRUE(dm->InitTables(true));
    EXPECT_EQ(Mirrors()[0], "C1 * * 50.0000 0.0000 5.0000 0.0000");
    ProcessMessages();
    // Four runs posted one refresh each: the first binding, the two direct calls and the second
    // binding. A run without new deals posts as well.
    EXPECT_EQ(counter.refreshes, 4);
}

// A reload whose re-bind did not run leaves the mirrors closed only until the link's next tick.
TEST_F(DataModule, SkippedRebindRunsAtTheFirstConnectedTick) {
    AddDeal({"1", "A", "S1", "BR02", "BR01", "X", "C1", 1, 10});
    ASSERT_TRUE(dm->InitTables(false));
    // Stands for a reload that closed the mirrors and was then not followed by InitTables.
    dm->CloseDealMirrors();
    linkUp = false;
    // Without the link the tick only shows the disconnected state; reopening the mirrors has to
    // wait.
    dm->MainTimerProc();
    EXPECT_FALSE(dm->cdsSdelsMirCli.Active());
    EXPECT_EQ(main.state, "Working_Disc");
    EXPECT_EQ(main.panels[0], "DisC");
    linkUp = true;
    // The first connected tick binds again by itself. The sum is 10, not 20, because the reopened
    // mirrors start empty before the deal is counted.
    dm->MainTimerProc();
    EXPECT_EQ(main.panels[0], "Conn");
    ASSERT_TRUE(dm->cdsSdelsMirCli.Active());
    EXPECT_EQ(Mirrors()[0], "C1 * * 10.0000 0.0000 1.0000 0.0000");
}

TEST_F(DataModule, AMirrorSumOutOfRangeIsALoggedErrorAndTheOtherDealsCount) {
    // Currency ends a little above 9.22e14, so one deal of 9.0e14 fits and the sum of two, 1.8e15,
    // does not. Deal 2 is left out whole: the quantity of C1 stays 1 too.
    AddDeal({"1", "A", "S1", "BR02", "BR01", "X", "C1", 1, 9.0e14});
    AddDeal({"2", "A", "S1", "BR02", "BR01", "X", "C1", 1, 9.0e14});
    // Comes after the failing deal and must still count: 30 / 2 gives the average 15.
    AddDeal({"3", "A", "S2", "BR02", "BR01", "X", "C2", 2, 30});
    // The client's total amount fits, the average price of a tiny quantity does not: no row of
    // either side may keep part of the deal.
    AddDeal({"4", "A", "S3", "BR01", "BR01", "C3", "C4", 0.0001, 1.0e12});
    // A deal that cannot be summed does not make the binding fail; it only leaves an error with
    // the deal's number in the log.
    ASSERT_TRUE(dm->InitTables(false));
    EXPECT_EQ(log.Containing("error|TdatmodTorgClient.MakeSdelsMirror: сделка 2"), 1);
    // For deal 4 the average would be 1e12 / 0.0001 = 1e16, out of range, although its total fits.
    // Neither C3 nor C4 may appear in the rows below, not even with a total row.
    EXPECT_EQ(log.Containing("error|TdatmodTorgClient.MakeSdelsMirror: сделка 4"), 1);
    EXPECT_EQ(Mirrors(), (std::vector<std::string>{
                             "C1 * * 900000000000000.0000 0.0000 1.0000 0.0000",
                             "C1 A S1 900000000000000.0000 0.0000 1.0000 0.0000", "C2 * * 30.0000 0.0000 2.0000 0.0000",
                             "C2 A S2 15.0000 0.0000 2.0000 0.0000", "- A S1 900000000000000.0000 0.0000 1.0000 0.0000",
                             "- A S2 15.0000 0.0000 2.0000 0.0000"}));
}

TEST_F(DataModule, BindingFailuresAndAFailedWaitAreReported) {
    main.tables.push_back("tor_tab_zav");        // not in the store
    main.tables.push_back("tor_tab_unknown");    // no dataset of the module
    set_store_link_probe([] { return false; });  // the wait for the tables ends with the link
    // The failed wait makes the result false and leaves the timer off, so no tick runs on a
    // half-bound module. A missing table is reported by its name.
    EXPECT_FALSE(dm->InitTables(false));
    EXPECT_FALSE(dm->MainTimerEnabled());
    EXPECT_EQ(log.Count("error|;tor_tab_zav"), 1);
    EXPECT_EQ(log.Containing("WaitForTables[Vor Tables] не выполнен"), 2);
    EXPECT_TRUE(dm->cdsSdelsMirCli.Active());  // the mirrors come before the wait
}

// ---- instruments ----

class DataModuleShares : public DataModule {
protected:
    // Adds five instruments and binds. The rows go in before InitTables so that the base list,
    // which the module has ready after binding, is made from them.
    void SetUp() override {
        DataModule::SetUp();
        // The values follow the column order of tor_tab_share in the base fixture. The fixed
        // numbers are chosen to give distinct answers: rate divisor 2, limits 5 and 50, deals of
        // quantity 4 for 100, price 30. The blanks around the last two texts are there to be
        // trimmed.
        const auto row = [&](const char* session, const char* share, const char* klas, double lot, double endDay) {
            AddRow(*shares->memoryTable, {session,
                                          share,
                                          std::string("Имя ") + share,
                                          std::string("M") + share,
                                          klas,
                                          "тип",
                                          *Currency::FromDouble(lot),
                                          false,
                                          2.0,
                                          Currency::FromInt(5),
                                          Currency::FromInt(50),
                                          Currency::FromInt(4),
                                          Currency::FromInt(100),
                                          Currency::FromInt(30),
                                          Variant::FromDateTime(endDay),
                                          "b",
                                          "SEC",
                                          "GRP",
                                          " описание ",
                                          " ТН "});
        };
        // The class letter decides the word in descriptions: "t" gives "товар", "o" gives "объект"
        // and "f" gives "фьючерс". An end day of 0 stands for no date.
        row("A", "12345678BASE01", "t", 10, 0);
        row("A", "99999999BASE01x", "o", 0, 0);
        row("B", "1234567812345", "f", 2, 46023);  // 2026-01-01
        row("B", "12345678OTHER1", "t", 1, 0);
        row("B", "КРД-FCA-ОВЁС01", "t", 1, 0);  // fourteen characters, twenty bytes
        ASSERT_TRUE(dm->InitTables(false));
    }
};

TEST_F(DataModuleShares, DescriptionsByKind) {
    // Kind, then session, code and expected text. The kinds differ in the parts they add after the
    // mnemonic: F1 is F with the session, FU gives lot and price, SU the mnemonic alone. The
    // object's lot of 0 is left out rather than shown as "лот:0". An unknown kind and a missing
    // row give the same error text with session and code.
    const std::map<std::string, std::tuple<char, const char*, const char*>> cases = {
        {"F", {'A', "12345678BASE01", "M12345678BASE01,товар,тип,лот:10"}},
        {"F1", {'A', "99999999BASE01x", "M99999999BASE01x,объект,тип,сессия:A"}},
        {"FU", {'B', "1234567812345", "M1234567812345,лот:2 @ 30"}},
        {"S0", {'B', "1234567812345", "M1234567812345,фьючерс"}},
        {"S1", {'A', "12345678BASE01", "M12345678BASE01,тип"}},
        {"SU", {'A', "12345678BASE01", "M12345678BASE01"}},
        {"Q", {'A', "12345678BASE01", "*error* A-12345678BASE01"}},
        {"S2", {'A', "нет такого", "*error* A-нет такого"}},
    };
    for (const auto& [kind, c] : cases) {
        std::string text;
        dm->GetShareDescription(kind, TTorgChar::Ascii(std::get<0>(c)), std::get<1>(c), text);
        EXPECT_EQ(text, std::get<2>(c)) << kind;
    }
    std::string text;
    // A map holds a kind only once, so the second case for "F" stands apart. A futures instrument
    // gets its end date in brackets; the "F" case above, whose end day is 0, shows none.
    dm->GetShareDescription("F", TTorgChar::Ascii('B'), "1234567812345", text);
    EXPECT_EQ(text, "M1234567812345,фьючерс (01.01.2026),тип,лот:2");
    // With an empty session the error text drops the "session-" part instead of leaving a lone
    // dash.
    dm->GetShareDescription("S2", TTorgChar(), "нет", text);
    EXPECT_EQ(text, "*error* нет");
}

TEST_F(DataModuleShares, BaseListTakesTheFirstRowOfEachBaseCode) {
    std::vector<std::string> rows;
    // The dataset is filled by the binding done in SetUp; the loop only walks it in its own order.
    TClientDataSet& b = dm->adoBaseShares;
    for (b.First(); !b.Eof(); b.Next())
        rows.push_back(b.FieldByName("share").AsString() + "|" + b.FieldByName("name").AsString() + "|" +
                       b.FieldByName("c_descr").AsString() + "|" + b.FieldByName("c_unit").AsString());
    // The base code is "N1" and the ninth to fourteenth characters, so 12345678BASE01 gives
    // N1BASE01. Cutting goes by characters, or the Cyrillic code would be split inside a letter.
    // 99999999BASE01x also holds BASE01 but adds no second row, and the thirteen-character code
    // adds none at all. Description and unit arrive trimmed.
    EXPECT_EQ(rows, (std::vector<std::string>{"N1BASE01|Имя 12345678BASE01|описание|ТН",
                                              "N1OTHER1|Имя 12345678OTHER1|описание|ТН",
                                              "N1ОВЁС01|Имя КРД-FCA-ОВЁС01|описание|ТН"}));
}

TEST_F(DataModuleShares, LotLookupsShareOneCache) {
    bool flot = true;
    // This call reads the row and fills the cache that GetShareLotRate uses below.
    EXPECT_EQ(dm->GetShareLot(TTorgChar::Ascii('A'), "12345678BASE01", flot), Currency::FromInt(10));
    Currency lot;
    double rate = 0;
    // The rate answered is the main window's rate divided by the instrument's valut_curs: 90 / 2 =
    // 45.
    main.rate = 90;
    // The instrument's row changes; the cached key still answers what it read.
    shares->memoryTable->First();
    shares->memoryTable->Edit();
    shares->memoryTable->FieldByName("lot").SetAsCurrency(Currency::FromInt(20));
    shares->memoryTable->Post();
    // The table now says 20, but the answer is still 10 because the key is cached. Whoever changes
    // instrument rows has to call ResetShareCache before new values are seen.
    EXPECT_TRUE(dm->GetShareLotRate(TTorgChar::Ascii('A'), "12345678BASE01", lot, flot, rate));
    EXPECT_EQ(lot, Currency::FromInt(10));
    dm->ResetShareCache();
    EXPECT_TRUE(dm->GetShareLotRate(TTorgChar::Ascii('A'), "12345678BASE01", lot, flot, rate));
    EXPECT_EQ(lot, Currency::FromInt(20));
    EXPECT_DOUBLE_EQ(rate, 45);
    // A missing instrument answers false and sets the lot to 1, not to the 20 that the variable
    // still held.
    EXPECT_FALSE(dm->GetShareLotRate(TTorgChar::Ascii('A'), "нет", lot, flot, rate));
    EXPECT_EQ(lot, Currency::FromInt(1));
    EXPECT_FALSE(dm->GetShareLotRate(TTorgChar(), "12345678BASE01", lot, flot, rate));
}

TEST_F(DataModuleShares, OtherGettersAnswerTheirDefaultsForAMissingRow) {
    Currency lo, hi;
    // The result is a code, not a flag: 0 means the row was found, 1 that it was not. Without a
    // row both limits are -1, which callers can tell from real limits.
    EXPECT_EQ(dm->GetShareMinMaxSum(TTorgChar::Ascii('A'), "12345678BASE01", lo, hi), 0);
    EXPECT_EQ(hi, Currency::FromInt(50));
    EXPECT_EQ(dm->GetShareMinMaxSum(TTorgChar::Ascii('A'), "нет", lo, hi), 1);
    EXPECT_EQ(lo, Currency::FromInt(-1));
    EXPECT_EQ(hi, Currency::FromInt(-1));
    // The answer is the average price of the deals, amount by quantity: 100 / 4 = 25.
    EXPECT_EQ(dm->GetShareSdelTotals(TTorgChar::Ascii('A'), "12345678BASE01"), Currency::FromInt(25));
    EXPECT_EQ(dm->GetShareTip(TTorgChar::Ascii('A'), "12345678BASE01"), 'b');
    // 'c' is the answer for no row; the found row above gives its own 'b'.
    EXPECT_EQ(dm->GetShareTip(TTorgChar::Ascii('A'), "нет"), 'c');
    // A missing instrument gives a null pointer and no exception, so the result has to be checked
    // before use.
    EXPECT_EQ(dm->GetShareData("нет", TTorgChar::Ascii('A')), nullptr);
}

// The look-ups by session and code find an instrument of a Cyrillic session, and only its own:
// "Т" and "Ф" share their first byte, and the Latin "T" looks like the Cyrillic one.
TEST_F(DataModuleShares, ACyrillicSessionFindsItsOwnInstrument) {
    // Added after the binding and still found, since the look-ups read the live table. Its numbers
    // differ from the other rows' so that a hit on the wrong session shows at once. The last
    // column, c_unit, gets no value.
    AddRow(*shares->memoryTable,
           {"Т", "12345678BASE01", "Имя Т", "МТ", "t", "тип", Currency::FromInt(7), true, 4.0, Currency::FromInt(6),
            Currency::FromInt(60), Currency::FromInt(2), Currency::FromInt(90), Currency::FromInt(0),
            Variant::FromDateTime(0), "s", "SEC", "GRP", ""});
    // The session key is a whole letter, not a byte, so it is taken from the text by
    // torg_first_char; TTorgChar::Ascii serves only for Latin letters.
    const TTorgChar te = torg_first_char("Т");
    Currency lot, lo, hi;
    bool flot = false;
    double rate = 0;
    // Rate 8 divided by this row's 4 gives the 2 expected below.
    main.rate = 8;
    EXPECT_TRUE(dm->GetShareLotRate(te, "12345678BASE01", lot, flot, rate));
    EXPECT_EQ(lot, Currency::FromInt(7));
    EXPECT_TRUE(flot);
    EXPECT_DOUBLE_EQ(rate, 2);
    // Asked straight after "Т" was cached for the same code. A cache keyed by the first byte would
    // answer with the lot of "Т" here.
    EXPECT_FALSE(dm->GetShareLotRate(torg_first_char("Ф"), "12345678BASE01", lot, flot, rate))
        << "the cache knows the whole letter";
    EXPECT_EQ(dm->GetShareMinMaxSum(te, "12345678BASE01", lo, hi), 0);
    EXPECT_EQ(hi, Currency::FromInt(60));
    // 90 / 2 = 45, against 25 for the Latin session's instrument of the same code.
    EXPECT_EQ(dm->GetShareSdelTotals(te, "12345678BASE01"), Currency::FromInt(45));
    EXPECT_EQ(dm->GetShareTip(te, "12345678BASE01"), 's');
    std::string text;
    dm->GetShareDescription("F1", te, "12345678BASE01", text);
    EXPECT_EQ(text, "МТ,товар,тип,лот:7,сессия:Т");
    // Neither the letter with the same first byte nor the one with the same shape may find the
    // row; the error text names the letter that was asked for.
    for (const char* other : {"Ф", "T"}) {
        dm->GetShareDescription("F1", torg_first_char(other), "12345678BASE01", text);
        EXPECT_EQ(text, std::string("*error* ") + other + "-12345678BASE01");
    }
}

// ---- own lists ----

TEST_F(DataModule, TraderClientEdits) {
    // Only trader 7 has a row here, which matters for the "@" calls at the end.
    AddRow(*traderBr->memoryTable, {7, "n"});
    AddRow(*traderClients->memoryTable, {"BR01", 7, "C1"});
    AddRow(*traderClients->memoryTable, {"BR01", 8, "C1"});
    AddRow(*traderClients->memoryTable, {"BR01", 7, "C2"});
    ASSERT_TRUE(dm->InitTables(false));
    struct Case {
        char op;
        std::int32_t trader;
        const char* client;
        bool result;
        // The rows build up from case to case: each one starts from what the previous left, so
        // their order cannot be changed.
        std::vector<std::string> rows;  // trader/client rows afterwards
    };
    // 'a' refuses a pair that exists, 'd' one that does not. Trader 0 means every trader, so C1
    // goes from both 7 and 8; client "*" means every client of the trader. The unknown operation
    // 'x' answers true and changes nothing.
    const Case cases[] = {
        {'a', 7, "C1", false, {"7C1", "8C1", "7C2"}},
        {'a', 9, "C3", true, {"7C1", "8C1", "7C2", "9C3"}},
        {'d', 7, "C9", false, {"7C1", "8C1", "7C2", "9C3"}},
        {'d', 0, "C1", true, {"7C2", "9C3"}},
        {'d', 7, "*", true, {"9C3"}},
        {'x', 7, "C1", true, {"9C3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dm->EditTraderClients(c.op, "BR01", c.trader, c.client), c.result) << c.op << c.client;
        std::vector<std::string> rows;
        TClientDataSet& t = *traderClients->memoryTable;
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back(t.FieldByName("trader").AsString() + t.FieldByName("client").AsString());
        EXPECT_EQ(rows, c.rows) << c.op << c.client;
    }
    // The client "@" does not touch the client rows but the trader's client_all flag, which turns
    // from "n" to "y". Trader 5 has no row to change, so the next call on him answers false.
    EXPECT_TRUE(dm->EditTraderClients('a', "BR01", 7, "@"));
    EXPECT_EQ(Column(*traderBr->memoryTable, "client_all"), (std::vector<std::string>{"y"}));
    EXPECT_FALSE(dm->EditTraderClients('d', "BR01", 5, "@"));
}

TEST_F(DataModule, ClosedListsAnswerWithoutRaising) {
    // Only the instruments are bound, so the client and own-list datasets stay closed.
    main.tables = {"tor_tab_share"};
    dm->InitTables(false);
    std::string name;
    // Reading from a closed list gives the ordinary "not found" answers, while an edit answers
    // false and leaves one error in the log.
    dm->GetClientName("C1", name);
    EXPECT_EQ(name, "*** не найден ***");
    EXPECT_FALSE(dm->IsOwnListShare(TTorgChar::Ascii('A'), "S1"));
    EXPECT_FALSE(dm->EditOwnShareList('A', TTorgChar::Ascii('A'), "S1"));
    EXPECT_EQ(log.Containing("error|TdatmodTorgClient.EditOwnShareList"), 1);
}

TEST_F(DataModule, OwnShareListAndClientLookups) {
    AddRow(*clients->memoryTable, {"C1", "Первый", "-"});
    AddRow(*clients->memoryTable, {"C2", "Второй", "+"});
    ASSERT_TRUE(dm->InitTables(false));
    std::string text;
    dm->GetClientName("C2", text);
    EXPECT_EQ(text, "Второй");
    // The same variable is passed in with a name in it; the result replaces it. Only clients whose
    // own_list is "+" are listed.
    dm->FillOwnListClients(text);
    EXPECT_EQ(text, "C2");
    EXPECT_TRUE(dm->EditOwnShareList('A', TTorgChar::Ascii('A'), "S1"));
    // Adding an instrument that is already listed answers true but writes no second row, so the
    // two rows counted below are A/S1 and B/S2.
    EXPECT_TRUE(dm->EditOwnShareList('A', TTorgChar::Ascii('A'), "S1"));
    EXPECT_TRUE(dm->EditOwnShareList('A', TTorgChar::Ascii('B'), "S2"));
    // The caller gives no participant; the module fills it in from the current user, BR01.
    EXPECT_EQ(Column(*ownList->memoryTable, "brocer"), (std::vector<std::string>{"BR01", "BR01"}));
    EXPECT_TRUE(dm->IsOwnListShareStr("A", "S1"));
    EXPECT_TRUE(dm->EditOwnShareList('D', TTorgChar::Ascii('A'), "S1"));
    EXPECT_FALSE(dm->IsOwnListShare(TTorgChar::Ascii('A'), "S1"));
    // A Cyrillic session's entry is its own, beside a Latin one that looks the same.
    EXPECT_TRUE(dm->EditOwnShareList('A', torg_first_char("Т"), "S1"));
    EXPECT_TRUE(dm->IsOwnListShareStr("Т", "S1"));
    EXPECT_FALSE(dm->IsOwnListShare(TTorgChar::Ascii('T'), "S1"));
    EXPECT_FALSE(dm->IsOwnListShare(torg_first_char("Ф"), "S1"));
    EXPECT_EQ(Column(*ownList->memoryTable, "Session"), (std::vector<std::string>{"B", "Т"}));
    EXPECT_TRUE(dm->EditOwnShareList('D', torg_first_char("Т"), "S1"));
    EXPECT_FALSE(dm->IsOwnListShareStr("Т", "S1"));
    // 'C' needs no instrument and empties the list at once.
    EXPECT_TRUE(dm->EditOwnShareList('C', TTorgChar(), ""));
    EXPECT_EQ(ownList->memoryTable->RecordCount(), 0);
}

TEST(DataModuleText, OrderStateWords) {
    // A state without a word of its own is shown as it is, and an empty one stays empty.
    const std::map<std::string, std::string> cases = {{"1", "н.обр"}, {"2", "отлож"}, {"c", "часть"}, {"n", "отмен"},
                                                      {"y", "обраб"}, {"q", "q"},     {"", ""}};
    for (const auto& [state, word] : cases) {
        std::string text;
        TdatmodTorgClient::ZavStateText(state, text);
        EXPECT_EQ(text, word) << state;
    }
}

// ---- the tick ----

TEST_F(DataModule, OneTickRefreshesEachKindOnce) {
    RefreshCounter counter;
    ASSERT_TRUE(dm->InitTables(false));
    // Binding itself posts a refresh. It has to be delivered and reset here, or the count at the
    // end would be 2.
    ProcessMessages();
    counter.refreshes = 0;
    calls.clear();
    // Ten puts: a repeat with the same code merges in the queue, while "sen1" and "sen2" stay
    // separate records. The tick must then fold those together, so that two records about one
    // table still cause one refresh.
    for (const char* table : {"tor_tab_sdel", "tor_tab_sdel_all", "tor_tab_sdel", "tor_tab_cen_day", "web_tab_news"})
        for (const char* code : {"sen1", "sen2"}) Put("tabl", code, "2", table);
    dm->MainTimerProc();
    ProcessMessages();
    // The window refreshes show in the call list; the change of tor_tab_sdel shows as the one
    // posted mirror refresh counted below.
    EXPECT_EQ(calls, (std::vector<std::string>{"state Working_Conn", "refresh-sdels", "refresh-cens", "refresh-news",
                                               "refresh-tables"}));
    EXPECT_EQ(counter.refreshes, 1);
}

TEST_F(DataModule, ABoundedTickKeepsOrderAndAFailingEventSparesTheNext) {
    ASSERT_TRUE(dm->InitTables(false));
    // At most two events are taken per tick, so the six below need three ticks.
    dm->SetTickLimits(2, std::chrono::milliseconds(200));
    // Makes the refresh of the deals chart throw, to see that the rest of the same tick still
    // runs.
    windows.failSdelsRefresh = true;
    Put("mess", "i", "первое");
    Put("mess", "4", "A~S1~1");  // too few fields
    // A table event is only noted while the events are taken and its refresh runs after them. That
    // is why "Z", put later, is shown before refresh-sdels in the second tick.
    Put("tabl", "sen1", "2", "tor_tab_sdel_all");
    Put("mess", "Z", "второе");
    Put("mess", "4", "A~S1~10.5~12");
    // The third field is empty, so no limits are passed on for B; the third tick shows those of A
    // alone.
    Put("mess", "4", "B~S2~~12");
    std::vector<std::vector<std::string>> ticks;
    for (int i = 0; i < 3; ++i) {
        calls.clear();
        dm->MainTimerProc();
        ticks.push_back(calls);
    }
    // The malformed "4" uses up a place in the first tick without producing a call. In the second,
    // the exception goes to the main window and the log, and refresh-tables still follows it.
    EXPECT_EQ(ticks,
              (std::vector<std::vector<std::string>>{
                  {"state Working_Conn", "msg i первое"},
                  {"state Working_Conn", "msg Z второе", "refresh-sdels",
                   "exception DatModTorgCli.MainTimerProc.ChangesInSdelAll сбой графика сделок", "refresh-tables"},
                  {"state Working_Conn", "bounds A S1 10.5000 12.0000"}}));
    EXPECT_EQ(log.Containing("error|*** EXCEPT TdatmodTorgClient.MainTimerProc: "), 1);
    EXPECT_EQ(dm->QueuedEvents(), 0u);
}

TEST_F(DataModule, DisconnectedTicksLeaveTheQueue) {
    Put("mess", "i", "ждёт");
    // Without the link the tick sets the state and takes nothing, so the event waits for a
    // connected tick.
    linkUp = false;
    dm->MainTimerProc();
    EXPECT_EQ(dm->QueuedEvents(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"state Working_Disc"}));
}

TEST_F(DataModule, DayDealExportPeriods) {
    main.exportOn = true;
    // The gap between exports is the period plus one tick, and the periods 0 and 5 behave like 10:
    // they give 11, while 30 gives 31.
    for (const auto& [period, every] : {std::pair{0, 11}, {5, 11}, {30, 31}}) {
        main.exportPeriod = period;
        // Binding again also restarts the count, so each period begins with an export on its first
        // tick whatever the one before left.
        ASSERT_TRUE(dm->InitTables(true));
        std::vector<int> exportedAt;
        // Long enough for three exports: with a gap of 11 they fall on ticks 1, 12 and 23.
        for (int tick = 1; tick <= 2 * every + 1; ++tick) {
            calls.clear();
            dm->MainTimerProc();
            if (std::count(calls.begin(), calls.end(), "export")) exportedAt.push_back(tick);
        }
        EXPECT_EQ(exportedAt, (std::vector<int>{1, 1 + every, 1 + 2 * every})) << period;
    }
}

TEST_F(DataModule, ServerClockDriftIsLoggedBeyondThreeSeconds) {
    // With the clock held still, the module reads the same local time as the test, and the
    // difference is exactly the drift put into the message.
    ManualClock clock;
    TDateTime local = ClockDateTime();
    // Dates are counted in days, so a second is 1/86400.
    const double second = 1.0 / 86400;
    // Away from midnight, where the time of day wraps.
    if (local - std::floor(local) < 10 * second || local - std::floor(local) > 1 - 10 * second) {
        // One minute takes the time out of the ten seconds on either side of midnight, which is
        // wider than the largest drift of 4 seconds.
        clock.Advance(std::chrono::minutes(1));
        local = ClockDateTime();
    }
    for (const auto& [drift, logged] : {std::pair{2, 0}, {-2, 0}, {4, 1}, {-4, 1}}) {
        const std::size_t mark = log.Size();
        // The message holds the time left and the server's time, with blanks around both fields
        // that must not disturb the reading.
        Put("mess", "K", " 00:30:00 ~ " + FormatDateTime("hh:nn:ss.zzz", local + drift * second));
        dm->MainTimerProc();
        // The searched text stops before the last digit of the seconds, so rounding of the
        // difference cannot break the match.
        EXPECT_EQ(log.Containing("error|***Error: ABS (SrvTime - LocTime) = 0:00:0", mark), logged) << drift;
        // The end of the session is the local time plus 30 minutes, whatever the drift. The
        // tolerance of a hundredth of a second covers the rounding to milliseconds in the text.
        EXPECT_NEAR(main.sessionEnd, local + 1800 * second, second / 100);
    }
    // A text that cannot be read as times is logged with its content and the tick goes on.
    Put("mess", "K", "нет времени");
    dm->MainTimerProc();
    EXPECT_EQ(log.Containing("error|Error: WarnOnTorgSessionTerm нет времени"), 1);
}

TEST_F(DataModule, AuctionNoticesReachTheirWindows) {
    // Forms 11 and 12 show the instrument A/S1 in two kinds of window; 13 has the same code in
    // session B and must receive nothing.
    windows.forms = {{11, TTradingFormKind::TorgCotirsN, TTorgChar::Ascii('A'), "S1"},
                     {12, TTradingFormKind::ZavForm1, TTorgChar::Ascii('A'), "S1"},
                     {13, TTradingFormKind::TorgCotirsN, TTorgChar::Ascii('B'), "S1"}};
    windows.panels = {21, 22, 23};
    // The panels are asked in turn until one accepts, so 21 and 22 get the notice and 23 is not
    // reached.
    windows.acceptingPanel = 22;
    Put("mess", "3", "A ~ S1 ~ 3~4~5~6~ идёт аукцион ");
    // Hours, minutes and seconds become seconds: 0, 1, 2 give 62. This timer goes to the quotes
    // window only, while the state in the next message also makes window 12 refresh its
    // instrument.
    Put("mess", "Q", "T~A~S1~+~0~1~2");
    Put("mess", "Q", "S~A~S1~0~z");
    // 1, 0, 0 become 3600 seconds, and the character after them is passed on.
    Put("mess", "R", "T~AUC~m~-~1~0~0~!");
    Put("mess", "R", "S~AUC~m~1~y");
    // "D" asks for no particular panel and ends in a single resize.
    Put("mess", "R", "D~AUC");
    dm->MainTimerProc();
    EXPECT_EQ(calls, (std::vector<std::string>{"state Working_Conn", "cotirs-auc 11 A S1 идёт аукцион",
                                               "zav-auc 12 A S1 идёт аукцион", "cotirs-timer 11 A S1 + 62",
                                               "cotirs-state 11 A S1 0 z", "zav-share 12 A S1",
                                               "aucs-timer 21 AUC m - 3600 !", "aucs-timer 22 AUC m - 3600 !",
                                               "aucs-state 21 AUC m 1 y", "aucs-state 22 AUC m 1 y", "aucs-resize"}));
}

TEST_F(DataModule, MessagesAndReportLinesGoToTheMessagesWindow) {
    Put("mess", "S", "системное\r\nсообщение");
    // The table name is recognised whatever its case. The lines after it go to the messages window
    // one by one with the kind "u", while the line break inside the message above stays in one
    // piece.
    Put("tabl", "sen1", "2", "TOR_TAB_VB_REPORT\r\nпервая\r\nвторая");
    // The third text is "1" instead of "2", so its line is not shown.
    Put("tabl", "sen1", "1", "tor_tab_vb_report\r\nне то");
    dm->MainTimerProc();
    EXPECT_EQ(calls, (std::vector<std::string>{"state Working_Conn", "msg S системное\r\nсообщение", "msg u первая",
                                               "msg u вторая"}));
}

TEST_F(DataModule, TheExportDownloadRunsAfterTheTick) {
    std::vector<std::string> downloads;
    // The folder depends on the machine, so only its ending is compared; a different one would
    // appear in full in the failed comparison.
    dm->SetExportDownload([&](char kind, const std::string& name, const std::string& folder, TDateTime date) {
        downloads.push_back(
            std::string(1, kind) + " " + name + " " + FormatDateTime("yyyy-mm-dd", date) + " " +
            (folder.size() >= 11 && folder.compare(folder.size() - 11, 11, "TORG_EXPORT") == 0 ? "ok" : folder));
        return 0;
    });
    // A date may stand before the name, divided by "|". Without it the download gets the zero
    // date, which is formatted as 1899-12-30.
    Put("mess", "X", "2026-03-04|day.zip");
    Put("mess", "X", "plain.txt");
    dm->MainTimerProc();
    // The tick only posts the download; it runs when the messages are processed, so the tick does
    // not have to wait for it.
    EXPECT_TRUE(downloads.empty());
    ProcessMessages();
    EXPECT_EQ(downloads, (std::vector<std::string>{"0 day.zip 2026-03-04 ok", "0 plain.txt 1899-12-30 ok"}));
}

TEST_F(DataModule, DumpOfTheTrackedListWritesItsFrame) {
    const std::size_t mark = log.Size();
    // The module is not bound here, so the dump consists of its opening and closing lines and one
    // section heading.
    dm->DebugDump("DIBCM", "Ctrl + Shift + F12");
    std::vector<std::string> lines;
    for (std::size_t i = mark; i < log.Lines().size(); ++i)
        lines.push_back(log.Lines()[i].category + "|" + log.Lines()[i].text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SB_debug| ", "SB_debug|++++++++++ >>>>> BEGIN DUMP Ctrl + Shift + F12 <<<<< ++++++++++",
                         "SB_debug| ", "SB_debug|----- ControlsDisabled -----", "SB_debug|", "SB_debug| ",
                         "SB_debug|++++++++++ >>>>> END DUMP Ctrl + Shift + F12 <<<<< ++++++++++", "SB_debug| "}));
    EXPECT_EQ(calls, (std::vector<std::string>{"beep 300 50"}));
}

// The quote mirrors are never filled by the module; opened from their definitions, the dump
// reads them, the descending index puts the higher price first.
TEST_F(DataModule, TheDumpReadsTheQuoteMirrorsFromTheirDefinitions) {
    // A new module has these two mirrors defined but closed, so the test must create them before
    // adding rows.
    ASSERT_FALSE(dm->cdsItogCotirsMirror.Active());
    ASSERT_FALSE(dm->cdsCotirsMirror.Active());
    dm->cdsItogCotirsMirror.CreateDataSet();
    AddRow(dm->cdsItogCotirsMirror,
           {"A", "S1", *Currency::FromDouble(10.5), *Currency::FromDouble(3), *Currency::FromDouble(0)});
    dm->cdsCotirsMirror.CreateDataSet();
    // The index is chosen before the rows are added. Z1 at 10 goes in first, so Z2 at 12 can only
    // come out ahead of it through the descending index.
    dm->cdsCotirsMirror.SetIndexName("IndexDESC");
    for (const auto& [zav, price] : {std::pair{"Z1", 10.0}, std::pair{"Z2", 12.0}}) {
        dm->cdsCotirsMirror.Append();
        dm->cdsCotirsMirror.FieldByName("zav").SetAsString(zav);
        dm->cdsCotirsMirror.FieldByName("session").SetAsString("A");
        dm->cdsCotirsMirror.FieldByName("share").SetAsString("S1");
        dm->cdsCotirsMirror.FieldByName("tip_op").SetAsString("S");
        dm->cdsCotirsMirror.FieldByName("summ").SetAsCurrency(*Currency::FromDouble(price));
        dm->cdsCotirsMirror.FieldByName("kolich").SetAsCurrency(*Currency::FromDouble(1));
        dm->cdsCotirsMirror.Post();
    }
    const std::size_t mark = log.Size();
    dm->DebugDump("IM", "F12");
    const std::vector<LoggedLine> logged = log.Lines();
    // Each dumped row ends in a mark for its mirror, "<I" or "<M"; picking by it leaves the frame
    // and headings out.
    std::vector<std::string> lines;
    for (std::size_t i = mark; i < logged.size(); ++i)
        if (logged[i].text.ends_with("<I") || logged[i].text.ends_with("<M")) lines.push_back(logged[i].text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " A - S1 - 10.500000 - 3.000000 - 0.000000 <I");
    // Twelve characters reach just to the end of the order's number, so the check concerns the
    // order of the rows and not the format of their numbers.
    EXPECT_EQ(lines[1].substr(0, 12), " A - S1 - Z2");
    EXPECT_EQ(lines[2].substr(0, 12), " A - S1 - Z1");
}

}  // namespace

namespace {

// The instrument descriptor over a tor_tab_share of the columns it cannot do without and, when
// asked, the columns that have a default, with the user's market-maker rights.
class DataModuleFill : public DataModule {
protected:
    // Must be called before AddShare and before InitTables: it replaces the fixture's table in the
    // store while nothing is bound to it yet. From then on the rows belong to `full`; the `shares`
    // pointer still names the removed table.
    void Shares(bool defaulted) {
        // The store is searched by name, so the simpler table of the same name has to go first.
        store->delete_table("W", "tor_tab_share");
        std::vector<FieldSpec> fields = {{"session", ftString, 1},  {"share", ftString, 32},
                                         {"name", ftString, 60},    {"mnem", ftString, 20},
                                         {"valut", ftString, 3},    {"sha_tip", ftString, 20},
                                         {"sha_klas", ftString, 1}, {"nominal", ftFloat},
                                         {"dat_end", ftDateTime},   {"dat", ftDateTime},
                                         {"datt", ftDateTime},      {"mm_work", ftBoolean},
                                         {"mm_zaem_s", ftBoolean},  {"mm_zaem_m", ftBoolean},
                                         {"mm_adr", ftBoolean},     {"mm_spred_tip", ftBoolean},
                                         {"lot", ftCurrency},       {"c_section", ftString, 4},
                                         {"NDS", ftFloat}};
        if (defaulted)
            fields.insert(fields.end(), {{"c_chag", ftFloat},
                                         {"valut_curs", ftFloat},
                                         {"br_emit", ftInteger},
                                         {"addr_zav", ftBoolean},
                                         {"NDS_zinc", ftBoolean},
                                         {"sp_sbor_tip", ftString, 1}});
        full = std::make_shared<Td_table_description>("tor_tab_share", "S", "W");
        full->tip_xran = 1;
        full->memoryTable = std::make_unique<TClientDataSet>();
        // The field definitions have to be complete before CreateDataSet, which builds the columns
        // from them.
        for (const FieldSpec& f : fields) full->memoryTable->FieldDefs().Add(f.name, f.type, f.size);
        full->memoryTable->SetLogChanges(false);
        full->memoryTable->CreateDataSet();
        full->memoryTable->AddIndex("tor_tab_share_PK", "session;share", ixPrimary | ixUnique);
        Add(full);
    }
    // A row of the required columns, and the defaulted ones given.
    void AddShare(const char* session, const char* share, std::vector<std::pair<const char*, Variant>> more = {}) {
        TClientDataSet& t = *full->memoryTable;
        t.Append();
        const std::vector<std::pair<const char*, Variant>> required = {{"session", session},
                                                                       {"share", share},
                                                                       {"name", std::string("Имя ") + share},
                                                                       {"mnem", std::string("M") + share},
                                                                       {"valut", "RUB"},
                                                                       {"sha_tip", "тип"},
                                                                       {"sha_klas", "o"},
                                                                       {"nominal", 100.0},
                                                                       {"dat_end", Variant::FromDateTime(46023)},
                                                                       {"dat", Variant::FromDateTime(46000)},
                                                                       {"datt", Variant::FromDateTime(46001)},
                                                                       {"mm_work", true},
                                                                       {"mm_zaem_s", false},
                                                                       {"mm_zaem_m", true},
                                                                       {"mm_adr", false},
                                                                       {"mm_spred_tip", true},
                                                                       {"lot", Currency::FromInt(3)},
                                                                       {"c_section", " SEC "},
                                                                       {"NDS", 20.0}};
        // The given values are set after the required ones, so a test can also override a required
        // column through `more`.
        for (const auto& [field, value] : required) t.FieldByName(field).SetValue(value);
        for (const auto& [field, value] : more) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    // The user's market-maker rights, bound with the shares.
    void Rights(std::initializer_list<std::initializer_list<Variant>> rows) {
        auto prava = Add(MemoryTable("tor_tab_prava_mm", {{"session", ftString, 1},
                                                          {"share", ftString, 32},
                                                          {"status", ftString, 1},
                                                          {"pr_mm", ftBoolean},
                                                          {"pr_zaem_s", ftBoolean},
                                                          {"pr_zaem_m", ftBoolean},
                                                          {"pr_addr_yes", ftBoolean}}));
        for (const auto& row : rows) AddRow(*prava->memoryTable, row);
        main.tables.push_back("tor_tab_prava_mm");
    }

    std::shared_ptr<Td_table_description> full;
};

TEST_F(DataModuleFill, MissingColumnsTakeTheirDefaults) {
    // In this test the six defaulted columns are absent from the table, not merely null.
    Shares(false);
    AddShare("A", "S1");
    ASSERT_TRUE(dm->InitTables(false));
    const std::unique_ptr<TShareData> d = dm->GetShareData("S1", TTorgChar::Ascii('A'));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->session.str(), "A");
    EXPECT_EQ(d->mnem, "MS1");
    // The class "o" makes the instrument an object and not goods; the two flags are set as a pair.
    EXPECT_TRUE(d->is_object);
    EXPECT_FALSE(d->is_good);
    // The table holds the tax as a percentage and the descriptor as a fraction: 20 becomes 0.2.
    EXPECT_DOUBLE_EQ(d->NDS, 0.2);
    EXPECT_EQ(d->lot, Currency::FromInt(3));
    EXPECT_EQ(d->c_section, "SEC");
    EXPECT_EQ(d->c_chag, 0);
    EXPECT_EQ(d->valut_curs, 0);
    EXPECT_EQ(d->br_emit, 0);
    // Both of these flags default to true, unlike the numbers, whose default is zero.
    EXPECT_TRUE(d->addr_zav);
    EXPECT_TRUE(d->NDS_zinc);
    EXPECT_EQ(d->sp_sbor_tip, ' ');
}

TEST_F(DataModuleFill, ColumnsWithDefaultsReadTheirValuesOrTheDefaults) {
    Shares(true);
    // The columns exist here but hold null, which must give the same values as columns that are
    // missing.
    AddShare("A", "NULLS");
    AddShare("A", "GIVEN",
             {{"c_chag", 0.5},
              {"valut_curs", 2.0},
              {"br_emit", 77},
              {"addr_zav", false},
              {"NDS_zinc", false},
              {"sp_sbor_tip", "k"}});
    // An empty fee type counts as none and reads as a blank, the same as null.
    AddShare("A", "NOFEE", {{"sp_sbor_tip", ""}, {"addr_zav", true}, {"NDS_zinc", true}});
    ASSERT_TRUE(dm->InitTables(false));
    const struct Case {
        const char* share;
        double c_chag, valut_curs;
        std::int32_t br_emit;
        bool addr_zav, NDS_zinc;
        char fee;
    } cases[] = {
        {"NULLS", 0, 0, 0, true, true, ' '},
        {"GIVEN", 0.5, 2, 77, false, false, 'k'},
        {"NOFEE", 0, 0, 0, true, true, ' '},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<TShareData> d = dm->GetShareData(c.share, TTorgChar::Ascii('A'));
        ASSERT_NE(d, nullptr) << c.share;
        EXPECT_DOUBLE_EQ(d->c_chag, c.c_chag) << c.share;
        EXPECT_DOUBLE_EQ(d->valut_curs, c.valut_curs) << c.share;
        EXPECT_EQ(d->br_emit, c.br_emit) << c.share;
        EXPECT_EQ(d->addr_zav, c.addr_zav) << c.share;
        EXPECT_EQ(d->NDS_zinc, c.NDS_zinc) << c.share;
        EXPECT_EQ(d->sp_sbor_tip, c.fee) << c.share;
    }
}

TEST_F(DataModuleFill, TheMakerRightsRowOfTheInstrumentOrNone) {
    Shares(false);
    for (const char* share : {"S1", "S2", "S3"}) AddShare("A", share);
    AddShare("Т", "S1");
    // S3 is left without a row on purpose. The Latin and Cyrillic S1 have different rights, so a
    // mix-up of the sessions would show.
    Rights({{"A", "S1", "", true, false, true, false},
            {"A", "S2", "n", false, true, false, true},
            {"Т", "S1", "m", true, true, true, true}});
    ASSERT_TRUE(dm->InitTables(false));
    const struct Case {
        const char* session;
        const char* share;
        char status;
        bool pr_mm, pr_zaem_s, pr_zaem_m, pr_addr_yes;
    } cases[] = {
        {"A", "S1", 'y', true, false, true, false},    // an empty status is 'y'
        {"A", "S2", 'n', false, true, false, true},    //
        {"A", "S3", 'y', false, false, false, false},  // no row
        {"Т", "S1", 'm', true, true, true, true},      // a Cyrillic session finds its own row
    };
    for (const char* lookAlike : {"Ф", "T"})
        EXPECT_EQ(dm->GetShareData("S1", torg_first_char(lookAlike)), nullptr) << lookAlike;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.session) + c.share);
        // A descriptor filled before keeps nothing of it.
        TShareData d;
        // Values that no row holds or that are all true, so anything FillShareData forgets to set
        // shows up in the comparison.
        d.status = 'q';
        d.pr_mm = d.pr_zaem_s = d.pr_zaem_m = d.pr_addr_yes = true;
        // FillShareData takes no key: it reads the row the module stands on. This look-up moves it
        // there, so the two calls must stay together and in this order.
        ASSERT_NE(dm->GetShareData(c.share, torg_first_char(c.session)), nullptr);
        dm->FillShareData(&d);
        EXPECT_EQ(d.session.str(), c.session);
        EXPECT_EQ(d.share, c.share);
        // A row with an empty status and no row at all both give 'y', but without a row the four
        // rights are false.
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.pr_mm, c.pr_mm);
        EXPECT_EQ(d.pr_zaem_s, c.pr_zaem_s);
        EXPECT_EQ(d.pr_zaem_m, c.pr_zaem_m);
        EXPECT_EQ(d.pr_addr_yes, c.pr_addr_yes);
    }
}

TEST_F(DataModuleFill, ClosedMakerRightsLeaveTheirItemsAsTheyWere) {
    Shares(false);
    AddShare("A", "S1");
    ASSERT_TRUE(dm->InitTables(false));
    // The rights table was not among the names to bind, so its dataset is closed. That is
    // different from an open table without a fitting row, which resets the rights.
    ASSERT_FALSE(dm->cdsPravaMM.Active());
    TShareData d;
    d.mnem = "прежний";
    d.status = 'q';
    d.pr_mm = d.pr_addr_yes = true;
    ASSERT_NE(dm->GetShareData("S1", TTorgChar::Ascii('A')), nullptr);
    dm->FillShareData(&d);
    // The instrument's own items are overwritten as usual; only the five that come from the rights
    // table keep their old values.
    EXPECT_EQ(d.mnem, "MS1");
    EXPECT_EQ(d.status, 'q');
    EXPECT_TRUE(d.pr_mm);
    EXPECT_FALSE(d.pr_zaem_s);
    EXPECT_FALSE(d.pr_zaem_m);
    EXPECT_TRUE(d.pr_addr_yes);
    const std::unique_ptr<TShareData> made = dm->GetShareData("S1", TTorgChar::Ascii('A'));
    EXPECT_EQ(made->status, 0) << "a new descriptor's items stay zero";
    EXPECT_FALSE(made->pr_mm);

    TShareData fresh;
    EXPECT_TRUE(fresh.is_good);
    EXPECT_FALSE(fresh.is_object);
    // A new descriptor counts as goods from the start, and the class 'f' leaves it so.
    fresh.SetKlas('f');
    EXPECT_EQ(fresh.klas, 'f');
    EXPECT_TRUE(fresh.is_good);
}

// The auction period: the state of the open auction panel the descriptor holds, else the
// state its row gave.
TEST_F(DataModule, TheAuctionPeriodIsThePanelsWhileItIsOpen) {
    // A null descriptor is allowed and gives 0.
    EXPECT_EQ(TShareData::GetAucPeriod(nullptr), 0);
    TShareData d;
    // The state from the row, to fall back on when there is no open panel.
    d.auc_z_status = '2';
    EXPECT_EQ(TShareData::GetAucPeriod(&d), '2') << "no panel";
    int panelStandIn = 0;  // the panel is only compared, never read
    auto* panel = reinterpret_cast<TAucsForm*>(&panelStandIn);
    d.aucs_form = panel;
    // The descriptor's pointer alone is not enough: it counts only while it equals a panel the
    // windows report as open.
    windows.openPanel = panel;
    windows.openPanelStatus = '3';
    EXPECT_EQ(TShareData::GetAucPeriod(&d), '3') << "the open panel";
    windows.openPanelStatus = 0;
    // An open panel wins even when its state is 0; the row's '2' must not show through.
    EXPECT_EQ(TShareData::GetAucPeriod(&d), 0) << "a panel whose state is not known yet";
    // The descriptor still holds the old pointer, so the module has to compare it with the open
    // panels before using it.
    windows.openPanel = nullptr;
    EXPECT_EQ(TShareData::GetAucPeriod(&d), '2') << "the panel has gone";
}

TEST_F(DataModule, ARequiredShareColumnMissingRaisesToTheCaller) {
    // The fixture's plain table lacks columns that the descriptor requires. Binding does not check
    // this; the error comes only when a row is found and read, unlike a missing instrument, which
    // gives null.
    AddRow(*shares->memoryTable, {"A", "S1"});
    ASSERT_TRUE(dm->InitTables(false));
    EXPECT_THROW(dm->GetShareData("S1", TTorgChar::Ascii('A')), std::runtime_error);
}

TEST_F(DataModule, ClockPanelBlinksAndTheCountdownShowsInTheLastHour) {
    ManualClock clock;
    windows.syncedTime = EncodeTime(9, 5, 0, 0);
    // The separator already on the panel decides the next one: ":" turns to "." and back, which
    // makes the clock blink from tick to tick. Hours come without a leading zero, minutes with
    // one.
    main.panels[1] = "12:34";
    dm->MainTimerProc();
    EXPECT_EQ(main.panels[1], "9.05");
    dm->MainTimerProc();
    EXPECT_EQ(main.panels[1], "9:05");
    windows.syncedTime = EncodeTime(19, 5, 0, 0);
    dm->MainTimerProc();
    EXPECT_EQ(main.panels[1], "19.05");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "countdown"), 0);
    // 30 minutes before the end the countdown is shown; at 61 minutes it is not. The earlier ticks
    // showed none, so the total is one.
    main.sessionEnd = ClockDateTime() + 30.0 / 1440;
    dm->MainTimerProc();
    main.sessionEnd = ClockDateTime() + 61.0 / 1440;
    dm->MainTimerProc();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "countdown"), 1);
}

TEST_F(DataModule, InstrumentListNotices) {
    auto grid = NewDataSet({{"session", ftString, 1}, {"share", ftString, 32}});
    AddRow(*grid, {"A", "S1"});
    AddRow(*grid, {"B", "S2"});
    // Puts the cursor on S2, so that the last check can tell whether handling the notices left the
    // user's row where it was.
    grid->Last();
    windows.shareGrid = grid.get();
    std::string added = "A~S9~~";
    // The loop index is the field's zero-based position, since "A~S9~~" already holds fields 0 to
    // 3. Field 6 gets the word SHADD with blanks around it, and field 40 the closing "#", 41
    // fields in all.
    for (int i = 4; i < 41; ++i) added += i == 6 ? "~ SHADD " : i == 40 ? "~#" : "~x";
    Put("mess", "4", "COTS");
    Put("mess", "4", added);
    dm->MainTimerProc();
    EXPECT_EQ(calls, (std::vector<std::string>{"state Working_Conn", "sharelist-grid", "sharelist-refresh"}));
    EXPECT_EQ(grid->FieldByName("share").AsString(), "S2");
}

}  // namespace

namespace {

// A long queue keeps every message and says so once, and again only after it was emptied.
TEST(DataModuleQueue, PastTheLimitEveryRecordStaysAndOneWarningIsLogged) {
    LogLines log;
    TDataModuleEventQueue queue;
    const auto fill = [&] {
        // From 0 to the limit plus 1 inclusive makes two records more than the limit. The second
        // one past it must not log again. All are equal, and being messages they do not merge.
        for (std::size_t i = 0; i <= TDataModuleEventQueue::kWarnRecords + 1; ++i)
            queue.Put({"mess", "i", "x", "", ""});
    };
    fill();
    EXPECT_EQ(queue.Size(), TDataModuleEventQueue::kWarnRecords + 2);
    EXPECT_EQ(log.Containing("error|TdatmodTorgClient.PutGetEvent: в очереди событий более"), 1);
    TDataModuleEvent e;
    // Emptying the queue arms the warning again, so the second fill logs once more.
    while (queue.Get(e)) {}
    fill();
    EXPECT_EQ(log.Containing("error|TdatmodTorgClient.PutGetEvent: в очереди событий более"), 2);
}

// Messages carry their number in the third text, so a lost, repeated or misplaced one shows in the
// comparison.
TDataModuleEvent Message(int i) { return {"mess", "i", std::to_string(i), "", ""}; }
// Two events built with the same name are equal in all five texts, which is what lets the queue
// merge them.
TDataModuleEvent Table(const char* name) { return {"tabl", "sen1", "2", "W", name}; }

// The taker moves every waiting record out at once and hands them out one by one: records put
// meanwhile come after them, a repeat of a table event not yet handed out still merges into
// it, and the count and the warning take in the records already moved.
TEST(DataModuleQueue, RecordsTakenTogetherStillWaitInTheirOrder) {
    LogLines log;
    TDataModuleEventQueue queue;
    TDataModuleEvent e;
    queue.Put(Message(1));
    queue.Put(Table("tor_tab_sdel"));
    queue.Put(Message(2));
    ASSERT_TRUE(queue.Get(e));
    EXPECT_EQ(e, Message(1));
    queue.Put(Table("tor_tab_sdel"));  // the waiting one has not been handed out: merged
    queue.Put(Message(3));
    // Of the five records put, one was handed out and one merged, leaving the table event and the
    // messages 2 and 3.
    EXPECT_EQ(queue.Size(), 3u);
    const std::vector<TDataModuleEvent> expected = {Table("tor_tab_sdel"), Message(2), Message(3)};
    for (const TDataModuleEvent& next : expected) {
        ASSERT_TRUE(queue.Get(e));
        EXPECT_EQ(e, next);
    }
    EXPECT_FALSE(queue.Get(e));
    queue.Put(Table("tor_tab_sdel"));  // handed out: this one waits again
    EXPECT_EQ(queue.Size(), 1u);
    ASSERT_TRUE(queue.Get(e));

    // The limit counts the records already taken out together with those put after them.
    for (std::size_t i = 0; i < TDataModuleEventQueue::kWarnRecords; ++i) queue.Put(Message(0));
    ASSERT_TRUE(queue.Get(e));
    EXPECT_EQ(log.Containing("error|TdatmodTorgClient.PutGetEvent: в очереди событий более"), 0);
    queue.Put(Message(0));
    queue.Put(Message(0));
    EXPECT_EQ(queue.Size(), TDataModuleEventQueue::kWarnRecords + 1);
    EXPECT_EQ(log.Containing("error|TdatmodTorgClient.PutGetEvent: в очереди событий более"), 1);
}

// The lists' records are slots kept from turn to turn: a record never shows what an earlier
// one in its slot held (a longer text, a table name), a burst past the room a list keeps still
// comes whole and in order, and the texts given to Get keep nothing of their earlier values.
TEST(DataModuleQueue, ReusedRecordsCarryNothingOfEarlierOnes) {
    TDataModuleEventQueue queue;
    const std::string longText(5000, 'x');  // past what a kept record's text holds
    const std::vector<TDataModuleEvent> first = {{"mess", "i", longText, "source", "tor_tab_share"},
                                                 {"tabl", "sen1", "2", "W", "tor_tab_sdel"}};
    const std::vector<TDataModuleEvent> second = {{"mess", "", "", "", ""}, {"tabl", "sen2", "1", "", "t"}};
    // Filled with old texts and used for all the reads, so that leftovers on the caller's side
    // show as well as those inside the queue.
    TDataModuleEvent e{"old", "old", longText, "old", "old"};
    // Long, short, then long again: the slots first have to drop a longer text and then take one
    // that is larger than what they hold.
    for (const auto* round : {&first, &second, &first}) {
        for (const TDataModuleEvent& put : *round) queue.Put(put);
        for (const TDataModuleEvent& expected : *round) {
            ASSERT_TRUE(queue.Get(e));
            EXPECT_EQ(e, expected);
        }
        EXPECT_FALSE(queue.Get(e));
    }
    constexpr int kBurst = 40000;
    // The second round starts from whatever the queue kept after the first burst, so it also
    // covers the lists once they have been cut back.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kBurst; ++i) queue.Put(Message(i));
        for (int i = 0; i < kBurst; ++i) {
            ASSERT_TRUE(queue.Get(e));
            ASSERT_EQ(e, Message(i));
            // Put when 20001 records were handed out and the others still wait; it must come out
            // after the last of them and not in between.
            if (i == kBurst / 2) queue.Put(Table("tor_tab_zav"));  // put while a batch is handed out
        }
        ASSERT_TRUE(queue.Get(e));
        EXPECT_EQ(e, Table("tor_tab_zav"));
        EXPECT_EQ(queue.Size(), 0u);
    }
}

// One thread puts while another takes: every record arrives once and in the order put.
TEST(DataModuleQueue, AnotherThreadsRecordsArriveWholeAndInOrder) {
    constexpr int kRecords = 20000;
    TDataModuleEventQueue queue;
    // The queue is the only changing object both threads touch; it is used here without a lock of
    // the test's own.
    std::thread putter([&] {
        for (int i = 0; i < kRecords; ++i) queue.Put(Message(i));
    });
    TDataModuleEvent e;
    int next = 0;
    bool inOrder = true;
    while (next < kRecords)
        if (queue.Get(e)) inOrder = inOrder && e == Message(next++);
    // The thread works on the queue of this scope, so it must be finished before the queue goes.
    putter.join();
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(queue.Get(e));
    EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
