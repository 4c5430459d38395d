// The store's work time: the local clock against the trading systems' windows, moved onto the
// server's clock when the workstation asks for it, and the local zone's bias that moves it.

#include "session/store/d_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/Clock.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/T_system_control.h"
#include "tests/support/LogRecorder.h"

namespace {

// Moves the manual clock on to the next local time of day given (to the millisecond).
void AdvanceTo(ManualClock& clock, int hour, int min, int sec, int msec) {
    const TDateTime target = EncodeTime(hour, min, sec, msec);
    // A second pass mends a change of the zone's offset on the way (summer time).
    for (int pass = 0; pass < 3; ++pass) {
        int h = 0, m = 0, s = 0, ms = 0;
        DecodeTime(ClockDateTime(), h, m, s, ms);
        double days = target - EncodeTime(h, m, s, ms);
        if (days == 0) return;
        if (days < 0) days += 1;
        clock.Advance(std::chrono::milliseconds(std::llround(days * kMSecsPerDay)));
    }
}

std::int32_t gBias = 0;
std::int32_t FixedBias() { return gBias; }

TEST(WorkTime, TheWindowsOnTheLocalOrTheServersClock) {
    const LogKindsKept kinds;
    set_time_zone_bias_probe(&FixedBias);
    T_system_control settings("/nonexistent/work-time.ini");
    struct Case {
        const char* name;
        bool timeZone;
        std::int32_t bias;
        std::int32_t zone;
        TDateTime begin;
        TDateTime end;
        int h, m, s, ms;  // the local clock
        bool inside;
    };
    const TDateTime b0850 = EncodeTime(8, 50, 0, 0), e1830 = EncodeTime(18, 30, 0, 0);
    const Case cases[] = {
        {"the end included", false, 0, -180, b0850, e1830, 18, 30, 0, 0, true},
        {"a millisecond after", false, 0, -180, b0850, e1830, 18, 30, 0, 1, false},
        {"the beginning included", false, 0, -180, b0850, e1830, 8, 50, 0, 0, true},
        {"before it", false, 0, -180, b0850, e1830, 8, 49, 59, 999, false},
        {"the server three hours east", true, 0, -180, EncodeTime(14, 55, 0, 0), EncodeTime(15, 5, 0, 0), 12, 0, 0, 0,
         true},
        {"not moved the other way", true, 0, -180, EncodeTime(8, 55, 0, 0), EncodeTime(9, 5, 0, 0), 12, 0, 0, 0, false},
        {"the same zone", true, -180, -180, b0850, e1830, 18, 30, 0, 1, false},
        {"over midnight", true, 0, -20, EncodeTime(0, 5, 0, 0), EncodeTime(0, 15, 0, 0), 23, 50, 0, 0, true},
        {"back over midnight", true, -60, 0, EncodeTime(23, 0, 0, 0), EncodeTime(23, 30, 0, 0), 0, 10, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.time_zone = c.timeZone;
        SetSystemControl(&settings);
        gBias = c.bias;
        ManualClock clock;
        AdvanceTo(clock, c.h, c.m, c.s, c.ms);
        Ttuz_database_xran store;
        store.workTimeWindows = {{c.begin, c.end, c.zone}, {0, 0, 0}};
        EXPECT_EQ(store.in_work_time(), c.inside);
        SetSystemControl(nullptr);
    }
    set_time_zone_bias_probe(nullptr);
}

TEST(WorkTime, NoWindowOrOnlySkippedOnesIsNoWorkTime) {
    Ttuz_database_xran store;
    EXPECT_FALSE(store.in_work_time());
    store.workTimeWindows = {{0, 0, -180}};
    EXPECT_FALSE(store.in_work_time());
}

// UTC minus local time, in minutes: the local zone's offset as the C library tells it, turned round.
TEST(WorkTime, TheLocalBiasIsUtcMinusLocalTime) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(get_time_zone_bias(), -static_cast<std::int32_t>(local.tm_gmtoff / 60));
}

}  // namespace
