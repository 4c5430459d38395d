#pragma once
// Small socket classes for the tests of the socket core: a client that connects and a
// server that accepts, each reduced to what the core's event model needs, plus a recorder
// of what their hooks saw and raw POSIX peers on 127.0.0.1.

#include "net/sockets/svCustomSocket.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSocketThread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sockpeers {

// The limit of every wait for an event: long enough for a loaded single-core machine, it only
// ends a test that hangs.
constexpr int kHungMs = 60000;

struct Frame {
    std::int32_t code = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::int32_t payloadLength = 0;
    bool payloadNull = false;
    std::string payload;
};

struct Note {
    int kind = 0;
    int code = 0;
    std::string text;
};

// What the hooks of one or more sockets saw, in order; safe from every thread.
class Recorder {
public:
    void AddFrame(const TsvMsgHeader& h, std::int32_t length, const char* payload) {
        std::lock_guard<std::mutex> g(lock_);
        frames_.push_back({h.Code, h.Param1, h.Param2, length, payload == nullptr,
                           payload ? std::string(payload, static_cast<std::size_t>(length)) : std::string()});
        order_.push_back("frame");
        changed_.notify_all();
    }
    void AddNote(int kind, int code, const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        notes_.push_back({kind, code, text});
        changed_.notify_all();
    }
    void AddMark(const std::string& mark) {
        std::lock_guard<std::mutex> g(lock_);
        order_.push_back(mark);
        changed_.notify_all();
    }
    // Waits up to ms for pred (called under the recorder's lock).
    bool WaitFor(const std::function<bool()>& pred, int ms = kHungMs) {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::milliseconds(ms), pred);
    }
    bool WaitFrames(std::size_t n, int ms = kHungMs) {
        return WaitFor([&] { return frames_.size() >= n; }, ms);
    }
    bool WaitNote(int kind, int code, int ms = kHungMs) {
        return WaitFor([&] { return HasNoteLocked(kind, code); }, ms);
    }
    bool WaitMark(const std::string& mark, int ms = kHungMs) {
        return WaitFor([&] { return std::find(order_.begin(), order_.end(), mark) != order_.end(); }, ms);
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> g(lock_);
        return frames_;
    }
    std::vector<Note> Notes() {
        std::lock_guard<std::mutex> g(lock_);
        return notes_;
    }
    std::vector<std::string> Order() {
        std::lock_guard<std::mutex> g(lock_);
        return order_;
    }
    bool HasNote(int kind, int code) {
        std::lock_guard<std::mutex> g(lock_);
        return HasNoteLocked(kind, code);
    }

    // Hooks every notification and frame of socket into this recorder.
    void Watch(TsvBaseSocket& socket) {
        socket.EventProc = [this](TsvBaseSocket*, int kind, const std::string& text, int code) {
            AddNote(kind, code, text);
        };
        socket.ErrorProc = [this](TsvBaseSocket*, int kind, const std::string& text, int code) {
            AddNote(kind, code, text);
        };
        socket.MessageProc = [this](TsvBaseSocket*, const TsvMsgHeader& h, std::int32_t length, const char* payload) {
            AddFrame(h, length, payload);
        };
        socket.DisconnectProc = [this](TsvBaseSocket*) { AddMark("disconnect"); };
    }

private:
    bool HasNoteLocked(int kind, int code) const {
        return std::any_of(notes_.begin(), notes_.end(),
                           [&](const Note& n) { return n.kind == kind && n.code == code; });
    }

    std::mutex lock_;  // every member below
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<Note> notes_;
    std::vector<std::string> order_;
};

// Connects to Peer on Open; reads frames once connected.
class TestClient : public TsvCustomSocket {
public:
    void Open() override {
        if (!IsClosed()) return;
        TsvCustomSocket::Open();
        if (IsClosed()) return;
        if (IssueConnect(Peer.SockAddr) != 0 && SockLastError() != WSAEWOULDBLOCK) {
            RaiseWinSockError("TestClient.Open.connect");
            Close();
        }
    }
    void FDConnect(TSocket handle, int error) override {
        TsvBaseSocket::FDConnect(handle, error);
        if (IsDestroying()) return;
        if (error) {
            RaiseWinSockError("TestClient.FDConnect", error);
            Close();
            return;
        }
        OnConnect(this);
        Ready = true;
    }
    void FDWrite(TSocket handle, int error) override {
        TsvBaseSocket::FDWrite(handle, error);
        if (!IsDestroying() && !error) OnWrite(this);
    }
    void FDRead(TSocket handle, int error) override {
        TsvBaseSocket::FDRead(handle, error);
        if (!IsDestroying() && Connected.load()) OnRead(this);
    }
    void FDClose(TSocket handle, int error) override {
        TsvBaseSocket::FDClose(handle, error);
        DestroySocket();
    }
    void FDIdle(TSocket handle, int error) override {
        TsvBaseSocket::FDIdle(handle, error);
        OnIdle(this);
    }

    // The frame parser's view, for the tests that feed it by hand.
    bool Feed(const char* bytes, std::int32_t length) { return Recv.Append(bytes, length); }
    std::int32_t Unparsed() const { return Recv.Pending(); }
    bool ParserBusy() const { return RecvLocked.load(); }
    // What the event thread has told the socket so far.
    std::int32_t ConnectEvents() const { return ConnectCount.load(); }
    bool WriteEventSeen() const { return WritableEvent.load(); }
};

// Listens on 127.0.0.1 and a port of the system's choice; every accepted connection is a
// plain TsvBaseSocket whose events come to this server's slots.
class TestServer : public TsvCustomSocket {
public:
    TestServer() {
        IsServer = true;
        SetAddress("127.0.0.1");
    }

    void Open() override {
        if (!IsClosed()) return;
        TsvCustomSocket::Open();
        if (IsClosed()) return;
        SockSetOption(Handle.load(), SO_REUSEADDR, 1);
        if (bind(Handle.load(), reinterpret_cast<const sockaddr*>(&Peer.SockAddr), sizeof Peer.SockAddr) != 0) {
            RaiseWinSockError("TestServer.Open.bind");
            Close();
            return;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(Handle.load(), reinterpret_cast<sockaddr*>(&bound), &length);
        Peer.LocalPort = ntohs(bound.sin_port);
        if (IssueListen(SOMAXCONN) != 0) {
            RaiseWinSockError("TestServer.Open.listen");
            Close();
            return;
        }
        Ready = true;
    }
    void Close() override {
        for (TsvBaseSocket* client : TakeClients([](TsvBaseSocket*) { return true; })) {
            client->TsvBaseSocket::DestroySocket();
            client->Free();
        }
        TsvCustomSocket::Close();
    }
    void FDAccept(TSocket handle, int error) override {
        TsvBaseSocket::FDAccept(handle, error);
        if (IsDestroying()) return;
        sockaddr_in caller{};
        socklen_t length = sizeof caller;
        const int fd = accept4(handle, reinterpret_cast<sockaddr*>(&caller), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        TsvBaseSocket* client = NewConnection(this, fd, "localhost", "127.0.0.1", ntohs(caller.sin_port));
        client->SetSendQueueLimit(ClientQueueLimit);
        OnAccept(client);
        OnConnect(client);
        {
            // Listed and given its thread in one step: once listed, Close or UpdateClients on
            // another thread may free the connection, so this thread must be done with it.
            std::lock_guard<std::mutex> g(clientsLock_);
            if (!IsDestroying()) {
                clients_.push_back(client);
                client->CreateThread();
                return;
            }
        }
        // The server is going and has already freed its list: nobody else would free this one.
        client->TsvBaseSocket::DestroySocket();
        client->Free();
    }
    void FDRead(TSocket handle, int error) override {
        TsvBaseSocket::FDRead(handle, error);
        if (TsvBaseSocket* client = Find(handle))
            if (!client->IsClosed()) OnRead(client);
    }
    void FDClose(TSocket handle, int error) override {
        TsvBaseSocket::FDClose(handle, error);
        SocketClosed(handle);
    }
    void FDIdle(TSocket handle, int error) override {
        TsvBaseSocket::FDIdle(handle, error);
        OnIdle(this);
    }
    void SocketClosed(TSocket handle) override {
        if (TsvBaseSocket* client = Find(handle)) {
            MarkDropped(client);
            OnDisconnect(client);
            if (DisconnectProc) DisconnectProc(client);
            client->TsvBaseSocket::DestroySocket();
        }
    }
    void UpdateClients() override {
        // Freed outside the list's lock: freeing waits for the client's thread, which may
        // be waiting for that lock.
        for (TsvBaseSocket* client : TakeClients([](TsvBaseSocket* c) { return c->IsClosed(); })) client->Free();
    }

    TsvBaseSocket* Find(TSocket handle) {
        std::lock_guard<std::mutex> g(clientsLock_);
        for (TsvBaseSocket* c : clients_)
            if (c->Handle.load() == handle) return c;
        return nullptr;
    }
    TsvBaseSocket* Client(std::size_t index) {
        std::lock_guard<std::mutex> g(clientsLock_);
        return index < clients_.size() ? clients_[index] : nullptr;
    }
    std::size_t ClientCount() {
        std::lock_guard<std::mutex> g(clientsLock_);
        return clients_.size();
    }

    std::int32_t ClientQueueLimit = 0;
    // Settings a server subclass gives itself before it opens.
    void SetFrameLimit(std::int32_t bytes) { MaxFrameLength = bytes; }
    void PostFramesTo(WindowHandle target) { ConsumerThreadId = target; }

private:
    std::vector<TsvBaseSocket*> TakeClients(const std::function<bool(TsvBaseSocket*)>& which) {
        std::lock_guard<std::mutex> g(clientsLock_);
        std::vector<TsvBaseSocket*> taken;
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (which(*it)) {
                taken.push_back(*it);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    std::mutex clientsLock_;  // clients_ (used by every connection's thread); held while one is listed and started
    std::vector<TsvBaseSocket*> clients_;
};

// Waits up to ms for pred, checking every millisecond.
inline bool Eventually(const std::function<bool()>& pred, int ms = kHungMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A blocking POSIX connection to 127.0.0.1:port.
inline int RawConnect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// A plain listening socket on 127.0.0.1 whose connections do nothing unless the test acts.
class RawListener {
public:
    RawListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~RawListener() {
        for (int fd : accepted_) close(fd);
        if (fd_ >= 0) close(fd_);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    // 0 when the socket could not listen.
    std::uint16_t Port() const { return port_; }
    // The next connection, kept open until the listener goes; -1 on failure.
    int Accept() {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) accepted_.push_back(fd);
        return fd;
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
    std::vector<int> accepted_;
};

inline bool RawSendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer closes (true) or ms pass (false).
inline bool RawWaitClosed(int fd, int ms = kHungMs) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

// Reads exactly size bytes; what came when the peer closes or ms pass without the rest is
// answered short.
inline std::string RawReadExactly(int fd, std::size_t size, int ms = kHungMs) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = recv(fd, out.data() + done, size - done, 0);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

// A started server, freed with the object.
struct Loopback {
    TsvSocketPtr<TestServer> server{new TestServer};
    std::uint16_t Port() const { return server->Peer.LocalPort; }
    bool Start() {
        server->Open();
        return server->Ready.load() && server->Peer.LocalPort != 0;
    }
    // A client connected to the server (its connection accepted); nullptr on failure.
    // prepare sets the client's hooks and options before it opens.
    TsvSocketPtr<TestClient> Connect(const std::function<void(TestClient&)>& prepare = {}) {
        TsvSocketPtr<TestClient> client(new TestClient);
        if (prepare) prepare(*client);
        client->SetAddress("127.0.0.1");
        client->SetPort(Port());
        const std::size_t before = server->ClientCount();
        client->Open();
        if (!Eventually([&] { return client->Ready.load() && server->ClientCount() > before; })) return nullptr;
        return client;
    }
};

// Frees the loopback server when it goes out of scope: declared after the locals that the
// server's hooks use, it stops the server's threads before those locals go.
struct ServerStop {
    Loopback& net;
    ~ServerStop() { net.server.reset(); }
};

}  // namespace sockpeers
