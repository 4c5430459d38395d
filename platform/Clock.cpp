/*
 * Supplies the process's time and its timed waits through one replaceable clock. ProcessClock
 * returns the clock in installed, or the real one when that is null; ShiftedClock and ManualClock
 * put themselves there when made and restore the former one when destroyed, so nested clocks must
 * end in reverse order. ManualClock lists each running wait under lock_: advancing wakes those
 * whose deadline has come, and WaitForWaiter reads the same list to see how far ahead the next one
 * lies.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/MessageLoop.h"

namespace {

// The installed manual clock; none: the real one.
std::atomic<Clock*> installed{nullptr};

RealClock& TheRealClock() {
    static RealClock clock;
    return clock;
}

// How often a wait on the manual clock looks at the time by itself. Advance wakes the waits at
// once, but it cannot take a waiter's own lock (that would order it against the waiter's other
// locks), so a wake that comes between a waiter's look at the time and its wait is seen at the
// end of this real slice.
constexpr std::chrono::milliseconds kManualSlice{10};

}  // namespace

// The acquire pairs with the exchange in the constructors, so a thread that sees a new clock also
// sees the members made before it was installed.
Clock& ProcessClock() {
    Clock* manual = installed.load(std::memory_order_acquire);
    return manual ? *manual : TheRealClock();
}

std::int64_t ClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ProcessClock().Now().time_since_epoch()).count();
}

TDateTime ClockDateTime() { return ClockDateTime(ProcessClock().WallNow()); }

TDateTime ClockDateTime(Clock::WallPoint wall) { return SystemClockToDateTime(wall); }

Clock::TimePoint RealClock::Now() const { return std::chrono::steady_clock::now(); }

Clock::WallPoint RealClock::WallNow() const { return std::chrono::system_clock::now(); }

bool RealClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                          const std::function<bool()>& done) {
    return cv.wait_until(lock, deadline, done);
}

bool RealClock::PumpUntil(TimePoint deadline, const std::function<bool()>& done) {
    // Rounded up so the pump does not end early: 0.4 ms left becomes 1 ms, not 0. A deadline
    // already past gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now()).count();
    return pumpFor(static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX)), done);
}

// The shift is fixed once: asked for 10:00 when the real time is 14:30, it is minus 4.5 hours, and
// a minute later the clock shows 10:01.
ShiftedClock::ShiftedClock(TDateTime localNow)
    : shift_(DateTimeToSystemClock(localNow) - std::chrono::system_clock::now()),
      previous_(installed.exchange(this, std::memory_order_acq_rel)) {}

ShiftedClock::~ShiftedClock() { installed.store(previous_, std::memory_order_release); }

// Goes to the real clock directly; ProcessClock would return this object again and recurse without
// end.
Clock::TimePoint ShiftedClock::Now() const { return TheRealClock().Now(); }

Clock::WallPoint ShiftedClock::WallNow() const { return TheRealClock().WallNow() + shift_; }

bool ShiftedClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                             const std::function<bool()>& done) {
    return TheRealClock().WaitUntil(lock, cv, deadline, done);
}

bool ShiftedClock::PumpUntil(TimePoint deadline, const std::function<bool()>& done) {
    return TheRealClock().PumpUntil(deadline, done);
}

// Keeps a wait in the clock's list while it runs.
class ManualClock::Registration {
public:
    Registration(ManualClock& clock, TimePoint deadline, std::condition_variable* cv) : clock_(clock) {
        std::lock_guard<std::mutex> g(clock_.lock_);
        id_ = clock_.nextWait_++;
        clock_.waits_.emplace(id_, Wait{deadline, cv});
        clock_.changed_.notify_all();
    }
    ~Registration() {
        std::lock_guard<std::mutex> g(clock_.lock_);
        clock_.waits_.erase(id_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    ManualClock& clock_;
    std::uint64_t id_ = 0;
};

ManualClock::ManualClock()
    : now_(std::chrono::steady_clock::now()),
      start_(now_),
      wallStart_(std::chrono::system_clock::now()),
      previous_(installed.exchange(this, std::memory_order_acq_rel)) {}

ManualClock::~ManualClock() { installed.store(previous_, std::memory_order_release); }

Clock::TimePoint ManualClock::Now() const {
    std::lock_guard<std::mutex> g(lock_);
    return now_;
}

// Calendar time is the start plus the time advanced: after Advance of 5 s and MoveWall of minus 1
// h, it reads the start minus 59 min 55 s.
Clock::WallPoint ManualClock::WallNow() const {
    std::lock_guard<std::mutex> g(lock_);
    return wallStart_ + std::chrono::duration_cast<WallPoint::duration>(now_ - start_);
}

void ManualClock::MoveWall(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> g(lock_);
    wallStart_ += by;
}

// The jump comes before the first look at done(), so with jumping on, time moves even if done()
// already holds. In the loop done() is asked first, so it wins over a deadline reached at the same
// moment.
bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                            const std::function<bool()>& done) {
    Registration waiting(*this, deadline, &cv);
    JumpTo(deadline);
    for (;;) {
        if (done()) return true;
        if (Now() >= deadline) return false;
        cv.wait_for(lock, kManualSlice);
    }
}

bool ManualClock::PumpUntil(TimePoint deadline, const std::function<bool()>& done) {
    Registration waiting(*this, deadline, nullptr);
    JumpTo(deadline);
    // done may be empty, which makes this a plain pause that ends with false. Otherwise done() is
    // called once more after the loop, so it must bear repeated calls.
    const auto over = [&] { return (done && done()) || Now() >= deadline; };
    while (!pumpFor(static_cast<int>(kManualSlice.count()), over))
        if (ApplicationTerminated()) return false;
    return done && done();
}

void ManualClock::Advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> g(lock_);
    AdvanceLocked(by);
}

void ManualClock::SetJumpToDeadlines(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    jump_ = on;
}

// Comparison and move share one lock: two waits for the same deadline 50 ms ahead move time by 50
// ms in total, not 100.
void ManualClock::JumpTo(TimePoint deadline) {
    std::lock_guard<std::mutex> g(lock_);
    if (jump_ && deadline > now_) AdvanceLocked(deadline - now_);
}

void ManualClock::AdvanceLocked(std::chrono::steady_clock::duration by) {
    now_ += by;
    // Notified under the clock's lock, which a wait holds while it leaves the list: its
    // condition still exists.
    for (const auto& [id, wait] : waits_)
        if (wait.cv && wait.deadline <= now_) wait.cv->notify_all();
    changed_.notify_all();
}

std::optional<std::chrono::milliseconds> ManualClock::WaitForWaiter(std::chrono::milliseconds hungLimit,
                                                                    std::chrono::milliseconds beyond) {
    std::unique_lock<std::mutex> g(lock_);
    std::optional<std::chrono::milliseconds> ahead;
    // Rebuilds ahead at each wake, since waits may have ended meanwhile. With deadlines 50, 200
    // and 900 ms ahead and beyond at 100 ms, the answer is 200, counted from now and not from now
    // plus beyond.
    const auto nearest = [&] {
        ahead.reset();
        for (const auto& [id, wait] : waits_)
            if (wait.deadline > now_ + beyond) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait.deadline - now_);
                if (!ahead || left < *ahead) ahead = left;
            }
        return ahead.has_value();
    };
    changed_.wait_for(g, hungLimit, nearest);
    return ahead;
}
