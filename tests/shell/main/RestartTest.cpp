// The session's restarts with the real client against several test application servers of the
// demo day that answer from one table model: the server's order "tor1"/"rec3" queues a hard
// restart that the heartbeat runs on its next main tick (goodbye, reload of the tables by their
// hard modes, a connect with fail-over through the workstation's list of servers); "SoftRest"
// reloads by the soft modes on the same server; "rec1"/"rec2" reload one trading system; orders
// that nothing takes end in the dispatcher's log of unhandled records.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "net/TDataTCP.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/logon/TCP_autorisation.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/Tclient_full_description.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "shell/main/client_main.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

namespace {

constexpr int kHungMs = 300000;  // only ends a hung test: a whole reload in parts of 2 rows takes minutes under load

// The service order of the scenario's commands file, for a trading system.
std::vector<appserver::Action> Tor1(const std::string& tip, const std::string& wservis = "TORG_COM/MAIN") {
    appserver::ScriptReader reader(appserver::ScriptReader::Mode::Commands);
    reader.Substitute({{"{tip}", tip}, {"{wservis}", wservis}});
    const std::string text = appserver::ScenarioFileText("server-list/tor1.commands");
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        reader.Line(std::string_view(text).substr(from, end - from));
        from = end + 1;
    }
    return reader.TakeCommands();
}

// The administrator's tables of the model, which the demo trader's rights leave out of his
// replica.
bool LeftOutByRights(const std::string& name) {
    return name == "tor_tab_trader_br" || name == "tor_tab_trader_client" || name == "tor_tab_mpoz_client";
}

bool IsStringOrInteger(TFieldType type) {
    return type == ftString || type == ftInteger || type == ftSmallint || type == ftWord;
}

// Each row of a table as its text and number values, in the order of the fields.
std::vector<std::string> ModelRows(const appserver::Table& table, TClientDataSet& replica) {
    std::vector<std::string> rows;
    for (const auto& row : table.rows) {
        std::string line;
        for (std::size_t f = 0; f < table.fields.size(); ++f) {
            TField* field = replica.FindField(table.fields[f].name);
            if (field && IsStringOrInteger(field->DataType())) line += (row[f] ? *row[f] : "") + "|";
        }
        rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> ReplicaRows(const appserver::Table& table, TClientDataSet& replica) {
    std::vector<std::string> rows;
    for (replica.First(); !replica.Eof(); replica.Next()) {
        std::string line;
        for (const appserver::TableField& f : table.fields) {
            TField* field = replica.FindField(f.name);
            if (field && IsStringOrInteger(field->DataType())) line += field->AsString() + "|";
        }
        rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

class Restart : public ::testing::Test {
protected:
    void SetUp() override {
        autorizefixtures::BindEngine();
        client_outdated = false;
        TDataTCP::authorisationFailed = false;
        model.Load("demo-day/model.list");
        for (int i = 0; i < 2; ++i) {
            servers.push_back(std::make_unique<appserver::AppServer>());
            servers.back()->Load(appserver::LoadScenario("demo-day/logon"));
            servers.back()->AddRule(model.Get1Rule(2));
            servers.back()->Start();
        }
        client_init();
        // The test's own settings take the place of the client's.
        SetSystemControl(&settings);
        log.emplace();
        ReadStartParams({"srvhost=localhost", "srvport=" + std::to_string(servers[0]->Port()), "srvname=MAIN",
                         "username=demo", "userpass=demo", "torgsystem=TORG_COM/MAIN"});
        ReadClientLogon();
        ASSERT_TRUE(client_work_start(nullptr, nullptr));
        heartbeat.emplace(*client_decoder_services());
        heartbeat->reconnect = client_reconnect;
        heartbeat->StartHeartbeat();
        ASSERT_TRUE(cl_connect(false)) << log->Dump();
        ASSERT_TRUE(Ready()) << log->Dump();
    }
    void TearDown() override {
        // The terminal never asks before its logon and never sends plain after it.
        for (const auto& server : servers)
            for (const appserver::ReceivedRecord& r : server->Snapshot().records)
                EXPECT_EQ(r.refused, "") << appserver::RecordText(r.record);
        heartbeat->StopHeartbeat();
        client_stop();
        heartbeat.reset();
        client_done();
        log.reset();
        SetSystemControl(nullptr);
        TDataTCP::authorisationFailed = false;
        FreeClientLogon();
        ReadStartParams({});
    }

    // Waits, pumping, until the session is connected again with a ready store and no restart runs.
    bool Ready() {
        return pumpFor(kHungMs, [] {
            Ttuz_database_xran* store = tuz_database_xran();
            return !restart_active.load() && cl_is_connected() && store && store->get_state() == TStoreState::Ready;
        });
    }
    bool Logged(const std::string& fragment, int times = 1) {
        return pumpFor(kHungMs, [&] { return log->Containing(fragment) >= times; });
    }
    // How many letters of the kind the server has read, once it has read `least`: the terminal
    // is ready again before the server has read the last letter it sent.
    std::size_t ServerRead(const std::string& kind, const std::string& letter, std::size_t least) {
        pumpFor(kHungMs, [&] { return servers[0]->Snapshot().Count(kind, letter) >= least; });
        return servers[0]->Snapshot().Count(kind, letter);
    }
    bool ReplicaEqualsModel() {
        for (const auto& [wservis, name] : model.Tables()) {
            if (LeftOutByRights(name)) continue;
            const std::shared_ptr<Td_table_description> t = tuz_database_xran()->find_table(name, wservis);
            TClientDataSet* replica = t ? t->get_dataset() : nullptr;
            if (!replica) return false;
            const appserver::Table rows = model.Rows(wservis, name);
            if (ReplicaRows(rows, *replica) != ModelRows(rows, *replica)) return false;
        }
        return true;
    }
    // Every table of the model as the replica holds it, but those the trader's rights leave out,
    // which it does not hold. Only the tables the store waits for come before it is ready; the
    // others follow.
    void ExpectReplicaEqualsModel() {
        pumpFor(kHungMs, [this] { return ReplicaEqualsModel(); });
        for (const auto& [wservis, name] : model.Tables()) {
            const std::shared_ptr<Td_table_description> t = tuz_database_xran()->find_table(name, wservis);
            if (LeftOutByRights(name)) {
                EXPECT_EQ(t, nullptr) << wservis << "/" << name;
                continue;
            }
            TClientDataSet* replica = t ? t->get_dataset() : nullptr;
            ASSERT_NE(replica, nullptr) << wservis << "/" << name;
            const appserver::Table rows = model.Rows(wservis, name);
            EXPECT_EQ(ReplicaRows(rows, *replica), ModelRows(rows, *replica)) << wservis << "/" << name;
        }
    }

    const bool app = uitest::WidgetApp();
    LogKindsKept kinds;
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    T_system_control settings{folder.file("torgclient.INI")};
    appserver::TableModel model;
    std::vector<std::unique_ptr<appserver::AppServer>> servers;
    std::optional<LogLines> log;
    std::optional<TMonitorHeartbeat> heartbeat;
};

TEST_F(Restart, TheServersHardRestartReloadsTheReplicaThroughTheFailOver) {
    // The list: a server that is down and the second server, both on the address the failed
    // attempt takes out of the choice; the user's own server is named otherwise.
    const testsupport::ClosedPort down;
    settings.servers.AddServer("127.0.0.1", down.port(), 0, 5, false);
    settings.servers.AddServer("127.0.0.1", servers[1]->Port(), 0, 5, false);
    settings.servers.SetRandom([](std::uint64_t) { return 0; });  // the first usable entry

    const std::size_t mark = log->Size();
    servers[0]->Run(0, Tor1("rec3"));
    ASSERT_TRUE(Logged("debug|Tclient_command_mas.ExecuteItem: HardRest - ")) << log->Dump();
    ASSERT_TRUE(model.Change("TORG_COM/MAIN", "tor_tab_orders", "nomer", "1004", "status", "снята"));
    ASSERT_TRUE(Logged("|Начинаем жесткий reconnect")) << log->Dump();
    ASSERT_TRUE(Ready()) << log->Dump();

    EXPECT_EQ(ServerRead("syst", "end0", 1), 1u);
    const std::string downPort = std::to_string(down.port());
    const std::string ownPort = std::to_string(servers[0]->Port());
    EXPECT_EQ(log->Containing("|Попытка соединения с 127.0.0.1:" + downPort, mark), 1) << log->Dump();
    EXPECT_EQ(log->Containing("|Попытка соединения с 127.0.0.1:" + std::to_string(servers[1]->Port()), mark), 0);
    EXPECT_EQ(log->Containing("|Попытка соединения с localhost:" + ownPort, mark), 1);
    EXPECT_EQ(servers[0]->Snapshot().connections.size(), 2u);
    // The server that took the session is picked less often from now on, and the list is kept.
    ASSERT_NE(settings.servers.Find("localhost", servers[0]->Port()), nullptr);
    EXPECT_EQ(settings.servers.Find("localhost", servers[0]->Port())->priority, 1);
    TSDS_MemIniFile saved(folder.file("torgclient.INI"));
    TStrArray lines;
    saved.GetSectionLines("SERVERS", lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "localhost:" + ownPort + "=1"), lines.end());
    ExpectReplicaEqualsModel();
}

// A window whose message queues a restart, as a handler of the server's order would.
class Orderer : public MessageTarget {
public:
    static constexpr MessageId kOrder = WM_APP + 0x7A1;
    Orderer() { CreateHandle(); }
    ~Orderer() override { DestroyHandle(); }
    bool restartRan = false;  // restart_active when the order came

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg != kOrder) return 0;
        restartRan = restart_active.load();
        ClientCommandMas()->add("SoftRest", "третий");
        return 0;
    }
};

TEST_F(Restart, ARestartOrderedDuringARestartRunsOnceAfterIt) {
    Tclient_command_mas& queue = *ClientCommandMas();
    Orderer orderer;
    // The first restart's pumping dispatches a message that queues a third.
    queue.run = [&orderer, restart = queue.run](const Tclient_command_mas_item& item) {
        if (item.text == "первый") PostMessage(orderer.Handle(), Orderer::kOrder, 0, 0);
        restart(item);
    };
    queue.add("SoftRest", "первый");
    queue.add("SoftRest", "второй");
    ASSERT_TRUE(Logged("debug|Tclient_command_mas.ExecuteItem: SoftRest - третий")) << log->Dump();
    EXPECT_TRUE(orderer.restartRan);
    ASSERT_TRUE(Ready()) << log->Dump();
    const std::vector<std::string> texts = log->Texts();
    std::vector<std::string> order;
    for (const std::string& t : texts)
        if (t.starts_with("Tclient_command_mas.ExecuteItem: ")) order.push_back(t);
    EXPECT_EQ(order, (std::vector<std::string>{"Tclient_command_mas.ExecuteItem: SoftRest - первый",
                                               "Tclient_command_mas.ExecuteItem: SoftRest - второй",
                                               "Tclient_command_mas.ExecuteItem: SoftRest - третий"}));
    EXPECT_EQ(log->Containing("|Начинаем мягкий reconnect"), 3);
    // Soft restarts stay on the user's server.
    EXPECT_EQ(servers[1]->Snapshot().connections.size(), 0u);
    EXPECT_EQ(ServerRead("syst", "end0", 3), 3u);
    ExpectReplicaEqualsModel();
}

TEST_F(Restart, TradingSystemReloadsAndOrdersNothingTakes) {
    const std::size_t requests = servers[0]->Snapshot().requests.size();
    servers[0]->Run(0, Tor1("rec1"));
    ASSERT_TRUE(Logged("|Начинаем 1 реинициализацию торговой системы: TORG_COM/MAIN")) << log->Dump();
    servers[0]->Run(0, Tor1("rec2"));
    ASSERT_TRUE(Logged("|Начинаем 2 реинициализацию торговой системы: TORG_COM/MAIN")) << log->Dump();
    EXPECT_TRUE(servers[0]->WaitUntil([&](const appserver::Journal& j) { return j.requests.size() >= requests + 2; }));

    servers[0]->Run(0, Tor1("rec9"));
    ASSERT_TRUE(Logged(" IN::")) << log->Dump();
    EXPECT_EQ(log->Containing(" IN::"), 1);
    EXPECT_EQ(log->Containing("rec9"), 1);

    get_torg("TORG_COM/MAIN")->authorised = false;
    servers[0]->Run(0, Tor1("rec3"));
    ASSERT_TRUE(Logged(" IN::", 2)) << log->Dump();
    EXPECT_EQ(ClientCommandMas()->slot_names(), std::vector<std::string>{});
    EXPECT_EQ(log->Containing("Начинаем жесткий reconnect"), 0);
}

TEST_F(Restart, AStoreThatIsNotReadyIsClearedAndStartsAgain) {
    tuz_database_xran()->set_state(TStoreState::Aborted);
    ClientCommandMas()->add("HardRest", "");
    ASSERT_TRUE(Logged("|Начинаем жесткий reconnect")) << log->Dump();
    ASSERT_TRUE(Ready()) << log->Dump();
    ExpectReplicaEqualsModel();
}

TEST_F(Restart, WithEveryServerDownTheFailOverEndsAndTheHeartbeatConnectsOnceOneIsBack) {
    settings.servers.AddServer("127.0.0.1", servers[1]->Port(), 0, 5, false);
    const std::uint16_t port = servers[0]->Port();
    servers[1]->Stop();
    servers[0]->Stop();
    // The link's drop is seen; after the reconnect delay the heartbeat restarts through the
    // fail-over, which tries each host and ends.
    const std::size_t mark = log->Size();
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        return log->Containing("|Попытка соединения с localhost:", mark) >= 1 &&
               log->Containing("|Попытка соединения с 127.0.0.1:", mark) >= 1 && !TDataTCP::connecting.load();
    })) << log->Dump();
    EXPECT_FALSE(cl_is_connected());

    // The user's server is back on its port.
    appserver::ServerOptions options;
    options.port = port;
    servers[0] = std::make_unique<appserver::AppServer>(options);
    servers[0]->Load(appserver::LoadScenario("demo-day/logon"));
    servers[0]->AddRule(model.Get1Rule(2));
    servers[0]->Start();
    ASSERT_TRUE(Ready()) << log->Dump();
    ExpectReplicaEqualsModel();
}

// The client's reconnect after the socket dropped, with the link's session kept or reset.
struct AfterDropCase {
    const char* name;
    bool reset;         // the session was reset after the drop, as the heartbeat's next tick does
    const char* told;   // the reconnect's line
    std::size_t recos;  // syst/reco the server reads
};

void PrintTo(const AfterDropCase& c, std::ostream* os) { *os << c.name; }

class RestartAfterDrop : public Restart, public ::testing::WithParamInterface<AfterDropCase> {};

TEST_P(RestartAfterDrop, ALinkWhoseSessionWasNotResetIsResumedAndOneResetIsRestarted) {
    const AfterDropCase c = GetParam();
    // The heartbeat's main tick would reset the session itself: the attempt here is the test's.
    heartbeat->StopHeartbeat();
    const std::size_t mark = log->Size();
    servers[0]->Close(0);
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_connection_lost(); })) << log->Dump();
    EXPECT_FALSE(cl_is_connected());
    EXPECT_TRUE(cl_link_connected());
    if (c.reset) {
        ASSERT_TRUE(cl_set_disconnected());
    }
    EXPECT_EQ(cl_link_connected(), !c.reset);
    // The route is the link's flag's: whether the server resumes a session is the handshake's
    // matter. A restart brings the session back by itself.
    EXPECT_TRUE(client_reconnect()) << log->Dump();
    // The server knows the kept session by the key its reconnect came enciphered with.
    if (!c.reset) {
        EXPECT_EQ(log->Containing("conn|Прошло восстановление соединения с сервером приложений", mark), 1);
    }
    EXPECT_EQ(log->Containing(std::string("|") + c.told, mark), 1) << log->Dump();
    EXPECT_EQ(ServerRead("syst", "reco", c.recos), c.recos);
    heartbeat->StartHeartbeat();
    ASSERT_TRUE(Ready()) << log->Dump();
    ExpectReplicaEqualsModel();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartAfterDrop,
    ::testing::Values(AfterDropCase{"SessionKept", false, "Выполняем восстановление соединения", 1},
                      AfterDropCase{"SessionReset", true, "Выполняем жёсткий рестарт в рамках реконнекта", 0}),
    [](const ::testing::TestParamInfo<AfterDropCase>& info) { return std::string(info.param.name); });

}  // namespace
