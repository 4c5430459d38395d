// DH parameters, the configuration call and the 1.0 names are deprecated in OpenSSL 3 but
// are what the TLS objects use.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/OpenSSLBinding.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <atomic>

namespace {

// Written and read on the user-interface thread only (loading, unloading, the monitor).
TOpenSSLData gData;
// Read by guarded calls on any thread; changed only by loading and unloading.
std::atomic<bool> gLoaded{false};
// While set, the next ossl_LoadLibraries fails as if OpenSSL were not installed; setting it does
// not unload anything by itself.
std::atomic<bool> gMissing{false};

// The guard in front of the OpenSSL calls below. The acquire read pairs with the release store in
// ossl_LoadLibraries, so a thread that sees true also sees what was written before that store.
bool Bound() { return gLoaded.load(std::memory_order_acquire); }

// The method of a pinned version, or null while not loaded.
const TOsslMethod* Method(const TOsslMethod& m) { return Bound() ? &m : nullptr; }

// The methods of one protocol version (0: not pinned): for either side, the server's and the
// client's.
struct TOsslMethods {
    // Each entry holds OpenSSL's version-flexible method function with the lowest and highest
    // protocol version that ossl_SSL_CTX_new sets on the new context.
    TOsslMethod any, server, client;
};

// One version serves as both bounds: Tls(TLS1_2_VERSION) sets minimum and maximum to TLS 1.2, so a
// context made from it negotiates nothing else.
constexpr TOsslMethods Tls(int version) {
    return {
        {TLS_method, version, version}, {TLS_server_method, version, version}, {TLS_client_method, version, version}};
}

constexpr TOsslMethods Dtls(int version) {
    return {{DTLS_method, version, version},
            {DTLS_server_method, version, version},
            {DTLS_client_method, version, version}};
}

// OpenSSL refuses SSL 2 as a protocol bound, so these methods are not null while loaded, but
// ossl_SSL_CTX_new gives null for them.
constexpr TOsslMethods kSSLv2 = Tls(SSL2_VERSION);
constexpr TOsslMethods kSSLv3 = Tls(SSL3_VERSION);
// To OpenSSL a bound of 0 means the lowest or highest version it supports, so this entry
// negotiates freely despite its name.
constexpr TOsslMethods kSSLv23 = Tls(0);
constexpr TOsslMethods kTLSv1 = Tls(TLS1_VERSION);
constexpr TOsslMethods kTLSv1_1 = Tls(TLS1_1_VERSION);
constexpr TOsslMethods kTLSv1_2 = Tls(TLS1_2_VERSION);
constexpr TOsslMethods kTLSv1_3 = Tls(TLS1_3_VERSION);
constexpr TOsslMethods kDTLSv1 = Dtls(DTLS1_VERSION);
constexpr TOsslMethods kDTLSv1_2 = Dtls(DTLS1_2_VERSION);
constexpr TOsslMethods kDTLS = Dtls(0);

}  // namespace

// ---- loading -----------------------------------------------------------------------------

bool ossl_LoadLibraries() {
    // A library marked missing also ends an earlier loading, so after a false result the guarded
    // calls are off.
    if (gMissing.load()) {
        ossl_UnloadLibraries();
        return false;
    }
    // The functions are linked directly and no file is opened here. The names are built from the
    // major version of the headers, so major version 3 gives "libcrypto.so.3" and "libssl.so.3".
    const std::string major = std::to_string(OPENSSL_VERSION_MAJOR);
    gData.cryptoLoaded = true;
    gData.sslLoaded = true;
    gData.cryptoFile = "libcrypto.so." + major;
    gData.sslFile = "libssl.so." + major;
    // Must come before ossl_Init: its calls pass through Bound and would do nothing while the flag
    // is still false.
    gLoaded.store(true, std::memory_order_release);
    ossl_Init();
    return true;
}

void ossl_UnloadLibraries() {
    // The clean-up runs while the flag is still true, because its own guard would skip it
    // afterwards. Free contexts and connections before unloading, as their free functions are
    // guarded too.
    if (ossl_Loaded()) ossl_Cleanup();
    gLoaded.store(false, std::memory_order_release);
    gData = TOpenSSLData{};
}

bool ossl_Loaded() { return Bound(); }

void ossl_Init() {
    // A null name selects OpenSSL's default configuration section.
    ossl_OPENSSL_config(nullptr);
    ossl_SSL_load_error_strings();
    ossl_SSL_library_init();
}

void ossl_Cleanup() { ossl_EVP_cleanup(); }

const TOpenSSLData& ossl_Data() { return gData; }

void ossl_SetLibrariesMissing(bool missing) { gMissing.store(missing); }

// ---- set-up and version --------------------------------------------------------------------

void ossl_OPENSSL_config(const char* configName) {
    if (Bound()) OPENSSL_config(configName);
}

void ossl_SSL_load_error_strings() {
    if (Bound()) SSL_load_error_strings();
}

int ossl_SSL_library_init() { return Bound() ? SSL_library_init() : 0; }

// In OpenSSL 3 EVP_cleanup is an empty macro kept for old callers; the library frees its own
// tables at process exit, so loading again after an unload works.
void ossl_EVP_cleanup() {
    if (Bound()) EVP_cleanup();
}

unsigned long ossl_OpenSSL_version_num() { return Bound() ? OpenSSL_version_num() : 0; }
// SSLeay is the 1.0 name that OpenSSL 3 maps to OpenSSL_version_num, so both calls give the same
// number; ossl_SSLeay_version pairs with ossl_OpenSSL_version in the same way.
unsigned long ossl_SSLeay() { return Bound() ? SSLeay() : 0; }
const char* ossl_OpenSSL_version(int type) { return Bound() ? OpenSSL_version(type) : nullptr; }
const char* ossl_SSLeay_version(int type) { return Bound() ? SSLeay_version(type) : nullptr; }

// ---- errors ----------------------------------------------------------------------------------

unsigned long ossl_ERR_get_error() { return Bound() ? ERR_get_error() : 0; }
// A buffer passed in must hold at least 256 bytes. With a null one OpenSSL writes to a single
// static buffer, which the next such call on any thread overwrites.
char* ossl_ERR_error_string(unsigned long code, char* buf) { return Bound() ? ERR_error_string(code, buf) : nullptr; }

// ---- BIO -------------------------------------------------------------------------------------

const BIO_METHOD* ossl_BIO_s_file() { return Bound() ? BIO_s_file() : nullptr; }
BIO* ossl_BIO_new(const BIO_METHOD* method) { return Bound() && method ? BIO_new(method) : nullptr; }

// Freeing a null BIO counts as success here, whereas BIO_free itself answers 0 for null; 0
// therefore means not loaded or a failed free.
int ossl_BIO_free(BIO* bio) {
    if (!Bound()) return 0;
    return bio ? BIO_free(bio) : 1;
}

long ossl_BIO_ctrl(BIO* bio, int cmd, long larg, void* parg) {
    return Bound() && bio ? BIO_ctrl(bio, cmd, larg, parg) : 0;
}

// Does the work of OpenSSL's BIO_read_filename macro, but through the guarded ossl_BIO_ctrl.
// BIO_CLOSE makes the BIO own the opened file, so freeing the BIO closes it. The cast only fits
// the untyped parameter; the name is not written to.
int ossl_BIO_read_filename(BIO* bio, const char* fileName) {
    return static_cast<int>(
        ossl_BIO_ctrl(bio, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, const_cast<char*>(fileName)));
}

// ---- PEM and keys ------------------------------------------------------------------------------

DH* ossl_PEM_read_bio_DHparams(BIO* bio, DH** out, pem_password_cb* cb, void* userData) {
    // PEM readers reuse an object already in *out, so it is emptied first: the result is then a
    // new object, and *out stays null on failure. An object the caller still owns must not be left
    // there, as it is not freed. On success *out and the result are the same object, to be freed
    // once.
    if (out) *out = nullptr;
    return Bound() && bio ? PEM_read_bio_DHparams(bio, out, cb, userData) : nullptr;
}

void ossl_DH_free(DH* dh) {
    if (Bound() && dh) DH_free(dh);
}

// Gives back the same key with one more reference, not a copy; each non-null result needs its own
// EVP_PKEY_free.
EVP_PKEY* ossl_EVP_PKEY_up_ref(EVP_PKEY* key) {
    if (!Bound() || !key) return nullptr;
    return EVP_PKEY_up_ref(key) == 1 ? key : nullptr;
}

// ---- certificates and names ------------------------------------------------------------------

X509* ossl_X509_dup(const X509* cert) { return Bound() && cert ? X509_dup(cert) : nullptr; }
// The name belongs to the certificate: do not free it, and do not use it after the certificate is
// gone. The same holds for the entries, objects and strings reached from it.
X509_NAME* ossl_X509_get_issuer_name(const X509* cert) {
    return Bound() && cert ? X509_get_issuer_name(cert) : nullptr;
}
X509_NAME* ossl_X509_get_subject_name(const X509* cert) {
    return Bound() && cert ? X509_get_subject_name(cert) : nullptr;
}
int ossl_X509_NAME_entry_count(const X509_NAME* name) { return Bound() && name ? X509_NAME_entry_count(name) : 0; }

// Entries run from 0 to the count less one. An index past the end gives null, which the next calls
// carry on: the object is null, its nid is 0, and ossl_OBJ_nid2sn(0) gives "UNDEF".
X509_NAME_ENTRY* ossl_X509_NAME_get_entry(const X509_NAME* name, int index) {
    return Bound() && name ? X509_NAME_get_entry(name, index) : nullptr;
}

ASN1_OBJECT* ossl_X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY* entry) {
    return Bound() && entry ? X509_NAME_ENTRY_get_object(entry) : nullptr;
}

ASN1_STRING* ossl_X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY* entry) {
    return Bound() && entry ? X509_NAME_ENTRY_get_data(entry) : nullptr;
}

int ossl_OBJ_obj2nid(const ASN1_OBJECT* obj) { return Bound() && obj ? OBJ_obj2nid(obj) : 0; }
const char* ossl_OBJ_nid2ln(int nid) { return Bound() ? OBJ_nid2ln(nid) : nullptr; }
const char* ossl_OBJ_nid2sn(int nid) { return Bound() ? OBJ_nid2sn(nid) : nullptr; }

// ---- connection texts ------------------------------------------------------------------------

const char* ossl_SSL_get_version(const SSL* ssl) { return Bound() && ssl ? SSL_get_version(ssl) : nullptr; }
const char* ossl_SSL_state_string(const SSL* ssl) { return Bound() && ssl ? SSL_state_string(ssl) : nullptr; }
const char* ossl_SSL_state_string_long(const SSL* ssl) { return Bound() && ssl ? SSL_state_string_long(ssl) : nullptr; }
// An alert value, as the info callback receives it, has the level in its high byte and the
// description in its low one: 552 is 2 * 256 + 40, a "fatal" level with "handshake failure". The
// type calls read the high byte, the description calls the low one.
const char* ossl_SSL_alert_type_string(int value) { return Bound() ? SSL_alert_type_string(value) : nullptr; }
const char* ossl_SSL_alert_type_string_long(int value) { return Bound() ? SSL_alert_type_string_long(value) : nullptr; }
const char* ossl_SSL_alert_desc_string(int value) { return Bound() ? SSL_alert_desc_string(value) : nullptr; }
const char* ossl_SSL_alert_desc_string_long(int value) { return Bound() ? SSL_alert_desc_string_long(value) : nullptr; }

// Priority 0 is the first cipher; a null result marks the end of the list, so callers can count up
// until they get it.
const char* ossl_SSL_get_cipher_list(const SSL* ssl, int priority) {
    return Bound() && ssl ? SSL_get_cipher_list(ssl, priority) : nullptr;
}

// ---- protocol methods -----------------------------------------------------------------------

const TOsslMethod* ossl_SSLv2_method() { return Method(kSSLv2.any); }
const TOsslMethod* ossl_SSLv2_server_method() { return Method(kSSLv2.server); }
const TOsslMethod* ossl_SSLv2_client_method() { return Method(kSSLv2.client); }
const TOsslMethod* ossl_SSLv3_method() { return Method(kSSLv3.any); }
const TOsslMethod* ossl_SSLv3_server_method() { return Method(kSSLv3.server); }
const TOsslMethod* ossl_SSLv3_client_method() { return Method(kSSLv3.client); }
const TOsslMethod* ossl_SSLv23_method() { return Method(kSSLv23.any); }
const TOsslMethod* ossl_SSLv23_server_method() { return Method(kSSLv23.server); }
const TOsslMethod* ossl_SSLv23_client_method() { return Method(kSSLv23.client); }
const TOsslMethod* ossl_TLSv1_method() { return Method(kTLSv1.any); }
const TOsslMethod* ossl_TLSv1_server_method() { return Method(kTLSv1.server); }
const TOsslMethod* ossl_TLSv1_client_method() { return Method(kTLSv1.client); }
const TOsslMethod* ossl_TLSv1_1_method() { return Method(kTLSv1_1.any); }
const TOsslMethod* ossl_TLSv1_1_server_method() { return Method(kTLSv1_1.server); }
const TOsslMethod* ossl_TLSv1_1_client_method() { return Method(kTLSv1_1.client); }
const TOsslMethod* ossl_TLSv1_2_method() { return Method(kTLSv1_2.any); }
const TOsslMethod* ossl_TLSv1_2_server_method() { return Method(kTLSv1_2.server); }
const TOsslMethod* ossl_TLSv1_2_client_method() { return Method(kTLSv1_2.client); }
const TOsslMethod* ossl_TLSv1_3_method() { return Method(kTLSv1_3.any); }
const TOsslMethod* ossl_TLSv1_3_server_method() { return Method(kTLSv1_3.server); }
const TOsslMethod* ossl_TLSv1_3_client_method() { return Method(kTLSv1_3.client); }
const TOsslMethod* ossl_DTLSv1_method() { return Method(kDTLSv1.any); }
const TOsslMethod* ossl_DTLSv1_server_method() { return Method(kDTLSv1.server); }
const TOsslMethod* ossl_DTLSv1_client_method() { return Method(kDTLSv1.client); }
const TOsslMethod* ossl_DTLSv1_2_method() { return Method(kDTLSv1_2.any); }
const TOsslMethod* ossl_DTLSv1_2_server_method() { return Method(kDTLSv1_2.server); }
const TOsslMethod* ossl_DTLSv1_2_client_method() { return Method(kDTLSv1_2.client); }
// This OpenSSL has no DTLS 1.3.
const TOsslMethod* ossl_DTLSv1_3_method() { return nullptr; }
// The null passes on through ossl_SSL_CTX_new, which gives no context for it.
const TOsslMethod* ossl_DTLSv1_3_server_method() { return nullptr; }
const TOsslMethod* ossl_DTLSv1_3_client_method() { return nullptr; }
const TOsslMethod* ossl_DTLS_method() { return Method(kDTLS.any); }
const TOsslMethod* ossl_DTLS_server_method() { return Method(kDTLS.server); }
const TOsslMethod* ossl_DTLS_client_method() { return Method(kDTLS.client); }

// ---- context ---------------------------------------------------------------------------------

SSL_CTX* ossl_SSL_CTX_new(const TOsslMethod* method) {
    if (!Bound() || !method) return nullptr;
    SSL_CTX* ctx = SSL_CTX_new(method->flexible());
    // Each setter answers 1 on success. A context that refuses a bound is freed at once, since
    // keeping it would allow versions outside the pinned one.
    if (ctx && (SSL_CTX_set_min_proto_version(ctx, method->minVersion) != 1 ||
                SSL_CTX_set_max_proto_version(ctx, method->maxVersion) != 1)) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void ossl_SSL_CTX_free(SSL_CTX* ctx) {
    if (Bound() && ctx) SSL_CTX_free(ctx);
}

long ossl_SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg) {
    return Bound() && ctx ? SSL_CTX_ctrl(ctx, cmd, larg, parg) : 0;
}

void ossl_SSL_CTX_set_info_callback(SSL_CTX* ctx, void (*cb)(const SSL*, int, int)) {
    if (Bound() && ctx) SSL_CTX_set_info_callback(ctx, cb);
}

int ossl_SSL_CTX_set_ex_data(SSL_CTX* ctx, int index, void* data) {
    return Bound() && ctx ? SSL_CTX_set_ex_data(ctx, index, data) : 0;
}

// Set this and its user data before loading an encrypted private key, because OpenSSL asks for the
// password during the load.
void ossl_SSL_CTX_set_default_passwd_cb(SSL_CTX* ctx, pem_password_cb* cb) {
    if (Bound() && ctx) SSL_CTX_set_default_passwd_cb(ctx, cb);
}

void ossl_SSL_CTX_set_default_passwd_cb_userdata(SSL_CTX* ctx, void* userData) {
    if (Bound() && ctx) SSL_CTX_set_default_passwd_cb_userdata(ctx, userData);
}

int ossl_SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file) {
    return Bound() && ctx ? SSL_CTX_use_certificate_chain_file(ctx, file) : 0;
}

int ossl_SSL_CTX_use_certificate_file(SSL_CTX* ctx, const char* file, int type) {
    return Bound() && ctx ? SSL_CTX_use_certificate_file(ctx, file, type) : 0;
}

int ossl_SSL_CTX_use_PrivateKey_file(SSL_CTX* ctx, const char* file, int type) {
    return Bound() && ctx ? SSL_CTX_use_PrivateKey_file(ctx, file, type) : 0;
}

// Meaningful only after both the certificate and the key are loaded; 1 means that they belong
// together.
int ossl_SSL_CTX_check_private_key(const SSL_CTX* ctx) { return Bound() && ctx ? SSL_CTX_check_private_key(ctx) : 0; }

int ossl_SSL_CTX_set_default_verify_paths(SSL_CTX* ctx) {
    return Bound() && ctx ? SSL_CTX_set_default_verify_paths(ctx) : 0;
}

int ossl_SSL_CTX_load_verify_locations(SSL_CTX* ctx, const char* caFile, const char* caPath) {
    return Bound() && ctx ? SSL_CTX_load_verify_locations(ctx, caFile, caPath) : 0;
}

STACK_OF(X509_NAME) * ossl_SSL_load_client_CA_file(const char* file) {
    return Bound() && file ? SSL_load_client_CA_file(file) : nullptr;
}

// The context takes over the list, so the caller must not free it after a call that got through
// the guard. These names are only sent to clients as a hint; which issuers are accepted depends on
// the verify locations.
void ossl_SSL_CTX_set_client_CA_list(SSL_CTX* ctx, STACK_OF(X509_NAME) * list) {
    if (Bound() && ctx) SSL_CTX_set_client_CA_list(ctx, list);
}

void ossl_SSL_CTX_set_verify(SSL_CTX* ctx, int mode, SSL_verify_cb cb) {
    if (Bound() && ctx) SSL_CTX_set_verify(ctx, mode, cb);
}

void ossl_SSL_CTX_set_verify_depth(SSL_CTX* ctx, int depth) {
    if (Bound() && ctx) SSL_CTX_set_verify_depth(ctx, depth);
}

// The certificate, like the key from the next function, stays the context's own; take an
// ossl_X509_dup or ossl_EVP_PKEY_up_ref to keep one longer.
X509* ossl_SSL_CTX_get0_certificate(const SSL_CTX* ctx) {
    return Bound() && ctx ? SSL_CTX_get0_certificate(ctx) : nullptr;
}
EVP_PKEY* ossl_SSL_CTX_get0_privatekey(const SSL_CTX* ctx) {
    return Bound() && ctx ? SSL_CTX_get0_privatekey(ctx) : nullptr;
}

// When the callback returns 1, OpenSSL frees the certificate and key it was handed. A callback
// that answers with the context's own pair must therefore pass a duplicate and an extra reference.
void ossl_SSL_CTX_set_client_cert_cb(SSL_CTX* ctx, int (*cb)(SSL*, X509**, EVP_PKEY**)) {
    if (Bound() && ctx) SSL_CTX_set_client_cert_cb(ctx, cb);
}

// OpenSSL accepts at most 32 bytes. A server that asks for client certificates needs this value
// set for session reuse to work.
int ossl_SSL_CTX_set_session_id_context(SSL_CTX* ctx, const unsigned char* id, unsigned int length) {
    return Bound() && ctx ? SSL_CTX_set_session_id_context(ctx, id, length) : 0;
}

// The caller's variable is emptied before the free, so code that runs during it finds null and a
// second call does nothing. Connections made from the context hold their own reference and keep it
// alive until they are freed.
void ossl_SSL_CTX_FreeAndNil(SSL_CTX*& ctx) {
    SSL_CTX* c = ctx;
    ctx = nullptr;
    ossl_SSL_CTX_free(c);
}

// ---- connection ------------------------------------------------------------------------------

SSL* ossl_SSL_new(SSL_CTX* ctx) { return Bound() && ctx ? SSL_new(ctx) : nullptr; }

void ossl_SSL_free(SSL* ssl) {
    if (Bound() && ssl) SSL_free(ssl);
}

// Only the pointer is stored, so the data must outlive the connection's use of it; a callback gets
// it back through ossl_SSL_get_ex_data with the same index.
int ossl_SSL_set_ex_data(SSL* ssl, int index, void* data) {
    return Bound() && ssl ? SSL_set_ex_data(ssl, index, data) : 0;
}
void* ossl_SSL_get_ex_data(const SSL* ssl, int index) { return Bound() && ssl ? SSL_get_ex_data(ssl, index) : nullptr; }
// The socket stays the caller's: freeing the connection does not close it.
int ossl_SSL_set_fd(SSL* ssl, int fd) { return Bound() && ssl ? SSL_set_fd(ssl, fd) : 0; }
int ossl_SSL_accept(SSL* ssl) { return Bound() && ssl ? SSL_accept(ssl) : 0; }
int ossl_SSL_connect(SSL* ssl) { return Bound() && ssl ? SSL_connect(ssl) : 0; }
int ossl_SSL_read(SSL* ssl, void* buf, int size) { return Bound() && ssl ? SSL_read(ssl, buf, size) : 0; }
int ossl_SSL_write(SSL* ssl, const void* buf, int size) { return Bound() && ssl ? SSL_write(ssl, buf, size) : 0; }
int ossl_SSL_shutdown(SSL* ssl) { return Bound() && ssl ? SSL_shutdown(ssl) : 0; }
// Gives a reference of the caller's own, to be released with X509_free; null when the peer sent no
// certificate.
X509* ossl_SSL_get_peer_certificate(const SSL* ssl) {
    return Bound() && ssl ? SSL_get1_peer_certificate(ssl) : nullptr;
}
long ossl_SSL_get_verify_result(const SSL* ssl) { return Bound() && ssl ? SSL_get_verify_result(ssl) : 0; }

void ossl_SSL_FreeAndNil(SSL*& ssl) {
    SSL* s = ssl;
    ssl = nullptr;
    ossl_SSL_free(s);
}
