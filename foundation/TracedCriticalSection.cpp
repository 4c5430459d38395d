/*
 * Writes the trace lines of the traced locks and reports the counters of running encipherments.
 * SyncObjsUnitStart records the main thread in a plain variable and publishes the counters, so it
 * has to run on that thread before other threads ask for either.
 */
#include "foundation/TracedCriticalSection.h"

#include <cstdio>

#include "foundation/DebugLog.h"

namespace {

std::atomic<T_SecuritySync*> gSecuritySync{nullptr};
std::thread::id gMainThread;

}  // namespace

void T_CRITICAL_SECTION::TraceLock(const void* lock, const char* what) {
    const void* caller = __builtin_return_address(0);
    if (!LogKindWanted(kTraceKind, 1, 1)) return;
    char tail[64];
    std::snprintf(tail, sizeof tail, " --> CS 0x%.8lx --> %s",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(lock)), what);
    WriteLog(1, 1, EIPText(caller) + tail, "EIP");
}

bool T_SecuritySync::Snapshot(TSecuritySyncCounts& counts) const {
    counts = {GetCript(), GetCript3(), GetCriptTelo()};
    return counts[0] != 0 || counts[1] != 0 || counts[2] != 0;
}

bool Snapshot(const T_SecuritySync* sync, TSecuritySyncCounts& counts) {
    if (!sync) {
        counts = {0, 0, 0};
        return false;
    }
    return sync->Snapshot(counts);
}

void SnapshotText(const TSecuritySyncCounts& counts, std::string& text) {
    // Same order as the counts: {1, 0, 2} gives
    // "[t_message_set_cript:1][t_message_set_cript_telo:2]".
    static const char* const kNames[] = {"t_message_set_cript", "t_message_set_cript3", "t_message_set_cript_telo"};
    text.clear();
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0) text += std::string("[") + kNames[i] + ":" + std::to_string(counts[i]) + "]";
}

// The acquire load pairs with the store in SyncObjsUnitStart: a thread that sees the pointer also
// sees the finished object.
T_SecuritySync* SecuritySync() { return gSecuritySync.load(std::memory_order_acquire); }

std::thread::id MainThreadId() { return gMainThread; }

void SyncObjsUnitStart() {
    gMainThread = std::this_thread::get_id();
    if (!gSecuritySync.load()) gSecuritySync.store(new T_SecuritySync);  // lives until the process ends
}
