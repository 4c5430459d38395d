// The server socket with TLS on 127.0.0.1: the handshake with the project's own TLS client,
// the client-number frame behind it, frames over TLS, and callers that never finish a
// handshake (silent ones dropped at the time limit, ones speaking something else at once).

#include "tests/net/SocketPeers.h"
#include "tests/net/peers/RealPeers.h"

#include "crypto/OpenSSLBinding.h"
#include "net/sockets/svClientSocket.h"
#include "net/sockets/svFrame.h"
#include "net/sockets/svSSLObject.h"
#include "net/sockets/svServerSocket.h"
#include "net/sockets/svSockTexts.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

using namespace sockpeers;

namespace {

constexpr std::int32_t kAsk = 7;
constexpr std::int32_t kReply = 8;

// Answers every kAsk frame on the connection that sent it; keeps its TLS log lines.
class TlsEchoServer : public TsvServerSocket {
public:
    TlsEchoServer() {
        SetAddress("127.0.0.1");
        SSLLogProc = [this](TsvBaseSocket*, const std::string& line) {
            std::lock_guard<std::mutex> g(lock_);
            logs_.push_back(line);
        };
    }

    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                   const char* payload) override {
        TsvServerSocket::OnMessage(socket, header, length, payload);
        if (header.Code == kAsk) socket->SendBinMsg(kReply, header.Param1, length, payload, header.Param2);
    }

    bool Logged(const std::string& head) {
        std::lock_guard<std::mutex> g(lock_);
        for (const std::string& l : logs_)
            if (l.rfind(head, 0) == 0) return true;
        return false;
    }

private:
    std::mutex lock_;  // logs_, written by the listener's and the connections' threads
    std::vector<std::string> logs_;
};

std::int32_t LoopbackNumber() {
    sockaddr_in a{};
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return TsvServerSocket::ClientNumberOf(a);
}

class ServerTls : public testsupport::WithTestCertificates<> {
protected:
    void SetUp() override {
        ASSERT_TRUE(CertificatesMade());
        ossl_SetLibrariesMissing(false);
        ASSERT_TRUE(ossl_LoadLibraries());
        seen.Watch(*server);
        server->SSLEnabled = true;
        server->SSLCertFile = CertificateFile("server.pem");
        server->SSLKeyFile = CertificateFile("server.key");
        server->SendClientNumber = true;
    }
    void TearDown() override {
        client.reset();
        server.reset();
    }

    bool Start() {
        server->Open();
        return server->Ready.load() && server->GetLocalPort() != 0;
    }
    // The project's TLS client, trusting the test CA, connected to the server.
    bool ConnectClient() {
        clientSeen.Watch(*client);
        client->MessageMode = true;
        client->SSLEnabled = true;
        client->SSLCAFile = CertificateFile("ca.pem");
        client->SetHost("localhost");
        client->SetPort(server->GetLocalPort());
        client->Open();
        return Eventually([this] { return client->Ready.load() || client->IsClosed(); }) && client->Ready.load();
    }
    std::string Dump() {
        std::string all;
        for (const Note& n : seen.Notes())
            all += std::to_string(n.kind) + "/" + std::to_string(n.code) + " " + n.text + "\n";
        return all;
    }

    Recorder seen;        // outlives the server whose hooks fill it
    Recorder clientSeen;  // outlives the client
    TsvSocketPtr<TlsEchoServer> server{new TlsEchoServer};
    TsvSocketPtr<TsvClientSocket> client{new TsvClientSocket};
};

TEST_F(ServerTls, TheClientNumberFrameComesOverTLSAfterTheHandshake) {
    ASSERT_TRUE(Start()) << Dump();
    ASSERT_TRUE(ConnectClient()) << Dump();
    // The client can only parse the frame when it came through the established session.
    ASSERT_TRUE(clientSeen.WaitFrames(1)) << Dump();
    const Frame first = clientSeen.Frames().front();
    EXPECT_EQ(first.code, SV_CODE_CLIENT_NUMBER);
    EXPECT_EQ(first.param1, LoopbackNumber());
    EXPECT_TRUE(seen.HasNote(SVK_SSL_EVENT, SVE_SSL_ACCEPTING));
    EXPECT_TRUE(seen.HasNote(SVK_SSL_EVENT, SVE_SSL_ACCEPTED));
    EXPECT_TRUE(seen.WaitNote(SVK_EVENT, SVE_SSL_CONNECT)) << Dump();
    EXPECT_TRUE(server->SSLConnected.load());
    EXPECT_TRUE(server->Logged("SSL accepted in "));
    EXPECT_FALSE(seen.HasNote(SVK_SSL_ERROR, SVR_SSL_ACCEPT)) << Dump();
}

TEST_F(ServerTls, FramesMakeTheRoundTripOverTLS) {
    ASSERT_TRUE(Start()) << Dump();
    ASSERT_TRUE(ConnectClient()) << Dump();
    ASSERT_TRUE(clientSeen.WaitFrames(1)) << Dump();
    const std::string payload(5000, 'x');  // several TLS records
    client->SendStrMsg(kAsk, 42, payload, 9);
    client->SendStrMsg(kAsk, 43, "second", 10);
    ASSERT_TRUE(clientSeen.WaitFrames(3)) << Dump();
    const std::vector<Frame> frames = clientSeen.Frames();
    EXPECT_EQ(frames[1].code, kReply);
    EXPECT_EQ(frames[1].param1, 42);
    EXPECT_EQ(frames[1].param2, 9);
    EXPECT_EQ(frames[1].payload, payload);
    EXPECT_EQ(frames[2].param1, 43);
    EXPECT_EQ(frames[2].payload, "second");
    EXPECT_EQ(server->ClientCount(), 1);
}

// Callers that connect over TCP but never complete a TLS handshake.
struct NoHandshakeCase {
    const char* name;
    std::string bytes;  // what the caller sends; empty: nothing at all
    int code;           // the TLS error the server reports
    // The time the server gives a handshake: short where the test waits for it to run out,
    // and far beyond any delay of a loaded machine where the caller's bytes must decide.
    std::int32_t stopwatchMs;
};

std::ostream& operator<<(std::ostream& os, const NoHandshakeCase& c) { return os << c.name; }

class ServerTlsNoHandshake : public ServerTls, public ::testing::WithParamInterface<NoHandshakeCase> {};

TEST_P(ServerTlsNoHandshake, TheCallerIsDroppedAndGetsNoFrame) {
    const NoHandshakeCase& c = GetParam();
    server->SSLObject()->StopwatchLimit = c.stopwatchMs;
    ASSERT_TRUE(Start()) << Dump();
    const int fd = RawConnect(server->GetLocalPort());
    ASSERT_GE(fd, 0);
    if (!c.bytes.empty()) {
        ASSERT_TRUE(RawSendAll(fd, c.bytes));
    }
    EXPECT_TRUE(seen.WaitNote(SVK_SSL_ERROR, c.code)) << Dump();
    // Closed without a byte: no client-number frame went out before a handshake.
    timeval tv{kHungMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[64];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;
    close(fd);
    EXPECT_TRUE(Eventually([this] { return server->ClientCount() == 0; }));
    EXPECT_FALSE(server->SSLConnected.load());
}

INSTANTIATE_TEST_SUITE_P(Table, ServerTlsNoHandshake,
                         ::testing::Values(NoHandshakeCase{"Silent", "", SVR_SSL_ACCEPT_TIMEOUT, 300},
                                           NoHandshakeCase{"PlainFrames", std::string(64, '\x07'), SVR_SSL_ACCEPT,
                                                           kHungMs}),
                         [](const ::testing::TestParamInfo<NoHandshakeCase>& info) { return info.param.name; });

// A connection's thread that takes its own connection out of the list is in no list while it
// frees it, yet it runs the server's code to the end: freeing the server waits for it.
struct TakenHold {
    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::atomic<bool> freeing{false};  // the test has begun to free the server
    std::mutex lock;                   // gateOpen and parked, between the listener and the test
    std::condition_variable gateChanged;
    bool gateOpen = true;
    bool parked = false;
    WindowHandle probe = 0;
};

// Set by DoneClient on the thread that takes a connection out, read by its StateChanged next.
thread_local bool tTookOne = false;

class HoldingServer : public TlsEchoServer {
public:
    explicit HoldingServer(std::shared_ptr<TakenHold> hold) : hold_(std::move(hold)) {}

    // Parks the listener's thread while the gate is shut; the caller that waited is refused.
    bool CheckClient(const std::string&) override {
        std::unique_lock<std::mutex> g(hold_->lock);
        if (hold_->gateOpen) return false;
        hold_->parked = true;
        hold_->gateChanged.notify_all();
        hold_->gateChanged.wait(g, [this] { return hold_->gateOpen; });
        return true;
    }
    void DoneClient(TsvBaseSocket* connection) override {
        TlsEchoServer::DoneClient(connection);
        tTookOne = true;
    }
    // Between taking and freeing: stays until the user-interface thread, delivering sent
    // messages while it frees this server, answers that the freeing has begun.
    void StateChanged() override {
        const std::shared_ptr<TakenHold> hold = hold_;  // this object may go meanwhile
        if (!std::exchange(tTookOne, false) || !hold->armed.exchange(false)) return;
        hold->held.store(true);
        while (IsWindow(hold->probe) && SendMessage(hold->probe, WM_APP, 0, 0) == 0) {}
        hold->released.store(true);
    }

private:
    std::shared_ptr<TakenHold> hold_;
};

class ServerTlsTaken : public ServerTls {
protected:
    struct Probe : MessageTarget {
        std::shared_ptr<TakenHold> hold;
        LResult HandleMessage(MessageId, WParam, LParam) override { return hold->freeing.load() ? 1 : 0; }
    };
    void SetUp() override {
        testsupport::CoreApp();
        probe.hold = hold;
        hold->probe = probe.CreateHandle();
        server.reset(new HoldingServer(hold));
        ServerTls::SetUp();
    }
    void Gate(bool open) {
        std::lock_guard<std::mutex> g(hold->lock);
        hold->gateOpen = open;
        hold->gateChanged.notify_all();
    }
    bool Parked() {
        std::unique_lock<std::mutex> g(hold->lock);
        return hold->gateChanged.wait_for(g, std::chrono::milliseconds(kHungMs), [this] { return hold->parked; });
    }

    std::shared_ptr<TakenHold> hold = std::make_shared<TakenHold>();
    Probe probe;
};

TEST_F(ServerTlsTaken, FreeingTheServerWaitsForAThreadFreeingItsOwnConnection) {
    server->SSLObject()->StopwatchLimit = kHungMs;
    ASSERT_TRUE(Start()) << Dump();
    const int silent = RawConnect(server->GetLocalPort());
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(Eventually([this] { return server->ClientCount() == 1; }));
    // The listener parked, the silent caller's own thread is the only one that looks at the list.
    Gate(false);
    const int parker = RawConnect(server->GetLocalPort());
    ASSERT_GE(parker, 0);
    ASSERT_TRUE(Parked());
    hold->armed.store(true);
    ASSERT_TRUE(server->LockClients());
    TsvSSLObject* const ssl = dynamic_cast<TsvSSLObject*>(server->GetClient(0)->SSL.get());
    ASSERT_NE(ssl, nullptr);
    ssl->StopwatchLimit = 0;  // its handshake is overdue from now on
    server->UnlockClients();
    ASSERT_TRUE(Eventually([this] { return hold->held.load(); })) << Dump();
    Gate(true);
    hold->freeing.store(true);
    server.reset();
    // The server went only after the thread inside its code had left it.
    EXPECT_TRUE(hold->released.load());
    close(silent);
    close(parker);
}

}  // namespace
