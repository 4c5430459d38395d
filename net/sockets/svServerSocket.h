#pragma once
// The listening socket: binds (with address reuse) and listens, accepts callers that
// CheckClient lets through, and keeps the accepted connections in a locked list, oldest
// first. Each connection is a plain TsvBaseSocket (Owner = this server) with its own event
// thread; that thread calls this server's slots with the connection's handle, so the server's
// slots run on several threads at once and all per-connection behaviour lives here.
//
// Replies: a handler answers on the connection object it was given (connection->SendMsg and
// its kin). The server's own send slots forward only to CurrentClient, the connection whose
// event the calling thread is handling; from any other thread they send nothing. So two
// connections that read at the same time never receive each other's answers.
//
// Connection pointers handed out by the look-ups stay valid while the caller holds
// LockClients, or on that connection's own event thread (its handlers). Connections are freed
// by UpdateClients (closed ones) and by Close; free the server from a thread that is none of
// its connections' (the user-interface thread).
//
// Locks: the socket lock (the frame parser's) is always taken before the client-list lock. Under
// the list's lock a connection's socket lock is never waited for (a close only tries it for a
// bounded time): its queue is sent outside the list's lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "net/sockets/svCustomSocket.h"

class TsvSSLObject;

class TsvServerSocket : public TsvCustomSocket {
public:
    TsvServerSocket();

    // ---- Slots ----------------------------------------------------------------------------
    // The connection with that handle lost its peer: Dropped, OnDisconnect, DropClient.
    void SocketClosed(TSocket handle) override;
    // Takes closed connections out of the list (DoneClient) and frees them.
    void UpdateClients() override;
    // Forward to CurrentClient when it is connected; 0 otherwise.
    std::int32_t SendText(const std::string& text) override;
    std::int32_t SendBuffer(const void* bytes, std::int32_t length) override;
    std::int32_t SendMsg(std::int32_t code, std::int32_t param1, std::int32_t param2) override;
    std::int32_t SendStrMsg(std::int32_t code, std::int32_t param1, const std::string& text,
                            std::int32_t param2) override;
    std::int32_t SendBinMsg(std::int32_t code, std::int32_t param1, std::int32_t length, const void* bytes,
                            std::int32_t param2) override;
    std::int32_t SendStream(std::int32_t code, std::int32_t param1, const std::string* stream,
                            std::int32_t param2) override;
    // Called by the event threads: the listener's (accept) and each connection's.
    void FDRead(TSocket handle, int errorCode) override;
    void FDWrite(TSocket handle, int errorCode) override;
    void FDOOB(TSocket handle, int errorCode) override;
    void FDAccept(TSocket handle, int errorCode) override;
    void FDClose(TSocket handle, int errorCode) override;
    void FDIdle(TSocket handle, int errorCode) override;
    void ClearStopFlag() override;
    void SetStopFlag() override;
    // Enter / leave the client-list lock (the socket lock first, see Locks above).
    bool LockClients() ACQUIRE(Lock, clientsLock_) override;
    bool UnlockClients() RELEASE(clientsLock_, Lock) override;
    // Handle, event thread, bind, listen; Ready once listening. Nothing on an open server.
    void Open() override;
    // Closes and frees every connection, then the listener.
    void Close() override;
    // The listener's queue and every open connection's that can be taken while the list is
    // free: the connections' own threads send their queues too, so this thread never waits for
    // a lock that a handler may hold.
    int SendQueues() override;

    // True refuses the caller (dotted address); false in the base.
    virtual bool CheckClient(const std::string& address);
    // After a connection is listed / before it is freed; empty in the base. Called under
    // the client-list lock.
    virtual void InitClient(TsvBaseSocket* connection);
    virtual void DoneClient(TsvBaseSocket* connection);

    // ---- Connections ----------------------------------------------------------------------
    // Makes, lists and starts the connection for an accepted handle (InitClient, the limits,
    // its event thread); nullptr when the server is going or the handle is listed already.
    TsvBaseSocket* AddClient(TSocket handle, const std::string& hostName, std::uint16_t peerPort,
                             const std::string& addressText);
    // ClientNumber := number. With TLS: switches the connection's TLS on and runs the first
    // accept step (ContinueAcception's result); without: sends the client-number frame when
    // asked, 0. 0 for a closed or absent connection.
    std::int32_t InitAcceptedClient(TsvBaseSocket* connection, std::int32_t number, const std::string& text);
    // One TLS accept step for a connection accepted with TLS whose handshake is unfinished;
    // once it completes, OnSSLConnect and the client-number frame. -1 when the step failed
    // (the connection is then dropped), else 0 (also when there is nothing to do).
    std::int32_t ContinueAcception(TsvBaseSocket* connection, const std::string& text);
    // Closes the connection's handle; UpdateClients frees it later.
    void DropClient(TsvBaseSocket* connection);

    // Look-ups, each under the client-list lock.
    TsvBaseSocket* FindClient(TSocket handle);
    // nullptr when index is out of range.
    TsvBaseSocket* GetClient(int index);
    // Runs UpdateClients first.
    int ClientCount();
    // Clear list, then fill it with the connections whose ClientNumber is number and whose
    // IdentText is text (exact); true when any was found.
    bool FindClientsByTag(std::int32_t number, const std::string& text, std::vector<TsvBaseSocket*>& list);
    // The same for IdentName1 and IdentName2.
    bool FindClientsByName(const std::string& name1, const std::string& name2, std::vector<TsvBaseSocket*>& list);

    // The connection whose event the calling thread is handling; nullptr on other threads.
    TsvBaseSocket* CurrentClient() const;

    // The listener's TLS object: its context serves every accepted connection, and its
    // StopwatchLimit is the time each connection gets to finish its handshake.
    TsvSSLObject* SSLObject() const;

    // The caller's IPv4 address as ClientNumber holds it (the socket address's byte order).
    static std::int32_t ClientNumberOf(const sockaddr_in& caller);

    // ---- Fields ---------------------------------------------------------------------------
    // The last accept was refused by CheckClient, and the refused address (listener's thread).
    std::atomic<bool> Refused{false};
    std::string RefusedAddress;
    std::atomic<bool> ServerStopFlag{false};
    // SO_REUSEADDR. On by default: Linux keeps a port with connections in TIME_WAIT from a
    // restarted server without it, and never lets two sockets listen on one port with it.
    std::int32_t ReuseAddress = 1;
    // 0: every connection (the new one and the older ones) is dropped right after the accept.
    std::atomic<std::int32_t> AcceptClients{-1};
    // Most connections kept; the newest beyond it are dropped. 0 or less: no limit.
    std::atomic<std::int32_t> MaxClients{0};
    // Send each new connection the frame (-1, ClientNumber, 0).
    std::atomic<bool> SendClientNumber{false};

protected:
    ~TsvServerSocket() override;

private:
    // Builds the listener's TLS context from the TLS settings and logs the library's version.
    void ConfigureSSL();
    // Gives a new connection a TLS object (switched off) that reports through this server.
    void GiveSSLObject(TsvBaseSocket* connection);
    // Closes the connections whose handshake has outrun the limit. Under the lock.
    void DropSlowHandshakes() REQUIRES(clientsLock_);
    // Applies MaxClients and AcceptClients; true when handles were closed. Under the lock.
    bool EnforceLimits() REQUIRES(clientsLock_);
    // Frees connections already out of the list, here when this thread may wait for their
    // threads, else later (see graveyard_).
    void FreeTaken(std::vector<TsvBaseSocket*> taken);
    // The connection at index with a visit entered, which keeps it from being freed until it
    // leaves; nullptr past the end or while the list's locks are held elsewhere.
    TsvBaseSocket* TryVisitClient(std::size_t index);
    // The calling thread is the event thread of one of this server's connections. Under the lock.
    bool OnConnectionThread() const REQUIRES(clientsLock_);
    // The caller's host name: the reverse name, canonicalised, or the address text.
    static std::string CallerHostName(const sockaddr_in& caller, const std::string& addressText);

    // Guards clients_ and graveyard_; recursive, so the handlers a locked step calls may look up.
    // Taken after the socket's Lock, as every thread does (LockOrder.h).
    TAC_CriticalSection clientsLock_{"ServerClients", LockRank::SocketList};
    std::vector<TsvBaseSocket*> clients_ GUARDED_BY(clientsLock_);
    // Connections out of the list whose freeing waits for a thread that may wait for their
    // threads (a connection thread, or one holding the list's lock); the next UpdateClients
    // on another thread, Close or the destructor frees them.
    std::vector<TsvBaseSocket*> graveyard_ GUARDED_BY(clientsLock_);

    // Counts a thread from taking connections out of the list until it has freed or buried them:
    // such connections are in no list, yet their threads may still call this server, so the
    // destructor waits for the count to drop to none.
    class TakenScope {
    public:
        explicit TakenScope(TsvServerSocket* server) : server_(server) {}
        ~TakenScope();
        // Counts the caller in; under the list's lock, in the step that empties the list.
        void Enter();
        TakenScope(const TakenScope&) = delete;
        TakenScope& operator=(const TakenScope&) = delete;

    private:
        TsvServerSocket* server_;
        bool entered_ = false;
    };
    // The innermost lock, taken only for the count below.
    Mutex takenLock_;
    // Signalled, under takenLock_, when takenThreads_ drops; the destructor waits on it.
    std::condition_variable_any takenDone_;
    int takenThreads_ GUARDED_BY(takenLock_) = 0;
};
