#pragma once
// Scope guards shared by the socket classes. Locks are held with MutexLock (ThreadSafety.h).

#include <atomic>

// Sets a flag for a scope.
class FlagGuard {
public:
    explicit FlagGuard(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~FlagGuard() { flag_.store(false); }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    std::atomic<bool>& flag_;
};
