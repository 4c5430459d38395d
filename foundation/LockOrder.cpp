#include "foundation/LockOrder.h"

#ifndef NDEBUG

#include <atomic>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"

namespace {

struct HeldLock {
    const void* lock;
    LockRank rank;
    const char* name;
};

// The ranked locks the thread holds, oldest first; one entry per take.
thread_local std::vector<HeldLock> tHeld;

std::atomic<std::int64_t> gInversions{0};

}  // namespace

void LockOrderCheck(const void* lock, LockRank rank, const char* name) {
    if (rank == LockRank::Unranked) return;
    for (const HeldLock& held : tHeld) {
        if (held.lock == lock) return;  // taken again by its holder
    }
    for (const HeldLock& held : tHeld) {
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
    if (rank != LockRank::Unranked) tHeld.push_back({lock, rank, name});
}

void LockOrderReleased(const void* lock, LockRank rank) {
    if (rank == LockRank::Unranked) return;
    for (auto it = tHeld.rbegin(); it != tHeld.rend(); ++it) {
        if (it->lock == lock) {
            tHeld.erase(std::next(it).base());
            return;
        }
    }
}

std::int64_t LockOrderInversions() { return gInversions.load(); }

#endif
