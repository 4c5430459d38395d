/*
 * Exercises the socket transfer, wait and option calls against real descriptors instead of mocks.
 * Most tests run over a connected Unix stream pair from the fixture; the rest use INVALID_SOCKET,
 * a descriptor above 1024 or TCP over loopback. A transfer is judged by its return value, by the
 * counters it leaves in TSockTransferStats and, for sends, by SockLastError, read before further
 * socket work. Send deadlines are in milliseconds, while the wait calls take microseconds.
 */
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockProcs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// Keeps the descriptor's other status flags. The ASSERT leaves only this helper: a failure is
// recorded, but the caller goes on.
void SetNonBlocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

// Two connected non-blocking stream sockets with small buffers, closed with the object.
class SocketPair : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        for (int fd : fds_) {
            SetNonBlocking(fd);
            // Small buffers make a multi-megabyte send meet a full buffer after a small part of
            // its data.
            ASSERT_EQ(SockSetOption(fd, SO_SNDBUF, 4096), 0);
            ASSERT_EQ(SockSetOption(fd, SO_RCVBUF, 4096), 0);
        }
    }
    void TearDown() override {
        CloseEnd(0);
        CloseEnd(1);
    }
    // Resetting to -1 lets a test close an end early: TearDown then skips it and cannot close a
    // descriptor number that has been reused since.
    void CloseEnd(int i) {
        if (fds_[i] >= 0) close(fds_[i]);
        fds_[i] = -1;
    }
    int local() const { return fds_[0]; }
    int peer() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

// A peer that never reads: every would-block is counted and the send gives up at its deadline.
TEST_F(SocketPair, SendAllGivesUpAtItsDeadlineWhenThePeerDoesNotRead) {
    // 4,194,304 bytes cannot fit in the small buffers, so the send cannot finish without a reader.
    const std::string data(4 * 1024 * 1024, 'x');
    TSockTransferStats stats;
    EXPECT_EQ(SockSendAll(local(), data, 200, stats), -1);
    EXPECT_EQ(SockLastError(), WSAETIMEDOUT);
    EXPECT_GE(stats.wouldBlockCount, 1);
    // Every send call either moved bytes or would have blocked; the first ones filled the buffers.
    EXPECT_GT(stats.calls, stats.wouldBlockCount);
    EXPECT_GT(stats.waitedMicroseconds, 0);
    // The bytes sent before the time-out stay with the peer: a result of -1 does not mean that
    // nothing was sent.
    EXPECT_GT(SockBytesAvailable(peer()), 0);
}

TEST_F(SocketPair, SendAllWithoutWaitGivesUpAtTheFirstWouldBlock) {
    const std::string data(4 * 1024 * 1024, 'x');
    TSockTransferStats stats;
    // With a deadline of 0 the first would-block ends the call. It is counted once, nothing is
    // waited, and the error is still the time-out.
    EXPECT_EQ(SockSendAll(local(), data, 0, stats), -1);
    EXPECT_EQ(SockLastError(), WSAETIMEDOUT);
    EXPECT_EQ(stats.wouldBlockCount, 1);
    EXPECT_EQ(stats.waitedMicroseconds, 0);
}

TEST_F(SocketPair, SendAllDeliversEverythingToAReadingPeer) {
    std::string data(1024 * 1024, '\0');
    // The pattern repeats every 256 bytes (i = 37 gives 259, stored as 3) and contains zero bytes,
    // so text handling or a small shift would show in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::string received;
    // Must run beside the sender, which needs the buffers emptied. Only this thread touches the
    // received string until the join.
    std::thread reader([&] {
        // Reads until the sender closes its end.
        while (true) {
            std::int64_t elapsed = 0;
            // Ten seconds in microseconds: a stalled sender ends the loop, so the join cannot
            // hang.
            if (SockWaitReadable(peer(), 10'000'000, elapsed) != 1) break;
            char chunk[8192];
            const ssize_t n = recv(peer(), chunk, sizeof chunk, 0);
            // 0 is the end of the stream. A negative result matches neither test and goes back to
            // waiting.
            if (n == 0) break;
            if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    TSockTransferStats stats;
    const std::int64_t sent = SockSendAll(local(), data, 30'000, stats);
    // Taken before the close and the join, whose system calls could leave another error behind.
    const int lastError = SockLastError();
    // Has to come before the join: the end of the stream is what stops the reader, which would
    // otherwise wait out its ten seconds.
    CloseEnd(0);
    reader.join();
    EXPECT_EQ(sent, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(lastError, 0);
    EXPECT_GE(stats.calls, 1);
    EXPECT_EQ(received, data);
}

TEST_F(SocketPair, SendAllToAClosedPeerFailsWithoutASignal) {
    CloseEnd(1);
    TSockTransferStats stats;
    // A plain send to a closed stream peer raises SIGPIPE, which by default ends the process, so
    // reaching the next line already shows that no signal came.
    EXPECT_EQ(SockSendAll(local(), "hello", 2000, stats), -1);
    EXPECT_EQ(SockLastError(), WSAECONNRESET);
    EXPECT_EQ(stats.calls, 1);
    EXPECT_EQ(stats.wouldBlockCount, 0);
}

TEST_F(SocketPair, SendAllOfNothingMakesOneSend) {
    TSockTransferStats stats;
    // Success with nothing to send is 0, distinct from the -1 of a failure, and the one send call
    // is still counted.
    EXPECT_EQ(SockSendAll(local(), std::string_view(), 2000, stats), 0);
    EXPECT_EQ(stats.calls, 1);
}

TEST(SockSendAll, RefusesANonSocket) {
    TSockTransferStats stats;
    // The stale 9 shows that the counters are reset even when the socket is refused before any
    // send.
    stats.calls = 9;
    EXPECT_EQ(SockSendAll(INVALID_SOCKET, "x", 2000, stats), -1);
    EXPECT_EQ(stats.calls, 0);
    EXPECT_EQ(SockLastError(), WSAENOTSOCK);
}

TEST_F(SocketPair, RecvAvailableWithNothingPending) {
    // The old text and the preset count must both be gone afterwards: no data is a normal result
    // of 0 with an emptied buffer, not an error.
    std::string buffer = "old";
    TSockTransferStats stats;
    stats.calls = 5;
    EXPECT_EQ(SockRecvAvailable(local(), buffer, 0, 2000, stats), 0);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(stats.calls, 0);
    EXPECT_EQ(stats.wouldBlockCount, 0);
    EXPECT_EQ(stats.waitedMicroseconds, 0);
}

TEST_F(SocketPair, RecvAvailableReadsEverythingWaiting) {
    ASSERT_EQ(send(peer(), "abc", 3, 0), 3);
    ASSERT_EQ(send(peer(), "defgh", 5, 0), 5);
    std::string buffer;
    TSockTransferStats stats;
    // A stream keeps no message borders, so the 3 and 5 bytes arrive as one run of 8. Running out
    // of data is not counted as a would-block.
    EXPECT_EQ(SockRecvAvailable(local(), buffer, 0, 2000, stats), 8);
    EXPECT_EQ(buffer, "abcdefgh");
    EXPECT_GE(stats.calls, 1);
    EXPECT_EQ(stats.wouldBlockCount, 0);
    EXPECT_EQ(SockBytesAvailable(local()), 0);
}

TEST(SockRecvAvailable, InvalidSocketGivesNothing) {
    std::string buffer = "old";
    TSockTransferStats stats;
    // Unlike SockSendAll, which answers -1 here, the receive answers 0, so its result alone does
    // not tell a bad socket from an idle one.
    EXPECT_EQ(SockRecvAvailable(INVALID_SOCKET, buffer, 0, 2000, stats), 0);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(stats.calls, 0);
}

TEST_F(SocketPair, WaitsAnswerReadyTimeOutAndImmediate) {
    std::int64_t elapsed = -1;
    // 1 means ready, 0 timed out and -1 failed.
    EXPECT_EQ(SockWaitReadable(local(), 1000, elapsed), 0);
    EXPECT_GE(elapsed, 0);
    EXPECT_EQ(SockWaitWritable(local(), 1000, elapsed), 1);
    ASSERT_EQ(send(peer(), "z", 1, 0), 1);
    EXPECT_EQ(SockWaitReadable(local(), 1'000'000, elapsed), 1);
    // A time-out of zero or less answers ready without waiting.
    elapsed = -1;
    // Even an invalid socket is ready here, so a 1 from such a call says nothing about the
    // descriptor. With a positive time-out the same socket gives -1.
    EXPECT_EQ(SockWaitReadable(INVALID_SOCKET, 0, elapsed), 1);
    EXPECT_EQ(elapsed, 0);
    EXPECT_EQ(SockWaitWritable(INVALID_SOCKET, -5, elapsed), 1);
    EXPECT_EQ(SockWaitReadable(INVALID_SOCKET, 1000, elapsed), -1);
}

TEST_F(SocketPair, ByteCountAndOptions) {
    EXPECT_EQ(SockBytesAvailable(local()), 0);
    ASSERT_EQ(send(peer(), "12345", 5, 0), 5);
    EXPECT_EQ(SockBytesAvailable(local()), 5);
    EXPECT_EQ(SockBytesAvailable(INVALID_SOCKET), -1);

    int value = -1;
    EXPECT_EQ(SockGetOption(local(), SO_TYPE, value), 0);
    EXPECT_EQ(value, SOCK_STREAM);
    // A failed query overwrites the output with 0, so the SOCK_STREAM stored by the call before
    // does not survive.
    EXPECT_NE(SockGetOption(INVALID_SOCKET, SO_TYPE, value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_NE(SockSetOption(INVALID_SOCKET, SO_SNDBUF, 4096), 0);

    EXPECT_FALSE(SockIsInvalid(local()));
    EXPECT_TRUE(SockIsInvalid(INVALID_SOCKET));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // A pipe end is an open descriptor but no socket, so being open is not enough to pass.
    EXPECT_TRUE(SockIsInvalid(pipeFds[0]));
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// Descriptors above 1024 (out of select's reach) wait like any other.
TEST(SockWait, WorksAboveDescriptor1024) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 1200) {
        // An unprivileged process can raise its soft limit only up to the hard one.
        if (limit.rlim_max < 1200) GTEST_SKIP() << "the descriptor limit is below 1200";
        limit.rlim_cur = 1200;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Takes the lowest free number from 1100 up. The duplicate shares its open socket with fds[0],
    // but each descriptor needs its own close.
    const int high = fcntl(fds[0], F_DUPFD, 1100);
    ASSERT_GE(high, 1100);
    SetNonBlocking(high);
    std::int64_t elapsed = 0;
    EXPECT_EQ(SockWaitReadable(high, 1000, elapsed), 0);
    ASSERT_EQ(send(fds[1], "q", 1, 0), 1);
    EXPECT_EQ(SockWaitReadable(high, 1'000'000, elapsed), 1);
    std::string buffer;
    TSockTransferStats stats;
    EXPECT_EQ(SockRecvAvailable(high, buffer, 0, 2000, stats), 1);
    EXPECT_EQ(buffer, "q");
    close(high);
    close(fds[0]);
    close(fds[1]);
}

// A real TCP connection on 127.0.0.1, the sockets the library opens.
TEST(SockTcp, SendAllAndRecvAvailableOverLoopback) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof addr;
    // The bind left the port at 0, so the kernel chose one; this reads it back into addr for the
    // connect.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // The connection completes in the listen queue, so connect can return before accept is called
    // on the same thread.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    SetNonBlocking(client);
    SetNonBlocking(server);

    TSockTransferStats stats;
    EXPECT_EQ(SockSendAll(client, "record one", 2000, stats), 10);
    std::int64_t elapsed = 0;
    // Delivery is asynchronous even on loopback; without this wait the receive could find nothing
    // and answer 0.
    ASSERT_EQ(SockWaitReadable(server, 5'000'000, elapsed), 1);
    std::string buffer;
    EXPECT_EQ(SockRecvAvailable(server, buffer, 0, 2000, stats), 10);
    EXPECT_EQ(buffer, "record one");
    close(client);
    close(server);
    close(listener);
}

}  // namespace
