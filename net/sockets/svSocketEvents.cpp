#include "net/sockets/svSocketEvents.h"

#include "net/sockets/svSockErrors.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void WriteEventFd(int fd) {
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = write(fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void DrainEventFd(int fd) {
    std::uint64_t value = 0;
    ssize_t n;
    do {
        n = read(fd, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
}

int PendingSocketError(TSocket s) {
    int err = 0;
    socklen_t length = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
    return err;
}

// Connections waiting on a listening socket; -1 when the system does not say.
std::int32_t AcceptBacklog(TSocket s) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    return static_cast<std::int32_t>(info.tcpi_unacked);
}

void Report(TsvNetworkEvents& events, std::int32_t bit, std::int32_t code) {
    events.NetworkEvents |= 1 << bit;
    events.ErrorCode[bit] = code;
}

// poll() that resumes after a signal with the time that is left; -1 waits without limit.
int PollFor(pollfd* fds, nfds_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int n = poll(fds, count, wait);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

// ---- TsvPollEvent -------------------------------------------------------------------------

TsvPollEvent::TsvPollEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TsvPollEvent::~TsvPollEvent() {
    if (fd_ >= 0) close(fd_);
}

void TsvPollEvent::Signal() {
    if (fd_ >= 0 && !set_.exchange(true, std::memory_order_acq_rel)) WriteEventFd(fd_);
}

void TsvPollEvent::Reset() {
    if (fd_ < 0) return;
    // Drained before the flag falls: a Signal that sees the flag still set has queued work
    // that the resetting thread handles next, so no wake-up is lost.
    DrainEventFd(fd_);
    set_.store(false, std::memory_order_release);
}

bool TsvPollEvent::Wait(int ms) const {
    if (IsSet()) return true;
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return PollFor(&p, 1, ms) > 0 || IsSet();
}

// ---- TsvEventSelect -----------------------------------------------------------------------

TsvEventSelect::TsvEventSelect() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TsvEventSelect::~TsvEventSelect() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool TsvEventSelect::Select(TSocket s, std::int32_t mask, TsvReadWatch* watch) {
    if (wakeFd_ < 0) {
        errno = EMFILE;
        return false;
    }
    const int flags = s >= 0 ? fcntl(s, F_GETFL) : -1;
    if (flags < 0 || SockIsInvalid(s)) {
        errno = ENOTSOCK;
        return false;
    }
    if (!(flags & O_NONBLOCK) && fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    fd_ = s;
    mask_ = mask;
    watch_ = watch;
    mode_ = Mode::Unknown;
    haveRevents_ = false;
    Rearm();
    Probe();
    return true;
}

void TsvEventSelect::Deselect() {
    fd_ = INVALID_SOCKET;
    mode_ = Mode::Finished;
    haveRevents_ = false;
}

void TsvEventSelect::BeginConnect() {
    connectIssued_.store(false);
    connectBegun_.store(true);
}

void TsvEventSelect::EndConnect(bool issued) {
    if (issued)
        connectIssued_.store(true);
    else
        connectBegun_.store(false);
    Wake();
}

void TsvEventSelect::StateChanged() { Wake(); }

void TsvEventSelect::SendWouldBlock() {
    writeArmed_.store(true);
    Wake();
}

void TsvEventSelect::Wake() {
    if (wakeFd_ >= 0) WriteEventFd(wakeFd_);
}

void TsvEventSelect::Rearm() {
    readArmed_ = true;
    if (watch_) watch_->Parked.store(false);
    acceptArmed_ = true;
    oobArmed_ = true;
}

void TsvEventSelect::Probe() {
    if (mode_ != Mode::Unknown || fd_ < 0) return;
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(fd_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
        mode_ = Mode::Listening;
        return;
    }
    // The peer is asked before the connect flags are read: a connection that a connect issued
    // on another thread has made then always shows that connect's flags, and is reported as
    // its outcome instead of being taken for a socket that was connected when selected.
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const bool hasPeer = getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
    if (connectBegun_.load()) {
        // Until connect has been issued the socket would poll as hung up: wait for EndConnect.
        if (connectIssued_.load()) mode_ = Mode::Connecting;
        return;
    }
    if (hasPeer) {
        // A socket that is connected when it is selected is writable at once.
        mode_ = Mode::Connected;
        writeArmed_.store(true);
    }
}

short TsvEventSelect::Interest() const {
    switch (mode_) {
        case Mode::Connecting: return POLLOUT;
        case Mode::Listening: return acceptArmed_ ? POLLIN : 0;
        case Mode::Connected: {
            short events = POLLRDHUP;
            if (readArmed_) events |= POLLIN;
            if (writeArmed_.load()) events |= POLLOUT;
            if (oobArmed_ && (mask_ & FD_OOB)) events |= POLLPRI;
            return events;
        }
        default: return 0;
    }
}

TsvWakeReason TsvEventSelect::Wait(int stopFd, int sendFd, int timeoutMs) {
    Probe();
    const bool polled = fd_ >= 0 && (mode_ == Mode::Connecting || mode_ == Mode::Connected || mode_ == Mode::Listening);
    pollfd p[4] = {
        {stopFd, POLLIN, 0},
        {polled ? fd_ : -1, Interest(), 0},
        {wakeFd_, POLLIN, 0},
        {sendFd, POLLIN, 0},
    };
    const int n = PollFor(p, 4, timeoutMs);
    if (n < 0) return TsvWakeReason::Failed;
    // Whatever woke the thread, a handler that left bytes unread gets one more report.
    Rearm();
    if (n == 0) return TsvWakeReason::Timeout;
    if (p[0].revents) return TsvWakeReason::Stop;
    if (p[2].revents) DrainEventFd(wakeFd_);
    if (p[1].revents) {
        revents_ = p[1].revents;
        haveRevents_ = true;
    }
    if (p[1].revents || p[2].revents) return TsvWakeReason::Network;
    return TsvWakeReason::Send;
}

bool TsvEventSelect::Enum(TsvNetworkEvents& events) {
    events = {};
    if (fd_ < 0) {
        errno = ENOTSOCK;
        return false;
    }
    Probe();
    if (mode_ == Mode::Connected && !readArmed_) {
        // Parked first, checked after: a read on another thread either shows here or finds
        // the layer parked and wakes it.
        if (watch_) watch_->Parked.store(true);
        const std::uint32_t reads = watch_ ? watch_->Reads.load() : 0;
        const int bytes = SockBytesAvailable(fd_);
        // Re-armed once the owner has read, or the bytes waiting changed.
        if (bytes <= 0 || bytes != readMarkBytes_ || reads != readMarkReads_) {
            readArmed_ = true;
            if (watch_) watch_->Parked.store(false);
        }
    }
    if (mode_ == Mode::Listening && !acceptArmed_) {
        const std::int32_t backlog = AcceptBacklog(fd_);
        if (backlog == 0 || backlog != acceptMarkBacklog_) acceptArmed_ = true;
    }

    short rev = 0;
    if (haveRevents_) {
        rev = revents_;
        haveRevents_ = false;
    } else if (mode_ == Mode::Connecting || mode_ == Mode::Connected || mode_ == Mode::Listening) {
        pollfd p{fd_, Interest(), 0};
        const int n = PollFor(&p, 1, 0);
        if (n < 0) return false;
        rev = n > 0 ? p.revents : 0;
    }
    if (rev & POLLNVAL) {
        errno = ENOTSOCK;
        return false;
    }

    switch (mode_) {
        case Mode::Connecting:
            if (rev & (POLLOUT | POLLERR | POLLHUP)) {
                const int err = PendingSocketError(fd_);
                connectBegun_.store(false);
                connectIssued_.store(false);
                mode_ = err ? Mode::Finished : Mode::Connected;
                if (!err) {
                    // Write follows in the next enumeration, so that handlers see connect first.
                    writeArmed_.store(true);
                    readArmed_ = true;
                }
                if (mask_ & FD_CONNECT) Report(events, FD_CONNECT_BIT, err ? SockErrnoToCode(err) : 0);
            }
            break;
        case Mode::Listening:
            if ((rev & POLLIN) && acceptArmed_ && (mask_ & FD_ACCEPT)) {
                acceptArmed_ = false;
                acceptMarkBacklog_ = AcceptBacklog(fd_);
                Report(events, FD_ACCEPT_BIT, 0);
            }
            break;
        case Mode::Connected: {
            const bool ended = rev & (POLLRDHUP | POLLHUP | POLLERR);
            int bytes = 0;
            if ((rev & POLLIN) || ended) bytes = SockBytesAvailable(fd_);
            // Bytes that came before the end are reported with it, so that they are read first.
            if (bytes > 0 && (readArmed_ || ended) && (mask_ & FD_READ)) {
                readArmed_ = false;
                readMarkBytes_ = bytes;
                readMarkReads_ = watch_ ? watch_->Reads.load() : 0;
                Report(events, FD_READ_BIT, 0);
            }
            if ((rev & POLLOUT) && writeArmed_.exchange(false) && (mask_ & FD_WRITE)) Report(events, FD_WRITE_BIT, 0);
            if ((rev & POLLPRI) && oobArmed_ && (mask_ & FD_OOB)) {
                oobArmed_ = false;
                Report(events, FD_OOB_BIT, 0);
            }
            if (ended) {
                const int err = (rev & POLLERR) ? PendingSocketError(fd_) : 0;
                mode_ = Mode::Finished;
                if (mask_ & FD_CLOSE) Report(events, FD_CLOSE_BIT, err ? SockErrnoToCode(err) : 0);
            }
            break;
        }
        default: break;
    }
    return true;
}
