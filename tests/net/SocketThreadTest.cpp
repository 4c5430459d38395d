// Event threads and procedure threads of the socket core on 127.0.0.1: idle ticks, stopping,
// freeing from every thread, no busy waits, and the TLS send path.

#include "tests/net/SocketPeers.h"

#include "net/sockets/svSockLib.h"
#include "net/sockets/svSockTexts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace sockpeers;

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMs(const std::shared_ptr<TsvSocketThread>& thread) {
    clockid_t clock;
    if (!thread || pthread_getcpuclockid(thread->NativeHandle(), &clock) != 0) return -1;
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The server's hooks are set before it opens; each test starts it.
class Threads : public testing::Test {
protected:
    void SetUp() override { seen.Watch(*net.server); }
    Recorder seen;  // outlives the sockets whose hooks fill it
    Loopback net;
};

// Idle ticks come only after a whole wait without events; the first frame restarts the quiet.
TEST_F(Threads, IdleTicksComeOnlyAfterQuiet) {
    ASSERT_TRUE(net.Start());
    std::mutex lock;  // ticks
    std::vector<Clock::time_point> ticks;
    const Clock::time_point start = Clock::now();
    auto client = net.Connect([&](TestClient& c) {
        c.IdleProc = [&](TsvBaseSocket*) {
            std::lock_guard<std::mutex> g(lock);
            ticks.push_back(Clock::now());
        };
    });
    ASSERT_TRUE(client);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return ticks.size() >= 2;
    }));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_GE(ticks[0] - start, std::chrono::milliseconds(TsvSocketThread::kWaitMs - 50));
    EXPECT_GE(ticks[1] - ticks[0], std::chrono::milliseconds(TsvSocketThread::kWaitMs - 50));
}

// Every connection's thread idles its server; the server's idle notification never runs twice
// at once.
TEST_F(Threads, IdleIsNeverReentered) {
    std::atomic<int> inside{0}, most{0}, calls{0};
    ServerStop stop{net};
    net.server->IdleProc = [&](TsvBaseSocket*) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        --inside;
    };
    ASSERT_TRUE(net.Start());
    auto a = net.Connect();
    auto b = net.Connect();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(Eventually([&] { return calls.load() >= 2; }));
    EXPECT_EQ(most.load(), 1);
}

// Stopping wakes the thread: the stop does not sit out the wait of kWaitMs that the thread
// began right after its idle tick.
TEST_F(Threads, StoppingAWaitingThreadReturnsAtOnce) {
    ASSERT_TRUE(net.Start());
    std::mutex lock;  // tick
    std::condition_variable ticked;
    std::optional<Clock::time_point> tick;
    auto client = net.Connect([&](TestClient& c) {
        c.IdleProc = [&](TsvBaseSocket*) {
            std::lock_guard<std::mutex> g(lock);
            if (!tick) tick = Clock::now();
            ticked.notify_all();
        };
    });
    ASSERT_TRUE(client);
    Clock::time_point waitBegan;
    {
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(ticked.wait_for(g, std::chrono::milliseconds(kHungMs), [&] { return tick.has_value(); }));
        waitBegan = *tick;
    }
    EXPECT_TRUE(client->StopThread(kHungMs));
    EXPECT_LT(Clock::now() - waitBegan, std::chrono::milliseconds(TsvSocketThread::kWaitMs));
    EXPECT_FALSE(client->Thread());
}

// A socket freed from its own handler lives until its thread has left.
TEST_F(Threads, ASocketFreedFromItsOwnHandlerOutlivesTheHandler) {
    ASSERT_TRUE(net.Start());
    std::atomic<bool> freed{false};
    auto client = net.Connect([&](TestClient& c) {
        c.MessageProc = [&](TsvBaseSocket* s, const TsvMsgHeader&, std::int32_t, const char*) {
            s->Free();
            // Still usable here: freeing waits for this thread.
            s->IdentText = "after free";
            freed = true;
        };
    });
    ASSERT_TRUE(client);
    TestClient* raw = client.release();
    net.server->Client(0)->SendMsg(1, 0, 0);
    ASSERT_TRUE(Eventually([&] { return freed.load(); }));
    EXPECT_TRUE(Eventually([&] { return !SockList().Contains(raw); }));
}

// Freeing on another thread waits for a handler that is still running.
TEST_F(Threads, FreeWaitsForARunningHandler) {
    ASSERT_TRUE(net.Start());
    std::atomic<bool> entered{false}, left{false};
    auto client = net.Connect([&](TestClient& c) {
        c.MessageProc = [&](TsvBaseSocket* s, const TsvMsgHeader&, std::int32_t, const char*) {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            s->IdentParam1 = 5;
            left = true;
        };
    });
    ASSERT_TRUE(client);
    net.server->Client(0)->SendMsg(1, 0, 0);
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    client.reset();
    EXPECT_TRUE(left.load());
}

// A handler that leaves the bytes unread: one read event per wake-up, not a busy loop.
TEST_F(Threads, UnreadBytesCostNoCpu) {
    ASSERT_TRUE(net.Start());
    std::atomic<int> reads{0};
    auto client = net.Connect([&](TestClient& c) {
        c.MessageMode = false;
        c.ReadProc = [&](TsvBaseSocket*) { ++reads; };
    });
    ASSERT_TRUE(client);
    net.server->Client(0)->SendMsg(9, 0, 0);
    ASSERT_TRUE(Eventually([&] { return reads.load() >= 1; }));
    const int first = reads.load();
    // A second of watching; the limits follow from how long it really lasted.
    const Clock::time_point from = Clock::now();
    const double before = ThreadCpuMs(client->Thread());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double after = ThreadCpuMs(client->Thread());
    const double watchedMs = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    EXPECT_LT(after - before, watchedMs / 10);
    // At most one read event per wait of the thread, and one more for a wait under way.
    EXPECT_LE(reads.load() - first, static_cast<int>(watchedMs / TsvSocketThread::kWaitMs) + 1);
    // Reading it re-arms the event: the next bytes are reported too.
    EXPECT_GT(client->DiscardInput(), 0);
    const int seen = reads.load();
    net.server->Client(0)->SendMsg(10, 0, 0);
    EXPECT_TRUE(Eventually([&] { return reads.load() > seen; }));
}

TEST_F(Threads, AnIdleConnectionCostsNoCpu) {
    ASSERT_TRUE(net.Start());
    auto client = net.Connect();
    ASSERT_TRUE(client);
    const Clock::time_point from = Clock::now();
    const double before = ThreadCpuMs(client->Thread());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double used = ThreadCpuMs(client->Thread()) - before;
    const double watchedMs = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    EXPECT_LT(used, watchedMs / 20);
}

TEST_F(Threads, ProcedureThreadsOpenAndCloseAndLeaveTheSocket) {
    TsvSocketPtr<TestServer> server(new TestServer);
    server->ThreadOpen();
    ASSERT_TRUE(Eventually([&] { return server->Ready.load(); }));
    ASSERT_TRUE(Eventually([&] { return server->ProcThreads().empty(); }));
    server->ThreadClose();
    ASSERT_TRUE(Eventually([&] { return server->IsClosed() && server->ProcThreads().empty(); }));
    EXPECT_FALSE(server->Ready.load());
    server->ThreadReopen();
    ASSERT_TRUE(Eventually([&] { return server->Ready.load(); }));
    // Freed while a procedure thread may still run: freeing waits for it.
    server->ThreadReopen();
    server.reset();
    EXPECT_TRUE(Eventually([] { return SockProcThreadCounter().Value() == 0; }));
}

TEST_F(Threads, ClosingAndReopeningGivesANewThreadAndHandle) {
    ASSERT_TRUE(net.Start());
    auto client = net.Connect();
    ASSERT_TRUE(client);
    const auto first = client->Thread();
    client->Close();
    EXPECT_TRUE(client->IsClosed());
    EXPECT_FALSE(client->Thread());
    EXPECT_FALSE(client->Connected.load());
    EXPECT_TRUE(first->WaitDone(5000));
    // The server lets the old connection go (at its next wake-up).
    ASSERT_TRUE(Eventually([&] { return net.server->ClientCount() == 0; }));
    seen.Watch(*client);
    client->Open();
    ASSERT_TRUE(Eventually([&] { return client->Ready.load(); }));
    EXPECT_NE(client->Thread(), first);
    ASSERT_TRUE(Eventually([&] { return net.server->ClientCount() == 1; }));
    net.server->Client(0)->SendMsg(3, 0, 0);
    EXPECT_TRUE(seen.WaitFrames(1));
}

TEST_F(Threads, APeerThatRefusesGivesOneConnectErrorAndTheSocketCloses) {
    const testsupport::ClosedPort closed;
    const std::uint16_t port = closed.port();
    TsvSocketPtr<TestClient> client(new TestClient);
    seen.Watch(*client);
    client->SetAddress("127.0.0.1");
    client->SetPort(port);
    client->Open();
    ASSERT_TRUE(seen.WaitNote(SVK_WINSOCK_ERROR, WSAECONNREFUSED));
    EXPECT_TRUE(Eventually([&] { return client->IsClosed(); }));
    EXPECT_EQ(client->ConnectEvents(), 0);  // cleared with the handle
}

// ---- TLS send path ------------------------------------------------------------------------

// A TLS object that passes bytes through in plain and can be told to fail.
class FakeTLS : public TsvSSLChannel {
public:
    explicit FakeTLS(TsvBaseSocket* socket) : socket_(socket) {}
    bool IsReady() const override { return true; }
    bool IsActive() const override { return true; }
    bool IsConnected() const override { return true; }
    bool IsFailed() const override { return false; }
    bool IsFatalError() const override { return fatal; }
    void SetUseTLS(bool) override {}
    TSocket Socket() const override { return socket_->Handle.load(); }
    int Read(void* buffer, int size) override { return static_cast<int>(recv(Socket(), buffer, size, 0)); }
    int Write(const void* data, int size) override {
        ++writes;
        if (failures > 0) {
            --failures;
            return -1;
        }
        return static_cast<int>(send(Socket(), data, static_cast<std::size_t>(size), MSG_NOSIGNAL));
    }
    void Shutdown() override { ++shutdowns; }

    std::atomic<int> failures{0};
    std::atomic<bool> fatal{false};
    std::atomic<int> writes{0};
    std::atomic<int> shutdowns{0};

private:
    TsvBaseSocket* socket_;
};

TEST_F(Threads, ATLSWriteThatMustWaitIsRetried) {
    ASSERT_TRUE(net.Start());
    FakeTLS* tls = nullptr;
    auto client = net.Connect([&](TestClient& c) {
        tls = new FakeTLS(&c);
        c.SSL.reset(tls);
    });
    ASSERT_TRUE(client);
    tls->failures = 2;
    EXPECT_EQ(client->SendText(BuildFrame(5, 0, 0, "tls", 3)), 19);
    EXPECT_EQ(tls->writes.load(), 3);
    ASSERT_TRUE(seen.WaitFrames(1));
    EXPECT_EQ(seen.Frames()[0].payload, "tls");
}

// A fatal TLS write ends the send with -1 and closes the socket instead of retrying for ever.
TEST_F(Threads, AFatalTLSWriteEndsTheSend) {
    ASSERT_TRUE(net.Start());
    Recorder mine;
    FakeTLS* tls = nullptr;
    auto client = net.Connect([&](TestClient& c) {
        mine.Watch(c);
        tls = new FakeTLS(&c);
        c.SSL.reset(tls);
    });
    ASSERT_TRUE(client);
    tls->failures = 1000000;
    tls->fatal = true;
    EXPECT_EQ(client->SendText("doomed"), -1);
    EXPECT_EQ(tls->writes.load(), 1);
    EXPECT_TRUE(mine.HasNote(SVK_SSL_ERROR, SVR_SSL_SEND));
    EXPECT_TRUE(client->IsClosed());
    EXPECT_GE(tls->shutdowns.load(), 1);
}

// The peer is a raw socket that leaves the shut-down connection alone: a peer that closed in
// answer would close the client on its own thread while the send is on its way.
TEST_F(Threads, PlainSendToAClosedSocketFailsAndReports) {
    RawListener peer;
    ASSERT_NE(peer.Port(), 0);
    Recorder mine;
    TsvSocketPtr<TestClient> client(new TestClient);
    mine.Watch(*client);
    client->SetAddress("127.0.0.1");
    client->SetPort(peer.Port());
    client->Open();
    ASSERT_TRUE(Eventually([&] { return client->Ready.load(); }));
    ASSERT_GE(peer.Accept(), 0);
    shutdown(client->Handle.load(), SHUT_WR);
    EXPECT_EQ(client->SendText("late"), -1);
    EXPECT_TRUE(mine.HasNote(SVK_WINSOCK_ERROR, WSAECONNRESET));
    EXPECT_TRUE(client->IsClosed());
}

}  // namespace
