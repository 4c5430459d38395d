// The trading authorisation against the test application server: the trader's parameters
// ("art_sp_torg_param", scenario torg-answers) with their rights, refusals and the retries while
// the trader still works elsewhere; the session's authorisation on a trading system's further
// server ("syst"/"con7", scenarios torg-con7*) granted, refused, silent or cut off; a failed
// system losing its tables while the next goes on; the tables asked for again when a system is
// reinitialised; and the store freed while a trading system waits for the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/ServerSessionFixtures.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TorgExport.h"
#include "session/logon/TCP_autorisation.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/DatasetPacket.h"

namespace {

// Drives the authorisation of trading systems over a real link to a scripted server and judges it
// from four sides: the result, the parameters read into the system, the tables left in the store,
// and what the server received and the log recorded. The service list and the table descriptions
// go into the store first; then a test authorises one hand-made item with torg_autorize, or builds
// the model with torg_create_model and runs torg_authorize_all over it. Store, session and model
// are reached through global functions, so the fixtures take them down in a fixed order. StepTimer
// steps act while a call is still waiting, which is how the store or the model disappears in
// mid-request.
constexpr const char* kParam = "art_sp_torg_param";

// Unlike Table below, it sets tip_table and tip_rep, which the tests use for the descriptions that
// are asked for by request rather than held as data. The store has to know the procedure under the
// same wservis as the system being authorised. The pointer returned is shared with the store, and
// callers here drop it.
std::shared_ptr<Td_table_description> Procedure(Ttuz_database_xran& store, const std::string& wservis,
                                                const std::string& name = kParam) {
    auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", wservis);
    t->tip_table = 1;
    t->tip_rep = "r0";
    store.AddTable(t);
    return t;
}

// Adds a bare description without rows. For the authorisation tests its mere presence matters,
// since find_table then shows whether the rights took the table away; the reinitialisation test
// goes on to fill in its fields through the shared pointer.
std::shared_ptr<Td_table_description> Table(Ttuz_database_xran& store, const std::string& name,
                                            const std::string& wservis) {
    auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", wservis);
    store.AddTable(t);
    return t;
}

// The service list: a trading system ("TO_PUBLI") for each group, served by the server named.
void ServiceList(Ttuz_database_xran& store, const std::vector<std::pair<std::string, std::string>>& groups,
                 bool published = true) {
    // With published set, the pair {"TORG/TORGSRV", "TORGSRV"} gives two rows: ("TO_PUBLI",
    // "TORG/TORGSRV", "replic") and ("", "TORG/TORGSRV", "TORGSRV"). Without it the first row is
    // left out and the list merely says which server answers for the group.
    auto list = NewDataSet({{"servis", ftString, 20}, {"wservis", ftString, 20}, {"tip", ftString, 20}});
    for (const auto& [group, server] : groups) {
        if (published) AddRow(*list, {"TO_PUBLI", group, "replic"});
        AddRow(*list, {"", group, server});
    }
    store.read_service_list(nullptr, *list);
}

// ---- the trader's parameters ----

class TorgAnswers : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        std::vector<std::pair<std::string, std::string>> groups;
        // The group's name picks the answer: the test asks under each of these names and expects a
        // different outcome for it.
        for (const char* g :
             {"TRADER", "ADMIN", "INFORM", "VBS", "MINIMAL", "REFUSED", "BUSY", "BUSY2", "MISSING", "WRONGTYPE"})
            groups.emplace_back(g, "APSERV");
        // Not published, because the tests that use these groups build their item by hand and need
        // no model.
        ServiceList(Store(), groups, false);
        // Zero for whatever name is looked up. The lookup lives outside the fixture, so TearDown
        // has to take it back.
        set_request_pause_lookup([](const std::string&) { return 0; });
        Connect("torg-answers");
    }
    void TearDown() override {
        set_request_pause_lookup(nullptr);
        ServerSession::TearDown();
    }

    // Selecting by group lets one connection serve all the cases: a case counts its own attempts
    // whatever was asked before it.
    std::vector<appserver::RequestFields> Requests(const std::string& wservis) {
        std::vector<appserver::RequestFields> out;
        for (const appserver::RequestFields& r : server.Snapshot().requests)
            if (r.wservis == wservis) out.push_back(r);
        return out;
    }
};

TEST_F(TorgAnswers, EachAnswerFillsTheSystemOrFailsIt) {
    // The tables whose fate hangs on the trader's rights. Every case starts with all six, so a
    // missing one was removed during that case.
    const std::vector<std::string> rightsTables{"tor_tab_clientp",     "tor_tab_trader_br", "tor_tab_trader_client",
                                                "tor_tab_mpoz_client", "tor_tab_vb_sdel",   "tor_tab_zav"};
    struct Case {
        const char* group;
        bool ok;
        std::size_t requests;
        std::vector<std::string> kept;  // of rightsTables
        const char* logged;             // a line, or "" none
    };
    // BUSY is told each time that the trader works elsewhere and gives up after request 15; BUSY2
    // hears it twice and is granted on request 3. Among the granted ones INFORM loses all six
    // tables, while ADMIN keeps four and loses tor_tab_clientp and tor_tab_vb_sdel.
    const Case cases[] = {
        {"TRADER", true, 1, {"tor_tab_zav"}, ""},
        {"ADMIN", true, 1, {"tor_tab_trader_br", "tor_tab_trader_client", "tor_tab_mpoz_client", "tor_tab_zav"}, ""},
        {"INFORM", true, 1, {}, ""},
        {"VBS", true, 1, {"tor_tab_vb_sdel", "tor_tab_zav"}, ""},
        {"MINIMAL", true, 1, {"tor_tab_zav"}, ""},
        {"REFUSED", false, 1, rightsTables, "error|Доступ к торговой системе закрыт"},
        {"BUSY", false, 15, rightsTables, "debug|torg_autorize(KVR) : ЗАПРОС НА ПРАВА #15"},
        {"BUSY2", true, 3, {"tor_tab_zav"}, ""},
        {"MISSING", false, 1, rightsTables, ""},
        {"WRONGTYPE", false, 1, rightsTables, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // The descriptions are filed under the case's own group, so the removals of one case
        // cannot touch the tables of the next, although all share one store.
        Procedure(Store(), c.group);
        for (const std::string& name : rightsTables) Table(Store(), name, c.group);
        TApserv_internal_data_item item;
        item.wservis = c.group;
        // Without the zero BUSY would sit through a pause before each of its repeated requests.
        item.retryPause = std::chrono::milliseconds(0);
        EXPECT_EQ(item.torg_autorize(&Store()), c.ok) << log.Dump();
        // Set for refused systems as well: it says that the authorisation was gone through, while
        // the return value says whether it was granted.
        EXPECT_TRUE(item.authorised);
        const std::vector<appserver::RequestFields> asked = Requests(c.group);
        EXPECT_EQ(asked.size(), c.requests);
        // A repeated request carries the same table and parameter as the first, so all 15 of
        // BUSY's are checked alike.
        for (const appserver::RequestFields& r : asked) {
            EXPECT_EQ(r.table, kParam);
            EXPECT_EQ(r.param, " -- v1");
        }
        // An empty string means that the case expects no particular line, not that nothing is
        // logged.
        if (*c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1) << log.Dump();
        }
        if (c.ok) {
            for (const std::string& name : rightsTables) {
                const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
                EXPECT_EQ(Store().find_table(name, c.group) != nullptr, kept) << name;
            }
        } else {
            // torg_autorize removes nothing itself: the model removes a failed system's tables.
            for (const std::string& name : rightsTables) EXPECT_NE(Store().find_table(name, c.group), nullptr);
        }
    }
    // Every answer "Трейдер уже работает" is logged; the attempts count from #2, and never past 15.
    EXPECT_EQ(log.Count("error|Трейдер уже работает в другом месте"), 15 + 2) << log.Dump();
    // The log covers the whole table of cases, so the counts add up: BUSY and BUSY2 both reach #2
    // and #3, and BUSY alone goes on to #4.
    EXPECT_EQ(log.Count("debug|torg_autorize(KVR) : ЗАПРОС НА ПРАВА #2"), 2);
    EXPECT_EQ(log.Count("debug|torg_autorize(KVR) : ЗАПРОС НА ПРАВА #3"), 2);
    EXPECT_EQ(log.Count("debug|torg_autorize(KVR) : ЗАПРОС НА ПРАВА #4"), 1);
    EXPECT_EQ(log.Containing("ЗАПРОС НА ПРАВА #1 "), 0);
    EXPECT_EQ(log.Count("debug|torg_autorize(KVR) : ЗАПРОС НА ПРАВА #16"), 0);
    EXPECT_EQ(log.Count("error|torg_autorize: торговый сервер отказал в обслуживании"), 1);
    // One system in the table fails for an absent field and one for a field that cannot be read; a
    // count of 1 for each shows that neither failure is reported under the other's text.
    EXPECT_EQ(log.Containing("нет поля vyzel"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("поле trader не прочитано"), 1) << log.Dump();
}

TEST_F(TorgAnswers, AStoreFreedWhileTheTraderWaitsToAskAgainFailsTheAuthorisation) {
    Procedure(Store(), "BUSY");
    TApserv_internal_data_item item;
    item.wservis = "BUSY";
    item.retryPause = std::chrono::milliseconds(kHungMs);  // only the store's end cuts it short
    // The user logs off once the server has said the trader still works elsewhere.
    StepTimer loggingOff([this] {
        // The check of the store makes the step act once: after xran_free the pointer is null and
        // later ticks do nothing. The log line is the sign that the first answer has arrived and
        // the pause before the second request has begun.
        if (tuz_database_xran() && log.Containing("Трейдер уже работает") > 0) xran_free();
    });
    EXPECT_FALSE(item.torg_autorize(tuz_database_xran()));
    // The mark is set here too, although the attempt ended with no answer about the rights.
    EXPECT_TRUE(item.authorised);
    // A second request would mean that the retry went on after the store had gone.
    EXPECT_EQ(Requests("BUSY").size(), 1u);
    EXPECT_EQ(log.Count("error|torg_autorize: BUSY: система хранения освобождена во время ожидания"), 1) << log.Dump();
}

TEST_F(TorgAnswers, AnOrdinaryTradersParameters) {
    Procedure(Store(), "TRADER");
    TApserv_internal_data_item item;
    item.wservis = "TRADER";
    ASSERT_TRUE(item.torg_autorize(&Store())) << log.Dump();
    EXPECT_EQ(item.brocer, "BR01");
    EXPECT_EQ(item.trader, 7);
    EXPECT_EQ(item.vyzel, "УЗЕЛ1");
    EXPECT_EQ(item.name, "Петров П.П.");
    EXPECT_EQ(item.mon_client, "MC1");
    EXPECT_DOUBLE_EQ(item.cen, 1.5);
    // Values whose fractions are exact in binary, such as 100.25 and 92.5, so a near-exact
    // comparison is enough.
    EXPECT_DOUBLE_EQ(item.SHARE_NOM_V, 100.25);
    EXPECT_DOUBLE_EQ(item.RUB_USD, 92.5);
    EXPECT_EQ(item.T_HISTTIME, 50);
    EXPECT_EQ(item.inform_mrcp_brocer, "BR02");
    EXPECT_FALSE(item.inform_msend);
    EXPECT_TRUE(item.cotirall);
    EXPECT_EQ(item.torg_file_size, 2048);
    EXPECT_FALSE(item.s_vb_sdel);  // sent without vb_sdel
    EXPECT_TRUE(item.s_t_object);
    EXPECT_FALSE(item.TRADER_SQL_DUPL);
    EXPECT_EQ(item.BASE_VALUT, "USD");
    EXPECT_FALSE(item.AUC_VZ_SHABL);
    EXPECT_EQ(item.AUC_COMODE, "K1");
    EXPECT_TRUE(item.quotes_valid);
    // Held as one code point and not as UTF-8 bytes, where this sign would take two.
    EXPECT_EQ(item.opening_quote, U'«');
    EXPECT_EQ(item.CLIENT_BUILD, 321);
    EXPECT_EQ(item.br_code, "K77");
    // A time is a fraction of a day: 10:00 is 10/24, about 0.41667, and 18:45 is 0.78125. The
    // tolerance of 1e-9 day is under a tenth of a millisecond.
    EXPECT_NEAR(item.torg_begin, EncodeTime(10, 0, 0, 0), 1e-9);
    EXPECT_NEAR(item.torg_end, EncodeTime(18, 45, 0, 0), 1e-9);
    EXPECT_EQ(item.TIME_SERVER_ZONE, -120);
    std::string name;
    item.get_brocer(name);
    EXPECT_EQ(name, "BR01");
    // Without the participants' table the name is the code.
    item.get_brocer_name(name);
    EXPECT_EQ(name, "BR01");
}

TEST_F(TorgAnswers, ReinitialisationAsksForTheChosenTablesInOneRequest) {
    // Published this time, replacing nothing in the fixture's own list on purpose: the model needs
    // a system marked "TO_PUBLI".
    ServiceList(Store(), {{"TORG_COM/MAIN", "APSERV"}});
    ASSERT_TRUE(torg_create_model(&Store()));
    TApserv_internal_data_item* item = get_torg("TORG_COM/MAIN");
    // Raised by hand, so that the false expected after torg_reinit can come from nothing but that
    // call.
    item->init.store(true);
    const TDateTime changed = EncodeDate(2026, 3, 14) + EncodeTime(9, 30, 0, 0);
    struct TableOfGroup {
        const char* name;
        char soft;
        char hard;
        const char* vdatField;
        const char* wservis;
    };
    // The call with 1 goes by the soft mark. t_changes ('1') and t_whole ('3') are asked for,
    // t_kept ('0') is not although its hard mark is '1', and t_unset with a zero byte is not
    // either. t_other has a fitting mark but belongs to another group.
    const TableOfGroup tables[] = {
        {"t_changes", '1', '0', "vdat", "TORG_COM/MAIN"},
        {"t_whole", '3', '2', "", "TORG_COM/MAIN"},
        {"t_kept", '0', '1', "vdat", "TORG_COM/MAIN"},
        {"t_unset", 0, 0, "vdat", "TORG_COM/MAIN"},
        {"t_other", '1', '1', "vdat", "?"},
    };
    for (const TableOfGroup& s : tables) {
        auto t = Table(Store(), s.name, s.wservis);
        t->ref_soft = s.soft;
        t->ref_hard = s.hard;
        t->vdat_field = s.vdatField;
        t->vdat = changed;
        // Active beforehand, so that the change to Loading tells the tables that were asked for
        // from those left alone.
        t->state.store(TTableState::Active);
    }
    std::vector<std::int32_t> states;
    // The listener is global and writes into a local vector, so it is taken back further down,
    // before the vector goes.
    set_torg_state_listener([&](TApserv_internal_data_item_abstract&, std::int32_t state) { states.push_back(state); });
    torg_reinit(item, 1);
    EXPECT_FALSE(item->init.load());
    EXPECT_EQ(states, std::vector<std::int32_t>{2});
    // The message reaches the server on another thread; the message loop is kept running until it
    // is counted there.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return server.Snapshot().Count("tabl", "get1") == 1; }));
    appserver::Packet packet;
    std::string fault;
    for (const appserver::ReceivedRecord& r : server.Snapshot().records)
        if (r.record.Is("tabl", "get1")) {
            ASSERT_TRUE(appserver::ReadPacket(r.record.data, packet, fault)) << fault;
        }
    // Both chosen tables travel as rows of a single message, in the order in which they were added
    // to the store.
    ASSERT_EQ(packet.rows.size(), 2u);
    // The change date travels as milliseconds since 0001-01-01 (day 1).
    const auto vdat = [](const std::optional<std::string>& bytes) {
        std::uint64_t raw = 0;
        std::memcpy(&raw, bytes->data(), sizeof raw);
        return std::bit_cast<double>(raw) / 86400000.0 - 693594;
    };
    EXPECT_EQ(packet.rows[0][0], "t_changes");
    EXPECT_EQ(packet.rows[0][1], "TORG_COM/MAIN");
    EXPECT_NEAR(vdat(packet.rows[0][2]), changed, 1e-6);
    EXPECT_EQ(packet.rows[1][0], "t_whole");
    // A date of 0 asks for the table without regard to its stored change date. On the wire it is
    // 693594 days in milliseconds, not a zero.
    EXPECT_NEAR(vdat(packet.rows[1][2]), 0, 1e-6);
    for (const TableOfGroup& s : tables) {
        const bool asked = std::string(s.name) == "t_changes" || std::string(s.name) == "t_whole";
        EXPECT_EQ(Store().find_table(s.name, s.wservis)->state.load(),
                  asked ? TTableState::Loading : TTableState::Active)
            << s.name;
    }
    // With no table to ask for nothing is sent, yet the system goes back to loading.
    item->init.store(true);
    // delete_table takes the group first and the name second, the reverse of find_table; both are
    // strings, so a swap would still compile.
    for (const TableOfGroup& s : tables) Store().delete_table(s.wservis, s.name);
    torg_reinit(item, 2);
    EXPECT_FALSE(item->init.load());
    // Still 1, the message of the first call.
    EXPECT_EQ(server.Snapshot().Count("tabl", "get1"), 1u);
    set_torg_state_listener(nullptr);

    // The system's body key comes in its own "tabl" message; unknown groups are refused.
    const appserver::Table keys = appserver::LoadTable("torg-skey");
    appserver::RecordSpec skey;
    skey.ver = 3;
    skey.clas = "tabl";
    skey.tip = "skey";
    skey.wservis = "TORG_COM/MAIN";
    skey.server = "APSERV";
    skey.data = appserver::DatasetPacket("", &keys);
    appserver::Table elsewhere = keys;
    // The first cell of the row names the system that the key belongs to; changing it in a copy
    // makes a well-formed message for a group the model does not have.
    elsewhere.rows[0][0] = "NOWHERE";
    appserver::RecordSpec unknown = skey;
    unknown.data = appserver::DatasetPacket("", &elsewhere);
    appserver::Transmission keysSent;
    // The good key goes first and the unknown group second. The log line awaited below belongs to
    // the second, so by then the first has been handled and its key can be read.
    keysSent.pieces = {skey, unknown};
    server.Run(0, {keysSent});
    ASSERT_TRUE(Logged("d_cl_obrab_message: skey: не найдена торговая система по сервису NOWHERE")) << log.Dump();
    EXPECT_EQ(torg_body_key("TORG_COM/MAIN"), "ключ-1");
    EXPECT_EQ(apserv_internal_data()->CurrentCode(), "TORG_COM/MAIN");
    // The model was made by this test and not by the fixture's SetUp, so the test frees it while
    // the store and the link are still there.
    apserv_internal_data_free();
}

// ---- the session on a trading system's server ----

class TorgServers : public ::testing::Test {
protected:
    static constexpr int kHungMs = 60000;  // only ends a hung test

    // The fixture's own members are made known to the engine through global pointers, and the
    // store is created last. The tests connect for themselves, because each picks its scenario.
    void SetUp() override {
        autorizefixtures::BindEngine();
        user.user_name = "trader";
        user.password = autorizefixtures::kPassword;
        user.app_server = "APSERV";
        user.app_server_comp = "127.0.0.1";
        cl_autorize_install(session);
        // The link hands over a reference and d_cl_obrab_message takes a pointer; the lambda
        // bridges the two and passes the result back.
        session.handlers.d_cl_obrab_message = [](TMessageRecord& record, std::int32_t context, bool enciphered) {
            return d_cl_obrab_message(&record, context, enciphered);
        };
        // The body key of a trading system is looked up in the model through this function, the
        // one whose result the "skey" test checks.
        services.on_get_torg = torg_body_key;
        SetClientSession(&session);
        SetAutorizeWorkCesh(&cache);
        xran_create(nullptr, nullptr);
        Store().systemWservis = "SYS";
        set_request_pause_lookup([](const std::string&) { return 0; });
    }

    // The model goes first, then the link, so that no further message is brought in. After that
    // the session and the cache are withdrawn, and the store goes last of these because messages
    // and model both work on it.
    void TearDown() override {
        apserv_internal_data_free();
        cl_disconnect(false);
        SetClientSession(nullptr);
        SetAutorizeWorkCesh(nullptr);
        xran_free();
        set_request_pause_lookup(nullptr);
    }

    // The scenario and the connect actions have to be in place before Start, and the port is known
    // only after it. A failed assertion here leaves just this helper, so the test that called it
    // runs on to its next line.
    void Connect(const char* scenario, std::vector<appserver::Action> onConnect = {}) {
        server.Load(appserver::LoadScenario(scenario));
        server.AddConnectActions(std::move(onConnect));
        server.Start();
        user.port = server.Port();
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }
    std::size_t Received(const char* clas, const char* tip) { return server.Snapshot().Count(clas, tip); }

    // The comma expression exists for its first half: it brings the application object up before
    // any member below is built. The bool itself is never read.
    const bool app = (testsupport::CoreApp(), true);
    LogLines log;
    // A test that drives time installs it; it outlives the link, whose threads read it.
    std::optional<ManualClock> manualClock;
    appserver::AppServer server;
    T_tuz_shi_user user;
    Tautorize_work_cesh cache{'c', "trader"};
    // Keeps the addresses of user and cache, which is why both are declared above it: members are
    // built in this order and destroyed in reverse.
    Tclient_full_description session{&user, [](const std::string&) {}, &cache};
    TAutorizeDecoderServices services{cache};
    // Declared last because its steps use services; being destroyed first, it stops before
    // anything it works with is gone.
    StepTimer dispatch{DispatchStep(services)};
};

TEST_F(TorgServers, AFailedSystemLosesItsTablesAndTheNextIsAuthorisedOnItsServer) {
    Connect("torg-con7");
    // The failing system is listed first, so that the success of the second shows that the loop
    // went on past the failure.
    ServiceList(Store(), {{"MISS/APSERV", "APSERV"}, {"TORG/TORGSRV", "TORGSRV"}});
    for (const char* group : {"MISS/APSERV", "TORG/TORGSRV"}) {
        Procedure(Store(), group);
        for (const char* name : {"tor_tab_share", "tor_tab_zav", "tor_tab_clientp"}) Table(Store(), name, group);
    }
    // Service list and descriptions must already be in the store, for the model is built from it.
    ASSERT_TRUE(torg_create_model(&Store()));
    // A required field missing fails its system alone; nothing raises.
    EXPECT_FALSE(torg_authorize_all(&Store())) << log.Dump();
    TApserv_internal_data_item* missing = get_torg("MISS/APSERV");
    TApserv_internal_data_item* torg = get_torg("TORG/TORGSRV");
    ASSERT_TRUE(missing && torg);
    // Both carry the mark, although one failed: it tells that the system had its turn.
    EXPECT_TRUE(missing->authorised);
    EXPECT_TRUE(torg->authorised);
    EXPECT_EQ(log.Containing("нет поля vyzel"), 1) << log.Dump();
    // Not just the data tables go but the description of the parameters' procedure as well.
    // torg_autorize alone leaves them all in place, as the REFUSED case shows.
    for (const char* name : {"tor_tab_share", "tor_tab_zav", "tor_tab_clientp", kParam})
        EXPECT_EQ(Store().find_table(name, "MISS/APSERV"), nullptr) << name;
    EXPECT_EQ(log.Containing("delete_table: MISS/APSERV"), 0) << log.Dump();
    EXPECT_EQ(torg->brocer, "BR01");
    // The granted system is trimmed by its trader's rights, as TRADER is above: tor_tab_zav stays
    // and tor_tab_clientp goes.
    EXPECT_NE(Store().find_table("tor_tab_zav", "TORG/TORGSRV"), nullptr);
    EXPECT_EQ(Store().find_table("tor_tab_clientp", "TORG/TORGSRV"), nullptr);
    // The further server was reached through the authorisation server's grant, once.
    EXPECT_EQ(Received("syst", "con7"), 1u);
    EXPECT_EQ(Received("syst", "conN"), 1u);
    // This readiness is what lets the second torg_server_autorize below return true without
    // sending "con7" again.
    EXPECT_TRUE(cache.item_ready(cache.find_server("TORGSRV")));
    EXPECT_TRUE(cl_is_connected());
    // Authorised already: no second request.
    EXPECT_TRUE(torg_server_autorize("TORGSRV"));
    EXPECT_EQ(Received("syst", "con7"), 1u);
}

TEST_F(TorgServers, ASessionClearedWhileTheTraderIsAuthorisedEndsTheAuthorisation) {
    Connect("torg-con7");
    // The server never answers for SILENT/APSERV.
    ServiceList(Store(), {{"SILENT/APSERV", "APSERV"}, {"TORG/TORGSRV", "TORGSRV"}});
    for (const char* group : {"SILENT/APSERV", "TORG/TORGSRV"}) {
        Procedure(Store(), group);
        Table(Store(), "tor_tab_zav", group);
    }
    ASSERT_TRUE(torg_create_model(&Store()));
    // The session stops and is cleared from the message loop while the first request waits.
    StepTimer clearing([this] {
        // Waits for the first request to reach the server, so the model goes while its caller is
        // inside the wait. Once the model is null the step does nothing more.
        if (!apserv_internal_data() || server.Snapshot().requests.empty()) return;
        // The flag is raised before the model is freed, so the waiting request is already told to
        // end when its system disappears.
        requests_abort = true;
        apserv_internal_data_free();
    });
    EXPECT_FALSE(torg_authorize_all(&Store())) << log.Dump();
    // A global flag: left raised, it would cut short the requests of later tests.
    requests_abort = false;
    EXPECT_EQ(apserv_internal_data(), nullptr);
    // Nothing more was asked, and the store lost nothing for a model that is gone.
    EXPECT_EQ(server.Snapshot().requests.size(), 1u);
    // The second system's server was never approached, so the loop did not go on after the model
    // had gone.
    EXPECT_EQ(Received("syst", "con7"), 0u);
    // Here the table stays, where an ordinary failure would have removed it: a failed system loses
    // its tables through the model, and that no longer exists.
    EXPECT_NE(Store().find_table("tor_tab_zav", "SILENT/APSERV"), nullptr);
}

// ---- a store freed while a trading system waits for the server ----

enum class TorgWait { Authorisation, ExportDownload };

// Waits can be nested. In the authorisation three routines are inside one another when the store
// goes, and each has to notice it on its own way out.
struct StoreFreedCase {
    const char* name;
    TorgWait wait;
    const char* procedure;            // whose request the server leaves unanswered
    std::vector<const char*> places;  // of each routine that waited, each logging its own end
};

// Makes GoogleTest show the case's name in its messages instead of the raw bytes of the structure.
void PrintTo(const StoreFreedCase& c, std::ostream* os) { *os << c.name; }

class TorgStoreFreed : public TorgServers, public ::testing::WithParamInterface<StoreFreedCase> {};

TEST_P(TorgStoreFreed, EndsLoggedWithoutTouchingIt) {
    const StoreFreedCase& c = GetParam();
    testsupport::TempDir dir;
    // Made after the temporary folder and so ended before it, while the folder still exists.
    const ProgramIn program(dir.path().string());  // the export's folder is made below the program's
    Connect("torg-con7");
    // The server never answers for SILENT/APSERV.
    ServiceList(Store(), {{"SILENT/APSERV", "APSERV"}});
    Procedure(Store(), "SILENT/APSERV", c.procedure);
    // The session is cleared from the message loop once the request waits for its answer.
    StepTimer clearing([this] {
        // Frees the store alone. The model is left standing, so get_torg can still be asked
        // afterwards.
        if (tuz_database_xran() && !server.Snapshot().requests.empty()) xran_free();
    });
    switch (c.wait) {
        case TorgWait::Authorisation:
            ASSERT_TRUE(torg_create_model(&Store()));
            EXPECT_FALSE(torg_authorize_all(tuz_database_xran())) << log.Dump();
            EXPECT_TRUE(get_torg("SILENT/APSERV")->authorised);
            break;
        case TorgWait::ExportDownload:
            // The export needs no model: this lookup hands it the system directly. It is set
            // globally and taken back right after the call.
            set_torg_export_system_lookup([] { return TTorgExportSystem{"SILENT/APSERV", "A"}; });
            // The result is 0, and the line checked next shows the abort code of the request as
            // the reason, so it is not mistaken for an empty export.
            EXPECT_EQ(GetTorgExportData('1', "", "TORG_EXPORT", EncodeDate(2026, 1, 5)), 0);
            set_torg_export_system_lookup(nullptr);
            EXPECT_EQ(log.Count("error|GetTorgExportData: d_server_zapros_get()=" + std::to_string(kZaprosAborted)), 1)
                << log.Dump();
            break;
    }
    // Proves that the step really fired; otherwise the call could have failed for some other
    // reason.
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_EQ(server.Snapshot().requests.size(), 1u);
    // Exactly one line for each routine: none leaves silently and none reports twice.
    for (const char* place : c.places)
        EXPECT_EQ(log.Count(std::string("error|") + place + ": система хранения освобождена во время ожидания"), 1)
            << place << "\n"
            << log.Dump();
}

// The generator at the end turns the case's name into the end of the test's name, so names have to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TorgStoreFreed,
    ::testing::Values(StoreFreedCase{"TradingSystemsAuthorisation",
                                     TorgWait::Authorisation,
                                     kParam,
                                     {"d_server_zapros_get: SILENT/APSERV/art_sp_torg_param",
                                      "torg_autorize: SILENT/APSERV", "TApserv_internal_data.torg_authorize"}},
                      StoreFreedCase{"ExportDownload",
                                     TorgWait::ExportDownload,
                                     "sys_sp_get_torg_export",
                                     {"d_server_zapros_get: SILENT/APSERV/sys_sp_get_torg_export"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TorgServers, TheWaitWindowOpensAfterFiveSecondsAndItsStopEndsTheWait) {
    // Put in place before Connect, because the threads started there read the clock.
    manualClock.emplace();
    TScriptedMessageDialogs dialogs;
    // The scripted dialog plays the user and asks for a stop after one ticker, so the test ends
    // without real waiting.
    dialogs.StopWaitAfterTickers(1);
    SetMessageDialogs(&dialogs);
    Connect("torg-con7", {appserver::HandshakeFault{"no-con7"}});
    // Six seconds pass at once while the request waits within its minute.
    std::thread driver([this] {
        if (manualClock->WaitForWaiter(std::chrono::milliseconds(kHungMs), std::chrono::seconds(30)))
            manualClock->Advance(std::chrono::seconds(6));
    });
    EXPECT_FALSE(torg_server_autorize("TORGSRV"));
    // Joined before the windows are read and before the dialogs it runs beside are withdrawn.
    driver.join();
    const std::vector<TScriptedMessageDialogs::WaitLog> windows = dialogs.WaitWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].prompt, "Ожидаем авторизации\r\nсервером TORGSRV");
    // Not opened before the five seconds had passed: its first ticker says six.
    ASSERT_FALSE(windows[0].tickers.empty());
    EXPECT_EQ(windows[0].tickers.front(), "0 мин. 06 сек.");
    EXPECT_TRUE(windows[0].closed);
    // The user's stop ends this wait alone; the link to the authorisation server is kept.
    EXPECT_TRUE(cl_is_connected());
    // The dialogs are a local object, so the global pointer must not outlive the test.
    SetMessageDialogs(nullptr);
}

// linkStays separates a refused or unanswered authorisation, after which the session goes on, from
// one that ended because the link was lost.
struct RefusalCase {
    const char* name;
    const char* scenario;
    const char* fault;  // a connect action's fault; "" none
    const char* server;
    bool linkStays;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class TorgServerRefusal : public TorgServers, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TorgServerRefusal, IsNeverASuccess) {
    const RefusalCase c = GetParam();
    std::vector<appserver::Action> onConnect;
    // With an empty fault no action is added, and the scenario alone decides how the authorisation
    // fails.
    if (*c.fault) onConnect.push_back(appserver::HandshakeFault{c.fault});
    Connect(c.scenario, std::move(onConnect));
    EXPECT_FALSE(torg_server_autorize(c.server)) << log.Dump();
    // One request in every case: neither a refusal nor silence leads to a second attempt inside
    // the call.
    EXPECT_EQ(Received("syst", "con7"), 1u);
    EXPECT_FALSE(cache.item_ready(cache.find_server(c.server)));
    EXPECT_EQ(cl_is_connected(), c.linkStays);
}

// The four ways to fail: refused by the first server, refused by the second, no answer, and link
// lost. LinkDropped is the one case after which the session is no longer connected.
INSTANTIATE_TEST_SUITE_P(
    Table, TorgServerRefusal,
    ::testing::Values(RefusalCase{"RefusedByTheAuthorisationServer", "torg-con7-short", "", "TORGNONE", true},
                      RefusalCase{"RefusedByTheFurtherServer", "torg-con7", "further-refuse", "TORGSRV", true},
                      RefusalCase{"Silent", "torg-con7-short", "no-con7", "TORGSRV", true},
                      RefusalCase{"LinkDropped", "torg-con7-drop", "", "TORGSRV", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
