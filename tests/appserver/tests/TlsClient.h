#pragma once
// A TLS client on 127.0.0.1 for the server's tests. OpenSSL works on memory buffers and the
// client moves the bytes between them and the socket itself, so that a test decides how the
// TLS bytes are cut into writes (the handshake one byte at a time, say). The server's
// certificate is not checked: the tests are about the server's stream, not its identity.

#include "tests/appserver/AppRecord.h"
#include "tests/appserver/RecordCutter.h"
#include "tests/appserver/tests/LoopbackConnect.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace apptest {

class TlsClient {
public:
    // Connects; the handshake starts with Handshake (or the first Write or Next).
    // receiveBuffer: SO_RCVBUF in bytes before connecting (0: the system's).
    explicit TlsClient(std::uint16_t port, int receiveBuffer = 0) {
        fd_ = ConnectLoopback(port, "TlsClient", SO_RCVBUF, receiveBuffer);
        context_ = SSL_CTX_new(TLS_client_method());
        ssl_ = context_ ? SSL_new(context_) : nullptr;
        if (!ssl_) {
            SSL_CTX_free(context_);
            ::close(fd_);
            throw std::runtime_error("TlsClient: SSL_new");
        }
        // The session owns both buffers.
        SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_connect_state(ssl_);
    }
    ~TlsClient() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        if (fd_ >= 0) ::close(fd_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // TLS bytes go out in writes of at most this many bytes (0: as OpenSSL made them), with a
    // pause between two, so that the server reads them apart.
    void CutWritesInto(std::size_t bytes) { chunk_ = bytes; }

    // Runs the handshake to its end; false when it failed or the time is up.
    bool Handshake() {
        for (;;) {
            ERR_clear_error();
            const int result = SSL_do_handshake(ssl_);
            if (!Flush()) return false;
            if (result == 1) return true;
            if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ || !Pump()) return false;
        }
    }

    std::string Version() const { return SSL_get_version(ssl_); }

    void Write(std::string_view bytes) {
        if (!SSL_is_init_finished(ssl_) && !Handshake()) throw std::runtime_error("TlsClient: handshake failed");
        while (!bytes.empty()) {
            const int put = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
            if (put <= 0) throw std::runtime_error("TlsClient: SSL_write");
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        if (!Flush()) throw std::runtime_error("TlsClient: send failed");
    }

    // The next record the server sent; nothing when the connection ended or the time is up.
    std::optional<appserver::Record> Next() {
        std::string bytes;
        for (;;) {
            const appserver::RecordCutter::Step step = cutter_.Next(bytes);
            if (step == appserver::RecordCutter::Step::Record) return appserver::ReadRecord(bytes);
            if (step == appserver::RecordCutter::Step::Impossible || !ReadMore()) return std::nullopt;
        }
    }

    // Whether the server ended the connection (with or without a close_notify).
    bool ClosedByServer() {
        while (ReadMore()) {}
        return ended_;
    }

private:
    static constexpr int kWaitMs = 60000;  // only ends a test that hangs

    // Writes what OpenSSL has made to the socket.
    bool Flush() {
        char buffer[16384];
        BIO* out = SSL_get_wbio(ssl_);
        int got;
        while ((got = BIO_read(out, buffer, sizeof buffer)) > 0) {
            std::string_view bytes(buffer, static_cast<std::size_t>(got));
            while (!bytes.empty()) {
                const std::size_t size = chunk_ == 0 ? bytes.size() : std::min(chunk_, bytes.size());
                if (!SendAll(bytes.substr(0, size))) return false;
                bytes.remove_prefix(size);
                if (chunk_ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }

    bool SendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, kWaitMs) <= 0) return false;
            const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (put < 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }

    // Moves the bytes that arrive next from the socket to OpenSSL; false at the end.
    bool Pump() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0) return false;
        char buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        BIO_write(SSL_get_rbio(ssl_), buffer, static_cast<int>(got));
        return true;
    }

    // Application bytes into the cutter; false at the end of the stream or of the time.
    bool ReadMore() {
        if (!SSL_is_init_finished(ssl_) && !Handshake()) return false;
        char buffer[65536];
        for (;;) {
            ERR_clear_error();
            const int got = SSL_read(ssl_, buffer, sizeof buffer);
            Flush();  // what reading made (an alert, a key update) goes out
            if (got > 0) {
                cutter_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
                return true;
            }
            const int error = SSL_get_error(ssl_, got);
            if (error == SSL_ERROR_ZERO_RETURN) {
                ended_ = true;
                return false;
            }
            if (error != SSL_ERROR_WANT_READ || !Pump()) return false;
        }
    }

    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    std::size_t chunk_ = 0;
    appserver::RecordCutter cutter_;
    bool ended_ = false;
};

}  // namespace apptest
