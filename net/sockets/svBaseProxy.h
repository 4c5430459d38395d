#pragma once
// What the HTTP and the SOCKS5 proxy share: the proxy's address and credentials, the stage
// of its handshake and the bytes of its answer read so far. Every socket owns one proxy of
// each kind; the application switches at most one on before the socket opens, and a client
// socket then connects to the proxy and runs the proxy's stages from its network events.
//
// Threads: the settings are written before the socket opens; the stages run on the
// socket's event thread, and Reset on the thread that closes it.

#include <cstdint>
#include <string>

#include "net/sockets/svBaseSocket.h"

class TsvClientSocket;

inline constexpr std::uint8_t SV_PROXY_HTTP = 1;
inline constexpr std::uint8_t SV_PROXY_SOCKS5 = 4;

class TsvBaseProxy {
public:
    TsvBaseProxy(TsvBaseSocket* socket, std::uint8_t kind);
    virtual ~TsvBaseProxy() = default;
    TsvBaseProxy(const TsvBaseProxy&) = delete;
    TsvBaseProxy& operator=(const TsvBaseProxy&) = delete;

    // Back to the start: no tunnel, stage 0, nothing received.
    void Reset();
    // Decides whether credentials are offered and resolves the proxy's address (an empty
    // host means the local host); false when there was nothing to resolve.
    virtual bool Prepare();
    // Judges the answer received so far; status 0 and false in the base.
    virtual bool ParseResponse(int& status, std::string& head, std::string& rest);

    TsvBaseSocket* Socket() const { return socket_; }
    // The proxy's address was resolved: the client may connect to it.
    bool Resolved() const { return ProxyPeer.SockAddr.sin_addr.s_addr != 0; }

    const std::uint8_t ProxyKind;
    bool ProxyActive = false;
    bool ProxyEstablished = false;
    TsvPeerAddress ProxyPeer;
    bool UseAuth = false;
    // UseAuth with a user name and a password.
    bool AuthReady = false;
    std::string ProxyUser;
    std::string ProxyPassword;
    // The prepared HTTP request.
    std::string ConnectRequest;
    // Host and port of the target, for display.
    std::string DisplayTarget;
    std::int32_t ProxyStage = 0;
    // Bytes of the proxy's answer received and not yet consumed.
    std::string ProxyResponse;
    // Reads in the stages S2, S4 and S6 (the HTTP proxy counts its reads in the third).
    std::int32_t RecvCountS2 = 0;
    std::int32_t RecvCountS4 = 0;
    std::int32_t RecvCountS6 = 0;

protected:
    // The proxy's answer arrives in the stream that the application reads after it: a stage
    // takes at most `wanted` bytes from the client socket (appended to ProxyResponse).
    void ReadAnswer(TsvClientSocket* client, std::size_t wanted);

private:
    TsvBaseSocket* const socket_;
};
