// The connected client's periodic duties: the automatic disconnect's schedule as a table of times
// of day, its step (waiting records, a running restart, soft and hard, a raising restart), and
// the server time synchronisation played against the test application server's clock scripts.

#include "shell/main/ServerTimeSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/TDataTCP.h"
#include "platform/Clock.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/Tclient_full_description.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/ServerSessionFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "ui/controls/ServerClock.h"

namespace {

constexpr int kHungMs = 60000;  // only ends a hung test
constexpr const char* kNextLine = "txt|Следующее время разрыва соединения: ";

TDateTime Hm(int hour, int minute) { return EncodeTime(hour, minute, 0, 0); }

// The main window as the disconnect sees it: a target whose timer ticks run the step.
class MainWindow : public MessageTarget {
public:
    MainWindow() { CreateHandle(); }
    ~MainWindow() override { DestroyHandle(); }
    // Whether the disconnect timer runs; it stops it.
    bool TimerRuns() { return KillTimer(Handle(), kAutoDisconnectTimerId); }

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        if (msg == WM_TIMER && wParam == kAutoDisconnectTimerId) AutoDisconnectStep(Handle());
        return 0;
    }
};

class AutoDisconnect : public ::testing::Test {
protected:
    void SetUp() override {
        SetSystemControl(&settings);
        settings.AutoDisconnect = true;
        SetAutoDisconnectRestart([this](bool soft) {
            restarts.push_back(soft);
            if (raise) throw std::runtime_error("restart failed");
        });
    }
    void TearDown() override {
        SetAutoDisconnectRestart(nullptr);
        SetSystemControl(nullptr);
        AutoDisconnectSchedule = {};
    }

    void SetPeriod(int minutes) {
        settings.AutoDCPeriod = minutes;
        settings.autoDCPeriodDays = minutes / 1440.0;
    }
    // Moves the manual clock on to the next moment the local clock shows timeOfDay; a second
    // pass mends a change of the local offset on the way.
    void AdvanceTo(TDateTime timeOfDay) {
        for (int pass = 0; pass < 2; ++pass) {
            const TDateTime now = ClockDateTime();
            double days = timeOfDay - (now - std::floor(now));
            if (days < 0) days += 1;
            clock.Advance(std::chrono::milliseconds(std::llround(days * 86400000)));
        }
    }

    const bool app = (testsupport::CoreApp(), true);
    T_system_control settings;
    ManualClock clock;
    LogLines log;
    MainWindow window;
    std::vector<bool> restarts;  // soft or not, one a restart
    bool raise = false;
};

TEST_F(AutoDisconnect, TheNextDisconnectFromTheSettingsAndTheLastOne) {
    const struct Case {
        const char* name;
        bool on;
        bool window;  // 08:00-20:00
        int period;   // minutes
        TDateTime at;
        TDateTime lastTime;  // of day, the last disconnect's; 0 none
        const char* next;    // nothing scheduled when empty
    } cases[] = {
        {"first time inside the window", true, true, 60, Hm(10, 17), 0, "11:00:00"},
        {"after a disconnect at 11:00", true, true, 60, Hm(11, 0) + 1e-6, Hm(11, 0), "12:00:00"},
        {"the window's last slot", true, true, 60, Hm(19, 30), 0, "20:00:00"},
        {"past the last slot: the next start", true, true, 60, Hm(20, 10), 0, "08:00:00"},
        {"after the last slot's disconnect", true, true, 60, Hm(20, 0) + 1e-6, Hm(20, 0), "08:00:00"},
        {"before the window", true, true, 60, Hm(7, 0), 0, "08:00:00"},
        {"without the window", true, false, 30, Hm(9, 10), 0, "09:30:00"},
        {"switched off", false, true, 60, Hm(10, 17), 0, ""},
        {"no period", true, false, 0, Hm(10, 17), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.AutoDisconnect = c.on;
        settings.AutoDCTimeActive = c.window;
        SetPeriod(c.period);
        AdvanceTo(c.at);
        AutoDisconnectSchedule = {};
        if (c.lastTime > 0) AutoDisconnectSchedule = {std::floor(ClockDateTime()) + c.lastTime, c.lastTime, Hm(8, 0)};
        const std::size_t from = log.Size();
        ScheduleAutoDisconnect(window.Handle(), 0);
        if (*c.next) {
            EXPECT_EQ(log.Containing(kNextLine + std::string(c.next), from), 1) << log.Dump();
        } else {
            EXPECT_EQ(log.Containing(kNextLine, from), 0);
        }
        EXPECT_EQ(window.TimerRuns(), *c.next != 0);
    }
}

TEST_F(AutoDisconnect, OutsideTheWindowOnlyWhenItIsOn) {
    settings.AutoDCTimeActive = true;
    EXPECT_TRUE(AutoDCOutsideWindow(Hm(7, 59)));
    EXPECT_FALSE(AutoDCOutsideWindow(Hm(8, 0)));
    EXPECT_FALSE(AutoDCOutsideWindow(Hm(20, 0)));
    EXPECT_TRUE(AutoDCOutsideWindow(Hm(20, 1)));
    settings.AutoDCTimeActive = false;
    EXPECT_FALSE(AutoDCOutsideWindow(Hm(23, 0)));
}

TEST_F(AutoDisconnect, ASoftOrHardRestartRemembersItsTime) {
    settings.AutoDCTimeActive = false;
    SetPeriod(30);
    for (const bool soft : {true, false}) {
        settings.AutoDCSoft = soft;
        AdvanceTo(Hm(9, 30));
        restarts.clear();
        AutoDisconnectStep(window.Handle());
        EXPECT_EQ(restarts, std::vector<bool>{soft});
        EXPECT_EQ(log.Count(std::string("txt|Автоматический разрыв соединения с сервером (") +
                            (soft ? "мягкий" : "жесткий") + " рестарт)"),
                  1);
        EXPECT_NEAR(AutoDisconnectSchedule.LastDisconnect, ClockDateTime(), 1e-9);
        EXPECT_NEAR(AutoDisconnectSchedule.LastDisconnectTime, Hm(9, 30), 1e-6);
        EXPECT_TRUE(window.TimerRuns());
    }
    EXPECT_EQ(log.Count(std::string(kNextLine) + "10:00:00"), 2) << log.Dump();
}

TEST_F(AutoDisconnect, ARaisingRestartStillSchedulesTheNext) {
    settings.AutoDCTimeActive = false;
    SetPeriod(30);
    AdvanceTo(Hm(9, 10));
    raise = true;
    EXPECT_THROW(AutoDisconnectStep(window.Handle()), std::runtime_error);
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_EQ(log.Count(std::string(kNextLine) + "09:30:00"), 1) << log.Dump();
    EXPECT_TRUE(window.TimerRuns());
}

TEST_F(AutoDisconnect, ARunningRestartOrConnectPostponesItBySeconds) {
    for (std::atomic<bool>* flag : {&restart_active, &TDataTCP::connecting}) {
        *flag = true;
        const std::size_t from = log.Size();
        AutoDisconnectStep(window.Handle());
        *flag = false;
        EXPECT_EQ(log.Containing("txt|Разрыв соединения с сервером блокирован на 1000 мсек (идёт рестарт)", from), 1);
        EXPECT_TRUE(restarts.empty());
        EXPECT_EQ(log.Containing(kNextLine, from), 0);  // a second on, not the next period
        EXPECT_TRUE(window.TimerRuns());
    }
}

TEST_F(AutoDisconnect, WaitingRecordsPostponeItUntilTheyAreDispatched) {
    T_tuz_shi_user user;
    user.user_name = "trader";
    Tclient_full_description session{&user, [](const std::string&) {}};
    SetClientSession(&session);
    session.message_add(decoderfakes::Rec(1, 0, "tst ", "1   ", 20));
    session.message_add(decoderfakes::Rec(1, 0, "tst ", "1   ", 20));
    const std::string blocked =
        "txt|Разрыв соединения с сервером блокирован на 1000 мсек (не выбрана очередь сообщений C:2)";
    AutoDisconnectStep(window.Handle());
    EXPECT_EQ(log.Count(blocked), 1);
    // Each tick a second later tries again, until the records are gone.
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return log.Count(blocked) >= 2; })) << log.Dump();
    EXPECT_TRUE(restarts.empty());
    decoderfakes::FakeDecoderServices services;
    user_message_obrab(services);  // the link is not ready: they go unread
    ASSERT_EQ(cl_message_count(), 0);
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return !restarts.empty(); })) << log.Dump();
    window.TimerRuns();
    SetClientSession(nullptr);
}

// The synchronisation against the test application server's clock scripts, with the program's
// clock record put back afterwards.
class TimeSync : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        UseProcedures({"art_sp_get_server_time", "art_sp_update_sync_stat"});
        saved_ = ServerClock;
    }
    void TearDown() override {
        ServerClock = saved_;
        set_cur_torg_system_source(nullptr);
        set_request_pause_lookup(nullptr);
        ServerSession::TearDown();
    }

    TServerClockData saved_;
};

TEST_F(TimeSync, TheMeasurementIsStoredReportedAndLogged) {
    Connect("demo-day/clock", {{"{server_time_offset}", "3600000"}});
    ServerClock.RatioAvg = 1;
    ServerTimeSynchronization();
    // The server's clock runs an hour ahead of its calendar, which is the local time.
    const double aheadSec = 3600;
    EXPECT_NEAR(ServerClock.DeltaSec, -aheadSec, ServerClock.FaultSec + 0.002) << log.Dump();
    EXPECT_GT(ServerClock.ServerTime, 0);
    EXPECT_EQ(log.Containing("|ServerTimeSynchronization --> DELTA="), 1);
    EXPECT_EQ(log.Count("|" + SyncStatLine(ServerClock)), 1) << log.Dump();
    EXPECT_EQ(ServerClock.RatioAvg, 0);  // the server's statistics replaced it
    const std::vector<appserver::RequestFields> asked = server.Snapshot().requests;
    ASSERT_FALSE(asked.empty());
    T_ClientSocketData socket;
    ASSERT_NE(cl_get_socket_data(socket), nullptr);
    EXPECT_EQ(asked.back().param.rfind("'" + SyncConnectionText(socket) + "',", 0), 0u) << asked.back().param;
    EXPECT_EQ(log.Containing("error|"), 0);
}

TEST_F(TimeSync, NoTimeStoresNothingAndLogsTheReason) {
    Connect("demo-day/clock-error");
    ServerClock.DeltaSec = 7;
    ServerTimeSynchronization();
    EXPECT_EQ(ServerClock.DeltaSec, 7);
    EXPECT_EQ(log.Containing("ServerTimeSynchronization -->"), 0);
    EXPECT_EQ(log.Count("error|ServerTimeSynchronization: Процедура недоступна трейдеру"), 1) << log.Dump();
}

}  // namespace
