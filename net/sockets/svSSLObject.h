#pragma once
// The TLS state of one socket over OpenSSL (through the ossl_* binding): the context built
// from the socket's TLS settings, the session on the socket's handle, one non-blocking
// handshake step at a time, reads and writes, and OpenSSL's state changes, alerts and errors
// handed to the owning socket through three callbacks.
//
// A client that is given a CA file or path verifies the server's chain and its host name
// (SetVerifyHost) and fails the handshake when they do not hold; without one the handshake
// goes on and the socket logs the peer as unverified.
//
// Threads: the socket's event thread runs the handshake and the reads, the sending thread
// the writes (the socket serialises the two); a close on another thread may shut the session
// down at any time. OpenSSL runs the callbacks on the thread of the call that triggered them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <openssl/ssl.h>

#include "foundation/ThreadSafety.h"
#include "foundation/acSyncObjs.h"
#include "foundation/mxTypes.h"
#include "net/sockets/svSSLChannel.h"

class TsvBaseSocket;

// Protocol method types.
inline constexpr std::uint8_t SSL_METHOD_SSLV2 = 1;
inline constexpr std::uint8_t SSL_METHOD_SSLV3 = 2;
inline constexpr std::uint8_t SSL_METHOD_SSLV23 = 3;
inline constexpr std::uint8_t SSL_METHOD_TLSV1 = 4;
inline constexpr std::uint8_t SSL_METHOD_TLSV1_1 = 5;
inline constexpr std::uint8_t SSL_METHOD_TLSV1_2 = 6;
inline constexpr std::uint8_t SSL_METHOD_TLSV1_3 = 7;
inline constexpr std::uint8_t SSL_METHOD_DTLSV1 = 8;
inline constexpr std::uint8_t SSL_METHOD_DTLSV1_2 = 9;
inline constexpr std::uint8_t SSL_METHOD_DTLSV1_3 = 10;
inline constexpr std::uint8_t SSL_METHOD_DTLS = 11;
// The newest version both sides speak, TLS 1.2 at the least.
inline constexpr std::uint8_t SSL_METHOD_AUTO = 12;

// Sides.
inline constexpr std::uint8_t SSL_SIDE_NONE = 0;  // an accepted connection
inline constexpr std::uint8_t SSL_SIDE_CLIENT = 1;
inline constexpr std::uint8_t SSL_SIDE_SERVER = 2;
inline constexpr std::uint8_t SSL_SIDE_BOTH = 3;

// Verification option bits (a server's demands on its clients).
inline constexpr std::uint8_t SSL_VERIFY_OPT_PEER = 1;
inline constexpr std::uint8_t SSL_VERIFY_OPT_FAIL_IF_NO_PEER_CERT = 2;
inline constexpr std::uint8_t SSL_VERIFY_OPT_CLIENT_ONCE = 4;

// The default of every file setting: a text of the one character NUL, which counts as not given.
inline const std::string SSL_NUL_TEXT(1, '\0');

class TsvSSLObject : public TsvSSLChannel {
public:
    using InfoProc = std::function<void(TsvBaseSocket* owner, const std::string& text, int where, int ret)>;
    using LogProc = std::function<void(TsvBaseSocket* owner, const std::string& text)>;
    using ErrorProc = std::function<void(TsvBaseSocket* owner, const std::string& text, int code)>;

    TsvSSLObject();
    ~TsvSSLObject() override;
    TsvSSLObject(const TsvSSLObject&) = delete;
    TsvSSLObject& operator=(const TsvSSLObject&) = delete;

    // Builds the context and a session from the settings; false when no context could be made
    // (then every later step fails softly). File settings that are empty or the NUL text are
    // not given.
    bool Setup(TsvBaseSocket* owner, std::uint8_t methodType, std::uint8_t side, std::uint8_t verifyOptions,
               std::int32_t verifyDepth, const std::string& caFile, const std::string& caPath,
               const std::string& certFile, const std::string& keyFile, const std::string& keyPassword,
               const std::string& dhParamsFile);
    // Frees the session and the context and restores the defaults of everything they carry.
    void Reset();
    // A session on context for socket, unless there is one; attaches socket unless one is.
    bool AttachSocket(SSL_CTX* context, TSocket socket);
    // One handshake step: true once the handshake has completed.
    bool Connect(TSocket socket);
    // One server-side step for an accepted connection, on the listening socket's context.
    bool Accept(TsvBaseSocket* listener, SSL_CTX* listenContext, TSocket socket);
    // A server's demands on its clients' certificates, from the verify options and depth.
    void SetVerify();
    // The name (or dotted address) the server's certificate must carry when verifying.
    void SetVerifyHost(const std::string& host);
    // A CA file or path is given on a client: the server is verified.
    bool VerifiesPeer() const { return verifyPeer_; }

    // TsvSSLChannel
    bool IsReady() const override;
    bool IsActive() const override;
    bool IsConnected() const override { return connected_.load(); }
    bool IsFailed() const override { return failed_.load(); }
    // The last handshake step, read or write ended in an error that retrying cannot clear
    // (by SSL_get_error), or an exception escaped OpenSSL.
    bool IsFatalError() const override;
    void SetUseTLS(bool on) override { useTLS_.store(on); }
    TSocket Socket() const override { return socket_.load(); }
    int Read(void* buffer, int size) override;
    int Pending() const override;
    int Write(const void* data, int size) override;
    // Closes the session (SSL_shutdown on a client or server) and frees it and the context.
    void Shutdown() override;

    // No session, a failed object, or a handle that is no socket.
    bool IsBroken() const;
    // Peer subject and issuer from the peer's certificate; SSL_get_verify_result.
    long GetPeerInfo();

    void RestartAcceptTimer();
    std::uint64_t AcceptElapsed();
    void RestartConnectTimer();
    std::uint64_t ConnectElapsed();
    // The library's version text and number ("... :: 30000130").
    static std::string VersionText();
    // The session's protocol version and cipher.
    std::string SessionText() const;

    // Reports every error waiting in this thread's OpenSSL queue through on-error, with place;
    // the count.
    int DrainErrors(const std::string& place);
    // Drains, then records and reports code at place.
    void SetError(int code, const std::string& place);

    // The text of an X.509 name: "\SN=value " per entry.
    static std::string NameText(const X509_NAME* name);

    SSL* Session() const { return session_.load(); }
    SSL_CTX* Context() const { return context_.load(); }
    TsvBaseSocket* Owner() const { return owner_.load(); }
    std::uint8_t MethodType() const { return methodType_; }
    std::uint8_t Side() const { return side_; }
    std::string PeerSubject() const;
    std::string PeerIssuer() const;
    std::string Version() const;
    std::string Cipher() const;
    std::int32_t LastErrorCode() const { return lastErrorCode_.load(); }
    std::string LastErrorText() const;
    std::string StateText() const;
    bool ExitFlag() const { return exitFlag_.load(); }
    bool HandshakeRunning() const { return handshakeRunning_.load(); }
    // Loading steps of the last Setup that failed.
    bool CAFailed() const { return caFailed_; }
    bool CertFailed() const { return certFailed_; }
    bool KeyFailed() const { return keyFailed_; }
    bool DHFailed() const { return dhFailed_; }
    X509* Certificate() const { return certificate_; }
    EVP_PKEY* PrivateKey() const { return privateKey_; }
    const std::string& KeyPassword() const { return keyPassword_; }

    // Milliseconds given to the two handshake stopwatches.
    std::int32_t StopwatchLimit = 10000;
    // Handshake steps run by the socket (shown in its event texts).
    std::atomic<std::int32_t> HandshakeCount{0};
    // Set by the owning socket; each receives the owner first.
    InfoProc OnInfo;
    LogProc OnLog;
    ErrorProc OnError;

    // OpenSSL callbacks (public so that the binding's C interfaces can name them).
    static int PasswordCallback(char* buffer, int size, int rwflag, void* userData);
    static void InfoCallback(const SSL* session, int where, int ret);
    static int VerifyCallback(int preverifyOk, X509_STORE_CTX* store);
    static int ClientCertCallback(SSL* session, X509** certificate, EVP_PKEY** key);

private:
    // Counts the OpenSSL calls in progress on this object, so that a shutdown asked for from a
    // callback inside one waits until the call has returned.
    class CallScope;
    void ResetLocked() REQUIRES(lock_);
    void ShutdownLocked() REQUIRES(lock_);
    void Log(const std::string& text);
    // The SSL_get_error verdict of a handshake, read or write result, kept for IsFatalError.
    void NoteResult(SSL* session, int result);
    // One handshake step of either side on context: claim runs before the session is attached
    // to the handle, call makes the step; the error queue is emptied before and drained after,
    // an exception marks the object failed. True once the handshake has completed.
    template <class Claim>
    bool Handshake(SSL_CTX* context, TSocket socket, const char* place, const Claim& claim, int (*call)(SSL*))
        REQUIRES(lock_);
    // One read or write of the session under the lock: the error queue emptied before and
    // drained after, an exception marking the object failed.
    template <class Call>
    int Transfer(const char* place, bool usable, const Call& call);
    void RefreshTexts() REQUIRES(lock_);
    void ApplyVerification(SSL* session) REQUIRES(lock_);
    // A copy of one of the texts, taken under lock_: another thread may be refreshing it.
    std::string TextCopy(const std::string TsvSSLObject::*text) const;

    // Guards the context, the session and the texts against a close on another thread;
    // recursive, for the callbacks that run inside a call on the same thread.
    mutable TAC_CriticalSection lock_{"SSLObject"};
    int callDepth_ GUARDED_BY(lock_) = 0;             // OpenSSL calls in progress
    bool shutdownPending_ GUARDED_BY(lock_) = false;  // a shutdown waits for them
    bool shuttingDown_ GUARDED_BY(lock_) = false;     // a shutdown runs

    std::atomic<TsvBaseSocket*> owner_{nullptr};
    std::atomic<bool> useTLS_{false};
    std::uint8_t methodType_ = SSL_METHOD_AUTO;
    std::uint8_t side_ = SSL_SIDE_NONE;
    std::uint8_t verifyOptions_ = 0;
    std::int32_t verifyDepth_ = 1;
    std::atomic<SSL_CTX*> context_{nullptr};
    std::atomic<SSL*> session_{nullptr};
    std::atomic<TSocket> socket_{INVALID_SOCKET};
    std::string peerSubject_ GUARDED_BY(lock_);
    std::string peerIssuer_ GUARDED_BY(lock_);
    std::string version_ GUARDED_BY(lock_);
    std::string cipher_ GUARDED_BY(lock_);
    std::atomic<std::int32_t> lastErrorCode_{0};
    std::string lastErrorText_ GUARDED_BY(lock_);
    std::atomic<int> lastResult_{SSL_ERROR_NONE};
    std::string stateText_ GUARDED_BY(lock_);
    std::atomic<bool> exitFlag_{false};
    std::atomic<bool> handshakeRunning_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> failed_{false};
    std::string caFile_ = SSL_NUL_TEXT;
    std::string caPath_ = SSL_NUL_TEXT;
    std::string certFile_ = SSL_NUL_TEXT;
    std::string keyFile_ = SSL_NUL_TEXT;
    std::string keyPassword_;
    std::string dhParamsFile_ = SSL_NUL_TEXT;
    int keyFileType_ = SSL_FILETYPE_PEM;
    X509* certificate_ = nullptr;     // the context's, not owned
    EVP_PKEY* privateKey_ = nullptr;  // the context's, not owned
    bool caFailed_ = false;
    bool certFailed_ = false;
    bool keyFailed_ = false;
    bool dhFailed_ = false;
    bool verifyPeer_ = false;
    std::string verifyHost_ GUARDED_BY(lock_);
    TTickTimeout acceptWatch_ GUARDED_BY(lock_);
    TTickTimeout connectWatch_ GUARDED_BY(lock_);
};
