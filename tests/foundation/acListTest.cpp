/*
 * Checks the lockable pointer list TAC_List: which indexes a reader may use while an item is being
 * deleted, and how holds nest, time out and are given back. WatchedList looks at the list from
 * inside the removal notification and counts the calls of Idle made while waiting. Checks that a
 * lock is free are made from a second thread, since the holder itself can always lock again.
 */
#include "foundation/acList.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// Asks, from inside the removal notification, which indexes a reader may use.
class WatchedList : public TAC_List {
public:
    WatchedList() : TAC_List("watched") {}
    std::vector<bool> invalidDuringRemoval;  // per index 0..2, as seen inside the notification
    int idles = 0;
    void Idle() override { ++idles; }

protected:
    void Notify(void*, TListNotification action) override {
        if (action != TListNotification::lnDeleted) return;
        invalidDuringRemoval.clear();
        for (int i = 0; i < 3; ++i) invalidDuringRemoval.push_back(IsInvalidIndex(i));
    }
};

// Only the addresses are used, as distinct items.
int a, b, c, d;

TEST(acList, TheIndexBeingDeletedIsInvalidOnlyDuringTheDeletion) {
    WatchedList list;
    // With four items, indexes 0 to 2 stay in range even if the count has already dropped to 3, so
    // only the deletion mark can make one invalid.
    for (int* p : {&a, &b, &c, &d}) list.Add(p);
    list.LockedDelete(1);
    // Inside: index 1 is the one being deleted; 0 and 2 stay valid.
    EXPECT_EQ(list.invalidDuringRemoval, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(list.IsInvalidIndex(1));
    EXPECT_EQ(list.DeletingIndex(), -1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(1), &c);
    EXPECT_EQ(list.HolderCount(), 0);
}

TEST(acList, AFailedDeletionClearsTheDeletingIndexAndTheLock) {
    WatchedList list;
    list.Add(&a);
    // Index 5 is out of range in a list of one. The exception must leave neither the deletion mark
    // nor the hold behind.
    EXPECT_THROW(list.LockedDelete(5), std::runtime_error);
    EXPECT_EQ(list.DeletingIndex(), -1);
    EXPECT_EQ(list.HolderCount(), 0);
    // Free for another thread.
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    // A limit of 1 turns a leftover hold into a failed check; 0 would wait for
                    // ever.
                    const bool ok = list.TryLock(1);
                    if (ok) list.Unlock();
                    return ok;
                }).get());
}

TEST(acList, InvalidIndexes) {
    WatchedList list;
    list.Add(&a);
    list.Add(&b);
    struct Case {
        int index;
        bool invalid;
    } cases[] = {{-1, true}, {0, false}, {1, false}, {2, true}};
    for (const auto& k : cases) EXPECT_EQ(list.IsInvalidIndex(k.index), k.invalid) << k.index;
    // The mark alone makes an index invalid; no item is removed.
    list.SetDeleting(0);
    EXPECT_TRUE(list.IsInvalidIndex(0));
    list.ClearDeleting();
    EXPECT_FALSE(list.IsInvalidIndex(0));
    EXPECT_TRUE(IsInvalidIndex(nullptr, 0));
}

TEST(acList, AbsentListIsLeftAlone) {
    Lock(static_cast<TAC_List*>(nullptr));
    Unlock(static_cast<TAC_List*>(nullptr));
    LockedDelete(nullptr, 0);
    // Without a list there is nothing to wait for, so even 0, otherwise a wait without limit,
    // returns false at once.
    EXPECT_FALSE(TryLock(static_cast<TAC_List*>(nullptr), 0));
}

TEST(acList, HoldsNestAndCount) {
    WatchedList list;
    list.Lock();
    EXPECT_TRUE(list.TryLock(-1));
    EXPECT_EQ(list.HolderCount(), 2);
    list.Unlock();
    list.Unlock();
    EXPECT_EQ(list.HolderCount(), 0);
}

TEST(acList, WaitsAgainstAnotherHolder) {
    WatchedList list;
    std::promise<void> held, release;
    std::thread holder([&] {  // holds the list until told to let go
        list.Lock();
        held.set_value();
        release.get_future().wait();
        list.Unlock();
    });
    // Makes sure the other thread has the list before the first try.
    held.get_future().wait();

    EXPECT_FALSE(list.TryLock(20));  // gives up, having idled between tries
    // Read before the waiter starts, because idles is a plain int and the waiter's tries may
    // change it from another thread.
    EXPECT_GT(list.idles, 0);

    // 0 waits without limit: it returns once the holder lets go.
    auto waiter = std::async(std::launch::async, [&] {
        const bool ok = list.TryLock(0);
        // No check is needed before this Unlock: with 0 the call returns only once the list is
        // held.
        list.Unlock();
        return ok;
    });
    release.set_value();
    EXPECT_TRUE(waiter.get());
    holder.join();
    EXPECT_EQ(list.HolderCount(), 0);
}

}  // namespace
