#pragma once
// The HTTP proxy: the client asks it with CONNECT for a tunnel to the peer's address and
// port (with Basic authorisation when credentials are set) and judges its answer. Stages:
// 0 nothing sent, 1 request sent, 2 reading the answer, 3 answer judged.
//
// Only the proxy's answer is taken from the connection: its header up to the blank line.
// Whatever the peer sends behind it stays in the stream for the application (or the TLS
// handshake) to read.

#include <cstdint>
#include <string>

#include "net/sockets/svBaseProxy.h"

class TsvHTTPProxy : public TsvBaseProxy {
public:
    explicit TsvHTTPProxy(TsvBaseSocket* socket);

    // The base preparation, then the request for the socket's peer (empty when it failed).
    bool Prepare() override;
    // Stage 1: sends the request; false (the client closed) when that fails.
    bool SendConnectRequest(TsvClientSocket* client);
    // Stage 2: reads the answer; true while it is incomplete. result := the client's
    // FinishConnect once the tunnel is open.
    bool RecvConnectResponse(TsvClientSocket* client, const std::string& text, std::int32_t& result);
    // status := the number of the status line; head := the header, rest := what follows its
    // blank line. True once the answer can be judged: a header complete up to its blank line,
    // or a complete status line that refuses.
    bool ParseResponse(int& status, std::string& head, std::string& rest) override;
    // Stage 3: status 200 opens the tunnel; any other is error SVR_PROXY_REFUSED, whose detail
    // quotes the status line, and closes the client.
    bool UpdateConnection(TsvClientSocket* client, int status, std::int32_t& result, const std::string& text);

    // The CONNECT request for address:port, with credentials when authReady.
    static std::string BuildRequest(const std::string& address, std::uint16_t port, bool authReady,
                                    const std::string& user, const std::string& password);
    // A header that long without its end is no proxy answer.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    // The first line of the answer as the log shows it: every byte outside printable ASCII
    // becomes '?', and at most kMaxStatusLineBytes of it are kept.
    std::string StatusLine() const;
    static constexpr std::size_t kMaxStatusLineBytes = 200;
};
