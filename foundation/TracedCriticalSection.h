#pragma once
// The traced lock of the trading client's own code, and the counters of running message
// encipherments. Every traced entry and release writes a line under "EIP" with the caller's
// code address, so that a dead-lock or a long hold can be read back from the log; when that
// category is switched off on the monitor and in the file, nothing is formatted.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/DebugLog.h"
#include "foundation/LockOrder.h"
#include "foundation/ThreadSafety.h"

// A lock named with a rank other than Unranked takes part in the lock order's check
// (LockOrder.h); the name must outlive the lock.
class CAPABILITY("mutex") T_CRITICAL_SECTION {
public:
    T_CRITICAL_SECTION() = default;
    T_CRITICAL_SECTION(const char* name, LockRank rank) : name_(name), rank_(rank) {}
    virtual ~T_CRITICAL_SECTION() = default;  // must not be held
    T_CRITICAL_SECTION(const T_CRITICAL_SECTION&) = delete;
    T_CRITICAL_SECTION& operator=(const T_CRITICAL_SECTION&) = delete;

    virtual void AcquireUntraced() ACQUIRE() {
        LockOrderCheck(this, rank_, name_);
        mutex_.lock();
        LockOrderHeld(this, rank_, name_);
    }
    virtual void ReleaseUntraced() RELEASE() {
        LockOrderReleased(this, rank_);
        mutex_.unlock();
    }

    // The trace line is written before waiting for the lock.
    [[gnu::always_inline]] void Enter() ACQUIRE() {
        if (!LogKindSilent(kTraceKind)) TraceLock(this, "Enter");
        AcquireUntraced();
    }
    // The trace line is written after the lock is free.
    [[gnu::always_inline]] void Leave() RELEASE() {
        ReleaseUntraced();
        if (!LogKindSilent(kTraceKind)) TraceLock(this, "Leave");
    }
    // The standard names, traced as Enter and Leave, for MutexLock and the standard guards; a
    // try that takes the lock is traced as an Enter, one that fails writes nothing.
    [[gnu::always_inline]] void lock() ACQUIRE() { Enter(); }
    [[gnu::always_inline]] void unlock() RELEASE() { Leave(); }
    [[gnu::always_inline]] bool try_lock() TRY_ACQUIRE(true) {
        if (!mutex_.try_lock()) return false;
        LockOrderHeld(this, rank_, name_);
        if (!LogKindSilent(kTraceKind)) TraceLock(this, "Enter");
        return true;
    }

    // The kind of the trace lines' category "EIP".
    static constexpr char kTraceKind = 'V';
    // Writes "EIP 0x%.8x:%.10d --> CS 0x%.8x --> " what, with the code address it returns to:
    // Enter and Leave are always inlined, so that is the caller's call site.
    [[gnu::noinline]] static void TraceLock(const void* lock, const char* what);

private:
    std::recursive_mutex mutex_;  // the lock itself: recursive, the holder may enter again
    const char* name_ = "";
    LockRank rank_ = LockRank::Unranked;
};

// Absent-lock tolerant forms: they write the trace line (lock address zero) and do nothing else.
// An absent lock is nothing to take: the analysis cannot tell that branch apart.
[[gnu::always_inline]] inline void Enter(T_CRITICAL_SECTION* cs) ACQUIRE(cs) NO_THREAD_SAFETY_ANALYSIS {
    if (!cs) {
        if (!LogKindSilent(T_CRITICAL_SECTION::kTraceKind)) T_CRITICAL_SECTION::TraceLock(nullptr, "Enter");
        return;
    }
    cs->Enter();
}
[[gnu::always_inline]] inline void Leave(T_CRITICAL_SECTION* cs) RELEASE(cs) NO_THREAD_SAFETY_ANALYSIS {
    if (!cs) {
        if (!LogKindSilent(T_CRITICAL_SECTION::kTraceKind)) T_CRITICAL_SECTION::TraceLock(nullptr, "Leave");
        return;
    }
    cs->Leave();
}

// Holds a traced lock for a scope; the guard of every Enter/Leave pair. Always inlined, so its
// trace lines name the guard's caller.
using T_CS_Guard = MutexLock<T_CRITICAL_SECTION>;

// Counts of running calls of the three message-encipherment routines, in this order:
// t_message_set_cript, t_message_set_cript3, t_message_set_cript_telo.
using TSecuritySyncCounts = std::array<std::int32_t, 3>;

class T_SecuritySync {
public:
    T_SecuritySync() = default;
    virtual ~T_SecuritySync() = default;

    std::int32_t GetCript() const { return cript_.load(); }
    std::int32_t GetCript3() const { return cript3_.load(); }
    std::int32_t GetCriptTelo() const { return criptTelo_.load(); }
    std::int32_t IncCript() { return cript_.fetch_add(1) + 1; }
    std::int32_t DecCript() { return cript_.fetch_sub(1) - 1; }
    std::int32_t IncCript3() { return cript3_.fetch_add(1) + 1; }
    std::int32_t DecCript3() { return cript3_.fetch_sub(1) - 1; }
    std::int32_t IncCriptTelo() { return criptTelo_.fetch_add(1) + 1; }
    std::int32_t DecCriptTelo() { return criptTelo_.fetch_sub(1) - 1; }

    // The three counts (not taken atomically as a whole); true when any is non-zero.
    bool Snapshot(TSecuritySyncCounts& counts) const;

private:
    std::atomic<std::int32_t> cript_{0};
    std::atomic<std::int32_t> cript3_{0};
    std::atomic<std::int32_t> criptTelo_{0};
};

// Zeros and false for an absent object.
bool Snapshot(const T_SecuritySync* sync, TSecuritySyncCounts& counts);
// "[t_message_set_cript:n]" and its two siblings for every non-zero count; empty when all are 0.
void SnapshotText(const TSecuritySyncCounts& counts, std::string& text);

// The process-wide counters; absent before the unit's start, never freed.
T_SecuritySync* SecuritySync();
// The thread that ran the unit's start.
std::thread::id MainThreadId();
// Unit start: remembers the main thread and creates the process-wide counters.
void SyncObjsUnitStart();
