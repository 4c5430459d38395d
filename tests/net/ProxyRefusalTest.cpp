// An HTTP proxy that refuses the tunnel fails the connect with a code of its own and the
// proxy's status line, at the socket and at the link, whose fail-over then moves on.

#include "tests/net/SocketPeers.h"
#include "tests/net/peers/RealPeers.h"
#include "tests/net/peers/ScriptedPeers.h"

#include "net/TDataTCP.h"
#include "net/sockets/svClientSocket.h"
#include "net/sockets/svHTTPProxy.h"
#include "net/sockets/svSockTexts.h"

#include "tests/net/LinkFakes.h"
#include "tests/support/LogRecorder.h"

#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace sockpeers;
using scriptedpeers::Conversation;
using scriptedpeers::ScriptedPeer;

namespace {

constexpr const char* kProxyUser = "torgproxy";
constexpr const char* kProxyPassword = "Right-pass1";

// A client socket bound for a peer behind an HTTP proxy on 127.0.0.1. The socket is the last
// member, so that it is freed (and its thread gone) before the recorder its hooks write to.
struct ProxiedClient {
    ProxiedClient(std::uint16_t proxyPort, const std::string& user = {}, const std::string& password = {}) {
        seen.Watch(*socket);
        socket->SetHost("127.0.0.1");
        socket->SetPort(5555);
        TsvHTTPProxy& p = *socket->HTTPProxy;
        p.ProxyActive = true;
        p.ProxyPeer.HostName = "127.0.0.1";
        p.ProxyPeer.Port = proxyPort;
        p.UseAuth = !user.empty();
        p.ProxyUser = user;
        p.ProxyPassword = password;
    }
    // Opens; true once the refusal was reported and the socket closed without being ready.
    bool OpenRefused() {
        socket->Open();
        return seen.WaitNote(SVK_SOCKET_ERROR, SVR_PROXY_REFUSED) &&
               Eventually([this] { return socket->IsClosed(); }) && !socket->Ready.load();
    }
    std::string RefusalText() {
        for (const Note& n : seen.Notes())
            if (n.kind == SVK_SOCKET_ERROR && n.code == SVR_PROXY_REFUSED) return n.text;
        return {};
    }

    Recorder seen;
    TsvSocketPtr<TsvClientSocket> socket{new TsvClientSocket};
};

struct RefusalCase {
    const char* name;
    std::string answer;      // what the proxy writes after reading the request
    std::string statusLine;  // as the refusal quotes it
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ProxyRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ProxyRefusal, FailsTheConnectWithItsCodeAndTheStatusLine) {
    const RefusalCase& c = GetParam();
    const std::string answer = c.answer;
    ScriptedPeer proxy([answer](Conversation& talk, ScriptedPeer&) {
        talk.ReadUntil("\r\n\r\n");
        talk.Write(answer);
    });
    ProxiedClient client(proxy.Port());
    ASSERT_TRUE(client.OpenRefused());
    const std::string text = client.RefusalText();
    EXPECT_NE(text.find("'HTTPProxy.UpdateConnection'"), std::string::npos) << text;
    EXPECT_NE(text.find("прокси-сервер отказал в соединении :: ответ прокси-сервера: \"" + c.statusLine + "\""),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyRefusal,
    testing::Values(
        RefusalCase{"unauthorised", "HTTP/1.1 401 Unauthorized\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
        RefusalCase{"proxy_authentication",
                    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
                    "HTTP/1.1 407 Proxy Authentication Required"},
        RefusalCase{"server_error", "HTTP/1.0 500 Internal Server Error\r\n\r\n", "HTTP/1.0 500 Internal Server Error"},
        // Judged on the status line alone, before the rest of the header has come.
        RefusalCase{"unavailable_before_the_header_ends", "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n",
                    "HTTP/1.1 503 Service Unavailable"},
        RefusalCase{"bytes_outside_ascii_are_masked", "HTTP/1.1 502 \x01\xD0\x9F\x7F\r\n\r\n", "HTTP/1.1 502 ????"},
        RefusalCase{"a_long_line_is_cut", "HTTP/1.1 500 " + std::string(300, 'x') + "\r\n\r\n",
                    "HTTP/1.1 500 " + std::string(TsvHTTPProxy::kMaxStatusLineBytes - 13, 'x')},
        RefusalCase{"an_empty_header_has_no_status", "\r\n\r\n", ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Times the text quotes an authorisation refusal as tinyproxy words it: 401 from its later
// versions, 407 from the earlier ones.
int AuthRefusals(const std::string& text) {
    int n = 0;
    for (const char* status : {"ответ прокси-сервера: \"HTTP/1.0 401 ", "ответ прокси-сервера: \"HTTP/1.0 407 "})
        for (std::size_t at = text.find(status); at != std::string::npos; at = text.find(status, at + 1)) ++n;
    return n;
}

TEST(ProxyRefusalTinyproxy, WrongCredentialsAreRefusedWithTheProxysStatus) {
    realpeers::TinyProxy proxy;
    ASSERT_TRUE(proxy.Start(kProxyUser, kProxyPassword)) << realpeers::Missing("tinyproxy", "tinyproxy");
    ProxiedClient client(proxy.Port(), kProxyUser, "wrong-pass");
    ASSERT_TRUE(client.OpenRefused());
    EXPECT_EQ(AuthRefusals(client.RefusalText()), 1) << client.RefusalText();
}

// Every server of the list is reached through the same proxy, which refuses each: each is
// tried once, each attempt fails with the proxy's refusal, and the link ends without a server.
TEST(ProxyRefusalLink, TheFailOverMovesOnPastEachRefusedServer) {
    testsupport::CoreApp();
    LogLines log;
    realpeers::TinyProxy proxy;
    ASSERT_TRUE(proxy.Start(kProxyUser, kProxyPassword)) << realpeers::Missing("tinyproxy", "tinyproxy");
    linkfakes::TestSession session;
    session.user.host = "localhost";
    session.user.port = 5555;
    session.servers = {{"127.1", 5555, false}, {"127.0.0.1", 5555, false}};
    session.proxies.http = {true, "127.0.0.1", proxy.Port(), true, kProxyUser, "wrong-pass"};
    TDataTCP::authorisationFailed = false;
    TDataTCP link{&session};
    link.pauseAfterFailureMs = 0;

    EXPECT_FALSE(link.TCP_connect(true));
    for (const char* host : {"localhost", "127.1", "127.0.0.1"})
        EXPECT_EQ(log.Containing(std::string("|Попытка соединения с ") + host + ":5555"), 1) << host << log.Dump();
    // Each attempt's error line and its connect-failure line quote the proxy's status.
    EXPECT_EQ(AuthRefusals(log.Dump()), 6) << log.Dump();
    const std::string failure = "|Ош. TCP соединения (" + std::to_string(SVR_PROXY_REFUSED) + ") ";
    EXPECT_EQ(log.Containing(failure), 3) << log.Dump();
    EXPECT_EQ(log.Containing(failure + "X-Error"), 0) << log.Dump();
    EXPECT_EQ(log.Containing("тайм-ауту"), 0) << log.Dump();
    EXPECT_EQ(link.get_error_code(), SVR_PROXY_REFUSED);
    EXPECT_EQ(AuthRefusals(link.get_error_text()), 1) << link.get_error_text();
    EXPECT_EQ(session.saves, 0);
}

}  // namespace
