#pragma once
// The program's lock order, checked in debug builds.
//
// One order for the whole program: the store, then a trading system (its model, then an
// item), then a table, then the link; inside the socket library the socket's lock before the
// socket list's. Code that needs a lock earlier in the order releases the later one first.
//
// Each lock that takes part has a rank from this order and a name. While NDEBUG is not
// defined, every thread keeps the stack of the ranked locks it holds: taking a lock of a lower
// rank than one held writes an "error" line that names both locks, and counts it. Taking a
// lock again that the thread holds is fine (the locks are recursive), and so is a try, which
// cannot wait.

#include <cstdint>

enum class LockRank : std::int8_t {
    Unranked = 0,  // not checked
    Store,
    TradingModel,
    TradingItem,
    Table,
    Link,
    Socket,
    SocketList,     // a server's list of its connections; the list of every live socket
    EcmConnection,  // one connection of the secure socket protocol: its keys and its state
};

#ifndef NDEBUG
// Before a blocking take: checks the order against the locks the thread holds.
void LockOrderCheck(const void* lock, LockRank rank, const char* name);
// After a take: the lock is held.
void LockOrderHeld(const void* lock, LockRank rank, const char* name);
// After a release: the latest hold of the lock ends.
void LockOrderReleased(const void* lock, LockRank rank);
// The inversions found so far in the process.
std::int64_t LockOrderInversions();
#else
inline void LockOrderCheck(const void*, LockRank, const char*) {}
inline void LockOrderHeld(const void*, LockRank, const char*) {}
inline void LockOrderReleased(const void*, LockRank) {}
#endif
