#pragma once
// The program's one door to OpenSSL for TLS: a guarded call per entry point that the TLS
// objects use, named after it with the prefix "ossl_". OpenSSL is linked, so loading
// finds it present; tests can make it look absent (ossl_SetLibrariesMissing), as on a
// machine without the libraries. While not loaded every guarded call answers 0 or null
// (a procedure does nothing) and TLS is off; most calls also answer that way, without
// calling OpenSSL, when the object they act on (their first argument) is null.
//
// Protocol methods: OpenSSL 3 keeps only its flexible methods, so every method here is a
// flexible one pinned to the versions it names (SSLv23 and DTLS are not pinned).
// Versions this library cannot speak give no context (SSLv2) or no method (DTLSv1_3).

#include <openssl/ssl.h>

#include <string>

struct TOsslMethod {
    const SSL_METHOD* (*flexible)();  // TLS_method, DTLS_client_method, ...
    int minVersion;                   // 0: no bound
    int maxVersion;
};

// The process-wide state of the binding.
struct TOpenSSLData {
    bool cryptoLoaded = false;
    bool sslLoaded = false;
    std::string cryptoFile;  // names of the library pair, empty when not loaded
    std::string sslFile;
};

// Loading and unloading run on the user-interface thread before any socket uses TLS
// and after all are closed; the guarded calls may run on any thread.
bool ossl_LoadLibraries();
void ossl_UnloadLibraries();
bool ossl_Loaded();
void ossl_Init();
void ossl_Cleanup();
const TOpenSSLData& ossl_Data();
// For tests: while set, loading finds no library pair.
void ossl_SetLibrariesMissing(bool missing);

// Set-up and version.
void ossl_OPENSSL_config(const char* configName);
void ossl_SSL_load_error_strings();
int ossl_SSL_library_init();
void ossl_EVP_cleanup();
unsigned long ossl_OpenSSL_version_num();
unsigned long ossl_SSLeay();
const char* ossl_OpenSSL_version(int type);
const char* ossl_SSLeay_version(int type);

// Errors.
unsigned long ossl_ERR_get_error();
char* ossl_ERR_error_string(unsigned long code, char* buf);

// BIO.
const BIO_METHOD* ossl_BIO_s_file();
BIO* ossl_BIO_new(const BIO_METHOD* method);
int ossl_BIO_free(BIO* bio);  // 1 for a null BIO
long ossl_BIO_ctrl(BIO* bio, int cmd, long larg, void* parg);
int ossl_BIO_read_filename(BIO* bio, const char* fileName);

// PEM and keys.
DH* ossl_PEM_read_bio_DHparams(BIO* bio, DH** out, pem_password_cb* cb, void* userData);  // clears *out first
void ossl_DH_free(DH* dh);
EVP_PKEY* ossl_EVP_PKEY_up_ref(EVP_PKEY* key);  // the key itself, with one more reference

// Certificates and names.
X509* ossl_X509_dup(const X509* cert);
X509_NAME* ossl_X509_get_issuer_name(const X509* cert);
X509_NAME* ossl_X509_get_subject_name(const X509* cert);
int ossl_X509_NAME_entry_count(const X509_NAME* name);
X509_NAME_ENTRY* ossl_X509_NAME_get_entry(const X509_NAME* name, int index);
ASN1_OBJECT* ossl_X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY* entry);
ASN1_STRING* ossl_X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY* entry);
int ossl_OBJ_obj2nid(const ASN1_OBJECT* obj);
const char* ossl_OBJ_nid2ln(int nid);
const char* ossl_OBJ_nid2sn(int nid);

// Connection texts.
const char* ossl_SSL_get_version(const SSL* ssl);
const char* ossl_SSL_state_string(const SSL* ssl);
const char* ossl_SSL_state_string_long(const SSL* ssl);
const char* ossl_SSL_alert_type_string(int value);
const char* ossl_SSL_alert_type_string_long(int value);
const char* ossl_SSL_alert_desc_string(int value);
const char* ossl_SSL_alert_desc_string_long(int value);
const char* ossl_SSL_get_cipher_list(const SSL* ssl, int priority);

// Protocol methods.
const TOsslMethod* ossl_SSLv2_method();
const TOsslMethod* ossl_SSLv2_server_method();
const TOsslMethod* ossl_SSLv2_client_method();
const TOsslMethod* ossl_SSLv3_method();
const TOsslMethod* ossl_SSLv3_server_method();
const TOsslMethod* ossl_SSLv3_client_method();
const TOsslMethod* ossl_SSLv23_method();
const TOsslMethod* ossl_SSLv23_server_method();
const TOsslMethod* ossl_SSLv23_client_method();
const TOsslMethod* ossl_TLSv1_method();
const TOsslMethod* ossl_TLSv1_server_method();
const TOsslMethod* ossl_TLSv1_client_method();
const TOsslMethod* ossl_TLSv1_1_method();
const TOsslMethod* ossl_TLSv1_1_server_method();
const TOsslMethod* ossl_TLSv1_1_client_method();
const TOsslMethod* ossl_TLSv1_2_method();
const TOsslMethod* ossl_TLSv1_2_server_method();
const TOsslMethod* ossl_TLSv1_2_client_method();
const TOsslMethod* ossl_TLSv1_3_method();
const TOsslMethod* ossl_TLSv1_3_server_method();
const TOsslMethod* ossl_TLSv1_3_client_method();
const TOsslMethod* ossl_DTLSv1_method();
const TOsslMethod* ossl_DTLSv1_server_method();
const TOsslMethod* ossl_DTLSv1_client_method();
const TOsslMethod* ossl_DTLSv1_2_method();
const TOsslMethod* ossl_DTLSv1_2_server_method();
const TOsslMethod* ossl_DTLSv1_2_client_method();
const TOsslMethod* ossl_DTLSv1_3_method();
const TOsslMethod* ossl_DTLSv1_3_server_method();
const TOsslMethod* ossl_DTLSv1_3_client_method();
const TOsslMethod* ossl_DTLS_method();
const TOsslMethod* ossl_DTLS_server_method();
const TOsslMethod* ossl_DTLS_client_method();

// Context. SSL_CTX_new pins the method's versions; null when they cannot be pinned.
SSL_CTX* ossl_SSL_CTX_new(const TOsslMethod* method);
void ossl_SSL_CTX_free(SSL_CTX* ctx);
long ossl_SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg);
void ossl_SSL_CTX_set_info_callback(SSL_CTX* ctx, void (*cb)(const SSL*, int, int));
int ossl_SSL_CTX_set_ex_data(SSL_CTX* ctx, int index, void* data);
void ossl_SSL_CTX_set_default_passwd_cb(SSL_CTX* ctx, pem_password_cb* cb);
void ossl_SSL_CTX_set_default_passwd_cb_userdata(SSL_CTX* ctx, void* userData);
int ossl_SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file);
int ossl_SSL_CTX_use_certificate_file(SSL_CTX* ctx, const char* file, int type);
int ossl_SSL_CTX_use_PrivateKey_file(SSL_CTX* ctx, const char* file, int type);
int ossl_SSL_CTX_check_private_key(const SSL_CTX* ctx);
int ossl_SSL_CTX_set_default_verify_paths(SSL_CTX* ctx);
int ossl_SSL_CTX_load_verify_locations(SSL_CTX* ctx, const char* caFile, const char* caPath);
STACK_OF(X509_NAME) * ossl_SSL_load_client_CA_file(const char* file);
void ossl_SSL_CTX_set_client_CA_list(SSL_CTX* ctx, STACK_OF(X509_NAME) * list);
void ossl_SSL_CTX_set_verify(SSL_CTX* ctx, int mode, SSL_verify_cb cb);
void ossl_SSL_CTX_set_verify_depth(SSL_CTX* ctx, int depth);
X509* ossl_SSL_CTX_get0_certificate(const SSL_CTX* ctx);
EVP_PKEY* ossl_SSL_CTX_get0_privatekey(const SSL_CTX* ctx);
void ossl_SSL_CTX_set_client_cert_cb(SSL_CTX* ctx, int (*cb)(SSL*, X509**, EVP_PKEY**));
int ossl_SSL_CTX_set_session_id_context(SSL_CTX* ctx, const unsigned char* id, unsigned int length);
// Takes the context out of its variable (null left behind) and frees it.
void ossl_SSL_CTX_FreeAndNil(SSL_CTX*& ctx);

// Connection.
SSL* ossl_SSL_new(SSL_CTX* ctx);
void ossl_SSL_free(SSL* ssl);
int ossl_SSL_set_ex_data(SSL* ssl, int index, void* data);
void* ossl_SSL_get_ex_data(const SSL* ssl, int index);
int ossl_SSL_set_fd(SSL* ssl, int fd);
int ossl_SSL_accept(SSL* ssl);
int ossl_SSL_connect(SSL* ssl);
int ossl_SSL_read(SSL* ssl, void* buf, int size);
int ossl_SSL_write(SSL* ssl, const void* buf, int size);
int ossl_SSL_shutdown(SSL* ssl);
X509* ossl_SSL_get_peer_certificate(const SSL* ssl);  // a new reference, the caller frees it
long ossl_SSL_get_verify_result(const SSL* ssl);
void ossl_SSL_FreeAndNil(SSL*& ssl);
