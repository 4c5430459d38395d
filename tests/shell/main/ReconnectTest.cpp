// The heartbeat's reconnect attempts as the client's reconnect answers them: a link that never
// came up is tried at once, a failed attempt puts the next one 10 s plus the reconnect delay
// away, a link that is down again after an attempt that succeeded waits the delay, and an attempt
// the store's work time holds back is asked for again at the next tick, on the process clock. A
// link whose socket dropped keeps its session until a tick finds the peer lost and resets it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "net/TDataTCP.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/TCP_autorisation.h"
#include "session/store/d_server.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "tests/appserver/AppServer.h"
#include "tests/net/LinkFakes.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/SessionWiring.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr int kHungMs = 60000;  // only ends a hung test

struct Step {
    std::chrono::milliseconds advance;
    int attempts;  // after the tick that follows
};

// Moves the clock on by each step's time and ticks once after each, expecting the attempts made
// by then.
void Ticks(ManualClock& clock, TMonitorHeartbeat& heartbeat, const int& attempts, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        clock.Advance(step.advance);
        heartbeat.MainTimerProc();
        EXPECT_EQ(attempts, step.attempts) << step.advance.count();
    }
}

class Reconnect : public ::testing::Test {
protected:
    void SetUp() override {
        prog_terminating = false;
        restart_active = false;
        client_outdated = false;
        TDataTCP::connectCount = 0;
        init_count = 0;
        WireTestSession("demo", user, session, services, true);
        xran_create(nullptr, nullptr);
    }
    void TearDown() override {
        cl_disconnect(false);
        SetClientSession(nullptr);
        xran_free();
        TDataTCP::connectCount = 0;
        init_count = 0;
    }

    const bool app = uitest::WidgetApp();
    // For a test whose link connects: it outlives the session, whose link's threads read it.
    std::optional<ManualClock> linkClock;
    LogLines log;
    T_tuz_shi_user user;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session{&user, [](const std::string&) {}, &crypto};
    decoderfakes::FakeDecoderServices services;
};

TEST_F(Reconnect, AFailedAttemptIsRetriedNoEarlierThanTenSecondsPlusTheDelayLater) {
    ManualClock clock;
    TMonitorHeartbeat heartbeat(services);
    int attempts = 0;
    heartbeat.reconnect = [&] { return ++attempts, false; };
    heartbeat.reconnectDelaySeconds = 5;
    // The drop as a tick saw it 6 s ago: past the delay, the first attempt comes at once.
    heartbeat.disconnect_time = ClockDateTime() - 6.0 / 86400.0;
    heartbeat.MainTimerProc();
    ASSERT_EQ(attempts, 1);
    Ticks(clock, heartbeat, attempts,
          {
              {10s, 1},
              {4900ms, 1},  // 14.9 s after the failure
              {200ms, 2},   // 15.1 s: the second attempt, which fails too
              {14900ms, 2},
              {200ms, 3},
          });
}

TEST_F(Reconnect, ASoftRestartIsForTheNextConnectOnly) {
    appserver::AppServer server;
    server.Start();
    user.port = server.Port();
    // The trader's Disconnect without Ctrl asked for a soft restart: the connect that follows
    // takes it, and a later drop restarts hard again, through the server list.
    restart_soft = true;
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    EXPECT_FALSE(restart_soft.load());
}

TEST_F(Reconnect, AReconnectThatLeavesTheLinkDownWaitsTheDelayInsteadOfComingAtEveryTick) {
    ManualClock clock;
    TMonitorHeartbeat heartbeat(services);
    int attempts = 0;
    // Each attempt succeeds, yet no link is up at the next tick: as if it dropped at once.
    heartbeat.reconnect = [&] { return ++attempts, true; };
    heartbeat.reconnectDelaySeconds = 5;
    // The link never came up: the first tick tries at once.
    heartbeat.MainTimerProc();
    ASSERT_EQ(attempts, 1);
    Ticks(clock, heartbeat, attempts,
          {
              {200ms, 1},  // the tick that finds the link down again: the delay counts from here
              {4900ms, 1},
              {200ms, 2},  // 5.1 s after it
              {200ms, 2},
              {4900ms, 2},
              {200ms, 3},
          });
}

TEST_F(Reconnect, ATerminalStartedWhileTheServerIsDownConnectsByItselfOnceTheServerIsUp) {
    linkClock.emplace();
    std::optional<testsupport::ClosedPort> down(std::in_place);
    const std::uint16_t port = down->port();
    user.port = port;
    // The start's own connect finds no server.
    ASSERT_FALSE(cl_connect(false)) << log.Dump();
    TMonitorHeartbeat heartbeat(services);
    int attempts = 0;
    heartbeat.reconnect = [&] { return ++attempts, cl_connect(false); };
    heartbeat.reconnectDelaySeconds = 4;
    // No drop was ever seen: the first tick tries at once, and fails.
    heartbeat.MainTimerProc();
    ASSERT_EQ(attempts, 1);
    EXPECT_FALSE(cl_is_connected());

    down.reset();
    appserver::ServerOptions options;
    options.port = port;
    appserver::AppServer server(options);
    server.Start();
    linkClock->Advance(13900ms);
    heartbeat.MainTimerProc();
    EXPECT_EQ(attempts, 1);
    // 14.1 s after the failure, past 10 s plus the delay: connected without anybody's click.
    linkClock->Advance(200ms);
    heartbeat.MainTimerProc();
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(cl_is_connected()) << log.Dump();
    EXPECT_TRUE(server.WaitConnection(1));
}

TEST_F(Reconnect, AnAttemptTheWorkTimeHoldsBackIsAskedForAgainAtTheNextTick) {
    ManualClock clock;
    TMonitorHeartbeat heartbeat(services);
    int attempts = 0;
    heartbeat.reconnect = [&] { return ++attempts, false; };
    heartbeat.reconnectDelaySeconds = 5;
    // After a full start both counts are up: the store's work time decides, and it is over.
    TDataTCP::connectCount = 1;
    init_count = 1;
    Ttuz_database_xran& store = *tuz_database_xran();
    store.workTimeWindows.clear();
    heartbeat.MainTimerProc();
    clock.Advance(200ms);
    heartbeat.MainTimerProc();
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(heartbeat.disconnect_time, 0);
    // The work time begins: the very next tick tries, well within the reconnect delay.
    store.workTimeWindows = {{0, 1, 0}};
    clock.Advance(200ms);
    heartbeat.MainTimerProc();
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(TDataTCP::connectCount.load(), 0);
    EXPECT_EQ(init_count.load(), 0);
}

TEST_F(Reconnect, ALinkWhoseSocketDroppedKeepsItsSessionUntilATickFindsThePeerLost) {
    appserver::AppServer server;
    server.Start();
    user.port = server.Port();
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    ASSERT_TRUE(server.WaitConnection(1));
    TMonitorHeartbeat heartbeat(services);
    heartbeat.noReconnect = true;  // the supervision's check alone
    server.Close(0);
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_connection_lost(); })) << log.Dump();
    EXPECT_FALSE(cl_is_connected());
    EXPECT_TRUE(cl_link_connected());
    heartbeat.MainTimerProc();
    EXPECT_FALSE(cl_link_connected());
}

}  // namespace
