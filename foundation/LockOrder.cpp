#include "foundation/LockOrder.h"

#ifndef NDEBUG

#include <atomic>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/LockOrderHeld.h"

namespace {

struct HeldLock {
    const void* lock;
    LockRank rank;
    const char* name;
};

// Set when the thread's record below is gone. Locks taken after that, by the destructors of
// thread-local objects made earlier or, on the main thread, by those of statics, go unchecked.
thread_local bool tEnded = false;

struct HeldLocks {
    ~HeldLocks() { tEnded = true; }
    std::vector<HeldLock> locks;  // the ranked locks the thread holds, oldest first; one entry per take
};
thread_local HeldLocks tHeld;

std::atomic<std::int64_t> gInversions{0};

}  // namespace

void LockOrderCheck(const void* lock, LockRank rank, const char* name) {
    if (rank == LockRank::Unranked || tEnded) return;
    for (const HeldLock& held : tHeld.locks) {
        if (held.lock == lock) return;  // taken again by its holder
    }
    for (const HeldLock& held : tHeld.locks) {
        if (held.rank <= rank) continue;
        gInversions.fetch_add(1);
        WriteLog(
            1, 1,
            std::string("LockOrder: нарушен порядок блокировок: берётся ") + name + " при удерживаемой " + held.name,
            "error");
        return;
    }
}

void LockOrderHeld(const void* lock, LockRank rank, const char* name) {
    if (rank != LockRank::Unranked && !tEnded) tHeld.locks.push_back({lock, rank, name});
}

void LockOrderReleased(const void* lock, LockRank rank) {
    if (rank == LockRank::Unranked || tEnded) return;
    for (auto it = tHeld.locks.rbegin(); it != tHeld.locks.rend(); ++it) {
        if (it->lock == lock) {
            tHeld.locks.erase(std::next(it).base());
            return;
        }
    }
}

std::int64_t LockOrderInversions() { return gInversions.load(); }

std::size_t LockOrderHeldCount() { return tEnded ? 0 : tHeld.locks.size(); }

#endif
