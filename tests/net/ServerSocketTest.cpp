// The server socket on 127.0.0.1 with framed clients: opening, refusal, limits, the
// client-number frame, replies with several clients, look-ups and dropping a client.

#include "tests/net/SocketPeers.h"

#include "foundation/LockOrder.h"
#include "net/sockets/svServerSocket.h"
#include "net/sockets/svSockTexts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace sockpeers;

namespace {

constexpr std::int32_t kAsk = 7;
constexpr std::int32_t kReply = 8;
constexpr std::int32_t kAskServer = 9;  // answered through the server's own send slot

// Answers every kAsk frame on the connection that sent it, with the same param1 and payload.
class EchoServer : public TsvServerSocket {
public:
    EchoServer() { SetAddress("127.0.0.1"); }

    // True means refuse. The address is recorded before the look-up, so a refused caller shows up
    // in Checked() as well.
    bool CheckClient(const std::string& address) override {
        std::lock_guard<std::mutex> g(lock_);
        checked_.push_back(address);
        return refuse_.count(address) > 0;
    }
    // Loopback callers all share one address, so the peer's port goes into the second name as
    // decimal text. FindClientsByName("desk", port) can then single out one connection.
    void InitClient(TsvBaseSocket* connection) override {
        connection->IdentName1 = "desk";
        connection->IdentName2 = std::to_string(connection->Peer.PeerPort);
    }
    // Counts the callers dropped over the client limit too: the limit test expects 1 here while
    // the two accepted clients stay connected.
    void DoneClient(TsvBaseSocket*) override { ++done; }
    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                   const char* payload) override {
        // The base handler has to run first and for every code. This class answers just its two
        // ask codes, so the identify frames that the look-up tests send get their answer from the
        // base.
        TsvServerSocket::OnMessage(socket, header, length, payload);
        // The two reply paths differ in param2: 0 when the answer goes through the connection
        // object, 1 when it goes through the server's own slot. A test can add the values up to
        // count the second path. The slot names no connection, so it works only while a
        // connection's event is running.
        if (header.Code == kAsk)
            socket->SendBinMsg(kReply, header.Param1, length, payload, 0);
        else if (header.Code == kAskServer)
            SendMsg(kReply, header.Param1, 1);
    }
    void OnRead(TsvBaseSocket* socket) override {
        {
            // The inner block gives the lock back before the base read starts. Otherwise one
            // connection's read would block the others here, and HoldReads as well.
            std::unique_lock<std::mutex> g(holdLock_);
            // Set under the lock and just before the wait, so a test that sees readHeld true knows
            // the thread has got this far and has not read yet. With no hold, the wait returns at
            // once and the read goes on.
            readHeld = holding_;
            // A held read keeps the connection's thread here, before the read takes any lock.
            holdChanged_.wait(g, [this] { return !holding_; });
            readHeld = false;
        }
        TsvServerSocket::OnRead(socket);
    }

    // While held, a connection's thread stops in the read of what arrives.
    void HoldReads(bool hold) {
        {
            // The flag changes under the same lock the waiting thread tests it with. Without that,
            // a release could fall between its test and its sleep, and the wake-up would be lost.
            std::lock_guard<std::mutex> g(holdLock_);
            holding_ = hold;
        }
        // Wakes all of them, since several connections' threads may be stopped in OnRead.
        holdChanged_.notify_all();
    }

    void Refuse(const std::string& address) {
        std::lock_guard<std::mutex> g(lock_);
        refuse_.insert(address);
    }
    // Hands out a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> Checked() {
        std::lock_guard<std::mutex> g(lock_);
        return checked_;
    }

    std::atomic<int> done{0};
    std::atomic<bool> readHeld{false};  // a connection's thread waits in OnRead

private:
    std::mutex holdLock_;                  // holding_, set by the test and read by the connections' threads
    std::condition_variable holdChanged_;  // ends the reads held in OnRead
    bool holding_ = false;
    std::mutex lock_;  // refuse_ and checked_, used by the listener's thread and the test
    std::set<std::string> refuse_;
    std::vector<std::string> checked_;
};

// Gets the expected number from the server's own conversion instead of a written-out value.
// INADDR_LOOPBACK is in host order, while the address field wants network order.
std::int32_t LoopbackNumber() {
    sockaddr_in a{};
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return TsvServerSocket::ClientNumberOf(a);
}

// The client's own port is the peer port the server sees on loopback, which ties a client object
// to its connection on the server. The address starts zeroed, so a failed getsockname gives port
// 0.
std::uint16_t LocalPortOf(TsvBaseSocket& socket) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(socket.Handle.load(), reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// A client whose frames go to a recorder of its own.
struct Caller {
    // Members are destroyed in reverse order, so the client declared below goes first, while its
    // recorder still exists.
    Recorder seen;  // outlives the client whose hooks fill it
    TsvSocketPtr<TestClient> client{new TestClient};
};

class ServerSocket : public testing::Test {
protected:
    void SetUp() override { seen.Watch(*server); }
    // The clients go before the server they are connected to, and both go while the fixture's
    // recorder is still alive.
    void TearDown() override {
        callers.clear();
        server.reset();
    }

    // Ready is read straight after Open with no waiting, so these tests depend on Open having
    // finished the listening set-up when it returns.
    bool Start() {
        server->Open();
        return server->Ready.load() && server->GetLocalPort() != 0;
    }
    // A client connected and accepted; nullptr on failure.
    Caller* Connect() {
        auto caller = std::make_unique<Caller>();
        caller->seen.Watch(*caller->client);
        caller->client->SetAddress("127.0.0.1");
        caller->client->SetPort(server->GetLocalPort());
        // Counted before Open, because the server may accept the caller before the next statement
        // runs.
        const int before = server->ClientCount();
        caller->client->Open();
        // Both sides must be ready. The client can be connected while its connection is not in the
        // server's list yet, so Ready alone is not enough. With one client already there, this
        // waits for the count to reach 2. Waiting also makes the list's order follow the order of
        // the Connect calls.
        if (!Eventually([&] { return caller->client->Ready.load() && server->ClientCount() > before; })) return nullptr;
        // The vector holds pointers, so the Caller returned here keeps its address when later
        // callers make the vector grow.
        callers.push_back(std::move(caller));
        return callers.back().get();
    }
    // The caller asks and gets its answer back.
    static bool Answered(Caller& caller, std::int32_t tag) {
        // Taken before sending, or a quick answer would be counted as an old one and the wait
        // would run out. The check looks at the last frame, so it suits one question at a time.
        const std::size_t before = caller.seen.Frames().size();
        caller.client->SendStrMsg(kAsk, tag, "q", 0);
        return caller.seen.WaitFrames(before + 1) && caller.seen.Frames().back().param1 == tag;
    }

    Recorder seen;  // outlives the server whose hooks fill it
    TsvSocketPtr<EchoServer> server{new EchoServer};
    std::vector<std::unique_ptr<Caller>> callers;
};

TEST_F(ServerSocket, PortZeroListensOnAPortOfTheSystemsChoice) {
    ASSERT_TRUE(Start());
    EXPECT_NE(server->GetLocalPort(), 0);
    EXPECT_TRUE(seen.HasNote(SVK_EVENT, SVE_LISTENING));
    EXPECT_TRUE(seen.HasNote(SVK_EVENT, SVE_WAITING_CONNECTIONS));
    // Connected speaks of clients, not of listening: it stays false until somebody has been
    // accepted.
    EXPECT_FALSE(server->Connected.load());
    server->Close();
    EXPECT_FALSE(server->Ready.load());
    EXPECT_EQ(server->GetLocalPort(), 0);
}

TEST_F(ServerSocket, ABoundPortCannotBeTakenTwice) {
    ASSERT_TRUE(Start());
    TsvSocketPtr<EchoServer> second(new EchoServer);
    Recorder errors;
    errors.Watch(*second);
    // Taking the port from the first server makes the clash certain, whatever ports are free on
    // the machine.
    second->SetPort(server->GetLocalPort());
    second->Open();
    EXPECT_FALSE(second->Ready.load());
    EXPECT_TRUE(second->IsClosed());
    EXPECT_TRUE(errors.HasNote(SVK_WINSOCK_ERROR, WSAEADDRINUSE));
}

TEST_F(ServerSocket, ARefusedCallerGetsNoConnectionAndRaises1211) {
    server->Refuse("127.0.0.1");
    ASSERT_TRUE(Start());
    // The system completes the TCP connection before the server looks at the address, so
    // connecting succeeds even for a refused caller. The refusal shows as a close afterwards.
    const int fd = RawConnect(server->GetLocalPort());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(RawWaitClosed(fd));
    close(fd);
    ASSERT_TRUE(seen.WaitNote(SVK_WARNING, SVE_DROP_REFUSED));
    for (const Note& n : seen.Notes()) {
        if (n.code == SVE_DROP_REFUSED) {
            EXPECT_NE(n.text.find("127.0.0.1"), std::string::npos) << n.text;
        }
    }
    EXPECT_TRUE(server->Refused.load());
    EXPECT_EQ(server->RefusedAddress, "127.0.0.1");
    EXPECT_EQ(server->Checked(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(server->ClientCount(), 0);
    // A refusal comes before the accept and connect events, so neither may have been raised.
    EXPECT_FALSE(seen.HasNote(SVK_EVENT, SVE_ACCEPT));
    EXPECT_FALSE(seen.HasNote(SVK_EVENT, SVE_CONNECT));
}

TEST_F(ServerSocket, TheClientLimitDropsTheExtraCaller) {
    server->MaxClients = 2;
    ASSERT_TRUE(Start());
    Caller* first = Connect();
    Caller* second = Connect();
    ASSERT_TRUE(first && second);
    const int fd = RawConnect(server->GetLocalPort());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(RawWaitClosed(fd));
    close(fd);
    // The extra caller is also connected by the system first. One DoneClient call tells that the
    // server has dealt with it, and the count must then still be 2.
    EXPECT_TRUE(Eventually([&] { return server->done.load() == 1; }));
    EXPECT_EQ(server->ClientCount(), 2);
    EXPECT_TRUE(Answered(*first, 1));
    EXPECT_TRUE(Answered(*second, 2));
}

TEST_F(ServerSocket, AcceptClientsZeroDropsEveryConnection) {
    ASSERT_TRUE(Start());
    Caller* older = Connect();
    ASSERT_TRUE(older);
    // Set while a client is already connected, to show that zero also ends the older connection
    // and does not just turn new callers away.
    server->AcceptClients = 0;
    const int fd = RawConnect(server->GetLocalPort());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(RawWaitClosed(fd));
    close(fd);
    EXPECT_TRUE(Eventually([&] { return !older->client->Ready.load(); }));
    EXPECT_TRUE(Eventually([&] { return server->ClientCount() == 0; }));
    EXPECT_FALSE(server->Connected.load());
}

TEST_F(ServerSocket, TheClientNumberFrameComesAtOnce) {
    server->SendClientNumber = true;
    ASSERT_TRUE(Start());
    Caller* caller = Connect();
    ASSERT_TRUE(caller);
    ASSERT_TRUE(caller->seen.WaitFrames(1));
    const Frame f = caller->seen.Frames().front();
    EXPECT_EQ(f.code, SV_CODE_CLIENT_NUMBER);
    EXPECT_EQ(f.param1, LoopbackNumber());
    EXPECT_EQ(f.param2, 0);
    EXPECT_EQ(f.payloadLength, 0);
    server->LockClients();
    EXPECT_EQ(server->GetClient(0)->ClientNumber, LoopbackNumber());
    server->UnlockClients();
}

TEST_F(ServerSocket, WithoutTheSwitchNoClientNumberFrameComes) {
    ASSERT_TRUE(Start());
    Caller* caller = Connect();
    ASSERT_TRUE(caller);
    // A number frame would travel ahead of this answer on the same connection. Once the answer is
    // here, a total of one frame proves that none was sent.
    ASSERT_TRUE(Answered(*caller, 5));
    ASSERT_EQ(caller->seen.Frames().size(), 1u);
    EXPECT_EQ(caller->seen.Frames().front().code, kReply);
}

// Several clients ask at once, on the connection object and through the server's own send
// slot; each gets exactly its own answers.
TEST_F(ServerSocket, RepliesReachTheConnectionTheyAnswer) {
    constexpr int kClients = 4;
    constexpr int kAsks = 50;
    ASSERT_TRUE(Start());
    for (int i = 0; i < kClients; ++i) ASSERT_TRUE(Connect());
    // Nothing waits for answers here, so the connections' threads overlap. Even rounds ask through
    // the connection and odd ones through the server's slot: 50 rounds give 25 of each, so param2
    // must add up to 25 per client. A reply that went to the wrong connection would show a foreign
    // param1.
    for (int round = 0; round < kAsks; ++round)
        for (int i = 0; i < kClients; ++i)
            callers[static_cast<std::size_t>(i)]->client->SendStrMsg(round % 2 ? kAskServer : kAsk, i, "x", 0);
    for (int i = 0; i < kClients; ++i) {
        Caller& c = *callers[static_cast<std::size_t>(i)];
        ASSERT_TRUE(c.seen.WaitFrames(kAsks)) << i;
        const std::vector<Frame> frames = c.seen.Frames();
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(kAsks));
        int viaServer = 0;
        for (const Frame& f : frames) {
            EXPECT_EQ(f.code, kReply);
            EXPECT_EQ(f.param1, i);
            viaServer += f.param2;
        }
        EXPECT_EQ(viaServer, kAsks / 2);
    }
}

TEST_F(ServerSocket, TheServersSendSlotsSendNothingOutsideAConnectionsEvent) {
    ASSERT_TRUE(Start());
    Caller* caller = Connect();
    ASSERT_TRUE(caller);
    EXPECT_EQ(server->CurrentClient(), nullptr);
    EXPECT_EQ(server->SendMsg(kReply, 99, 0), 0);
    EXPECT_EQ(server->SendText("stray"), 0);
    // Flushes out anything stray: a frame sent by the calls above would have arrived before this
    // answer.
    ASSERT_TRUE(Answered(*caller, 3));
    for (const Frame& f : caller->seen.Frames()) EXPECT_NE(f.param1, 99);
}

// The listener's thread sends the connections' queues too. It takes each connection from the
// list under the list's lock but sends outside it: a connection's socket lock comes before the
// list's.
TEST_F(ServerSocket, TheListenerSendsWhatTheConnectionsOwnThreadCannotOutsideTheListsLock) {
    ASSERT_TRUE(Start());
    Caller* caller = Connect();
    ASSERT_TRUE(caller && Answered(*caller, 1));  // the connection has been writable
    // A failing ASSERT returns from the test at once. This destructor then still ends the hold,
    // before TearDown frees the server whose connection thread is stopped in OnRead.
    struct Release {
        EchoServer& server;
        ~Release() { server.HoldReads(false); }
    } release{*server};
    server->HoldReads(true);
    // This question is what brings the connection's thread into the held read. Its answer has to
    // wait until the release.
    caller->client->SendStrMsg(kAsk, 2, "q", 0);
    ASSERT_TRUE(Eventually([&] { return server->readHeld.load(); }));
    server->LockClients();
    TsvBaseSocket* connection = server->GetClient(0);
    server->UnlockClients();
    // Only growth from here on counts, so inversions noted earlier do not fail this test.
    const std::int64_t inversions = LockOrderInversions();
    connection->SendMsg(kReply, 42, 0);
    // The listener's thread may send it first: either way it goes out through SendQueues.
    ASSERT_TRUE(Eventually([&] { return server->SendQueues() == 0; }));
    ASSERT_TRUE(caller->seen.WaitFrames(2));
    // Frame 0 answered tag 1. Having 42 as frame 1 proves it went out while the connection's own
    // thread was held; the answer to tag 2 follows as frame 2 after the release.
    EXPECT_EQ(caller->seen.Frames()[1].param1, 42);
    EXPECT_EQ(LockOrderInversions(), inversions);
    server->HoldReads(false);
    ASSERT_TRUE(caller->seen.WaitFrames(3));
    EXPECT_EQ(caller->seen.Frames()[2].param1, 2);
}

// Whether a socket's thread is inside a send (the flag is the socket's own).
struct SendingFlag : TsvBaseSocket {
    // Naming the member through the derived class satisfies the rule for protected access, and the
    // resulting member pointer applies to a plain TsvBaseSocket. No SendingFlag object is ever
    // needed.
    static bool Of(const TsvBaseSocket& socket) { return (socket.*&SendingFlag::Sending).load(); }
};

TEST_F(ServerSocket, AWriterDoesNotWaitForASendThatWaitsForAPeerWhichDoesNotRead) {
    ASSERT_TRUE(Start());
    const int peer = RawConnect(server->GetLocalPort());
    ASSERT_GE(peer, 0);
    // Closes the peer on every way out of the test, before TearDown, so the blocked send ends with
    // the connection instead of holding up the freeing of the server.
    struct Hangup {
        int fd;
        ~Hangup() { close(fd); }
    } hangup{peer};
    ASSERT_TRUE(Eventually([&] { return server->ClientCount() == 1; }));
    server->LockClients();
    TsvBaseSocket* connection = server->GetClient(0);
    server->UnlockClients();
    // The connection's thread waits in its send for as long as the test could last: far more
    // than the loopback's buffers take, to a peer that reads nothing.
    connection->SendTimeout = kHungMs;
    // 32u << 20 is 33,554,432 bytes.
    connection->SendStrMsg(kReply, 1, std::string(32u << 20, 'x'), 0);
    ASSERT_TRUE(Eventually([&] { return SendingFlag::Of(*connection); }));
    connection->SendMsg(kReply, 2, 0);
    // The flag still being set shows that SendMsg came back while the big send was under way. Had
    // it waited, the send would have been over by now.
    EXPECT_TRUE(SendingFlag::Of(*connection));
    // The big message stays in the queue while it is partly sent, so the small one behind it makes
    // two.
    EXPECT_EQ(connection->QueueStats().Items, 2);
}

TEST_F(ServerSocket, LookUpsByHandleIndexTagAndName) {
    ASSERT_TRUE(Start());
    Caller* alpha = Connect();
    Caller* beta = Connect();
    ASSERT_TRUE(alpha && beta);
    alpha->client->SendStrMsg(SV_CODE_IDENTIFY, 11, "alpha", 12);
    ASSERT_TRUE(alpha->seen.WaitFrames(1));
    EXPECT_EQ(alpha->seen.Frames().front().code, SV_CODE_IDENTIFY_ANSWER);

    // Starts with a stale entry: a size of 1 after the look-up shows that old contents are
    // replaced, not added to.
    std::vector<TsvBaseSocket*> list{nullptr};
    ASSERT_TRUE(server->FindClientsByTag(LoopbackNumber(), "alpha", list));
    ASSERT_EQ(list.size(), 1u);
    TsvBaseSocket* found = list.front();
    EXPECT_EQ(found->IdentParam1, 11);
    EXPECT_EQ(found->Peer.PeerPort, LocalPortOf(*alpha->client));

    // Number and text must both match: "gamma" has the right number, and the second row has the
    // right text with a number one too high.
    const struct {
        std::int32_t number;
        std::string text;
    } misses[] = {{LoopbackNumber(), "gamma"}, {LoopbackNumber() + 1, "alpha"}, {0, ""}};
    for (const auto& m : misses) {
        // A failed look-up must empty the list as well, so a caller cannot pick up an old pointer.
        list.assign(1, nullptr);
        EXPECT_FALSE(server->FindClientsByTag(m.number, m.text, list)) << m.text;
        EXPECT_TRUE(list.empty());
    }

    ASSERT_TRUE(server->FindClientsByName("desk", std::to_string(LocalPortOf(*beta->client)), list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list.front(), found);
    EXPECT_FALSE(server->FindClientsByName("desk", "0", list));
    EXPECT_TRUE(list.empty());

    // Indexes follow the order of connecting: alpha is 0 and beta is 1. Index 2 and index -1 lie
    // just outside the range and give nullptr.
    server->LockClients();
    EXPECT_EQ(server->FindClient(found->Handle.load()), found);
    EXPECT_EQ(server->GetClient(0), found);
    EXPECT_NE(server->GetClient(1), nullptr);
    EXPECT_EQ(server->GetClient(2), nullptr);
    EXPECT_EQ(server->GetClient(-1), nullptr);
    EXPECT_EQ(server->FindClient(INVALID_SOCKET), nullptr);
    server->UnlockClients();
}

TEST_F(ServerSocket, ADroppedClientIsDisconnectedAndFreedTheOthersStay) {
    ASSERT_TRUE(Start());
    Caller* alpha = Connect();
    Caller* beta = Connect();
    ASSERT_TRUE(alpha && beta);
    alpha->client->SendStrMsg(SV_CODE_IDENTIFY, 0, "alpha", 0);
    // Waits for the answer so that the name is stored before the look-up by tag.
    ASSERT_TRUE(alpha->seen.WaitFrames(1));

    std::vector<TsvBaseSocket*> list;
    // The list stays locked from the look-up to the drop, so that the connection found is still
    // the one in the list when it is dropped.
    server->LockClients();
    ASSERT_TRUE(server->FindClientsByTag(LoopbackNumber(), "alpha", list));
    server->DropClient(list.front());
    server->UnlockClients();

    EXPECT_TRUE(Eventually([&] { return !alpha->client->Ready.load(); }));
    EXPECT_TRUE(Eventually([&] { return server->ClientCount() == 1; }));
    EXPECT_EQ(server->done.load(), 1);
    EXPECT_FALSE(server->FindClientsByTag(LoopbackNumber(), "alpha", list));
    EXPECT_TRUE(Answered(*beta, 4));
}

TEST_F(ServerSocket, APeerThatClosesIsTakenOutOfTheList) {
    ASSERT_TRUE(Start());
    Caller* caller = Connect();
    ASSERT_TRUE(caller);
    EXPECT_TRUE(server->Connected.load());
    caller->client->Close();
    EXPECT_TRUE(Eventually([&] { return server->ClientCount() == 0; }));
    EXPECT_EQ(server->done.load(), 1);
    EXPECT_FALSE(server->Connected.load());
}

TEST_F(ServerSocket, CloseFreesEveryConnectionAndTheServerOpensAgain) {
    ASSERT_TRUE(Start());
    Caller* a = Connect();
    Caller* b = Connect();
    ASSERT_TRUE(a && b);
    server->Close();
    // Checked without waiting: Close has to finish with both connections before it returns. The
    // clients learn of it over the network, so their side is polled.
    EXPECT_EQ(server->done.load(), 2);
    EXPECT_EQ(server->ClientCount(), 0);
    EXPECT_TRUE(Eventually([&] { return !a->client->Ready.load() && !b->client->Ready.load(); }));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Connect());
}

}  // namespace
