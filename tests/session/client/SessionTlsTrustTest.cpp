// The workstation's CA settings reach the session's link: a session whose trust comes from the
// settings file connects over TLS to the test server only when the CA named there signed the
// server's certificate; without a CA it goes ahead unverified and says so.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/OpenSSLBinding.h"
#include "foundation/SDSIniFiles.h"
#include "tests/net/LinkFakes.h"
#include "net/sockets/svSockTexts.h"
#include "platform/MessageLoop.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_full_description.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"

namespace {

struct TrustCase {
    const char* name;
    const char* caFile;  // a file of the test certificates; empty: the key stays empty
    bool connects;
    int unverifiedLines;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class SessionTlsTrust : public testsupport::WithTestCertificates<>, public ::testing::WithParamInterface<TrustCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(CertificatesMade());
        testsupport::CoreApp();
        ossl_SetLibrariesMissing(false);
        ASSERT_TRUE(ossl_LoadLibraries());
    }

    testsupport::TempDir dir;
    LogLines log;
};

TEST_P(SessionTlsTrust, TheSettingsCADecidesWhichServerTheSessionTrusts) {
    const TrustCase c = GetParam();
    appserver::ServerOptions options;
    options.tlsCertificate = CertificateFile("server.pem");
    options.tlsKey = CertificateFile("server.key");
    appserver::AppServer server(options);
    server.Start();

    {
        TSDS_MemIniFile ini(dir.file("torgclient.INI"));
        ini.WriteString("DEPO", "app_SSLCAFile", *c.caFile ? CertificateFile(c.caFile) : "");
        ASSERT_TRUE(ini.UpdateFile());
    }
    T_system_control settings(dir.file("torgclient.INI"));
    settings.Load();

    T_tuz_shi_user user;
    user.user_name = "trader";
    user.app_server_comp = "localhost";
    user.port = server.Port();
    user.ssl = true;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session(
        &user, [](const std::string&) {}, &crypto);
    session.on_tls_trust = [&settings](TLinkUser& linkUser) { settings.LinkTrust(linkUser); };
    SetClientSession(&session);
    struct Uninstall {
        ~Uninstall() { SetClientSession(nullptr); }
    } uninstall;

    EXPECT_EQ(cl_connect(false), c.connects) << log.Dump();
    if (!c.connects) {
        EXPECT_EQ(session.link()->get_error_code(), SVR_SSL_CONNECT);
    }
    EXPECT_EQ(log.Containing("error|Сертификат сервера приложений не проверен"), c.unverifiedLines) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(Table, SessionTlsTrust,
                         ::testing::Values(TrustCase{"RightCA", "ca.pem", true, 0},
                                           TrustCase{"UntrustedCA", "other-ca.pem", false, 0},
                                           TrustCase{"NoCA", "", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
