#include "foundation/acSyncObjs.h"

#include "platform/Ticks.h"

namespace {
// Waits poll every 8 ms with a try, so that the waiter's idle hook can run between tries.
constexpr std::uint32_t kTrySleepMs = 8;
}  // namespace

TAC_CriticalSection::TAC_CriticalSection(std::string name) : name_(std::move(name)) {}

void TAC_CriticalSection::AcquireUntraced() {
    mutex_.lock();
    ++holdCount_;
}

void TAC_CriticalSection::ReleaseUntraced() {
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
    return true;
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

bool TAC_LockClass::Lock() {
    while (!section_.TryEnter()) {
        SleepMs(kTrySleepMs);
        Idle();
    }
    lockCount_.Increment();
    return true;
}

bool TAC_LockClass::LockTimeout(std::int32_t ms) {
    const bool ok = CSEnterTimeout(&section_, ms);
    if (ok) lockCount_.Increment();
    return ok;
}

void TAC_LockClass::Unlock() {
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
bool TryEnter(TAC_CriticalSection* cs) { return cs && cs->TryEnter(); }
void Enter(TAC_CriticalSection* cs) {
    if (cs) cs->Enter();
}
void Leave(TAC_CriticalSection* cs) {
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
