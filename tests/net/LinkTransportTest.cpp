// The link against the test application server over every transport a workstation can be
// set up with: TLS, an HTTP-CONNECT proxy (tinyproxy, also with Basic authorisation), a SOCKS5
// proxy (dante; microsocks with a user name and password) and TLS through either proxy. One table
// of cases, each run through the same session: connect and authorise, records both ways
// (merged into one write and split across writes), the keep-alive probe, and the goodbye.

#include "net/TDataTCP.h"

#include "tests/net/LinkFakes.h"
#include "tests/support/LogRecorder.h"
#include "tests/net/peers/CuttingRelay.h"
#include "tests/net/peers/RealPeers.h"

#include "crypto/OpenSSLBinding.h"
#include "foundation/DebugLog.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

using namespace appserver;
using namespace linkfakes;

namespace {

enum class Proxy { None, Http, HttpBasic, Socks5, Socks5User };

struct TransportCase {
    const char* name;
    bool tls;
    Proxy proxy;
    // The server's bytes reach the link through a relay that holds back the last bytes of
    // every chunk for a moment.
    bool cutInTransit = false;
};

void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kProxyUser = "torglink";
constexpr const char* kProxyPassword = "Pr0xy-pass";

using testsupport::Spec;

class LinkTransport : public testsupport::WithTestCertificates<::testing::TestWithParam<TransportCase>> {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        const TransportCase& c = GetParam();
        ServerOptions options;
        if (c.tls) {
            ASSERT_TRUE(CertificatesMade());
            ossl_SetLibrariesMissing(false);
            ASSERT_TRUE(ossl_LoadLibraries());
            options.tlsCertificate = CertificateFile("server.pem");
            options.tlsKey = CertificateFile("server.key");
        }
        server = std::make_unique<AppServer>(options);
        // A greeting as soon as the connection is accepted: through a proxy it may arrive
        // with the proxy's answer, over TLS it waits for the handshake.
        Transmission greeting;
        greeting.pieces = {Spec("syst", "helo", "здравствуй")};
        server->AddConnectActions({greeting});
        server->Start();
        session.user.port = server->Port();
        if (c.cutInTransit) {
            relay = std::make_unique<realpeers::CuttingRelay>(server->Port(), 8, 30);
            ASSERT_NE(relay->Port(), 0) << "relay";
            session.user.port = relay->Port();
        }
        session.user.tls = c.tls;
        TLinkProxy* proxy = nullptr;
        switch (c.proxy) {
            case Proxy::None: break;
            case Proxy::Http:
            case Proxy::HttpBasic: {
                const bool basic = c.proxy == Proxy::HttpBasic;
                ASSERT_TRUE(basic ? tinyproxy.Start(kProxyUser, kProxyPassword) : tinyproxy.Start())
                    << realpeers::Missing("tinyproxy", "tinyproxy");
                proxy = &session.proxies.http;
                proxy->port = tinyproxy.Port();
                proxy->auth = basic;
                break;
            }
            case Proxy::Socks5:
            case Proxy::Socks5User: {
                const bool user = c.proxy == Proxy::Socks5User;
                // dante would check a password against the system's users; microsocks takes its
                // user from its arguments.
                if (user)
                    ASSERT_TRUE(microsocks.Start(kProxyUser, kProxyPassword))
                        << realpeers::Missing("microsocks", "microsocks");
                else
                    ASSERT_TRUE(dante.Start()) << realpeers::Missing("danted", "dante-server");
                proxy = &session.proxies.socks5;
                proxy->port = user ? microsocks.Port() : dante.Port();
                proxy->auth = user;
                break;
            }
        }
        if (proxy) {
            proxy->on = true;
            proxy->host = "127.0.0.1";
            proxy->user = kProxyUser;
            proxy->password = kProxyPassword;
            proxyText = "127.0.0.1:" + std::to_string(proxy->port);
        }
    }

    bool WaitDelivered(std::size_t count) {
        return pumpFor(kHungMs, [&] { return session.Delivered().size() >= count; });
    }

    // Declared in the order they may go: the link first, then the peers it talks to.
    LogLines log;
    realpeers::TinyProxy tinyproxy;
    realpeers::Dante dante;
    realpeers::MicroSocks microsocks;
    std::unique_ptr<AppServer> server;
    std::unique_ptr<realpeers::CuttingRelay> relay;
    std::string proxyText;  // the proxy's host:port; empty without one
    TestSession session;
    TestCrypto crypto;
    TDataTCP link{&session, &crypto};
};

TEST_P(LinkTransport, CarriesASessionFromConnectToGoodbye) {
    const TransportCase& c = GetParam();
    const std::string target = "127.0.0.1:" + std::to_string(session.user.port);

    // Connect: the handshake authorises; the log names the proxy the connection went through.
    ASSERT_TRUE(link.TCP_connect(false)) << log.Dump();
    EXPECT_EQ(link.get_state(), TDataTCP::kWorking);
    EXPECT_EQ(session.handshakes, 1);
    if (c.tls) {
        // The server's side of the TLS session completed.
        EXPECT_TRUE(server->WaitUntil(
            [](const Journal& j) { return !j.connections.empty() && !j.connections[0].security.empty(); }));
    }
    // The TLS session's own lines: the handshake's time and the peer certificate's subject.
    EXPECT_EQ(log.Containing("PriApp|C<OpenSSL> SSL connected in "), c.tls ? 1 : 0) << log.Dump();
    EXPECT_EQ(log.Containing("PriApp|C<OpenSSL> SSL peer certificate subject: \\O=Test \\CN=localhost"), c.tls ? 1 : 0);
    ASSERT_TRUE(server->WaitConnection(1));
    if (proxyText.empty()) {
        EXPECT_EQ(log.Count("|Попытка соединения с " + target), 1) << log.Dump();
        EXPECT_EQ(log.Count("|Установлено соединение с " + target), 1) << log.Dump();
    } else {
        EXPECT_EQ(log.Count("|Попытка соединения с " + target + " <proxy> " + proxyText), 1) << log.Dump();
        EXPECT_EQ(log.Count("|Установлено соединение с <proxy> " + proxyText), 1) << log.Dump();
    }

    // The link's records arrive numbered in order.
    for (const char* text : {"один", "два", "три"}) ASSERT_TRUE(link.send_text(text));
    ASSERT_TRUE(server->WaitRecords(3));

    // The server's: three merged into one write, one cut inside its header and its body, a
    // keep-alive probe, and one larger than a TLS record.
    Transmission merged;
    merged.pieces = {Spec("txt ", " ", "m1"), Spec("txt ", " ", "m2"), Spec("txt ", " ", "m3")};
    server->Send(0, merged);
    server->Send(0, Transmission{{Spec("txt ", " ", "разрезанная")}, Split::At, {2, 9, 20}, 20});
    server->SendKeepAlive(0);
    const std::string large(40000, 'L');
    server->Send(0, Transmission{{Spec("tabl", "get2", large)}, Split::Whole, {}, 0});
    ASSERT_TRUE(WaitDelivered(6)) << log.Dump();
    pumpFor(100, {});
    EXPECT_EQ(session.Delivered(),
              (std::vector<std::string>{"syst/helo/здравствуй", "txt /    /m1", "txt /    /m2", "txt /    /m3",
                                        "txt /    /разрезанная", "tabl/get2/" + large}));
    EXPECT_EQ(log.Containing("неверна последовательносить"), 0);

    // The probe was answered once, from the link's own numbering, and never delivered.
    ASSERT_TRUE(link.send_text("после пробы"));
    ASSERT_TRUE(server->WaitRecords(5));
    Journal j = server->Snapshot();
    EXPECT_EQ(j.Count("tcp ", "2   "), 1u);
    ASSERT_EQ(j.records.size(), 5u);
    for (std::size_t i = 0; i < j.records.size(); ++i) EXPECT_EQ(j.records[i].record.n, i + 1);
    EXPECT_TRUE(j.records[3].record.Is("tcp ", "2   "));
    EXPECT_EQ(j.connections[0].sequenceGaps, 0);
    EXPECT_EQ(j.connections[0].security.empty(), !c.tls) << j.connections[0].security;

    // Goodbye: the session's last record, then the link closes and the server sees it go.
    crypto.Add(0, "APSERV");
    EXPECT_TRUE(link.TCP_disconnect(true));
    EXPECT_EQ(link.get_state(), TDataTCP::kIdle);
    EXPECT_FALSE(link.connected());
    ASSERT_TRUE(server->WaitClosed(1));
    j = server->Snapshot();
    EXPECT_EQ(j.connections[0].state, ConnectionState::ClosedByPeer) << j.connections[0].fault;
    ASSERT_EQ(j.records.size(), 6u);
    EXPECT_TRUE(j.records.back().record.Is("syst", "end0"));
}

TEST_P(LinkTransport, NoticesTheServerLeavingAndConnectsAgain) {
    ASSERT_TRUE(link.TCP_connect(false)) << log.Dump();
    ASSERT_TRUE(WaitDelivered(1));  // the greeting
    server->Close(0);
    // The disconnect event comes after the socket thread's last read: the reset may clear the
    // receive buffer once it has been seen.
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return link.peer_lost() && crypto.disconnects.load() != 0; })) << log.Dump();
    link.reset_session();
    EXPECT_FALSE(link.is_ready());

    // The same socket opens again over the same transport: the proxy's stages and the TLS
    // session start afresh.
    ASSERT_TRUE(link.TCP_connect(false)) << log.Dump();
    ASSERT_TRUE(server->WaitConnection(2));
    ASSERT_TRUE(WaitDelivered(2));
    ASSERT_TRUE(link.send_text("снова"));
    ASSERT_TRUE(server->WaitRecords(1));
    const Journal j = server->Snapshot();
    EXPECT_EQ(j.records[0].connection, 2);
    EXPECT_EQ(j.connections[1].security.empty(), !GetParam().tls);
    EXPECT_EQ(session.Delivered(), (std::vector<std::string>(2, "syst/helo/здравствуй")));
}

const TransportCase kCases[] = {
    {"Tls", true, Proxy::None},
    {"HttpProxy", false, Proxy::Http},
    {"HttpProxyWithBasicAuthorisation", false, Proxy::HttpBasic},
    {"Socks5", false, Proxy::Socks5},
    {"Socks5WithUserAndPassword", false, Proxy::Socks5User},
    {"TlsThroughHttpProxy", true, Proxy::Http},
    {"TlsThroughSocks5", true, Proxy::Socks5},
    {"TlsWithChunksCutInTransit", true, Proxy::None, true},
};

INSTANTIATE_TEST_SUITE_P(Transports, LinkTransport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

}  // namespace
