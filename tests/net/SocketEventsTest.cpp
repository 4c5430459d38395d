// The network-event layer on real loopback sockets, without threads: what one enumeration
// reports after each thing that can happen to a socket.

#include "net/sockets/svSocketEvents.h"
#include "net/sockets/svSockErrors.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// The limit of every wait for an event; it only ends a test that hangs.
constexpr int kHungMs = 60000;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int NewSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A listening socket on a port of the system's choice.
std::uint16_t Listen(Fd& listener) {
    listener.Reset(NewSocket());
    sockaddr_in a = Loopback(0);
    EXPECT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener.get(), 16), 0);
    socklen_t length = sizeof a;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// Waits for the layer and enumerates once.
TsvNetworkEvents WaitAndEnum(TsvEventSelect& events, int ms = kHungMs) {
    TsvNetworkEvents found;
    if (events.Wait(-1, -1, ms) == TsvWakeReason::Network) {
        EXPECT_TRUE(events.Enum(found));
    }
    return found;
}

// Waits and enumerates until something is reported or ms pass.
TsvNetworkEvents WaitForEvents(TsvEventSelect& events, int ms = kHungMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    TsvNetworkEvents found;
    while (found.NetworkEvents == 0 && std::chrono::steady_clock::now() < end) found = WaitAndEnum(events, 50);
    return found;
}

TsvNetworkEvents EnumNow(TsvEventSelect& events) {
    TsvNetworkEvents found;
    EXPECT_TRUE(events.Enum(found));
    return found;
}

// A connected pair: `local` selected in the layer, connect and first write already seen.
struct Connected {
    Fd listener, local, peer;
    TsvEventSelect events;
    TsvReadWatch reads;

    void SetUp() {
        const std::uint16_t port = Listen(listener);
        local.Reset(NewSocket());
        ASSERT_TRUE(events.Select(local.get(), FD_ALL_EVENTS, &reads));
        events.BeginConnect();
        const sockaddr_in a = Loopback(port);
        const int rc = connect(local.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
        events.EndConnect(rc == 0 || errno == EINPROGRESS);
        ASSERT_EQ(WaitAndEnum(events).NetworkEvents, FD_CONNECT);
        ASSERT_EQ(EnumNow(events).NetworkEvents, FD_WRITE);
        peer.Reset(accept(listener.get(), nullptr, nullptr));
        ASSERT_GE(peer.get(), 0);
    }
};

TEST(SocketEvents, ConnectToAClosedPortIsReportedOnceWithItsCode) {
    const testsupport::ClosedPort closed;
    const std::uint16_t port = closed.port();
    Fd s(NewSocket());
    TsvEventSelect events;
    ASSERT_TRUE(events.Select(s.get(), FD_ALL_EVENTS));
    events.BeginConnect();
    const sockaddr_in a = Loopback(port);
    const int rc = connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
    events.EndConnect(rc == 0 || errno == EINPROGRESS);

    const TsvNetworkEvents first = WaitAndEnum(events);
    EXPECT_EQ(first.NetworkEvents, FD_CONNECT);
    EXPECT_EQ(first.ErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
    // The failed socket is not polled again: no second report, no busy wake-up.
    EXPECT_EQ(EnumNow(events).NetworkEvents, 0);
    EXPECT_EQ(events.Wait(-1, -1, 50), TsvWakeReason::Timeout);
}

TEST(SocketEvents, ConnectComesFirstThenOneWriteAndNoMore) {
    Connected c;
    c.SetUp();
    EXPECT_EQ(EnumNow(c.events).NetworkEvents, 0);
    // Writable all along, yet no further write event: it is edge-triggered.
    EXPECT_EQ(c.events.Wait(-1, -1, 50), TsvWakeReason::Timeout);
    EXPECT_EQ(EnumNow(c.events).NetworkEvents, 0);
}

TEST(SocketEvents, WriteIsReportedAgainAfterASendThatWouldBlock) {
    Connected c;
    c.SetUp();
    const std::string chunk(64 * 1024, 'x');
    while (send(c.local.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {}
    ASSERT_EQ(errno, EAGAIN);
    c.events.SendWouldBlock();
    // Still full: the wake-up of the note finds nothing to report.
    EXPECT_EQ(WaitAndEnum(c.events, 50).NetworkEvents, 0);
    std::string sink(1 << 20, '\0');
    bool reported = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
    while (!reported && std::chrono::steady_clock::now() < end) {
        while (recv(c.peer.get(), sink.data(), sink.size(), MSG_DONTWAIT) > 0) {}
        reported = WaitAndEnum(c.events, 50).NetworkEvents == FD_WRITE;
    }
    EXPECT_TRUE(reported);
}

TEST(SocketEvents, ReadStandsUntilTheOwnerReads) {
    Connected c;
    c.SetUp();
    ASSERT_EQ(send(c.peer.get(), "0123456789", 10, 0), 10);
    EXPECT_EQ(WaitAndEnum(c.events).NetworkEvents, FD_READ);
    // Nobody read: not reported again at once, and the bytes do not keep the poll awake.
    EXPECT_EQ(EnumNow(c.events).NetworkEvents, 0);
    EXPECT_EQ(c.events.Wait(-1, -1, 50), TsvWakeReason::Timeout);
    // A wake-up without a network event, bytes still waiting: read once more.
    EXPECT_EQ(EnumNow(c.events).NetworkEvents, FD_READ);
    // Reading part of the bytes re-arms it at once.
    char buffer[4];
    ASSERT_EQ(recv(c.local.get(), buffer, sizeof buffer, 0), 4);
    c.reads.Reads.fetch_add(1);
    EXPECT_EQ(EnumNow(c.events).NetworkEvents, FD_READ);
    char rest[16];
    ASSERT_EQ(recv(c.local.get(), rest, sizeof rest, 0), 6);
    c.reads.Reads.fetch_add(1);
    EXPECT_EQ(EnumNow(c.events).NetworkEvents, 0);
}

TEST(SocketEvents, BytesFollowedByTheEndComeAsReadAndCloseTogether) {
    Connected c;
    c.SetUp();
    ASSERT_EQ(send(c.peer.get(), "last", 4, 0), 4);
    c.peer.Reset();
    const TsvNetworkEvents found = WaitAndEnum(c.events);
    EXPECT_EQ(found.NetworkEvents, FD_READ | FD_CLOSE);
    EXPECT_EQ(found.ErrorCode[FD_CLOSE_BIT], 0);
    // Close is reported once.
    EXPECT_EQ(EnumNow(c.events).NetworkEvents, 0);
}

TEST(SocketEvents, AResetIsACloseWithItsCode) {
    Connected c;
    c.SetUp();
    const linger hard{1, 0};
    ASSERT_EQ(setsockopt(c.peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    c.peer.Reset();
    const TsvNetworkEvents found = WaitAndEnum(c.events);
    EXPECT_TRUE(found.NetworkEvents & FD_CLOSE);
    EXPECT_EQ(found.ErrorCode[FD_CLOSE_BIT], WSAECONNRESET);
}

TEST(SocketEvents, AcceptOnAListenerThatStartsListeningAfterSelection) {
    Fd listener(NewSocket());
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    TsvEventSelect events;
    ASSERT_TRUE(events.Select(listener.get(), FD_ALL_EVENTS));
    ASSERT_EQ(listen(listener.get(), 16), 0);
    events.StateChanged();
    EXPECT_EQ(WaitAndEnum(events, 50).NetworkEvents, 0);  // listening, nobody calls yet
    socklen_t length = sizeof a;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &length);
    Fd caller(NewSocket());
    connect(caller.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    EXPECT_EQ(WaitAndEnum(events).NetworkEvents, FD_ACCEPT);
    // Not accepted: not reported again until the next wake-up.
    EXPECT_EQ(EnumNow(events).NetworkEvents, 0);
    Fd taken(accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(taken.get(), 0);
    EXPECT_EQ(EnumNow(events).NetworkEvents, 0);
}

TEST(SocketEvents, AnUnconnectedSocketIsNotPolled) {
    Fd s(NewSocket());
    TsvEventSelect events;
    ASSERT_TRUE(events.Select(s.get(), FD_ALL_EVENTS));
    EXPECT_EQ(events.Wait(-1, -1, 50), TsvWakeReason::Timeout);
    EXPECT_EQ(EnumNow(events).NetworkEvents, 0);
}

TEST(SocketEvents, TheMaskLeavesOutEventsNotAskedFor) {
    Connected c;
    c.SetUp();
    TsvEventSelect closeOnly;
    ASSERT_TRUE(closeOnly.Select(c.local.get(), FD_CLOSE));
    ASSERT_EQ(send(c.peer.get(), "x", 1, 0), 1);
    c.peer.Reset();
    EXPECT_EQ(WaitForEvents(closeOnly).NetworkEvents, FD_CLOSE);
}

TEST(SocketEvents, SelectRefusesWhatIsNoSocket) {
    TsvEventSelect events;
    EXPECT_FALSE(events.Select(-1, FD_ALL_EVENTS));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_FALSE(events.Select(pipeFds[0], FD_ALL_EVENTS));
    close(pipeFds[0]);
    close(pipeFds[1]);
    TsvNetworkEvents found;
    EXPECT_FALSE(events.Enum(found));
}

TEST(SocketEvents, StopAndSendSignalsWakeTheWaitInOrder) {
    TsvEventSelect events;
    TsvPollEvent stop, send;
    send.Signal();
    EXPECT_EQ(events.Wait(stop.Fd(), send.Fd(), 5000), TsvWakeReason::Send);
    stop.Signal();
    EXPECT_EQ(events.Wait(stop.Fd(), send.Fd(), 5000), TsvWakeReason::Stop);
    send.Reset();
    EXPECT_FALSE(send.IsSet());
    EXPECT_FALSE(send.Wait(0));
}

}  // namespace
