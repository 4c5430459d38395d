#include "foundation/TracedCriticalSection.h"

#include <cstdio>

#include "foundation/DebugLog.h"

namespace {

// The one-letter kind of "EIP", under which every trace line is written.
constexpr char kEIPKind = 'V';

void Trace(const void* caller, const void* lock, const char* what) {
    char tail[64];
    std::snprintf(tail, sizeof tail, " --> CS 0x%.8lx --> %s",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(lock)), what);
    WriteLog(1, 1, EIPText(caller) + tail, "EIP");
}

[[gnu::always_inline]] inline void TracedEnter(T_CRITICAL_SECTION* cs, const void* caller) {
    if (LogKindWanted(kEIPKind, 1, 1)) Trace(caller, cs, "Enter");
    if (cs) cs->AcquireUntraced();
}

[[gnu::always_inline]] inline void TracedLeave(T_CRITICAL_SECTION* cs, const void* caller) {
    if (cs) cs->ReleaseUntraced();
    if (LogKindWanted(kEIPKind, 1, 1)) Trace(caller, cs, "Leave");
}

std::atomic<T_SecuritySync*> gSecuritySync{nullptr};
std::thread::id gMainThread;

}  // namespace

[[gnu::noinline]] void T_CRITICAL_SECTION::Enter() { TracedEnter(this, __builtin_return_address(0)); }
[[gnu::noinline]] void T_CRITICAL_SECTION::Leave() { TracedLeave(this, __builtin_return_address(0)); }
[[gnu::noinline]] void Enter(T_CRITICAL_SECTION* cs) { TracedEnter(cs, __builtin_return_address(0)); }
[[gnu::noinline]] void Leave(T_CRITICAL_SECTION* cs) { TracedLeave(cs, __builtin_return_address(0)); }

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
    static const char* const kNames[] = {"t_message_set_cript", "t_message_set_cript3", "t_message_set_cript_telo"};
    text.clear();
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0) text += std::string("[") + kNames[i] + ":" + std::to_string(counts[i]) + "]";
}

T_SecuritySync* SecuritySync() { return gSecuritySync.load(std::memory_order_acquire); }

std::thread::id MainThreadId() { return gMainThread; }

void SyncObjsUnitStart() {
    gMainThread = std::this_thread::get_id();
    if (!gSecuritySync.load()) gSecuritySync.store(new T_SecuritySync);  // lives until the process ends
}
