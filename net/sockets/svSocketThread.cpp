#include "net/sockets/svSocketThread.h"

#include "net/sockets/svBaseSocket.h"
#include "net/sockets/svCustomSocket.h"
#include "net/sockets/svSockLib.h"
#include "platform/Ticks.h"

#include <openssl/crypto.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// Queued items one wake-up sends before the thread looks at its socket's events again.
constexpr int kSendBurst = 64;

}  // namespace

// ---- TsvSocketThread ----------------------------------------------------------------------

TsvSocketThread::TsvSocketThread(TsvBaseSocket* socket) : socket_(socket), home_(socket) {}

TsvSocketThread::~TsvSocketThread() = default;

std::shared_ptr<TsvSocketThread> TsvSocketThread::Start(TsvBaseSocket* socket) {
    if (!socket) return nullptr;
    std::shared_ptr<TsvSocketThread> thread(new TsvSocketThread(socket));
    if (!thread->done_.Valid() || !thread->stop_.Valid())
        throw std::runtime_error("SocketThread.Create: нет событий потока");
    // Registered before it runs, so that freeing the socket always waits for it.
    MutexLock<Mutex> g(socket->usersLock_);
    std::thread worker([thread] { thread->Execute(); });
    thread->native_ = worker.native_handle();
    socket->EnterThread(worker.get_id(), socket->Handle.load());
    worker.detach();
    return thread;
}

bool TsvSocketThread::IsRunning() const { return !terminated_.load() && !stop_.IsSet(); }

void TsvSocketThread::Stop() {
    socket_.store(nullptr);
    terminated_.store(true);
    stop_.Signal();
}

bool TsvSocketThread::WaitDone(int ms) const { return done_.Wait(ms); }

bool TsvSocketThread::Lost(TsvBaseSocket* socket, TSocket handle) const {
    return terminated_.load() || socket_.load() != socket || socket->Handle.load() != handle || socket->IsClosed();
}

void TsvSocketThread::Execute() {
    TsvBaseSocket* const home = home_;
    try {
        TsvBaseSocket* const socket = socket_.load();
        const TSocket handle = socket ? socket->Handle.load() : INVALID_SOCKET;
        if (socket && !socket->IsClosed()) {
            if (!events_.Select(handle, socket->EventMask, &socket->ReadWatch))
                socket->RaiseWinSockError("SocketThread.Execute.WSAEventSelect(1)");
            Run(socket, handle);
            events_.Deselect();
        }
    } catch (...) {
        // The thread ends; the pause keeps a socket that fails at once from being retried hot.
        SleepMs(8);
    }
    // The thread's OpenSSL state goes now, while the socket still waits for this thread: left to
    // the thread's exit, it could be freed after the program's exit has cleaned OpenSSL up.
    OPENSSL_thread_stop();
    // Wakes a StopThread that waits, also for a thread that was stopped.
    done_.Signal();
    {
        MutexLock<Mutex> g(home->threadLock_);
        if (home->thread_.get() == this) home->thread_.reset();
    }
    home->LeaveThread(std::this_thread::get_id());
}

void TsvSocketThread::Run(TsvBaseSocket* socket, TSocket handle) {
    for (;;) {
        if (Lost(socket, handle)) return;
        const std::shared_ptr<TsvPollEvent> send = socket->SendEvent;
        // Sleeps until stopped, an event of the socket, queued frames or kWaitMs of quiet.
        const TsvWakeReason why = events_.Wait(stop_.Fd(), send ? send->Fd() : -1, kWaitMs);
        if (why == TsvWakeReason::Stop) return;
        if (why == TsvWakeReason::Failed) throw std::runtime_error("SocketThread.Execute: poll");
        if (Lost(socket, handle)) return;
        TsvBaseSocket* const target = socket->Owner ? static_cast<TsvBaseSocket*>(socket->Owner) : socket;
        // A connection's thread runs its server's code only inside a visit, which the server's
        // freeing waits for; a server being freed lets no new visit in.
        struct Visit {
            TsvBaseSocket* owner;
            ~Visit() {
                if (owner) owner->LeaveVisit();
            }
        } visit{nullptr};
        if (target != socket) {
            if (!target->EnterVisit()) return;
            visit.owner = target;
        }
        target->UpdateClients();

        bool dispatched = false;
        for (;;) {
            if (Lost(socket, handle)) return;
            TsvNetworkEvents events;
            if (!events_.Enum(events)) {
                if (IsRunning()) socket->RaiseWinSockError("WSAEnumNetworkEvents SOCKET=" + std::to_string(handle));
                break;
            }
            if (events.NetworkEvents == 0) break;
            dispatched = true;
            TsvBaseSocket::SetDispatching(socket);
            const bool kept = Dispatch(socket, target, handle, events);
            TsvBaseSocket::SetDispatching(nullptr);
            if (!kept) return;
        }

        if (Lost(socket, handle)) return;
        SendPending(socket, handle, send.get());

        if (why == TsvWakeReason::Timeout) {
            if (Lost(socket, handle)) return;
            // Taken, not just tested: connections of one server idle it from several threads.
            if (!dispatched && target->IdleEnabled.exchange(false)) {
                try {
                    target->FDIdle(handle, 0);
                } catch (...) {}
                target->IdleEnabled.store(true);
            }
        }
    }
}

bool TsvSocketThread::Dispatch(TsvBaseSocket* socket, TsvBaseSocket* target, TSocket handle,
                               const TsvNetworkEvents& events) {
    const std::int32_t set = events.NetworkEvents;
    const bool closing = set & FD_CLOSE;
    using Slot = void (TsvBaseSocket::*)(TSocket, int);
    const auto call = [&](std::int32_t bit, Slot slot) {
        if (Lost(socket, handle)) return false;
        (target->*slot)(handle, events.ErrorCode[bit]);
        return true;
    };
    // The peer's last bytes are read before its close is handled.
    if ((set & FD_READ) && !call(FD_READ_BIT, &TsvBaseSocket::FDRead)) return false;
    if ((set & FD_WRITE) && !closing) {
        if (!call(FD_WRITE_BIT, &TsvBaseSocket::FDWrite)) return false;
        socket->WritableEvent.store(true);
    }
    if ((set & FD_ACCEPT) && !closing && !call(FD_ACCEPT_BIT, &TsvBaseSocket::FDAccept)) return false;
    if ((set & FD_CONNECT) && !closing && !call(FD_CONNECT_BIT, &TsvBaseSocket::FDConnect)) return false;
    if ((set & FD_OOB) && !call(FD_OOB_BIT, &TsvBaseSocket::FDOOB)) return false;
    if (closing && !call(FD_CLOSE_BIT, &TsvBaseSocket::FDClose)) return false;
    return true;
}

void TsvSocketThread::SendPending(TsvBaseSocket* socket, TSocket handle, TsvPollEvent* send) {
    if (send) send->Reset();
    int left = 0;
    bool progress = false;
    for (int round = 0; round < kSendBurst; ++round) {
        const std::uint64_t before = TsvBaseSocket::ItemsSentOnThisThread();
        left = socket->SendQueues();
        if (TsvBaseSocket::ItemsSentOnThisThread() == before) break;
        progress = true;
        if (left == 0 || Lost(socket, handle)) break;
    }
    // Items that cannot go yet wait for the write event (or the next item) instead of
    // waking this thread again and again.
    if (left > 0 && progress && send && socket->WritableEvent.load() && !Lost(socket, handle)) send->Signal();
}

// ---- TsvSocketProcThread ------------------------------------------------------------------

TsvSocketProcThread::TsvSocketProcThread(TsvBaseSocket* socket, Operation operation)
    : socket_(socket), operation_(operation) {
    SockProcThreadCounter().Increment();
}

TsvSocketProcThread::~TsvSocketProcThread() { SockProcThreadCounter().Decrement(); }

bool TsvSocketProcThread::Start(TsvBaseSocket* socket, Operation operation) {
    if (!socket) return false;
    auto* thread = new TsvSocketProcThread(socket, operation);
    try {
        // Registered before it runs, so that freeing the socket always waits for it.
        MutexLock<Mutex> g(socket->usersLock_);
        std::thread worker([thread] { thread->Execute(); });
        socket->EnterThread(worker.get_id(), INVALID_SOCKET);
        socket->AddProcThread(thread);
        worker.detach();
    } catch (...) {
        delete thread;
        throw;
    }
    return true;
}

void TsvSocketProcThread::Execute() {
    TsvBaseSocket* const socket = socket_;
    try {
        if (operation_) (socket->*operation_)();
    } catch (...) {
        // The operation reports its own failures; the thread only has to leave the socket.
    }
    OPENSSL_thread_stop();  // as the socket's own thread does before it is let go
    socket->RemoveProcThread(this);
    delete this;
    socket->LeaveThread(std::this_thread::get_id());
}
