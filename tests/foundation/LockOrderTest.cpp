// The lock order's debug check: locks taken in the order pass, a lock taken again by its
// holder passes, a lock of a lower rank taken under a higher one is reported with both names.

#include "foundation/LockOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/FreshLog.h"
#include "foundation/TracedCriticalSection.h"
#include "foundation/acSyncObjs.h"

#ifndef NDEBUG

namespace {

using LockOrder = FreshLog;

// The link's lock and the socket library's two, as the program ranks them.
struct RankedLocks {
    T_CRITICAL_SECTION link{"TDataTCP.lock", LockRank::Link};
    TAC_CriticalSection socket{"Socket", LockRank::Socket};
    TAC_CriticalSection list{"ServerClients", LockRank::SocketList};

    void Take(int which) {
        if (which == 0) link.lock();
        if (which == 1) socket.lock();
        if (which == 2) list.lock();
    }
    void Release(int which) {
        if (which == 0) link.unlock();
        if (which == 1) socket.unlock();
        if (which == 2) list.unlock();
    }
};

std::vector<std::string> ErrorTexts(const LogRecorder& recorder) {
    std::vector<std::string> texts;
    for (const LoggedLine& line : recorder.Lines())
        if (line.category == "error") texts.push_back(line.text);
    return texts;
}

TEST_F(LockOrder, ReportsAnInversionWithBothNames) {
    struct Case {
        const char* what;
        std::vector<int> takes;  // 0 link, 1 socket, 2 socket list; released in reverse
        const char* taken;       // the lock taken against the order, or nullptr
        const char* held;
    };
    const Case cases[] = {
        {"in order", {0, 1, 2}, nullptr, nullptr},
        {"each alone", {1}, nullptr, nullptr},
        {"the socket again under the list", {1, 2, 1}, nullptr, nullptr},
        {"the link again under the socket", {0, 1, 0}, nullptr, nullptr},
        {"the socket under the list", {2, 1}, "Socket", "ServerClients"},
        {"the link under the socket", {1, 0}, "TDataTCP.lock", "Socket"},
    };
    MakeReady();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RankedLocks locks;
        const std::size_t linesBefore = ErrorTexts(recorder).size();
        const std::int64_t before = LockOrderInversions();
        for (int which : c.takes) locks.Take(which);
        for (auto it = c.takes.rbegin(); it != c.takes.rend(); ++it) locks.Release(*it);
        const std::vector<std::string> errors = ErrorTexts(recorder);
        if (!c.taken) {
            EXPECT_EQ(LockOrderInversions(), before);
            EXPECT_EQ(errors.size(), linesBefore);
            continue;
        }
        EXPECT_EQ(LockOrderInversions(), before + 1);
        ASSERT_EQ(errors.size(), linesBefore + 1);
        const std::string& text = errors.back();
        EXPECT_NE(text.find(std::string("берётся ") + c.taken), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("удерживаемой ") + c.held), std::string::npos) << text;
    }
}

TEST_F(LockOrder, AReleasedLockAndATryDoNotCount) {
    MakeReady();
    RankedLocks locks;
    const std::int64_t before = LockOrderInversions();
    locks.list.lock();
    locks.list.unlock();
    locks.socket.lock();                 // the list is no longer held
    ASSERT_TRUE(locks.link.try_lock());  // a try cannot wait, so it cannot dead-lock
    locks.link.unlock();
    locks.socket.unlock();
    EXPECT_EQ(LockOrderInversions(), before);
    EXPECT_TRUE(ErrorTexts(recorder).empty());
}

// A thread-local object made before the thread's first ranked lock ends after the thread's
// record of held locks, as statics do on the main thread at exit; its destructor may still lock.
TEST_F(LockOrder, ALockTakenAsItsThreadEndsIsLetThrough) {
    MakeReady();
    RankedLocks locks;
    struct LocksAtItsEnd {
        RankedLocks& locks;
        ~LocksAtItsEnd() {
            locks.Take(2);
            locks.Take(1);  // against the order, but the thread's record is gone
            locks.Release(1);
            locks.Release(2);
        }
    };
    const std::int64_t before = LockOrderInversions();
    std::thread([&locks] {
        thread_local LocksAtItsEnd late{locks};
        locks.Take(0);
        locks.Release(0);
    }).join();  // a short thread: it only locks and ends
    EXPECT_EQ(LockOrderInversions(), before);
    EXPECT_TRUE(ErrorTexts(recorder).empty());
}

}  // namespace

#endif
