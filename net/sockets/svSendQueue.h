#pragma once
// A socket's outgoing frames. Writers on any thread copy their frame in under the queue's
// lock; the socket's event thread copies them out and sends them in order outside it. The
// statistics of the queue live on the socket whose items these are.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "foundation/ThreadSafety.h"
#include "foundation/acSyncObjs.h"

class TsvBaseSocket;

class TsvSendQueueItem {
public:
    TsvBaseSocket* Socket = nullptr;
    std::string Data;  // the owned copy
    std::int32_t Length = 0;
};

// The queue is its own capability: its lock is taken through Enter/Leave (or lock/unlock).
class CAPABILITY("mutex") TsvSendQueue {
public:
    explicit TsvSendQueue(TsvBaseSocket* socket);
    TsvSendQueue(const TsvSendQueue&) = delete;
    TsvSendQueue& operator=(const TsvSendQueue&) = delete;

    // The socket the queue belongs to; nullptr once the socket is being freed.
    TsvBaseSocket* Socket() const { return socket_.load(); }
    void Detach() { socket_.store(nullptr); }
    // The socket that raises the queue's events (for an accepted connection: its server).
    TsvBaseSocket* EventSocket() const { return eventSocket_.load(); }
    void SetEventSocket(TsvBaseSocket* socket) { eventSocket_.store(socket); }

    void Enter() ACQUIRE();
    void Leave() RELEASE();
    void lock() ACQUIRE() { Enter(); }
    void unlock() RELEASE() { Leave(); }
    // Depth of the lock's current holder, for checks.
    std::int32_t Nesting() const { return nesting_.Value(); }

    bool Stopped() const { return stopped_.load(); }
    void SetStopped(bool stopped) { stopped_.store(stopped); }

    // The rest runs under the queue lock.
    int Count() const REQUIRES(this) { return static_cast<int>(items_.size()); }
    TsvSendQueueItem* First() REQUIRES(this) { return items_.empty() ? nullptr : &items_.front(); }
    const TsvSendQueueItem& Item(int index) const REQUIRES(this) { return items_[static_cast<std::size_t>(index)]; }
    // Queues copy for socket, counting it in socket's statistics; status -1 when the socket's
    // limit refuses it (then event 1223 is raised and the copy dropped).
    void Add(TsvBaseSocket* socket, std::string&& copy, int& status) REQUIRES(this);
    // Removes the first item after it was sent.
    void RemoveSent() REQUIRES(this);
    // Removes what a send that stopped part-way handed to the socket: the items it took whole,
    // and the sent beginning of the next, whose rest goes first next time. Answers the items
    // removed whole.
    int RemoveSentBytes(std::int64_t bytes) REQUIRES(this);
    // Drops every item and clears the statistics of their sockets.
    void Clear() REQUIRES(this);
    // Changes with every Clear, so that a sender can tell its item is gone.
    std::uint64_t Generation() const REQUIRES(this) { return generation_; }

private:
    std::atomic<TsvBaseSocket*> socket_;
    std::atomic<TsvBaseSocket*> eventSocket_{nullptr};
    // Writers against the sender's taking and removing items; held for neither a send nor a
    // wait. Unranked: a send that fails under the socket's lock clears the queue, while adding
    // needs no socket lock, so it has no single place in the lock order.
    TAC_CriticalSection lock_{"SendQueue"};
    T_InterlockedInteger nesting_;  // entries of the current holder
    std::atomic<bool> stopped_{false};
    std::deque<TsvSendQueueItem> items_ GUARDED_BY(this);
    std::uint64_t generation_ GUARDED_BY(this) = 0;
};
