#include "net/sockets/svSockLib.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "net/sockets/svSockProcs.h"

namespace {

// The hidden window that refreshes the local host entries on the user-interface thread.
class TsvMessageHandler : public MessageTarget {
public:
    TsvMessageHandler() { CreateHandle(); }
    ~TsvMessageHandler() override { DestroyHandle(); }

    bool Busy() const { return busy_.load(); }

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg != WM_APP_SV_HOSTS) return 0;
        busy_.store(true);
        try {
            SockUpdateLocalHosts();
        } catch (...) {
            // A failed refresh keeps the previous entries; the next request tries again.
        }
        busy_.store(false);
        return 0;
    }

private:
    std::atomic<bool> busy_{false};  // a refresh runs: requests meanwhile are not queued
};

struct LibraryState {
    Mutex lock;  // guards starts and handler against concurrent start and stop
    int starts GUARDED_BY(lock) = 0;
    std::unique_ptr<TsvMessageHandler> handler GUARDED_BY(lock);
    std::atomic<WindowHandle> handlerHandle{0};
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

}  // namespace

void SockLibInit() {
    LibraryState& s = State();
    {
        MutexLock<Mutex> g(s.lock);
        if (s.starts++ > 0) return;
        try {
            s.handler = std::make_unique<TsvMessageHandler>();
            s.handlerHandle.store(s.handler->Handle());
        } catch (...) {
            // Without the user-interface thread there is no handler: host entries are then
            // refreshed only by their own first use.
            s.handler.reset();
        }
    }
    SockPostHostsUpdate();
}

void SockLibDone() {
    LibraryState& s = State();
    MutexLock<Mutex> g(s.lock);
    if (s.starts == 0 || --s.starts > 0) return;
    s.handlerHandle.store(0);
    s.handler.reset();
}

bool SockLibStarted() {
    LibraryState& s = State();
    MutexLock<Mutex> g(s.lock);
    return s.starts > 0;
}

WindowHandle SockHostsHandler() { return State().handlerHandle.load(); }

void SockPostHostsUpdate() {
    LibraryState& s = State();
    MutexLock<Mutex> g(s.lock);
    if (!s.handler || s.handler->Busy()) return;
    PostCoalesced(s.handler->Handle(), WM_APP_SV_HOSTS, 0, 0, -1);
}

void TsvBaseSockets::Add(TsvBaseSocket* socket) {
    if (!socket) return;
    MutexLock<TAC_CriticalSection> g(lock_);
    if (std::find(items_.begin(), items_.end(), socket) == items_.end()) items_.push_back(socket);
}

void TsvBaseSockets::Remove(TsvBaseSocket* socket) {
    MutexLock<TAC_CriticalSection> g(lock_);
    items_.erase(std::remove(items_.begin(), items_.end(), socket), items_.end());
}

bool TsvBaseSockets::Contains(const TsvBaseSocket* socket) const {
    MutexLock<TAC_CriticalSection> g(lock_);
    return std::find(items_.begin(), items_.end(), socket) != items_.end();
}

std::size_t TsvBaseSockets::Count() const {
    MutexLock<TAC_CriticalSection> g(lock_);
    return items_.size();
}

// The list and the counters are never destroyed: a socket thread that is still leaving when
// the process ends may free its socket after static objects are gone, and must find them intact.
TsvBaseSockets& SockList() {
    static TsvBaseSockets* list = new TsvBaseSockets;
    return *list;
}

T_InterlockedInteger& SockSerialCounter() {
    static T_InterlockedInteger* counter = new T_InterlockedInteger;
    return *counter;
}

T_InterlockedInteger& SockProcThreadCounter() {
    static T_InterlockedInteger* counter = new T_InterlockedInteger;
    return *counter;
}
