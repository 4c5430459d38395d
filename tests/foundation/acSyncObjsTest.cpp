/*
 * Checks a shared counter, a critical section and a nesting lock, through their own methods and
 * through free functions that take a pointer and must accept null. Contention is real: a second
 * thread holds or waits while the test thread tries the same object. Promises, futures and idle
 * counters tell one side how far the other has got. Each thread lets go of what it took itself.
 */
#include "foundation/acSyncObjs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Holds a section on another thread until told to let go.
class Holder {
public:
    // Returns only once the other thread is inside the section, so a test's next attempt surely
    // meets a held one. The section is recursive, so holding it on the test's own thread would not
    // block anything.
    explicit Holder(TAC_CriticalSection& cs) {
        thread_ = std::thread([&] {
            cs.Enter();
            held_.set_value();
            release_.get_future().wait();
            cs.Leave();
        });
        held_.get_future().wait();
    }
    void Release() {
        // A second set_value on a promise throws; the flag lets the destructor call this again
        // after a test has already released.
        if (!released_) release_.set_value();
        released_ = true;
    }
    ~Holder() {
        // Must come before the join: the thread sleeps until released, and the join would never
        // return.
        Release();
        thread_.join();
    }

private:
    std::promise<void> held_, release_;
    bool released_ = false;
    std::thread thread_;
};

TEST(acSyncObjs, AbsentObjectsAnswerNeutrally) {
    EXPECT_EQ(InterlockedIncrement(nullptr), 0);
    EXPECT_EQ(InterlockedDecrement(nullptr), 0);
    EXPECT_EQ(InterlockedValue(nullptr), 0);
    EXPECT_FALSE(TryEnter(nullptr));
    EXPECT_FALSE(CSEnterTimeout(nullptr, 10));
    EXPECT_FALSE(Lock(nullptr));
    EXPECT_FALSE(LockTimeout(nullptr, 5));
    EXPECT_TRUE(IsUnlocked(nullptr));
    Enter(nullptr);
    Leave(nullptr);
    Unlock(nullptr);
    UnlockAll(nullptr);
}

TEST(acSyncObjs, InterlockedCounterFromManyThreads) {
    T_InterlockedInteger n;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) n.Increment();
        });
    for (auto& t : ts) t.join();
    // 4 threads times 10000 steps; an increment that was not atomic could lose updates and end
    // lower.
    EXPECT_EQ(n.Value(), 40000);
    EXPECT_EQ(n.Decrement(), 39999);
}

TEST(acSyncObjs, SectionIsRecursiveAndCountsItsDepth) {
    TAC_CriticalSection cs("cs");
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    EXPECT_EQ(cs.HoldCount(), 2);
    cs.Leave();
    cs.Leave();
    EXPECT_EQ(cs.HoldCount(), 0);
    EXPECT_EQ(cs.Name(), "cs");
}

TEST(acSyncObjs, EnterTimeoutGivesUpOnlyForPositiveLimits) {
    TAC_CriticalSection cs;
    {
        Holder h(cs);
        int idles = 0;
        EXPECT_FALSE(TryEnter(&cs));
        EXPECT_FALSE(CSEnterTimeout(&cs, 20, [&] { ++idles; }));
        EXPECT_GE(idles, 1);
        // A limit shorter than one sleep still makes its one try and gives up.
        EXPECT_FALSE(CSEnterTimeout(&cs, 1));
    }
    // With 0 or -1 the call has to outlast the holder and succeed, unlike the limit of 20 above.
    for (int limit : {0, -1}) {
        Holder h(cs);
        // Atomic because the waiter's thread raises it while this thread reads it.
        std::atomic<int> idles{0};
        auto waiter = std::async(std::launch::async, [&] {
            const bool ok = CSEnterTimeout(&cs, limit, [&] { ++idles; });
            // Left on the thread that entered; otherwise the next round's Holder could not get in.
            if (ok) cs.Leave();
            return ok;
        });
        if (limit < 0)
            while (idles.load() < 2) std::this_thread::yield();  // it is polling, not failing
        h.Release();
        EXPECT_TRUE(waiter.get()) << limit;
    }
}

class CountingLock : public TAC_LockClass {
public:
    using TAC_LockClass::TAC_LockClass;
    void Idle() override { ++idles; }
    std::atomic<int> idles{0};
};

TEST(acSyncObjs, LockClassCountsNestingAndUnlocksAll) {
    CountingLock lock("l");
    // Unlocking what nobody holds must not take the count below 0.
    lock.Unlock();
    EXPECT_EQ(lock.LockCount(), 0);
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Lock());
    EXPECT_EQ(lock.LockCount(), 2);
    EXPECT_FALSE(lock.IsUnlocked());
    lock.UnlockAll();
    EXPECT_EQ(lock.LockCount(), 0);
    EXPECT_EQ(lock.idles.load(), 2);  // one pause after each release
    EXPECT_TRUE(lock.IsUnlocked());
}

TEST(acSyncObjs, LockWaitsCallIdleAndLockTimeoutFails) {
    CountingLock lock;
    ASSERT_TRUE(lock.Lock());
    // Tried from another thread, since the owner would just nest one level deeper.
    auto other = std::async(std::launch::async, [&] { return lock.LockTimeout(20); });
    EXPECT_FALSE(other.get());
    auto waiter = std::async(std::launch::async, [&] {
        lock.Lock();
        lock.Unlock();
        return true;
    });
    while (lock.idles.load() == 0) std::this_thread::yield();
    lock.Unlock();
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(lock.IsUnlocked());
}

}  // namespace
