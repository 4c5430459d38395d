#pragma once
// The clock the test server plays its exchange day on (DayEngine.h): the program reads the
// steady clock, a test moves a manual one, so that a day of an hour is played in no time and
// nothing waits for real time to pass. And the server's calendar, the day's one clock: the day's
// start on the machine's own calendar moved on by the day's clock, which every time the server
// sends is read from.

#include "tests/appserver/DatasetPacket.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace appserver {

// The server plays its day in the zone of the machine it runs on, which its trading parameters
// declare (TIME_SERVER_ZONE, {server_zone} in the scenarios' tables): a terminal on the machine,
// which compares the server's times of day with its own clock, finds them in its own zone,
// whatever zone that is.

// The machine's zone now, as the minutes to add to its local time for UTC (the Windows
// convention of TIME_SERVER_ZONE: -180 for UTC+3).
inline std::int32_t LocalZoneBias() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int32_t>(-local.tm_gmtoff / 60);
}

// Now on the server's calendar, the machine's local time, as a datetime of the tables (DateTimeMs).
inline std::int64_t ServerWallNow() {
    static const std::int64_t kEpoch = DateTimeMs("1970-01-01");
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    return kEpoch + sinceEpoch.count() + std::int64_t{local.tm_gmtoff} * 1000;
}

class DayClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~DayClock() = default;
    virtual TimePoint now() const = 0;
};

class SteadyDayClock final : public DayClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// Stands where it is put: a test's thread moves it while the server's thread reads it, so the
// time is one atomic count.
class ManualDayClock final : public DayClock {
public:
    explicit ManualDayClock(TimePoint start = TimePoint{}) : ticks_(start.time_since_epoch().count()) {}

    TimePoint now() const override { return TimePoint(TimePoint::duration(ticks_.load())); }
    void Set(TimePoint at) { ticks_.store(at.time_since_epoch().count()); }
    void Advance(TimePoint::duration by) { ticks_.fetch_add(by.count()); }

private:
    std::atomic<TimePoint::rep> ticks_;
};

// The day's one clock as a calendar: the datetime (DateTimeMs) the day's clock shows, from the
// day's start at `startWall`. Without a clock, the machine's own calendar (ServerWallNow).
struct DayCalendar {
    const DayClock* clock = nullptr;
    DayClock::TimePoint start{};
    std::int64_t startWall = 0;

    std::int64_t Now() const {
        if (!clock) return ServerWallNow();
        return startWall + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start).count();
    }
};

}  // namespace appserver
