#pragma once
// Scope guards shared by the socket classes.

#include <atomic>

#include "foundation/acSyncObjs.h"

// Holds an untraced section for a scope.
class SectionGuard {
public:
    explicit SectionGuard(TAC_CriticalSection& section) : section_(section) { section_.Enter(); }
    ~SectionGuard() { section_.Leave(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    TAC_CriticalSection& section_;
};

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
