// A send that would block waits for writability in short slices and tries again after each:
// on this kernel a would-block is sometimes not followed by writability although the next
// send would take the rest at once. The wait hook plays such a kernel: it never reports
// writability, and while it "waits" the peer reads.

#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockProcs.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

// What the hook saw and what the peer read meanwhile. The hook runs on the sending thread,
// which is the test's own.
struct SliceLog {
    int peer = -1;
    int slices = 0;
    std::int64_t longestSlice = 0;
    std::string received;
};
SliceLog slicesSeen;

// Reads everything waiting at the peer without blocking.
void DrainPeer() {
    char chunk[16384];
    for (;;) {
        const ssize_t n = recv(slicesSeen.peer, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) return;
        slicesSeen.received.append(chunk, static_cast<std::size_t>(n));
    }
}

// Writability never comes: the slice ends as a time-out, after the peer made room.
int NoWritability(TSocket, std::int64_t sliceMicroseconds, std::int64_t& elapsedMicroseconds) {
    ++slicesSeen.slices;
    slicesSeen.longestSlice = std::max(slicesSeen.longestSlice, sliceMicroseconds);
    DrainPeer();
    elapsedMicroseconds = 0;
    return 0;
}

class SendSlices : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        for (int fd : fds_) {
            ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
            ASSERT_EQ(SockSetOption(fd, SO_SNDBUF, 4096), 0);
            ASSERT_EQ(SockSetOption(fd, SO_RCVBUF, 4096), 0);
        }
        slicesSeen = SliceLog{};
        slicesSeen.peer = fds_[1];
        SetSockSendWaitHook(&NoWritability);
    }
    void TearDown() override {
        SetSockSendWaitHook(nullptr);
        close(fds_[0]);
        close(fds_[1]);
    }
    int local() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

// A minute's deadline: waiting for writability in one piece would hand the hook the whole
// minute, which a kernel that never reports it would then cost.
TEST_F(SendSlices, ASendWhoseWritabilityNeverComesGoesOnAtTheNextSlice) {
    std::string data(1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 4099);
    TSockTransferStats stats;
    const std::int64_t sent = SockSendAll(local(), data, 60'000, stats);
    EXPECT_EQ(sent, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(SockLastError(), 0);
    DrainPeer();
    EXPECT_TRUE(slicesSeen.received == data);
    ASSERT_GE(slicesSeen.slices, 1);
    EXPECT_EQ(slicesSeen.slices, stats.wouldBlockCount);
    EXPECT_EQ(slicesSeen.longestSlice, kSockSendSliceMicroseconds);
}

// A peer that never reads, and a slice that moves the process clock on by its length instead
// of waiting: the call ends at its deadline by the clock, and reports once per whole second.
ManualClock* sliceClock = nullptr;

int SliceOnTheClock(TSocket, std::int64_t sliceMicroseconds, std::int64_t& elapsedMicroseconds) {
    ++slicesSeen.slices;
    sliceClock->Advance(std::chrono::milliseconds(sliceMicroseconds / 1000));
    elapsedMicroseconds = sliceMicroseconds;
    return 0;
}

TEST_F(SendSlices, TheDeadlineIsTheProcessClocks) {
    ManualClock clock;
    sliceClock = &clock;
    SetSockSendWaitHook(&SliceOnTheClock);
    const std::string data(1024 * 1024, 'd');
    std::vector<std::int64_t> reported;
    TSockTransferStats stats;
    const auto started = clock.Now();
    const std::int64_t sent =
        SockSendAll(local(), data, 2'120, stats, 0, [&](std::int64_t elapsedMs) { reported.push_back(elapsedMs); });
    sliceClock = nullptr;
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // 42 slices of 50 ms and a last one of the 20 ms left; then the deadline has come.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started).count(), 2'120);
    EXPECT_EQ(slicesSeen.slices, 43);
    EXPECT_EQ(reported, (std::vector<std::int64_t>{1'000, 2'000}));
}

}  // namespace
