#pragma once
// A relay on 127.0.0.1 that passes one connection at a time to a target port and cuts what the
// target sends, as a network may: every chunk it reads from the target reaches the client in
// two writes, the last few bytes a moment after the rest. A reader that keeps bytes of its own
// between socket events (a TLS session holding part of a record) must not wait for more bytes
// that never come.

#include "tests/net/peers/ScriptedPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace realpeers {

class CuttingRelay {
public:
    // The last `tail` bytes of each chunk follow after `pauseMs`.
    CuttingRelay(std::uint16_t target, std::size_t tail, int pauseMs)
        : target_(target), tail_(tail), pauseMs_(pauseMs) {
        listen_ = scriptedpeers::ListenLoopback(port_);
        if (listen_ >= 0 && pipe2(wake_, O_CLOEXEC) == 0) thread_ = std::thread([this] { Run(); });
    }
    ~CuttingRelay() {
        if (thread_.joinable()) {
            const char stop = 1;
            if (write(wake_[1], &stop, 1) < 0) {
                // The thread then ends at its next poll time-out.
            }
            thread_.join();
        }
        for (const int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0) close(fd);
    }
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    // 0 when the relay could not listen.
    std::uint16_t Port() const { return thread_.joinable() ? port_ : 0; }

private:
    void Run() {
        for (;;) {
            pollfd p[2] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            if (poll(p, 2, 1000) < 0 || p[0].revents) return;
            if (!(p[1].revents & POLLIN)) continue;
            const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = Connect();
            const bool stop = server >= 0 && Relay(client, server);
            close(client);
            if (server >= 0) close(server);
            if (stop) return;
        }
    }

    int Connect() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(target_);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (fd >= 0) close(fd);
            return -1;
        }
        return fd;
    }

    static bool SendAll(int fd, const char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t put = send(fd, bytes, size, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes += put;
            size -= static_cast<std::size_t>(put);
        }
        return true;
    }

    // Until either side ends; true when the relay is told to stop.
    bool Relay(int client, int server) {
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char buffer[65536];
        for (;;) {
            pollfd p[3] = {{wake_[0], POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 3, 1000) < 0 || p[0].revents) return true;
            if (p[1].revents) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0 || !SendAll(server, buffer, static_cast<std::size_t>(got))) return false;
            }
            if (p[2].revents) {
                const ssize_t got = recv(server, buffer, sizeof buffer, 0);
                if (got <= 0) return false;
                const std::size_t size = static_cast<std::size_t>(got);
                const std::size_t head = size > tail_ ? size - tail_ : 0;
                if (head > 0 && !SendAll(client, buffer, head)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
                if (!SendAll(client, buffer + head, size - head)) return false;
            }
        }
    }

    const std::uint16_t target_;
    const std::size_t tail_;
    const int pauseMs_;
    std::uint16_t port_ = 0;
    int listen_ = -1;
    int wake_[2] = {-1, -1};  // the destructor's stop signal
    // Serves the connections one after another.
    std::thread thread_;
};

}  // namespace realpeers
