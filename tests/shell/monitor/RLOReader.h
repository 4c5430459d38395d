#pragma once
// A reference reader of the remote log, written from the wire format alone: its own frame codec
// (four little-endian 32-bit fields, then the payload), a blocking POSIX socket on 127.0.0.1,
// optionally TLS through OpenSSL, and the logon, identity and echo steps a reader takes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace rloreader {

// The limit of every wait: it only ends a test that hangs.
constexpr int kHangMs = 60000;

struct Frame {
    std::int32_t code = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::string payload;
};

inline void PutLE(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::int32_t GetLE(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<std::int32_t>(v);
}

inline std::string Encode(std::int32_t code, std::int32_t param1, std::int32_t param2, const std::string& payload) {
    std::string out;
    PutLE(out, static_cast<std::int32_t>(16 + payload.size()));
    PutLE(out, code);
    PutLE(out, param1);
    PutLE(out, param2);
    return out + payload;
}

inline std::string Base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline std::string LogonText(const std::string& tag, const std::string& user, const std::string& password) {
    return "STAG:" + Base64(tag) + "\r\nAUTH:" + Base64(user + ":" + password) + "\r\n";
}

class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { Close(); }

    // Connects to 127.0.0.1:port; with ctx over TLS (verified by the context). receiveBuffer
    // above 0 shrinks the socket's receive buffer first (a reader that stalls sooner).
    bool Connect(std::uint16_t port, SSL_CTX* ctx = nullptr, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        if (!ctx) return true;
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, "localhost");
        return SSL_connect(ssl_) == 1;
    }

    bool Send(std::int32_t code, std::int32_t param1, std::int32_t param2, const std::string& payload = {}) {
        return SendRaw(Encode(code, param1, param2, payload));
    }
    bool SendRaw(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int n = ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                               : static_cast<int>(::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next frame; none when the server closed the connection or nothing came within ms.
    std::optional<Frame> Read(int ms = kHangMs) {
        while (true) {
            if (buffer_.size() >= 16) {
                const std::int32_t length = GetLE(buffer_.data());
                if (length < 16) return std::nullopt;
                if (buffer_.size() >= static_cast<std::size_t>(length)) {
                    Frame f{GetLE(buffer_.data() + 4), GetLE(buffer_.data() + 8), GetLE(buffer_.data() + 12),
                            buffer_.substr(16, static_cast<std::size_t>(length) - 16)};
                    buffer_.erase(0, static_cast<std::size_t>(length));
                    return f;
                }
            }
            if (!Fill(ms)) return std::nullopt;
        }
    }
    // Waits until the server closes the connection (true) or the hang limit passes.
    bool WaitClosed(int ms = kHangMs) {
        while (Fill(ms)) buffer_.clear();
        return closed_;
    }
    // Bytes have arrived and wait to be read.
    bool HasInput() {
        if (!buffer_.empty() || (ssl_ && SSL_pending(ssl_) > 0)) return true;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Logon, the identity frame and (when echo) its echo; the identity frame, none when refused.
    std::optional<Frame> LogOn(const std::string& tag, const std::string& user, const std::string& password,
                               bool echo = true) {
        if (!Send(-1, 0, 0, LogonText(tag, user, password))) return std::nullopt;
        std::optional<Frame> identity = Read();
        if (!identity || identity->code != -2) return std::nullopt;
        if (echo && !Send(-3, identity->param1, 0, identity->payload)) return std::nullopt;
        return identity;
    }

    void Close() {
        if (ssl_) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    bool Fill(int ms) {
        if (closed_) return false;
        if (!(ssl_ && SSL_pending(ssl_) > 0)) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return false;
        }
        char chunk[65536];
        const int n =
            ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    std::string buffer_;
    bool closed_ = false;
};

}  // namespace rloreader
