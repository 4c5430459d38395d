#pragma once
// The part that client and server sockets share: connection state, opening and closing
// (handle, buffers, event thread, address resolution), the notification slots per event and
// the frame mode, in which received bytes are cut into frames (svFrame.h) and handed to
// OnMessage. A server answers the identification frame (code -2) with code -3.
//
// "Handler" below is the socket whose slot runs, "subject" the socket the event is about: an
// accepted connection's events run on its server's slots with the connection as subject.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "net/sockets/svBaseSocket.h"
#include "net/sockets/svSockProcs.h"

class TsvCustomSocket : public TsvBaseSocket {
public:
    TsvCustomSocket();

    // Client: connected through proxy and TLS and usable; server: listening.
    std::atomic<bool> Ready{false};
    // The TCP connection is up (server: at least one connection exists).
    std::atomic<bool> Connected{false};
    std::atomic<bool> SSLConnected{false};
    // Received bytes are parsed into frames; off: only the read notification is raised and
    // the subclass reads itself.
    std::atomic<bool> MessageMode{true};

    // Handle, buffers, event thread and address resolution; does nothing on an open socket.
    void Open() override;
    // Stop sequence, stop the thread, close the handle, empty the send queue.
    void Close() override;
    void Reopen() override;

    virtual void StateChanged();
    // LocalHostName and LocalAddress from the resolution of "localhost".
    virtual void AssignLocalHostName();
    // Notification slots; they do nothing once the handler is being destroyed.
    virtual void OnRead(TsvBaseSocket* socket);
    virtual void OnOOB(TsvBaseSocket* socket);
    virtual void OnWrite(TsvBaseSocket* socket);
    virtual void OnAccept(TsvBaseSocket* socket);
    virtual void OnConnect(TsvBaseSocket* socket);
    virtual void OnSSLConnect(TsvBaseSocket* socket);
    virtual void OnDisconnect(TsvBaseSocket* socket);
    virtual void OnIdle(TsvBaseSocket* socket);
    // Frame mode: whether a frame header is acceptable; a frame; an identification.
    virtual void CheckHeader(TsvBaseSocket* socket, const TsvMsgHeader& header, bool& accepted);
    virtual void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t payloadLength,
                           const char* payload);
    virtual void OnIdentify(TsvBaseSocket* socket);

    // A new non-blocking handle with the buffer sizes applied; answers IsConnected.
    bool CreateSocket();
    // Resolves the peer (a server with no host binds to every interface), copies the TLS
    // switch into the TLS object and prepares the proxy.
    bool InitSocket();
    // Closes the handle, reports the disconnection to subclasses and returns to the closed
    // state; answers IsClosed.
    bool DestroySocket();
    // One step of the frame parser over subject's receive buffer: true when a frame was
    // delivered; error when the bytes are no frame (the input is then discarded).
    bool ParseMsg(TsvBaseSocket* subject, bool& error);
    // The frame length limit in force: MaxFrameLength, or SV_MAX_FRAME_LENGTH without one.
    std::int32_t EffectiveMaxFrameLength() const;

protected:
    // What an event's error code that SockIsFatalError reports does to the rest of the event.
    enum class OnEventError { Ends, GoesOn };

    ~TsvCustomSocket() override;
    // The frame of every event handler, run after its base's: nothing once the socket is being
    // destroyed; a fatal errorCode is raised under place and ends the event unless it goes
    // on regardless; then hook runs. What either throws is reported under place.
    template <class Hook>
    void HandleEvent(const char* place, int errorCode, Hook&& hook, OnEventError onError = OnEventError::Ends) {
        if (IsDestroying()) return;
        try {
            if (SockIsFatalError(errorCode)) {
                RaiseWinSockError(place, errorCode);
                if (onError == OnEventError::Ends) return;
            }
            hook();
        } catch (...) {
            RaiseException(place);
        }
    }
    // The idle event's frame: the idle hook runs with idle events off, which resume however the
    // hook ends, so that a hook that pumps is not entered again.
    void IdleEvent(const char* place, int errorCode);
    // Called by InitSocket: a subclass that connects through a proxy resolves it and builds
    // its request here; false when that fails.
    virtual bool PrepareProxy();
    // Gives the socket its TLS object, whose notifications go to this socket's TLS slots.
    void AttachSSLObject();

private:
    // The notification slots' one step: the socket event, then the user's procedure.
    void Notify(const char* place, TsvBaseSocket* socket, int event, const TsvSocketProc& proc);
    void FailParse(TsvBaseSocket* subject, int code, bool& error);
};

// Fills peer's socket address from its host, address, port and service: a host that is an
// IPv4 text moves to the address, an address that is a name moves to the host; with neither,
// defaultHost, and with none at all the address of every interface when bindAny. False only
// when there was nothing to resolve. A name that does not resolve leaves the address 0.
bool ResolveAddress(TsvPeerAddress& peer, const std::string& defaultHost, bool bindAny);

// The getnameinfo text of address under flags (a name, or with NI_NUMERICHOST the dotted
// address); empty when there is none.
std::string HostNameInfo(const sockaddr_in& address, int flags);

// Nothing when host does not resolve.
std::optional<TsvHostEntry> LookUpHost(const std::string& host);
