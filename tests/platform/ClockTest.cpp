// The process clock: the real clock never goes back; a manual clock is the process clock while
// it lives, and its waits end when it is advanced to their deadline and not before.

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Ticks.h"
#include "tests/support/TestSupport.h"

namespace {

using std::chrono::milliseconds;

// The limit of every wait for another thread; it only ends a test that hangs.
constexpr milliseconds kHung{60000};

// One wait for a time on the manual clock, run the way its callers run it: a thread that waits
// on its condition, or the user-interface thread pumping its messages.
enum class WaitKind { Condition, Pump };

// A wait for `deadline` that ends early once `release` is called; true when it ended so.
class ClockWait {
public:
    ClockWait(WaitKind kind, Clock::TimePoint deadline) : kind_(kind), deadline_(deadline) {
        if (kind_ == WaitKind::Condition) thread_ = std::thread([this] { Finish(RunCondition()); });
    }
    ~ClockWait() {
        if (thread_.joinable()) thread_.join();
    }
    // The pump runs on the calling thread, which must be the user-interface thread.
    void RunHere() {
        if (kind_ == WaitKind::Pump) Finish(ProcessClock().PumpUntil(deadline_, [this] { return released_.load(); }));
    }
    void Release() {
        std::lock_guard<std::mutex> g(lock_);
        released_ = true;
        cv_.notify_all();
    }
    std::optional<bool> Result() {
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> g(lock_);
        return result_;
    }
    bool Finished() {
        std::lock_guard<std::mutex> g(lock_);
        return result_.has_value();
    }

private:
    bool RunCondition() {
        std::unique_lock<std::mutex> g(lock_);
        return ProcessClock().WaitUntil(g, cv_, deadline_, [this] { return released_.load(); });
    }
    void Finish(bool result) {
        std::lock_guard<std::mutex> g(lock_);
        result_ = result;
    }

    const WaitKind kind_;
    const Clock::TimePoint deadline_;
    std::mutex lock_;             // the result and the release, against the waiting thread
    std::condition_variable cv_;  // the release, for the waiting thread
    std::atomic<bool> released_{false};
    std::optional<bool> result_;
    std::thread thread_;  // runs a condition wait, as another thread of the program would
};

class ClockWaits : public ::testing::TestWithParam<WaitKind> {
protected:
    void SetUp() override { testsupport::CoreApp(); }
    ManualClock clock;
};

// The other thread of a pumped wait: the test's steps that the user-interface thread cannot run
// while it pumps.
template <class Steps>
void WhilePumping(ClockWait& wait, Steps steps) {
    std::thread driver(steps);
    wait.RunHere();
    driver.join();
}

TEST_P(ClockWaits, EndAtTheDeadlineAndNotBefore) {
    const Clock::TimePoint start = clock.Now();
    ClockWait wait(GetParam(), start + milliseconds(1000));
    std::optional<milliseconds> first, second;
    bool finishedEarly = true;
    const auto steps = [&] {
        first = clock.WaitForWaiter(kHung);
        clock.Advance(milliseconds(999));
        // The wait is still running, one millisecond short of its deadline.
        second = clock.WaitForWaiter(kHung);
        finishedEarly = wait.Finished();
        clock.Advance(milliseconds(1));
    };
    if (GetParam() == WaitKind::Pump)
        WhilePumping(wait, steps);
    else
        steps();
    EXPECT_EQ(first, milliseconds(1000));
    EXPECT_EQ(second, milliseconds(1));
    EXPECT_FALSE(finishedEarly);
    EXPECT_EQ(wait.Result(), false);
    EXPECT_EQ(clock.Now() - start, milliseconds(1000));
}

TEST_P(ClockWaits, EndWhenTheirConditionHoldsWithoutTimeMoving) {
    const Clock::TimePoint start = clock.Now();
    ClockWait wait(GetParam(), start + milliseconds(1000));
    const auto steps = [&] {
        ASSERT_TRUE(clock.WaitForWaiter(kHung));
        wait.Release();
    };
    if (GetParam() == WaitKind::Pump)
        WhilePumping(wait, steps);
    else
        steps();
    EXPECT_EQ(wait.Result(), true);
    EXPECT_EQ(clock.Now(), start);
}

// With nothing to drive the clock, a wait that begins takes the clock on to its deadline.
TEST_P(ClockWaits, EndAtOnceWhenTheClockJumpsToTheirDeadline) {
    const Clock::TimePoint start = clock.Now();
    clock.SetJumpToDeadlines(true);
    {
        ClockWait wait(GetParam(), start + milliseconds(1000));
        wait.RunHere();
        EXPECT_EQ(wait.Result(), false);
    }
    EXPECT_EQ(clock.Now() - start, milliseconds(1000));
    // A deadline already passed leaves the time as it is.
    ClockWait passed(GetParam(), start + milliseconds(400));
    passed.RunHere();
    EXPECT_EQ(passed.Result(), false);
    EXPECT_EQ(clock.Now() - start, milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClockWaits, ::testing::Values(WaitKind::Condition, WaitKind::Pump),
                         [](const auto& info) { return info.param == WaitKind::Pump ? "Pump" : "Condition"; });

TEST(ManualClock, IsTheProcessClockWhileItLives) {
    Clock& real = ProcessClock();
    {
        ManualClock outer;
        EXPECT_EQ(&ProcessClock(), &outer);
        {
            ManualClock inner;
            EXPECT_EQ(&ProcessClock(), &inner);
        }
        EXPECT_EQ(&ProcessClock(), &outer);

        // The tick counter, the millisecond count and the calendar follow it.
        const std::uint32_t ticks = GetTickCount32();
        const std::int64_t ms = ClockMs();
        const Clock::WallPoint wall = outer.WallNow();
        outer.Advance(milliseconds(5000));
        EXPECT_EQ(TicksSince(ticks), 5000u);
        EXPECT_EQ(ClockMs() - ms, 5000);
        EXPECT_EQ(outer.WallNow() - wall, milliseconds(5000));
        EXPECT_EQ(ClockDateTime(), SystemClockToDateTime(outer.WallNow()));
        EXPECT_EQ(ClockDateTime(outer.WallNow()), ClockDateTime());
        EXPECT_EQ(ClockDateTime(wall), SystemClockToDateTime(wall));  // the point given, not the clock's now
        EXPECT_EQ(ClockMs() - ms, 5000);                              // it does not move by itself
    }
    EXPECT_EQ(&ProcessClock(), &real);
}

TEST(ManualClock, AnswersNothingWhenNoWaitRuns) {
    ManualClock clock;
    EXPECT_EQ(clock.WaitForWaiter(milliseconds(0)), std::nullopt);
}

TEST(RealClock, NeverGoesBack) {
    RealClock clock;
    std::vector<std::thread> readers;
    std::atomic<int> backwards{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            Clock::TimePoint last = clock.Now();
            for (int i = 0; i < 100000; ++i) {
                const Clock::TimePoint now = clock.Now();
                if (now < last) ++backwards;
                last = now;
            }
        });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(backwards.load(), 0);
}

TEST(RealClock, WaitEndsWithItsConditionOrAtAPassedDeadline) {
    RealClock clock;
    std::mutex lock;
    std::condition_variable cv;
    bool set = false;
    std::unique_lock<std::mutex> g(lock);
    EXPECT_FALSE(clock.WaitUntil(g, cv, clock.Now(), [&] { return set; }));
    std::thread setter([&] {
        std::lock_guard<std::mutex> s(lock);
        set = true;
        cv.notify_all();
    });
    EXPECT_TRUE(clock.WaitUntil(g, cv, clock.Now() + kHung, [&] { return set; }));
    g.unlock();
    setter.join();
}

// A shifted clock shows the date-time it was given and runs on at the real pace: its monotonic
// time is the real one, so that its waits end as the real clock's do.
TEST(ShiftedClock, ShowsTheDateItWasGivenAndRunsAtTheRealPaceWhileItLives) {
    testsupport::CoreApp();
    const TDateTime given = EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 58, 0);
    Clock& previous = ProcessClock();
    RealClock real;
    const Clock::TimePoint before = real.Now();
    std::optional<ShiftedClock> shifted(std::in_place, given);
    EXPECT_EQ(&ProcessClock(), &*shifted);
    const TDateTime shown = ClockDateTime();
    const Clock::TimePoint monotonic = ProcessClock().Now();
    const Clock::TimePoint after = real.Now();
    const double shownMs = (shown - given) * 86400000.0;
    EXPECT_GE(shownMs, -1.0);
    using Ms = std::chrono::duration<double, std::milli>;
    EXPECT_LE(shownMs, Ms(after - before).count() + 1.0);
    EXPECT_GE(monotonic, before);
    EXPECT_LE(monotonic, after);
    EXPECT_FALSE(ProcessClock().PumpUntil(ProcessClock().Now(), [] { return false; }));
    std::mutex lock;
    std::condition_variable cv;
    std::unique_lock<std::mutex> g(lock);
    EXPECT_TRUE(ProcessClock().WaitUntil(g, cv, ProcessClock().Now() + kHung, [] { return true; }));
    g.unlock();
    shifted.reset();
    EXPECT_EQ(&ProcessClock(), &previous);
}

}  // namespace
