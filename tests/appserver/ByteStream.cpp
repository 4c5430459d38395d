/*
 * Wraps a connected socket in the answers of ByteStream: results of recv and send become byte
 * counts, kWouldBlock, kEnded or kFailed, and a call cut short by a signal is repeated.
 */
#include "tests/appserver/ByteStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace appserver {

PlainStream::PlainStream(int fd) : fd_(fd) {}

PlainStream::~PlainStream() { ::close(fd_); }

long PlainStream::Read(char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(fd_, into, size, 0);
        if (got > 0) return static_cast<long>(got);
        // Zero from recv is the peer's close, but zero is also kWouldBlock, so it has to be turned
        // into kEnded here.
        if (got == 0) return kEnded;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
        if (errno == ECONNRESET) return kEnded;
        error_ = std::strerror(errno);
        return kFailed;
    }
}

long PlainStream::Write(const char* from, std::size_t size) {
    for (;;) {
        // With MSG_NOSIGNAL a closed peer shows as EPIPE, not as a SIGPIPE that would end the
        // process.
        const ssize_t put = ::send(fd_, from, size, MSG_NOSIGNAL);
        if (put >= 0) return static_cast<long>(put);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
        if (errno == EPIPE || errno == ECONNRESET) return kEnded;
        error_ = std::strerror(errno);
        return kFailed;
    }
}

}  // namespace appserver
