/*
 * Carries a client socket through a SOCKS5 handshake: greeting, optional user and password
 * exchange, connect request, then the hand-over to the client's own connect handling. Each Recv
 * step consumes one answer from ProxyResponse and itself sends the next request, so ProxyStage
 * climbs with odd numbers for messages sent and even ones for answers received, up to 7 once
 * connected. An answer may arrive in pieces: a Recv step that lacks bytes returns true with the
 * stage unchanged and has to be called again when more data arrives. A refusal or a failed send
 * raises an error, closes the client and returns false.
 */
#include "net/sockets/svSocks5Proxy.h"

#include "net/sockets/svClientSocket.h"
#include "net/sockets/svSockProcs.h"
#include "net/sockets/svSockTexts.h"

#include <arpa/inet.h>
#include <cstdio>

namespace {

std::string Format(const char* format, auto... values) {
    char buffer[512];
    // snprintf returns the length the full text would have had, so a long result is capped at the
    // 511 characters that fit; a formatting error gives an empty string.
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1))) : std::string();
}

// The cast keeps bytes from 0x80 up positive: 0xFF reads as 255 and not as a huge sign-extended
// value. The index is not checked, so callers test the size first.
unsigned Byte(const std::string& bytes, std::size_t index) { return static_cast<unsigned char>(bytes[index]); }

// Sends a stage's message at once; false (the client closed) when the send fails.
bool SendStage(TsvClientSocket* client, const std::string& message, const char* place) {
    // True means that SendText did not report -1; the proxy's verdict comes later, in the matching
    // Recv step.
    if (client->SendText(message) == -1) {
        client->RaiseWinSockError(place);
        client->Close();
        return false;
    }
    return true;
}

// Returns false in every case, so that a step can end with "return Refuse(...)".
bool Refuse(TsvClientSocket* client, int code, const char* place, const std::string& detail) {
    client->RaiseSocksError(code, place, detail);
    client->Close();
    return false;
}

}  // namespace

// The caller owns the result, which comes from plain new and is released with delete, as
// TsvProxyDeleter does.
TsvSocks5Proxy* NewSocks5Proxy(TsvBaseSocket* socket) { return new TsvSocks5Proxy(socket); }

void TsvProxyDeleter::operator()(TsvSocks5Proxy* proxy) const { delete proxy; }

TsvSocks5Proxy::TsvSocks5Proxy(TsvBaseSocket* socket) : TsvBaseProxy(socket, SV_PROXY_SOCKS5) {}

std::string TsvSocks5Proxy::StartRequest(bool authReady) {
    // The explicit lengths matter because the messages contain zero bytes, at which a plain
    // literal would be cut. With credentials two methods are offered, 0 (none) and 2 (user and
    // password); without them just 0.
    return authReady ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
}

std::string TsvSocks5Proxy::AuthRequest(bool authReady, const std::string& user, const std::string& password) {
    // Without credentials the message still has to be well formed, so user and password are each
    // sent as a single zero byte.
    if (!authReady) return std::string("\x01\x01\x00\x01\x00", 5);
    if (user.size() > kMaxFieldBytes || password.size() > kMaxFieldBytes) return {};
    // User "bob" with password "key" gives 9 bytes: 1, 3, "bob", 3, "key".
    std::string message(1, '\x01');
    message += static_cast<char>(user.size());
    message += user;
    message += static_cast<char>(password.size());
    message += password;
    return message;
}

// Builds the connect command for an IPv4 address (type 1) or a host name (type 3), which leaves
// resolving the name to the proxy. An empty result means that the name is empty or too long for
// its length byte.
std::string TsvSocks5Proxy::ConnectRequest(const std::string& target, std::uint16_t port) {
    std::string message("\x05\x01\x00", 3);
    std::uint32_t address = 0;
    if (IPv4ToInt(target, address)) {
        message += '\x01';
        // The address value keeps the first byte of the dotted text in its lowest byte.
        for (int shift = 0; shift < 32; shift += 8) message += static_cast<char>((address >> shift) & 0xFF);
    } else {
        if (target.empty() || target.size() > kMaxFieldBytes) return {};
        message += '\x03';
        message += static_cast<char>(target.size());
        message += target;
    }
    // The port goes high byte first: 8080 (0x1F90) is sent as 0x1F, 0x90.
    message += static_cast<char>(port >> 8);
    message += static_cast<char>(port & 0xFF);
    return message;
}

std::string TsvSocks5Proxy::ReplyText(std::uint8_t reply) {
    switch (reply) {
        case 1: return "General SOCKS server failure";
        case 2: return "Connection not allowed by ruleset";
        case 3: return "Network unreachable";
        case 4: return "Host unreachable";
        case 5: return "Connection refused";
        case 6: return "TTL expired";
        case 7: return "Command not supported";
        case 8: return "Address type not supported";
        // A code without a text of its own is shown as its number, so 9 gives "9".
        default: return std::to_string(reply);
    }
}

bool TsvSocks5Proxy::SendStartRequest(TsvClientSocket* client) {
    if (!client) return false;
    ProxyStage = 1;
    client->RaiseProxyTrace("SOCKS_S1: " + (AuthReady ? Format("send (%u,%u,%u,%u)", 5u, 2u, 0u, 2u)
                                                      : Format("send (%u,%u,%u)", 5u, 1u, 0u)));
    return SendStage(client, StartRequest(AuthReady), "Socks5Proxy.SendStartRequest");
}

bool TsvSocks5Proxy::RecvStartResponse(TsvClientSocket* client) {
    if (!client) return false;
    // Counts calls, including those that end short of bytes; the trace shows it after "C:".
    ++RecvCountS2;
    // Asks for just the missing bytes; what an earlier call got stays in ProxyResponse.
    if (ProxyResponse.size() < 2) ReadAnswer(client, 2 - ProxyResponse.size());
    if (ProxyResponse.size() < 2) return true;
    ProxyStage = 2;
    const unsigned version = Byte(ProxyResponse, 0);
    const unsigned method = Byte(ProxyResponse, 1);
    ProxyResponse.erase(0, 2);
    client->RaiseProxyTrace("SOCKS_S2: " + Format("recv (%u,%u) C:%d", version, method, RecvCountS2));
    if (version != 5)
        return Refuse(client, SVR_SOCKS_VERSION, "Socks5Proxy.RecvStartResponse", Format("VER=%u", version));
    // The proxy's choice decides here, not AuthReady: a proxy that picks method 2 although it was
    // not offered gets the placeholder credentials of AuthRequest.
    if (method == 2) return SendAuthRequest(client);
    if (method == 0) return SendConnectRequest(client);
    return Refuse(client, SVR_SOCKS_S2_NO_METHODS, "Socks5Proxy.RecvStartResponse", Format("METHOD=%u", method));
}

bool TsvSocks5Proxy::SendAuthRequest(TsvClientSocket* client) {
    if (!client) return false;
    ProxyStage = 3;
    const std::string message = AuthRequest(AuthReady, ProxyUser, ProxyPassword);
    // The one-byte length fields cannot carry longer credentials; cut ones would be wrong ones.
    if (message.empty())
        return Refuse(client, SVR_SOCKS_S4_AUTH_FAILURE, "Socks5Proxy.SendAuthRequest",
                      Format("ULEN=%u PLEN=%u", static_cast<unsigned>(ProxyUser.size()),
                             static_cast<unsigned>(ProxyPassword.size())));
    // The user name is traced, but the password appears as "*" with its length alone.
    client->RaiseProxyTrace("SOCKS_S3: " +
                            (AuthReady ? Format("send (%u,%u,%u,%s,*)", 1u, static_cast<unsigned>(ProxyUser.size()),
                                                static_cast<unsigned>(ProxyPassword.size()), ProxyUser.c_str())
                                       : Format("send (%u,%u,%u)", 1u, 1u, 1u)));
    return SendStage(client, message, "Socks5Proxy.SendAuthRequest");
}

bool TsvSocks5Proxy::RecvAuthResponse(TsvClientSocket* client) {
    if (!client) return false;
    ++RecvCountS4;
    if (ProxyResponse.size() < 2) ReadAnswer(client, 2 - ProxyResponse.size());
    if (ProxyResponse.size() < 2) return true;
    ProxyStage = 4;
    const unsigned version = Byte(ProxyResponse, 0);
    const unsigned status = Byte(ProxyResponse, 1);
    ProxyResponse.erase(0, 2);
    client->RaiseProxyTrace("SOCKS_S4: " + Format("recv (%u,%u) C:%d", version, status, RecvCountS4));
    if (status != 0)
        return Refuse(client, SVR_SOCKS_S4_AUTH_FAILURE, "Socks5Proxy.RecvAuthResponse", Format("STATUS=%u", status));
    return SendConnectRequest(client);
}

bool TsvSocks5Proxy::SendConnectRequest(TsvClientSocket* client) {
    if (!client) return false;
    ProxyStage = 5;
    std::string target = client->PeerTarget();
    const std::string dotted = NormalizeIPv4(target);
    // A target that normalizes to dotted form is sent and displayed in that form; otherwise the
    // text goes out as a host name.
    if (!dotted.empty()) target = dotted;
    const std::uint16_t port = client->GetPort();
    DisplayTarget = target + ":" + std::to_string(port);
    const std::string message = ConnectRequest(target, port);
    if (message.empty())
        return Refuse(client, SVR_SOCKS_S6_ADDRESS_TYPE, "Socks5Proxy.SendConnectRequest",
                      Format("NLEN=%u", static_cast<unsigned>(target.size())));
    const unsigned type = dotted.empty() ? 3u : 1u;
    client->RaiseProxyTrace("SOCKS_S5: " +
                            Format("send (%u,%u,%u,%u,%s:%u)", 5u, 1u, 0u, type, target.c_str(), unsigned{port}));
    return SendStage(client, message, "Socks5Proxy.SendConnectRequest");
}

// True covers both "more bytes needed" and "connected"; result is written just in the second case,
// by Connected. Nothing is removed from ProxyResponse before the whole answer is there, so each
// call can parse it again from the start.
bool TsvSocks5Proxy::RecvConnectResponse(TsvClientSocket* client, const std::string& text, std::int32_t& result) {
    if (!client) return false;
    ++RecvCountS6;
    constexpr const char* place = "Socks5Proxy.RecvConnectResponse";
    // Four bytes reach the address type, which decides how long the answer is.
    if (ProxyResponse.size() < 4) ReadAnswer(client, 4 - ProxyResponse.size());
    if (ProxyResponse.size() <= 3) return true;
    const unsigned type = Byte(ProxyResponse, 3);
    std::size_t expected = 0;
    if (type == 1) {
        // 4 header bytes, 4 address bytes and 2 port bytes.
        expected = 10;
    } else if (type == 3) {
        if (ProxyResponse.size() < 5) ReadAnswer(client, 5 - ProxyResponse.size());
        if (ProxyResponse.size() < 5) return true;
        // 4 header bytes, the length byte, the name and 2 port bytes: an 11-byte name makes 18.
        expected = Byte(ProxyResponse, 4) + 7;
    } else {
        return Refuse(client, SVR_SOCKS_S6_ADDRESS_TYPE, place, Format("ATYP=%u", type));
    }
    if (ProxyResponse.size() < expected) ReadAnswer(client, expected - ProxyResponse.size());
    if (ProxyResponse.size() < expected) return true;
    ProxyStage = 6;
    const std::string answer = ProxyResponse.substr(0, expected);
    ProxyResponse.erase(0, expected);
    const unsigned version = Byte(answer, 0);
    const unsigned reply = Byte(answer, 1);
    client->RaiseProxyTrace("SOCKS_S6: " +
                            Format("recv (%u,%u,%u,%u ...) C:%d", version, reply, Byte(answer, 2), type, RecvCountS6));
    if (version != 5) return Refuse(client, SVR_SOCKS_VERSION, place, Format("VER=%u", version));
    if (reply != 0) return Refuse(client, SVR_SOCKS_S6, place, ReplyText(static_cast<std::uint8_t>(reply)));
    std::string bound;
    std::size_t portAt = 0;
    if (type == 1) {
        bound = Format("%u.%u.%u.%u", Byte(answer, 4), Byte(answer, 5), Byte(answer, 6), Byte(answer, 7));
        portAt = 8;
    } else {
        bound = answer.substr(5, Byte(answer, 4));
        // The port follows the name: with 11 bytes of name it is at offsets 16 and 17 of the 18.
        portAt = 5 + Byte(answer, 4);
    }
    const auto boundPort = static_cast<std::uint16_t>((Byte(answer, portAt) << 8) | Byte(answer, portAt + 1));
    return Connected(client, bound, result, text, boundPort);
}

bool TsvSocks5Proxy::Connected(TsvClientSocket* client, const std::string& boundAddress, std::int32_t& result,
                               const std::string& text, std::uint16_t boundPort) {
    if (!client) return false;
    ProxyStage = 7;
    client->RaiseProxyTrace("SOCKS_S7: " + Format("connected (%s<%s:%u>)", DisplayTarget.c_str(), boundAddress.c_str(),
                                                  unsigned{boundPort}));
    // Set before FinishConnect, so that code run by that call already finds the proxy established.
    ProxyEstablished = true;
    result = client->FinishConnect(text);
    return true;
}
