// The heartbeat's reconnect attempts as the client's reconnect answers them: a failed attempt
// puts the next one 10 s plus the reconnect delay away, on the process clock.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/Clock.h"
#include "net/TDataTCP.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/TCP_autorisation.h"
#include "session/store/d_server.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "tests/net/LinkFakes.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/SessionWiring.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace std::chrono_literals;

class Reconnect : public ::testing::Test {
protected:
    void SetUp() override {
        prog_terminating = false;
        restart_active = false;
        client_outdated = false;
        TDataTCP::connectCount = 0;
        WireTestSession("demo", user, session, services, true);
        xran_create(nullptr, nullptr);
    }
    void TearDown() override {
        SetClientSession(nullptr);
        xran_free();
    }

    const bool app = uitest::WidgetApp();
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
    const struct Step {
        std::chrono::milliseconds advance;
        int attempts;  // after the tick that follows
    } steps[] = {
        {10s, 1},     {4900ms, 1},  // 14.9 s after the failure
        {200ms, 2},                 // 15.1 s: the second attempt, which fails too
        {14900ms, 2}, {200ms, 3},
    };
    for (const Step& step : steps) {
        clock.Advance(step.advance);
        heartbeat.MainTimerProc();
        EXPECT_EQ(attempts, step.attempts) << step.advance.count();
    }
}

}  // namespace
