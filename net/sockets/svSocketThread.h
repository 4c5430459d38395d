#pragma once
// The threads of the socket library. Every open socket (and every accepted connection) has
// one event thread that waits on its socket's network events, its stop signal and its send
// signal, 888 ms at a time, and calls the socket's FD slots on its own thread; an accepted
// connection's events go to its server's slots with the connection's handle. A procedure
// thread runs one socket operation (open, close, reopen, reconnect) off the caller's thread.
//
// Both kinds end by themselves. A socket is never freed while one of its threads runs
// (TsvBaseSocket::Free waits for them), so a thread may use its socket until it leaves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "net/sockets/svSocketEvents.h"

class TsvBaseSocket;

class TsvSocketThread : public std::enable_shared_from_this<TsvSocketThread> {
public:
    // How long the thread waits before it looks at its socket again (idle ticks come after
    // this much quiet).
    static constexpr int kWaitMs = 888;

    // Creates the thread for socket and starts it; nullptr when it cannot be made.
    static std::shared_ptr<TsvSocketThread> Start(TsvBaseSocket* socket);
    ~TsvSocketThread();
    TsvSocketThread(const TsvSocketThread&) = delete;
    TsvSocketThread& operator=(const TsvSocketThread&) = delete;

    // The thread has not been told to stop.
    bool IsRunning() const;
    // Detaches the socket: the thread no longer calls it and leaves within its current wait.
    void Stop();
    // Waits up to ms (negative: without limit) for the thread to leave its loop.
    bool WaitDone(int ms) const;

    TsvBaseSocket* Socket() const { return socket_.load(); }
    TsvEventSelect& Events() { return events_; }
    std::thread::native_handle_type NativeHandle() const { return native_; }

private:
    explicit TsvSocketThread(TsvBaseSocket* socket);
    void Execute();
    // The event loop; returns when the thread has to leave.
    void Run(TsvBaseSocket* socket, TSocket handle);
    // The socket is gone for this thread: closed, reopened on another handle, or detached.
    bool Lost(TsvBaseSocket* socket, TSocket handle) const;
    // Calls target's slots for the events in their fixed order; false when the socket was
    // lost on the way.
    bool Dispatch(TsvBaseSocket* socket, TsvBaseSocket* target, TSocket handle, const TsvNetworkEvents& events);
    // Sends what the queues hold, a burst at a time.
    void SendPending(TsvBaseSocket* socket, TSocket handle, TsvPollEvent* send);

    std::atomic<TsvBaseSocket*> socket_;  // the socket served; nullptr once stopped
    TsvBaseSocket* home_;                 // the socket whose thread list holds this thread
    TsvPollEvent done_;                   // signalled when the loop has ended
    TsvPollEvent stop_;                   // signalled by Stop
    TsvEventSelect events_;               // the socket's network events
    std::atomic<bool> terminated_{false};
    std::thread::native_handle_type native_{};
};

class TsvSocketProcThread {
public:
    using Operation = void (TsvBaseSocket::*)();

    // Runs operation of socket on a new thread; false when the thread cannot be made.
    static bool Start(TsvBaseSocket* socket, Operation operation);
    ~TsvSocketProcThread();

private:
    TsvSocketProcThread(TsvBaseSocket* socket, Operation operation);
    void Execute();

    TsvBaseSocket* socket_;
    Operation operation_;
};
