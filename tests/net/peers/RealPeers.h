#pragma once
// Real peers for the client-socket tests, started and stopped by the tests themselves on
// 127.0.0.1 with ports chosen free at run time:
// - throwaway certificates made with the openssl command in a temporary folder;
// - `openssl s_server -rev` (a TLS peer that echoes each line reversed);
// - tinyproxy as the HTTP-CONNECT proxy, with or without Basic authorisation;
// - dante (danted) as the SOCKS5 proxy without authorisation, and microsocks as the SOCKS5
//   proxy with user name and password (it takes them from its arguments: no test touches the
//   system's users).
// Every program comes from a Debian package that scripts/install-deps installs; a test whose
// peer does not start fails with a message that names the package (see Missing).
// A peer is stopped with its object, also when the test fails; it is told to die with the
// test's thread too, where the program keeps that setting.

#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace realpeers {

using testsupport::Run;
using testsupport::TestCertificates;

// A port on 127.0.0.1 that nothing listens on right now.
inline std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// The kernel's inode of the socket that listens on 127.0.0.1:port, 0 when none does; read
// from the kernel's table, so that no probe connection reaches the peer.
inline unsigned long ListeningInode(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == wanted && state == "0A") return inode;
    }
    return 0;
}

// Whether process pid holds the socket of that inode: the listener is the peer's own, not
// that of a test running beside this one that took the port meanwhile.
inline bool HoldsSocket(pid_t pid, unsigned long inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string() == wanted) return true;
    }
    return false;
}

// The failure text of a peer program that did not start: it names the package that brings it.
inline std::string Missing(const std::string& program, const std::string& package) {
    return program + " did not start: it comes with the Debian package " + package +
           ", which scripts/install-deps installs (the peer's log is in its temporary folder)";
}

// A program that runs beside the test until the object goes.
class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { Stop(); }

    // Starts argv with its output in log and waits until it listens on port (false when it
    // ended, or did not listen within a limit that only ends a hung start; it is stopped then).
    bool Start(const std::vector<std::string>& argv, const std::string& log, std::uint16_t port) {
        Stop();
        const std::vector<char*> args = testsupport::ExecArguments(argv);
        pid_ = fork();
        if (pid_ == 0) {
            // A group of its own, so that its helpers stop with it.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0) dup2(null, 0);
            testsupport::ExecLogged(args, log);
        }
        if (pid_ < 0) return false;
        setpgid(pid_, pid_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            const unsigned long inode = ListeningInode(port);
            if (inode != 0 && HoldsSocket(pid_, inode)) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Stop();
        return false;
    }

    // Asks the group to end, then forces it after 3 s.
    void Stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Helpers that outlive the leader (dante's children) go with the group.
        kill(-pid_, SIGKILL);
        pid_ = -1;
    }

    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Starts a peer on a free port, trying another port when one was taken meanwhile.
template <class StartOn>
std::uint16_t StartOnFreePort(StartOn start) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint16_t port = FreePort();
        if (port != 0 && start(port)) return port;
    }
    return 0;
}

// openssl s_server on 127.0.0.1 with one of the certificates, echoing each line reversed.
class TlsServer {
public:
    // certificate: "server" or "wrongname".
    bool Start(const TestCertificates& certificates, const std::string& certificate = "server") {
        port_ = StartOnFreePort([&](std::uint16_t port) {
            return process_.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                   certificates.File(certificate + ".pem"), "-key",
                                   certificates.File(certificate + ".key"), "-rev", "-quiet"},
                                  log_.file("s_server.log"), port);
        });
        return port_ != 0;
    }
    std::uint16_t Port() const { return port_; }

private:
    testsupport::TempDir log_;
    PeerProcess process_;
    std::uint16_t port_ = 0;
};

// tinyproxy, allowing CONNECT to any port; with Basic authorisation when a user is given.
class TinyProxy {
public:
    bool Start(const std::string& user = {}, const std::string& password = {}) {
        port_ = StartOnFreePort([&](std::uint16_t port) {
            std::string config = "Port " + std::to_string(port) +
                                 "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Error\nAllow 127.0.0.1\n";
            if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
            testsupport::WriteBytes(dir_.file("tinyproxy.conf"), config);
            return process_.Start({"tinyproxy", "-d", "-c", dir_.file("tinyproxy.conf")}, dir_.file("tinyproxy.log"),
                                  port);
        });
        return port_ != 0;
    }
    std::uint16_t Port() const { return port_; }

private:
    testsupport::TempDir dir_;
    PeerProcess process_;
    std::uint16_t port_ = 0;
};

// danted on 127.0.0.1 without authorisation, passing connects to any address.
class Dante {
public:
    bool Start() {
        port_ = StartOnFreePort([&](std::uint16_t port) {
            const std::string config =
                "logoutput: stderr\n"
                "internal: 127.0.0.1 port = " +
                std::to_string(port) +
                "\n"
                "external: 127.0.0.1\n"
                "clientmethod: none\n"
                "socksmethod: none\n"
                "user.privileged: root\n"
                "user.unprivileged: nobody\n"
                "client pass {\n"
                "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                "  log: error\n"
                "}\n"
                "socks pass {\n"
                "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                "  command: connect\n"
                "  log: error\n"
                "}\n";
            testsupport::WriteBytes(dir_.file("danted.conf"), config);
            return process_.Start({"danted", "-f", dir_.file("danted.conf"), "-p", dir_.file("danted.pid")},
                                  dir_.file("danted.log"), port);
        });
        return port_ != 0;
    }
    std::uint16_t Port() const { return port_; }

private:
    testsupport::TempDir dir_;
    PeerProcess process_;
    std::uint16_t port_ = 0;
};

// microsocks on 127.0.0.1: a SOCKS5 proxy that asks for the user name and password given
// (and refuses clients that offer no user/password method).
class MicroSocks {
public:
    bool Start(const std::string& user, const std::string& password) {
        port_ = StartOnFreePort([&](std::uint16_t port) {
            return process_.Start(
                {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", user, "-P", password},
                dir_.file("microsocks.log"), port);
        });
        return port_ != 0;
    }
    std::uint16_t Port() const { return port_; }

private:
    testsupport::TempDir dir_;
    PeerProcess process_;
    std::uint16_t port_ = 0;
};

}  // namespace realpeers
