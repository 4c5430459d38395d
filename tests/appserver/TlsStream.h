#pragma once
// The server side of TLS over one accepted connection, as a ByteStream: non-blocking from the
// first byte. The handshake runs inside the Read and Write calls that the server's poll loop
// makes anyway; when OpenSSL has to wait for the socket (WANT_READ or WANT_WRITE, during the
// handshake or later), the call answers kWouldBlock and Events() tells the loop which
// direction to wait for.

#include "tests/appserver/ByteStream.h"

#include <openssl/ssl.h>

#include <string>

namespace appserver {

// The certificate chain and private key (PEM files) every TLS connection of a server presents.
class TlsContext {
public:
    // Raises std::runtime_error naming the file that could not be used.
    TlsContext(const std::string& certificateFile, const std::string& keyFile);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* Get() const { return context_; }

private:
    SSL_CTX* context_ = nullptr;
};

// Owns and closes the descriptor; the context must outlive the stream.
class TlsStream : public ByteStream {
public:
    // Raises std::runtime_error when no session can be made (the descriptor is then closed).
    TlsStream(int fd, const TlsContext& context);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    int Handle() const override { return fd_; }
    long Read(char* into, std::size_t size) override;
    long Write(const char* from, std::size_t size) override;
    std::string Error() const override { return error_; }
    short Events(bool wantRead, bool wantWrite) const override;
    std::string Security() const override;

private:
    // What a call that could not go on waits for.
    enum class Wait { Nothing, Readable, Writable };

    // One handshake step; kWouldBlock until it has completed, then 1.
    long Handshake();
    // The answer to a failed OpenSSL call; the wait it needs goes to `wait`.
    long Failure(int result, const char* place, Wait& wait);

    int fd_;
    SSL* ssl_ = nullptr;
    bool established_ = false;
    Wait handshakeWait_ = Wait::Readable;  // the client speaks first
    Wait readWait_ = Wait::Nothing;
    Wait writeWait_ = Wait::Nothing;
    std::string error_;
};

}  // namespace appserver
