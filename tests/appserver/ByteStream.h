#pragma once
// One connection's byte stream as the server sees it. The server reads and writes only through
// this interface, so that a TLS layer (TlsStream.h) sits over the same socket without the
// server changing; the plain stream is the socket itself.

#include <poll.h>

#include <cstddef>
#include <string>

namespace appserver {

class ByteStream {
public:
    // Answers of Read and Write besides a byte count.
    static constexpr long kWouldBlock = 0;
    static constexpr long kEnded = -1;   // the peer closed the stream
    static constexpr long kFailed = -2;  // see Error()

    virtual ~ByteStream() = default;

    // The descriptor to wait on with poll().
    virtual int Handle() const = 0;
    // Bytes read (> 0), or one of the answers above; never blocks.
    virtual long Read(char* into, std::size_t size) = 0;
    // Bytes written (> 0), or one of the answers above; never blocks.
    virtual long Write(const char* from, std::size_t size) = 0;
    // The text of the last kFailed.
    virtual std::string Error() const = 0;
    // The poll() events to wait for so that reading (wantRead) and writing (wantWrite) can go
    // on. A TLS stream may first need the other direction: its handshake, or a record that a
    // write has to read past.
    virtual short Events(bool wantRead, bool wantWrite) const {
        return static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    }
    // The protocol that secures the stream once it is established ("TLSv1.3 TLS_AES_..."),
    // empty for a plain stream and before the handshake has completed.
    virtual std::string Security() const { return {}; }
};

// A non-blocking TCP socket; owns and closes the descriptor.
class PlainStream : public ByteStream {
public:
    explicit PlainStream(int fd);
    ~PlainStream() override;
    PlainStream(const PlainStream&) = delete;
    PlainStream& operator=(const PlainStream&) = delete;

    int Handle() const override { return fd_; }
    long Read(char* into, std::size_t size) override;
    long Write(const char* from, std::size_t size) override;
    std::string Error() const override { return error_; }

private:
    int fd_;
    std::string error_;
};

}  // namespace appserver
