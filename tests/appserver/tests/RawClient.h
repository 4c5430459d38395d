#pragma once
// A plain client socket on 127.0.0.1 for the server's tests: writes bytes exactly as told and
// reads the server's records back with a deadline.

#include "tests/appserver/AppRecord.h"
#include "tests/appserver/RecordCutter.h"
#include "tests/appserver/tests/LoopbackConnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace apptest {

using appserver::EncodeRecord;
using appserver::ReadRecord;
using appserver::Record;
using appserver::RecordCutter;
using appserver::RecordSpec;

// The limit of every wait for the server; it only ends a test that hangs.
constexpr int kWaitMs = 60000;

class RawClient {
public:
    explicit RawClient(std::uint16_t port, int sendBuffer = 0)
        : fd_(ConnectLoopback(port, "RawClient", SO_SNDBUF, sendBuffer)) {}
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    int fd() const { return fd_; }

    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, kWaitMs) <= 0) throw std::runtime_error("RawClient: write timed out");
            const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (put < 0) throw std::runtime_error("RawClient: send failed");
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    // Writes without waiting; the number of bytes the socket took.
    std::size_t WriteSome(std::string_view bytes) {
        const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return put > 0 ? static_cast<std::size_t>(put) : 0;
    }

    // The next record the server sent; nothing when the connection ended or the time is up.
    std::optional<Record> Next() {
        std::string bytes;
        for (;;) {
            const RecordCutter::Step step = cutter_.Next(bytes);
            if (step == RecordCutter::Step::Record) return ReadRecord(bytes);
            if (step == RecordCutter::Step::Impossible || !ReadMore()) return std::nullopt;
        }
    }

    // Raw bytes until the server closes the connection (or the time is up).
    std::string ReadToEnd() {
        while (ReadMore()) {}
        return std::string(cutter_.Pending());
    }

    // Whether the server closed the connection; bytes before the end are dropped.
    bool ClosedByServer() {
        while (ReadMore()) {}
        return ended_;
    }

private:
    bool ReadMore() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0) return false;
        char buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        cutter_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        return true;
    }

    int fd_ = -1;
    RecordCutter cutter_;
    bool ended_ = false;
};

// A record's bytes with the given kind, code and number.
inline std::string Bytes(std::string clas, std::string tip, std::uint16_t n, std::string data = {},
                         std::uint8_t ver = 1) {
    RecordSpec rs;
    rs.ver = ver;
    rs.clas = std::move(clas);
    rs.tip = std::move(tip);
    rs.data = std::move(data);
    return EncodeRecord(rs, n);
}

// A version-3 record addressed as a terminal addresses it: to `server`, of the service `wservis`.
inline std::string Addressed(std::string clas, std::string tip, std::uint16_t n, std::string data, std::string wservis,
                             std::string server = "APSERV") {
    RecordSpec rs;
    rs.ver = 3;
    rs.clas = std::move(clas);
    rs.tip = std::move(tip);
    rs.wservis = std::move(wservis);
    rs.server = std::move(server);
    rs.sourN = -2;
    rs.sourA = -2;
    rs.data = std::move(data);
    return EncodeRecord(rs, n);
}

}  // namespace apptest
