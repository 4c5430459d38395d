// The heartbeat: the message timer tells the windows once per emptying of the buffer, and the
// main timer alone takes a session from the service list to a ready store over the real link to
// the test application server's demo day, then keeps its tables fresh through the worker.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/net/LinkFakes.h"
#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/SessionWiring.h"
#include "session/client/Tclient_full_description.h"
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
    crypto.Add(0, "APSERV");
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

}  // namespace
