// Frames between sockets on 127.0.0.1: writers, send queue, receive buffer, parser and the
// identification exchange.

#include "tests/net/SocketPeers.h"

#include "net/sockets/svFrame.h"
#include "net/sockets/svSockTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace sockpeers;

namespace {

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

std::string Header(std::int32_t length, std::int32_t code = 5, std::int32_t p1 = 0, std::int32_t p2 = 0) {
    std::string h(16, '\0');
    WriteFrameHeader(h.data(), {length, code, p1, p2});
    return h;
}

// The server's hooks and options are set before it opens; each test starts it.
class Frames : public testing::Test {
protected:
    void SetUp() override { seen.Watch(*net.server); }
    Recorder seen;  // outlives the sockets whose hooks fill it
    Loopback net;
};

TEST(FrameFormat, HeaderFieldsAreLittleEndian) {
    const std::string frame = BuildFrame(-3, 0x01020304, -2, "ab", 2);
    ASSERT_EQ(frame.size(), 18u);
    EXPECT_EQ(frame.substr(0, 8), std::string("\x12\0\0\0\xFD\xFF\xFF\xFF", 8));
    EXPECT_EQ(frame.substr(8, 4), std::string("\x04\x03\x02\x01", 4));
    const TsvMsgHeader h = ReadFrameHeader(frame.data());
    EXPECT_EQ(h.Length, 18);
    EXPECT_EQ(h.Code, -3);
    EXPECT_EQ(h.Param1, 0x01020304);
    EXPECT_EQ(h.Param2, -2);
    EXPECT_EQ(frame.substr(16), "ab");
}

// Payload sizes from none to 4 MiB, both ways; each arrives once and whole.
TEST_F(Frames, EverySizeArrivesWholeInBothDirections) {
    const std::size_t sizes[] = {0, 1, 16, 64 * 1024, 4 * 1024 * 1024};
    net.server->SetFrameLimit(8 * 1024 * 1024);
    ASSERT_TRUE(net.Start());
    Recorder back;
    auto client = net.Connect([&](TestClient& c) { back.Watch(c); });
    ASSERT_TRUE(client);
    int code = 100;
    for (std::size_t size : sizes) {
        const std::string payload = Pattern(size);
        client->SendBinMsg(code, static_cast<std::int32_t>(size), static_cast<std::int32_t>(payload.size()),
                           payload.data(), -7);
        ++code;
    }
    ASSERT_TRUE(seen.WaitFrames(std::size(sizes)));
    TsvBaseSocket* connection = net.server->Client(0);
    ASSERT_NE(connection, nullptr);
    for (std::size_t size : sizes) {
        const std::string payload = Pattern(size);
        connection->SendStrMsg(200, 1, payload, 2);
    }
    ASSERT_TRUE(back.WaitFrames(std::size(sizes)));

    const auto there = seen.Frames();
    const auto here = back.Frames();
    ASSERT_EQ(there.size(), std::size(sizes));
    ASSERT_EQ(here.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(there[i].code, 100 + static_cast<int>(i));
        EXPECT_EQ(there[i].param1, static_cast<std::int32_t>(sizes[i]));
        EXPECT_EQ(there[i].param2, -7);
        EXPECT_EQ(there[i].payloadLength, static_cast<std::int32_t>(sizes[i]));
        EXPECT_TRUE(there[i].payload == Pattern(sizes[i]));
        EXPECT_TRUE(here[i].payload == Pattern(sizes[i]));
        EXPECT_EQ(here[i].code, 200);
    }
    EXPECT_FALSE(seen.HasNote(SVK_SOCKET_ERROR, SVR_MESSAGE_LENGTH));
}

// A send that times out part-way keeps the connection, and only the rest of the frame goes
// later: the peer reads every byte once. A time-out of 0 ms ends each send that would block
// as soon as what fits was written, so no time is waited for.
TEST_F(Frames, ASendThatTimesOutPartWaySendsOnlyTheRestLater) {
    ASSERT_TRUE(net.Start());
    const int fd = RawConnect(net.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RawSendAll(fd, BuildFrame(1, 0, 0, nullptr, 0)));
    ASSERT_TRUE(seen.WaitFrames(1));
    TsvBaseSocket* connection = net.server->Client(0);
    ASSERT_NE(connection, nullptr);
    // A small send buffer, so that the frame cannot leave in one go.
    ASSERT_EQ(SockSetOption(connection->Handle.load(), SO_SNDBUF, 64 * 1024), 0);
    connection->SendTimeout = 0;
    const std::string payload = Pattern(4 * 1024 * 1024);
    connection->SendStrMsg(300, 1, payload, 2);
    connection->SendStrMsg(301, 3, "tail", 4);
    const std::string expected = BuildFrame(300, 1, 2, payload.data(), static_cast<std::int32_t>(payload.size())) +
                                 BuildFrame(301, 3, 4, "tail", 4);
    const std::string got = RawReadExactly(fd, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(connection->IsConnected());
    // Still listed: and asking the list under its lock orders this test's reads of the
    // connection before the server frees it once the close below reaches it (the kernel's
    // ordering of the close is one the race detector cannot see).
    EXPECT_EQ(net.server->Client(0), connection);
    close(fd);
}

TEST_F(Frames, AHeaderOnlyFrameHasNoPayload) {
    ASSERT_TRUE(net.Start());
    auto client = net.Connect();
    ASSERT_TRUE(client);
    client->SendMsg(42, 1, 2);
    ASSERT_TRUE(seen.WaitFrames(1));
    const Frame f = seen.Frames()[0];
    EXPECT_EQ(f.code, 42);
    EXPECT_EQ(f.payloadLength, 0);
    EXPECT_TRUE(f.payloadNull);
}

// A peer that writes one byte at a time: each frame is delivered once, when its last byte
// has come.
TEST_F(Frames, AStreamFedOneByteAtATimeDeliversEachFrameOnce) {
    ASSERT_TRUE(net.Start());
    const int fd = RawConnect(net.Port());
    ASSERT_GE(fd, 0);
    const std::string stream = BuildFrame(1, 11, 12, "hello", 5) + BuildFrame(2, 21, 22, nullptr, 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        ASSERT_TRUE(RawSendAll(fd, stream.substr(i, 1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i + 1 == 21) {  // the whole first frame, not a byte more
            ASSERT_TRUE(seen.WaitFrames(1));
        }
    }
    ASSERT_TRUE(seen.WaitFrames(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto frames = seen.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, "hello");
    EXPECT_EQ(frames[0].param1, 11);
    EXPECT_EQ(frames[1].code, 2);
    EXPECT_EQ(frames[1].payloadLength, 0);
    close(fd);
}

struct BadLength {
    const char* name;
    std::int32_t maxFrameLength;
    std::int32_t length;
    int code;  // 0: accepted
};

void PrintTo(const BadLength& c, std::ostream* os) { *os << c.name; }

class FrameLengths : public Frames, public testing::WithParamInterface<BadLength> {};

TEST_P(FrameLengths, ARefusedLengthEndsTheConnection) {
    const BadLength c = GetParam();
    net.server->SetFrameLimit(c.maxFrameLength);
    ASSERT_TRUE(net.Start());
    const int fd = RawConnect(net.Port());
    ASSERT_GE(fd, 0);
    const std::int32_t body = std::max(c.length - 16, 0);
    ASSERT_TRUE(RawSendAll(fd, Header(c.length) + std::string(static_cast<std::size_t>(std::min(body, 4096)), 'z')));
    if (c.code == 0) {
        ASSERT_TRUE(seen.WaitFrames(1));
        EXPECT_EQ(seen.Frames()[0].payloadLength, c.length - 16);
    } else {
        ASSERT_TRUE(seen.WaitNote(SVK_SOCKET_ERROR, c.code));
        EXPECT_TRUE(RawWaitClosed(fd));
        EXPECT_TRUE(seen.Frames().empty());
        for (const Note& n : seen.Notes())
            if (n.kind == SVK_SOCKET_ERROR) {
                EXPECT_NE(n.text.find("CustomSocket.OnRead.ParseMsg"), std::string::npos);
                EXPECT_NE(n.text.find(SocketErrorText(SVK_SOCKET_ERROR, c.code)), std::string::npos);
            }
        // The server lets the broken connection go.
        EXPECT_TRUE(Eventually([&] { return net.server->ClientCount() == 0; }));
    }
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameLengths,
    testing::Values(BadLength{"zero", 0, 0, SVR_MESSAGE_LENGTH}, BadLength{"negative", 0, -5, SVR_MESSAGE_LENGTH},
                    BadLength{"one", 0, 1, SVR_MESSAGE_LENGTH}, BadLength{"fifteen", 0, 15, SVR_MESSAGE_LENGTH},
                    BadLength{"over_limit", 1000, 1001, SVR_MESSAGE_LENGTH}, BadLength{"at_limit", 1000, 1000, 0},
                    BadLength{"header_only", 0, 16, 0},
                    BadLength{"server_default_limit", 0, SV_MAX_FRAME_LENGTH + 1, SVR_MESSAGE_LENGTH}),
    [](const testing::TestParamInfo<BadLength>& info) { return std::string(info.param.name); });

// A client has the same default limit as a server: a server that declares a huge frame cannot
// make the client's receive buffer grow without bound.
TEST_F(Frames, AClientRefusesAFrameLongerThanTheDefaultLimit) {
    ASSERT_TRUE(net.Start());
    Recorder back;
    auto client = net.Connect([&](TestClient& c) { back.Watch(c); });
    ASSERT_TRUE(client);
    TsvBaseSocket* connection = net.server->Client(0);
    ASSERT_NE(connection, nullptr);
    const std::string declared = Header(SV_MAX_FRAME_LENGTH + 1) + std::string(4096, 'z');
    ASSERT_EQ(connection->SendBuffer(declared.data(), static_cast<std::int32_t>(declared.size())),
              static_cast<std::int32_t>(declared.size()));
    ASSERT_TRUE(back.WaitNote(SVK_SOCKET_ERROR, SVR_MESSAGE_LENGTH)) << "the client waits for the frame's body";
    EXPECT_TRUE(back.Frames().empty());
}

TEST_F(Frames, AHeaderRefusedByTheCheckEndsTheConnectionWithItsCode) {
    net.server->CheckHeaderProc = [](TsvBaseSocket*, const TsvMsgHeader& h, bool& accepted) {
        accepted = h.Code != 13;
    };
    ASSERT_TRUE(net.Start());
    const int fd = RawConnect(net.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RawSendAll(fd, BuildFrame(12, 0, 0, "ok", 2) + BuildFrame(13, 0, 0, "no", 2)));
    ASSERT_TRUE(seen.WaitNote(SVK_SOCKET_ERROR, SVR_MESSAGE_FORMAT));
    EXPECT_TRUE(RawWaitClosed(fd));
    ASSERT_EQ(seen.Frames().size(), 1u);
    EXPECT_EQ(seen.Frames()[0].code, 12);
    close(fd);
}

// The identification frame -2 is answered with -3 carrying the same fields.
TEST_F(Frames, IdentificationIsEchoedBackAndReported) {
    std::atomic<TsvBaseSocket*> identified{nullptr};
    ServerStop stop{net};
    net.server->IdentifyProc = [&](TsvBaseSocket* s) { identified = s; };
    ASSERT_TRUE(net.Start());
    Recorder back;
    auto client = net.Connect([&](TestClient& c) { back.Watch(c); });
    ASSERT_TRUE(client);
    client->SendStrMsg(SV_CODE_IDENTIFY, 7, "abc", 9);
    ASSERT_TRUE(back.WaitFrames(1));
    const Frame answer = back.Frames()[0];
    EXPECT_EQ(answer.code, SV_CODE_IDENTIFY_ANSWER);
    EXPECT_EQ(answer.param1, 7);
    EXPECT_EQ(answer.param2, 9);
    EXPECT_EQ(answer.payload, "abc");
    ASSERT_TRUE(Eventually([&] { return identified.load() != nullptr; }));
    TsvBaseSocket* connection = identified.load();
    EXPECT_EQ(connection, net.server->Client(0));
    EXPECT_EQ(connection->IdentParam1, 7);
    EXPECT_EQ(connection->IdentParam2, 9);
    EXPECT_EQ(connection->IdentText, "abc");
}

// A client is no server: it does not answer -2.
TEST_F(Frames, AClientDoesNotAnswerIdentification) {
    ASSERT_TRUE(net.Start());
    Recorder back;
    auto client = net.Connect([&](TestClient& c) { back.Watch(c); });
    ASSERT_TRUE(client);
    TsvBaseSocket* connection = net.server->Client(0);
    connection->SendStrMsg(SV_CODE_IDENTIFY, 1, "x", 2);
    connection->SendMsg(77, 0, 0);
    ASSERT_TRUE(back.WaitFrames(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(seen.Frames().empty());
}

// Bytes the peer sends right before it closes are delivered before the close is handled.
TEST_F(Frames, BytesSentJustBeforeThePeerClosesArriveFirst) {
    ASSERT_TRUE(net.Start());
    const int fd = RawConnect(net.Port());
    ASSERT_GE(fd, 0);
    std::string burst;
    for (int i = 0; i < 32; ++i) burst += BuildFrame(i, 0, 0, Pattern(2000).data(), 2000);
    ASSERT_TRUE(RawSendAll(fd, burst));
    close(fd);
    ASSERT_TRUE(seen.WaitMark("disconnect"));
    const auto order = seen.Order();
    ASSERT_EQ(order.size(), 33u);
    EXPECT_EQ(order.back(), "disconnect");
    EXPECT_EQ(seen.Frames().size(), 32u);
}

// With a limit of 3 and no write event yet, the fourth frame is refused: its writer answers -1,
// event 1223 comes with the queue's figures, error 1311, and the handle is destroyed.
TEST(SendQueue, TheLimitRefusesTheNextFrame) {
    Recorder seen;
    TsvSocketPtr<TestClient> socket(new TestClient);
    seen.Watch(*socket);
    socket->SetSendQueueLimit(3);
    socket->TsvCustomSocket::Open();  // a handle and its thread, but no connection
    ASSERT_FALSE(socket->IsClosed());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(socket->SendMsg(i, 0, 0), 0);
    EXPECT_EQ(socket->QueueStats().Items, 3);
    EXPECT_FALSE(seen.HasNote(SVK_WARNING, SVE_SEND_QUEUE_THRESHOLD));
    EXPECT_EQ(socket->SendMsg(3, 0, 0), -1);
    ASSERT_TRUE(seen.HasNote(SVK_WARNING, SVE_SEND_QUEUE_THRESHOLD));
    ASSERT_TRUE(seen.HasNote(SVK_SOCKET_ERROR, SVR_QUEUE_MESSAGE));
    for (const Note& n : seen.Notes()) {
        if (n.code == SVE_SEND_QUEUE_THRESHOLD) {
            EXPECT_NE(n.text.find("send queue threshold"), std::string::npos);
            EXPECT_NE(n.text.find(" ::  InC:4 IC:4 BL:64"), std::string::npos) << n.text;
        }
        if (n.code == SVR_QUEUE_MESSAGE) {
            EXPECT_NE(n.text.find("BaseSocket.SendMsg.SendBuffer"), std::string::npos) << n.text;
        }
    }
    EXPECT_EQ(socket->Handle.load(), INVALID_SOCKET);
    EXPECT_TRUE(socket->IsClosed());
    EXPECT_EQ(socket->QueueStats().Items, 3);
    EXPECT_EQ(socket->QueueStats().MaxTotal, 4);
}

// Each frame writer answers the queue's refusal, not a frame sent.
TEST(SendQueue, EveryWriterAnswersTheRefusal) {
    const std::string text = "payload";
    const std::function<std::int32_t(TsvBaseSocket&)> writers[] = {
        [](TsvBaseSocket& s) { return s.SendMsg(1, 0, 0); },
        [&](TsvBaseSocket& s) { return s.SendStrMsg(1, 0, text, 0); },
        [&](TsvBaseSocket& s) { return s.SendBinMsg(1, 0, static_cast<std::int32_t>(text.size()), text.data(), 0); },
        [&](TsvBaseSocket& s) { return s.SendStream(1, 0, &text, 0); },
    };
    for (std::size_t i = 0; i < std::size(writers); ++i) {
        SCOPED_TRACE(i);
        Recorder seen;
        TsvSocketPtr<TestClient> socket(new TestClient);
        seen.Watch(*socket);
        socket->SetSendQueueLimit(1);
        socket->TsvCustomSocket::Open();
        EXPECT_EQ(writers[i](*socket), 0);
        EXPECT_EQ(writers[i](*socket), -1);
        EXPECT_TRUE(seen.HasNote(SVK_SOCKET_ERROR, SVR_QUEUE_MESSAGE));
        EXPECT_EQ(socket->QueueStats().Items, 1);
    }
}

TEST(SendQueue, StatisticsFollowTheQueueAndCloseClearsThem) {
    TsvSocketPtr<TestClient> socket(new TestClient);
    socket->TsvCustomSocket::Open();
    socket->SendBinMsg(1, 0, 4, "abcd", 0);
    socket->SendMsg(2, 0, 0);
    EXPECT_EQ(socket->QueueStats().Total, 2);
    EXPECT_EQ(socket->QueueStats().Items, 2);
    EXPECT_EQ(socket->QueueStats().Bytes, 20 + 16);
    socket->Close();
    EXPECT_EQ(socket->QueueStats().Items, 0);
    EXPECT_EQ(socket->QueueStats().Bytes, 0);
    EXPECT_EQ(socket->QueueStats().MaxItems, 2);
    // A closed socket queues nothing.
    socket->SendMsg(3, 0, 0);
    EXPECT_EQ(socket->QueueStats().Items, 0);
}

// Items queued before any write event wait for it, and the thread does not spin meanwhile.
TEST(SendQueue, ItemsWaitForTheFirstWriteEventWithoutSpinning) {
    TsvSocketPtr<TestClient> socket(new TestClient);
    socket->TsvCustomSocket::Open();
    auto thread = socket->Thread();
    ASSERT_TRUE(thread);
    clockid_t clock;
    ASSERT_EQ(pthread_getcpuclockid(thread->NativeHandle(), &clock), 0);
    for (int i = 0; i < 3; ++i) socket->SendMsg(i, 0, 0);
    timespec before{}, after{};
    clock_gettime(clock, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    clock_gettime(clock, &after);
    const double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 100.0);
    EXPECT_EQ(socket->QueueStats().Items, 3);
    EXPECT_FALSE(socket->WriteEventSeen());
}

TEST_F(Frames, QueuedFramesGoOutOnceConnected) {
    ASSERT_TRUE(net.Start());
    TsvSocketPtr<TestClient> client(new TestClient);
    client->SetAddress("127.0.0.1");
    client->SetPort(net.Port());
    client->Open();
    for (int i = 0; i < 100; ++i) client->SendBinMsg(i, i, 3, "xyz", -i);
    ASSERT_TRUE(seen.WaitFrames(100));
    const auto frames = seen.Frames();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(frames[static_cast<std::size_t>(i)].code, i);
        EXPECT_EQ(frames[static_cast<std::size_t>(i)].param2, -i);
    }
    EXPECT_TRUE(Eventually([&] { return client->QueueStats().Items == 0; }));
    EXPECT_EQ(client->QueueStats().Total, 0);
}

TEST_F(Frames, WritersRefuseNegativeLengthsAndNothingIsQueued) {
    TsvSocketPtr<TestClient> socket(new TestClient);
    socket->TsvCustomSocket::Open();
    EXPECT_EQ(socket->SendBinMsg(1, 0, -1, "x", 0), 0);
    EXPECT_EQ(socket->QueueStats().Items, 0);
    EXPECT_EQ(socket->SendStream(1, 0, nullptr, 0), 0);
    EXPECT_EQ(socket->QueueStats().Items, 1);
    int status = 0;
    EXPECT_EQ(socket->QueueBuffer("abc", 0, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(socket->QueueStats().Items, 1);
}

}  // namespace
