#pragma once
// The SOCKS5 proxy (RFC 1928, with the user name and password method of RFC 1929). Stages,
// each numbered after the step that ran last:
//   S1 greeting sent, S2 method chosen by the proxy, S3 credentials sent, S4 their answer,
//   S5 connect request sent, S6 its answer, S7 tunnel open.
// Every refusal closes the client socket. Each answer is taken from the connection to its
// last byte and no further, so the peer's first bytes stay for the application.
//
// The target goes to the proxy as the application named it: a dotted address as an IPv4
// address (type 1), a name as a name (type 3) for the proxy to resolve.

#include <cstdint>
#include <string>

#include "net/sockets/svBaseProxy.h"

class TsvSocks5Proxy : public TsvBaseProxy {
public:
    explicit TsvSocks5Proxy(TsvBaseSocket* socket);

    // Each answers false after a failure (the client is then closed), true otherwise, also
    // while it waits for more bytes.
    bool SendStartRequest(TsvClientSocket* client);    // S1
    bool RecvStartResponse(TsvClientSocket* client);   // S2
    bool SendAuthRequest(TsvClientSocket* client);     // S3
    bool RecvAuthResponse(TsvClientSocket* client);    // S4
    bool SendConnectRequest(TsvClientSocket* client);  // S5
    // S6; result := the client's FinishConnect once the tunnel is open.
    bool RecvConnectResponse(TsvClientSocket* client, const std::string& text, std::int32_t& result);
    // S7.
    bool Connected(TsvClientSocket* client, const std::string& boundAddress, std::int32_t& result,
                   const std::string& text, std::uint16_t boundPort);

    // The messages of S1, S3 and S5. The credentials' and the name's lengths go in one byte:
    // longer ones give no message (empty).
    static std::string StartRequest(bool authReady);
    static std::string AuthRequest(bool authReady, const std::string& user, const std::string& password);
    static std::string ConnectRequest(const std::string& target, std::uint16_t port);
    // The text of a reply code of S6.
    static std::string ReplyText(std::uint8_t reply);
    static constexpr std::size_t kMaxFieldBytes = 255;
};
