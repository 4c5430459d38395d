/*
 * Gives a socket its handle, resolved peer, event thread and notifications, and cuts the incoming
 * stream into length-prefixed frames. Open retires the old thread, closes, creates the handle,
 * resolves, and starts the new thread last, so that the thread finds its fields complete. Input
 * reaches OnRead, which fills Recv and calls ParseMsg until no whole frame is left; each frame
 * goes to OnMessage or is posted to ConsumerThreadId. Open, Close and PrepareProxy are virtual, so
 * a derived class's versions run inside this sequence. Lock covers receiving and parsing,
 * peerLock_ the peer's look-up.
 */
#include "net/sockets/svCustomSocket.h"

#include "net/sockets/svSSLObject.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockTexts.h"
#include "net/sockets/svSocketThread.h"
#include "platform/AppMessages.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

// The frame travels as a bare WParam; the cast back to its type makes delete run the destructor,
// which frees the payload string.
void DeletePostedFrame(WParam wParam, LParam) { delete reinterpret_cast<TsvPostedFrame*>(wParam); }

}  // namespace

std::string HostNameInfo(const sockaddr_in& address, int flags) {
    char host[1025] = {};
    // The flags decide what an address without a name gives: NI_NAMEREQD makes the call fail,
    // hence an empty string, while NI_NUMERICHOST yields the dotted text without a look-up.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                    flags) != 0)
        return {};
    return host;
}

std::optional<TsvHostEntry> LookUpHost(const std::string& host) {
    TsvHostEntry entry;
    if (SockLookUpHost(host, entry) != 0) return std::nullopt;
    return entry;
}

// True means there was something to resolve, not that it was found: a failed name look-up also
// returns true and leaves the address cleared, which TsvClientSocket::TargetResolved tests for.
bool ResolveAddress(TsvPeerAddress& peer, const std::string& defaultHost, bool bindAny) {
    if (peer.HostName.empty() && peer.AddressText.empty()) peer.HostName = defaultHost;
    // Sorts the two fields by content: a dotted address given as HostName moves to AddressText,
    // and a name given as AddressText moves to HostName. If both are filled, neither is moved.
    if (!peer.HostName.empty() && peer.AddressText.empty() && IsIPv4(peer.HostName)) {
        peer.AddressText = peer.HostName;
        peer.HostName.clear();
    } else if (peer.HostName.empty() && !peer.AddressText.empty() && !IsIPv4(peer.AddressText)) {
        peer.HostName = peer.AddressText;
        peer.AddressText.clear();
    }
    peer.ClearSockAddr();
    peer.SockAddr.sin_family = AF_INET;
    // A service name takes precedence over the numeric port. The port is stored in network byte
    // order: 443 is 0x01BB and goes out as the bytes 01 BB.
    const std::uint16_t port = peer.ServiceName.empty() ? peer.Port : SockServicePort(peer.ServiceName, "tcp");
    peer.SockAddr.sin_port = htons(port);
    // The address wins when both fields are filled. A successful name look-up fills both, so a
    // reopen with an unchanged peer reuses the address found and does not look the name up again.
    if (!peer.AddressText.empty()) {
        peer.HostName.clear();
        peer.SockAddr.sin_addr.s_addr = inet_addr(peer.AddressText.c_str());
        // NI_NAMEREQD leaves HostName empty when the address has no name, instead of repeating the
        // dotted text there.
        peer.HostName = HostNameInfo(peer.SockAddr, NI_NAMEREQD);
        return true;
    }
    if (!peer.HostName.empty()) {
        // The look-up works on a copy and may replace it; the peer's own name changes only on
        // success.
        std::string host = peer.HostName;
        std::uint32_t address = 0;
        if (SockResolveHostOK(host, address)) {
            peer.HostName = host;
            peer.SockAddr.sin_addr.s_addr = address;
            peer.AddressText = HostNameInfo(peer.SockAddr, NI_NUMERICHOST);
        }
        return true;
    }
    // A server without a host listens on all interfaces. A client gets defaultHost above, so it
    // comes here only if that is empty as well.
    if (bindAny) {
        peer.SockAddr.sin_addr.s_addr = htonl(INADDR_ANY);
        peer.HostName = HostNameInfo(peer.SockAddr, NI_NAMEREQD);
        return true;
    }
    return false;
}

TsvCustomSocket::TsvCustomSocket() {
    Recv.Reset();
    AssignLocalHostName();
}

void TsvCustomSocket::AttachSSLObject() {
    auto ssl = std::make_unique<TsvSSLObject>();
    // The callbacks capture this and ignore the socket they are passed. They are set before the
    // object is stored in SSL, so it is never reachable there without them.
    ssl->OnInfo = [this](TsvBaseSocket*, const std::string& text, int where, int ret) { SSLInfo(text, where, ret); };
    ssl->OnLog = [this](TsvBaseSocket*, const std::string& text) { SSLLog(text); };
    ssl->OnError = [this](TsvBaseSocket*, const std::string& text, int code) { SSLError(text, code); };
    SSL = std::move(ssl);
}

TsvCustomSocket::~TsvCustomSocket() {
    Destroying.store(true);
    // Virtual calls in a destructor stop at this class, so this runs TsvCustomSocket::Close. A
    // derived class must call its own Close in its own destructor.
    Close();
    SendEvent.reset();
    Recv.Reset();
}

void TsvCustomSocket::AssignLocalHostName() {
    try {
        LocalHostName = "localhost";
        LocalAddress.clear();
        if (const std::optional<TsvHostEntry> entry = LookUpHost("localhost")) {
            if (!entry->CanonicalName.empty()) LocalHostName = entry->CanonicalName;
            if (entry->Address) LocalAddress = HostNameInfo(*entry->Address, NI_NUMERICHOST);
        }
        if (LocalAddress.empty()) LocalAddress = "0.0.0.0";
    } catch (...) {
        RaiseException("CustomSocket.AssignLocalHostName");
    }
}

bool TsvCustomSocket::CreateSocket() {
    try {
        // While Closing is set the socket answers closed, so without this the tests below would
        // report a freshly created handle as a failure.
        Closing = false;
        if (IsClosed()) {
            ForgetHandle();
            // A new connection writes only after its own first write event.
            WritableEvent = false;
            // Non-blocking, so that connect and recv return at once and the event thread is not
            // held up; close-on-exec, so that a program started by this process does not inherit
            // the connection.
            Handle = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        }
        if (IsClosed())
            RaiseWinSockError("CustomSocket.CreateSocket.socket");
        else
            SetBuffers();
        return IsConnected();
    } catch (...) {
        RaiseException("CustomSocket.CreateSocket");
        return false;
    }
}

bool TsvCustomSocket::PrepareProxy() { return true; }

bool TsvCustomSocket::InitSocket() {
    try {
        bool result = false;
        {
            // Before the event thread starts; a close on another thread waits for the look-up.
            MutexLock<Mutex> g(peerLock_);
            // A client without a peer falls back to its local host name; a server passes no
            // default and may bind to any interface.
            result = ResolveAddress(Peer, IsServer ? std::string() : LocalHostName, IsServer);
        }
        if (SSL) SSL->SetUseTLS(SSLEnabled);
        // Called before the results are combined, so the proxy is prepared even when the peer gave
        // nothing to resolve.
        const bool proxyReady = PrepareProxy();
        return result && proxyReady;
    } catch (...) {
        RaiseException("CustomSocket.InitSocket");
        return false;
    }
}

void TsvCustomSocket::Open() {
    try {
        if (!IsClosed()) return;
        // An event thread still closing the last connection (its peer went away) would finish
        // that close on the new handle and peer: it leaves first.
        RetireThread(std::max(SendTimeout.load(), 1) + TsvSocketThread::kWaitMs);
        // Virtual: for a client this also resets the proxies' stages and clears Connecting, so the
        // new connection starts from stage 0.
        Close();
        if (CreateSocket()) {
            // Resolved before the event thread starts: the peer, TLS and proxy fields that the
            // thread reads are then written before it exists, never while it runs.
            InitSocket();
            CreateThread();
            // Without an event thread no event would ever be handled, so the handle is given up
            // and the caller finds the socket closed.
            if (!Thread()) TsvBaseSocket::DestroySocket();
        } else {
            RaiseSocketError(SVR_INVALID_SOCKET, "CustomSocket.Open");
        }
    } catch (...) {
        RaiseException("CustomSocket.Open");
    }
}

void TsvCustomSocket::Close() {
    try {
        StopSequence();
        StopThread(0);
        DestroySocket();
        // Emptied after the thread was told to stop and the handle closed, so that nothing queued
        // for this connection is left for the next.
        Queue.Enter();
        Queue.Clear();
        Queue.Leave();
    } catch (...) {
        RaiseException("CustomSocket.Close");
    }
}

void TsvCustomSocket::Reopen() {
    Close();
    Open();
}

bool TsvCustomSocket::DestroySocket() {
    try {
        // Cleared before Closing makes the socket answer closed, so that whoever sees it
        // closed never sees the counts of the connection that went.
        ClearEventCounters();
        Closing = true;
        // No longer usable from here on: whoever sees the handle gone (its peer unknown) must
        // not find the socket still ready, nor its TLS session, which the close shuts down.
        Ready = false;
        SSLConnected = false;
        CloseSocket();
        // Once: the event thread and a closing caller may both get here.
        if (Connected.exchange(false)) {
            OnDisconnect(this);
            StateChanged();
        }
        ForgetHandle();
    } catch (...) {
        RaiseException("CustomSocket.DestroySocket");
    }
    return IsClosed();
}

void TsvCustomSocket::StateChanged() {}

// ---- Notification slots -------------------------------------------------------------------

void TsvCustomSocket::OnRead(TsvBaseSocket* socket) {
    if (IsDestroying() || !socket) return;
    try {
        RaiseSocketEvent(socket, SVE_READ);
        // Runs before any frame is parsed, and also when MessageMode is off; the application then
        // reads the stream itself.
        if (ReadProc) ReadProc(socket);
        bool error = false;
        if (MessageMode.load()) {
            MutexLock<TAC_CriticalSection> lock(Lock);
            while (!IsDestroying()) {
                const std::int32_t n = socket->ReceiveInto(socket->Recv, "BaseSocket.ReceiveBuffer");
                if (n < 0) {
                    // The receive buffer cannot grow: the stream cannot be followed any more.
                    RaiseWinApiError("CustomSocket.OnRead.GetMemEx", ENOMEM);
                    error = true;
                }
                if (n <= 0) break;
                // Takes every whole frame out of one receive: with two and a half frames buffered,
                // ParseMsg delivers twice, then returns false, and the half stays in Recv until
                // more bytes come.
                while (!IsDestroying() && Connected.load() && ParseMsg(socket, error) && !error) {}
                if (error) break;
            }
        }
        // A callback may have ended the connection; its leftover bytes must not be parsed as the
        // start of the next one's first frame.
        if (!Connected.load()) {
            socket->DiscardInput();
            socket->ResetReceiveBuffer();
        }
        // Done after the lock is released. Frame boundaries are known only from the lengths, so
        // after a bad frame the stream cannot be picked up again and the connection has to go.
        if (error) {
            socket->TsvBaseSocket::DestroySocket();
            UpdateClients();
        }
    } catch (...) {
        RaiseException("CustomSocket.OnRead");
    }
}

void TsvCustomSocket::Notify(const char* place, TsvBaseSocket* socket, int event, const TsvSocketProc& proc) {
    HandleEvent(place, 0, [&] {
        RaiseSocketEvent(socket, event);
        if (proc) proc(socket);
    });
}

void TsvCustomSocket::OnOOB(TsvBaseSocket* socket) { Notify("CustomSocket.OnOOB", socket, SVE_OOB, OOBProc); }

void TsvCustomSocket::OnWrite(TsvBaseSocket* socket) { Notify("CustomSocket.OnWrite", socket, SVE_WRITE, WriteProc); }

void TsvCustomSocket::OnAccept(TsvBaseSocket* socket) {
    Notify("CustomSocket.OnAccept", socket, SVE_ACCEPT, AcceptProc);
}

void TsvCustomSocket::OnConnect(TsvBaseSocket* socket) {
    // Set before the notification, so ConnectProc already sees a connected socket; a socket being
    // destroyed is not marked connected any more.
    if (!IsDestroying()) Connected = true;
    Notify("CustomSocket.OnConnect", socket, SVE_CONNECT, ConnectProc);
}

void TsvCustomSocket::OnSSLConnect(TsvBaseSocket* socket) {
    if (!IsDestroying()) SSLConnected = true;
    Notify("CustomSocket.OnSSLConnect", socket, SVE_SSL_CONNECT, SSLConnectProc);
}

void TsvCustomSocket::OnDisconnect(TsvBaseSocket* socket) {
    if (!socket || !socket->IsConnected()) return;
    HandleEvent("CustomSocket.OnDisconnect", 0, [&] {
        if (socket->SSLActive()) socket->SSL->Shutdown();
        RaiseSocketEvent(socket, SVE_DISCONNECT);
        if (DisconnectProc) DisconnectProc(socket);
    });
}

void TsvCustomSocket::OnIdle(TsvBaseSocket* socket) {
    HandleEvent("CustomSocket.OnIdle", 0, [&] {
        if (IdleProc) IdleProc(socket);
    });
}

// ---- Frames -------------------------------------------------------------------------------

std::int32_t TsvCustomSocket::EffectiveMaxFrameLength() const {
    // Zero or a negative setting selects the default limit rather than refusing all frames.
    return MaxFrameLength > 0 ? MaxFrameLength : SV_MAX_FRAME_LENGTH;
}

void TsvCustomSocket::FailParse(TsvBaseSocket* subject, int code, bool& error) {
    error = true;
    subject->DiscardInput();
    subject->ResetReceiveBuffer();
    RaiseSocketError(code, "CustomSocket.OnRead.ParseMsg");
}

// True means one frame was delivered and another may follow. False with error unset means the
// frame is still incomplete; with error set, OnRead drops the connection.
bool TsvCustomSocket::ParseMsg(TsvBaseSocket* subject, bool& error) {
    error = false;
    if (!subject) return false;
    RecvLocked = true;
    bool delivered = false;
    try {
        TsvRecvBuffer& buffer = subject->Recv;
        const std::int32_t pending = buffer.Pending();
        // The length field takes the first 4 bytes; it is judged as soon as they are there, so an
        // oversized frame is refused before its body is collected.
        if (pending >= 4) {
            const std::int32_t length = ReadFrameLength(buffer.ReadPtr());
            const std::int32_t limit = EffectiveMaxFrameLength();
            // A length below the header's own size is no frame either.
            if (length < SV_FRAME_HEADER_SIZE || length > limit) {
                FailParse(subject, SVR_MESSAGE_LENGTH, error);
            } else {
                TsvMsgHeader header;
                bool accepted = true;
                // The header is checked before the payload has arrived, to refuse a frame early. A
                // frame that comes in pieces is therefore checked again on each attempt, so
                // CheckHeaderProc must bear repeated calls for the same frame.
                if (pending >= SV_FRAME_HEADER_SIZE) {
                    header = ReadFrameHeader(buffer.ReadPtr());
                    CheckHeader(subject, header, accepted);
                }
                if (!accepted) {
                    FailParse(subject, SVR_MESSAGE_FORMAT, error);
                } else if (pending >= length) {
                    // Removes the frame when the scope ends, also when a callback throws. It must
                    // not happen earlier, because payload points into the buffer.
                    struct Consume {
                        TsvRecvBuffer& buffer;
                        std::int32_t length;
                        ~Consume() { buffer.Consume(length); }
                    } consume{buffer, length};
                    // The length counts the header too: a frame 5 bytes longer than the header has
                    // a payload of 5, and one of exactly the header's size has none and passes a
                    // null payload.
                    const std::int32_t payloadLength = length - SV_FRAME_HEADER_SIZE;
                    const char* payload = payloadLength > 0 ? buffer.ReadPtr() + SV_FRAME_HEADER_SIZE : nullptr;
                    if (ConsumerThreadId != 0) {
                        auto* frame = new TsvPostedFrame{subject,       header.Length, header.Code,
                                                         header.Param1, header.Param2, std::string()};
                        // Copied, because the consumer handles the message later, when the receive
                        // buffer may hold other bytes. OnMessage below gets the pointer itself,
                        // valid only during the call.
                        if (payload) frame->Payload.assign(payload, static_cast<std::size_t>(payloadLength));
                        PostMessage(ConsumerThreadId, WM_APP_SV_MESSAGE, reinterpret_cast<WParam>(frame), 0,
                                    DeletePostedFrame);
                    } else {
                        OnMessage(subject, header, payloadLength, payload);
                    }
                    delivered = true;
                }
            }
        }
    } catch (...) {
        error = true;
        subject->DiscardInput();
        subject->ResetReceiveBuffer();
        RaiseException("CustomSocket.OnRead.ParseMsg");
    }
    RecvLocked = false;
    return delivered;
}

void TsvCustomSocket::CheckHeader(TsvBaseSocket* socket, const TsvMsgHeader& header, bool& accepted) {
    // Any header is accepted on a live socket unless CheckHeaderProc sets accepted to false.
    accepted = socket != nullptr;
    if (accepted && CheckHeaderProc) CheckHeaderProc(socket, header, accepted);
}

void TsvCustomSocket::OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t payloadLength,
                                const char* payload) {
    if (MessageProc) MessageProc(socket, header, payloadLength, payload);
    if (IsServer && header.Code == SV_CODE_IDENTIFY && socket) {
        // Stored before the answer is sent, which echoes these values, and before OnIdentify,
        // whose callback can then read them from the socket.
        socket->IdentParam1 = header.Param1;
        socket->IdentParam2 = header.Param2;
        socket->IdentText = payload && payloadLength > 0 ? std::string(payload, static_cast<std::size_t>(payloadLength))
                                                         : std::string();
        socket->SendStrMsg(SV_CODE_IDENTIFY_ANSWER, socket->IdentParam1, socket->IdentText, socket->IdentParam2);
        OnIdentify(socket);
    }
}

void TsvCustomSocket::OnIdentify(TsvBaseSocket* socket) {
    if (IdentifyProc) IdentifyProc(socket);
}

void TsvCustomSocket::IdleEvent(const char* place, int errorCode) {
    HandleEvent(place, errorCode, [this] {
        // Off while the idle callback runs, so a slow one is not followed by further idle events
        // meanwhile. Restore turns it on again even if the callback throws.
        IdleEnabled = false;
        struct Restore {
            std::atomic<bool>& flag;
            ~Restore() { flag = true; }
        } restore{IdleEnabled};
        OnIdle(this);
    });
}
