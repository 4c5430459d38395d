#include "foundation/acSyncObjs.h"

#include "platform/Ticks.h"

namespace {
// Waits poll every 8 ms with a try, so that the waiter's idle hook can run between tries.
constexpr std::uint32_t kTrySleepMs = 8;
}  // namespace

TAC_CriticalSection::TAC_CriticalSection(std::string name, LockRank rank) : name_(std::move(name)), rank_(rank) {}

void TAC_CriticalSection::AcquireUntraced() {
    LockOrderCheck(this, rank_, name_.c_str());
    mutex_.lock();
    ++holdCount_;
    LockOrderHeld(this, rank_, name_.c_str());
}

void TAC_CriticalSection::ReleaseUntraced() {
    LockOrderReleased(this, rank_);
    --holdCount_;
    mutex_.unlock();
}

bool TAC_CriticalSection::TryEnter() {
    try {
        if (!mutex_.try_lock()) return false;
    } catch (...) {
        return false;
    }
    ++holdCount_;
    LockOrderHeld(this, rank_, name_.c_str());
    return true;
}

// Either try takes the section: the analysis cannot join the two.
bool TAC_CriticalSection::TryEnterOrWait(const std::function<std::int32_t()>& timeoutMs) NO_THREAD_SAFETY_ANALYSIS {
    return TryEnter() || CSEnterTimeout(this, timeoutMs());
}

bool CSEnterTimeout(TAC_CriticalSection* section, std::int32_t timeoutMs, const std::function<void()>& idle) {
    if (!section) return false;
    if (timeoutMs == 0) {
        section->Enter();
        return true;
    }
    const std::uint32_t start = GetTickCount32();
    for (;;) {
        if (section->TryEnter()) return true;
        SleepMs(kTrySleepMs);
        if (idle) idle();
        if (timeoutMs > 0 && TicksSince(start) > static_cast<std::uint32_t>(timeoutMs)) return false;
    }
}

TAC_LockClass::TAC_LockClass(std::string name) : section_(name), name_(std::move(name)) {}

// The section stays held across calls, counted by lockCount_: not a scope the analysis can follow.
bool TAC_LockClass::Lock() NO_THREAD_SAFETY_ANALYSIS {
    while (!section_.TryEnter()) {
        SleepMs(kTrySleepMs);
        Idle();
    }
    lockCount_.Increment();
    return true;
}

// The section stays held across calls, counted by lockCount_: not a scope the analysis can follow.
bool TAC_LockClass::LockTimeout(std::int32_t ms) NO_THREAD_SAFETY_ANALYSIS {
    const bool ok = CSEnterTimeout(&section_, ms);
    if (ok) lockCount_.Increment();
    return ok;
}

// The section stays held across calls, counted by lockCount_: not a scope the analysis can follow.
void TAC_LockClass::Unlock() NO_THREAD_SAFETY_ANALYSIS {
    if (lockCount_.Value() == 0) return;
    section_.Leave();
    lockCount_.Decrement();
}

void TAC_LockClass::UnlockAll() {
    while (lockCount_.Value() > 0) {
        Unlock();
        SleepMs(kTrySleepMs);
        Idle();
    }
}

std::int32_t InterlockedValue(const T_InterlockedInteger* x) { return x ? x->Value() : 0; }
std::int32_t InterlockedIncrement(T_InterlockedInteger* x) { return x ? x->Increment() : 0; }
std::int32_t InterlockedDecrement(T_InterlockedInteger* x) { return x ? x->Decrement() : 0; }
// An absent section is nothing to take: the analysis cannot tell that branch apart.
bool TryEnter(TAC_CriticalSection* cs) NO_THREAD_SAFETY_ANALYSIS { return cs && cs->TryEnter(); }
// An absent section is nothing to take: the analysis cannot tell that branch apart.
void Enter(TAC_CriticalSection* cs) NO_THREAD_SAFETY_ANALYSIS {
    if (cs) cs->Enter();
}
// An absent section is nothing to take: the analysis cannot tell that branch apart.
void Leave(TAC_CriticalSection* cs) NO_THREAD_SAFETY_ANALYSIS {
    if (cs) cs->Leave();
}
bool Lock(TAC_LockClass* lock) { return lock && lock->Lock(); }
bool LockTimeout(TAC_LockClass* lock, std::int32_t ms) { return lock && lock->LockTimeout(ms); }
void Unlock(TAC_LockClass* lock) {
    if (lock) lock->Unlock();
}
void UnlockAll(TAC_LockClass* lock) {
    if (lock) lock->UnlockAll();
}
std::int32_t LockCount(const TAC_LockClass* lock) { return lock ? lock->LockCount() : 0; }
bool IsUnlocked(const TAC_LockClass* lock) { return !lock || lock->IsUnlocked(); }
