#pragma once
// The network events of one socket as its event thread sees them: a poll()-based stand-in
// for binding a socket to an event object and enumerating the events that stand. The
// handlers above it are written for that model, so it keeps its rules:
// - connect: reported once when a connect issued on the socket completes, with its error;
// - write: edge-triggered: once when the socket becomes usable (connected or accepted) and
//   once more after each send that would have blocked, as soon as the socket is writable;
// - read: while bytes wait; after a report, again only once someone has read from the
//   socket, or on the thread's next wake-up, so that a handler that leaves the bytes where
//   they are costs no CPU;
// - accept: while connections wait on a listening socket (the same rule as read);
// - out-of-band data: once per wake-up;
// - close: once, on end of stream, hang-up or error, with the error (0 for a clean end).
//   Bytes that arrived before the end are reported as read in the same enumeration.
// A socket that has neither connected, nor listens, nor has a connect issued is not polled at
// all: its thread waits only for its own signals until the state changes.

#include <atomic>
#include <cstdint>

#include "net/sockets/svSockProcs.h"

// Network event bits and the index of each event's error code.
inline constexpr std::int32_t FD_READ_BIT = 0;
inline constexpr std::int32_t FD_WRITE_BIT = 1;
inline constexpr std::int32_t FD_OOB_BIT = 2;
inline constexpr std::int32_t FD_ACCEPT_BIT = 3;
inline constexpr std::int32_t FD_CONNECT_BIT = 4;
inline constexpr std::int32_t FD_CLOSE_BIT = 5;
inline constexpr std::int32_t FD_MAX_EVENTS = 10;
inline constexpr std::int32_t FD_READ = 1 << FD_READ_BIT;
inline constexpr std::int32_t FD_WRITE = 1 << FD_WRITE_BIT;
inline constexpr std::int32_t FD_OOB = 1 << FD_OOB_BIT;
inline constexpr std::int32_t FD_ACCEPT = 1 << FD_ACCEPT_BIT;
inline constexpr std::int32_t FD_CONNECT = 1 << FD_CONNECT_BIT;
inline constexpr std::int32_t FD_CLOSE = 1 << FD_CLOSE_BIT;
inline constexpr std::int32_t FD_ALL_EVENTS = 0x3F;

// The events found by one enumeration and the error code of each (0 = none).
struct TsvNetworkEvents {
    std::int32_t NetworkEvents = 0;
    std::int32_t ErrorCode[FD_MAX_EVENTS] = {};
};

// Reads made from a socket by its owner, shared with the socket's event layer: a read
// re-arms the read event, and wakes the waiting thread when the layer had parked it (stopped
// polling for bytes that nobody read).
struct TsvReadWatch {
    std::atomic<std::uint32_t> Reads{0};
    std::atomic<bool> Parked{false};
};

// A manual-reset event that poll() can wait on (an eventfd). Signal and Reset are safe from
// any thread.
class TsvPollEvent {
public:
    TsvPollEvent();
    ~TsvPollEvent();
    TsvPollEvent(const TsvPollEvent&) = delete;
    TsvPollEvent& operator=(const TsvPollEvent&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal();
    void Reset();
    bool IsSet() const { return set_.load(std::memory_order_acquire); }
    // Waits up to ms milliseconds (negative: without limit) for the signal.
    bool Wait(int ms) const;

private:
    int fd_ = -1;
    // Mirrors the eventfd, so that signalling a set event costs no system call.
    std::atomic<bool> set_{false};
};

// What TsvEventSelect::Wait woke for, in order of precedence.
enum class TsvWakeReason { Stop, Network, Send, Timeout, Failed };

class TsvEventSelect {
public:
    TsvEventSelect();
    ~TsvEventSelect();
    TsvEventSelect(const TsvEventSelect&) = delete;
    TsvEventSelect& operator=(const TsvEventSelect&) = delete;

    // Starts reporting the events of mask for s and makes s non-blocking. watch, when given,
    // is told of the reads made from s by its owner (for the read rule above). False when s is
    // no socket or the wake-up signal could not be made.
    bool Select(TSocket s, std::int32_t mask, TsvReadWatch* watch = nullptr);
    // Stops reporting; the socket is left alone.
    void Deselect();

    // Any thread: a connect is about to be issued on the socket (call before connect) and has
    // been issued (after it; issued false when connect failed at once).
    void BeginConnect();
    void EndConnect(bool issued);
    // Any thread: the socket's state changed (it listens now); the waiting thread looks again.
    void StateChanged();
    // Any thread: a send would have blocked; write is reported when the socket takes data again.
    void SendWouldBlock();

    // Waits up to timeoutMs for the stop event, the socket's events (or one of the notes
    // above), or the send event; -1 skips an event.
    TsvWakeReason Wait(int stopFd, int sendFd, int timeoutMs);
    // Fills events with what stands now; false when the socket cannot be examined.
    bool Enum(TsvNetworkEvents& events);

private:
    enum class Mode { Unknown, Connecting, Connected, Listening, Finished };

    void Probe();
    short Interest() const;
    void Rearm();
    void Wake();

    TSocket fd_ = INVALID_SOCKET;
    std::int32_t mask_ = 0;
    TsvReadWatch* watch_ = nullptr;
    int wakeFd_ = -1;  // eventfd that other threads write to make the waiting thread look again
    Mode mode_ = Mode::Unknown;
    std::atomic<bool> connectBegun_{false};
    std::atomic<bool> connectIssued_{false};
    std::atomic<bool> writeArmed_{false};
    bool readArmed_ = true;
    std::int32_t readMarkBytes_ = 0;
    std::uint32_t readMarkReads_ = 0;
    bool acceptArmed_ = true;
    std::int32_t acceptMarkBacklog_ = 0;
    bool oobArmed_ = true;
    bool haveRevents_ = false;
    short revents_ = 0;
};
