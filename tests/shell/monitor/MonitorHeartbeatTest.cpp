// The heartbeat: the message timer tells the windows once per emptying of the buffer, a record
// that arrives in the empty buffer is dispatched on its notice, and the
// main timer alone takes a session from the service list to a ready store over the real link to
// the test application server's demo day, then keeps its tables fresh through the worker; over
// a silent server it pings, warns and drops the link, and it reports the last record received
// every 10 s, on the process clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/net/LinkFakes.h"
#include "net/TDataTCP.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/SessionWiring.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/cl_client_data.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

namespace {

constexpr int kHungMs = 60000;  // only ends a hung test

// Counts the drained notices it gets.
class DrainedCounter : public MessageTarget {
public:
    DrainedCounter() { CreateHandle(); }
    ~DrainedCounter() override { DestroyHandle(); }
    int count = 0;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == WM_APP_BUFFER_DRAINED) ++count;
        return 0;
    }
};

// Records the status line.
class Status : public TMonitorStatus {
public:
    void ShowLinkState(const std::string& state) override { link = state; }
    void ShowTraffic(const std::string& text) override { traffic = text; }
    std::string link;
    std::string traffic;
};

class Heartbeat : public ::testing::Test {
protected:
    void SetUp() override {
        WireTestSession("demo", user, session, services, true);
        xran_create(nullptr, nullptr);
    }
    void TearDown() override {
        cl_disconnect(false);
        SetClientSession(nullptr);
        xran_free();
    }

    const bool app = (testsupport::CoreApp(), true);
    // For a test that moves time itself: it outlives the session, whose link's threads read it.
    std::optional<ManualClock> clock;
    LogLines log;
    T_tuz_shi_user user;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session{&user, [](const std::string&) {}, &crypto};
    decoderfakes::FakeDecoderServices services;
};

TEST_F(Heartbeat, DrainedIsPostedOncePerEmptying) {
    DrainedCounter window;
    TMonitorHeartbeat heartbeat(services);
    heartbeat.MsgsTimerProc();
    heartbeat.MsgsTimerProc();
    ProcessMessages();
    EXPECT_EQ(window.count, 1);
    // Without a session nothing is told.
    SetClientSession(nullptr);
    heartbeat.MsgsTimerProc();
    ProcessMessages();
    EXPECT_EQ(window.count, 1);
    SetClientSession(&session);
}

// The heartbeat is told of a record that arrives in the empty buffer and hands it to the
// dispatcher at once: the notice alone, handled without the event loop running (so without
// any timer tick), empties the buffer.
TEST_F(Heartbeat, ARecordThatArrivesIsDispatchedOnItsNotice) {
    TMonitorHeartbeat heartbeat(services);
    ASSERT_EQ(record_arrival_target(), heartbeat.Handle());
    session.buffer()->message_add(create_message(4, "torg", "1", 1, 0));
    ASSERT_EQ(cl_message_count(), 1);
    SendMessage(heartbeat.Handle(), WM_APP_RECORDS_ARRIVED, 0, 0);
    EXPECT_EQ(cl_message_count(), 0);
}

// A heartbeat that ends leaves no target behind.
TEST_F(Heartbeat, AnEndedHeartbeatIsNoLongerTold) {
    { TMonitorHeartbeat heartbeat(services); }
    EXPECT_EQ(record_arrival_target(), 0);
}

TEST_F(Heartbeat, MainTimerTakesTheDemoDayToReadyAndKeepsItFresh) {
    appserver::TableModel model;
    model.Load("demo-day/model.list");
    model.EncipherAnswers(true);
    appserver::AppServer server;
    server.Load(appserver::LoadScenario("demo-day/day"));
    server.AddRule(model.Get1Rule(3));
    server.Start();
    user.port = server.Port();

    Status status;
    TMonitorHeartbeat heartbeat(services, &status);
    heartbeat.StartHeartbeat();
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
    crypto.Add(0, "MAIN");
    session.link()->set_server_index(0);
    ASSERT_TRUE(session.link()->send_message(session.link()->get_factory().create_spetial_message("syst", "slis")));
    ASSERT_TRUE(pumpFor(kHungMs, [] { return tuz_database_xran()->get_state() == TStoreState::Ready; })) << log.Dump();
    EXPECT_EQ(status.link, "Connect");
    EXPECT_FALSE(status.traffic.empty());

    // A changed order comes with the worker's next request for changes.
    ASSERT_TRUE(model.Change("TORG_COM/MAIN", "tor_tab_orders", "nomer", "1004", "status", "исполнена"));
    const auto orderStatus = [] {
        const std::shared_ptr<Td_table_description> t =
            tuz_database_xran()->find_table("tor_tab_orders", "TORG_COM/MAIN");
        TClientDataSet* ds = t ? t->get_dataset() : nullptr;
        return ds && ds->Locate("nomer", Variant(1004)) ? ds->FieldByName("status").AsString() : std::string();
    };
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return orderStatus() == "исполнена"; })) << log.Dump();
    heartbeat.StopHeartbeat();
}

TEST_F(Heartbeat, ASilentServerIsPingedWarnedAboutEveryFifteenSecondsAndDroppedAfterAMinute) {
    xran_free();  // the link alone: no store to initialise
    appserver::ServerOptions options;
    options.answerKeepAlive = false;
    appserver::AppServer server(options);
    server.Start();
    user.port = server.Port();
    clock.emplace();
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    ASSERT_TRUE(server.WaitConnection(1));
    // The server's last word, its own keep-alive probe: the silence counts from its arrival.
    server.SendKeepAlive(1);
    const TTCP_message& factory = session.link()->get_factory();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return factory.last_in_time.load() != 0; })) << log.Dump();
    const std::uint16_t lastIn = factory.last_in_N.load();

    // Ticks 0.7 s apart, so that none falls on a limit of the silence; times in tenths of a second.
    TMonitorHeartbeat heartbeat(services);
    std::vector<int> pings, reports, warnings, drops;
    const auto count = [&](const char* text) { return log.Containing(text); };
    const char* const kWarning = "|warning: проблемы с сервером приложений, проверьте соединение";
    const char* const kDrop = "|warning: нет ответа от сервера приложений: разрываем соединение";
    for (int tenths = 7; tenths <= 630; tenths += 7) {
        const TDateTime pingBefore = factory.keep_alive_sent_time.load();
        const TDateTime reportBefore = factory.acknowledge_time.load();
        const int warningsBefore = count(kWarning);
        const int dropsBefore = count(kDrop);
        clock->Advance(std::chrono::milliseconds(700));
        heartbeat.MainTimerProc();
        const TDateTime ping = factory.keep_alive_sent_time.load();
        if (ping != 0 && ping != pingBefore) pings.push_back(tenths);
        if (factory.acknowledge_time.load() != reportBefore) reports.push_back(tenths);
        if (count(kWarning) > warningsBefore) warnings.push_back(tenths);
        if (count(kDrop) > dropsBefore) drops.push_back(tenths);
    }
    EXPECT_EQ(pings, (std::vector<int>{105, 266, 427, 588})) << log.Dump();
    EXPECT_EQ(warnings, (std::vector<int>{259, 420, 581}));
    EXPECT_EQ(drops, (std::vector<int>{602}));
    EXPECT_EQ(session.link()->get_state(), TDataTCP::kIdle);
    EXPECT_FALSE(cl_is_connected());
    // The status report went every 10 s while the link was up, each with the number of the
    // last record received.
    EXPECT_EQ(reports, (std::vector<int>{105, 210, 315, 420, 525}));
    ASSERT_TRUE(server.WaitClosed(1));
    const appserver::Journal journal = server.Snapshot();
    EXPECT_EQ(journal.Count("tcp ", "1   "), 4u);
    ASSERT_EQ(journal.Count("tcp ", "3   "), 5u);
    const std::string number{static_cast<char>(lastIn & 0xFF), static_cast<char>(lastIn >> 8), '\0', '\0'};
    for (const appserver::ReceivedRecord& r : journal.records) {
        if (r.record.Is("tcp", "3")) {
            EXPECT_EQ(r.record.len, 19);
            EXPECT_EQ(r.record.data, number);
        }
    }
}

}  // namespace
