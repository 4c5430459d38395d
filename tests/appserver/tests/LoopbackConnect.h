#pragma once
// The connected TCP socket that the server's test clients start from: 127.0.0.1, no Nagle
// delay, and optionally one buffer size (SO_SNDBUF or SO_RCVBUF) set before connecting.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace apptest {

// Raises std::runtime_error led by who when the socket cannot be made or connected.
inline int ConnectLoopback(std::uint16_t port, const char* who, int bufferOption = 0, int bufferBytes = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string(who) + ": socket");
    if (bufferBytes > 0) ::setsockopt(fd, SOL_SOCKET, bufferOption, &bufferBytes, sizeof bufferBytes);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string(who) + ": connect");
    }
    return fd;
}

}  // namespace apptest
