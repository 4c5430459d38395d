// DH parameters from PEM files are what the server side loads; OpenSSL 3 calls that API
// deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "net/sockets/svSSLObject.h"

#include "crypto/OpenSSLBinding.h"
#include "foundation/mxStrings.h"
#include "net/sockets/svSSLObjects.h"
#include "net/sockets/svSockProcs.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/socket.h>

namespace {

// The newest version both sides speak, never below TLS 1.2.
constexpr TOsslMethod kAuto{TLS_method, TLS1_2_VERSION, 0};
constexpr TOsslMethod kAutoServer{TLS_server_method, TLS1_2_VERSION, 0};
constexpr TOsslMethod kAutoClient{TLS_client_method, TLS1_2_VERSION, 0};

// SSL_NUL_TEXT is what ResetLocked puts into the file settings, so both it and an empty text mean
// that nothing was configured.
bool Given(const std::string& setting) { return !setting.empty() && setting != SSL_NUL_TEXT; }

// The pointer leads into setting itself and is good only while that string lives unchanged.
const char* GivenOrNull(const std::string& setting) { return Given(setting) ? setting.c_str() : nullptr; }

// OpenSSL's text functions may answer null, from which a std::string must not be built.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// The method of a type for a side: client methods for side 1, server methods for side 2,
// generic ones for side 3; none for another side or type.
const TOsslMethod* ChooseMethod(std::uint8_t type, std::uint8_t side) {
    using Family = const TOsslMethod* (*)();
    struct Row {
        Family generic, server, client;
    };
    // The order is fixed by the type numbers: type - 1 is the index, so SSL_METHOD_SSLV2 takes the
    // first row and SSL_METHOD_DTLS the last. A new row needs its type number in the same place.
    static const Row rows[] = {
        {ossl_SSLv2_method, ossl_SSLv2_server_method, ossl_SSLv2_client_method},
        {ossl_SSLv3_method, ossl_SSLv3_server_method, ossl_SSLv3_client_method},
        {ossl_SSLv23_method, ossl_SSLv23_server_method, ossl_SSLv23_client_method},
        {ossl_TLSv1_method, ossl_TLSv1_server_method, ossl_TLSv1_client_method},
        {ossl_TLSv1_1_method, ossl_TLSv1_1_server_method, ossl_TLSv1_1_client_method},
        {ossl_TLSv1_2_method, ossl_TLSv1_2_server_method, ossl_TLSv1_2_client_method},
        {ossl_TLSv1_3_method, ossl_TLSv1_3_server_method, ossl_TLSv1_3_client_method},
        {ossl_DTLSv1_method, ossl_DTLSv1_server_method, ossl_DTLSv1_client_method},
        {ossl_DTLSv1_2_method, ossl_DTLSv1_2_server_method, ossl_DTLSv1_2_client_method},
        {ossl_DTLSv1_3_method, ossl_DTLSv1_3_server_method, ossl_DTLSv1_3_client_method},
        {ossl_DTLS_method, ossl_DTLS_server_method, ossl_DTLS_client_method},
    };
    if (side < SSL_SIDE_CLIENT || side > SSL_SIDE_BOTH) return nullptr;
    if (type == SSL_METHOD_AUTO) {
        // The automatic entries name OpenSSL's own functions, so they are handed out only once the
        // library is loaded.
        if (!ossl_Loaded()) return nullptr;
        return side == SSL_SIDE_CLIENT ? &kAutoClient : side == SSL_SIDE_SERVER ? &kAutoServer : &kAuto;
    }
    if (type < SSL_METHOD_SSLV2 || type > SSL_METHOD_DTLS) return nullptr;
    const Row& row = rows[type - 1];
    const Family family = side == SSL_SIDE_CLIENT ? row.client : side == SSL_SIDE_SERVER ? row.server : row.generic;
    return family();
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer has gone;
// the socket library sends without that signal, so the calls into OpenSSL do too. The
// signal is blocked on the calling thread for the call and one raised by it is taken back.
class NoSigPipe {
public:
    NoSigPipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE that was pending before the call belongs to somebody else; remembering it
        // keeps the destructor from swallowing it.
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~NoSigPipe() {
        // When blocking failed, old_ holds no mask that could be put back.
        if (!blocked_) return;
        if (!pendingBefore_) {
            sigset_t pending;
            sigemptyset(&pending);
            if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
                // A zero timeout takes the pending signal without waiting for one.
                const timespec none{0, 0};
                sigtimedwait(&pipe_, nullptr, &none);
            }
        }
        // Comes after the signal was taken back: unblocking first would deliver it to the process.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigPipe(const NoSigPipe&) = delete;
    NoSigPipe& operator=(const NoSigPipe&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool pendingBefore_ = false;
    bool blocked_ = false;
};

// Errors that retrying the same call cannot clear.
bool FatalResult(int result) {
    // SSL_ERROR_WANT_READ and SSL_ERROR_WANT_WRITE are left out, as they only mean that a
    // non-blocking handle has to be tried again later. SSL_ERROR_ZERO_RETURN is the peer's close
    // alert, after which nothing more can be read.
    return result == SSL_ERROR_SSL || result == SSL_ERROR_SYSCALL || result == SSL_ERROR_ZERO_RETURN;
}

void ClearErrorQueue() {
    if (ossl_Loaded()) ERR_clear_error();
}

}  // namespace

// ---- Calls in progress ----------------------------------------------------------------------

// Made only under the object's lock, which the analysis cannot follow into this class.
class TsvSSLObject::CallScope {
public:
    // Counts the calls into OpenSSL that are running on this object, so that Shutdown can tell
    // whether the session is still in use further up the stack.
    explicit CallScope(TsvSSLObject& object) NO_THREAD_SAFETY_ANALYSIS : object_(object) { ++object_.callDepth_; }
    ~CallScope() NO_THREAD_SAFETY_ANALYSIS {
        // Only the outermost scope carries out a postponed shutdown: going from 2 to 1 does
        // nothing, from 1 to 0 frees the session. The member noSigPipe_ is destroyed after this
        // body, so the alert written by that shutdown is still covered against SIGPIPE.
        if (--object_.callDepth_ == 0 && object_.shutdownPending_) object_.ShutdownLocked();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    TsvSSLObject& object_;
    NoSigPipe noSigPipe_;
};

// ---- Life ---------------------------------------------------------------------------------

TsvSSLObject::TsvSSLObject() {
    TickTimeoutInit(acceptWatch_, static_cast<std::uint32_t>(StopwatchLimit));
    TickTimeoutInit(connectWatch_, static_cast<std::uint32_t>(StopwatchLimit));
    // The static callbacks look an object up in this registry before they use its pointer.
    SSLObjects().Add(this);
}

TsvSSLObject::~TsvSSLObject() {
    // Taken out of the registry before the shutdown, so the callbacks that its close alert sets
    // off no longer find an object that is being destroyed.
    SSLObjects().Remove(this);
    try {
        Shutdown();
    } catch (...) {
        // Freeing goes on.
    }
}

void TsvSSLObject::Reset() {
    MutexLock<TAC_CriticalSection> g(lock_);
    ResetLocked();
}

// The caller holds lock_. Back pointers and callbacks are removed first, then the members are
// cleared, then the session and context are freed. The TLS switch useTLS_ is left alone, so it
// survives a reset.
void TsvSSLObject::ResetLocked() {
    SSL_CTX* context = context_.load();
    SSL* session = session_.load();
    if (context) {
        ossl_SSL_CTX_set_default_passwd_cb(context, nullptr);
        ossl_SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
        ossl_SSL_CTX_set_info_callback(context, nullptr);
        ossl_SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
        ossl_SSL_CTX_set_client_cert_cb(context, nullptr);
        ossl_SSL_CTX_set_ex_data(context, 0, nullptr);
    }
    if (session) ossl_SSL_set_ex_data(session, 0, nullptr);
    // IsActive reads the pointer without the lock, so it is cleared before the session behind it
    // is freed.
    session_.store(nullptr);
    context_.store(nullptr);
    // Separate try blocks: an exception from freeing the session does not keep the context from
    // being freed.
    try {
        ossl_SSL_FreeAndNil(session);
    } catch (...) {}
    try {
        ossl_SSL_CTX_FreeAndNil(context);
    } catch (...) {}
    owner_.store(nullptr);
    methodType_ = SSL_METHOD_AUTO;
    side_ = SSL_SIDE_NONE;
    verifyOptions_ = 0;
    verifyDepth_ = 1;
    // An invalid handle marks a session that has not begun its handshake; Handshake and
    // AttachSocket both go by it.
    socket_.store(INVALID_SOCKET);
    peerSubject_.clear();
    peerIssuer_.clear();
    version_.clear();
    cipher_.clear();
    lastErrorCode_.store(0);
    lastErrorText_.clear();
    lastResult_.store(SSL_ERROR_NONE);
    stateText_.clear();
    exitFlag_.store(false);
    handshakeRunning_.store(false);
    connected_.store(false);
    failed_.store(false);
    caFile_ = caPath_ = certFile_ = keyFile_ = dhParamsFile_ = SSL_NUL_TEXT;
    keyPassword_.clear();
    keyFileType_ = SSL_FILETYPE_PEM;
    certificate_ = nullptr;
    privateKey_ = nullptr;
    caFailed_ = certFailed_ = keyFailed_ = dhFailed_ = false;
    verifyPeer_ = false;
    verifyHost_.clear();
}

// ---- Setup --------------------------------------------------------------------------------

bool TsvSSLObject::Setup(TsvBaseSocket* owner, std::uint8_t methodType, std::uint8_t side, std::uint8_t verifyOptions,
                         std::int32_t verifyDepth, const std::string& caFile, const std::string& caPath,
                         const std::string& certFile, const std::string& keyFile, const std::string& keyPassword,
                         const std::string& dhParamsFile) {
    // SetVerify and DrainErrors take lock_ again below, so it has to be a lock that its own thread
    // can enter repeatedly.
    MutexLock<TAC_CriticalSection> g(lock_);
    try {
        // Everything from an earlier setup is dropped here, the host given to SetVerifyHost
        // included.
        ResetLocked();
        owner_.store(owner);
        methodType_ = methodType;
        side_ = side;
        verifyOptions_ = verifyOptions;
        verifyDepth_ = verifyDepth;

        SSL_CTX* const context = ossl_SSL_CTX_new(ChooseMethod(methodType, side));
        context_.store(context);
        SSL* const session = ossl_SSL_new(context);
        session_.store(session);
        // These pointers back to the object are how the static callbacks find it; ResetLocked
        // takes them away again.
        ossl_SSL_CTX_set_default_passwd_cb_userdata(context, this);
        ossl_SSL_CTX_set_ex_data(context, 0, this);
        ossl_SSL_set_ex_data(session, 0, this);
        ossl_SSL_CTX_set_default_verify_paths(context);
        ossl_SSL_CTX_set_default_passwd_cb(context, PasswordCallback);
        ossl_SSL_CTX_set_info_callback(context, InfoCallback);
        RefreshTexts();

        caFile_ = caFile;
        caPath_ = caPath;
        certFile_ = certFile;
        keyFile_ = keyFile;
        // Has to be stored before the key file is loaded, because PasswordCallback reads it from
        // the object during that load.
        keyPassword_ = keyPassword;
        dhParamsFile_ = dhParamsFile;

        // Each step reports what it left in this thread's error queue at once: the queue
        // belongs to the opening thread, and what stayed there would be taken for the result
        // of that thread's next TLS call.
        if (Given(caFile_) || Given(caPath_)) {
            int result = ossl_SSL_CTX_load_verify_locations(context, GivenOrNull(caFile_), GivenOrNull(caPath_));
            DrainErrors("SSL_CTX_load_verify_locations");
            // The list of accepted authorities that a server names to its clients is read only
            // when the same file has already loaded for verification. The context takes the list
            // over, so it is not freed here. A list that fails to load does not count in
            // caFailed_.
            if (result > 0 && Given(caFile_)) {
                if (STACK_OF(X509_NAME)* list = ossl_SSL_load_client_CA_file(caFile_.c_str()))
                    ossl_SSL_CTX_set_client_CA_list(context, list);
                DrainErrors("SSL_load_client_CA_file");
            }
            caFailed_ = result <= 0;
        }
        if (Given(certFile_)) {
            const int result = ossl_SSL_CTX_use_certificate_chain_file(context, certFile_.c_str());
            // A borrowed pointer that lives as long as the context; ClientCertCallback therefore
            // hands out a duplicate, and ResetLocked clears it.
            if (result == 1) certificate_ = ossl_SSL_CTX_get0_certificate(context);
            DrainErrors("SSL_CTX_use_certificate_chain_file");
            certFailed_ = result <= 0;
        }
        if (Given(keyFile_)) {
            int result = ossl_SSL_CTX_use_PrivateKey_file(context, keyFile_.c_str(), keyFileType_);
            // Compares the key with the certificate loaded above, so the certificate has to come
            // first. A key that loads but does not match counts as failed.
            if (result == 1) result = ossl_SSL_CTX_check_private_key(context);
            if (result == 1) privateKey_ = ossl_SSL_CTX_get0_privatekey(context);
            DrainErrors("SSL_CTX_use_PrivateKey_file");
            keyFailed_ = result <= 0;
        }
        if (Given(dhParamsFile_)) {
            long result = 0;
            if (BIO* bio = ossl_BIO_new(ossl_BIO_s_file())) {
                ossl_BIO_read_filename(bio, dhParamsFile_.c_str());
                if (DH* dh = ossl_PEM_read_bio_DHparams(bio, nullptr, PasswordCallback, this)) {
                    result = ossl_SSL_CTX_ctrl(context, SSL_CTRL_SET_TMP_DH, 0, dh);
                    // The context does not take dh over, so it is freed here whether or not the
                    // call succeeded.
                    ossl_DH_free(dh);
                }
                ossl_BIO_free(bio);
            }
            DrainErrors("PEM_read_bio_DHparams");
            dhFailed_ = result <= 0;
        }

        if (side == SSL_SIDE_SERVER) {
            // The low 32 bits of the object's address: 0x7F1234567890 gives 0x34567890. OpenSSL
            // needs such an id to resume sessions on a server that asks for client certificates.
            const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
            ossl_SSL_CTX_set_session_id_context(context, reinterpret_cast<const unsigned char*>(&id), sizeof id);
            SetVerify();
        } else if (side == SSL_SIDE_CLIENT) {
            ossl_SSL_CTX_set_client_cert_cb(context, ClientCertCallback);
            // A client checks its server only when authorities were configured; ApplyVerification
            // acts on this flag when the handshake begins.
            verifyPeer_ = Given(caFile_) || Given(caPath_);
        }
        ClearErrorQueue();
        // True means that a context exists. A file that could not be loaded does not change the
        // result but is recorded in caFailed_, certFailed_, keyFailed_ or dhFailed_.
        return context != nullptr;
    } catch (...) {
        // From here on IsBroken answers true and transfers are refused until a reset clears the
        // flag.
        failed_.store(true);
        SetError(1, "SSL_CTX_new.Exception");
        return false;
    }
}

void TsvSSLObject::SetVerify() {
    MutexLock<TAC_CriticalSection> g(lock_);
    SSL_CTX* const context = context_.load();
    // Translates the object's own option bits into OpenSSL's flags, one by one. OpenSSL heeds the
    // other two only together with SSL_VERIFY_PEER.
    int mode = SSL_VERIFY_NONE;
    if (verifyOptions_ & SSL_VERIFY_OPT_PEER) mode |= SSL_VERIFY_PEER;
    if (verifyOptions_ & SSL_VERIFY_OPT_FAIL_IF_NO_PEER_CERT) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    if (verifyOptions_ & SSL_VERIFY_OPT_CLIENT_ONCE) mode |= SSL_VERIFY_CLIENT_ONCE;
    if (mode != SSL_VERIFY_NONE) {
        ossl_SSL_CTX_set_verify(context, mode, VerifyCallback);
        ossl_SSL_CTX_set_verify_depth(context, verifyDepth_);
    } else {
        ossl_SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
        ossl_SSL_CTX_set_verify_depth(context, 0);
    }
}

void TsvSSLObject::SetVerifyHost(const std::string& host) {
    MutexLock<TAC_CriticalSection> g(lock_);
    // Must be called after Setup, which clears the host, and before the first Connect, since the
    // host is applied to the session only at the first handshake step.
    verifyHost_ = host;
}

void TsvSSLObject::ApplyVerification(SSL* session) {
    if (!verifyPeer_ || side_ != SSL_SIDE_CLIENT || !session || !ossl_Loaded()) return;
    // Set on the session rather than the context, just before its first handshake step.
    SSL_set_verify(session, SSL_VERIFY_PEER, VerifyCallback);
    // A host that is an IPv4 text is compared with the certificate's IP addresses, any other host
    // with its names. Without a host only the certificate chain is checked.
    const std::string address = NormalizeIPv4(verifyHost_);
    if (!address.empty())
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), address.c_str());
    else if (!verifyHost_.empty())
        SSL_set1_host(session, verifyHost_.c_str());
}

bool TsvSSLObject::AttachSocket(SSL_CTX* context, TSocket socket) {
    MutexLock<TAC_CriticalSection> g(lock_);
    // Setup leaves a session behind for a connecting client. An object without one, such as an
    // accepted connection, gets its session here from the context passed in, which in Accept is
    // the listener's.
    if (!session_.load()) {
        SSL* const session = ossl_SSL_new(context);
        if (!session) {
            socket_.store(INVALID_SOCKET);
            return false;
        }
        ossl_SSL_set_ex_data(session, 0, this);
        session_.store(session);
        RefreshTexts();
    }
    // The handle is set once; later steps of the same handshake must go on with the state that the
    // session already has.
    if (socket_.load() == INVALID_SOCKET) {
        ossl_SSL_set_fd(session_.load(), socket);
        socket_.store(socket);
    }
    return true;
}

// Called with lock_ held, when a session is made and again after the handshake, since the version
// is settled only then.
void TsvSSLObject::RefreshTexts() {
    SSL* const session = session_.load();
    version_ = Text(ossl_SSL_get_version(session));
    cipher_ = Text(ossl_SSL_get_cipher_list(session, 0));
}

// ---- Handshake ----------------------------------------------------------------------------

void TsvSSLObject::NoteResult(SSL* session, int result) {
    lastResult_.store(result > 0 || !ossl_Loaded() || !session ? SSL_ERROR_NONE : SSL_get_error(session, result));
}

bool TsvSSLObject::Connect(TSocket socket) {
    MutexLock<TAC_CriticalSection> g(lock_);
    // One step of the handshake. On a non-blocking handle it may answer false although nothing
    // failed; IsFatalError tells whether calling again makes sense.
    return Handshake(
        context_.load(), socket, "SSL_connect", [] {}, ossl_SSL_connect);
}

bool TsvSSLObject::Accept(TsvBaseSocket* listener, SSL_CTX* listenContext, TSocket socket) {
    MutexLock<TAC_CriticalSection> g(lock_);
    // The claim makes the listener the owner, so the error, log and info notifications of an
    // accepted connection carry the listener's socket.
    return Handshake(
        listenContext, socket, "SSL_accept", [&] { owner_.store(listener); }, ossl_SSL_accept);
}

template <class Claim>
bool TsvSSLObject::Handshake(SSL_CTX* context, TSocket socket, const char* place, const Claim& claim,
                             int (*call)(SSL*)) {
    try {
        lastErrorCode_.store(0);
        lastErrorText_.clear();
        lastResult_.store(SSL_ERROR_NONE);
        if (!context) return false;
        // Calling again after completion is harmless: the session is not touched.
        if (connected_.load()) return true;
        claim();
        // Read before AttachSocket, which stores the handle and would make every step look like a
        // later one.
        const bool first = socket_.load() == INVALID_SOCKET;
        if (!AttachSocket(context, socket)) return false;
        CallScope scope(*this);
        SSL* const session = session_.load();
        // Only a client that verifies its server sets the checks up and explains a refusal.
        if (first) ApplyVerification(session);
        // Stays set between the steps of an unfinished handshake and is cleared when it completes
        // or the object is reset.
        handshakeRunning_.store(true);
        ClearErrorQueue();
        const int result = call(session);
        // SSL_get_error looks into the thread's error queue, so the result has to be noted before
        // DrainErrors empties it, and on the same thread.
        NoteResult(session, result);
        if (result <= 0 && FatalResult(lastResult_.load()) && verifyPeer_) {
            // Logged here because the error text alone does not carry the reason for which the
            // certificate was refused.
            const long verdict = ossl_SSL_get_verify_result(session);
            if (verdict != X509_V_OK)
                Log("SSL peer certificate not verified: " + Text(X509_verify_cert_error_string(verdict)));
        }
        DrainErrors(place);
        connected_.store(result > 0);
        if (result >= 1) {
            handshakeRunning_.store(false);
            RefreshTexts();
        }
        return connected_.load();
    } catch (...) {
        failed_.store(true);
        SetError(1, std::string(place) + ".Exception");
        return false;
    }
}

// ---- Transfers ----------------------------------------------------------------------------

template <class Call>
int TsvSSLObject::Transfer(const char* place, bool usable, const Call& call) {
    MutexLock<TAC_CriticalSection> g(lock_);
    try {
        // A refusal here leaves lastResult_ as the previous call set it.
        if (IsBroken() || !usable) return -1;
        CallScope scope(*this);
        SSL* const session = session_.load();
        // Errors left over from other work on this thread would otherwise make SSL_get_error
        // report a failure for a call that merely has to wait.
        ClearErrorQueue();
        const int n = call(session);
        NoteResult(session, n);
        DrainErrors(place);
        // Zero or a negative count may just mean "try again"; the caller learns from IsFatalError
        // whether the session is finished.
        return n;
    } catch (...) {
        failed_.store(true);
        SetError(1, std::string(place) + ".Exception");
        return -1;
    }
}

int TsvSSLObject::Read(void* buffer, int size) {
    return Transfer("SSL_read", buffer && size > 0, [&](SSL* session) { return ossl_SSL_read(session, buffer, size); });
}

int TsvSSLObject::Pending() const {
    MutexLock<TAC_CriticalSection> g(lock_);
    SSL* const session = session_.load();
    // These bytes have already left the handle, so waiting for it to become readable does not
    // announce them; a reader has to ask here as well.
    return session && !failed_.load() && ossl_Loaded() ? SSL_pending(session) : 0;
}

int TsvSSLObject::Write(const void* data, int size) {
    return Transfer("SSL_write", data && size > 0, [&](SSL* session) { return ossl_SSL_write(session, data, size); });
}

void TsvSSLObject::Shutdown() {
    MutexLock<TAC_CriticalSection> g(lock_);
    // Reached when a callback of the running shutdown asks again: lock_ lets its own thread in, so
    // this flag has to stop it.
    if (shuttingDown_) return;
    if (callDepth_ > 0) {
        // Asked from a callback inside a call on this object: freed once that call returns.
        shutdownPending_ = true;
        return;
    }
    ShutdownLocked();
}

void TsvSSLObject::ShutdownLocked() {
    // Cleared first, because the CallScope below ends at depth 0 and would otherwise start this
    // method over again.
    shutdownPending_ = false;
    // The close alert that SSL_shutdown sends reaches the callbacks, which may ask again.
    shuttingDown_ = true;
    // Resets the flag on every way out, the early return and an exception included.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{shuttingDown_};
    try {
        SSL* const session = session_.load();
        if (!session) return;
        TickTimeoutInit(acceptWatch_, static_cast<std::uint32_t>(StopwatchLimit));
        TickTimeoutInit(connectWatch_, static_cast<std::uint32_t>(StopwatchLimit));
        // A session for any other side is freed without a close alert.
        if (side_ == SSL_SIDE_CLIENT || side_ == SSL_SIDE_SERVER) {
            CallScope call(*this);
            // Called once: it sends this side's alert and does not wait for the peer's.
            ossl_SSL_shutdown(session);
            // A session closed in the middle of its handshake leaves an error that concerns
            // nobody any more.
            ClearErrorQueue();
        }
        // The inner scope has ended, so no call is using the session that is freed here.
        ResetLocked();
    } catch (...) {
        failed_.store(true);
    }
}

// ---- State --------------------------------------------------------------------------------

bool TsvSSLObject::IsReady() const { return useTLS_.load() && ossl_Loaded(); }

bool TsvSSLObject::IsActive() const { return IsReady() && session_.load() != nullptr; }

// Reads atomics only, so it can be asked without waiting for a call in progress.
bool TsvSSLObject::IsFatalError() const { return failed_.load() || FatalResult(lastResult_.load()); }

bool TsvSSLObject::IsBroken() const {
    MutexLock<TAC_CriticalSection> g(lock_);
    if (!session_.load() || failed_.load()) return true;
    int type = 0;
    socklen_t length = sizeof type;
    // Asks the system whether the handle still names a socket. The query fails for a closed handle
    // and also before AttachSocket has set one, so nothing is transferred ahead of the handshake.
    return getsockopt(socket_.load(), SOL_SOCKET, SO_TYPE, &type, &length) != 0;
}

long TsvSSLObject::GetPeerInfo() {
    MutexLock<TAC_CriticalSection> g(lock_);
    SSL* const session = session_.load();
    if (X509* certificate = ossl_SSL_get_peer_certificate(session)) {
        peerSubject_ = NameText(ossl_X509_get_subject_name(certificate));
        peerIssuer_ = NameText(ossl_X509_get_issuer_name(certificate));
        // The texts are all that is kept of it.
        X509_free(certificate);
    }
    // X509_V_OK also comes back when the peer sent no certificate, so the subject text has to be
    // looked at as well.
    return ossl_SSL_get_verify_result(session);
}

// Writes each entry as a backslash, the field, an equals sign, the value and a space: country DE
// and common name node give "\C=DE \CN=node ". The short field name is preferred, then the long
// one; with neither the value stands alone.
std::string TsvSSLObject::NameText(const X509_NAME* name) {
    std::string text;
    const int count = ossl_X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = ossl_X509_NAME_get_entry(name, i);
        const int nid = ossl_OBJ_obj2nid(ossl_X509_NAME_ENTRY_get_object(entry));
        std::string field = TrimEx(Text(ossl_OBJ_nid2sn(nid)));
        if (field.empty()) field = TrimEx(Text(ossl_OBJ_nid2ln(nid)));
        std::string value;
        if (ASN1_STRING* data = ossl_X509_NAME_ENTRY_get_data(entry)) {
            unsigned char* utf8 = nullptr;
            // Certificates store text in several encodings; this brings them to UTF-8 in memory
            // that OpenSSL allocates. On failure the length is negative and the value stays empty.
            const int length = ASN1_STRING_to_UTF8(&utf8, data);
            if (length > 0 && utf8) value.assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
        }
        value = TrimEx(value);
        text += field.empty() ? "\\" + value + " " : "\\" + field + "=" + value + " ";
    }
    return text;
}

std::string TsvSSLObject::TextCopy(const std::string TsvSSLObject::*text) const {
    // Returned as a copy made under the lock, since a handshake on another thread may be rewriting
    // the string.
    MutexLock<TAC_CriticalSection> g(lock_);
    return this->*text;
}

std::string TsvSSLObject::PeerSubject() const { return TextCopy(&TsvSSLObject::peerSubject_); }

std::string TsvSSLObject::PeerIssuer() const { return TextCopy(&TsvSSLObject::peerIssuer_); }

std::string TsvSSLObject::Version() const { return TextCopy(&TsvSSLObject::version_); }

std::string TsvSSLObject::Cipher() const { return TextCopy(&TsvSSLObject::cipher_); }

std::string TsvSSLObject::LastErrorText() const { return TextCopy(&TsvSSLObject::lastErrorText_); }

std::string TsvSSLObject::StateText() const { return TextCopy(&TsvSSLObject::stateText_); }

std::string TsvSSLObject::SessionText() const {
    // Both texts are read under one lock, so they belong to the same moment.
    MutexLock<TAC_CriticalSection> g(lock_);
    return version_ + " :: " + cipher_;
}

std::string TsvSSLObject::VersionText() {
    char number[16];
    // At least eight hexadecimal digits with leading zeros: 0x1A would read 0000001A.
    std::snprintf(number, sizeof number, "%08lX", ossl_OpenSSL_version_num());
    return TrimEx(Text(ossl_OpenSSL_version(0))) + " :: " + number;
}

// ---- Stopwatches --------------------------------------------------------------------------

void TsvSSLObject::RestartAcceptTimer() {
    MutexLock<TAC_CriticalSection> g(lock_);
    TickTimeoutRestart(acceptWatch_);
}

std::uint64_t TsvSSLObject::AcceptElapsed() {
    MutexLock<TAC_CriticalSection> g(lock_);
    // Required by the call but not passed on; the caller compares the elapsed time with its own
    // limit.
    bool expired = false;
    return TickTimeoutElapsed(acceptWatch_, expired);
}

void TsvSSLObject::RestartConnectTimer() {
    MutexLock<TAC_CriticalSection> g(lock_);
    TickTimeoutRestart(connectWatch_);
}

std::uint64_t TsvSSLObject::ConnectElapsed() {
    MutexLock<TAC_CriticalSection> g(lock_);
    bool expired = false;
    return TickTimeoutElapsed(connectWatch_, expired);
}

// ---- Errors -------------------------------------------------------------------------------

int TsvSSLObject::DrainErrors(const std::string& place) {
    int count = 0;
    try {
        for (;;) {
            // Each call takes the oldest entry off the queue, so after the loop the last-error
            // fields hold the newest one, while OnError has seen them all in order.
            const unsigned long code = ossl_ERR_get_error();
            if (code == 0) break;
            ++count;
            // ERR_error_string writes up to 256 bytes and is not told the size, so the buffer must
            // not shrink.
            char buffer[256] = {};
            ossl_ERR_error_string(code, buffer);
            const std::string text = TrimEx(buffer) + " :: " + place;
            {
                MutexLock<TAC_CriticalSection> g(lock_);
                lastErrorCode_.store(static_cast<std::int32_t>(code));
                lastErrorText_ = text;
            }
            if (OnError) {
                try {
                    // Setup, Handshake and Transfer still hold lock_ while this runs, so a handler
                    // must not wait for another thread that needs this object. An exception from
                    // it is dropped here so that the queue is still emptied.
                    OnError(owner_.load(), text, static_cast<int>(code));
                } catch (...) {}
            }
        }
    } catch (...) {
        return 0;
    }
    return count;
}

void TsvSSLObject::SetError(int code, const std::string& place) {
    try {
        // Drained first, so that the error set below is the one that stays in the last-error
        // fields.
        DrainErrors(place);
        char buffer[256] = {};
        ossl_ERR_error_string(static_cast<unsigned long>(code), buffer);
        const std::string text = TrimEx(buffer) + " :: " + place;
        {
            MutexLock<TAC_CriticalSection> g(lock_);
            lastErrorCode_.store(code);
            lastErrorText_ = text;
        }
        if (OnError) OnError(owner_.load(), text, code);
    } catch (...) {}
}

void TsvSSLObject::Log(const std::string& text) {
    try {
        // Exceptions end here because ClientCertCallback logs too, and none may travel through
        // OpenSSL's C code.
        if (OnLog) OnLog(owner_.load(), text);
    } catch (...) {}
}

// ---- OpenSSL callbacks --------------------------------------------------------------------

int TsvSSLObject::PasswordCallback(char* buffer, int size, int, void* userData) {
    if (!buffer || size <= 0) return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    auto* object = static_cast<TsvSSLObject*>(userData);
    // The pointer is only compared with the registry until it is known to belong to a living
    // object.
    if (!SSLObjects().Contains(object)) return 0;
    const std::string& password = object->keyPassword_;
    // A password that does not fit is refused, not cut short. One of exactly size bytes fits,
    // since the length is returned and no terminator is needed.
    if (password.size() > static_cast<std::size_t>(size)) return 0;
    std::memcpy(buffer, password.data(), password.size());
    return static_cast<int>(password.size());
}

void TsvSSLObject::InfoCallback(const SSL* session, int where, int ret) {
    try {
        TsvSSLObject* object = nullptr;
        // The object must be registered, hold an open handle and be the one that the session
        // itself points back to; otherwise the event is dropped.
        if (!SSLObjects().FindBySession(session, object) || object->IsBroken() ||
            ossl_SSL_get_ex_data(session, 0) != object)
            return;
        std::string text;
        {
            MutexLock<TAC_CriticalSection> g(object->lock_);
            object->stateText_ = Text(ossl_SSL_state_string(session));
            object->exitFlag_.store((where & SSL_CB_EXIT) != 0);
            // For an alert, ret holds the level and the description: 0x0228 is level 2 with
            // description 40, which received gives "F/fatal HF/handshake failure READ". For other
            // events the text is the state of the handshake.
            if (where & SSL_CB_ALERT) {
                text = Text(ossl_SSL_alert_type_string(ret)) + "/" + Text(ossl_SSL_alert_type_string_long(ret)) + " " +
                       Text(ossl_SSL_alert_desc_string(ret)) + "/" + Text(ossl_SSL_alert_desc_string_long(ret));
                if (where & SSL_CB_READ)
                    text += " READ";
                else if (where & SSL_CB_WRITE)
                    text += " WRITE";
            } else {
                text = Text(ossl_SSL_state_string_long(session)) + " : " + object->stateText_;
            }
        }
        // Runs inside an OpenSSL call. A handler may ask for Shutdown, which is then put off until
        // the outermost CallScope ends.
        if (object->OnInfo) object->OnInfo(object->owner_.load(), text, where, ret);
    } catch (...) {}
}

// Leaves OpenSSL's verdict on each certificate as it is; returning 1 regardless would accept
// certificates that failed the check.
int TsvSSLObject::VerifyCallback(int preverifyOk, X509_STORE_CTX*) { return preverifyOk; }

int TsvSSLObject::ClientCertCallback(SSL* session, X509** certificate, EVP_PKEY** key) {
    if (!certificate || !key) return 0;
    *certificate = nullptr;
    *key = nullptr;
    try {
        auto* object = static_cast<TsvSSLObject*>(ossl_SSL_get_ex_data(session, 0));
        // Answering 0 lets the handshake go on without a client certificate.
        if (!SSLObjects().Contains(object)) return 0;
        object->Log("\u2022 Certificate request");
        *certificate = ossl_X509_dup(object->certificate_);
        *key = ossl_EVP_PKEY_up_ref(object->privateKey_);
        // OpenSSL takes over both and frees them later, which is why a duplicate and an extra
        // reference were made above.
        if (*certificate && *key) return 1;
        // Half a pair is not sent; what was taken for it is given back.
        if (*certificate) X509_free(*certificate);
        if (*key) EVP_PKEY_free(*key);
        *certificate = nullptr;
        *key = nullptr;
    } catch (...) {}
    return 0;
}
