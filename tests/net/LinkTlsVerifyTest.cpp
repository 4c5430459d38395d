// The link's check of the application server's certificate over TLS, against the test server
// with throwaway certificates: a CA set in the user's settings lets only a server whose
// certificate it signed, for the host connected to, through; a refusal fails the connect with
// the socket library's code and text, and the fail-over moves on to the next server. Without a
// CA the connect goes ahead and says once that the server is unverified.

#include "net/TDataTCP.h"

#include "tests/net/LinkFakes.h"
#include "tests/support/LogRecorder.h"
#include "tests/net/peers/RealPeers.h"

#include "crypto/OpenSSLBinding.h"
#include "net/sockets/svSockTexts.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace appserver;
using namespace linkfakes;

namespace {

constexpr const char* kUnverified = "error|Сертификат сервера приложений не проверен";

class LinkTlsVerify : public testsupport::WithTestCertificates<> {
protected:
    void SetUp() override {
        ASSERT_TRUE(CertificatesMade());
        testsupport::CoreApp();
        ossl_SetLibrariesMissing(false);
        ASSERT_TRUE(ossl_LoadLibraries());
        session.user.tls = true;
    }

    // A TLS server with one of the test certificates ("server" or "wrongname").
    std::unique_ptr<AppServer> StartServer(const std::string& certificate) {
        ServerOptions options;
        options.tlsCertificate = File(certificate + ".pem");
        options.tlsKey = File(certificate + ".key");
        auto server = std::make_unique<AppServer>(options);
        server->Start();
        return server;
    }
    static std::string File(const std::string& name) { return name.empty() ? name : CertificateFile(name); }

    LogLines log;
    TestSession session;
    TestCrypto crypto;
    TDataTCP link{&session, &crypto};
};

struct VerifyCase {
    const char* name;
    const char* caFile;  // empty: no CA
    const char* certificate;
    const char* host;
    bool connects;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class LinkTlsVerifyTable : public LinkTlsVerify, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(LinkTlsVerifyTable, ConnectsOnlyToAServerTheCAVouchesFor) {
    const VerifyCase c = GetParam();
    const auto server = StartServer(c.certificate);
    session.user.host = c.host;
    session.user.port = server->Port();
    session.user.caFile = File(c.caFile);
    EXPECT_EQ(link.TCP_connect(false), c.connects) << log.Dump();
    if (c.connects) {
        // The server's side of the TLS session completed.
        EXPECT_TRUE(server->WaitUntil(
            [](const Journal& j) { return !j.connections.empty() && !j.connections[0].security.empty(); }));
        EXPECT_EQ(link.get_error_code(), 0);
        EXPECT_EQ(link.get_state(), TDataTCP::kWorking);
    } else {
        // The socket library's code and text, and no handshake of the session.
        EXPECT_EQ(link.get_error_code(), SVR_SSL_CONNECT);
        EXPECT_NE(link.get_error_text().find("'BaseSocket.SSLConnect'"), std::string::npos) << link.get_error_text();
        EXPECT_EQ(session.handshakes, 0);
        for (const ConnectionInfo& connection : server->Snapshot().connections)
            EXPECT_EQ(connection.security, "") << connection.id;
        EXPECT_GE(log.Containing("SSL peer certificate not verified: "), 1) << log.Dump();
    }
    EXPECT_EQ(log.Containing(kUnverified), c.connects && std::string(c.caFile).empty() ? 1 : 0) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(Table, LinkTlsVerifyTable,
                         ::testing::Values(VerifyCase{"RightCA", "ca.pem", "server", "localhost", true},
                                           VerifyCase{"RightCAByAddress", "ca.pem", "server", "127.0.0.1", true},
                                           VerifyCase{"UntrustedCA", "other-ca.pem", "server", "localhost", false},
                                           VerifyCase{"HostMismatch", "ca.pem", "wrongname", "127.0.0.1", false},
                                           VerifyCase{"NoCAGoesAheadUnverified", "", "server", "localhost", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTlsVerify, UnverifiedServerIsLoggedOncePerConnection) {
    const auto server = StartServer("server");
    session.user.port = server->Port();
    for (int connection = 1; connection <= 2; ++connection) {
        ASSERT_TRUE(link.TCP_connect(false)) << log.Dump();
        EXPECT_EQ(log.Containing(kUnverified), connection);
        link.TCP_disconnect(false);
        ASSERT_TRUE(server->WaitClosed(connection));
    }
}

TEST_F(LinkTlsVerify, FailOverMovesOnFromAServerThatFailsVerification) {
    const auto impostor = StartServer("wrongname");
    const auto genuine = StartServer("server");
    session.user.caFile = File("ca.pem");
    session.user.host = "127.0.0.1";
    session.user.port = impostor->Port();
    link.pauseAfterFailureMs = 0;
    // The fail-over takes the entries in list order here: the impostor comes first.
    session.servers = {{"127.0.0.1", impostor->Port(), true}, {"localhost", genuine->Port(), true}};
    ASSERT_TRUE(link.TCP_connect(true)) << log.Dump();
    EXPECT_EQ(log.Containing("|Попытка соединения с 127.0.0.1:" + std::to_string(impostor->Port())), 1);
    EXPECT_GE(log.Containing("(" + std::to_string(SVR_SSL_CONNECT) + ")"), 1) << log.Dump();
    EXPECT_TRUE(genuine->WaitConnection(1));
    EXPECT_EQ(session.user.host, "localhost");
    EXPECT_EQ(session.user.port, genuine->Port());
    EXPECT_EQ(log.Containing(kUnverified), 0);
}

}  // namespace
