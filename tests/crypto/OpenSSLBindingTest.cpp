/*
 * Exercises a run-time binding to the OpenSSL libraries: loading and unloading, the answers while
 * the libraries are switched off, the handling of null objects, and a full TLS handshake. The test
 * program also links OpenSSL directly, so the results of the ossl_ calls are compared with the
 * real functions or inspected through them. The loaded state and the missing switch belong to the
 * whole process, so the fixture resets them around each test, and a test that needs the libraries
 * loads them itself. The handshake test makes its own key, certificate and DH parameter files and
 * drives both ends from one thread.
 */
#include "crypto/OpenSSLBinding.h"

#include "tests/support/TestSupport.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Puts the process-wide binding state back around each test, so the tests do not depend on their
// order. TearDown also runs after a failed ASSERT, so a test that stops early still leaves the
// libraries unloaded and the switch off.
class OpenSSLBinding : public ::testing::Test {
protected:
    // Nothing is loaded here: LinkedLibrariesLoad expects to start unloaded, and the switched-off
    // test needs its switch set before the first load.
    void SetUp() override { ossl_SetLibrariesMissing(false); }
    void TearDown() override {
        ossl_UnloadLibraries();
        ossl_SetLibrariesMissing(false);
    }
};

TEST_F(OpenSSLBinding, LinkedLibrariesLoad) {
    EXPECT_FALSE(ossl_Loaded());
    ASSERT_TRUE(ossl_LoadLibraries());
    EXPECT_TRUE(ossl_Loaded());
    EXPECT_EQ(ossl_Data().cryptoFile, "libcrypto.so.3");
    EXPECT_EQ(ossl_Data().sslFile, "libssl.so.3");
    // The directly linked function is the reference: equal numbers show that the binding reached
    // the same library version.
    EXPECT_EQ(ossl_OpenSSL_version_num(), OpenSSL_version_num());
    // OpenSSL 3 keeps SSLeay only as a macro for OpenSSL_version_num, so the binding's old name is
    // held to the newer function's value.
    EXPECT_EQ(ossl_SSLeay(), OpenSSL_version_num());
    ASSERT_NE(ossl_OpenSSL_version(OPENSSL_VERSION), nullptr);
    // rfind with start position 0 can match only at index 0, which makes it a prefix test: a text
    // that begins with "OpenSSL 3" gives 0, any other gives npos.
    EXPECT_EQ(std::string(ossl_OpenSSL_version(OPENSSL_VERSION)).rfind("OpenSSL 3", 0), 0u);
    EXPECT_STREQ(ossl_SSLeay_version(OPENSSL_VERSION), ossl_OpenSSL_version(OPENSSL_VERSION));

    ossl_UnloadLibraries();
    EXPECT_FALSE(ossl_Loaded());
    // Unloading also clears the recorded file names, so stale names cannot suggest that the
    // libraries are still there.
    EXPECT_EQ(ossl_Data().cryptoFile, "");
}

// On a machine without the libraries every guarded call gives its default and TLS is off.
TEST_F(OpenSSLBinding, SwitchedOffEveryCallAnswersItsDefault) {
    // The switch must be set before the load: the libraries are present, and only the switch makes
    // the load fail.
    ossl_SetLibrariesMissing(true);
    EXPECT_FALSE(ossl_LoadLibraries());
    EXPECT_FALSE(ossl_Loaded());
    EXPECT_EQ(ossl_Data().cryptoFile, "");

    // Real objects made outside the binding: the binding must not touch them.
    SSL_CTX* realCtx = SSL_CTX_new(TLS_method());
    SSL* realSsl = SSL_new(realCtx);
    BIO* realBio = BIO_new(BIO_s_mem());

    EXPECT_EQ(ossl_OpenSSL_version_num(), 0u);
    EXPECT_EQ(ossl_SSLeay(), 0u);
    EXPECT_EQ(ossl_OpenSSL_version(0), nullptr);
    EXPECT_EQ(ossl_SSL_library_init(), 0);
    EXPECT_EQ(ossl_ERR_get_error(), 0u);
    EXPECT_EQ(ossl_ERR_error_string(1, nullptr), nullptr);
    EXPECT_EQ(ossl_BIO_s_file(), nullptr);
    // The argument is a real method of the linked library, so the null answer comes from the
    // binding and not from a bad argument.
    EXPECT_EQ(ossl_BIO_new(BIO_s_mem()), nullptr);
    EXPECT_EQ(ossl_BIO_free(nullptr), 0);
    // OpenSSL itself answers 1 to a reset of a memory BIO, so 0 shows that the call did not go
    // through.
    EXPECT_EQ(ossl_BIO_ctrl(realBio, BIO_CTRL_RESET, 0, nullptr), 0);
    EXPECT_EQ(ossl_OBJ_nid2sn(NID_commonName), nullptr);
    EXPECT_EQ(ossl_SSL_alert_desc_string_long(0), nullptr);
    EXPECT_EQ(ossl_TLSv1_2_client_method(), nullptr);
    EXPECT_EQ(ossl_SSLv23_method(), nullptr);
    EXPECT_EQ(ossl_DTLS_method(), nullptr);
    // Built by hand, because the binding's own method functions answer null while it is switched
    // off.
    TOsslMethod method{TLS_client_method, 0, 0};
    EXPECT_EQ(ossl_SSL_CTX_new(&method), nullptr);
    EXPECT_EQ(ossl_SSL_new(realCtx), nullptr);
    EXPECT_EQ(ossl_SSL_CTX_set_default_verify_paths(realCtx), 0);
    EXPECT_EQ(ossl_SSL_CTX_use_certificate_chain_file(realCtx, "/nonexistent"), 0);
    EXPECT_EQ(ossl_SSL_get_version(realSsl), nullptr);
    EXPECT_EQ(ossl_SSL_set_fd(realSsl, 0), 0);
    EXPECT_EQ(ossl_SSL_connect(realSsl), 0);
    char buf[4];
    EXPECT_EQ(ossl_SSL_read(realSsl, buf, 4), 0);
    EXPECT_EQ(ossl_SSL_write(realSsl, "abc", 3), 0);
    EXPECT_EQ(ossl_SSL_get_peer_certificate(realSsl), nullptr);
    EXPECT_EQ(ossl_SSL_get_verify_result(realSsl), 0);
    EXPECT_EQ(ossl_SSL_get_ex_data(realSsl, 0), nullptr);
    // The address of buf is just a non-null start value. The call must set the caller's pointer to
    // null even though it reads nothing, so that a caller who looks only at the pointer sees no
    // object.
    DH* dh = reinterpret_cast<DH*>(&buf);
    EXPECT_EQ(ossl_PEM_read_bio_DHparams(realBio, &dh, nullptr, nullptr), nullptr);
    EXPECT_EQ(dh, nullptr);

    // These objects came from the linked library and are given back to it, as the binding is still
    // switched off.
    SSL_free(realSsl);
    SSL_CTX_free(realCtx);
    BIO_free(realBio);
}

// With the libraries loaded, the binding must answer for null objects itself: several OpenSSL
// functions, X509_get_subject_name among them, read through the pointer without checking it.
TEST_F(OpenSSLBinding, NullObjectsAreNotPassedOn) {
    ASSERT_TRUE(ossl_LoadLibraries());
    EXPECT_EQ(ossl_SSL_CTX_new(nullptr), nullptr);
    // Null counts as freed once the libraries are loaded, while the same call gives 0 when they
    // are switched off. OpenSSL's own BIO_free answers 0 for null, so the 1 is the binding's.
    EXPECT_EQ(ossl_BIO_free(nullptr), 1);
    EXPECT_EQ(ossl_BIO_read_filename(nullptr, "x"), 0);
    // The binding's version returns the key pointer and not OpenSSL's int result, so null in gives
    // null out.
    EXPECT_EQ(ossl_EVP_PKEY_up_ref(nullptr), nullptr);
    EXPECT_EQ(ossl_SSL_new(nullptr), nullptr);
    EXPECT_EQ(ossl_SSL_read(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ossl_X509_get_subject_name(nullptr), nullptr);
    EXPECT_EQ(ossl_SSL_load_client_CA_file(nullptr), nullptr);
    // Any non-null address will do; the test object's own is at hand and is not read through dh.
    DH* dh = reinterpret_cast<DH*>(this);
    EXPECT_EQ(ossl_PEM_read_bio_DHparams(nullptr, &dh, nullptr, nullptr), nullptr);
    EXPECT_EQ(dh, nullptr);
    SSL_CTX* ctx = nullptr;
    // There is no result to compare: the test is that a null pointer passes through both calls
    // without a crash.
    ossl_SSL_CTX_FreeAndNil(ctx);
    SSL* ssl = nullptr;
    ossl_SSL_FreeAndNil(ssl);
}

// A method carries its version limit with it, and ossl_SSL_CTX_new applies that limit as both the
// minimum and the maximum of the new context. So "TLSv1.2 client" must read back TLS1_2_VERSION
// twice, while "SSLv23" reads back 0 twice, which in OpenSSL means no limit.
TEST_F(OpenSSLBinding, MethodsArePinnedFlexibleMethods) {
    ASSERT_TRUE(ossl_LoadLibraries());
    struct Case {
        const char* name;
        const TOsslMethod* (*method)();
        int version;  // min = max; 0: open
    };
    const Case cases[] = {
        {"SSLv3", ossl_SSLv3_method, SSL3_VERSION},
        {"SSLv23", ossl_SSLv23_method, 0},
        {"SSLv23 client", ossl_SSLv23_client_method, 0},
        {"TLSv1", ossl_TLSv1_method, TLS1_VERSION},
        {"TLSv1.1 server", ossl_TLSv1_1_server_method, TLS1_1_VERSION},
        {"TLSv1.2", ossl_TLSv1_2_method, TLS1_2_VERSION},
        {"TLSv1.2 client", ossl_TLSv1_2_client_method, TLS1_2_VERSION},
        {"TLSv1.2 server", ossl_TLSv1_2_server_method, TLS1_2_VERSION},
        {"TLSv1.3 client", ossl_TLSv1_3_client_method, TLS1_3_VERSION},
        {"DTLSv1", ossl_DTLSv1_method, DTLS1_VERSION},
        {"DTLSv1.2 client", ossl_DTLSv1_2_client_method, DTLS1_2_VERSION},
        {"DTLS", ossl_DTLS_server_method, 0},
    };
    for (const Case& c : cases) {
        SSL_CTX* ctx = ossl_SSL_CTX_new(c.method());
        ASSERT_NE(ctx, nullptr) << c.name;
        // Read back with the linked library and not through the binding, so the check does not
        // rely on the code under test.
        EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), c.version) << c.name;
        EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), c.version) << c.name;
        ossl_SSL_CTX_FreeAndNil(ctx);
        EXPECT_EQ(ctx, nullptr);
    }
    // SSLv2 has no version to pin: no context. DTLS 1.3 does not exist here: no method.
    ASSERT_NE(ossl_SSLv2_client_method(), nullptr);
    EXPECT_EQ(ossl_SSL_CTX_new(ossl_SSLv2_client_method()), nullptr);
    EXPECT_EQ(ossl_DTLSv1_3_method(), nullptr);
    EXPECT_EQ(ossl_DTLSv1_3_client_method(), nullptr);
    // The refused contexts can leave entries in OpenSSL's error queue. It belongs to the thread
    // and outlives the test, and the handshake test ends by expecting it empty.
    ERR_clear_error();
}

// ---- a real handshake over a socket pair ------------------------------------------------

constexpr char kDhParams[] =
    "-----BEGIN DH PARAMETERS-----\n"
    "MIIBCAKCAQEA//////////+t+FRYortKmq/cViAnPTzx2LnFg84tNpWp4TZBFGQz\n"
    "+8yTnc4kmz75fS/jY2MMddj2gbICrsRhetPfHtXV/WVhJDP1H18GbtCFY2VVPe0a\n"
    "87VXE15/V8k1mE8McODmi3fipona8+/och3xWKE2rec1MKzKT0g6eXq8CrGCsyT7\n"
    "YdEIqUuyyOP7uWrat2DX9GgdT0Kj3jlN9K5W7edjcrsZCwenyO4KbXCeAvzhzffi\n"
    "7MA0BM0oNC9hkXL+nOmFg/+OTxIy7vKBg8P+OxtMb61zO7X8vC7CIAXFjvGDfRaD\n"
    "ssbzSibBsu/6iGtCOGEoXJf//////////wIBAg==\n"
    "-----END DH PARAMETERS-----\n";

// A P-256 key and a self-signed certificate for "Тестовый сервер", written as PEM files.
void WriteKeyAndCertificate(const std::string& keyFile, const std::string& certFile) {
    // An ASSERT here leaves only this helper; the caller goes on and meets the failure when it
    // loads the files.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The start lies a minute in the past, so the certificate is valid at once.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    // Length -1 means zero-terminated text, position -1 appends, and 0 starts a new name part. The
    // CN therefore becomes entry 0 and the O entry 1, which the handshake test relies on.
    // MBSTRING_UTF8 is needed for the Cyrillic text to be read as characters.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Тестовый сервер"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0);
    // The issuer receives a copy of the name, so this has to follow both entries; equal names make
    // the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    // Signing comes last because the signature covers the names, dates and key set above. The
    // result is the signature's size, or 0 on failure.
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    FILE* f = std::fopen(keyFile.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen(certFile.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// A plain int is enough, since OpenSSL calls the callback in the thread that runs the handshake.
int gInfoCalls = 0;
void CountInfo(const SSL*, int, int) { ++gInfoCalls; }

TEST_F(OpenSSLBinding, PinnedClientAndServerShakeHandsAndTalk) {
    ASSERT_TRUE(ossl_LoadLibraries());
    testsupport::TempDir dir;
    const std::string keyFile = dir.file("key.pem"), certFile = dir.file("cert.pem"), dhFile = dir.file("dh.pem");
    WriteKeyAndCertificate(keyFile, certFile);
    testsupport::WriteBytes(dhFile, kDhParams);

    // The server leaves the version open and the client is pinned to TLS 1.2, so the "TLSv1.2"
    // checked after the handshake is the work of the pin.
    SSL_CTX* server = ossl_SSL_CTX_new(ossl_SSLv23_server_method());
    SSL_CTX* client = ossl_SSL_CTX_new(ossl_TLSv1_2_client_method());
    ASSERT_TRUE(server && client);
    EXPECT_EQ(ossl_SSL_CTX_use_certificate_chain_file(server, certFile.c_str()), 1);
    EXPECT_EQ(ossl_SSL_CTX_use_PrivateKey_file(server, keyFile.c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(ossl_SSL_CTX_check_private_key(server), 1);
    EXPECT_NE(ossl_SSL_CTX_get0_certificate(server), nullptr);
    // The get0 call lends the key without a reference. The up_ref takes one of its own, which
    // EVP_PKEY_free gives back while the context keeps the key.
    EVP_PKEY* extra = ossl_EVP_PKEY_up_ref(ossl_SSL_CTX_get0_privatekey(server));
    EXPECT_EQ(extra, ossl_SSL_CTX_get0_privatekey(server));
    EVP_PKEY_free(extra);

    BIO* bio = ossl_BIO_new(ossl_BIO_s_file());
    ASSERT_NE(bio, nullptr);
    EXPECT_EQ(ossl_BIO_read_filename(bio, dhFile.c_str()), 1);
    DH* dh = ossl_PEM_read_bio_DHparams(bio, nullptr, nullptr, nullptr);
    ASSERT_NE(dh, nullptr);
    // The context takes its own hold on the parameters, so dh can be freed straight after.
    EXPECT_EQ(ossl_SSL_CTX_ctrl(server, SSL_CTRL_SET_TMP_DH, 0, dh), 1);
    ossl_DH_free(dh);
    EXPECT_EQ(ossl_BIO_free(bio), 1);
    ossl_SSL_CTX_set_info_callback(client, CountInfo);

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Both ends run in this one thread: a blocking connect would wait for ever for a server that
    // never gets its turn. The existing flags are read first so that they are kept.
    for (int fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    SSL* c = ossl_SSL_new(client);
    SSL* s = ossl_SSL_new(server);
    int marker = 7;
    // Only the pointer is stored, so marker has to stay alive as long as it may be read back.
    EXPECT_EQ(ossl_SSL_set_ex_data(c, 0, &marker), 1);
    EXPECT_EQ(ossl_SSL_get_ex_data(c, 0), &marker);
    EXPECT_EQ(ossl_SSL_set_fd(c, fds[0]), 1);
    EXPECT_EQ(ossl_SSL_set_fd(s, fds[1]), 1);
    // One non-blocking step of each side at a time, as the sockets' event threads do.
    int rc = 0, rs = 0;
    // Each call returns 1 when its side is done and -1 while it waits for the other. A finished
    // side is not called again, and the 50 rounds only stop a handshake that never ends.
    for (int step = 0; step < 50 && (rc != 1 || rs != 1); ++step) {
        if (rc != 1) rc = ossl_SSL_connect(c);
        if (rs != 1) rs = ossl_SSL_accept(s);
    }
    ASSERT_EQ(rc, 1);
    ASSERT_EQ(rs, 1);
    EXPECT_STREQ(ossl_SSL_get_version(c), "TLSv1.2");
    EXPECT_NE(ossl_SSL_get_cipher_list(c, 0), nullptr);
    EXPECT_GT(gInfoCalls, 0);

    // The certificate comes with a reference of its own, but the subject, its entries and their
    // data are borrowed from it, so X509_free must wait until the last of them has been read.
    X509* peer = ossl_SSL_get_peer_certificate(c);
    ASSERT_NE(peer, nullptr);
    X509_NAME* subject = ossl_X509_get_subject_name(peer);
    ASSERT_EQ(ossl_X509_NAME_entry_count(subject), 2);
    X509_NAME_ENTRY* cn = ossl_X509_NAME_get_entry(subject, 0);
    EXPECT_STREQ(ossl_OBJ_nid2sn(ossl_OBJ_obj2nid(ossl_X509_NAME_ENTRY_get_object(cn))), "CN");
    EXPECT_STREQ(ossl_OBJ_nid2ln(ossl_OBJ_obj2nid(ossl_X509_NAME_ENTRY_get_object(cn))), "commonName");
    ASN1_STRING* value = ossl_X509_NAME_ENTRY_get_data(cn);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value)),
              "Тестовый сервер");
    EXPECT_NE(ossl_X509_get_issuer_name(peer), nullptr);
    X509_free(peer);
    // Self-signed and not verified by the client: the verdict is there to read.
    EXPECT_EQ(ossl_SSL_get_verify_result(c), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);

    // Six Cyrillic letters of two UTF-8 bytes each make 12 bytes.
    EXPECT_EQ(ossl_SSL_write(c, "заявка", 12), 12);
    char buf[32] = {};
    EXPECT_EQ(ossl_SSL_read(s, buf, sizeof buf), 12);
    EXPECT_EQ(std::string(buf, 12), "заявка");

    // SSL_set_fd does not hand over the sockets, so they stay open after the SSL objects are freed
    // and are closed separately.
    ossl_SSL_FreeAndNil(c);
    ossl_SSL_FreeAndNil(s);
    EXPECT_EQ(c, nullptr);
    ossl_SSL_CTX_FreeAndNil(client);
    ossl_SSL_CTX_FreeAndNil(server);
    ::close(fds[0]);
    ::close(fds[1]);
    // Waiting steps of the handshake leave nothing in the error queue, so an entry here would
    // point to a call that failed unnoticed.
    EXPECT_EQ(ossl_ERR_get_error(), 0u);
}

}  // namespace
