/*
 * Drives one outgoing connection from a non-blocking connect, through an HTTP or SOCKS5 proxy if
 * one is on and a TLS handshake if wanted, to a usable stream. Open resolves and issues the
 * connect; FDConnect and FDWrite then enter ContinueConnect, FDRead enters ContinueProxy, and both
 * lead to FinishConnect, which sets Ready. Connecting is the shared switch: these steps run while
 * it is set, and Close or FDClose clears it to stop them. The socket's Lock keeps a step from
 * overlapping the proxies' reset.
 */
#include "net/sockets/svClientSocket.h"

#include "net/sockets/svGuards.h"
#include "net/sockets/svHTTPProxy.h"
#include "net/sockets/svSSLObject.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockTexts.h"
#include "net/sockets/svSocks5Proxy.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/socket.h>

TsvClientSocket::TsvClientSocket() {
    SSLRole = 1;
    AttachSSLObject();
}

TsvClientSocket::~TsvClientSocket() {
    // The base destructors cannot reach this class's Close any more.
    Destroying.store(true);
    Close();
}

// Null when no TLS object is attached or SSL holds another type, so the callers test the result
// before using it.
TsvSSLObject* TsvClientSocket::SSLObject() const { return dynamic_cast<TsvSSLObject*>(SSL.get()); }

// ---- Opening and closing ------------------------------------------------------------------

void TsvClientSocket::NoteTarget() {
    const TsvPeerAddress peer = PeerAddress();
    // Must run before the base Open, whose look-up rewrites the peer record. Say the application
    // named "www" and resolution made it "web1": on a reopen the peer still reads "web1", equal to
    // resolvedHost_, so target_ stays "www". A peer changed since then differs and gives a new
    // target.
    if (target_.empty() || peer.HostName != resolvedHost_ || peer.AddressText != resolvedAddress_)
        target_ = !peer.HostName.empty() ? peer.HostName : !peer.AddressText.empty() ? peer.AddressText : LocalHostName;
}

bool TsvClientSocket::PrepareProxy() {
    // ConnectAddress, TargetResolved, ContinueConnect and ContinueProxy test the proxies in this
    // same order. Keep them alike: with both proxies on, a different order in one of them would
    // connect to one proxy and speak the other's protocol.
    if (HTTPProxy->ProxyActive) return HTTPProxy->Prepare();
    if (Socks5Proxy->ProxyActive) return Socks5Proxy->Prepare();
    return true;
}

sockaddr_in TsvClientSocket::ConnectAddress() const {
    if (HTTPProxy->ProxyActive) return HTTPProxy->ProxyPeer.SockAddr;
    if (Socks5Proxy->ProxyActive) return Socks5Proxy->ProxyPeer.SockAddr;
    return PeerAddress().SockAddr;
}

bool TsvClientSocket::TargetResolved() const {
    const bool peerResolved = PeerAddress().SockAddr.sin_addr.s_addr != 0;
    if (HTTPProxy->ProxyActive) return HTTPProxy->Resolved() && peerResolved;  // its request names the peer's address
    if (Socks5Proxy->ProxyActive) return Socks5Proxy->Resolved();
    return peerResolved;
}

void TsvClientSocket::Open() {
    try {
        if (!IsClosed()) return;
        NoteTarget();
        TsvCustomSocket::Open();
        // Set after the base Open, because that calls the virtual Close, which clears the flag,
        // and before the connect is issued, because the first event may follow at once and its
        // step would be skipped.
        Connecting = !IsClosed();
        if (IsClosed()) return;
        const TsvPeerAddress peer = PeerAddress();
        // NoteTarget compares with these on the next Open to tell a peer the application changed
        // from one that resolution rewrote.
        resolvedHost_ = peer.HostName;
        resolvedAddress_ = peer.AddressText;
        if (!TargetResolved()) {
            RaiseWinSockError("ClientSocket.Open.ResolveAddress", WSAHOST_NOT_FOUND);
            Close();
            return;
        }
        // Done before the connect: once connected, the event thread may take the first handshake
        // step at any moment and needs the settings in place.
        if (SSLWanted()) ConfigureSSL();
        RaiseSocketEvent(this, SVE_RESOLVING);
        if (IssueConnect(ConnectAddress()) != 0) {
            const int code = SockLastError();
            // WSAEWOULDBLOCK is the normal answer of a non-blocking connect still in progress; its
            // outcome arrives later through FDConnect.
            if (code != WSAEWOULDBLOCK) {
                RaiseWinSockError("ClientSocket.Open.connect", code);
                Close();
            }
        }
    } catch (...) {
        RaiseException("ClientSocket.Open");
    }
}

void TsvClientSocket::Close() {
    try {
        // Cleared first, so that a step waiting for the lock on the event thread finds it false on
        // its second test and does nothing.
        Connecting = false;
        TsvCustomSocket::Close();
        Ready = false;
        Connected = false;
        SSLConnected = false;
        if (SSL && SSL->IsActive()) SSL->Shutdown();
        // The stages run under the socket lock on the event thread, which may still be in one
        // when another thread closes; a stage that does not end in time is reset by the next
        // Open, which closes first.
        const bool locked = Lock.TryEnterOrWait([this] { return std::max(SendTimeout.load(), 1); });
        if (locked) {
            HTTPProxy->Reset();
            Socks5Proxy->Reset();
            Lock.Leave();
        }
    } catch (...) {
        // Closing goes on whatever failed.
    }
}

void TsvClientSocket::Reconnect() { Reopen(); }

void TsvClientSocket::UpdateClients() {
    // OnRead calls this after a frame error has torn the handle down; a failed TLS session then
    // gets the full close, proxies included.
    if (SSLWanted() && SSL->IsFailed()) Close();
}

void TsvClientSocket::SocketClosed(TSocket) {
    if (IsConnected() && Connected.exchange(false)) {
        OnDisconnect(this);
        StateChanged();
    }
}

// ---- TLS ------------------------------------------------------------------------------------

void TsvClientSocket::ConfigureSSL() {
    TsvSSLObject* const ssl = SSLObject();
    if (!ssl) return;
    ssl->Setup(this, SSLMethod, SSLRole, SSLVerifyOptions, SSLVerifyDepth, SSLCAFile, SSLCAPath, SSLCertFile,
               SSLKeyFile, SSLKeyPassword, SSLDHParamsFile);
    // The certificate is matched against the name the application asked for. The peer's HostName
    // may by now come from a DNS answer, which must not decide whose certificate is accepted.
    ssl->SetVerifyHost(target_);
    SSLLog(TsvSSLObject::VersionText());
    SSLLog(ssl->SessionText());
    const TsvPeerAddress peer = PeerAddress();
    SSLLog(peer.AddressText + ":" + std::to_string(peer.Port));
}

std::int32_t TsvClientSocket::SSLConnect(const std::string& text) {
    // An event raised during a step may lead back here. The inner call leaves a note in
    // ConnectReentered and returns 0, which means no failure, not that TLS is established.
    if (ConnectBusy.load()) {
        ConnectReentered = true;
        return 0;
    }
    ConnectReentered = false;
    std::int32_t result = 0;
    try {
        FlagGuard busy(ConnectBusy);
        TsvSSLObject* const ssl = SSLObject();
        // Tells a call that completed the handshake from one that found it already complete, so
        // the connected event and the certificate logs come once per handshake.
        bool stepped = false;
        if (ssl && SSLWanted() && !ssl->IsConnected()) {
            // Stays set between steps: a handshake that needs more input leaves both branches
            // below untaken, and a later call either completes or fails it.
            HandshakeBusy = true;
            const std::int32_t step = ++ssl->HandshakeCount;
            RaiseSSLEvent(this, SVE_SSL_CONNECTING, text + " S:" + std::to_string(step));
            // Timed from the first step of each handshake, reconnections included.
            if (!ssl->HandshakeRunning()) ssl->RestartConnectTimer();
            ++SSLConnectCount;
            SSLLog("* SSLObject.Connect * " + text);
            ssl->Connect(Handle.load());
            // The handshake read from the handle: the read event may come again.
            NoteInputRead();
            stepped = true;
        }
        // A missing TLS object or TLS no longer wanted counts as failure too, so the connection
        // never goes on in plain text from here.
        if (!ssl || !SSLWanted() || ssl->IsFatalError()) {
            result = -1;
            HandshakeBusy = false;
            RaiseSSLError(SVR_SSL_CONNECT, "BaseSocket.SSLConnect");
            Close();
        } else if (stepped && ssl->IsConnected()) {
            HandshakeBusy = false;
            RaiseSSLEvent(this, SVE_SSL_CONNECTED, text);
            ssl->GetPeerInfo();
            const std::string subject = ssl->PeerSubject();
            const std::string issuer = ssl->PeerIssuer();
            if (!subject.empty()) SSLLog("SSL peer certificate subject: " + subject);
            if (!issuer.empty()) SSLLog("SSL peer certificate issuer: " + issuer);
            if (!ssl->VerifiesPeer()) SSLLog("SSL peer certificate not verified: no CA file or path is configured");
            // The elapsed time is divided by 1000: 1234 is logged as "1.234 secs".
            char elapsed[64];
            std::snprintf(elapsed, sizeof elapsed, "SSL connected in %.3f secs",
                          static_cast<double>(ssl->ConnectElapsed()) / 1000.0);
            SSLLog(elapsed);
        }
    } catch (...) {
        RaiseException("BaseSocket.SSLConnect");
    }
    return result;
}

std::int32_t TsvClientSocket::FinishConnect(const std::string& text) {
    std::int32_t result = 0;
    if (SSLWanted()) {
        if (SSL->IsConnected()) return 0;
        result = SSLConnect(text);
        // A result of 0 also covers a handshake still under way. Ready then stays false and
        // Connecting true, so the next read event brings the next step.
        if (result == 0 && SSL->IsConnected()) {
            StateChanged();
            Connecting = false;
            Ready = true;
            OnSSLConnect(this);
        }
        return result;
    }
    StateChanged();
    Connecting = false;
    Ready = true;
    return result;
}

// ---- Connect steps ------------------------------------------------------------------------

void TsvClientSocket::ContinueConnect(const std::string& text) {
    // A cheap test without the lock, which spares the lock for events of an established
    // connection. It is repeated under the lock because a close may have come while this thread
    // waited.
    if (!Connecting.load()) return;
    if (SSLWanted() && !(WriteSeen.load() && ConnectSeen.load())) return;
    MutexLock<TAC_CriticalSection> lock(Lock);
    if (IsDestroying() || !Connecting.load()) return;
    if (HTTPProxy->ProxyActive) {
        // The connect and write events both lead here; testing for stage 0 keeps the second from
        // sending the request again once the stage has moved on.
        if (HTTPProxy->ProxyStage == 0) HTTPProxy->SendConnectRequest(this);
    } else if (Socks5Proxy->ProxyActive) {
        if (Socks5Proxy->ProxyStage == 0) Socks5Proxy->SendStartRequest(this);
    } else {
        FinishConnect(text);
    }
}

std::int32_t TsvClientSocket::ContinueProxy(const std::string& text) {
    std::int32_t result = 0;
    if (!Connecting.load()) return result;
    MutexLock<TAC_CriticalSection> lock(Lock);
    if (IsDestroying() || !Connecting.load()) return result;
    if (HTTPProxy->ProxyActive) {
        switch (HTTPProxy->ProxyStage) {
            // A read event can come before the request went out, so it may start the exchange as
            // well.
            case 0: HTTPProxy->SendConnectRequest(this); break;
            case 1:
            case 2: {
                std::int32_t opened = 0;
                // The value in opened counts only once the tunnel is established; until then the
                // result stays 0.
                if (HTTPProxy->RecvConnectResponse(this, text, opened) && HTTPProxy->ProxyEstablished) result = opened;
                break;
            }
            // The tunnel is open but TLS may still need steps, so further read events go to the
            // handshake.
            case 3: result = FinishConnect(text); break;
            default: break;
        }
    } else if (Socks5Proxy->ProxyActive) {
        switch (Socks5Proxy->ProxyStage) {
            case 0: Socks5Proxy->SendStartRequest(this); break;
            case 1: Socks5Proxy->RecvStartResponse(this); break;
            case 3: Socks5Proxy->RecvAuthResponse(this); break;
            case 5: {
                std::int32_t opened = 0;
                if (Socks5Proxy->RecvConnectResponse(this, text, opened) && Socks5Proxy->ProxyEstablished)
                    result = opened;
                break;
            }
            case 7: result = FinishConnect(text); break;
            default: break;
        }
    } else {
        result = FinishConnect(text);
    }
    return result;
}

// ---- Reading for the proxies --------------------------------------------------------------

std::string TsvClientSocket::PeekInput() {
    std::string bytes;
    try {
        MutexLock<TAC_CriticalSection> lock(Lock);
        if (!IsConnected()) return bytes;
        const TSocket handle = Handle.load();
        int waiting = 0;
        // Asks how many bytes wait, so the buffer fits them. With none waiting or a failed query
        // the caller gets an empty string.
        if (ioctl(handle, FIONREAD, &waiting) != 0 || waiting <= 0) return bytes;
        bytes.resize(static_cast<std::size_t>(waiting));
        ssize_t n;
        do {
            n = recv(handle, bytes.data(), bytes.size(), MSG_PEEK);
        } while (n < 0 && errno == EINTR);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    } catch (...) {
        bytes.clear();
        RaiseException("ClientSocket.PeekInput");
    }
    return bytes;
}

std::string TsvClientSocket::ReceiveUpTo(std::size_t maxBytes) {
    std::string bytes;
    try {
        MutexLock<TAC_CriticalSection> lock(Lock);
        if (!IsConnected() || maxBytes == 0) return bytes;
        const TSocket handle = Handle.load();
        const int waiting = SockBytesAvailable(handle);
        if (waiting <= 0) return bytes;
        // Never more than asked for: with 300 bytes waiting and maxBytes 12, 12 are taken and 288
        // stay for the next reader.
        bytes.resize(std::min(maxBytes, static_cast<std::size_t>(waiting)));
        ssize_t n;
        do {
            n = recv(handle, bytes.data(), bytes.size(), 0);
        } while (n < 0 && errno == EINTR);
        // Fetched before NoteInputRead, which could overwrite the error of recv.
        const int code = n < 0 ? SockLastError() : 0;
        NoteInputRead();
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (SockIsFatalError(code)) RaiseWinSockError("ClientSocket.ReceiveUpTo.recv", code);
    } catch (...) {
        bytes.clear();
        RaiseException("ClientSocket.ReceiveUpTo");
    }
    return bytes;
}

// ---- Network events -----------------------------------------------------------------------

void TsvClientSocket::FDRead(TSocket handle, int errorCode) {
    TsvBaseSocket::FDRead(handle, errorCode);
    if (!Connected.load()) return;
    HandleEvent("ClientSocket.FDRead", errorCode, [this] {
        // Not 0 means that TLS failed and the socket is closed, so there is nothing to deliver.
        if (ContinueProxy("FDRead") != 0) return;
        // While the proxy or the TLS handshake still talks, the bytes waiting are theirs.
        if (Connecting.load()) return;
        if (!SSLWanted() || SSLActive()) OnRead(this);
    });
}

void TsvClientSocket::FDWrite(TSocket handle, int errorCode) {
    TsvBaseSocket::FDWrite(handle, errorCode);
    HandleEvent("ClientSocket.FDWrite", errorCode, [this] {
        OnWrite(this);
        ContinueConnect("FDWrite");
    });
}

void TsvClientSocket::FDOOB(TSocket handle, int errorCode) {
    TsvBaseSocket::FDOOB(handle, errorCode);
    HandleEvent("ClientSocket.FDOOB", errorCode, [this] { OnOOB(this); });
}

void TsvClientSocket::FDAccept(TSocket handle, int errorCode) {
    TsvBaseSocket::FDAccept(handle, errorCode);
    HandleEvent("ClientSocket.FDAccept", errorCode, [this] { OnAccept(this); });
}

void TsvClientSocket::FDConnect(TSocket handle, int errorCode) {
    TsvBaseSocket::FDConnect(handle, errorCode);
    HandleEvent(
        "ClientSocket.FDConnect", errorCode,
        [this, errorCode] {
            // A connect that failed leaves nothing to continue.
            if (SockIsFatalError(errorCode)) {
                // GoesOn below lets this handler run for a failed event too; without it the failed
                // connect would not be closed here.
                Close();
                return;
            }
            // Sets Connected, which FDRead requires, before the proxy or TLS starts talking and an
            // answer can arrive.
            OnConnect(this);
            ContinueConnect("FDConnect");
        },
        OnEventError::GoesOn);
}

void TsvClientSocket::FDClose(TSocket handle, int errorCode) {
    TsvBaseSocket::FDClose(handle, errorCode);
    HandleEvent(
        "ClientSocket.FDClose", errorCode,
        [this, handle] {
            Connecting = false;
            // Tears down the handle alone. Close would also stop the event thread, on which this
            // handler runs.
            TsvCustomSocket::DestroySocket();
            SocketClosed(handle);
        },
        OnEventError::GoesOn);
}

void TsvClientSocket::FDIdle(TSocket handle, int errorCode) {
    TsvBaseSocket::FDIdle(handle, errorCode);
    IdleEvent("ClientSocket.FDIdle", errorCode);
}
