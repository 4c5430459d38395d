#pragma once
// Untraced synchronisation objects shared by the socket library, the locked list base and
// the secure socket protocol. They never write to the debug log (the traced lock of the
// trading client is a separate class), so the log itself and the socket threads can use them.
// Every operation tolerates an absent object: the free functions below take pointers and
// answer 0, false or nothing for nullptr.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/LockOrder.h"
#include "foundation/ThreadSafety.h"

class T_InterlockedInteger {
public:
    T_InterlockedInteger() = default;
    virtual ~T_InterlockedInteger() = default;

    std::int32_t Value() const { return value_.load(std::memory_order_acquire); }
    std::int32_t Increment() { return value_.fetch_add(1) + 1; }
    std::int32_t Decrement() { return value_.fetch_sub(1) - 1; }

private:
    std::atomic<std::int32_t> value_{0};
};

// A section of rank other than Unranked takes part in the lock order's check (LockOrder.h).
class CAPABILITY("mutex") TAC_CriticalSection {
public:
    explicit TAC_CriticalSection(std::string name = {}, LockRank rank = LockRank::Unranked);
    virtual ~TAC_CriticalSection() = default;
    TAC_CriticalSection(const TAC_CriticalSection&) = delete;
    TAC_CriticalSection& operator=(const TAC_CriticalSection&) = delete;

    virtual void AcquireUntraced() ACQUIRE();
    virtual void ReleaseUntraced() RELEASE();
    bool TryEnter() TRY_ACQUIRE(true);
    // Takes the section when it is free; else asks timeoutMs and waits as CSEnterTimeout.
    bool TryEnterOrWait(const std::function<std::int32_t()>& timeoutMs) TRY_ACQUIRE(true);
    void Enter() ACQUIRE() { AcquireUntraced(); }
    void Leave() RELEASE() { ReleaseUntraced(); }
    // The standard names, for MutexLock and the standard guards.
    void lock() ACQUIRE() { Enter(); }
    void unlock() RELEASE() { Leave(); }
    bool try_lock() TRY_ACQUIRE(true) { return TryEnter(); }

    const std::string& Name() const { return name_; }
    // The holder's nesting depth; meaningful to the holding thread only.
    std::int32_t HoldCount() const { return holdCount_; }

private:
    std::recursive_mutex mutex_;  // the section itself: recursive, the holder may enter again
    std::string name_;
    LockRank rank_;
    std::int32_t holdCount_ = 0;  // changed only by the holder, under mutex_
};

// Waits for the section: timeout 0 blocks; a negative timeout tries every 8 ms without
// limit; a positive one tries every 8 ms until more than timeout ms have passed. idle runs
// after every sleep. False for an absent section or when the time ran out.
bool CSEnterTimeout(TAC_CriticalSection* section, std::int32_t timeoutMs, const std::function<void()>& idle = {})
    TRY_ACQUIRE(true, section);

class TAC_LockClass {
public:
    explicit TAC_LockClass(std::string name = {});
    virtual ~TAC_LockClass() = default;

    bool Lock();
    bool LockTimeout(std::int32_t ms);
    void Unlock();
    void UnlockAll();
    // Runs between the tries of a waiting Lock; subclasses pump or check for shutdown here.
    virtual void Idle() {}

    std::int32_t LockCount() const { return lockCount_.Value(); }
    bool IsUnlocked() const { return lockCount_.Value() == 0; }
    const std::string& Name() const { return name_; }

private:
    TAC_CriticalSection section_;
    T_InterlockedInteger lockCount_;  // the holder's nesting depth
    std::string name_;
};

// Absent-object tolerant forms.
std::int32_t InterlockedValue(const T_InterlockedInteger* x);
std::int32_t InterlockedIncrement(T_InterlockedInteger* x);
std::int32_t InterlockedDecrement(T_InterlockedInteger* x);
bool TryEnter(TAC_CriticalSection* cs) TRY_ACQUIRE(true, cs);
void Enter(TAC_CriticalSection* cs) ACQUIRE(cs);
void Leave(TAC_CriticalSection* cs) RELEASE(cs);
bool Lock(TAC_LockClass* lock);
bool LockTimeout(TAC_LockClass* lock, std::int32_t ms);
void Unlock(TAC_LockClass* lock);
void UnlockAll(TAC_LockClass* lock);
std::int32_t LockCount(const TAC_LockClass* lock);
bool IsUnlocked(const TAC_LockClass* lock);
