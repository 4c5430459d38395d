// The client socket end to end on 127.0.0.1: directly, through HTTP-CONNECT and SOCKS5
// proxies (scripted ones for the answers real proxies never give, tinyproxy, dante and
// microsocks for the real thing), and over TLS against openssl s_server.

#include "tests/net/SocketPeers.h"
#include "tests/net/peers/RealPeers.h"
#include "tests/net/peers/ScriptedPeers.h"

#include "crypto/OpenSSLBinding.h"
#include "net/sockets/svClientSocket.h"
#include "net/sockets/svFrame.h"
#include "net/sockets/svHTTPProxy.h"
#include "net/sockets/svSSLObject.h"
#include "net/sockets/svSockTexts.h"
#include "net/sockets/svSocks5Proxy.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace sockpeers;
using scriptedpeers::Conversation;
using scriptedpeers::EchoPeer;
using scriptedpeers::ScriptedPeer;

namespace {

// Given both to the microsocks server and to the client, so that in the refusal test only the
// password differs from the accepted pair.
constexpr const char* kSocksUser = "torgsocks";
constexpr const char* kSocksPassword = "Socks-Pass1";

using testsupport::Bytes;

// Two lower-case digits per byte, so the bytes 5, 1, 0 read "050100". The loop variable is
// unsigned char because a negative char would widen to an int and print as eight digits.
std::string Hex(const std::string& bytes) {
    std::string text;
    char two[4];
    for (const unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        text += two;
    }
    return text;
}

// A client socket with everything its hooks see. The socket is the last member, so that it
// is freed (and its thread gone) before what its hooks write to.
class Harness {
public:
    // In message mode the tests read whole frames through seen. In raw mode ReadProc gathers the
    // bytes in text_ for WaitText instead; the TLS tests need that, as their server answers with
    // reversed lines and not with frames.
    explicit Harness(bool messageMode = true) {
        seen.Watch(*socket);
        socket->MessageMode = messageMode;
        if (!messageMode) {
            socket->ReadProc = [this](TsvBaseSocket* s) {
                // Read before the lock is taken: lock_ is not recursive and SSLLogProc takes it
                // too, so a log line raised during the read would otherwise block its own thread.
                const std::string bytes = s->ReceiveText();
                std::lock_guard<std::mutex> g(lock_);
                text_ += bytes;
            };
        }
        socket->SSLLogProc = [this](TsvBaseSocket*, const std::string& line) {
            std::lock_guard<std::mutex> g(lock_);
            logs_.push_back(line);
        };
    }

    void Peer(const std::string& host, std::uint16_t port) {
        socket->SetHost(host);
        socket->SetPort(port);
    }
    // Call before opening. A non-empty user alone switches authentication on, even with an empty
    // password; host differs from the loopback address only where a test wants a proxy name that
    // does not resolve.
    void HttpProxy(std::uint16_t port, const std::string& user = {}, const std::string& password = {},
                   const std::string& host = "127.0.0.1") {
        TsvHTTPProxy& p = *socket->HTTPProxy;
        p.ProxyActive = true;
        p.ProxyPeer.HostName = host;
        p.ProxyPeer.Port = port;
        p.UseAuth = !user.empty();
        p.ProxyUser = user;
        p.ProxyPassword = password;
    }
    // Sets the same fields as HttpProxy, on the SOCKS5 object. Setting up one proxy does not
    // switch the other off, so a test may have both active.
    void Socks5Proxy(std::uint16_t port, const std::string& user = {}, const std::string& password = {},
                     const std::string& host = "127.0.0.1") {
        TsvSocks5Proxy& p = *socket->Socks5Proxy;
        p.ProxyActive = true;
        p.ProxyPeer.HostName = host;
        p.ProxyPeer.Port = port;
        p.UseAuth = !user.empty();
        p.ProxyUser = user;
        p.ProxyPassword = password;
    }
    // Without caFile the server's certificate is not verified and the socket only logs that; with
    // it, a failed verification ends the connection.
    void Tls(const std::string& caFile = {}) {
        socket->SSLEnabled = true;
        socket->SSLCAFile = caFile;
    }

    // A closed socket ends the wait as well, so a failed connection is reported without waiting
    // out the full time; the second look at Ready tells the two outcomes apart.
    bool OpenReady() {
        socket->Open();
        return Eventually([this] { return socket->Ready.load() || socket->IsClosed(); }) && socket->Ready.load();
    }
    // Opens and waits for the failure kind/code; true when it came and the socket closed.
    bool OpenFails(int kind, int code) {
        socket->Open();
        // The note can arrive while the socket is still closing, so the closed state is waited for
        // separately and not just looked at.
        return seen.WaitNote(kind, code) && Eventually([this] { return socket->IsClosed(); }) && !socket->Ready.load();
    }
    // A frame goes to the peer and comes back.
    bool Echoes(const std::string& payload = "hello") {
        // Counting the frames before sending makes the reply the one at index before, so the call
        // can be repeated on a connection that already carried frames. It needs message mode,
        // since raw mode yields no frames.
        const std::size_t before = seen.Frames().size();
        // The second parameter comes after the payload here: 11 returns as param1 and 13 as
        // param2. Different values show up a swap.
        socket->SendStrMsg(7, 11, payload, 13);
        if (!seen.WaitFrames(before + 1)) return false;
        const Frame f = seen.Frames()[before];
        return f.code == 7 && f.param1 == 11 && f.param2 == 13 && f.payload == payload;
    }
    // Raw mode: waits for text to have been read.
    bool WaitText(const std::string& expected) {
        // The whole text must be equal, so extra bytes fail too. text_ is never cleared: a second
        // call on the same harness has to expect everything read since the start.
        return Eventually([&] {
            std::lock_guard<std::mutex> g(lock_);
            return text_ == expected;
        });
    }
    std::string Text() {
        std::lock_guard<std::mutex> g(lock_);
        return text_;
    }
    // Matches the start of a line, because some lines end in text that varies, such as the time
    // after "SSL connected in ". It looks once without waiting, so call it when the line must
    // already be there.
    bool Logged(const std::string& head) {
        std::lock_guard<std::mutex> g(lock_);
        for (const std::string& l : logs_)
            if (l.rfind(head, 0) == 0) return true;
        return false;
    }
    // Every notification, for failure messages.
    std::string Dump() {
        std::string all;
        for (const Note& n : seen.Notes())
            all += std::to_string(n.kind) + "/" + std::to_string(n.code) + " " + n.text + "\n";
        return all;
    }
    // The first notification of that kind and code, or an empty text when there is none.
    std::string NoteText(int kind, int code) {
        for (const Note& n : seen.Notes())
            if (n.kind == kind && n.code == code) return n.text;
        return {};
    }

    Recorder seen;

private:
    std::mutex lock_;  // text_ and logs_, written by the socket's thread
    std::string text_;
    std::vector<std::string> logs_;

public:
    TsvSocketPtr<TsvClientSocket> socket{new TsvClientSocket};
};

// ---- Direct ---------------------------------------------------------------------------------

TEST(ClientDirect, EchoesFramesWithTheNamedPeer) {
    // The echoing server must be listening before its port is handed to the client.
    EchoPeer echo;
    ASSERT_TRUE(echo.Started());
    Harness client;
    // A name and not an address, so that the connection goes through the resolving step whose
    // event is expected below.
    client.Peer("localhost", echo.Port());
    ASSERT_TRUE(client.OpenReady());
    EXPECT_TRUE(client.seen.HasNote(SVK_EVENT, SVE_RESOLVING));
    EXPECT_TRUE(client.seen.HasNote(SVK_EVENT, SVE_CONNECT));
    EXPECT_TRUE(client.socket->Connected.load());
    EXPECT_FALSE(client.socket->Connecting.load());
    EXPECT_EQ(client.socket->GetAddress(), "127.0.0.1");
    EXPECT_TRUE(client.Echoes());

    // Opening an open socket does nothing; closing ends the connection.
    client.socket->Open();
    EXPECT_TRUE(client.socket->Ready.load());
    client.socket->Close();
    EXPECT_TRUE(client.socket->IsClosed());
    EXPECT_FALSE(client.socket->Ready.load() || client.socket->Connected.load());
    // And it opens again.
    ASSERT_TRUE(client.OpenReady());
    EXPECT_TRUE(client.Echoes("again"));
}

// Nothing listens on the port, so the loopback connect is refused by the system itself. The text
// of the note must also name the step that failed.
TEST(ClientDirect, ARefusedConnectIsReportedAndCloses) {
    const testsupport::ClosedPort closed;
    Harness client;
    client.Peer("127.0.0.1", closed.port());
    ASSERT_TRUE(client.OpenFails(SVK_WINSOCK_ERROR, WSAECONNREFUSED));
    EXPECT_NE(client.NoteText(SVK_WINSOCK_ERROR, WSAECONNREFUSED).find("'ClientSocket.FDConnect'"), std::string::npos);
    EXPECT_FALSE(client.socket->Connecting.load());
}

// A name that does not resolve fails at once with 11001: nothing is connected to the
// address 0.0.0.0, which would be this machine.
struct UnresolvedCase {
    const char* name;
    std::uint8_t proxy;  // 0, SV_PROXY_HTTP or SV_PROXY_SOCKS5
    const char* peerHost;
    const char* proxyHost;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages, in place of the raw bytes of the structure.
void PrintTo(const UnresolvedCase& c, std::ostream* os) { *os << c.name; }

class ClientUnresolved : public ::testing::TestWithParam<UnresolvedCase> {};

TEST_P(ClientUnresolved, FailsWith11001AndConnectsNowhere) {
    const UnresolvedCase c = GetParam();
    EchoPeer echo;
    ASSERT_TRUE(echo.Started());
    Harness client;
    client.Peer(c.peerHost, echo.Port());
    if (c.proxy == SV_PROXY_HTTP) client.HttpProxy(echo.Port(), {}, {}, c.proxyHost);
    if (c.proxy == SV_PROXY_SOCKS5) client.Socks5Proxy(echo.Port(), {}, {}, c.proxyHost);
    client.socket->Open();
    // Decided inside Open: no connect was issued.
    EXPECT_TRUE(client.seen.HasNote(SVK_WINSOCK_ERROR, WSAHOST_NOT_FOUND));
    // Looked at once without waiting, because the failure has to be complete when Open returns.
    EXPECT_TRUE(client.socket->IsClosed());
    EXPECT_FALSE(client.socket->Connecting.load());
    EXPECT_FALSE(client.seen.HasNote(SVK_EVENT, SVE_RESOLVING));
    EXPECT_EQ(echo.Accepted(), 0);
}

// There is no row for an unresolvable peer behind a SOCKS5 proxy: that name is sent to the proxy
// as it stands, and the connection succeeds in ANamedPeerGoesAsANameWithCredentials. The lambda
// makes each row's name the ending of its test's name, which allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientUnresolved,
    ::testing::Values(UnresolvedCase{"Direct", 0, "nosuchhost.invalid", ""},
                      UnresolvedCase{"HttpProxy", SV_PROXY_HTTP, "127.0.0.1", "nosuchhost.invalid"},
                      // The CONNECT request names the peer's address.
                      UnresolvedCase{"HttpPeer", SV_PROXY_HTTP, "nosuchhost.invalid", "127.0.0.1"},
                      UnresolvedCase{"Socks5Proxy", SV_PROXY_SOCKS5, "127.0.0.1", "nosuchhost.invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Event order ------------------------------------------------------------------------------
// The slots called directly, as the event thread would, on a client that is not open.

TEST(ClientEvents, WithTLSTheHandshakeStartsOnlyAfterConnectAndWrite) {
    ossl_SetLibrariesMissing(false);
    // The libraries have to be loaded before the second slot can start a handshake.
    ASSERT_TRUE(ossl_LoadLibraries());
    // The two events may come in either order: the first one alone must not start the handshake
    // and the second must, whichever it is. Each pass has its own client, so no note or state
    // carries over.
    for (const bool writeFirst : {false, true}) {
        Harness client;
        client.socket->SSL->SetUseTLS(true);
        // Set by hand, since no Open ran to set it; the slots are meant to find a client in the
        // middle of connecting.
        client.socket->Connecting = true;
        if (writeFirst)
            client.socket->FDWrite(INVALID_SOCKET, 0);
        else
            client.socket->FDConnect(INVALID_SOCKET, 0);
        // A look without a wait is enough, as the slot ran on this very thread.
        EXPECT_FALSE(client.seen.HasNote(SVK_SSL_EVENT, SVE_SSL_CONNECTING)) << writeFirst;
        if (writeFirst)
            client.socket->FDConnect(INVALID_SOCKET, 0);
        else
            client.socket->FDWrite(INVALID_SOCKET, 0);
        EXPECT_TRUE(client.seen.HasNote(SVK_SSL_EVENT, SVE_SSL_CONNECTING)) << writeFirst;
        // Taken back by hand before the harness frees the socket, because no real connection
        // attempt exists that would end it.
        client.socket->Connecting = false;
    }
}

// With a proxy active, a read would normally be taken as part of the proxy's answer. Before the
// connect no request has been sent, so the stage must stay at 0 and no read event may be reported.
TEST(ClientEvents, AReadBeforeTheConnectIsIgnored) {
    const testsupport::ClosedPort closed;
    Harness client;
    client.HttpProxy(closed.port());
    client.socket->Connecting = true;
    client.socket->FDRead(INVALID_SOCKET, 0);
    EXPECT_FALSE(client.seen.HasNote(SVK_EVENT, SVE_READ));
    EXPECT_EQ(client.socket->HTTPProxy->ProxyStage, 0);
    client.socket->Connecting = false;
}

// ---- Scripted proxies -------------------------------------------------------------------------

// An HTTP proxy that reads the request and answers with the pieces given, a little apart.
ScriptedPeer::Script HttpAnswer(std::vector<std::string> pieces) {
    // The pieces are captured by value because the script runs after this function has returned.
    return [pieces](Conversation& talk, ScriptedPeer& peer) {
        // Noted before anything is answered. A client that is ready has had its answer, so the
        // tests can look at Notes right after OpenReady without waiting.
        peer.Note(talk.ReadUntil("\r\n\r\n"));
        for (const std::string& piece : pieces) {
            talk.Write(piece);
            // TCP keeps no boundaries between writes; the pause makes it likely that each piece
            // arrives in a read of its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
}

// The application's first frame, sent directly behind a proxy's answer. Its last argument is the
// length of the payload "after".
const std::string kFrame = BuildFrame(5, 6, 7, "after", 5);

TEST(ClientHttpProxy, BothProxiesOnTheHttpProxyIsUsed) {
    ScriptedPeer proxy(HttpAnswer({"HTTP/1.0 200 Connection established\r\n\r\n"}));
    Harness client;
    // Nothing connects to this address; it only has to appear in the CONNECT request.
    client.Peer("10.9.8.7", 4433);
    client.HttpProxy(proxy.Port());
    const testsupport::ClosedPort unused;
    // If the client chose SOCKS5, it would run into this closed port and OpenReady would fail.
    client.Socks5Proxy(unused.port());
    ASSERT_TRUE(client.OpenReady());
    ASSERT_EQ(proxy.Notes().size(), 1u);
    // Without credentials the request is HTTP/1.0 and has no authorisation line; with them it is
    // HTTP/1.1, as ClientHttpAnswer expects.
    EXPECT_EQ(proxy.Notes()[0], "CONNECT 10.9.8.7:4433 HTTP/1.0\r\nUser-Agent: vODO\r\n\r\n");
    // Stage 3 is the end of the HTTP exchange, while the SOCKS5 object has not left stage 0.
    EXPECT_EQ(client.socket->HTTPProxy->ProxyStage, 3);
    EXPECT_TRUE(client.socket->HTTPProxy->ProxyEstablished);
    EXPECT_EQ(client.socket->Socks5Proxy->ProxyStage, 0);
}

// The peer's first bytes may come in the proxy's read: they are the application's.
struct HttpPiecesCase {
    const char* name;
    // Written one by one with a pause between, so each entry stands for one likely read of the
    // client.
    std::vector<std::string> pieces;
};

void PrintTo(const HttpPiecesCase& c, std::ostream* os) { *os << c.name; }

class ClientHttpAnswer : public ::testing::TestWithParam<HttpPiecesCase> {};

// The client has to find the end of the proxy's header inside what it read, drop the header and
// hand the remainder to the frame reader. Losing the remainder would leave WaitFrames without its
// frame.
TEST_P(ClientHttpAnswer, BytesAfterTheHeaderReachTheApplication) {
    ScriptedPeer proxy(HttpAnswer(GetParam().pieces));
    Harness client;
    client.Peer("127.0.0.1", 5555);
    client.HttpProxy(proxy.Port(), "user", "secret");
    ASSERT_TRUE(client.OpenReady());
    ASSERT_TRUE(client.seen.WaitFrames(1));
    EXPECT_EQ(client.seen.Frames()[0].payload, "after");
    // Header bytes that slipped into the frame reader would be taken for the start of a frame and
    // could show up as a wrong length.
    EXPECT_FALSE(client.seen.HasNote(SVK_SOCKET_ERROR, SVR_MESSAGE_LENGTH));
    ASSERT_EQ(proxy.Notes().size(), 1u);
    // The Basic value is the user and password joined by a colon and encoded in Base64.
    EXPECT_EQ(proxy.Notes()[0],
              "CONNECT 127.0.0.1:5555 HTTP/1.1\r\nUser-Agent: vODO\r\n"
              "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
}

// HeaderInPieces makes four writes: the status line, another header line, the blank line with the
// frame's first 7 bytes, and the rest of the frame. Both the header and the frame must be put
// together across reads.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientHttpAnswer,
    ::testing::Values(HttpPiecesCase{"OneRead", {"HTTP/1.0 200 Connection established\r\n\r\n" + kFrame}},
                      // The status line alone opens nothing: the header's other lines are the proxy's.
                      HttpPiecesCase{"HeaderInPieces",
                                     {"HTTP/1.1 200 Connection established\r\n", "Proxy-agent: test\r\n",
                                      "\r\n" + kFrame.substr(0, 7), kFrame.substr(7)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientHttpProxy, ARefusalClosesWithAnInternalError) {
    // The answer stops after the status line with no blank line behind it, so the refusal must not
    // depend on the header being complete.
    ScriptedPeer proxy(HttpAnswer({"HTTP/1.1 407 Proxy Authentication Required\r\n"}));
    Harness client;
    client.Peer("127.0.0.1", 5555);
    client.HttpProxy(proxy.Port());
    ASSERT_TRUE(client.OpenFails(SVK_SOCKET_ERROR, SVR_PROXY_REFUSED));
    EXPECT_NE(client.NoteText(SVK_SOCKET_ERROR, SVR_PROXY_REFUSED).find("'HTTPProxy.UpdateConnection'"),
              std::string::npos);
}

// A SOCKS5 proxy: S1 read, `method` answered, credentials read (and answered with
// authStatus) when the method is 2, the connect request read, then the S6 pieces.
ScriptedPeer::Script Socks5Answer(std::string method, std::vector<std::string> s6, int authStatus = 0) {
    // Runs the server's side of one connection. Every variable part is preceded by its length, so
    // each read asks for exactly the bytes the client owes and never swallows part of the next
    // message.
    return [method, s6, authStatus](Conversation& talk, ScriptedPeer& peer) {
        std::string greeting = talk.Read(2);
        // The size is checked first because a client that closes early leaves the text short. The
        // length byte goes through unsigned char, as a negative char would turn into an enormous
        // count.
        if (greeting.size() == 2) greeting += talk.Read(static_cast<unsigned char>(greeting[1]));
        peer.Note("S1:" + Hex(greeting));
        talk.Write(method);
        // The answer has already been sent, so a method such as 255 reaches the client before the
        // script ends; there is nothing further to negotiate.
        if (method.size() < 2 || (method[1] != 0 && method[1] != 2)) return;
        if (method[1] == 2) {
            std::string auth = talk.Read(2);
            if (auth.size() == 2) {
                auth += talk.Read(static_cast<unsigned char>(auth[1]));
                // The credentials are a version, the user's length and name, then the password's
                // length and text. The second length can only be read once the user name is in.
                const std::string length = talk.Read(1);
                auth += length + (length.empty() ? std::string() : talk.Read(static_cast<unsigned char>(length[0])));
            }
            peer.Note("S3:" + Hex(auth));
            talk.Write(Bytes({1, authStatus}));
            // A status other than 0 is a refusal, so no connect request is awaited after it.
            if (authStatus != 0) return;
        }
        std::string request = talk.Read(4);
        // The fourth byte is the address type. Type 1 is followed by 4 address bytes and 2 of the
        // port, so 6; type 3 by a length byte, that many characters and the same 2 port bytes.
        if (request.size() == 4 && request[3] == 1)
            request += talk.Read(6);
        else if (request.size() == 4 && request[3] == 3) {
            const std::string length = talk.Read(1);
            request +=
                length + (length.empty() ? std::string() : talk.Read(static_cast<unsigned char>(length[0]) + 2u));
        }
        // Noted before the final answer, so that the request is in Notes by the time the client is
        // ready.
        peer.Note("S5:" + Hex(request));
        for (const std::string& piece : s6) {
            talk.Write(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
}

const std::string kBoundIPv4 = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

TEST(ClientSocks5Proxy, ADottedPeerGoesAsAnAddressAndTheAnswerMayComeInPieces) {
    // 4 bytes, the other 6 and the peer's first frame behind them.
    ScriptedPeer proxy(Socks5Answer(Bytes({5, 0}), {kBoundIPv4.substr(0, 4), kBoundIPv4.substr(4) + kFrame}));
    Harness client;
    client.Peer("10.1.2.3", 443);
    client.Socks5Proxy(proxy.Port());
    ASSERT_TRUE(client.OpenReady());
    ASSERT_TRUE(client.seen.WaitFrames(1));
    EXPECT_EQ(client.seen.Frames()[0].payload, "after");
    const std::vector<std::string> notes = proxy.Notes();
    ASSERT_EQ(notes.size(), 2u);
    // Version 5, one method offered, and that method is 0, no authentication.
    EXPECT_EQ(notes[0], "S1:050100");
    // The port goes high byte first: 443 is 1 * 256 + 187.
    EXPECT_EQ(notes[1], "S5:" + Hex(Bytes({5, 1, 0, 1, 10, 1, 2, 3, 1, 187})));
    // Stage 7 is the end of the SOCKS5 exchange.
    EXPECT_EQ(client.socket->Socks5Proxy->ProxyStage, 7);
}

// Credentials without a password are none: the greeting offers "no authentication" only.
TEST(ClientSocks5Proxy, AUserWithoutPasswordOffersNoAuthentication) {
    ScriptedPeer proxy(Socks5Answer(Bytes({5, 0}), {kBoundIPv4}));
    Harness client;
    client.Peer("127.0.0.1", 443);
    // The harness switches UseAuth on for any non-empty user, so it is the client that must notice
    // the empty password and leave AuthReady unset.
    client.Socks5Proxy(proxy.Port(), "bob", "");
    ASSERT_TRUE(client.OpenReady());
    ASSERT_FALSE(proxy.Notes().empty());
    EXPECT_EQ(proxy.Notes()[0], "S1:050100");
    EXPECT_FALSE(client.socket->Socks5Proxy->AuthReady);
}

// A name goes to the proxy as a name, even one this machine cannot resolve.
TEST(ClientSocks5Proxy, ANamedPeerGoesAsANameWithCredentials) {
    // The answer's length depends on its address type: here 4 bytes, a length byte, the 4 letters
    // of "host" and 2 port bytes, 11 in all. The frame follows in the same write, so a client
    // assuming the 10 bytes of an IPv4 answer would start the frame one byte early.
    const std::string bound = Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80});
    ScriptedPeer proxy(Socks5Answer(Bytes({5, 2}), {bound + kFrame}));
    Harness client;
    client.Peer("nosuchhost.invalid", 443);
    client.Socks5Proxy(proxy.Port(), "bob", "pw");
    ASSERT_TRUE(client.OpenReady());
    ASSERT_TRUE(client.seen.WaitFrames(1));
    const std::vector<std::string> notes = proxy.Notes();
    ASSERT_EQ(notes.size(), 3u);
    // Two methods are offered this time: 0 for no authentication and 2 for user and password.
    EXPECT_EQ(notes[0], "S1:05020002");
    EXPECT_EQ(notes[1], "S3:" + Hex(Bytes({1, 3}) + "bob" + Bytes({2}) + "pw"));
    // Address type 3, then 18, the length of "nosuchhost.invalid", the name itself and port 443.
    EXPECT_EQ(notes[2], "S5:" + Hex(Bytes({5, 1, 0, 3, 18}) + "nosuchhost.invalid" + Bytes({1, 187})));
}

struct Socks5RefusalCase {
    const char* name;
    // The proxy's answer to the greeting. Where it already leads to a refusal, s6 stays empty
    // because no connect answer is reached.
    std::string method;
    std::vector<std::string> s6;
    int authStatus;
    std::string user;
    int code;
    // The expected end of the error text, carrying the offending value.
    std::string detail;
};

void PrintTo(const Socks5RefusalCase& c, std::ostream* os) { *os << c.name; }

class ClientSocks5Refusal : public ::testing::TestWithParam<Socks5RefusalCase> {};

TEST_P(ClientSocks5Refusal, GivesItsCodeAndCloses) {
    const Socks5RefusalCase c = GetParam();
    ScriptedPeer proxy(Socks5Answer(c.method, c.s6, c.authStatus));
    Harness client;
    client.Peer("127.0.0.1", 443);
    // A user always comes with a password here, because without one the client would not offer
    // method 2 and the authentication cases would never get that far.
    client.Socks5Proxy(proxy.Port(), c.user, c.user.empty() ? "" : "pw");
    ASSERT_TRUE(client.OpenFails(SVK_SOCKS_ERROR, c.code)) << client.Dump();
    const std::string text = client.NoteText(SVK_SOCKS_ERROR, c.code);
    EXPECT_EQ(text.substr(text.size() - c.detail.size()), c.detail) << text;
}

// A wrong version gives the same code whether it comes in the method answer or in the connect
// answer. UserTooLong has 256 characters where one length byte holds at most 255. IPv6Answer is
// complete, with 16 address bytes and 2 port bytes after the first 4, so it is refused for its
// type and not for being short.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientSocks5Refusal,
    ::testing::Values(
        Socks5RefusalCase{"NoAcceptableMethod", Bytes({5, 0xFF}), {}, 0, "", SVR_SOCKS_S2_NO_METHODS, ":: METHOD=255"},
        Socks5RefusalCase{"WrongVersion", Bytes({4, 0}), {}, 0, "", SVR_SOCKS_VERSION, ":: VER=4"},
        Socks5RefusalCase{"AuthFailure", Bytes({5, 2}), {}, 1, "bob", SVR_SOCKS_S4_AUTH_FAILURE, ":: STATUS=1"},
        // Credentials that do not fit S3's length bytes are refused before they are sent.
        Socks5RefusalCase{"UserTooLong",
                          Bytes({5, 2}),
                          {},
                          0,
                          std::string(256, 'u'),
                          SVR_SOCKS_S4_AUTH_FAILURE,
                          ":: ULEN=256 PLEN=2"},
        Socks5RefusalCase{"IPv6Answer",
                          Bytes({5, 0}),
                          {Bytes({5, 0, 0, 4}) + std::string(18, '\0')},
                          0,
                          "",
                          SVR_SOCKS_S6_ADDRESS_TYPE,
                          ":: ATYP=4"},
        Socks5RefusalCase{"ConnectRefused",
                          Bytes({5, 0}),
                          {Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})},
                          0,
                          "",
                          SVR_SOCKS_S6,
                          ":: Connection refused"},
        Socks5RefusalCase{"AnswerVersion",
                          Bytes({5, 0}),
                          {Bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
                          0,
                          "",
                          SVR_SOCKS_VERSION,
                          ":: VER=4"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Real proxies -----------------------------------------------------------------------------

TEST(ClientTinyproxy, EchoesThroughTheTunnel) {
    EchoPeer echo;
    realpeers::TinyProxy proxy;
    ASSERT_TRUE(echo.Started());
    // A proxy that cannot be started fails the test and does not skip it; the message names the
    // program and the package to install.
    ASSERT_TRUE(proxy.Start()) << realpeers::Missing("tinyproxy", "tinyproxy");
    Harness client;
    client.Peer("127.0.0.1", echo.Port());
    client.HttpProxy(proxy.Port());
    ASSERT_TRUE(client.OpenReady());
    EXPECT_TRUE(client.Echoes());
}

TEST(ClientTinyproxy, BasicAuthorisation) {
    EchoPeer echo;
    realpeers::TinyProxy proxy;
    ASSERT_TRUE(echo.Started());
    ASSERT_TRUE(proxy.Start("tuser", "tpass")) << realpeers::Missing("tinyproxy", "tinyproxy");
    Harness client;
    client.Peer("localhost", echo.Port());
    client.HttpProxy(proxy.Port(), "tuser", "tpass");
    ASSERT_TRUE(client.OpenReady());
    EXPECT_TRUE(client.Echoes());

    // Without credentials the proxy answers 407.
    Harness stranger;
    stranger.Peer("localhost", echo.Port());
    stranger.HttpProxy(proxy.Port());
    // The refusal comes from a real proxy here, and must give the same code as the scripted 407.
    EXPECT_TRUE(stranger.OpenFails(SVK_SOCKET_ERROR, SVR_PROXY_REFUSED));
}

TEST(ClientDante, EchoesThroughTheTunnel) {
    EchoPeer echo;
    realpeers::Dante proxy;
    ASSERT_TRUE(echo.Started());
    ASSERT_TRUE(proxy.Start()) << realpeers::Missing("danted", "dante-server");
    Harness client;
    client.Peer("127.0.0.1", echo.Port());
    // No credentials are given, so only the method without authentication is offered and the proxy
    // has to accept it.
    client.Socks5Proxy(proxy.Port());
    ASSERT_TRUE(client.OpenReady());
    EXPECT_TRUE(client.Echoes());
}

TEST(ClientMicroSocks, UserAndPassword) {
    EchoPeer echo;
    realpeers::MicroSocks proxy;
    ASSERT_TRUE(echo.Started());
    ASSERT_TRUE(proxy.Start(kSocksUser, kSocksPassword)) << realpeers::Missing("microsocks", "microsocks");
    Harness client;
    client.Peer("localhost", echo.Port());
    client.Socks5Proxy(proxy.Port(), kSocksUser, kSocksPassword);
    ASSERT_TRUE(client.OpenReady());
    EXPECT_TRUE(client.Echoes());

    Harness wrong;
    wrong.Peer("127.0.0.1", echo.Port());
    // The user is right and only the password is wrong, so the method is agreed on and the refusal
    // comes at the credentials step, unlike the stranger's below.
    wrong.Socks5Proxy(proxy.Port(), kSocksUser, "not-the-password");
    EXPECT_TRUE(wrong.OpenFails(SVK_SOCKS_ERROR, SVR_SOCKS_S4_AUTH_FAILURE));

    // Offering no method the proxy accepts.
    Harness stranger;
    stranger.Peer("127.0.0.1", echo.Port());
    stranger.Socks5Proxy(proxy.Port());
    // Without credentials only method 0 is offered; a server that demands a password answers 255,
    // and the exchange ends before any credentials are sent.
    EXPECT_TRUE(stranger.OpenFails(SVK_SOCKS_ERROR, SVR_SOCKS_S2_NO_METHODS));
    EXPECT_NE(stranger.NoteText(SVK_SOCKS_ERROR, SVR_SOCKS_S2_NO_METHODS).find(":: METHOD=255"), std::string::npos);
}

// ---- TLS --------------------------------------------------------------------------------------

class ClientTls : public testsupport::WithTestCertificates<> {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so no test starts a server
    // without certificates or a handshake without the libraries.
    void SetUp() override {
        ASSERT_TRUE(CertificatesMade());
        ossl_SetLibrariesMissing(false);
        ASSERT_TRUE(ossl_LoadLibraries());
    }

    static std::string File(const std::string& name) { return CertificateFile(name); }
};

// Success needs both parts of the verification: the certificate must lead to the CA in ca.pem and
// be issued for the "localhost" the client asked for. ClientTlsRefusal breaks one part at a time.
TEST_F(ClientTls, VerifiedServerEchoesReversedLines) {
    realpeers::TlsServer server;
    ASSERT_TRUE(server.Start(Certificates())) << realpeers::Missing("openssl s_server", "openssl");
    Harness client(false);
    client.Peer("localhost", server.Port());
    client.Tls(File("ca.pem"));
    ASSERT_TRUE(client.OpenReady());
    // Raised right after the socket shows itself ready.
    EXPECT_TRUE(client.seen.WaitNote(SVK_EVENT, SVE_SSL_CONNECT));
    EXPECT_TRUE(client.socket->SSLConnected.load());
    EXPECT_TRUE(client.seen.HasNote(SVK_SSL_EVENT, SVE_SSL_CONNECTING));
    EXPECT_TRUE(client.seen.HasNote(SVK_SSL_EVENT, SVE_SSL_CONNECTED));
    EXPECT_TRUE(client.Logged("SSL peer certificate subject: \\O=Test \\CN=localhost"));
    EXPECT_TRUE(client.Logged("SSL connected in "));
    EXPECT_FALSE(client.Logged("SSL peer certificate not verified"));
    // The count of 6 includes the line end, which the server needs before it reverses and returns
    // the line.
    ASSERT_EQ(client.socket->SendText("hello\n"), 6);
    EXPECT_TRUE(client.WaitText("olleh\n")) << client.Text();
}

// With no CA configured the connection still opens and carries data; the missing verification
// shows only in the log.
TEST_F(ClientTls, WithoutACAThePeerIsLoggedUnverified) {
    realpeers::TlsServer server;
    ASSERT_TRUE(server.Start(Certificates())) << realpeers::Missing("openssl s_server", "openssl");
    Harness client(false);
    client.Peer("127.0.0.1", server.Port());
    client.Tls();
    ASSERT_TRUE(client.OpenReady());
    EXPECT_TRUE(client.Logged("SSL peer certificate not verified: no CA file or path is configured"));
    ASSERT_EQ(client.socket->SendText("abc\n"), 4);
    EXPECT_TRUE(client.WaitText("cba\n")) << client.Text();
}

struct TlsRefusalCase {
    const char* name;
    const char* caFile;
    // The name of the certificate the server presents.
    const char* serverCertificate;
};

void PrintTo(const TlsRefusalCase& c, std::ostream* os) { *os << c.name; }

// The fixture brings GoogleTest's Test base with it, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class ClientTlsRefusal : public ClientTls, public ::testing::WithParamInterface<TlsRefusalCase> {};

TEST_P(ClientTlsRefusal, FailsVerificationAndCloses) {
    const TlsRefusalCase c = GetParam();
    realpeers::TlsServer server;
    ASSERT_TRUE(server.Start(Certificates(), c.serverCertificate)) << realpeers::Missing("openssl s_server", "openssl");
    Harness client(false);
    client.Peer("localhost", server.Port());
    client.Tls(File(c.caFile));
    // The failure must come as an error of the SSL connect step, and the socket must close instead
    // of staying open without encryption.
    ASSERT_TRUE(client.OpenFails(SVK_SSL_ERROR, SVR_SSL_CONNECT));
    EXPECT_NE(client.NoteText(SVK_SSL_ERROR, SVR_SSL_CONNECT).find("'BaseSocket.SSLConnect'"), std::string::npos);
    EXPECT_TRUE(client.Logged("SSL peer certificate not verified: "));
    EXPECT_FALSE(client.socket->SSLConnected.load());
}

// WrongCA has a server certificate for the right name but checks it against another CA.
// WrongHostName has the right CA and a certificate that does not match "localhost".
INSTANTIATE_TEST_SUITE_P(Table, ClientTlsRefusal,
                         ::testing::Values(TlsRefusalCase{"WrongCA", "other-ca.pem", "server"},
                                           TlsRefusalCase{"WrongHostName", "ca.pem", "wrongname"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The handshake runs inside the tunnel once the proxy has answered, and the certificate is checked
// against the peer's name, not the proxy's.
TEST_F(ClientTls, ThroughTinyproxy) {
    realpeers::TlsServer server;
    realpeers::TinyProxy proxy;
    ASSERT_TRUE(server.Start(Certificates())) << realpeers::Missing("openssl s_server", "openssl");
    ASSERT_TRUE(proxy.Start()) << realpeers::Missing("tinyproxy", "tinyproxy");
    Harness client(false);
    client.Peer("localhost", server.Port());
    client.HttpProxy(proxy.Port());
    client.Tls(File("ca.pem"));
    ASSERT_TRUE(client.OpenReady());
    ASSERT_EQ(client.socket->SendText("tunnel\n"), 7);
    EXPECT_TRUE(client.WaitText("lennut\n")) << client.Text();
}

// The same handshake behind a SOCKS5 exchange. The peer's name goes to the proxy unresolved, and
// still serves the client for checking the certificate.
TEST_F(ClientTls, ThroughDante) {
    realpeers::TlsServer server;
    realpeers::Dante proxy;
    ASSERT_TRUE(server.Start(Certificates())) << realpeers::Missing("openssl s_server", "openssl");
    ASSERT_TRUE(proxy.Start()) << realpeers::Missing("danted", "dante-server");
    Harness client(false);
    client.Peer("localhost", server.Port());
    client.Socks5Proxy(proxy.Port());
    client.Tls(File("ca.pem"));
    ASSERT_TRUE(client.OpenReady());
    ASSERT_EQ(client.socket->SendText("socks\n"), 6);
    EXPECT_TRUE(client.WaitText("skcos\n")) << client.Text();
}

// A client whose disconnect step runs a hook, like the link's client.
class HookedClient : public TsvClientSocket {
public:
    void OnDisconnect(TsvBaseSocket* socket) override {
        // The base step runs first, so the hook holds up a close that has already done its own
        // disconnect work but has not returned.
        TsvClientSocket::OnDisconnect(socket);
        if (onDisconnect) onDisconnect();
    }
    // Called on the thread that closes the socket, so it is to be set before Open; left empty it
    // does nothing.
    std::function<void()> onDisconnect;
};

// A read handler that closes the socket gives up the event thread's place at once, but that
// thread still finishes the close. An Open from the user-interface thread meanwhile waits for
// it: the old close would otherwise forget the new connection's handle.
TEST(ClientSocketReopen, AnOpenWaitsForTheEventThreadFinishingItsOwnClose) {
    testsupport::CoreApp();
    // Any answer will do: what matters is when the message is delivered, as SendMessage from
    // another thread blocks until the window's thread handles it.
    struct Probe : MessageTarget {
        LResult HandleMessage(MessageId, WParam, LParam) override { return 1; }
    } probe;
    const WindowHandle ui = probe.CreateHandle();
    RawListener listener;
    ASSERT_NE(listener.Port(), 0);
    std::atomic<bool> closeOnRead{true};
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::mutex lock;  // text, filled by the event thread
    std::string text;
    // Declared after everything its hooks capture by reference, so that it is freed first.
    TsvSocketPtr<HookedClient> socket{new HookedClient};
    socket->MessageMode = false;
    socket->ReadProc = [&](TsvBaseSocket* s) {
        const std::string bytes = s->ReceiveText();
        // The exchange lets just the first read close the socket; reads on the second connection
        // go on to collect text.
        if (closeOnRead.exchange(false)) {
            s->Close();
            return;
        }
        std::lock_guard<std::mutex> g(lock);
        text += bytes;
    };
    // The first close stays in its disconnect step until the user-interface thread delivers
    // sent messages, which it does only while it waits for this thread.
    socket->onDisconnect = [&] {
        // Only the first close is held up. Later ones, the final one when the socket is freed
        // included, pass straight through.
        if (held.exchange(true)) return;
        SendMessage(ui, WM_APP, 0, 0);
        // Reached only after this thread has handled the message, so the flag proves that the held
        // close was let go.
        released = true;
    };
    socket->SetHost("127.0.0.1");
    socket->SetPort(listener.Port());
    socket->Open();
    const int first = listener.Accept();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(Eventually([&] { return socket->Ready.load(); }));
    ASSERT_TRUE(RawSendAll(first, "x"));
    // Waited for without pumpFor: pumping messages here would deliver the one the event thread is
    // blocked on, and the old close could finish before the second Open had anything to wait for.
    ASSERT_TRUE(Eventually([&] { return held.load(); }));

    socket->Open();
    // Already true when Open returns, which shows that Open waited and delivered the sent message
    // meanwhile.
    EXPECT_TRUE(released.load());
    const int second = listener.Accept();
    ASSERT_GE(second, 0);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return socket->Ready.load() || socket->IsClosed(); }));
    ASSERT_TRUE(socket->Ready.load());
    // Traffic in both directions shows that the socket still holds the new connection's handle;
    // had the old close cleared it, Ready alone might not tell.
    ASSERT_TRUE(RawSendAll(second, "after"));
    EXPECT_TRUE(pumpFor(kHungMs, [&] {
        std::lock_guard<std::mutex> g(lock);
        return text == "after";
    }));
    EXPECT_EQ(socket->SendText("back"), 4);
    char buffer[4] = {};
    // MSG_WAITALL keeps the call waiting until all 4 bytes are in, as TCP may deliver them in
    // parts.
    EXPECT_EQ(recv(second, buffer, sizeof buffer, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buffer, 4), "back");
}

}  // namespace
