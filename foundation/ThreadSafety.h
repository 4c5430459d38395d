#pragma once
// clang's thread-safety annotations, and the scoped guard they can follow. The clang build of
// `make threadcheck` checks with -Wthread-safety that guarded data is touched only under its
// lock; other compilers ignore the attributes, so the macros are empty there.
//
// The guard: libstdc++'s std::lock_guard and std::unique_lock carry no annotations, so the
// analysis cannot see that they hold a lock. MutexLock is the scoped guard of the program's
// annotated locks (T_CRITICAL_SECTION, TAC_CriticalSection): it works over any class with
// lock()/unlock(), and is always inlined, so that a traced lock's line names the guard's caller.

#include <mutex>

#if defined(__clang__)
#define TS_ATTRIBUTE(x) __attribute__((x))
#else
#define TS_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) TS_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY TS_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) TS_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) TS_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) TS_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TS_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TS_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TS_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TS_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TS_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TS_ATTRIBUTE(no_thread_safety_analysis)

// A std::mutex the analysis knows as a lock, for data marked GUARDED_BY it.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Holds a lock for a scope.
template <class Lock>
class SCOPED_CAPABILITY MutexLock {
public:
    [[gnu::always_inline]] explicit MutexLock(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    [[gnu::always_inline]] ~MutexLock() RELEASE() { lock_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Lock& lock_;
};
