// The exact bytes the proxies send, how the HTTP answer is judged, and the address
// resolution that prepares a connection.

#include "net/TLinkSession.h"
#include "net/sockets/svClientSocket.h"
#include "net/sockets/svHTTPProxy.h"
#include "net/sockets/svSocks5Proxy.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <initializer_list>
#include <ostream>
#include <string>

namespace {

using testsupport::Bytes;

// ---- HTTP -----------------------------------------------------------------------------------

struct HttpRequestCase {
    // Names the test after the table's name, so gtest wants it unique and made of letters, digits
    // and underscores only.
    const char* name;
    // Picks the form of the request: true gives HTTP/1.1 with a Proxy-Authorization header, false
    // gives HTTP/1.0 without one, although a user and a password are passed either way.
    bool authReady;
    std::string expected;
};

// gtest finds this overload by the argument's namespace; without it a failure would dump the
// struct's raw bytes instead of the row's name.
void PrintTo(const HttpRequestCase& c, std::ostream* os) { *os << c.name; }

class HttpRequest : public ::testing::TestWithParam<HttpRequestCase> {};

TEST_P(HttpRequest, Bytes) {
    const HttpRequestCase c = GetParam();
    // The password holds a colon itself: "user:pa:ss" encodes to dXNlcjpwYTpzcw==, and under Basic
    // authentication the first colon alone separates user from password.
    EXPECT_EQ(TsvHTTPProxy::BuildRequest("10.0.0.5", 443, c.authReady, "user", "pa:ss"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpRequest,
                         ::testing::Values(HttpRequestCase{"WithCredentials", true,
                                                           "CONNECT 10.0.0.5:443 HTTP/1.1\r\nUser-Agent: vODO\r\n"
                                                           "Proxy-Authorization: Basic dXNlcjpwYTpzcw==\r\n\r\n"},
                                           HttpRequestCase{
                                               "WithoutCredentials", false,
                                               "CONNECT 10.0.0.5:443 HTTP/1.0\r\nUser-Agent: vODO\r\n\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Credentials count only when both parts are there; the request names the resolved peer.
TEST(HttpProxyPrepare, CredentialsNeedUserAndPassword) {
    TsvSocketPtr<TsvClientSocket> socket(new TsvClientSocket);
    socket->SetHost("10.0.0.5");
    socket->SetPort(443);
    // Prepare names the peer by its resolved address, so the peer is resolved first. A dotted host
    // is just moved to the address, without a name lookup.
    ASSERT_TRUE(ResolveAddress(socket->Peer, socket->LocalHostName, false));
    TsvHTTPProxy& proxy = *socket->HTTPProxy;
    proxy.ProxyPeer.AddressText = "127.0.0.1";
    proxy.UseAuth = true;
    // With a user but no password the proxy still prepares successfully; it falls back to the
    // request without credentials instead of failing.
    proxy.ProxyUser = "user";
    ASSERT_TRUE(proxy.Prepare());
    EXPECT_FALSE(proxy.AuthReady);
    EXPECT_EQ(proxy.ConnectRequest, "CONNECT 10.0.0.5:443 HTTP/1.0\r\nUser-Agent: vODO\r\n\r\n");
    // The same proxy is prepared again: AuthReady and ConnectRequest have to be worked out anew
    // from the current settings, not kept from the first call.
    proxy.ProxyPassword = "secret";
    ASSERT_TRUE(proxy.Prepare());
    EXPECT_TRUE(proxy.AuthReady);
    // rfind with position 0 tests for a prefix. The credentials header that follows is left to the
    // request table above.
    EXPECT_EQ(proxy.ConnectRequest.rfind("CONNECT 10.0.0.5:443 HTTP/1.1\r\n", 0), 0u);
    // User and password stay set here, so UseAuth alone has to be enough to switch the credentials
    // off.
    proxy.UseAuth = false;
    ASSERT_TRUE(proxy.Prepare());
    EXPECT_FALSE(proxy.AuthReady);
}

struct HttpAnswerCase {
    const char* name;
    std::string received;
    // What ParseResponse is to return: false means that more bytes have to come before the answer
    // can be judged.
    bool judged;
    // Compared only for judged rows, so the 0 in the others is a filler. In a judged row 0 means
    // that the header ended without a readable status number.
    int status;
};

void PrintTo(const HttpAnswerCase& c, std::ostream* os) { *os << c.name; }

class HttpAnswer : public ::testing::TestWithParam<HttpAnswerCase> {};

TEST_P(HttpAnswer, IsJudgedWhenComplete) {
    const HttpAnswerCase c = GetParam();
    // Parsing works on ProxyResponse alone, so the proxy can be built on a null pointer and fed by
    // hand.
    TsvHTTPProxy proxy(nullptr);
    proxy.ProxyResponse = c.received;
    // No row expects -1, so a judged answer that left the status unset would fail even where 0 is
    // expected.
    int status = -1;
    std::string head, rest;
    EXPECT_EQ(proxy.ParseResponse(status, head, rest), c.judged);
    if (c.judged) {
        EXPECT_EQ(status, c.status);
    }
}

// In EmptyHeader the blank line comes first and ends the header at once, so the 200 behind it
// belongs to the rest and must not be taken as the status. In NoBreakSpaceSeparates the literal is
// split because a hex escape takes in each hex digit after it: unsplit, \xA0200 would be one
// oversized character.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpAnswer,
    ::testing::Values(
        HttpAnswerCase{"Nothing", "", false, 0},
        // A tunnel opens only after the whole header: what follows it is the peer's.
        HttpAnswerCase{"OpenWithoutBlankLine", "HTTP/1.0 200 Connection established\r\n", false, 0},
        HttpAnswerCase{"OpenHalfStatusLine", "HTTP/1.0 20", false, 0},
        HttpAnswerCase{"Open", "HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\n\r\n", true, 200},
        // A refusal is final as soon as its status line is.
        HttpAnswerCase{"RefusedByStatusLine", "HTTP/1.1 407 Proxy Authentication Required\r\n", true, 407},
        HttpAnswerCase{"RefusedHalfStatusLine", "HTTP/1.1 407 Pro", false, 0},
        HttpAnswerCase{"NoNumber", "HTTP/1.1 abc\r\n\r\n", true, 0},
        HttpAnswerCase{"OneWord", "HTTP/1.1\r\n\r\n", true, 0},
        HttpAnswerCase{"EmptyHeader", "\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", true, 0},
        HttpAnswerCase{"NoBreakSpaceSeparates",
                       "HTTP/1.1\xA0"
                       "200\r\n\r\n",
                       true, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- SOCKS5 ---------------------------------------------------------------------------------

TEST(Socks5Messages, GreetingOffersUserPasswordOnlyWithCredentials) {
    // Version 5, the number of methods offered, then the methods: 0 is no authentication, 2 is
    // user and password. Without credentials the count drops to 1 and method 2 is gone.
    EXPECT_EQ(TsvSocks5Proxy::StartRequest(true), Bytes({5, 2, 0, 2}));
    EXPECT_EQ(TsvSocks5Proxy::StartRequest(false), Bytes({5, 1, 0}));
}

struct AuthCase {
    const char* name;
    bool authReady;
    // An empty expected text stands for a refusal: no message is built at all.
    std::string user, password, expected;
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class Socks5Auth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(Socks5Auth, Bytes) {
    const AuthCase c = GetParam();
    EXPECT_EQ(TsvSocks5Proxy::AuthRequest(c.authReady, c.user, c.password), c.expected);
}

// The message is version 1, then user and password, each behind its own length byte: "bob" and
// "pw" give 1, 3, bob, 2, pw. Without ready credentials the given ones are ignored and each field
// becomes a single zero byte, 1, 1, 0, 1, 0, so neither length is 0. A length of 255 still fits
// its byte, 256 does not.
INSTANTIATE_TEST_SUITE_P(
    Table, Socks5Auth,
    ::testing::Values(AuthCase{"Credentials", true, "bob", "pw", Bytes({1, 3}) + "bob" + Bytes({2}) + "pw"},
                      AuthCase{"None", false, "bob", "pw", Bytes({1, 1, 0, 1, 0})},
                      AuthCase{"LongestFit", true, std::string(255, 'u'), std::string(255, 'p'),
                               Bytes({1, 255}) + std::string(255, 'u') + Bytes({255}) + std::string(255, 'p')},
                      // One length byte cannot carry more: such credentials are refused, not cut.
                      AuthCase{"UserTooLong", true, std::string(256, 'u'), "pw", ""},
                      AuthCase{"PasswordTooLong", true, "bob", std::string(256, 'p'), ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ConnectCase {
    const char* name;
    std::string target;
    std::uint16_t port;
    // Empty when the target cannot be put into a request.
    std::string expected;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class Socks5Connect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(Socks5Connect, Bytes) {
    const ConnectCase c = GetParam();
    EXPECT_EQ(TsvSocks5Proxy::ConnectRequest(c.target, c.port), c.expected);
}

// After version 5, command 1 and a reserved 0 comes the address type: 1 with four raw bytes for a
// dotted address, 3 with a length byte for a name. The port closes the message, high byte first:
// 443 is 1 * 256 + 187, hence 1, 187.
INSTANTIATE_TEST_SUITE_P(
    Table, Socks5Connect,
    ::testing::Values(ConnectCase{"Address", "10.1.2.3", 443, Bytes({5, 1, 0, 1, 10, 1, 2, 3, 1, 187})},
                      ConnectCase{"Name", "srv1", 0x1234, Bytes({5, 1, 0, 3, 4}) + "srv1" + Bytes({0x12, 0x34})},
                      ConnectCase{"EmptyName", "", 80, ""}, ConnectCase{"NameTooLong", std::string(256, 'n'), 80, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Socks5Messages, ReplyTexts) {
    EXPECT_EQ(TsvSocks5Proxy::ReplyText(1), "General SOCKS server failure");
    EXPECT_EQ(TsvSocks5Proxy::ReplyText(2), "Connection not allowed by ruleset");
    EXPECT_EQ(TsvSocks5Proxy::ReplyText(5), "Connection refused");
    EXPECT_EQ(TsvSocks5Proxy::ReplyText(8), "Address type not supported");
    // The standard's failure codes end at 8; a code beyond them is shown as its decimal number, so
    // the text is never empty for an unknown reply.
    EXPECT_EQ(TsvSocks5Proxy::ReplyText(9), "9");
    EXPECT_EQ(TsvSocks5Proxy::ReplyText(255), "255");
}

// ---- Settings ---------------------------------------------------------------------------------

// The workstation's proxy reaches a socket's proxy of either kind whole.
TEST(ProxySettings, ALinkProxyFillsEitherKind) {
    TsvSocketPtr<TsvClientSocket> socket(new TsvClientSocket);
    TLinkProxy settings;
    settings.on = true;
    settings.host = "proxy.local";
    settings.port = 3128;
    settings.auth = true;
    settings.user = "user";
    settings.password = "secret";
    // Both kinds are filled through the base class, so the settings must land in the members they
    // share.
    for (TsvBaseProxy* proxy :
         std::initializer_list<TsvBaseProxy*>{socket->HTTPProxy.get(), socket->Socks5Proxy.get()}) {
        ApplyLinkProxy(settings, *proxy);
        EXPECT_TRUE(proxy->ProxyActive);
        EXPECT_EQ(proxy->ProxyPeer.HostName, "proxy.local");
        EXPECT_EQ(proxy->ProxyPeer.Port, 3128);
        EXPECT_TRUE(proxy->UseAuth);
        EXPECT_EQ(proxy->ProxyUser, "user");
        EXPECT_EQ(proxy->ProxyPassword, "secret");
    }
    // Default settings go over a proxy that was just filled: they must clear it, the password
    // included, and not merely switch it off.
    ApplyLinkProxy(TLinkProxy{}, *socket->HTTPProxy);
    EXPECT_FALSE(socket->HTTPProxy->ProxyActive);
    EXPECT_FALSE(socket->HTTPProxy->UseAuth);
    EXPECT_EQ(socket->HTTPProxy->ProxyPassword, "");
}

// ---- Address resolution ----------------------------------------------------------------------

struct ResolveCase {
    const char* name;
    std::string host, address, service;
    std::uint16_t port;
    bool bindAny;
    // True in each row, even where no address was found, so a caller has to look at AddressText to
    // learn whether the resolution succeeded.
    bool result;
    std::string addressAfter;  // empty: not resolved
    // In host byte order; the test converts the port in the socket address before comparing.
    std::uint16_t portAfter;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class Resolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolution, FillsTheSocketAddress) {
    const ResolveCase c = GetParam();
    TsvPeerAddress peer;
    peer.HostName = c.host;
    peer.AddressText = c.address;
    peer.ServiceName = c.service;
    peer.Port = c.port;
    // The second argument is the host to fall back on when the peer has neither a host nor an
    // address.
    EXPECT_EQ(ResolveAddress(peer, "localhost", c.bindAny), c.result);
    // The family and the port are filled in even when the name does not resolve.
    EXPECT_EQ(peer.SockAddr.sin_family, AF_INET);
    EXPECT_EQ(ntohs(peer.SockAddr.sin_port), c.portAfter);
    EXPECT_EQ(peer.AddressText, c.addressAfter);
    if (c.addressAfter.empty()) {
        EXPECT_EQ(peer.SockAddr.sin_addr.s_addr, 0u);
    } else {
        // The binary address is turned back into text, which proves that SockAddr and AddressText
        // name the same address.
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.SockAddr.sin_addr, text, sizeof text);
        EXPECT_EQ(text, c.addressAfter);
    }
}

// A service name takes precedence over the number: in UnknownService port 80 is given, yet the
// unknown name leaves port 0. Names under .invalid are reserved and never resolve, so the last row
// does not depend on the network it runs in.
INSTANTIATE_TEST_SUITE_P(Table, Resolution,
                         ::testing::Values(
                             // A host holding a dotted address is moved to the address.
                             ResolveCase{"DottedHost", "10.1.2.3", "", "", 8080, false, true, "10.1.2.3", 8080},
                             // An address holding a name is moved to the host and resolved.
                             ResolveCase{"NamedAddress", "", "localhost", "", 80, false, true, "127.0.0.1", 80},
                             ResolveCase{"Name", "localhost", "", "", 80, false, true, "127.0.0.1", 80},
                             // Neither: the default host.
                             ResolveCase{"DefaultHost", "", "", "", 81, false, true, "127.0.0.1", 81},
                             ResolveCase{"UnknownService", "10.1.2.3", "", "no-such-service-here", 80, false, true,
                                         "10.1.2.3", 0},
                             // A name that does not resolve leaves the address empty (the client refuses it).
                             ResolveCase{"Unresolvable", "nosuchhost.invalid", "", "", 80, false, true, "", 80}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
