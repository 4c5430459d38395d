#pragma once
// The socket library's process-wide state: its start and stop, the list of live sockets,
// the counters that number sockets and count procedure threads, and the hidden handler that
// refreshes the cached local host names on the user-interface thread.

#include <cstddef>
#include <vector>

#include "foundation/ThreadSafety.h"
#include "foundation/acSyncObjs.h"
#include "platform/AppMessages.h"

class TsvBaseSocket;

// Starts the library (the first call only; every call must be matched by SockLibDone). Run on
// the user-interface thread once the application object exists: the host handler is made
// only there.
void SockLibInit();
// Stops it on the last matching call.
void SockLibDone();
bool SockLibStarted();

// Asks the host handler for one refresh of the local host entries; queued requests collapse
// into one, and none is queued while a refresh runs.
void SockPostHostsUpdate();
// The handler's message target; 0 when the library is not started.
WindowHandle SockHostsHandler();

// Every live socket, in creation order.
class TsvBaseSockets {
public:
    // Adds socket unless it is already listed.
    void Add(TsvBaseSocket* socket);
    void Remove(TsvBaseSocket* socket);
    bool Contains(const TsvBaseSocket* socket) const;
    std::size_t Count() const;

private:
    // Sockets are created and freed on any thread, some while their server holds its own
    // locks: this one is taken last of all (LockOrder.h).
    mutable TAC_CriticalSection lock_{"SockList", LockRank::SocketList};
    std::vector<TsvBaseSocket*> items_ GUARDED_BY(lock_);
};

TsvBaseSockets& SockList();
// Each new socket's serial number comes from here.
T_InterlockedInteger& SockSerialCounter();
// Live procedure threads.
T_InterlockedInteger& SockProcThreadCounter();
