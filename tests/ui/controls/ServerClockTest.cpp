// The server clock copy: a measurement stored with its fault and ratio, the synchronised time
// read from the monotonic counter, and the three clock procedures played end to end against the
// test application server's demo day (the clock scripts and their variants).

#include "ui/controls/ServerClock.h"

#include "foundation/mxUtils.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/session/ServerSessionFixtures.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

constexpr double kSecond = 1.0 / 86400;

TEST(ServerClock, AMeasurementKeepsItsMiddleFaultAndRatio) {
    const TDateTime noon = EncodeDate(2026, 12, 14) + 0.5;
    const struct Case {
        double serverAfterNoon;  // seconds
        std::int64_t counterBefore, counterAfter, syncCounter;
        double ratio;
        const char* line;
    } cases[] = {
        {0.5, 1000, 3001, 2000, 0.25, "ServerTimeSynchronization --> DELTA=00:00:00.500 (± 1.000)  RATIO=0.25"},
        {-10, -3, -4, -3, 0, "ServerTimeSynchronization --> DELTA=00:00:11.000 (± 1.000)"},  // before the question
        {0, 7, 8, 7, 0, "ServerTimeSynchronization --> DELTA=00:00:01.000 (± 1.000)"},       // on its edge
    };
    for (const Case& c : cases) {
        TServerClockData clock;
        InitHiResClock(clock);
        clock.RatioAvg = 0.5;  // the server's statistics stay
        const std::string line = StoreClockMeasurement(clock, noon, noon + 2 * kSecond, c.counterBefore, c.counterAfter,
                                                       noon + c.serverAfterNoon * kSecond);
        EXPECT_EQ(line, c.line);
        EXPECT_NEAR(clock.LocalTime, noon + kSecond, 1e-9);
        EXPECT_NEAR(clock.DeltaSec, 1 - c.serverAfterNoon, 1e-4);
        EXPECT_NEAR(clock.Fault, kSecond, 1e-12);
        EXPECT_NEAR(clock.FaultSec, 1, 1e-4);
        EXPECT_NEAR(clock.Ratio, c.ratio, 1e-4) << c.line;
        EXPECT_EQ(clock.SyncCounter, c.syncCounter) << c.line;
        EXPECT_EQ(clock.RatioAvg, 0.5);
    }
}

TEST(ServerClock, TheSynchronisedTimeRunsWithTheCounterPastMidnight) {
    ManualClock manual;
    TServerClockData clock;
    InitHiResClock(clock);
    EXPECT_EQ(clock.Frequency, 1000000000);
    // The server showed 23:59:59 a second later than the local clock.
    clock.LocalTime = EncodeDate(2026, 12, 14) + 86398 * kSecond;
    clock.Delta = -kSecond;
    clock.SyncCounter = clock.ReadCounter();
    int hooked = 0;
    EXPECT_NEAR(GetSyncedTime(clock, [&] { ++hooked; }), 86399 * kSecond, 1e-9);
    manual.Advance(std::chrono::milliseconds(1500));
    const double afterMidnight = GetSyncedTime(clock, [&] { ++hooked; });
    EXPECT_NEAR(afterMidnight, 0.5 * kSecond, 1e-9);
    EXPECT_EQ(hooked, 2);

    // The millisecond counter a clock without a fine one falls back on.
    std::int64_t ticks = 5000;
    clock.Frequency = 1000;
    clock.ReadCounter = [&] { return ticks; };
    clock.SyncCounter = 5000;
    clock.LocalTime = 0.25;
    clock.Delta = 0;
    ++ticks;
    EXPECT_NEAR(GetSyncedTime(clock), 0.25 + 0.001 * kSecond, 1e-12);
}

TEST(ServerClock, StatisticsNeedARecordAndALink) {
    std::string error = "old";
    EXPECT_FALSE(UpdateSyncStat(nullptr, error));
    EXPECT_EQ(error, "AData=nil");
    TServerClockData clock;
    clock.DeltaMin = clock.DeltaMax = clock.FaultMin = clock.FaultMax = clock.FaultAvg = 1;
    clock.RatioMin = clock.RatioMax = clock.RatioAvg = 0.5;
    EXPECT_FALSE(UpdateSyncStat(&clock, error));  // no session
    EXPECT_EQ(error, "");
    EXPECT_EQ(clock.DeltaMin + clock.DeltaMax + clock.FaultMin + clock.FaultMax + clock.FaultAvg, 0);
    EXPECT_EQ(clock.RatioMin + clock.RatioMax + clock.RatioAvg, 1.5);
}

TEST(ServerClock, TheConnectionTextCannotEndOrSplitTheParameters) {
    const struct Case {
        T_ClientSocketData data;
        const char* text;
    } cases[] = {
        {{"ws-1", "10.0.0.5", "apserv", "10.0.0.1", 8110}, "WS-1/10.0.0.5-->APSERV/10.0.0.1:8110"},
        {{"o'neil\"pc", "a;b", "Сервер", "", 0}, "O`NEIL`PC/A,B-->СЕРВЕР/:0"},
    };
    for (const Case& c : cases) EXPECT_EQ(SyncConnectionText(c.data), c.text);
}

// The session's widget application comes first, so that the window tests of the same run keep
// theirs.
struct WidgetAppFirst {
    WidgetAppFirst() { uitest::WidgetApp(); }
};

class ClockProcedures : public WidgetAppFirst, public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        UseProcedures({"art_sp_get_server_time", "art_sp_update_sync_stat", "art_sp_sync_aucs"});
        separator_ = GetDecimalSeparator();
    }
    void TearDown() override {
        SetDecimalSeparator(separator_);
        set_cur_torg_system_source(nullptr);
        set_request_pause_lookup(nullptr);
        ServerSession::TearDown();
    }
    std::string LastParam() { return server.Snapshot().requests.back().param; }

    char separator_ = '.';
};

TEST_F(ClockProcedures, TheServersTimeAndTheSynchronisationStatistics) {
    Connect("demo-day/clock", {{"{server_time}", "2026-12-14 23:59:59.500"}});
    std::string error = "old";
    EXPECT_NEAR(GetServerTime(error), EncodeDate(2026, 12, 14) + EncodeTime(23, 59, 59, 500), 1e-9) << log.Dump();
    EXPECT_EQ(error, "");

    TServerClockData clock;
    clock.DeltaSec = 0.5;
    clock.FaultSec = 0.00125;
    clock.Ratio = 0.75;
    clock.RatioAvg = 0.3;
    SetDecimalSeparator(',');
    ASSERT_TRUE(UpdateSyncStat(&clock, error)) << error << log.Dump();
    EXPECT_EQ(GetDecimalSeparator(), '.');
    // The link's two ends, then the measurement in C's %g.
    T_ClientSocketData socket;
    ASSERT_NE(cl_get_socket_data(socket), nullptr);
    EXPECT_EQ(LastParam(), "'" + SyncConnectionText(socket) + "',0.5,0.00125,0.75");
    EXPECT_EQ(clock.DeltaMin, -0.25);
    EXPECT_EQ(clock.DeltaMax, 1.5);
    EXPECT_EQ(clock.FaultMin, 0.002);
    EXPECT_EQ(clock.FaultMax, 0.125);
    EXPECT_EQ(clock.FaultAvg, 0.012);
    EXPECT_EQ(clock.RatioMin, 0.1);
    EXPECT_EQ(clock.RatioMax, 0.9);
    EXPECT_EQ(clock.RatioAvg, 0);  // not answered
    EXPECT_EQ(SyncStatLine(clock),
              "ServerTimeSynchronization --> DELTA(min/max)=(-0.250/1.500)  FAULT(min/max/avg)=(0.002/0.125/0.012)  "
              "RATIO(min/max/avg)=(0.10/0.90/0.00)");

    EXPECT_TRUE(SyncAucsEx("Т", "PSH4", error)) << error;
    EXPECT_EQ(LastParam(), " 'Т', 'PSH4' ");
    EXPECT_TRUE(SyncAucs("Т", "PSH3"));
    EXPECT_EQ(LastParam(), " 'Т', 'PSH3' ");

    // A trading system whose procedures the store does not know.
    set_cur_torg_system_source([] { return std::string("?"); });
    const std::size_t asked = server.Snapshot().requests.size();
    EXPECT_EQ(GetServerTime(error), 0);
    EXPECT_EQ(error, "Не найдена таблица (art_sp_get_server_time)");
    EXPECT_FALSE(UpdateSyncStat(&clock, error));
    EXPECT_EQ(error, "Не найдена таблица (art_sp_update_sync_stat)");
    EXPECT_FALSE(SyncAucsEx("Т", "PSH4", error));
    EXPECT_EQ(error, "Не найдена таблица (art_sp_sync_aucs)");
    EXPECT_EQ(server.Snapshot().requests.size(), asked);

    // Without the link the statistics are not asked for, and their last values are dropped.
    set_cur_torg_system_source([] { return std::string("TORG_COM/MAIN"); });
    cl_disconnect(false);
    clock.DeltaMin = clock.FaultAvg = 1;
    EXPECT_FALSE(UpdateSyncStat(&clock, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(clock.DeltaMin + clock.FaultAvg, 0);
    EXPECT_EQ(clock.RatioMax, 0.9);
    EXPECT_EQ(server.Snapshot().requests.size(), asked);
}

TEST_F(ClockProcedures, TheServersClockMovedByItsOffset) {
    Connect("demo-day/clock", {{"{server_time_offset}", "3600000"}});
    std::string error;
    const TDateTime before = ClockDateTime();
    const TDateTime server = GetServerTime(error);
    const TDateTime after = ClockDateTime();
    EXPECT_EQ(error, "");
    // Within the question, an hour on, on the server's calendar (the local time's); the server's
    // clock shows milliseconds, the local one more.
    const TDateTime ahead = 1.0 / 24;
    EXPECT_GE(server, before + ahead - 0.001 * kSecond) << log.Dump();
    EXPECT_LE(server, after + ahead + 0.001 * kSecond);
}

struct ClockVariant {
    const char* name;
    const char* scenario;
    const char* timeError;
    const char* aucsError;
};

class ClockVariants : public ClockProcedures, public ::testing::WithParamInterface<ClockVariant> {};

TEST_P(ClockVariants, AnAnswerWithoutTheTimeOrWithAnErrorIsNoTime) {
    const ClockVariant& c = GetParam();
    Connect(c.scenario);
    std::string error;
    EXPECT_EQ(GetServerTime(error), 0);
    EXPECT_EQ(error, c.timeError) << log.Dump();
    EXPECT_FALSE(SyncAucsEx("Т", "PSH4", error));
    EXPECT_EQ(error, c.aucsError);
}

INSTANTIATE_TEST_SUITE_P(
    DemoDay, ClockVariants,
    ::testing::Values(
        // No time in the answer; no auction procedure on the server, which reports an error.
        ClockVariant{"NoTime", "demo-day/clock-none", "не возвращено серверное время", "Result=-1"},
        ClockVariant{"Error", "demo-day/clock-error", "Процедура недоступна трейдеру",
                     "Процедура недоступна трейдеру"}),
    [](const ::testing::TestParamInfo<ClockVariant>& info) { return std::string(info.param.name); });

}  // namespace
