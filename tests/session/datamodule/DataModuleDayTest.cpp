// The central data module on the data module's day end to end: the real link to the test
// application server, whose table model answers every table request, a store that loads the
// participant's own deals, its clients and the five tables the module waits for, and the
// module bound to it. The store's events go through the event store's callback and the
// server's "torg" records through the trading dispatch, as the client wires them; the windows
// and the main window are recording stand-ins. The day's notices reach the windows through the
// module's timer; the deal mirrors match a golden table after logon, after own deals come both
// by the stream and with the storage worker's requests, and after the server's order of a hard
// restart, run from the command queue, and the reload that follows.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/LinkFakes.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "tests/session/DataModuleFakes.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/ApServ_client1_tor1.h"
#include "session/client/ApServ_work_util.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/Tclient_command_mas.h"
#include "session/datamodule/msg_proc.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/SessionTimers.h"
#include "tests/session/SessionWiring.h"
#include "session/client/Tclient_full_description.h"
#include "tests/session/TorgFixtures.h"
#include "session/store/d_server.h"
#include "session/store/d_server_thread.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"

namespace {

constexpr int kHungMs = 60000;  // only ends a hung test
const char* const kMain = "TORG_COM/MAIN";
constexpr std::uint16_t kService = 7;
// The letters the scenario sends that no streamed table names.
constexpr char kRawLetters[] = "43QKXiIB";

// A dataset of an appserver table's rows (texts and integers).
std::unique_ptr<TClientDataSet> MessageTypes(const appserver::Table& table) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const appserver::TableField& f : table.fields)
        ds->FieldDefs().Add(f.name, f.type == 3 ? ftInteger : ftString, f.type == 3 ? 0 : 40);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    for (const auto& row : table.rows) {
        ds->Append();
        for (std::size_t i = 0; i < table.fields.size(); ++i)
            if (row[i] && table.fields[i].type == 3)
                ds->Fields(static_cast<int>(i)).SetAsInteger(std::stoi(*row[i]));
            else if (row[i])
                ds->Fields(static_cast<int>(i)).SetAsString(*row[i]);
        ds->Post();
    }
    return ds;
}

class DataModuleDay : public ::testing::Test {
protected:
    void SetUp() override {
        WireTestSession("demo", user, session, services, true);
        // The trading dispatch and the store's events wired as the client wires them.
        session.handlers.ApServ_client1_tor1 = ApServ_client1_tor1;
        session.handlers.ApServ_client1_new_soob = ApServ_client1_new_soob;
        torg_dispatch_install();
        SetClientCommandMas(&commands);
        tuz_msg_storage_create();
        xran_create(msg_proc_event, torg_load_complete);
        // The message types of the stream's records, as the store's description tables give them.
        messageTypes.Install(MessageTypes(stream.TypeTable(kRawLetters)), MessageTypes(stream.ServiceTable()));
        model.Load("data-module-day/model.list");
        model.EncipherAnswers(true);
        server.Load(appserver::LoadScenario("data-module-day/day"));
        server.AddRule(model.Get1Rule(2));
        server.Start();
        user.port = server.Port();
        main.brocer = "DEMO01";
        main.tables = {"tor_tab_share", "tor_tab_sdel", "dep_tab_client_br"};
    }
    void TearDown() override {
        set_torg_data_module(nullptr);
        dm.reset();
        cl_disconnect(false);
        SetClientSession(nullptr);
        SetClientCommandMas(nullptr);
        ApServ_work_util_install(nullptr);
        set_torg_message_dispatch(nullptr);
        apserv_internal_data_free();
        xran_free();
        tuz_msg_storage_free();
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    void Connect() {
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        Logon();
    }
    // What the handshake would do once the link is up: the service list, then the tables.
    void Logon() {
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
        crypto.Add(0, "MAIN");
        session.link()->set_server_index(0);
        ASSERT_TRUE(session.link()->send_message(session.link()->get_factory().create_spetial_message("syst", "slis")));
        ASSERT_TRUE(pumpFor(kHungMs, [] { return Store().get_state() == TStoreState::Ready; })) << log.Dump();
    }
    // The trading system of the group, made and authorised as the store's initialisation does.
    void MakeTradingSystem() {
        ASSERT_TRUE(torg_create_model(&Store()));
        torg = get_torg(kMain);
        ASSERT_NE(torg, nullptr);
        torg->authorised = true;
        torg->brocer = "DEMO01";
        torg->zav_addr = true;
        // The store is ready once the tables it waits for came; the system's own tables follow.
        ASSERT_TRUE(pumpFor(kHungMs, [this] { return torg->asc_complite(); })) << log.Dump();
    }
    // Runs a commands file of the scenario on the server's connection.
    void Steps(const std::string& file) {
        appserver::ScriptReader reader(appserver::ScriptReader::Mode::Commands);
        const std::string text = appserver::ScenarioFileText("data-module-day/" + file);
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            reader.Line(std::string_view(text).substr(from, end - from));
            from = end + 1;
        }
        server.Run(0, reader.TakeCommands());
    }
    void MakeModule() {
        dm = std::make_unique<TdatmodTorgClient>();
        set_torg_data_module(dm.get());
        dm->SetExportDownload([this](char kind, const std::string& name, const std::string&, TDateTime) {
            calls.push_back(std::string("download ") + kind + " " + name);
            return 0;
        });
        dm->SetCurrentSystemSource([] { return TDataModuleSystem{kMain, "DEMO01", 1}; });
        dm->SetLink({[] { return cl_is_connected(); }, [] { return false; }, [] {}});
    }
    std::size_t OwnDeals() {
        const std::shared_ptr<Td_table_description> t = Store().find_table("tor_tab_sdel", kMain);
        TClientDataSet* ds = t ? t->get_dataset() : nullptr;
        return ds && ds->Active() ? static_cast<std::size_t>(ds->RecordCount()) : 0;
    }
    // The requests for the own deals' table the server has received.
    std::size_t SdelRequests() const {
        const appserver::Journal journal = server.Snapshot();
        return static_cast<std::size_t>(
            std::count_if(journal.requests.begin(), journal.requests.end(),
                          [](const appserver::RequestFields& r) { return r.table == "tor_tab_sdel"; }));
    }
    // A store table's rows as "field|field" lines, sorted.
    static std::vector<std::string> StoreRows(const std::string& table, const std::vector<std::string>& fields) {
        const std::shared_ptr<Td_table_description> t = Store().find_table(table, kMain);
        TClientDataSet* ds = t ? t->get_dataset() : nullptr;
        std::vector<std::string> rows;
        if (!ds || !ds->Active()) return rows;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            std::string line;
            for (const std::string& f : fields) line += (line.empty() ? "" : "|") + ds->FieldByName(f).AsString();
            rows.push_back(line);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> Mirrors() {
        std::vector<std::string> rows;
        for (TClientDataSet* m : {&dm->cdsSdelsMirCli, &dm->cdsSdelsMirSh}) {
            if (!m->Active()) continue;
            for (m->First(); !m->Eof(); m->Next()) {
                std::string row = m->FindField("Client") ? m->FieldByName("Client").AsString() : "-";
                row += " " + m->FieldByName("Session").AsString() + " " + m->FieldByName("Share").AsString();
                for (const char* f : {"BAvSumm", "SAvSumm", "BTotKolich", "STotKolich"}) {
                    char text[40];
                    std::snprintf(text, sizeof text, " %.2f", m->FieldByName(f).AsCurrency().ToDouble());
                    row += text;
                }
                rows.push_back(row);
            }
        }
        return rows;
    }

    const bool app = (testsupport::CoreApp(), true);
    LogLines log;
    appserver::TableModel model;
    appserver::AppServer server;
    T_tuz_shi_user user;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session{&user, [](const std::string&) {}, &crypto};
    decoderfakes::FakeDecoderServices services;
    std::vector<std::string> calls;
    FakeMainWindow main{calls};
    FakeWindows windows{calls};
    Tclient_command_mas commands;
    appserver::TradingStream stream{model, kMain, kService};
    torgfixtures::StreamMessageTypes messageTypes;
    TApserv_internal_data_item* torg = nullptr;
    std::unique_ptr<TdatmodTorgClient> dm;
    StepTimer heartbeat{[this] { StoreHeartbeatStep(services); }};
};

// Golden mirrors of the day's five deals of DEMO01 (deal 12 is not the participant's).
const std::vector<std::string> kAfterLogon = {"K1 * * 0.00 4400.00 0.00 35.00",   "K1 A PSH3 0.00 160.00 0.00 5.00",
                                              "K1 A YACH 0.00 120.00 0.00 30.00", "K2 * * 4400.00 0.00 35.00 0.00",
                                              "K2 A PSH3 160.00 0.00 5.00 0.00",  "K2 A YACH 120.00 0.00 30.00 0.00",
                                              "- A PSH3 160.00 160.00 5.00 5.00", "- A YACH 120.00 120.00 30.00 30.00"};
// Two more by the stream, which names no client: "102" sold, "1000" bought.
const std::vector<std::string> kAfterOwnDeals = {
    " * * 850.00 600.00 5.00 4.00",      " A PSH3 170.00 0.00 5.00 0.00",     " A YACH 0.00 150.00 0.00 4.00",
    "K1 * * 0.00 4400.00 0.00 35.00",    "K1 A PSH3 0.00 160.00 0.00 5.00",   "K1 A YACH 0.00 120.00 0.00 30.00",
    "K2 * * 4400.00 0.00 35.00 0.00",    "K2 A PSH3 160.00 0.00 5.00 0.00",   "K2 A YACH 120.00 0.00 30.00 0.00",
    "- A PSH3 165.00 160.00 10.00 5.00", "- A YACH 120.00 123.53 30.00 34.00"};
// After the reload "9999" sold; "102" sent again is not counted twice.
const std::vector<std::string> kAfterRestart = {
    " * * 850.00 1260.00 5.00 10.00",    " A PSH3 170.00 0.00 5.00 0.00",     " A YACH 0.00 126.00 0.00 10.00",
    "K1 * * 0.00 4400.00 0.00 35.00",    "K1 A PSH3 0.00 160.00 0.00 5.00",   "K1 A YACH 0.00 120.00 0.00 30.00",
    "K2 * * 4400.00 0.00 35.00 0.00",    "K2 A PSH3 160.00 0.00 5.00 0.00",   "K2 A YACH 120.00 0.00 30.00 0.00",
    "- A PSH3 165.00 160.00 10.00 5.00", "- A YACH 120.00 121.50 30.00 40.00"};
// What the day's notices bring to the windows, in order.
const std::vector<std::string> kNotices = {
    "bounds A YACH 10.5000 12.0000", "cotirs-auc 11 A YACH ОТКР",     "zav-auc 12 A YACH ОТКР",
    "cotirs-timer 11 A YACH - 150",  "cotirs-state 11 A YACH 1 ЗАКР", "zav-share 12 A YACH",
    "aucs-timer 21 AUC1 M + 300 !",  "msg i Торги начнутся в 10:00",  "msg I Изменён график торгов",
    "msg B Бюллетень дня",           "msg Z a~YACH~A~S~150~2",        "download 0 day.zip"};

TEST_F(DataModuleDay, TheDaysMessagesReachTheWindowsAndTheMirrorsCountEachDealOnce) {
    MakeModule();  // the store's events of the logon wait in its queue
    Connect();
    MakeTradingSystem();
    ASSERT_TRUE(dm->InitTables(false)) << log.Dump();
    EXPECT_EQ(Mirrors(), kAfterLogon);
    dm->MainTimerProc();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "msg u Сделка 9 зарегистрирована~R~9"), 1);
    std::string name;
    dm->GetClientName("K2", name);
    EXPECT_EQ(name, "Клиент второй");
    dm->FillOwnListClients(name);
    EXPECT_EQ(name, "K1");
    // The load's end re-binds the module from the event store's next tick.
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return std::count(calls.begin(), calls.end(), "WaitForConnect") == 1; }))
        << log.Dump();

    // The day's notices, each through the dispatch, the store's event and the module's tick.
    windows.forms = {{11, TTradingFormKind::TorgCotirsN, TTorgChar::Ascii('A'), "YACH"},
                     {12, TTradingFormKind::ZavForm1, TTorgChar::Ascii('A'), "YACH"}};
    windows.panels = {21, 22};
    windows.acceptingPanel = 21;
    calls.clear();
    const TDateTime before = ClockDateTime();
    Steps("day-messages.commands");
    ASSERT_TRUE(pumpFor(kHungMs, [this] {
        dm->MainTimerProc();
        return std::count(calls.begin(), calls.end(), "download 0 day.zip") == 1;
    })) << log.Dump();
    const TDateTime after = ClockDateTime();
    std::vector<std::string> notices;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(notices),
                 [](const std::string& c) { return c.rfind("state ", 0) != 0 && c != "countdown"; });
    EXPECT_EQ(notices, kNotices);
    // The session ends half an hour after the notice came.
    const TDateTime halfHour = 1800.0 / 86400.0;
    EXPECT_GE(main.sessionEnd, before + halfHour);
    EXPECT_LE(main.sessionEnd, after + halfHour);
    EXPECT_EQ(StoreRows("tor_tab_share", {"session", "share", "name", "cot_s_kol", "auc_z_status"}),
              (std::vector<std::string>{"A|OVES|Овёс продовольственный||", "A|PSH3|Пшеница 3 класса, Ростов|0|",
                                        "A|YACH|Ячмень фуражный, Воронеж|7|ЗАКР"}));
    EXPECT_EQ(StoreRows("tor_tab_cotir_best", {"session", "share", "tip_op", "summ", "kolich"}),
              (std::vector<std::string>{"A|PSH3|B|160|3", "A|YACH|S|150|7"}));

    // Own deals come by the trading stream, the report of one as a part of its table; the
    // server's tables hold them too, and their changes reach the store with the worker's
    // requests.
    calls.clear();
    Steps("own-deals.commands");
    model.Append(kMain, "tor_tab_sdel",
                 {"102", "A", "YACH", "DEMO01", "AGRO", "", "", "4", "600", std::nullopt, "2026-12-14 10:15:30", "1",
                  "YACH", "150", "Z1", "Z2"});
    model.Append(kMain, "tor_tab_sdel",
                 {"1000", "A", "PSH3", "ZERNO", "DEMO01", "", "", "5", "850", std::nullopt, "2026-12-14 10:16:30", "1",
                  "PSH3", "170", "Z3", "Z4"});
    model.Append(kMain, "tor_tab_vb_report", {"2", "Сделка 102 зарегистрирована", "R", "102", "2026-12-14 10:15:31"});
    ASSERT_TRUE(pumpFor(kHungMs, [this] {
        dm->MainTimerProc();
        return Mirrors() == kAfterOwnDeals &&
               std::count(calls.begin(), calls.end(), "msg u Сделка 102 зарегистрирована~R~102") == 1 &&
               OwnDeals() == 7;
    })) << log.Dump();
    EXPECT_EQ(
        std::count(calls.begin(), calls.end(), "msg S 102~YACH~A~YACH~150~RUB~~4~1~10:15:30.000~0~Z1~DEMO01~Z2~AGRO~"),
        1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         "msg S 1000~PSH3~A~PSH3~170~RUB~~5~1~10:16:30.000~0~Z3~ZERNO~Z4~DEMO01~"),
              1);
    EXPECT_EQ(main.state, "Working_Conn");

    // The server's order to restart hard: queued by the dispatch, run as the heartbeat's main
    // tick runs the queue; the session connects again and the tables are loaded anew.
    Steps("rec3.commands");
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return commands.slot_names() == std::vector<std::string>{"HardRest"}; }))
        << log.Dump();
    commands.execute_all();
    EXPECT_EQ(log.Containing("|Начинаем жесткий reconnect"), 1) << log.Dump();
    Logon();
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return OwnDeals() == 7; })) << log.Dump();
    EXPECT_EQ(server.Snapshot().connections.size(), 2u);

    // More own deals after the reload, one of them sent again.
    Steps("after-restart.commands");
    ASSERT_TRUE(pumpFor(kHungMs, [this] {
        dm->MainTimerProc();
        return Mirrors() == kAfterRestart && OwnDeals() == 8;
    })) << log.Dump();
    // The worker's next two requests for the own deals' changes bring nothing counted again.
    const std::size_t asked = SdelRequests();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return SdelRequests() >= asked + 2; })) << log.Dump();
    dm->MainTimerProc();
    EXPECT_EQ(Mirrors(), kAfterRestart);
}

}  // namespace
