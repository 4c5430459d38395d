#pragma once
// The process's clock. Code that decides by time (keep-alives, deadlines, request expiry,
// pauses, reload periods, stopwatches) reads the time here and waits for a time through it,
// never through the standard clocks, so that a test installs a manual clock and moves time on
// instead of sleeping. A limit that only bounds a wait for an event (a poll round, the end of
// a hung test) is no decision by time and keeps the standard clocks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/DateTime.h"

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallPoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // Monotonic: it never goes back.
    virtual TimePoint Now() const = 0;
    // The calendar time, which local date-times are worked out from.
    virtual WallPoint WallNow() const = 0;
    // With lock held (the mutex of cv): waits until done() holds (true) or the clock reaches
    // deadline (false). Whoever makes done() hold does so under the lock and notifies cv.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                           const std::function<bool()>& done) = 0;
    // Pumps the message loop (on the user-interface thread; another thread sleeps) until
    // done() holds (true), the clock reaches deadline or the program ends (false). Without
    // done it is a pause.
    virtual bool PumpUntil(TimePoint deadline, const std::function<bool()>& done) = 0;
};

// The clock of the process: the real one unless a manual clock is installed.
Clock& ProcessClock();
// The process clock's monotonic time in milliseconds, from an arbitrary origin.
std::int64_t ClockMs();
// The local date-time of the process clock's calendar time.
TDateTime ClockDateTime();
// The local date-time of a calendar time the process clock gave (Clock::WallNow), for a caller
// that reads the clock once and works on the point it got.
TDateTime ClockDateTime(Clock::WallPoint wall);

class RealClock final : public Clock {
public:
    TimePoint Now() const override;
    WallPoint WallNow() const override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                   const std::function<bool()>& done) override;
    bool PumpUntil(TimePoint deadline, const std::function<bool()>& done) override;
};

// The real clock with its calendar moved: it shows the local date-time it was given when it was
// made and runs on from there at the real pace, so that a test that works with today's date keeps
// one day whatever the time it runs at, while everything that waits for time sees it pass. While
// one lives it is the process clock, and the clock before it comes back when it ends; code that
// reads the process clock must be finished before it ends.
class ShiftedClock final : public Clock {
public:
    explicit ShiftedClock(TDateTime localNow);
    ~ShiftedClock() override;
    ShiftedClock(const ShiftedClock&) = delete;
    ShiftedClock& operator=(const ShiftedClock&) = delete;

    TimePoint Now() const override;
    WallPoint WallNow() const override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                   const std::function<bool()>& done) override;
    bool PumpUntil(TimePoint deadline, const std::function<bool()>& done) override;

private:
    const WallPoint::duration shift_;
    Clock* const previous_;
};

// A clock that moves only when told to. While one lives it is the process clock, and the clock
// before it comes back when it ends; it starts at the real clock's time. A test drives it: it
// waits until the code under test waits for a time, then advances the clock past that time.
// Code that reads the process clock must be finished before the manual clock ends.
class ManualClock final : public Clock {
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    TimePoint Now() const override;
    WallPoint WallNow() const override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                   const std::function<bool()>& done) override;
    bool PumpUntil(TimePoint deadline, const std::function<bool()>& done) override;

    // Moves time on; the waits whose deadline it reaches end.
    void Advance(std::chrono::milliseconds by);
    // Moves the calendar time alone, as a change of the system time does; the monotonic time
    // and the waits stay as they are.
    void MoveWall(std::chrono::milliseconds by);
    // While on, a wait that begins moves time on to its deadline at once, as if that time passed
    // with nothing happening: for a caller with no thread of its own to drive the clock.
    void SetJumpToDeadlines(bool on);
    // Waits until some thread waits on this clock for a time more than `beyond` after now, and
    // answers how far ahead the nearest such time lies; nothing when none did within hungLimit
    // of real time, which only ends a test that hangs.
    std::optional<std::chrono::milliseconds> WaitForWaiter(std::chrono::milliseconds hungLimit,
                                                           std::chrono::milliseconds beyond = {});

private:
    // One running wait: its deadline and the condition it waits on (none for a pump, which
    // looks at the time by itself).
    struct Wait {
        TimePoint deadline;
        std::condition_variable* cv;
    };
    class Registration;

    // Moves time on to deadline when jumping is on and it lies ahead.
    void JumpTo(TimePoint deadline);
    // Advance's work; lock_ held.
    void AdvanceLocked(std::chrono::steady_clock::duration by);

    TimePoint now_;            // under lock_
    bool jump_ = false;        // under lock_
    const TimePoint start_;    // the real time the clock began at
    WallPoint wallStart_;      // the calendar time at start_, as moved since; under lock_
    mutable std::mutex lock_;  // the time and the running waits, against Advance and WaitForWaiter
    // A wait began or time moved: wakes WaitForWaiter.
    std::condition_variable changed_;
    std::map<std::uint64_t, Wait> waits_;  // under lock_, by the number each wait was given
    std::uint64_t nextWait_ = 0;           // under lock_
    // The clock it replaces. Made last: making it installs this clock, which other threads may
    // read at once, so every other member must be made by then.
    Clock* const previous_;
};
