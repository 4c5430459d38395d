#pragma once
// Plain peers on 127.0.0.1 run by the test program itself: an echo server, and a server
// that plays a script on the first connection (a proxy that answers exactly as a test needs,
// including the answers no real proxy gives).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scriptedpeers {

// A listening socket on 127.0.0.1 with a port of the system's choice; -1 on failure.
inline int ListenLoopback(std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Echoes every byte on every connection until the object goes.
class EchoPeer {
public:
    EchoPeer() {
        listen_ = ListenLoopback(port_);
        if (listen_ >= 0 && pipe2(wake_, O_CLOEXEC) == 0) thread_ = std::thread([this] { Run(); });
    }
    ~EchoPeer() {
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
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    bool Started() const { return thread_.joinable(); }
    std::uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

private:
    void Run() {
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const int c : clients) fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    clients.push_back(c);
                    ++accepted_;
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buffer[4096];
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || send(fds[i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
                    close(fds[i].fd);
                    clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                }
            }
        }
        for (const int c : clients) close(c);
    }

    int listen_ = -1;
    int wake_[2] = {-1, -1};  // the destructor's stop signal
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;  // accepts and echoes
};

// One connection of a scripted peer, as its script sees it.
class Conversation {
public:
    explicit Conversation(int fd) : fd_(fd) {}

    // Exactly n bytes, or what came before the peer closed or 10 s passed.
    std::string Read(std::size_t n) {
        std::string bytes;
        while (bytes.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            char buffer[4096];
            const ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    // Up to and with the first occurrence of end.
    std::string ReadUntil(const std::string& end) {
        std::string bytes;
        while (bytes.find(end) == std::string::npos) {
            const std::string one = Read(1);
            if (one.empty()) break;
            bytes += one;
        }
        return bytes;
    }
    void Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Waits until the peer closes (or 10 s pass).
    void WaitClosed() {
        while (!Read(4096).empty()) {}
    }

private:
    int fd_;
};

// Plays script on the first connection, then keeps it open until the peer closes it or the
// object goes. What the script notes is kept for the test.
class ScriptedPeer {
public:
    using Script = std::function<void(Conversation& talk, ScriptedPeer& peer)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        listen_ = ListenLoopback(port_);
        if (listen_ >= 0) thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        // Unblocks an accept or a read of the script.
        shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> g(lock_);
            if (client_ >= 0) shutdown(client_, SHUT_RDWR);
        }
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) close(listen_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> g(lock_);
        notes_.push_back(what);
    }
    std::vector<std::string> Notes() {
        std::lock_guard<std::mutex> g(lock_);
        return notes_;
    }
    bool Done() const { return done_.load(); }

private:
    void Run() {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        {
            std::lock_guard<std::mutex> g(lock_);
            client_ = fd;
        }
        Conversation talk(fd);
        script_(talk, *this);
        done_ = true;
        talk.WaitClosed();
        std::lock_guard<std::mutex> g(lock_);
        close(fd);
        client_ = -1;
    }

    Script script_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::mutex lock_;  // client_ and notes_, shared with the test's thread
    int client_ = -1;
    std::vector<std::string> notes_;
    std::atomic<bool> done_{false};
    std::thread thread_;  // accepts the one connection and plays the script
};

}  // namespace scriptedpeers
