/*
 * Runs the server's end of TLS over a non-blocking descriptor. Read and Write first push the
 * handshake on, and go on to application data once it has completed. A call that gets nowhere ends
 * in Failure, which sorts OpenSSL's answer into would-block, ended or failed and notes the
 * direction to wait for; Events turns those notes into poll flags. OpenSSL's error queue belongs
 * to the thread and so is shared by its connections, which is why each operation clears it first.
 */
#include "tests/appserver/TlsStream.h"

#include <openssl/err.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace appserver {

namespace {

// Every error waiting in this thread's OpenSSL queue, oldest first; the queue ends empty.
std::string TakeErrors() {
    std::string text;
    char line[256];
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

short EventsOf(bool readable, bool writable) {
    return static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
}

}  // namespace

TlsContext::TlsContext(const std::string& certificateFile, const std::string& keyFile) {
    // An error left by earlier work on this thread would otherwise be reported as the reason for a
    // failure here.
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_) throw std::runtime_error("TlsContext: SSL_CTX_new: " + TakeErrors());
    // The destructor does not run when a constructor throws, so the context is freed here, after
    // the reason has been read from the queue.
    const auto fail = [&](const std::string& what) {
        const std::string reason = TakeErrors();
        SSL_CTX_free(context_);
        context_ = nullptr;
        throw std::runtime_error("TlsContext: " + what + ": " + reason);
    };
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // A client that drops the connection without a close_notify has simply gone away.
    SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The server's writes take what fits and retry the rest from wherever its buffer is then.
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(context_, certificateFile.c_str()) != 1)
        fail("сертификат " + certificateFile);
    if (SSL_CTX_use_PrivateKey_file(context_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) fail("ключ " + keyFile);
    if (SSL_CTX_check_private_key(context_) != 1) fail("ключ " + keyFile + " не подходит к сертификату");
}

TlsContext::~TlsContext() { SSL_CTX_free(context_); }

TlsStream::TlsStream(int fd, const TlsContext& context) : fd_(fd) {
    ERR_clear_error();
    ssl_ = SSL_new(context.Get());
    // The stream owns fd from the first line on, so a failure closes it as well; SSL_free accepts
    // the null left by a failed SSL_new.
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
        const std::string reason = TakeErrors();
        SSL_free(ssl_);
        ::close(fd_);
        throw std::runtime_error("TlsStream: SSL_new: " + reason);
    }
    SSL_set_accept_state(ssl_);
}

TlsStream::~TlsStream() {
    // A close_notify when the session got that far; the server does not wait for the answer.
    if (established_ && !(SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN)) {
        // SSL_shutdown may fail on a socket that is gone or full; what it queues is dropped, lest
        // the thread's next connection take it for its own.
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    SSL_free(ssl_);
    ::close(fd_);
}

// Must directly follow the failed call: SSL_get_error reads the thread's error queue, and errno is
// saved before anything else can change it.
long TlsStream::Failure(int result, const char* place, Wait& wait) {
    const int saved = errno;
    const int code = SSL_get_error(ssl_, result);
    switch (code) {
        case SSL_ERROR_WANT_READ: wait = Wait::Readable; return kWouldBlock;
        case SSL_ERROR_WANT_WRITE: wait = Wait::Writable; return kWouldBlock;
        // With SSL_OP_IGNORE_UNEXPECTED_EOF set, a bare end of the connection arrives here too,
        // not only a close_notify.
        case SSL_ERROR_ZERO_RETURN: ERR_clear_error(); return kEnded;
        case SSL_ERROR_SYSCALL: {
            const std::string queued = TakeErrors();
            // The callers zero errno before the OpenSSL call, so 0 here means that no system call
            // reported an error; an old value would turn a plain disconnect into a failure.
            if (queued.empty() && (saved == 0 || saved == ECONNRESET || saved == EPIPE))
                return kEnded;  // the peer went away
            error_ = std::string(place) + ": " + (queued.empty() ? std::strerror(saved) : queued);
            return kFailed;
        }
        default: {
            const std::string queued = TakeErrors();
            error_ = std::string(place) + ": " + (queued.empty() ? "SSL_get_error " + std::to_string(code) : queued);
            return kFailed;
        }
    }
}

long TlsStream::Handshake() {
    // Read and Write come through here on each call, so a completed handshake costs only this
    // test.
    if (established_) return 1;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        established_ = true;
        handshakeWait_ = Wait::Nothing;
        return 1;
    }
    return Failure(result, "TLS handshake", handshakeWait_);
}

long TlsStream::Read(char* into, std::size_t size) {
    const long handshake = Handshake();
    // Would-block, ended and failed pass to the caller unchanged; only 1 lets the read go on.
    if (handshake != 1) return handshake;
    // SSL_read takes an int, so a larger size is cut to what fits and the caller sees a short
    // read.
    const int limit = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
    ERR_clear_error();
    errno = 0;
    const int got = SSL_read(ssl_, into, limit);
    if (got > 0) {
        readWait_ = Wait::Nothing;
        return got;
    }
    return Failure(got, "SSL_read", readWait_);
}

long TlsStream::Write(const char* from, std::size_t size) {
    const long handshake = Handshake();
    if (handshake != 1) return handshake;
    // SSL_write has no defined behaviour for zero bytes; an empty write still drives the handshake
    // above.
    if (size == 0) return 0;
    const int limit = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
    ERR_clear_error();
    errno = 0;
    const int put = SSL_write(ssl_, from, limit);
    if (put > 0) {
        writeWait_ = Wait::Nothing;
        return put;
    }
    return Failure(put, "SSL_write", writeWait_);
}

short TlsStream::Events(bool wantRead, bool wantWrite) const {
    if (!established_) {
        // Whoever drives the handshake, it waits for what its last step asked for.
        if (!wantRead && !wantWrite) return 0;
        // The wait starts as Readable, so a new connection is polled for POLLIN even when the
        // caller only wants to write.
        return EventsOf(handshakeWait_ != Wait::Writable, handshakeWait_ == Wait::Writable);
    }
    // A direction that OpenSSL has blocked on the opposite one is polled for that one instead.
    // With wantRead alone and readWait_ Writable the answer is POLLOUT only; asking for POLLIN as
    // well could wake the loop again and again with no progress.
    const bool readNeedsWrite = wantRead && readWait_ == Wait::Writable;
    const bool writeNeedsRead = wantWrite && writeWait_ == Wait::Readable;
    return EventsOf((wantRead && !readNeedsWrite) || writeNeedsRead, (wantWrite && !writeNeedsRead) || readNeedsWrite);
}

std::string TlsStream::Security() const {
    if (!established_) return {};
    return std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
}

}  // namespace appserver
