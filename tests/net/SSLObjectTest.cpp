// The TLS object on its own: contexts by method type and side, keys with passwords, the
// handshake one step at a time over a socket pair, verification of the server, the texts
// of its callbacks, and the fatal-error test.

#include "crypto/OpenSSLBinding.h"
#include "net/sockets/svSSLObject.h"
#include "net/sockets/svSSLObjects.h"
#include "tests/net/peers/RealPeers.h"
#include "tests/support/TestCertificates.h"

#include <openssl/err.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What an object's three callbacks saw.
struct Heard {
    std::mutex lock;  // callbacks run on the test thread only, but the object may be freed late
    std::vector<std::string> info, log, errors;

    // Only the texts are kept; the socket and the numbers are dropped. Bind before the step of
    // interest, as nothing that was reported earlier is recorded.
    void Bind(TsvSSLObject& object) {
        object.OnInfo = [this](TsvBaseSocket*, const std::string& text, int, int) {
            std::lock_guard<std::mutex> g(lock);
            info.push_back(text);
        };
        object.OnLog = [this](TsvBaseSocket*, const std::string& text) {
            std::lock_guard<std::mutex> g(lock);
            log.push_back(text);
        };
        object.OnError = [this](TsvBaseSocket*, const std::string& text, int) {
            std::lock_guard<std::mutex> g(lock);
            errors.push_back(text);
        };
    }
    // The size check comes first because the sizes are unsigned: for a text shorter than the tail
    // the difference would wrap round and compare would throw.
    bool AnyInfoEndingWith(const std::string& tail) {
        std::lock_guard<std::mutex> g(lock);
        for (const std::string& t : info)
            if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0) return true;
        return false;
    }
    // Joins the texts for failure messages, each in brackets so that an empty one still shows.
    std::string Infos() {
        std::lock_guard<std::mutex> g(lock);
        std::string all;
        for (const std::string& t : info) all += "[" + t + "]";
        return all;
    }
    bool AnyLogStartingWith(const std::string& head) {
        std::lock_guard<std::mutex> g(lock);
        for (const std::string& t : log)
            if (t.rfind(head, 0) == 0) return true;
        return false;
    }
};

class SSLObjectTest : public testsupport::WithTestCertificates<> {
protected:
    // Runs before each test; a failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(CertificatesMade());
        // Starts from a library that is present, whatever an earlier test in the same process had
        // set.
        ossl_SetLibrariesMissing(false);
        ASSERT_TRUE(ossl_LoadLibraries());
        // Both ends are stepped by one thread, so they must not block: a blocking client would
        // wait for an answer that this same thread has yet to produce.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair_), 0);
    }
    // Runs even after SetUp failed; the descriptors are then still -1, and close merely returns an
    // error.
    void TearDown() override {
        close(pair_[0]);
        close(pair_[1]);
    }

    static std::string File(const std::string& name) { return CertificateFile(name); }

    // A listening side with the server certificate; verifyOptions ask for a client certificate.
    bool SetupServer(TsvSSLObject& listener, std::uint8_t verifyOptions = 0,
                     const std::string& certificate = "server") {
        // The CA is passed only when a client certificate is asked for, as it is what that
        // certificate is checked against. The certificate's name picks both its .pem and its .key
        // file, and the key is loaded without a password.
        return listener.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_SERVER, verifyOptions, 2,
                              verifyOptions ? File("ca.pem") : std::string(), {}, File(certificate + ".pem"),
                              File(certificate + ".key"), {}, File("dh.pem"));
    }

    // Steps both sides until each has completed or one failed; whether both completed.
    bool Handshake(TsvSSLObject& client, TsvSSLObject& listener, TsvSSLObject& accepted) {
        // The bound turns a handshake that stalls into a failed test instead of an endless loop.
        for (int i = 0; i < 200; ++i) {
            const bool c = client.Connect(pair_[0]);
            // The listener never touches the socket: it only lends its context, from which the
            // accepted object makes its session.
            const bool s = accepted.Accept(nullptr, listener.Context(), pair_[1]);
            // Both have to report success in the same pass. The side that completes first is
            // stepped again until the other is done, so a completed Connect or Accept must go on
            // returning true.
            if (c && s) return true;
            // Looked at after both sides have stepped, so one side's failure ends the loop without
            // using up the remaining passes.
            if (client.IsFatalError() || accepted.IsFatalError()) return false;
        }
        return false;
    }

    int pair_[2] = {-1, -1};
};

// ---- Methods --------------------------------------------------------------------------------

struct MethodCase {
    std::uint8_t type;
    std::uint8_t side;
    // Whether Setup is to succeed and leave a context; the two versions below are compared only
    // then.
    bool context;
    // As OpenSSL reports it, 0 means that no bound is set.
    int minVersion;
    int maxVersion;
};

// The casts matter: a uint8_t is streamed as a character, so type 13 would print a carriage
// return.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << "type " << int(c.type) << " side " << int(c.side); }

class SSLMethods : public SSLObjectTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(SSLMethods, TypeAndSideChooseTheVersions) {
    const MethodCase c = GetParam();
    TsvSSLObject object;
    EXPECT_EQ(object.Setup(nullptr, c.type, c.side, 0, 1, {}, {}, {}, {}, {}, {}), c.context);
    // Setup's result and the context must agree. This is an ASSERT because the lines below hand
    // the context to OpenSSL.
    ASSERT_EQ(object.Context() != nullptr, c.context);
    if (c.context) {
        EXPECT_EQ(SSL_CTX_get_min_proto_version(object.Context()), c.minVersion);
        EXPECT_EQ(SSL_CTX_get_max_proto_version(object.Context()), c.maxVersion);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SSLMethods,
                         ::testing::Values(
                             // The automatic type: the newest version both sides have, TLS 1.2 at the least.
                             MethodCase{SSL_METHOD_AUTO, SSL_SIDE_CLIENT, true, TLS1_2_VERSION, 0},
                             MethodCase{SSL_METHOD_AUTO, SSL_SIDE_SERVER, true, TLS1_2_VERSION, 0},
                             MethodCase{SSL_METHOD_AUTO, SSL_SIDE_BOTH, true, TLS1_2_VERSION, 0},
                             MethodCase{SSL_METHOD_TLSV1_2, SSL_SIDE_CLIENT, true, TLS1_2_VERSION, TLS1_2_VERSION},
                             MethodCase{SSL_METHOD_TLSV1_3, SSL_SIDE_SERVER, true, TLS1_3_VERSION, TLS1_3_VERSION},
                             MethodCase{SSL_METHOD_SSLV23, SSL_SIDE_CLIENT, true, 0, 0},
                             // Versions this library cannot speak, other sides and unknown types give no context.
                             MethodCase{SSL_METHOD_SSLV2, SSL_SIDE_CLIENT, false, 0, 0},
                             MethodCase{SSL_METHOD_DTLSV1_3, SSL_SIDE_CLIENT, false, 0, 0},
                             MethodCase{SSL_METHOD_AUTO, SSL_SIDE_NONE, false, 0, 0},
                             MethodCase{SSL_METHOD_AUTO, 4, false, 0, 0}, MethodCase{0, SSL_SIDE_CLIENT, false, 0, 0},
                             MethodCase{13, SSL_SIDE_CLIENT, false, 0, 0}));

// Without a context every later step fails softly and never touches the socket.
TEST_F(SSLObjectTest, WithoutAContextStepsFailSoftly) {
    TsvSSLObject object;
    // TLS is wanted here, so the failures below come from the missing context and not from TLS
    // being switched off.
    object.SetUseTLS(true);
    EXPECT_FALSE(object.Setup(nullptr, SSL_METHOD_SSLV2, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));
    EXPECT_FALSE(object.Connect(pair_[0]));
    // Connect gave up before it took over the descriptor.
    EXPECT_EQ(object.Socket(), INVALID_SOCKET);
    EXPECT_FALSE(object.IsActive());
    char buffer[8];
    EXPECT_EQ(object.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(object.Write("x", 1), -1);
    EXPECT_TRUE(object.IsBroken());
}

// On a machine without the library TLS is off and nothing fails hard.
TEST_F(SSLObjectTest, WithoutTheLibraryTLSIsOff) {
    // The flag is set before the unload, so that the load after it finds the library missing.
    ossl_SetLibrariesMissing(true);
    ossl_UnloadLibraries();
    ossl_LoadLibraries();
    TsvSSLObject object;
    object.SetUseTLS(true);
    EXPECT_FALSE(object.IsReady());
    EXPECT_FALSE(object.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));
    EXPECT_FALSE(object.Connect(pair_[0]));
    // The name before the separator is empty and the number is eight zeros, so the text keeps its
    // shape without a library.
    EXPECT_EQ(TsvSSLObject::VersionText(), " :: 00000000");
    // Later tests in this process need the library back. The checks above are EXPECTs, so even a
    // failed one does not keep the run from getting here.
    ossl_SetLibrariesMissing(false);
    ASSERT_TRUE(ossl_LoadLibraries());
}

TEST_F(SSLObjectTest, VersionTextNamesTheLibraryAndItsNumber) {
    const std::string text = TsvSSLObject::VersionText();
    char number[16];
    // The number is eight upper-case hex digits, padded with zeros. With the four characters of
    // the separator that makes the last 12 characters compared below.
    std::snprintf(number, sizeof number, "%08lX", OpenSSL_version_num());
    EXPECT_EQ(text.rfind("OpenSSL 3", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 12), std::string(" :: ") + number) << text;
}

// ---- Files and keys -------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    std::string password;
    // False means that KeyFailed is set, no private key is held and an error was reported.
    bool keyLoads;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class SSLKeyPasswords : public SSLObjectTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SSLKeyPasswords, TheCallbackHandsThePasswordToOpenSSL) {
    const KeyCase c = GetParam();
    TsvSSLObject object;
    Heard heard;
    heard.Bind(object);
    // Setup's result is not looked at: the outcome of each file is read from its own flag. The
    // certificate holds no secret, so it loads whatever the password is.
    object.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, {}, {}, File("client.pem"), File("client.key"),
                 c.password, {});
    EXPECT_FALSE(object.CertFailed());
    EXPECT_EQ(object.KeyFailed(), !c.keyLoads);
    EXPECT_EQ(object.PrivateKey() != nullptr, c.keyLoads);
    // A failed step reports its reason at once, not into the next call on this thread.
    EXPECT_EQ(heard.errors.empty(), c.keyLoads);
    // Peeking leaves the queue as it is; 0 means that it is empty, so the failed key load cleaned
    // up after itself.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// An encrypted key needs its password, so an empty one fails just as a wrong one does.
INSTANTIATE_TEST_SUITE_P(Table, SSLKeyPasswords,
                         ::testing::Values(KeyCase{"Right", realpeers::TestCertificates::ClientKeyPassword, true},
                                           KeyCase{"Wrong", "wrong", false}, KeyCase{"Empty", "", false},
                                           // Longer than OpenSSL's buffer: the callback gives nothing.
                                           KeyCase{"TooLong", std::string(5000, 'k'), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SSLObjectTest, FilesThatAreNotGivenAreNotLoaded) {
    TsvSSLObject object;
    // SSL_NUL_TEXT and an empty text both count as "not given": nothing is loaded and no failure
    // flag is set.
    ASSERT_TRUE(object.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_SERVER, 0, 1, SSL_NUL_TEXT, "", SSL_NUL_TEXT, "", "",
                             SSL_NUL_TEXT));
    EXPECT_FALSE(object.CAFailed() || object.CertFailed() || object.KeyFailed() || object.DHFailed());
    EXPECT_EQ(object.Certificate(), nullptr);

    // The same object is set up again, now with four paths that do not exist. Setup still returns
    // true, since the context itself could be made; only the flags tell that the files are
    // missing.
    ASSERT_TRUE(object.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_SERVER, 0, 1, File("missing.pem"), {},
                             File("missing.pem"), File("missing.key"), {}, File("missing.pem")));
    EXPECT_TRUE(object.CAFailed() && object.CertFailed() && object.KeyFailed() && object.DHFailed());
}

// ---- Handshake ------------------------------------------------------------------------------

TEST_F(SSLObjectTest, HandshakeStepsUntilBothSidesComplete) {
    // Three objects for two ends: the listener holds the server's context, accepted and client
    // each run a session on one end of the pair.
    TsvSSLObject listener, accepted, client;
    Heard heardClient, heardServer;
    heardClient.Bind(client);
    heardServer.Bind(accepted);
    client.SetUseTLS(true);
    accepted.SetUseTLS(true);
    ASSERT_TRUE(SetupServer(listener));
    EXPECT_FALSE(listener.DHFailed());
    ASSERT_TRUE(client.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));

    // The first step sends the greeting and has to wait: that is no error.
    EXPECT_FALSE(client.Connect(pair_[0]));
    EXPECT_FALSE(client.IsFatalError());
    EXPECT_TRUE(client.HandshakeRunning());
    // Carries on with the session that the step above began; calling Connect again resumes a
    // handshake and does not restart it.
    ASSERT_TRUE(Handshake(client, listener, accepted));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_FALSE(client.HandshakeRunning());
    // Both sides use the automatic type, so they settle on the newest version they share.
    EXPECT_EQ(client.Version(), "TLSv1.3");
    EXPECT_EQ(client.SessionText().rfind("TLSv1.3 :: ", 0), 0u);
    EXPECT_TRUE(heardClient.AnyInfoEndingWith(" : SSLOK")) << heardClient.Infos();

    const long verdict = client.GetPeerInfo();
    // The client without a CA does not verify: the verdict is only reported.
    EXPECT_NE(verdict, X509_V_OK);
    // A name is written part by part, each as a backslash, the key, an equals sign, the value and
    // a trailing space.
    EXPECT_EQ(client.PeerSubject(), "\\O=Test \\CN=localhost ");
    EXPECT_EQ(client.PeerIssuer(), "\\CN=Test CA ");

    ASSERT_EQ(client.Write("ping", 4), 4);
    char buffer[16] = {};
    int n = -1;
    // The socket does not block, so a read may come back without data; it is tried up to 100 times
    // before the test gives up.
    for (int i = 0; i < 100 && n <= 0; ++i) n = accepted.Read(buffer, sizeof buffer);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");

    // After Shutdown the session is gone, and a read returns -1 instead of reaching into it.
    client.Shutdown();
    EXPECT_EQ(client.Read(buffer, sizeof buffer), -1);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Session(), nullptr);
}

// A server that asks for a certificate gets the client's, whose key needed its password.
TEST_F(SSLObjectTest, ClientCertificateOnRequest) {
    TsvSSLObject listener, accepted, client;
    Heard heardClient;
    heardClient.Bind(client);
    // The first option asks for a certificate, the second makes its absence an error; with the
    // first alone a client without one would be let in.
    ASSERT_TRUE(SetupServer(listener, SSL_VERIFY_OPT_PEER | SSL_VERIFY_OPT_FAIL_IF_NO_PEER_CERT));
    ASSERT_TRUE(client.Setup(nullptr, SSL_METHOD_TLSV1_2, SSL_SIDE_CLIENT, 0, 1, File("ca.pem"), {}, File("client.pem"),
                             File("client.key"), realpeers::TestCertificates::ClientKeyPassword, {}));
    // Set before the first step, because the name is checked during the handshake. The client has
    // a CA here, so a name that did not match would end it.
    client.SetVerifyHost("localhost");
    ASSERT_TRUE(Handshake(client, listener, accepted));
    // The line is logged when the server's request reaches the client, so it shows that the
    // certificate was asked for and not just sent.
    EXPECT_TRUE(heardClient.AnyLogStartingWith("\u2022 Certificate request"));
    // Here the server is the one that judges: it checked the client's chain against the CA from
    // SetupServer.
    EXPECT_EQ(accepted.GetPeerInfo(), X509_V_OK);
    EXPECT_EQ(accepted.PeerSubject(), "\\O=Test \\CN=client ");
    EXPECT_EQ(client.Version(), "TLSv1.2");
}

TEST_F(SSLObjectTest, ServerRefusesAClientWithoutCertificate) {
    TsvSSLObject listener, accepted, client;
    Heard heardServer, heardClient;
    heardServer.Bind(accepted);
    heardClient.Bind(client);
    ASSERT_TRUE(SetupServer(listener, SSL_VERIFY_OPT_PEER | SSL_VERIFY_OPT_FAIL_IF_NO_PEER_CERT));
    // The version is held at TLS 1.2, where the server judges the client's certificate before the
    // client can finish. In TLS 1.3 the client would be done first and learn of the refusal only
    // afterwards.
    ASSERT_TRUE(client.Setup(nullptr, SSL_METHOD_TLSV1_2, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));
    EXPECT_FALSE(Handshake(client, listener, accepted));
    EXPECT_TRUE(accepted.IsFatalError());
    EXPECT_FALSE(heardServer.errors.empty());
    // The error text closes with the name of the OpenSSL call that failed.
    EXPECT_NE(accepted.LastErrorText().find(" :: SSL_accept"), std::string::npos);
    // The refusal goes to the client as an alert: written by one, read by the other.
    EXPECT_TRUE(heardServer.AnyInfoEndingWith(" WRITE"));
    // In each pass the client steps before the server, so when the server failed the client had
    // not read the alert yet. One more step fetches it; its result does not matter here.
    client.Connect(pair_[0]);
    EXPECT_TRUE(heardClient.AnyInfoEndingWith(" READ")) << heardClient.Infos();
}

// With a CA the client verifies the chain and the name; each failure ends the handshake.
struct VerifyCase {
    const char* name;
    const char* caFile;
    const char* serverCertificate;
    // A name or a dotted address; the certificate has to be issued for it.
    const char* host;
    bool connects;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class SSLVerification : public SSLObjectTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(SSLVerification, ChainAndHostName) {
    const VerifyCase c = GetParam();
    TsvSSLObject listener, accepted, client;
    Heard heardClient;
    heardClient.Bind(client);
    ASSERT_TRUE(SetupServer(listener, 0, c.serverCertificate));
    ASSERT_TRUE(client.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, File(c.caFile), {}, {}, {}, {}, {}));
    // Giving a CA file is what turns verification on; no other switch is set.
    EXPECT_TRUE(client.VerifiesPeer());
    client.SetVerifyHost(c.host);
    EXPECT_EQ(Handshake(client, listener, accepted), c.connects);
    if (!c.connects) {
        // The failure is the client's own: this server asks for no certificate and has nothing to
        // refuse.
        EXPECT_TRUE(client.IsFatalError());
        EXPECT_TRUE(heardClient.AnyLogStartingWith("SSL peer certificate not verified: "));
        EXPECT_NE(client.LastErrorText().find("certificate verify failed :: SSL_connect"), std::string::npos)
            << client.LastErrorText();
        // The client tells the server why, as an alert it writes.
        EXPECT_TRUE(heardClient.AnyInfoEndingWith(" WRITE"));
    } else {
        EXPECT_EQ(client.GetPeerInfo(), X509_V_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SSLVerification,
                         ::testing::Values(VerifyCase{"RightCAAndName", "ca.pem", "server", "localhost", true},
                                           VerifyCase{"RightCAAndAddress", "ca.pem", "server", "127.0.0.1", true},
                                           VerifyCase{"WrongCA", "other-ca.pem", "server", "localhost", false},
                                           VerifyCase{"WrongName", "ca.pem", "wrongname", "localhost", false},
                                           VerifyCase{"WrongAddress", "ca.pem", "server", "127.0.0.2", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether an error is fatal comes from SSL_get_error on the call's result, not from whatever
// another call left in the thread's error queue.
TEST_F(SSLObjectTest, AWaitingStepIsNotFatalWhateverTheQueueHeld) {
    TsvSSLObject client;
    ASSERT_TRUE(client.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));
    // SSL_get_error looks at this queue too: a leftover entry would make a step that only waits
    // look like an SSL_ERROR_SSL failure, unless the queue is emptied before the call.
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_PACKET_LENGTH);
    EXPECT_FALSE(client.Connect(pair_[0]));
    EXPECT_FALSE(client.IsFatalError());
}

TEST_F(SSLObjectTest, APeerThatHangsUpMidHandshakeIsFatal) {
    TsvSSLObject client;
    ASSERT_TRUE(client.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));
    EXPECT_FALSE(client.Connect(pair_[0]));
    EXPECT_FALSE(client.IsFatalError());
    // shutdown and not close: the client sees the end of the stream, while the descriptor stays
    // valid for TearDown to close.
    shutdown(pair_[1], SHUT_RDWR);
    // Again false, as in the waiting step before; only IsFatalError tells the two apart, so a
    // caller that repeats steps has to ask it.
    EXPECT_FALSE(client.Connect(pair_[0]));
    EXPECT_TRUE(client.IsFatalError());
}

// A close asked for by a callback inside a handshake step waits until the step is over.
TEST_F(SSLObjectTest, ShutdownFromACallbackWaitsForTheCall) {
    TsvSSLObject client;
    ASSERT_TRUE(client.Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));
    // The callback fires while OpenSSL is still working on the session; freeing it at that moment
    // would pull it away from under the running call.
    client.OnInfo = [&client](TsvBaseSocket*, const std::string&, int, int) { client.Shutdown(); };
    EXPECT_FALSE(client.Connect(pair_[0]));
    // The postponed close has been carried out by the time Connect returns, and it took the
    // context along with the session.
    EXPECT_EQ(client.Session(), nullptr);
    EXPECT_EQ(client.Context(), nullptr);
}

TEST_F(SSLObjectTest, TheListFindsObjectsBySession) {
    // Held by pointer, so that the object can be destroyed in the middle of the test.
    auto object = std::make_unique<TsvSSLObject>();
    ASSERT_TRUE(object->Setup(nullptr, SSL_METHOD_AUTO, SSL_SIDE_CLIENT, 0, 1, {}, {}, {}, {}, {}, {}));
    TsvSSLObject* found = nullptr;
    // The test has not added the object itself; it got into the list on its own.
    EXPECT_TRUE(SSLObjects().Contains(object.get()));
    // The session exists from Setup on, before any Connect, so the object can already be found by
    // it.
    EXPECT_TRUE(SSLObjects().FindBySession(object->Session(), found));
    EXPECT_EQ(found, object.get());
    // Were a second entry kept, removing one on destruction would leave the other pointing at a
    // freed object; the check after the reset would catch that.
    SSLObjects().Add(object.get());  // a second registration is ignored
    // Kept only as a value to look up once the object is gone.
    TsvSSLObject* const gone = object.get();
    object.reset();
    EXPECT_FALSE(SSLObjects().Contains(gone));
    // A failed search must also clear its result: found still holds the address of the destroyed
    // object from the search before.
    EXPECT_FALSE(SSLObjects().FindBySession(nullptr, found));
    EXPECT_EQ(found, nullptr);
}

}  // namespace
