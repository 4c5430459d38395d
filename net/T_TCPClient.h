#pragma once
// The client socket of the link to the application server. It reads raw: the records carry
// their own length, so the socket library's framing is switched off and the read event hands
// the bytes to the link's record cutter.

#include <atomic>
#include <string>

#include "net/sockets/svClientSocket.h"

class TDataTCP;

class T_TCPClient : public TsvClientSocket {
public:
    explicit T_TCPClient(TDataTCP* link);

    // The socket has a TLS object and TLS is switched on.
    bool SSLInUse() const;
    // TLS in use and its handshake done.
    bool SSLEstablished() const;
    // Runs the read event on the calling thread as the monitor's timer would.
    void RunReadAsTimer();

    // Reads what is pending in chunks, cutting each into records and handing them to the link
    // before the next; ends after a bounded pass, leaving the rest to the next read event.
    void CSocketRead();

    void OnRead(TsvBaseSocket* socket) override;
    void OnConnect(TsvBaseSocket* socket) override;
    void OnDisconnect(TsvBaseSocket* socket) override;
    void OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    void OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    // The TLS session's state changes, texts and errors go to the log under "PriApp".
    void OnSSLInfo(TsvBaseSocket* socket, const std::string& state, int where, int ret) override;
    void OnSSLLog(TsvBaseSocket* socket, const std::string& text) override;
    void OnSSLError(TsvBaseSocket* socket, const std::string& text, int code) override;

    // Set by the timer before it runs the read event; the read event clears it.
    std::atomic<bool> CalledByTimer{false};

protected:
    ~T_TCPClient() override = default;

private:
    // One chunk of at most `most` bytes into incoming (plain or through TLS); the bytes read.
    std::int64_t ReadChunk(std::string& incoming, std::size_t most);
    std::int64_t ReadChunkTLS(std::string& incoming, std::size_t most);

    TDataTCP* const link_;
};
