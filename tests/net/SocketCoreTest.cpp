// The library's process-wide state, the receive buffer, and notifications of the socket core.

#include "tests/net/SocketPeers.h"

#include "net/sockets/svRecvBuffer.h"
#include "net/sockets/svSockLib.h"
#include "net/sockets/svSockTexts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace sockpeers;

namespace {

// Ten bytes less seven consumed leaves "789", three unread, so they move to offset 0. Appending
// six makes nine, and consuming two leaves seven, so this time the offset stays at 2.
TEST(RecvBuffer, FewerThanFourUnreadBytesMoveToTheStart) {
    TsvRecvBuffer b(64);
    ASSERT_TRUE(b.Append("0123456789", 10));
    b.Consume(7);
    EXPECT_EQ(b.ReadOffset(), 0);
    EXPECT_EQ(b.Fill(), 3);
    EXPECT_EQ(std::string(b.ReadPtr(), 3), "789");
    ASSERT_TRUE(b.Append("abcdef", 6));
    b.Consume(2);
    // Four or more unread bytes stay where they are.
    EXPECT_EQ(b.ReadOffset(), 2);
    EXPECT_EQ(std::string(b.ReadPtr(), static_cast<std::size_t>(b.Pending())), "9abcdef");
}

// The unread "fgh" and ten new bytes need 13, more than the initial 8, so Append has to enlarge
// the storage and carry the old bytes over in order.
TEST(RecvBuffer, GrowingKeepsTheUnreadBytes) {
    TsvRecvBuffer b(8);
    ASSERT_TRUE(b.Append("abcdefgh", 8));
    b.Consume(5);  // "fgh" moves to the start
    ASSERT_TRUE(b.Append("0123456789", 10));
    EXPECT_GE(b.Capacity(), 13);
    EXPECT_EQ(std::string(b.ReadPtr(), static_cast<std::size_t>(b.Pending())), "fgh0123456789");
    // A size past the largest int32 is refused, not wrapped.
    EXPECT_FALSE(b.Reserve(std::numeric_limits<std::int32_t>::max()));
    // Reset drops the 13 bytes that are still unread.
    b.Reset();
    EXPECT_EQ(b.Pending(), 0);
}

// One parser step at a time over bytes that arrive in pieces.
TEST(FrameParser, AFrameIsDeliveredWhenItsLastByteIsThere) {
    // Declared before the socket so that it is destroyed after it, because the socket's hooks
    // write into it.
    Recorder seen;
    TsvSocketPtr<TestClient> s(new TestClient);
    seen.Watch(*s);
    const std::string frame = BuildFrame(8, 1, 2, "abcde", 5);  // 21 bytes
    // Starts as true so that the checks below prove ParseMsg itself clears it when a frame is
    // merely incomplete.
    bool error = true;
    ASSERT_TRUE(s->Feed(frame.data(), 3));
    EXPECT_FALSE(s->ParseMsg(s.get(), error));  // three bytes never start a parse
    EXPECT_FALSE(error);
    // Now 20 of 21 bytes are there: the full 16-byte header and four of the five payload bytes. An
    // incomplete payload must give false without an error.
    ASSERT_TRUE(s->Feed(frame.data() + 3, 17));
    EXPECT_FALSE(s->ParseMsg(s.get(), error));
    EXPECT_FALSE(error);
    ASSERT_TRUE(s->Feed(frame.data() + 20, 1));
    EXPECT_TRUE(s->ParseMsg(s.get(), error));
    EXPECT_EQ(s->Unparsed(), 0);
    const std::string headerOnly = BuildFrame(9, 0, 0, nullptr, 0);
    ASSERT_TRUE(s->Feed(headerOnly.data(), 16));
    EXPECT_TRUE(s->ParseMsg(s.get(), error));
    // The previous call consumed the 16 bytes, so nothing is left to deliver. A true here would
    // mean the same frame came twice.
    EXPECT_FALSE(s->ParseMsg(s.get(), error));
    const auto frames = seen.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, "abcde");
    EXPECT_EQ(frames[1].payloadLength, 0);
    EXPECT_FALSE(s->ParserBusy());
}

// The list is the process's: sockets of other tests may come and go meanwhile (a peer's socket
// freed by its thread), so the test asks for its own sockets, not for the list's size.
TEST(SocketList, SocketsListThemselvesAndLeaveWhenFreed) {
    TsvSocketPtr<TestClient> a(new TestClient);
    TsvSocketPtr<TestClient> b(new TestClient);
    EXPECT_TRUE(SockList().Contains(a.get()));
    EXPECT_TRUE(SockList().Contains(b.get()));
    EXPECT_GT(b->GetSerialNumber(), a->GetSerialNumber());
    // The socket is already listed. Adding it again must not leave an entry behind after the one
    // free below.
    SockList().Add(a.get());
    // Dangles after the reset, so it serves only as a value to look up and must not be
    // dereferenced.
    TsvBaseSocket* raw = a.get();
    a.reset();
    EXPECT_FALSE(SockList().Contains(raw));
    EXPECT_TRUE(SockList().Contains(b.get()));
}

TEST(SocketNotifications, EventsNameTheSubjectAndGoToTheLogSlotAndTheHook) {
    struct Logged : TestClient {
        // Each line is built as "kind/code text", which is why the proxy trace, raised without a
        // code, is expected as "1003/0 trace".
        void OnEventLog(TsvBaseSocket*, int kind, const std::string& text, int code) override {
            lines.push_back(std::to_string(kind) + "/" + std::to_string(code) + " " + text);
        }
        std::vector<std::string> lines;
    };
    Recorder seen;
    TsvSocketPtr<Logged> s(new Logged);
    // No port is set, so the expected texts show -1 after the address.
    s->SetHost("srv1");
    s->SetAddress("10.0.0.7");
    seen.Watch(*s);
    s->RaiseSocketEvent(s.get(), SVE_READ);
    s->RaiseSocketWarning(s.get(), SVE_SEND_QUEUE_THRESHOLD, "detail");
    s->RaiseProxyTrace("trace");
    ASSERT_EQ(s->lines.size(), 3u);
    EXPECT_EQ(s->lines[0], "1001/1204 read from srv1 (10.0.0.7:-1)");
    EXPECT_EQ(s->lines[1], "1002/1223 send queue threshold srv1 (10.0.0.7:-1) :: detail");
    EXPECT_EQ(s->lines[2], "1003/0 trace");
    // The proxy trace has no hook.
    EXPECT_EQ(seen.Notes().size(), 2u);
}

// Raises a notification of every kind on s.
void RaiseEveryKind(TsvBaseSocket* s) {
    s->RaiseSocketEvent(s, SVE_CONNECT);
    s->RaiseSocketError(SVR_INVALID_SOCKET, "x");
    s->RaiseWinSockError("x", WSAECONNRESET);
    s->SSLInfo("state", 1, 2);
    s->SSLLog("log");
    s->SSLError("error", 3);
    // RaiseException reports the exception being handled, so it has to be called from inside a
    // handler to cover that case.
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        s->RaiseException("x");
    }
}

// Counts what reaches every notification hook of socket.
void Hear(TsvBaseSocket& socket, std::atomic<int>& heard) {
    // The hooks keep a reference to heard, so the counter must outlive the socket. It is atomic
    // because a connection's hooks may run on another thread than the test's.
    socket.EventProc = [&heard](TsvBaseSocket*, int, const std::string&, int) { ++heard; };
    socket.ErrorProc = [&heard](TsvBaseSocket*, int, const std::string&, int) { ++heard; };
    socket.SSLInfoProc = [&heard](TsvBaseSocket*, const std::string&, int, int) { ++heard; };
    socket.SSLLogProc = [&heard](TsvBaseSocket*, const std::string&) { ++heard; };
    socket.SSLErrorProc = [&heard](TsvBaseSocket*, const std::string&, int) { ++heard; };
}

TEST(SocketNotifications, NothingIsRaisedOnceTheSocketIsClosing) {
    std::atomic<int> heard{0};
    TsvSocketPtr<TestClient> s(new TestClient);
    Hear(*s, heard);
    // Proves that the hooks are connected. Without this first count, silence after DestroySocket
    // would prove nothing.
    s->SSLLog("before");
    EXPECT_EQ(heard.load(), 1);
    s->DestroySocket();
    RaiseEveryKind(s.get());
    EXPECT_EQ(heard.load(), 1);
}

// A close that Free runs already finds the socket going.
TEST(SocketNotifications, NothingIsRaisedWhileTheSocketIsFreed) {
    struct Probe : TestClient {
        explicit Probe(int& closes) : closesWhileFreed(closes) {}
        void Close() override {
            // Picks the call made while the object is being freed but before Closing is set, the
            // moment when a check of Closing alone would still let notifications through.
            if (IsDestroying() && !Closing.load()) {
                RaiseEveryKind(this);
                ++closesWhileFreed;
            }
            TestClient::Close();
        }
        // Refers to a variable of the test because the probe itself is gone when the result is
        // checked.
        int& closesWhileFreed;
    };
    std::atomic<int> heard{0};
    int closesWhileFreed = 0;
    TsvSocketPtr<Probe> s(new Probe(closesWhileFreed));
    Hear(*s, heard);
    s->SSLLog("before");
    s.reset();
    // Shows that the branch in Close really ran; otherwise the unchanged count below would pass
    // for the wrong reason.
    EXPECT_EQ(closesWhileFreed, 1);
    EXPECT_EQ(heard.load(), 1);
}

// The server's disconnect hook sees its connection dropped, before the handle goes.
TEST(SocketNotifications, NothingIsRaisedOnAConnectionItsServerDropped) {
    std::atomic<int> heard{0};
    std::atomic<bool> dropped{false};
    Loopback net;
    // Declared after the counters and net, so it is destroyed before them, while what the hooks
    // capture still exists.
    ServerStop stop{net};
    net.server->AcceptProc = [&](TsvBaseSocket* c) {
        Hear(*c, heard);
        // Accounts for the single count expected after Connect, and shows that the connection
        // could be heard before it was dropped.
        c->RaiseSocketEvent(c, SVE_ACCEPT);
    };
    net.server->DisconnectProc = [&](TsvBaseSocket* c) {
        RaiseEveryKind(c);
        // Set after the notifications are raised, so a test that sees true can read the final
        // count.
        dropped = true;
    };
    ASSERT_TRUE(net.Start());
    auto client = net.Connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(heard.load(), 1);
    client.reset();
    ASSERT_TRUE(Eventually([&] { return dropped.load(); }));
    EXPECT_EQ(heard.load(), 1);
}

TEST(SocketNotifications, ExceptionsAreReportedWithTheirClassAndPlace) {
    Recorder seen;
    TsvSocketPtr<TestClient> s(new TestClient);
    seen.Watch(*s);
    try {
        throw std::runtime_error("сбой");
    } catch (...) {
        s->RaiseException("CustomSocket.Open");
    }
    // Outside a handler there is no exception to describe, so the text is formatted from the place
    // alone.
    s->RaiseException("BaseSocket.Free");
    const auto notes = seen.Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].kind, SVK_EXCEPTION);
    EXPECT_EQ(notes[0].text, FormatExceptionText("std::runtime_error", "CustomSocket.Open", "сбой"));
    EXPECT_EQ(notes[1].text, FormatExceptionText("BaseSocket.Free"));
}

TEST(SocketPeer, ResolveAddressMovesTextsToTheirPlace) {
    TsvPeerAddress p;
    // A numeric address given as the host name ends up in AddressText, and the port is stored in
    // network byte order.
    p.HostName = "127.0.0.1";
    p.Port = 1234;
    EXPECT_TRUE(ResolveAddress(p, "localhost", false));
    EXPECT_EQ(p.AddressText, "127.0.0.1");
    EXPECT_EQ(p.SockAddr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(p.SockAddr.sin_port), 1234);

    TsvPeerAddress named;
    // The reverse case: a name in the address field is replaced by the numeric address it resolves
    // to.
    named.AddressText = "localhost";
    EXPECT_TRUE(ResolveAddress(named, "", false));
    EXPECT_EQ(named.AddressText, "127.0.0.1");
    EXPECT_EQ(named.SockAddr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    // With nothing to resolve, the last argument decides: true yields the wildcard address, false
    // makes the call fail.
    TsvPeerAddress any;
    EXPECT_TRUE(ResolveAddress(any, "", true));
    EXPECT_EQ(any.SockAddr.sin_addr.s_addr, htonl(INADDR_ANY));
    TsvPeerAddress none;
    EXPECT_FALSE(ResolveAddress(none, "", false));

    TsvPeerAddress service;
    service.AddressText = "127.0.0.1";
    // An unknown service name takes precedence over Port: the result is port 0, not 99, and the
    // call still succeeds.
    service.ServiceName = "no-such-service-here";
    service.Port = 99;
    EXPECT_TRUE(ResolveAddress(service, "", false));
    EXPECT_EQ(service.SockAddr.sin_port, 0);
}

TEST(SocketLibrary, StartsNestAndTheHostRefreshRunsOnTheInterfaceThread) {
    testsupport::CoreApp();
    SockPostHostsUpdate();  // not started: nothing to post to
    EXPECT_EQ(SockHostsHandler(), 0);
    SockLibInit();
    // The second start only nests, so the first SockLibDone leaves the library running and the
    // second one destroys the handler window.
    SockLibInit();
    const WindowHandle handler = SockHostsHandler();
    EXPECT_TRUE(IsWindow(handler));
    for (int i = 0; i < 5; ++i) SockPostHostsUpdate();
    // Posted messages are handled only while this thread pumps, so the refreshes get 50 ms to run
    // before the library stops.
    pumpFor(50, {});
    SockLibDone();
    EXPECT_TRUE(SockLibStarted());
    SockLibDone();
    EXPECT_FALSE(SockLibStarted());
    EXPECT_FALSE(IsWindow(handler));
}

// Frames can go to a message target on the interface thread instead of OnMessage.
TEST(SocketLibrary, FramesPostedToAConsumerArriveThere) {
    testsupport::CoreApp();
    struct Consumer : MessageTarget {
        LResult HandleMessage(MessageId msg, WParam w, LParam) override {
            if (msg == WM_APP_SV_MESSAGE) {
                // The message carries ownership of the frame in its WParam. Taking it into a
                // unique_ptr frees it once its text is copied.
                std::unique_ptr<TsvPostedFrame> f(reinterpret_cast<TsvPostedFrame*>(w));
                got.push_back(f->Payload + "/" + std::to_string(f->Code));
            }
            return 0;
        }
        std::vector<std::string> got;
    } consumer;
    // The handle must exist before PostFramesTo receives it. The consumer is also declared before
    // net and so outlives the server that posts to it.
    consumer.CreateHandle();
    Loopback net;
    net.server->PostFramesTo(consumer.Handle());
    ASSERT_TRUE(net.Start());
    auto client = net.Connect();
    ASSERT_TRUE(client);
    client->SendStrMsg(4, 0, "via post", 0);
    client->SendMsg(5, 0, 0);
    // The handler runs inside this pump on the same thread, so got needs no lock. The 10 seconds
    // are an upper limit, as pumping ends once both frames are in.
    EXPECT_TRUE(pumpFor(10000, [&] { return consumer.got.size() == 2; }));
    ASSERT_EQ(consumer.got.size(), 2u);
    EXPECT_EQ(consumer.got[0], "via post/4");
    // SendMsg sends no payload, so nothing stands before the slash.
    EXPECT_EQ(consumer.got[1], "/5");
}

}  // namespace
