#pragma once
// The clock the test server plays its exchange day on (DayEngine.h): the program reads the
// steady clock, a test moves a manual one, so that a day of an hour is played in no time and
// nothing waits for real time to pass.

#include <atomic>
#include <chrono>

namespace appserver {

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
