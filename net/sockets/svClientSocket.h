#pragma once
// One outgoing TCP connection over IPv4: Open creates the handle and its event thread,
// resolves the peer (and the proxy), configures TLS and issues a non-blocking connect to the
// peer or to the proxy; the network events then drive the proxy's stages and the TLS
// handshake, in whatever order they come, until the connection is usable (Ready). Every
// failure is reported and closes the socket.
//
// A peer or proxy whose name does not resolve fails at Open with WSAHOST_NOT_FOUND (11001)
// and the socket closes: nothing is connected to an unresolved (0.0.0.0) address. Through a
// SOCKS5 proxy the peer's name is the proxy's to resolve.
//
// Threads: Open and Close run on the caller's thread (or a procedure thread); every later
// step runs on the socket's event thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "net/sockets/svCustomSocket.h"

class TsvSSLObject;

class TsvClientSocket : public TsvCustomSocket {
public:
    TsvClientSocket();

    // A connect has been issued and the connection is not usable yet.
    std::atomic<bool> Connecting{false};

    void Open() override;
    void Close() override;
    void Reconnect() override;
    void UpdateClients() override;
    void SocketClosed(TSocket handle) override;
    void FDRead(TSocket handle, int errorCode) override;
    void FDWrite(TSocket handle, int errorCode) override;
    void FDOOB(TSocket handle, int errorCode) override;
    void FDAccept(TSocket handle, int errorCode) override;
    void FDConnect(TSocket handle, int errorCode) override;
    void FDClose(TSocket handle, int errorCode) override;
    void FDIdle(TSocket handle, int errorCode) override;

    // After FD_CONNECT and FD_WRITE: starts the proxy's first stage, or finishes. With TLS it
    // waits until both events have come.
    void ContinueConnect(const std::string& text);
    // On FD_READ: the proxy's next stage, or the next TLS step; not 0 when the caller must not
    // read (the TLS handshake failed).
    std::int32_t ContinueProxy(const std::string& text);
    // The tunnel (or the connection) is open: TLS handshake steps until established, then
    // Ready. 0, or -1 when TLS failed (the socket is then closed).
    std::int32_t FinishConnect(const std::string& text);
    // One TLS handshake step with its events and logs; 0, or -1 on failure (then closed).
    std::int32_t SSLConnect(const std::string& text);
    // Hands the TLS settings to the TLS object and logs its texts and the peer.
    void ConfigureSSL();
    TsvSSLObject* SSLObject() const;

    // The peer as the application named it (a name or a dotted address), which resolution
    // replaces by the canonical or the reverse-resolved name: what a SOCKS5 proxy is asked
    // for and what the server's certificate must name.
    std::string PeerTarget() const { return target_; }

    // For the proxies' stages, which must not take the peer's bytes behind their answers:
    // the bytes waiting on the connection, left where they are; and at most maxBytes of them,
    // taken.
    std::string PeekInput();
    std::string ReceiveUpTo(std::size_t maxBytes);

protected:
    ~TsvClientSocket() override;
    // Prepares the proxy in use (HTTP before SOCKS5).
    bool PrepareProxy() override;

private:
    // The address connect goes to: the proxy's when one is on, else the peer's.
    sockaddr_in ConnectAddress() const;
    // Open's check that what it connects to (and what an HTTP proxy is asked for) resolved.
    bool TargetResolved() const;
    void NoteTarget();

    std::string target_;
    // The peer record as the last resolution left it: a peer the application did not change
    // since keeps its target.
    std::string resolvedHost_;
    std::string resolvedAddress_;
};
