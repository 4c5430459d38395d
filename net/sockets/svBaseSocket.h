#pragma once
// The base of the program's sockets: the handle and its options, the send queue and the
// receive buffer, the TLS object, the event thread, the notifications and the handler hooks.
//
// Notifications: every event and error becomes a numbered notification (svSockTexts.h) that
// goes to the virtual OnEventLog / OnErrorLog and then to the EventProc / ErrorProc hooks.
// Operations report instead of raising: an exception inside one is reported as kind 1101
// with the place "Class.Operation" and the operation answers its failure value.
//
// Threads: an open socket has an event thread (svSocketThread.h) that calls the FD slots
// below; the slots and the hooks run on that thread. Writers (SendMsg and its kin) may be
// called from any thread. Hooks are set before the socket opens.
//
// Lifetime: a socket is freed with Free (or a TsvSocketPtr), never with delete: Free closes
// it and waits until no thread of its own can still touch it. Called on one of those threads
// (from a handler), Free returns at once and the last of them frees the socket as it leaves.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "foundation/acSyncObjs.h"
#include "net/sockets/svFrame.h"
#include "net/sockets/svRecvBuffer.h"
#include "net/sockets/svSSLChannel.h"
#include "net/sockets/svSendQueue.h"
#include "net/sockets/svSockProcs.h"
#include "net/sockets/svSocketEvents.h"
#include "platform/MessageLoop.h"

class TsvBaseSocket;
class TsvCustomSocket;
class TsvSocketThread;
class TsvSocketProcThread;
class TsvHTTPProxy;
class TsvSocks5Proxy;

// A socket's two proxy objects are made and freed by their own units (svHTTPProxy.h,
// svSocks5Proxy.h).
TsvHTTPProxy* NewHTTPProxy(TsvBaseSocket* socket);
TsvSocks5Proxy* NewSocks5Proxy(TsvBaseSocket* socket);
struct TsvProxyDeleter {
    void operator()(TsvHTTPProxy* proxy) const;
    void operator()(TsvSocks5Proxy* proxy) const;
};

// The other end of a socket (for a listening socket: the local end to bind).
struct TsvPeerAddress {
    std::string HostName;
    std::string AddressText;  // dotted IPv4
    sockaddr_in SockAddr{};
    std::uint16_t Port = 0;
    std::string ServiceName;      // when set, the port is that "tcp" service's
    std::uint16_t LocalPort = 0;  // the port a listening socket bound
    std::uint16_t PeerPort = 0;   // the remote port of an accepted connection

    void Clear();
    void ClearSockAddr() { SockAddr = sockaddr_in{}; }
};

// Handler hooks: the slot's arguments with the socket first. An unassigned hook is skipped.
using TsvNotifyProc = std::function<void(TsvBaseSocket* socket, int kind, const std::string& text, int code)>;
using TsvSocketProc = std::function<void(TsvBaseSocket* socket)>;
using TsvCheckHeaderProc = std::function<void(TsvBaseSocket* socket, const TsvMsgHeader& header, bool& accepted)>;
using TsvMessageProc = std::function<void(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t payloadLength,
                                          const char* payload)>;
using TsvSSLInfoProc = std::function<void(TsvBaseSocket* socket, const std::string& state, int where, int ret)>;
using TsvSSLLogProc = std::function<void(TsvBaseSocket* socket, const std::string& text)>;
using TsvSSLErrorProc = std::function<void(TsvBaseSocket* socket, const std::string& text, int code)>;

// A socket's send-queue statistics at one moment.
struct TsvQueueStats {
    std::int32_t Total = 0;  // frames queued since an item was last sent
    std::int32_t Items = 0;
    std::int32_t Bytes = 0;
    std::int32_t MaxTotal = 0;
    std::int32_t MaxItems = 0;
    std::int32_t MaxBytes = 0;
};

class TsvBaseSocket {
public:
    TsvBaseSocket();
    TsvBaseSocket(const TsvBaseSocket&) = delete;
    TsvBaseSocket& operator=(const TsvBaseSocket&) = delete;

    // Sets Destroying, closes the socket, stops its thread and frees it once no thread of its
    // own runs (see the top of this file).
    void Free();

    // ---- Virtual operations ---------------------------------------------------------------
    virtual void SetSuspended(bool value);
    virtual void SetEnabled(bool value);
    // The peer of handle closed.
    virtual void SocketClosed(TSocket handle);
    virtual void UpdateClients();
    // Send at once on the calling thread: bytes sent, 0 when nothing was sent, -1 on failure.
    virtual std::int32_t SendText(const std::string& text);
    virtual std::int32_t SendBuffer(const void* bytes, std::int32_t length);
    // SendBuffer with its own write deadline instead of SendTimeout, plain or TLS.
    std::int32_t SendBufferWithin(const void* bytes, std::int32_t length, int waitMs);
    // Copies the bytes into the send queue; always 0; status -1 when the limit refused them.
    virtual std::int32_t QueueBuffer(const void* bytes, std::int32_t length, int& status);
    // Network events, called by the event thread with the handle and the event's error code.
    virtual void FDRead(TSocket handle, int errorCode);
    virtual void FDWrite(TSocket handle, int errorCode);
    virtual void FDOOB(TSocket handle, int errorCode);
    virtual void FDAccept(TSocket handle, int errorCode);
    virtual void FDConnect(TSocket handle, int errorCode);
    virtual void FDClose(TSocket handle, int errorCode);
    virtual void FDIdle(TSocket handle, int errorCode);
    virtual void ClearStopFlag();
    virtual void SetStopFlag();
    virtual bool LockClients();
    virtual bool UnlockClients();
    virtual void Open();
    // Run Open, Close, Reopen or Reconnect on a procedure thread of their own.
    virtual void ThreadOpen();
    virtual void Close();
    virtual void ThreadClose();
    virtual void Reopen();
    virtual void ThreadReopen();
    virtual void Reconnect();
    virtual void ThreadReconnect();
    // TLS shutdown when TLS is active, shutdown of both directions, close; the close's result.
    virtual std::int32_t CloseSocket();
    // Frame writers: queue a frame; 0 when it was queued (or dropped by a socket that is going
    // or closed), -1 when it was refused: by the send queue's limit (error 1311 is raised and
    // the socket destroyed) or for want of memory.
    virtual std::int32_t SendMsg(std::int32_t code, std::int32_t param1, std::int32_t param2);
    virtual std::int32_t SendStrMsg(std::int32_t code, std::int32_t param1, const std::string& text,
                                    std::int32_t param2);
    virtual std::int32_t SendBinMsg(std::int32_t code, std::int32_t param1, std::int32_t length, const void* bytes,
                                    std::int32_t param2);
    // stream may be nullptr (no payload).
    virtual std::int32_t SendStream(std::int32_t code, std::int32_t param1, const std::string* stream,
                                    std::int32_t param2);
    virtual void OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code);
    virtual void OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code);
    virtual void OnSSLInfo(TsvBaseSocket* socket, const std::string& state, int where, int ret);
    virtual void OnSSLLog(TsvBaseSocket* socket, const std::string& text);
    virtual void OnSSLError(TsvBaseSocket* socket, const std::string& text, int code);

    // ---- State ----------------------------------------------------------------------------
    // The socket is nil, being destroyed, closing or dropped.
    static bool IsDestroying(const TsvBaseSocket* socket);
    bool IsDestroying() const { return IsDestroying(this); }
    // Not destroying, TLS not failed when wanted, and the handle is a usable socket.
    bool IsConnected() const;
    bool IsClosed() const;
    // The TLS object has TLS switched on (and the library loaded) / has an established session.
    bool SSLWanted() const;
    bool SSLActive() const;

    // Closes the handle and returns to the closed state; answers IsClosed.
    bool DestroySocket();

    // ---- Peer and settings ----------------------------------------------------------------
    void SetHost(const std::string& host);
    void SetAddress(const std::string& address);
    void SetPort(std::uint16_t port);
    void ClearPeer();
    void SetSendQueueLimit(std::int32_t limit);
    std::string GetHost() const { return PeerAddress().HostName; }
    std::string GetAddress() const { return PeerAddress().AddressText; }
    std::uint16_t GetPort() const { return PeerAddress().Port; }
    std::uint16_t GetLocalPort() const { return PeerAddress().LocalPort; }
    // A copy of the peer record, taken under its lock.
    TsvPeerAddress PeerAddress() const;
    static void GetNames(const TsvBaseSocket* socket, std::string& host, std::string& address);
    // SO_SNDBUF and SO_RCVBUF from SndBuf / RcvBuf (a listening socket: ListenSndBuf /
    // ListenRcvBuf) when above 0; the fields then hold the values in effect.
    void SetBuffers();

    // ---- Event thread ---------------------------------------------------------------------
    // Creates and starts the event thread when there is none.
    void CreateThread();
    // Detaches the event thread and tells it to stop; with ms not 0 waits up to ms for it to
    // leave (true when it did). Never blocks when ms is 0.
    bool StopThread(int ms);
    // StopThread(ms), but without waiting when called on one of the socket's own threads,
    // which the event thread may itself be; else it also waits, up to ms, for an event thread
    // that stopped itself by closing the socket and is still finishing that close.
    bool RetireThread(int ms);
    std::shared_ptr<TsvSocketThread> Thread() const;
    // For subclasses that connect or listen: the event thread then watches for the outcome.
    // IssueConnect answers connect's result; an unfinished connect answers -1 with the last
    // socket error WSAEWOULDBLOCK, as a non-blocking connect does on the handlers' platform.
    int IssueConnect(const sockaddr_in& address);
    int IssueListen(int backlog);

    // ---- Sending and receiving ------------------------------------------------------------
    // Sends the first queued item (with the small items of the same socket behind it, up to
    // kGatherBytes in all) when a write event has been seen; answers the items left.
    int SendQueue();
    static constexpr std::int64_t kGatherBytes = 64 * 1024;
    // SendQueue of this socket; a server adds its connections' queues.
    virtual int SendQueues();
    // Everything waiting on the socket, read on the calling thread.
    std::string ReceiveText();
    // memory := everything waiting; its size.
    std::int32_t ReceiveBuffer(std::string& memory);
    // Reads and drops everything waiting; the bytes dropped.
    std::int32_t DiscardInput();
    // Reads what is waiting (the FIONREAD count; with TLS up to four times it) into target;
    // the bytes read, 0 when none, -1 when memory ran out. Place texts as ReceiveBuffer's.
    std::int32_t ReceiveInto(TsvRecvBuffer& target, const char* place);
    // Replaces the receive buffer; ignored while the frame parser works on it.
    void SetReceiveBufferSize(std::int32_t bytes);
    void ResetReceiveBuffer();

    // ---- Notifications --------------------------------------------------------------------
    // Events name the subject socket; they go to this socket's operations and hooks.
    void RaiseSocketEvent(TsvBaseSocket* subject, int code);
    void RaiseSocketWarning(TsvBaseSocket* subject, int code, const std::string& detail);
    void RaiseRefusal(const std::string& address);
    void RaiseSSLEvent(TsvBaseSocket* subject, int code, const std::string& detail);
    void RaiseProxyTrace(const std::string& text);
    // Kind 1101 for the exception being handled (call inside a catch block).
    void RaiseException(const std::string& place);
    void RaiseWinApiError(const std::string& place, int code = 0);
    void RaiseWinSockError(const std::string& place, int code = 0);
    void RaiseSocketError(int code, const std::string& place, std::optional<int> errorCode = std::nullopt,
                          const std::string& detail = {});
    void RaiseSSLError(int code, const std::string& place);
    void RaiseSocksError(int code, const std::string& place, const std::string& detail = {});
    // The TLS object's callbacks; dropped while the socket is being destroyed.
    void SSLInfo(const std::string& state, int where, int ret);
    void SSLLog(const std::string& text);
    void SSLError(const std::string& text, int code);

    // Send-queue statistics (see the protected fields below).
    TsvQueueStats QueueStats() const;
    std::int32_t GetSerialNumber() const { return SerialNumber; }
    // Running procedure threads of this socket.
    std::vector<TsvSocketProcThread*> ProcThreads() const;

    // ---- Properties -----------------------------------------------------------------------
    // What the application and the handlers set and read: the peer, the TLS and proxy
    // settings, the hooks, the identification, the connection's server. The rest of the
    // socket's state is the library's own (below).

    // The server that accepted this connection; nullptr for sockets of the application.
    TsvCustomSocket* Owner = nullptr;
    // Serialises sending, receiving and frame parsing of this socket.
    TAC_CriticalSection Lock{"Socket", LockRank::Socket};
    TsvPeerAddress Peer GUARDED_BY(peerLock_);
    // Longest wait for writability while sending, in ms. Atomic: the link sets it on its own
    // thread while a close on another thread reads it.
    std::atomic<std::int32_t> SendTimeout{2000};
    std::atomic<TSocket> Handle{INVALID_SOCKET};
    // Of an accepted connection: the caller's IPv4 address as a 32-bit number.
    std::int32_t ClientNumber = 0;
    std::string LocalHostName;
    // TLS settings, handed to the TLS object when the socket opens. The switch is atomic: the
    // link sets it for its next connection while the event thread of the last one may still
    // ask it whether its bytes pass through TLS.
    std::atomic<bool> SSLEnabled{false};
    std::uint8_t SSLMethod = 12;
    std::uint8_t SSLVerifyOptions = 0;
    std::int32_t SSLVerifyDepth = 1;
    std::string SSLCAFile;
    std::string SSLCAPath;
    std::string SSLCertFile;
    std::string SSLKeyFile;
    std::string SSLKeyPassword;
    std::string SSLDHParamsFile;
    // The TLS object; nullptr when TLS is not built into the socket.
    std::unique_ptr<TsvSSLChannel> SSL;
    // The proxies a client reaches its peer through; the application switches at most one on
    // before opening (the HTTP proxy wins when both are).
    std::unique_ptr<TsvHTTPProxy, TsvProxyDeleter> HTTPProxy{NewHTTPProxy(this)};
    std::unique_ptr<TsvSocks5Proxy, TsvProxyDeleter> Socks5Proxy{NewSocks5Proxy(this)};
    // Per-connection state of the secure socket protocol; the library does not touch it.
    void* SecureContext = nullptr;
    // Identification received from the peer (code -2).
    std::int32_t IdentParam1 = 0;
    std::int32_t IdentParam2 = 0;
    std::string IdentText;
    // Identification texts set by subclasses.
    std::string IdentName1;
    std::string IdentName2;

    TsvNotifyProc EventProc;
    TsvNotifyProc ErrorProc;
    TsvSocketProc ReadProc;
    TsvSocketProc OOBProc;
    TsvSocketProc WriteProc;
    TsvSocketProc AcceptProc;
    TsvSocketProc ConnectProc;
    TsvSocketProc SSLConnectProc;
    TsvSocketProc DisconnectProc;
    TsvSocketProc IdleProc;
    TsvCheckHeaderProc CheckHeaderProc;
    TsvMessageProc MessageProc;
    TsvSocketProc IdentifyProc;
    TsvSSLInfoProc SSLInfoProc;
    TsvSSLLogProc SSLLogProc;
    TsvSSLErrorProc SSLErrorProc;

protected:
    virtual ~TsvBaseSocket();

    // A server's new connection on handle: its own socket whose events and queue warnings go
    // to the server.
    static TsvBaseSocket* NewConnection(TsvCustomSocket* server, TSocket handle, const std::string& hostName,
                                        const std::string& addressText, std::uint16_t peerPort);
    // A server marks a connection whose peer closed.
    static void MarkDropped(TsvBaseSocket* connection) { connection->Dropped = true; }

    void ClearEventCounters();
    // The handle and the peer's socket address after a close; the event thread and a closing
    // caller may both get here at once.
    void ForgetHandle();
    // Stop sequence: StopFlag, the queue stopped, SetStopFlag.
    void StopSequence();
    // The frame writers' common path.
    std::int32_t QueueFrame(std::int32_t code, std::int32_t param1, std::int32_t param2, const void* payload,
                            std::int32_t payloadLength, const char* place);
    // Counts a read from the handle (see ReadWatch); a reader that bypasses the read calls
    // below calls it after reading.
    void NoteInputRead();
    // The event thread marks the socket whose events it dispatches (nullptr after): frames
    // its handlers queue need no wake-up, the thread sends them next.
    static void SetDispatching(const TsvBaseSocket* socket);
    // Items sent from send queues by the calling thread so far.
    static std::uint64_t ItemsSentOnThisThread();
    void Deliver(TsvBaseSocket* subject, int kind, const std::string& text, int code, bool hook);
    // The event text of kind and code that names subject (nullptr: this socket) and its peer.
    std::string SubjectText(const TsvBaseSocket* subject, int kind, int code) const;
    void DeliverError(int kind, const std::string& text, int code);

    // ---- State and options of the library ---------------------------------------------------
    bool IsServer = false;
    // The event thread may raise the idle event; false while an idle notification runs.
    std::atomic<bool> IdleEnabled{true};
    TsvRecvBuffer Recv;
    std::atomic<bool> Destroying{false};
    std::atomic<bool> Closing{false};
    std::atomic<bool> Dropped{false};
    std::atomic<bool> RecvLocked{false};
    std::atomic<bool> Receiving{false};
    std::atomic<bool> Sending{false};
    std::atomic<bool> StopFlag{false};
    // Set by the first write event; queued items are sent only after it.
    std::atomic<bool> WritableEvent{false};
    // Wakes the event thread to send queued items. Every socket has its own, accepted
    // connections too: threads that share one steal each other's wake-ups.
    std::shared_ptr<TsvPollEvent> SendEvent;
    // Outgoing items.
    TsvSendQueue Queue;
    std::int32_t EventMask = FD_ALL_EVENTS;
    // SO_SNDBUF and SO_RCVBUF to ask for (0: the system's); SetBuffers writes back the values
    // in effect.
    std::int32_t SndBuf = 0;
    std::int32_t RcvBuf = 0;
    std::int32_t ListenSndBuf = 0;
    std::int32_t ListenRcvBuf = 0;
    std::int32_t SendQueueLimitCopy = 0;
    bool Suspended = false;
    bool Enabled = false;
    std::int32_t SerialNumber = 0;
    // Event counters, bumped by the base FD slots and cleared by DestroySocket.
    std::atomic<std::int32_t> ReadCount{0};
    std::atomic<bool> WriteSeen{false};
    std::atomic<std::int32_t> WriteCount{0};
    std::atomic<std::int32_t> OOBCount{0};
    std::atomic<bool> AcceptSeen{false};
    std::atomic<std::int32_t> AcceptCount{0};
    std::atomic<bool> ConnectSeen{false};
    std::atomic<std::int32_t> ConnectCount{0};
    std::atomic<bool> CloseSeen{false};
    std::atomic<std::int32_t> CloseCount{0};
    std::atomic<std::int32_t> IdleCount{0};
    // TLS handshake progress.
    std::atomic<bool> HandshakeBusy{false};
    std::atomic<bool> AcceptBusy{false};
    std::atomic<bool> AcceptReentered{false};
    std::atomic<bool> ConnectBusy{false};
    std::atomic<bool> ConnectReentered{false};
    // CPU mask of the event thread; -1 or 0 leaves it alone.
    std::int64_t AffinityMask = -1;
    // Kept for subclasses; this platform has no soft processor hint.
    std::int32_t IdealProcessor = -1;
    std::int32_t ReceiveTimeout = 2000;
    // Largest frame length accepted; 0 = SV_MAX_FRAME_LENGTH.
    std::int32_t MaxFrameLength = 0;
    // Send-queue statistics: frames queued since an item was last sent ("InC"), items and
    // bytes in the queue ("IC", "BL"), the largest value of each, and the limit of the first.
    std::atomic<std::int32_t> QueuedTotal{0};
    std::atomic<std::int32_t> QueuedItems{0};
    std::atomic<std::int32_t> QueuedBytes{0};
    std::atomic<std::int32_t> MaxQueuedTotal{0};
    std::atomic<std::int32_t> MaxQueuedItems{0};
    std::atomic<std::int32_t> MaxQueuedBytes{0};
    std::atomic<std::int32_t> SendQueueLimit{0};
    std::string ProgramPath;
    std::string LocalAddress;
    std::uint8_t SSLRole = 0;  // 1 client, 2 server
    std::int32_t SSLConnectCount = 0;
    // When not 0, parsed frames are posted to this message target as WM_APP_SV_MESSAGE
    // (a TsvPostedFrame that the receiver frees) instead of going to OnMessage.
    WindowHandle ConsumerThreadId = 0;
    // Reads made from the handle by the socket's own read calls; the event thread uses it to
    // tell a handler that read from one that left the bytes waiting.
    TsvReadWatch ReadWatch;

private:
    // The library's classes that work on other sockets than themselves: the threads, the
    // queue, a server on its connections, a socket on the one whose events it handles, and
    // the proxies on their socket.
    friend class TsvSocketThread;
    friend class TsvSocketProcThread;
    friend class TsvSendQueue;
    friend class TsvCustomSocket;
    friend class TsvServerSocket;
    friend class TsvBaseProxy;

    // Threads of this socket that may still touch it: the event thread(s) and the procedure
    // threads. Free waits for them; the handle a socket closes while its event thread runs is
    // closed by that thread as it leaves, so that its number is not reused under it.
    struct ThreadUse {
        std::thread::id id;
        TSocket handle = INVALID_SOCKET;
        bool closeOnExit = false;
    };
    void EnterThread(std::thread::id id, TSocket handle) REQUIRES(usersLock_);
    void LeaveThread(std::thread::id id);
    bool HandOverHandle(TSocket handle);
    void AddProcThread(TsvSocketProcThread* thread) REQUIRES(usersLock_);
    void RemoveProcThread(TsvSocketProcThread* thread);
    void RunProcThread(void (TsvBaseSocket::*operation)(), const char* place);
    // The TLS send loop: -1 on a fatal error, when the socket goes, or after waitMs.
    std::int32_t SendAllSSL(const void* bytes, std::int32_t length, int waitMs);
    // One read of what is waiting, under the socket lock, into room(size).
    std::int32_t ReadWaiting(const std::function<char*(std::int32_t)>& room, const char* place);
    // What is waiting, read into memory (emptied first); the bytes read, 0 on none or failure
    // (reported under place).
    std::int32_t ReceiveString(std::string& memory, const char* place);

    // The peer record: the application sets it and a close on another thread clears its
    // address while the event thread reads it for its texts. Held only to copy or write.
    mutable Mutex peerLock_;
    mutable Mutex threadLock_;  // guards thread_
    std::shared_ptr<TsvSocketThread> thread_ GUARDED_BY(threadLock_);
    // The socket's threads register and leave on their own threads while Free waits for them.
    mutable Mutex usersLock_;
    std::condition_variable_any usersGone_;  // signalled when a thread leaves users_
    std::vector<ThreadUse> users_ GUARDED_BY(usersLock_);
    // A thread other than me that is still one of the socket's event threads.
    bool EventThreadBesides(std::thread::id me) const REQUIRES(usersLock_);
    std::vector<TsvSocketProcThread*> procThreads_ GUARDED_BY(usersLock_);
    // One sender of the queue at a time (a connection's thread and its server's both send it),
    // held across the send so that writers, which take only the queue's lock, never wait for a peer.
    TAC_CriticalSection sendLock_{"SendQueueSender"};
    std::string gather_ GUARDED_BY(sendLock_);  // the frames of one send, copied out of the queue
    bool freePending_ GUARDED_BY(usersLock_) = false;
    std::atomic<bool> freeing_{false};  // Free runs once

    // Threads of other sockets that run this socket's code (a server's connections call their
    // server's handlers): each iteration of such a thread is a visit. Free closes the door to
    // visits and waits until none is inside before the socket goes, whatever its subclasses.
    bool EnterVisit();  // false once Free closed the door
    void LeaveVisit();
    void CloseVisits();
    mutable Mutex visitLock_;
    std::condition_variable_any visitsDone_;  // signalled when a visit ends
    int visits_ GUARDED_BY(visitLock_) = 0;
    bool visitsClosed_ GUARDED_BY(visitLock_) = false;
};

// Frees a socket with Free.
struct TsvSocketDeleter {
    void operator()(TsvBaseSocket* socket) const;
};
template <class T>
using TsvSocketPtr = std::unique_ptr<T, TsvSocketDeleter>;

// The plain send loop on its own, without lock or reporting: bytes sent or -1. A send that
// would block waits for writability, but never longer than timeoutMs in all.
std::int32_t SendAllPlain(TSocket socket, const void* bytes, std::int32_t length, int timeoutMs, int flags);
// Reads through the TLS object everything the handle holds (up to four times the bytes
// waiting), and then whatever the session still holds of the record it read, into memory; the
// byte count, 0 when nothing was read.
std::int32_t SSLReceiveAll(TsvSSLChannel* ssl, std::string& memory);
