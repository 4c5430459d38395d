#pragma once
// The clock the test server plays its exchange day on (DayEngine.h): the program reads the
// steady clock, a test moves a manual one, so that a day of an hour is played in no time and
// nothing waits for real time to pass. And the server's calendar: the machine's clock read in
// the zone the server declares, whatever zone the machine itself is in.

#include "tests/appserver/DatasetPacket.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace appserver {

// The zone the server stamps its times in, the one its trading parameters declare
// (TIME_SERVER_ZONE): UTC+3, as the minutes to add to its time for UTC. A terminal in another
// zone dates the server's times of day by it.
inline constexpr std::int32_t kServerZoneBias = -180;

// Now on the server's calendar, as a datetime of the tables (DateTimeMs).
inline std::int64_t ServerWallNow() {
    static const std::int64_t kEpoch = DateTimeMs("1970-01-01");
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return kEpoch + sinceEpoch.count() - std::int64_t{kServerZoneBias} * 60000;
}

// How far the server's calendar runs ahead of the machine's local time now, in milliseconds:
// what a test adds to a local time to compare it with one the server stamped.
inline std::int64_t ServerZoneAheadMs() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (-std::int64_t{kServerZoneBias} * 60 - local.tm_gmtoff) * 1000;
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

}  // namespace appserver
