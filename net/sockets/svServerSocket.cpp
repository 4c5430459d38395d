#include "net/sockets/svServerSocket.h"

#include "net/sockets/svGuards.h"
#include "net/sockets/svSSLObject.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockTexts.h"
#include "net/sockets/svSocketThread.h"
#include "platform/MessageLoop.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The server and connection whose event this thread handles (see CurrentClient).
thread_local const TsvServerSocket* tServer = nullptr;
thread_local TsvBaseSocket* tCurrent = nullptr;

class CurrentScope {
public:
    CurrentScope(const TsvServerSocket* server, TsvBaseSocket* connection) : server_(tServer), current_(tCurrent) {
        tServer = server;
        tCurrent = connection;
    }
    ~CurrentScope() {
        tServer = server_;
        tCurrent = current_;
    }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    const TsvServerSocket* server_;
    TsvBaseSocket* current_;
};

TsvSSLObject* SSLObjectOf(const TsvBaseSocket* socket) {
    return socket ? dynamic_cast<TsvSSLObject*>(socket->SSL.get()) : nullptr;
}

}  // namespace

TsvServerSocket::TsvServerSocket() {
    IsServer = true;
    SSLRole = 2;
    AttachSSLObject();
}

TsvServerSocket::~TsvServerSocket() {
    Destroying.store(true);
    Close();
    {
        // Waits for threads still freeing connections they took out of the list; delivering
        // what is queued, as Free does, for a connection's thread may wait for this one.
        MutexLock<Mutex> g(takenLock_);
        while (takenThreads_ > 0) {
            if (takenDone_.wait_for(takenLock_, std::chrono::milliseconds(20)) == std::cv_status::timeout) {
                takenLock_.unlock();
                ProcessMessages();
                takenLock_.lock();
            }
        }
    }
    std::vector<TsvBaseSocket*> rest;
    {
        MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
        rest.swap(graveyard_);
    }
    // The last connections left by a Close on one of their own threads: their threads call
    // this server, so they must be gone before it is.
    for (TsvBaseSocket* connection : rest) connection->Free();
}

// ---- Opening and closing ------------------------------------------------------------------

void TsvServerSocket::Open() {
    try {
        if (!IsClosed()) return;
        TsvCustomSocket::Open();
        if (IsClosed()) return;
        const TSocket handle = Handle.load();
        if (SockSetOption(handle, SO_REUSEADDR, ReuseAddress) != 0)
            RaiseWinSockError("ServerSocket.Open.setsockopt(SO_REUSEADDR)");
        const sockaddr_in local = PeerAddress().SockAddr;
        if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            RaiseWinSockError("ServerSocket.Open.bind");
            Close();
            return;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            MutexLock<Mutex> g(peerLock_);
            Peer.LocalPort = ntohs(bound.sin_port);
        }
        RaiseSocketEvent(this, SVE_LISTENING);
        // The system's largest backlog: the kernel caps larger values at its own maximum.
        if (IssueListen(INT_MAX) != 0) {
            RaiseWinSockError("ServerSocket.Open.listen");
            Close();
            return;
        }
        RaiseSocketEvent(this, SVE_WAITING_CONNECTIONS);
        if (SSLWanted()) ConfigureSSL();
        Ready = true;
    } catch (...) {
        RaiseException("ServerSocket.Open");
    }
}

void TsvServerSocket::Close() {
    try {
        // The listener first, so that no caller joins the list once it has been taken.
        TsvCustomSocket::Close();
        std::vector<TsvBaseSocket*> taken;
        TakenScope scope(this);
        {
            MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
            if (!clients_.empty()) scope.Enter();
            for (TsvBaseSocket* connection : clients_) {
                connection->TsvBaseSocket::DestroySocket();
                DoneClient(connection);
            }
            taken.swap(clients_);
        }
        FreeTaken(std::move(taken));
        Connected = false;
        Ready = false;
    } catch (...) {
        // Closing goes on whatever a connection's freeing reported.
    }
}

// ---- TLS ----------------------------------------------------------------------------------

TsvSSLObject* TsvServerSocket::SSLObject() const { return SSLObjectOf(this); }

void TsvServerSocket::ConfigureSSL() {
    TsvSSLObject* const ssl = SSLObject();
    if (!ssl) return;
    ssl->Setup(this, SSLMethod, SSLRole, SSLVerifyOptions, SSLVerifyDepth, SSLCAFile, SSLCAPath, SSLCertFile,
               SSLKeyFile, SSLKeyPassword, SSLDHParamsFile);
    SSLLog(TsvSSLObject::VersionText());
    SSLLog(ssl->SessionText());
}

void TsvServerSocket::GiveSSLObject(TsvBaseSocket* connection) {
    const TsvSSLObject* const listener = SSLObject();
    if (!listener || !SSLWanted()) return;
    auto ssl = std::make_unique<TsvSSLObject>();
    ssl->StopwatchLimit = listener->StopwatchLimit;
    // A connection's TLS reports go the server's TLS log path, as its other reports do.
    ssl->OnInfo = [this](TsvBaseSocket*, const std::string& text, int where, int ret) { SSLInfo(text, where, ret); };
    ssl->OnLog = [this](TsvBaseSocket*, const std::string& text) { SSLLog(text); };
    ssl->OnError = [this](TsvBaseSocket*, const std::string& text, int code) { SSLError(text, code); };
    connection->SSL = std::move(ssl);
}

std::int32_t TsvServerSocket::ContinueAcception(TsvBaseSocket* connection, const std::string& text) {
    if (!connection || connection->IsClosed()) return 0;
    // The listener's thread runs the first step, the connection's thread the others.
    if (connection->AcceptBusy.load()) {
        connection->AcceptReentered = true;
        return 0;
    }
    connection->AcceptReentered = false;
    std::int32_t result = 0;
    try {
        FlagGuard busy(connection->AcceptBusy);
        TsvSSLObject* const ssl = SSLObjectOf(connection);
        // Only a connection accepted with TLS whose handshake is unfinished has a step to take.
        if (!connection->SSLEnabled || (ssl && ssl->IsConnected())) return 0;
        const TsvSSLObject* const listener = SSLObject();
        SSL_CTX* const context = listener ? listener->Context() : nullptr;
        bool stepped = false;
        if (ssl && context && SSLWanted() && connection->SSLWanted()) {
            HandshakeBusy = true;
            const std::int32_t step = ++ssl->HandshakeCount;
            RaiseSSLEvent(this, SVE_SSL_ACCEPTING, text + " S:" + std::to_string(step));
            // Timed from the first step, not from each: the accepted-in time covers the whole
            // handshake, and a caller feeding it a byte at a time still meets the limit.
            if (!ssl->HandshakeRunning()) ssl->RestartAcceptTimer();
            ++connection->SSLConnectCount;
            SSLLog("* Client.SSLObject.Accept * " + text);
            ssl->Accept(this, context, connection->Handle.load());
            // Read from the handle outside the read calls: counted, so that the connection's
            // thread keeps watching for the next handshake bytes instead of parking the read.
            connection->NoteInputRead();
            stepped = ssl->Session() != nullptr;
        }
        if (!stepped || !SSLWanted() || !connection->SSLWanted() || ssl->IsFatalError()) {
            result = -1;
            HandshakeBusy = false;
            RaiseSSLError(SVR_SSL_ACCEPT, "ServerSocket.ContinueAcception");
            DropClient(connection);
        } else if (ssl->IsConnected()) {
            HandshakeBusy = false;
            RaiseSSLEvent(this, SVE_SSL_ACCEPTED, text);
            ssl->GetPeerInfo();
            const std::string subject = ssl->PeerSubject();
            const std::string issuer = ssl->PeerIssuer();
            if (!subject.empty()) SSLLog("SSL peer certificate subject: " + subject);
            if (!issuer.empty()) SSLLog("SSL peer certificate issuer: " + issuer);
            char elapsed[64];
            std::snprintf(elapsed, sizeof elapsed, "SSL accepted in %.3f secs",
                          static_cast<double>(ssl->AcceptElapsed()) / 1000.0);
            SSLLog(elapsed);
            OnSSLConnect(connection);
            if (SendClientNumber.load()) connection->SendMsg(SV_CODE_CLIENT_NUMBER, connection->ClientNumber, 0);
        }
    } catch (...) {
        RaiseException("ServerSocket.ContinueAcception");
    }
    return result;
}

void TsvServerSocket::DropSlowHandshakes() {
    for (TsvBaseSocket* connection : clients_) {
        TsvSSLObject* const ssl = SSLObjectOf(connection);
        if (!connection || !connection->SSLEnabled || !ssl || ssl->IsConnected() || !ssl->HandshakeRunning() ||
            connection->IsClosed())
            continue;
        if (ssl->AcceptElapsed() <= static_cast<std::uint64_t>(std::max(ssl->StopwatchLimit, 0))) continue;
        RaiseSSLError(SVR_SSL_ACCEPT_TIMEOUT, "ServerSocket.UpdateClients");
        DropClient(connection);
    }
}

// ---- Accepting ----------------------------------------------------------------------------

std::int32_t TsvServerSocket::ClientNumberOf(const sockaddr_in& caller) {
    std::int32_t number = 0;
    std::memcpy(&number, &caller.sin_addr.s_addr, sizeof number);
    return number;
}

std::string TsvServerSocket::CallerHostName(const sockaddr_in& caller, const std::string& addressText) {
    std::string name = HostNameInfo(caller, NI_NAMEREQD);
    if (name.empty()) name = addressText;
    const std::optional<TsvHostEntry> entry = LookUpHost(name);
    if (entry && !entry->CanonicalName.empty()) name = entry->CanonicalName;
    return name;
}

void TsvServerSocket::FDAccept(TSocket handle, int errorCode) {
    TsvBaseSocket::FDAccept(handle, errorCode);
    HandleEvent("ServerSocket.FDAccept", errorCode, [this] {
        if (IsClosed()) {
            RaiseSocketError(SVR_INVALID_SOCKET, "ServerSocket.FDAccept");
            return;
        }
        Refused = false;
        RefusedAddress.clear();
        sockaddr_in caller{};
        socklen_t length = sizeof caller;
        const int fd =
            accept4(Handle.load(), reinterpret_cast<sockaddr*>(&caller), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int code = SockLastError();
            if (SockIsFatalError(code)) RaiseWinSockError("ServerSocket.FDAccept.WSAAccept", code);
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &caller.sin_addr, text, sizeof text);
        const std::string address = text;
        // The caller is checked before it becomes a connection: a refused one never does.
        if (caller.sin_addr.s_addr != 0 && CheckClient(address)) {
            close(fd);
            Refused = true;
            RefusedAddress = address;
            if (!IsDestroying()) RaiseRefusal(address);
            return;
        }
        const std::string host = CallerHostName(caller, address);
        {
            // The list's lock is held until this thread is done with the new connection:
            // while it is listed, only the holder of that lock may free it. The socket lock
            // comes first, as on the connections' threads (parser, then look-ups).
            MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
            TsvBaseSocket* connection = AddClient(fd, host, ntohs(caller.sin_port), address);
            if (!connection) {
                close(fd);
            } else if (!connection->IsClosed()) {
                CurrentScope current(this, connection);
                OnAccept(connection);
                OnConnect(connection);
                InitAcceptedClient(connection, ClientNumberOf(caller), "FDAccept");
            }
        }
        // Frees what the limits dropped, now that the list's lock is released.
        UpdateClients();
    });
}

TsvBaseSocket* TsvServerSocket::AddClient(TSocket handle, const std::string& hostName, std::uint16_t peerPort,
                                          const std::string& addressText) {
    TsvBaseSocket* connection = nullptr;
    try {
        if (IsDestroying() || FindClient(handle)) return nullptr;
        connection = NewConnection(this, handle, hostName, addressText, peerPort);
        {
            const TsvPeerAddress local = PeerAddress();
            MutexLock<Mutex> g(connection->peerLock_);
            connection->Peer.Port = local.Port;
            connection->Peer.ServiceName = local.ServiceName;
        }
        connection->SndBuf = SndBuf;
        connection->RcvBuf = RcvBuf;
        connection->SetBuffers();
        GiveSSLObject(connection);
        bool dropped = false;
        {
            MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
            // Close takes the list after closing the listener: nothing may join it after that.
            if (IsClosed()) {
                connection->Handle = INVALID_SOCKET;
                connection->Free();
                return nullptr;
            }
            clients_.push_back(connection);
            InitClient(connection);
            dropped = EnforceLimits();
            // A connection that the limits dropped gets no thread: it has nothing to do.
            if (!connection->IsClosed()) connection->CreateThread();
        }
        if (dropped) UpdateClients();
    } catch (...) {
        RaiseException("ServerSocket.AddClient");
    }
    return connection;
}

bool TsvServerSocket::EnforceLimits() {
    const std::size_t n = clients_.size();
    if (n == 0) return false;
    std::size_t from = n;
    if (AcceptClients.load() == 0)
        from = 0;
    else if (MaxClients.load() >= 1 && static_cast<std::size_t>(MaxClients.load()) < n)
        from = static_cast<std::size_t>(MaxClients.load());
    for (std::size_t i = from; i < n; ++i) clients_[i]->TsvBaseSocket::DestroySocket();
    return from < n;
}

std::int32_t TsvServerSocket::InitAcceptedClient(TsvBaseSocket* connection, std::int32_t number,
                                                 const std::string& text) {
    if (!connection || connection->IsClosed()) return 0;
    connection->ClientNumber = number;
    if (SSLWanted() && connection->SSL) {
        // The client-number frame follows the handshake: ContinueAcception sends it.
        connection->SSLEnabled = true;
        connection->SSL->SetUseTLS(true);
        return ContinueAcception(connection, text);
    }
    if (SendClientNumber.load()) connection->SendMsg(SV_CODE_CLIENT_NUMBER, connection->ClientNumber, 0);
    return 0;
}

// ---- The connections' events --------------------------------------------------------------

void TsvServerSocket::FDRead(TSocket handle, int errorCode) {
    TsvBaseSocket::FDRead(handle, errorCode);
    HandleEvent("ServerSocket.FDRead", errorCode, [this, handle] {
        // A handle that is not listed belongs to a connection already taken out, whose own
        // thread closes it as it leaves; closing it here could close a number given anew.
        TsvBaseSocket* connection = FindClient(handle);
        if (!connection || !connection->IsConnected()) return;
        CurrentScope current(this, connection);
        if (ContinueAcception(connection, "FDRead") != 0) return;
        // Handshake bytes are not the application's: it reads once TLS is established.
        if (!connection->SSLWanted() || connection->SSLActive()) OnRead(connection);
    });
}

void TsvServerSocket::FDWrite(TSocket handle, int errorCode) {
    TsvBaseSocket::FDWrite(handle, errorCode);
    HandleEvent("ServerSocket.FDWrite", errorCode, [this, handle] {
        TsvBaseSocket* connection = FindClient(handle);
        if (!connection || !connection->IsConnected()) return;
        CurrentScope current(this, connection);
        OnWrite(this);
    });
}

void TsvServerSocket::FDOOB(TSocket handle, int errorCode) {
    TsvBaseSocket::FDOOB(handle, errorCode);
    HandleEvent("ServerSocket.FDOOB", errorCode, [this] { OnOOB(this); });
}

void TsvServerSocket::FDClose(TSocket handle, int errorCode) {
    TsvBaseSocket::FDClose(handle, errorCode);
    HandleEvent(
        "ServerSocket.FDClose", errorCode, [this, handle] { SocketClosed(handle); }, OnEventError::GoesOn);
}

void TsvServerSocket::FDIdle(TSocket handle, int errorCode) {
    TsvBaseSocket::FDIdle(handle, errorCode);
    IdleEvent("ServerSocket.FDIdle", errorCode);
}

void TsvServerSocket::SocketClosed(TSocket handle) {
    TsvBaseSocket* connection = FindClient(handle);
    if (!connection) return;
    MarkDropped(connection);
    CurrentScope current(this, connection);
    OnDisconnect(connection);
    DropClient(connection);
}

void TsvServerSocket::DropClient(TsvBaseSocket* connection) {
    if (connection) connection->TsvBaseSocket::DestroySocket();
}

void TsvServerSocket::UpdateClients() {
    try {
        std::vector<TsvBaseSocket*> taken;
        TakenScope scope(this);
        {
            MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
            // A caller that never finishes its handshake would hold its connection for good.
            DropSlowHandshakes();
            for (std::size_t i = clients_.size(); i-- > 0;) {
                TsvBaseSocket* connection = clients_[i];
                if (connection->IsClosed()) {
                    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
                    DoneClient(connection);
                    taken.push_back(connection);
                }
            }
            if (!taken.empty()) scope.Enter();
            Connected = !clients_.empty();
        }
        StateChanged();
        FreeTaken(std::move(taken));
    } catch (...) {
        RaiseException("ServerSocket.UpdateClients");
    }
}

bool TsvServerSocket::OnConnectionThread() const {
    const pthread_t me = pthread_self();
    const auto mine = [me](const TsvBaseSocket* connection) {
        const std::shared_ptr<TsvSocketThread> thread = connection->Thread();
        return thread && pthread_equal(thread->NativeHandle(), me);
    };
    return std::any_of(clients_.begin(), clients_.end(), mine) ||
           std::any_of(graveyard_.begin(), graveyard_.end(), mine);
}

void TsvServerSocket::FreeTaken(std::vector<TsvBaseSocket*> taken) {
    std::vector<TsvBaseSocket*> freeing;
    {
        MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
        graveyard_.insert(graveyard_.end(), taken.begin(), taken.end());
        // Freeing waits for the connections' threads. Such a thread may wait for this list's
        // lock, or (a connection's thread freeing another) for this very thread.
        if (graveyard_.empty() || clientsLock_.HoldCount() > 1 || OnConnectionThread()) return;
        freeing.swap(graveyard_);
    }
    for (TsvBaseSocket* connection : freeing) connection->Free();
}

void TsvServerSocket::TakenScope::Enter() {
    MutexLock<Mutex> g(server_->takenLock_);
    ++server_->takenThreads_;
    entered_ = true;
}

TsvServerSocket::TakenScope::~TakenScope() {
    if (!entered_) return;
    // Under the lock: once it is released the destructor may go on and free the server.
    MutexLock<Mutex> g(server_->takenLock_);
    --server_->takenThreads_;
    server_->takenDone_.notify_all();
}

// ---- Sending ------------------------------------------------------------------------------

TsvBaseSocket* TsvServerSocket::CurrentClient() const { return tServer == this ? tCurrent : nullptr; }

std::int32_t TsvServerSocket::SendText(const std::string& text) {
    if (IsDestroying()) return 0;
    TsvBaseSocket* connection = CurrentClient();
    return connection && connection->IsConnected() ? connection->SendText(text) : 0;
}

std::int32_t TsvServerSocket::SendBuffer(const void* bytes, std::int32_t length) {
    TsvBaseSocket* connection = CurrentClient();
    return connection && connection->IsConnected() ? connection->SendBuffer(bytes, length) : 0;
}

std::int32_t TsvServerSocket::SendMsg(std::int32_t code, std::int32_t param1, std::int32_t param2) {
    TsvBaseSocket* connection = CurrentClient();
    return connection && connection->IsConnected() ? connection->SendMsg(code, param1, param2) : 0;
}

std::int32_t TsvServerSocket::SendStrMsg(std::int32_t code, std::int32_t param1, const std::string& text,
                                         std::int32_t param2) {
    TsvBaseSocket* connection = CurrentClient();
    return connection && connection->IsConnected() ? connection->SendStrMsg(code, param1, text, param2) : 0;
}

std::int32_t TsvServerSocket::SendBinMsg(std::int32_t code, std::int32_t param1, std::int32_t length, const void* bytes,
                                         std::int32_t param2) {
    TsvBaseSocket* connection = CurrentClient();
    return connection && connection->IsConnected() ? connection->SendBinMsg(code, param1, length, bytes, param2) : 0;
}

std::int32_t TsvServerSocket::SendStream(std::int32_t code, std::int32_t param1, const std::string* stream,
                                         std::int32_t param2) {
    TsvBaseSocket* connection = CurrentClient();
    return connection && connection->IsConnected() ? connection->SendStream(code, param1, stream, param2) : 0;
}

TsvBaseSocket* TsvServerSocket::TryVisitClient(std::size_t index) {
    TsvBaseSocket* visited = nullptr;
    if (Lock.TryEnter()) {
        if (clientsLock_.TryEnter()) {
            if (index < clients_.size() && clients_[index]->EnterVisit()) visited = clients_[index];
            clientsLock_.Leave();
        }
        Lock.Leave();
    }
    return visited;
}

int TsvServerSocket::SendQueues() {
    try {
        int left = SendQueue();
        // Each connection is taken from the list under its lock but sent outside it: sending
        // takes the connection's socket lock, which comes before the list's, and may wait for a
        // slow peer that every other connection's look-up would then wait for too.
        for (std::size_t i = 0;; ++i) {
            TsvBaseSocket* connection = TryVisitClient(i);
            if (!connection) break;
            struct Visit {
                TsvBaseSocket* connection;
                ~Visit() { connection->LeaveVisit(); }
            } visit{connection};
            if (!connection->IsClosed()) left += connection->SendQueue();
        }
        return left;
    } catch (...) {
        RaiseException("BaseSocket.SendQueues");
        return 0;
    }
}

// ---- The list -----------------------------------------------------------------------------

void TsvServerSocket::ClearStopFlag() { ServerStopFlag = false; }

void TsvServerSocket::SetStopFlag() { ServerStopFlag = true; }

bool TsvServerSocket::LockClients() {
    Lock.Enter();
    clientsLock_.Enter();
    return true;
}

bool TsvServerSocket::UnlockClients() {
    clientsLock_.Leave();
    Lock.Leave();
    return true;
}

bool TsvServerSocket::CheckClient(const std::string&) { return false; }

void TsvServerSocket::InitClient(TsvBaseSocket*) {}

void TsvServerSocket::DoneClient(TsvBaseSocket*) {}

TsvBaseSocket* TsvServerSocket::FindClient(TSocket handle) {
    if (handle == INVALID_SOCKET) return nullptr;
    MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
    for (TsvBaseSocket* connection : clients_)
        if (connection->Handle.load() == handle) return connection;
    return nullptr;
}

TsvBaseSocket* TsvServerSocket::GetClient(int index) {
    MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
    if (index < 0 || static_cast<std::size_t>(index) >= clients_.size()) return nullptr;
    return clients_[static_cast<std::size_t>(index)];
}

int TsvServerSocket::ClientCount() {
    UpdateClients();
    MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
    return static_cast<int>(clients_.size());
}

bool TsvServerSocket::FindClientsByTag(std::int32_t number, const std::string& text,
                                       std::vector<TsvBaseSocket*>& list) {
    list.clear();
    MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
    for (TsvBaseSocket* connection : clients_)
        if (connection->ClientNumber == number && connection->IdentText == text) list.push_back(connection);
    return !list.empty();
}

bool TsvServerSocket::FindClientsByName(const std::string& name1, const std::string& name2,
                                        std::vector<TsvBaseSocket*>& list) {
    list.clear();
    MutexLock<TAC_CriticalSection> socketLock(Lock), listLock(clientsLock_);
    for (TsvBaseSocket* connection : clients_)
        if (connection->IdentName1 == name1 && connection->IdentName2 == name2) list.push_back(connection);
    return !list.empty();
}
