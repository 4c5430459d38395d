/*
 * Implements the part common to the sockets: a send queue, direct sending and receiving, closing,
 * freeing and notifications. Outgoing frames are built and queued by QueueFrame and leave through
 * SendQueue, which hands them to SendBuffer; input comes in through ReadWaiting. Threads that run
 * on a socket are registered, and Free and RetireThread wait for them, so an object or a handle is
 * not taken away under a running thread. Destroying, Closing and Dropped are tested together by
 * IsDestroying, which turns away new work and silences notifications. Blocking sends run without
 * the queue's lock.
 */
#include "net/sockets/svBaseSocket.h"

#include "net/sockets/svGuards.h"
#include "foundation/TypeNames.h"
#include "foundation/mxFiles.h"
#include "net/sockets/svCustomSocket.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockLib.h"
#include "net/sockets/svSockTexts.h"
#include "net/sockets/svSocketThread.h"
#include "platform/Clock.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// Items a thread has sent from send queues; the event thread's send burst watches it to
// tell a pass that sent from one that could not.
thread_local std::uint64_t tItemsSent = 0;
// Bytes the calling thread's last plain send handed to its socket, also when the send then
// timed out: the send queue keeps only the rest.
thread_local std::int64_t tBytesWritten = 0;

// The socket whose network events the calling thread is dispatching: what its handlers queue
// is sent right after the dispatch, without a wake-up signal.
thread_local const TsvBaseSocket* tDispatching = nullptr;

// Raises the maximum without a lock. A failed exchange reloads seen, so a higher value stored
// meanwhile wins: with the maximum at 5 and value 7, another thread's 9 ends the loop and stays.
void RaiseMax(std::atomic<std::int32_t>& maximum, std::int32_t value) {
    std::int32_t seen = maximum.load();
    while (value > seen && !maximum.compare_exchange_weak(seen, value)) {}
}

std::string ErrorPlace(const char* place, const char* suffix) { return std::string(place) + suffix; }

}  // namespace

// ---- Peer address -------------------------------------------------------------------------

void TsvPeerAddress::Clear() {
    HostName.clear();
    AddressText.clear();
    ClearSockAddr();
    Port = 0;
    ServiceName.clear();
    LocalPort = 0;
    PeerPort = 0;
}

void TsvSocketDeleter::operator()(TsvBaseSocket* socket) const {
    // Free instead of delete: the object may still have threads or visitors that have to leave
    // first, and a call from one of its own threads must put the deletion off.
    if (socket) socket->Free();
}

// ---- Send queue ---------------------------------------------------------------------------

TsvSendQueue::TsvSendQueue(TsvBaseSocket* socket) : socket_(socket) {}

void TsvSendQueue::Enter() {
    lock_.Enter();
    // The nesting count is raised after entering and lowered before leaving, so both changes
    // happen with the lock held.
    nesting_.Increment();
}

void TsvSendQueue::Leave() {
    nesting_.Decrement();
    lock_.Leave();
}

// Takes over copy as one queue item. Status is -1 only for a frame refused by the limit; an empty
// or oversized one is dropped with status 0. The caller holds the queue's lock, as QueueBuffer
// does.
void TsvSendQueue::Add(TsvBaseSocket* socket, std::string&& copy, int& status) {
    status = 0;
    if (!socket || copy.empty() || copy.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return;
    const auto length = static_cast<std::int32_t>(copy.size());
    // Counted before the limit is checked, so the maximums also show the frame that is then
    // refused.
    const std::int32_t total = ++socket->QueuedTotal;
    const std::int32_t items = ++socket->QueuedItems;
    const std::int32_t bytes = socket->QueuedBytes += length;
    RaiseMax(socket->MaxQueuedTotal, total);
    RaiseMax(socket->MaxQueuedItems, items);
    RaiseMax(socket->MaxQueuedBytes, bytes);
    const std::int32_t limit = socket->SendQueueLimit.load();
    // The limit applies to frames offered since a frame last left completely, not to those waiting
    // now. With a limit of 3, three frames go in and the fourth makes total 4 and is refused; any
    // frame sent whole sets the count back to 0. A limit of 0 or less switches the check off.
    if (limit > 0 && total > limit) {
        status = -1;
        // The refused frame never enters the queue, so it leaves the item and byte counts.
        socket->QueuedItems -= 1;
        socket->QueuedBytes -= length;
        // The queue's event socket comes first; for an accepted connection NewConnection makes
        // that the server. The frame's own socket is the last resort.
        TsvBaseSocket* raiser = EventSocket() ? EventSocket() : (Socket() ? Socket() : socket);
        raiser->RaiseSocketWarning(
            socket, SVE_SEND_QUEUE_THRESHOLD,
            " InC:" + std::to_string(total) + " IC:" + std::to_string(items) + " BL:" + std::to_string(bytes));
        return;
    }
    items_.push_back(TsvSendQueueItem{socket, std::move(copy), length});
}

void TsvSendQueue::RemoveSent() {
    if (items_.empty()) return;
    TsvSendQueueItem& item = items_.front();
    if (TsvBaseSocket* socket = item.Socket) {
        // A frame that left proves the peer is still taking data, so the count compared with the
        // limit starts again, while items and bytes go down only by this frame.
        socket->QueuedTotal = 0;
        socket->QueuedItems -= 1;
        socket->QueuedBytes -= item.Length;
    }
    items_.pop_front();
}

// Removes bytes from the front and answers how many items went completely. With items of 10, 20
// and 30 bytes and 25 sent, the first goes, the second keeps its last 5 bytes, and the answer is
// 1.
int TsvSendQueue::RemoveSentBytes(std::int64_t bytes) {
    int whole = 0;
    while (!items_.empty() && bytes >= items_.front().Length) {
        bytes -= items_.front().Length;
        RemoveSent();
        ++whole;
    }
    if (bytes > 0 && !items_.empty()) {
        TsvSendQueueItem& item = items_.front();
        // The loop above ended with fewer bytes left than the front item holds, so the value fits
        // and the item never becomes empty here.
        const auto cut = static_cast<std::int32_t>(bytes);
        item.Data.erase(0, static_cast<std::size_t>(cut));
        item.Length -= cut;
        // Only the bytes go down: a frame cut short still counts as one waiting item, and
        // QueuedTotal is not reset by it.
        if (TsvBaseSocket* socket = item.Socket) socket->QueuedBytes -= cut;
    }
    return whole;
}

void TsvSendQueue::Clear() {
    // Items carry their own socket, so the counts are cleared through each item and not only for
    // the queue's owner.
    for (TsvSendQueueItem& item : items_) {
        if (TsvBaseSocket* socket = item.Socket) {
            socket->QueuedTotal = 0;
            socket->QueuedItems = 0;
            socket->QueuedBytes = 0;
        }
    }
    items_.clear();
    // Tells a SendQueue whose send is still running that the items it took are gone, so that it
    // removes nothing from a queue filled anew.
    ++generation_;
}

// ---- Construction and freeing -------------------------------------------------------------

TsvBaseSocket::TsvBaseSocket() : SendEvent(std::make_shared<TsvPollEvent>()), Queue(this) {
    SerialNumber = SockSerialCounter().Increment();
    ProgramPath = GetModuleLongPath();
    // Joins the list last, when the serial number and the path are already set.
    SockList().Add(this);
}

TsvBaseSocket::~TsvBaseSocket() {
    Destroying.store(true);
    // Leaves the list before anything is torn down, so that the list no longer leads to a
    // half-destroyed socket.
    SockList().Remove(this);
    {
        // The counts are cleared here as well as in Clear, which reaches only sockets that still
        // have items in the queue.
        MutexLock<TsvSendQueue> g(Queue);
        QueuedTotal = 0;
        QueuedItems = 0;
        QueuedBytes = 0;
        Queue.Detach();
        Queue.Clear();
    }
    // No thread of this socket runs any more: a handle still open is simply closed.
    const TSocket handle = Handle.exchange(INVALID_SOCKET);
    if (handle != INVALID_SOCKET) close(handle);
    SSL.reset();
}

TsvBaseSocket* TsvBaseSocket::NewConnection(TsvCustomSocket* server, TSocket handle, const std::string& hostName,
                                            const std::string& addressText, std::uint16_t peerPort) {
    // The connection takes over the handle: its destructor closes one that is still open. The
    // caller owns the result and gives it up with Free.
    auto* connection = new TsvBaseSocket();
    connection->Owner = server;
    connection->Handle = handle;
    {
        MutexLock<Mutex> g(connection->peerLock_);
        connection->Peer.HostName = hostName;
        connection->Peer.AddressText = addressText;
        connection->Peer.PeerPort = peerPort;
    }
    connection->Queue.SetEventSocket(server);
    return connection;
}

// Closes the socket, asks its thread to stop, shuts out visitors, waits for the remaining threads
// and deletes the object. The order matters: Destroying goes up first so that other threads stop
// starting work, and the waits come only after everyone has been told to leave. A second call
// returns at once, since the first one owns the deletion.
void TsvBaseSocket::Free() {
    if (freeing_.exchange(true)) return;
    Destroying.store(true);
    try {
        Close();
    } catch (...) {
        // Closing reports its own failures; freeing goes on.
    }
    // Only asks the thread to stop; the wait for it is the one on users_ below, which also covers
    // the procedure threads.
    StopThread(0);
    CloseVisits();
    const std::thread::id me = std::this_thread::get_id();
    {
        MutexLock<Mutex> g(usersLock_);
        // A thread of this socket would wait for itself forever, because its entry in users_ goes
        // only when it leaves.
        if (std::any_of(users_.begin(), users_.end(), [me](const ThreadUse& u) { return u.id == me; })) {
            // Called from one of this socket's own threads: the last of them frees it.
            freePending_ = true;
            return;
        }
        // Waits for the socket's threads, told to stop above, to leave.
        while (!users_.empty()) {
            if (usersGone_.wait_for(usersLock_, std::chrono::milliseconds(20)) == std::cv_status::timeout &&
                !users_.empty()) {
                // A thread that waits for the user-interface thread (a sent message) must not
                // wait for this one: deliver what is queued while waiting.
                usersLock_.unlock();
                ProcessMessages();
                usersLock_.lock();
            }
        }
    }
    // Outside the block above, so that the guard has released usersLock_ before the mutex is
    // destroyed with the object.
    delete this;
}

// ---- Visits of other sockets' threads ------------------------------------------------------

namespace {

// The socket whose code this thread visits now; a Free on a visiting thread does not wait for
// its own visit.
thread_local const TsvBaseSocket* tVisited = nullptr;

}  // namespace

// Lets a thread of another socket use this one without it being freed meanwhile. After false the
// socket must not be used; each true needs a LeaveVisit on the same thread, since tVisited belongs
// to the thread.
bool TsvBaseSocket::EnterVisit() {
    MutexLock<Mutex> g(visitLock_);
    if (visitsClosed_) return false;
    ++visits_;
    tVisited = this;
    return true;
}

void TsvBaseSocket::LeaveVisit() {
    tVisited = nullptr;
    // Under the lock: once it is released CloseVisits may go on and the socket be freed.
    MutexLock<Mutex> g(visitLock_);
    --visits_;
    visitsDone_.notify_all();
}

// Refuses new visits, then waits for the running ones. It is final: nothing here opens the visits
// again.
void TsvBaseSocket::CloseVisits() {
    MutexLock<Mutex> g(visitLock_);
    visitsClosed_ = true;
    // A thread that frees the socket during its own visit leaves that visit out: with two visits
    // running, one of them its own, it waits until one is left.
    const int own = tVisited == this ? 1 : 0;
    while (visits_ > own) {
        if (visitsDone_.wait_for(visitLock_, std::chrono::milliseconds(20)) == std::cv_status::timeout &&
            visits_ > own) {
            // A visitor may wait for the user-interface thread (a sent message): deliver what is
            // queued while waiting.
            visitLock_.unlock();
            ProcessMessages();
            visitLock_.lock();
        }
    }
}

// ---- Threads of the socket ----------------------------------------------------------------

void TsvBaseSocket::EnterThread(std::thread::id id, TSocket handle) { users_.push_back(ThreadUse{id, handle, false}); }

// The last thing a registered thread does with the socket: it removes the entry, closes a handle
// left to it by HandOverHandle, and deletes the object when a Free was put off until the last
// thread had gone.
void TsvBaseSocket::LeaveThread(std::thread::id id) {
    TSocket toClose = INVALID_SOCKET;
    bool freeNow = false;
    {
        MutexLock<Mutex> g(usersLock_);
        const auto it = std::find_if(users_.begin(), users_.end(), [id](const ThreadUse& u) { return u.id == id; });
        if (it != users_.end()) {
            if (it->closeOnExit) toClose = it->handle;
            users_.erase(it);
        }
        // With two threads registered and a Free pending, the first to leave finds users_ not
        // empty and goes on; the second empties it and deletes.
        freeNow = freePending_ && users_.empty();
        // Notified under the lock: a waiting Free may free the socket as soon as it is released.
        usersGone_.notify_all();
    }
    // Uses locals only: with the lock released, a Free waiting on another thread may already have
    // deleted the object. Only freeNow tells that the deletion falls to this thread.
    if (toClose != INVALID_SOCKET) close(toClose);
    if (freeNow) delete this;
}

// Leaves the closing of handle to the thread that still runs on it. False means no thread has it,
// or its closing was already handed over, and the caller closes it.
bool TsvBaseSocket::HandOverHandle(TSocket handle) {
    MutexLock<Mutex> g(usersLock_);
    for (ThreadUse& u : users_) {
        if (u.handle == handle && handle != INVALID_SOCKET && !u.closeOnExit) {
            u.closeOnExit = true;
            return true;
        }
    }
    return false;
}

// Takes no lock, unlike RemoveProcThread, so the caller has to hold usersLock_.
void TsvBaseSocket::AddProcThread(TsvSocketProcThread* thread) { procThreads_.push_back(thread); }

void TsvBaseSocket::RemoveProcThread(TsvSocketProcThread* thread) {
    MutexLock<Mutex> g(usersLock_);
    procThreads_.erase(std::remove(procThreads_.begin(), procThreads_.end(), thread), procThreads_.end());
}

std::vector<TsvSocketProcThread*> TsvBaseSocket::ProcThreads() const {
    // The answer is a snapshot: a thread may remove itself from the list as soon as the lock is
    // released.
    MutexLock<Mutex> g(usersLock_);
    return procThreads_;
}

// The shared pointer keeps the thread object alive for the caller even if StopThread drops the
// socket's own reference meanwhile.
std::shared_ptr<TsvSocketThread> TsvBaseSocket::Thread() const {
    MutexLock<Mutex> g(threadLock_);
    return thread_;
}

void TsvBaseSocket::CreateThread() {
    try {
        std::shared_ptr<TsvSocketThread> thread;
        {
            MutexLock<Mutex> g(threadLock_);
            // Checked and started under one lock, so that two callers at once cannot start two
            // event threads for the socket.
            if (thread_) return;
            thread_ = TsvSocketThread::Start(this);
            thread = thread_;
        }
        // Masks of -1 and 0 leave the thread on the processors it inherited. Otherwise bit n
        // stands for processor n: a mask of 5 allows processors 0 and 2.
        if (AffinityMask != -1 && AffinityMask != 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu)
                if (static_cast<std::uint64_t>(AffinityMask) & (std::uint64_t{1} << cpu)) CPU_SET(cpu, &set);
            const int rc = pthread_setaffinity_np(thread->NativeHandle(), sizeof set, &set);
            // A refused affinity is only reported; the thread keeps running.
            if (rc != 0)
                RaiseWinApiError("BaseSocket.CreateThread.SetThreadAffinityMask (" +
                                     std::to_string(static_cast<unsigned long long>(thread->NativeHandle())) + ", " +
                                     std::to_string(AffinityMask) + ")",
                                 rc);
        }
    } catch (...) {
        {
            MutexLock<Mutex> g(threadLock_);
            // A failed start leaves no thread behind, so that a later call can try again.
            thread_.reset();
        }
        RaiseException("BaseSocket.CreateThread");
    }
}

// Asks the event thread to stop and waits up to ms for it; 0 does not wait and answers true. True
// also when there was no thread.
bool TsvBaseSocket::StopThread(int ms) {
    std::shared_ptr<TsvSocketThread> thread;
    {
        MutexLock<Mutex> g(threadLock_);
        // Moved out under the lock: Thread() answers none from here on, and a second stop finds
        // nothing to do. The wait itself runs without the lock.
        thread = std::move(thread_);
    }
    if (!thread) return true;
    thread->Stop();
    return ms == 0 || thread->WaitDone(ms);
}

// Makes sure the old event thread is gone before the socket is opened again; false when it did not
// leave in time. The second wait gets its own ms after StopThread has used up to ms, so a call
// with 500 may take about a second.
bool TsvBaseSocket::RetireThread(int ms) {
    const std::thread::id me = std::this_thread::get_id();
    bool own = false;
    {
        MutexLock<Mutex> g(usersLock_);
        own = std::any_of(users_.begin(), users_.end(), [me](const ThreadUse& u) { return u.id == me; });
    }
    // One of the socket's own threads cannot wait for itself to leave, so here it only asks for
    // the stop.
    if (own) return StopThread(0);
    const bool stopped = StopThread(ms);
    // An event thread that closed the socket in one of its handlers gave up its place as the
    // socket's thread when the close began, yet still finishes that close (it forgets the
    // handle and the peer): it must leave before a new connection takes them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MutexLock<Mutex> g(usersLock_);
    // Checked again after each slice, because usersLock_ is released while messages are processed
    // and users_ may change then.
    while (EventThreadBesides(me)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (usersGone_.wait_for(usersLock_, std::chrono::milliseconds(20)) == std::cv_status::timeout &&
            EventThreadBesides(me)) {
            // The closing thread may wait for this one (a sent message): deliver what is queued.
            usersLock_.unlock();
            ProcessMessages();
            usersLock_.lock();
        }
    }
    return stopped;
}

// Reads users_ without locking, so the caller must hold usersLock_.
bool TsvBaseSocket::EventThreadBesides(std::thread::id me) const {
    // Event threads are the users that came with a handle; procedure threads come without.
    return std::any_of(users_.begin(), users_.end(),
                       [me](const ThreadUse& u) { return u.id != me && u.handle != INVALID_SOCKET; });
}

void TsvBaseSocket::RunProcThread(void (TsvBaseSocket::*operation)(), const char* place) {
    try {
        // A start that answers false becomes an exception, so that both kinds of failure reach the
        // same report. The caller gets no result.
        if (!TsvSocketProcThread::Start(this, operation))
            throw std::runtime_error(std::string(place) + ": поток не создан");
    } catch (...) {
        RaiseException(place);
    }
}

// Starts a connect and answers connect's own result. With -1 the caller looks at errno:
// EWOULDBLOCK means the connect is under way, any other value that it failed.
int TsvBaseSocket::IssueConnect(const sockaddr_in& address) {
    const std::shared_ptr<TsvSocketThread> thread = Thread();
    // The thread's events hear of the attempt before connect is called, since its outcome can
    // arrive before the call has returned. EndConnect then tells whether a connect was really
    // issued.
    if (thread) thread->Events().BeginConnect();
    const int rc = connect(Handle.load(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int err = rc == 0 ? 0 : errno;
    const bool issued = rc == 0 || err == EINPROGRESS || err == EWOULDBLOCK || err == EAGAIN;
    if (thread) thread->Events().EndConnect(issued);
    // Set last, because EndConnect may change errno. EINPROGRESS, EWOULDBLOCK and EAGAIN are
    // folded into one value, so the caller has a single code to test.
    errno = rc == 0 ? 0 : (issued ? EWOULDBLOCK : err);
    return rc;
}

int TsvBaseSocket::IssueListen(int backlog) {
    const int rc = listen(Handle.load(), backlog);
    const int err = errno;
    if (rc == 0)
        if (const std::shared_ptr<TsvSocketThread> thread = Thread()) thread->Events().StateChanged();
    // Put back after the notice to the event thread, so that the caller reads the error of listen
    // itself.
    errno = rc == 0 ? 0 : err;
    return rc;
}

// ---- Virtual operations of the base -------------------------------------------------------

void TsvBaseSocket::SetSuspended(bool value) { Suspended = value; }

void TsvBaseSocket::SetEnabled(bool value) { Enabled = value; }

void TsvBaseSocket::SocketClosed(TSocket) {}

void TsvBaseSocket::UpdateClients() {}

std::int32_t TsvBaseSocket::SendText(const std::string& text) {
    // Text too long for a 32-bit length answers -1, not the 0 that SendBuffer gives when it has
    // nothing to send.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return -1;
    return SendBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

// The base handlers only keep counts and flags of the network events; FDClose also stops the
// socket.
void TsvBaseSocket::FDRead(TSocket, int) { ++ReadCount; }

void TsvBaseSocket::FDWrite(TSocket, int) {
    ++WriteCount;
    WriteSeen = true;
}

void TsvBaseSocket::FDOOB(TSocket, int) { ++OOBCount; }

void TsvBaseSocket::FDAccept(TSocket, int) {
    ++AcceptCount;
    AcceptSeen = true;
}

void TsvBaseSocket::FDConnect(TSocket, int) {
    ++ConnectCount;
    ConnectSeen = true;
}

void TsvBaseSocket::FDClose(TSocket, int) {
    ++CloseCount;
    CloseSeen = true;
    // Stops the sending side only; the handle stays open until CloseSocket.
    StopSequence();
}

void TsvBaseSocket::FDIdle(TSocket, int) { ++IdleCount; }

void TsvBaseSocket::ClearStopFlag() {}

void TsvBaseSocket::SetStopFlag() {}

// The base has no clients to guard: false says that no lock was taken, so there is none to give
// back.
bool TsvBaseSocket::LockClients() { return false; }

bool TsvBaseSocket::UnlockClients() { return false; }

void TsvBaseSocket::Open() {}

void TsvBaseSocket::ThreadOpen() { RunProcThread(&TsvBaseSocket::Open, "BaseSocket.ThreadOpen"); }

// Marks the socket as stopped but does not close the handle; CloseSocket and DestroySocket do
// that.
void TsvBaseSocket::Close() { StopSequence(); }

void TsvBaseSocket::ThreadClose() { RunProcThread(&TsvBaseSocket::Close, "BaseSocket.ThreadClose"); }

void TsvBaseSocket::Reopen() {}

void TsvBaseSocket::ThreadReopen() { RunProcThread(&TsvBaseSocket::Reopen, "BaseSocket.ThreadReopen"); }

void TsvBaseSocket::Reconnect() {}

void TsvBaseSocket::ThreadReconnect() { RunProcThread(&TsvBaseSocket::Reconnect, "BaseSocket.ThreadReconnect"); }

// Answers 0 when nothing was open or the closing was handed to the event thread, otherwise what
// close answers, and -1 after an exception.
std::int32_t TsvBaseSocket::CloseSocket() {
    std::int32_t result = 0;
    try {
        // Comes before the socket's own shutdown, while the TLS session can still send its closing
        // notice.
        if (SSLActive()) SSL->Shutdown();
        TSocket handle = Handle.load();
        if (handle == INVALID_SOCKET) return 0;
        // Ends a send or read in progress at once, so that its lock is free soon.
        shutdown(handle, SHUT_RDWR);
        // Waits (at most SendTimeout) for that send or read to leave before the number goes.
        const bool locked = Lock.TryEnterOrWait([this] { return std::max(SendTimeout.load(), 1); });
        // The exchange gives the number to one caller only: of two closing at once, the second
        // gets INVALID_SOCKET and closes nothing. It happens even when the lock was not obtained
        // in time.
        handle = Handle.exchange(INVALID_SOCKET);
        if (locked) Lock.Leave();
        // While the event thread runs on the handle it closes it as it leaves, so that the
        // number cannot be given to a new socket under it.
        if (handle != INVALID_SOCKET && !HandOverHandle(handle)) result = close(handle);
    } catch (...) {
        RaiseException("BaseSocket.CloseSocket");
        result = -1;
    }
    return result;
}

// ---- State --------------------------------------------------------------------------------

bool TsvBaseSocket::IsDestroying(const TsvBaseSocket* socket) {
    // No socket counts as one being destroyed, so callers need no separate null test. Closing and
    // Dropped have the same effect as Destroying: no sending, no queueing and no notifications.
    return !socket || socket->Destroying.load() || socket->Closing.load() || socket->Dropped.load();
}

// Wanted means the session is ready for use, active that it is also connected. Between the two the
// handshake is not done, and SendBufferWithin and ReadWaiting still use the plain socket.
bool TsvBaseSocket::SSLWanted() const { return SSL && SSL->IsReady(); }

bool TsvBaseSocket::SSLActive() const { return SSL && SSL->IsActive() && SSL->IsConnected(); }

bool TsvBaseSocket::IsConnected() const {
    if (IsDestroying()) return false;
    // A failed TLS session makes the socket count as not connected although its handle may still
    // be open.
    if (SSLWanted() && SSL->IsFailed()) return false;
    return !SockIsInvalid(Handle.load());
}

bool TsvBaseSocket::IsClosed() const {
    try {
        return !IsConnected();
    } catch (...) {
        return true;
    }
}

void TsvBaseSocket::ClearEventCounters() {
    ReadCount = 0;
    WriteSeen = false;
    WriteCount = 0;
    OOBCount = 0;
    AcceptSeen = false;
    AcceptCount = 0;
    ConnectSeen = false;
    ConnectCount = 0;
    CloseSeen = false;
    CloseCount = 0;
    IdleCount = 0;
}

// Does not close anything: it has to follow CloseSocket, or the open descriptor would be lost.
// Host name, address text and port stay in Peer.
void TsvBaseSocket::ForgetHandle() {
    MutexLock<Mutex> g(peerLock_);
    Handle = INVALID_SOCKET;
    Peer.ClearSockAddr();
    Peer.LocalPort = 0;
}

void TsvBaseSocket::StopSequence() {
    StopFlag = true;
    Queue.SetStopped(true);
    SetStopFlag();
}

// Closes the handle and forgets it, without waiting for the event thread. Closing stays set
// afterwards, so IsDestroying goes on turning calls away.
bool TsvBaseSocket::DestroySocket() {
    try {
        // Before Closing, for the reason given in TsvCustomSocket::DestroySocket.
        ClearEventCounters();
        Closing = true;
        CloseSocket();
        ForgetHandle();
    } catch (...) {
        RaiseException("BaseSocket.DestroySocket");
    }
    return IsClosed();
}

// ---- Peer and settings --------------------------------------------------------------------

// The setters take the peer's lock: the event thread of a connection that is still closing
// reads the peer for its texts and forgets its address under it.

void TsvBaseSocket::SetHost(const std::string& host) {
    MutexLock<Mutex> g(peerLock_);
    Peer.HostName = host;
}

void TsvBaseSocket::SetAddress(const std::string& address) {
    MutexLock<Mutex> g(peerLock_);
    Peer.AddressText = address;
}

void TsvBaseSocket::SetPort(std::uint16_t port) {
    MutexLock<Mutex> g(peerLock_);
    Peer.Port = port;
}

void TsvBaseSocket::ClearPeer() {
    MutexLock<Mutex> g(peerLock_);
    Peer.Clear();
}

TsvPeerAddress TsvBaseSocket::PeerAddress() const {
    // Copied under the lock, so that the fields belong together and the caller can use them
    // without holding it.
    MutexLock<Mutex> g(peerLock_);
    return Peer;
}

void TsvBaseSocket::SetSendQueueLimit(std::int32_t limit) {
    SendQueueLimitCopy = limit;
    SendQueueLimit = limit;
}

TsvQueueStats TsvBaseSocket::QueueStats() const {
    // The values are loaded one after another, not under the queue's lock, so they may come from
    // slightly different moments.
    return TsvQueueStats{QueuedTotal.load(),    QueuedItems.load(),    QueuedBytes.load(),
                         MaxQueuedTotal.load(), MaxQueuedItems.load(), MaxQueuedBytes.load()};
}

void TsvBaseSocket::GetNames(const TsvBaseSocket* socket, std::string& host, std::string& address) {
    host.clear();
    address.clear();
    if (!socket) return;
    // Both names come from one copy, so they cannot mix two peers. Without a socket both stay
    // empty.
    const TsvPeerAddress peer = socket->PeerAddress();
    host = peer.HostName;
    address = peer.AddressText;
}

// Asks for the configured buffer sizes and then stores what the system reports in the same
// settings. A size of 0 or less asks for nothing and is only filled in; a size that cannot be read
// back becomes 0. A server uses the pair of listening sizes.
void TsvBaseSocket::SetBuffers() {
    try {
        std::int32_t& send = IsServer ? ListenSndBuf : SndBuf;
        std::int32_t& receive = IsServer ? ListenRcvBuf : RcvBuf;
        const TSocket handle = Handle.load();
        int value = 0;
        if (send > 0 && SockSetOption(handle, SO_SNDBUF, send) != 0)
            RaiseWinSockError("BaseSocket.SetBuffers.setsockopt(SO_SNDBUF)");
        send = 0;
        if (SockGetOption(handle, SO_SNDBUF, value) != 0)
            RaiseWinSockError("BaseSocket.SetBuffers.getsockopt(SO_SNDBUF)");
        else
            send = value;
        if (receive > 0 && SockSetOption(handle, SO_RCVBUF, receive) != 0)
            RaiseWinSockError("BaseSocket.SetBuffers.setsockopt(SO_RCVBUF)");
        receive = 0;
        if (SockGetOption(handle, SO_RCVBUF, value) != 0)
            RaiseWinSockError("BaseSocket.SetBuffers.getsockopt(SO_RCVBUF)");
        else
            receive = value;
    } catch (...) {
        RaiseException("BaseSocket.SetBuffers");
    }
}

// ---- Sending ------------------------------------------------------------------------------

std::int32_t TsvBaseSocket::SendBuffer(const void* bytes, std::int32_t length) {
    return SendBufferWithin(bytes, length, SendTimeout.load());
}

// Sends directly, waiting up to waitMs for the peer. The answer is the number of bytes sent, 0
// when there was nothing to do or no connection, and -1 on failure or timeout. A plain send that
// times out leaves the socket open, with tBytesWritten telling how much went; an incomplete TLS
// send closes it.
std::int32_t TsvBaseSocket::SendBufferWithin(const void* bytes, std::int32_t length, int waitMs) {
    if (IsDestroying()) return 0;
    std::int32_t result = 0;
    try {
        // Closed after the socket lock is released: closing stops the event thread and takes
        // the send queue's lock, neither of which may be waited for under the socket's lock.
        bool failed = false;
        {
            MutexLock<TAC_CriticalSection> lock(Lock);
            // Tested again because the socket may have been closed while this thread waited for
            // the lock.
            if (IsDestroying()) return 0;
            FlagGuard sending(Sending);
            if (!IsConnected() || !bytes || length <= 0) return 0;
            if (SSLActive()) {
                result = SendAllSSL(bytes, length, waitMs);
                if (result == -1) {
                    RaiseSSLError(SVR_SSL_SEND, "BaseSocket.SendBuffer");
                    failed = true;
                }
            } else {
                TSockTransferStats stats;
                const std::int64_t sent = SockSendAll(
                    Handle.load(), std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(length)),
                    waitMs, stats);
                // Read at once, before the calls below can change the last error.
                const int code = sent < 0 ? SockLastError() : 0;
                // Set for plain sends only. A TLS send needs no such count, because its failure
                // closes the socket and nothing is sent again.
                tBytesWritten = stats.bytesSent;
                if (stats.wouldBlockCount > 0)
                    if (const std::shared_ptr<TsvSocketThread> thread = Thread()) thread->Events().SendWouldBlock();
                result = sent < 0 ? -1 : static_cast<std::int32_t>(sent);
                if (result == -1 && SockIsFatalError(code)) {
                    RaiseWinSockError("BaseSocket.SendBuffer", code);
                    failed = true;
                }
            }
        }
        if (failed) Close();
    } catch (...) {
        RaiseException("BaseSocket.SendBuffer");
    }
    return result;
}

// Writes everything or fails: the answer is length or -1, never a part. The caller holds the
// socket's lock during the waits.
std::int32_t TsvBaseSocket::SendAllSSL(const void* bytes, std::int32_t length, int waitMs) {
    // The write deadline is a decision by time: it follows the process clock.
    Clock& clock = ProcessClock();
    const auto deadline = clock.Now() + std::chrono::milliseconds(std::max(waitMs, 0));
    const char* p = static_cast<const char*>(bytes);
    std::int32_t left = length;
    while (left > 0) {
        if (IsDestroying()) return -1;
        // After a refused write the same pointer and length are offered again, since p and left
        // move only by what was taken.
        const int n = SSL->Write(p, left);
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        // A fatal error cannot be cleared by writing again.
        if (SSL->IsFatalError()) return -1;
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock.Now()).count();
        // With waitMs 0 the writes go on as long as they are accepted, and the first refusal ends
        // in -1.
        if (remaining <= 0) return -1;
        std::int64_t waited = 0;
        // In slices, as the plain send: writability does not always follow a would-block.
        SockWaitWritable(SSL->Socket(), std::min(remaining, kSockSendSliceMicroseconds), waited);
        // Writable at once yet refused: the session waits for the peer; do not spin.
        if (waited < 100) SleepMs(1);
    }
    return length;
}

// Puts a copy of the bytes in the queue and wakes the sender. The answer is 0 in every case; a
// refusal by the limit shows only in status.
std::int32_t TsvBaseSocket::QueueBuffer(const void* bytes, std::int32_t length, int& status) {
    status = 0;
    if (IsDestroying()) return 0;
    try {
        MutexLock<TsvSendQueue> g(Queue);
        // Destroying is tested again under the queue's lock, because the destructor detaches and
        // clears the queue under the same lock.
        if (!IsDestroying() && Queue.Socket() && bytes && length > 0)
            Queue.Add(this, std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(length)), status);
    } catch (...) {
        RaiseException("BaseSocket.QueueBuffer");
    }
    // Signalled after the queue's lock is released, so that the woken thread does not run straight
    // into it.
    if (SendEvent && tDispatching != this) SendEvent->Signal();
    return 0;
}

// none
std::int32_t TsvBaseSocket::QueueFrame(std::int32_t code, std::int32_t param1, std::int32_t param2, const void* payload,
                                       std::int32_t payloadLength, const char* place) {
    // Builds one frame and queues it: 0 when queued or quietly dropped by a closing socket, -1
    // when memory, the queue limit or an exception stopped it.
    try {
        std::string frame;
        try {
            // Tested by subtraction, because adding the header to a length near the 32-bit maximum
            // would overflow. Such a length is reported in the same way as a failed allocation.
            if (payloadLength > std::numeric_limits<std::int32_t>::max() - SV_FRAME_HEADER_SIZE) throw std::bad_alloc();
            frame = BuildFrame(code, param1, param2, payload, payloadLength);
        } catch (const std::bad_alloc&) {
            RaiseWinApiError(ErrorPlace(place, ".GetMemEx"), ENOMEM);
            return -1;
        }
        int status = 0;
        QueueBuffer(frame.data(), static_cast<std::int32_t>(frame.size()), status);
        if (status == -1) {
            // Reported before the socket is destroyed: afterwards Closing is set and DeliverError
            // would drop the report.
            RaiseSocketError(SVR_QUEUE_MESSAGE, ErrorPlace(place, ".SendBuffer"), -1);
            // A peer that no longer takes its frames loses the connection. The qualified name
            // calls the base's own version even in a derived socket.
            TsvBaseSocket::DestroySocket();
            return -1;
        }
        return 0;
    } catch (...) {
        RaiseException(place);
        return -1;
    }
}

std::int32_t TsvBaseSocket::SendMsg(std::int32_t code, std::int32_t param1, std::int32_t param2) {
    return QueueFrame(code, param1, param2, nullptr, 0, "BaseSocket.SendMsg");
}

std::int32_t TsvBaseSocket::SendStrMsg(std::int32_t code, std::int32_t param1, const std::string& text,
                                       std::int32_t param2) {
    // Oversized text is dropped with 0, the same answer as for a queued message.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    return SendBinMsg(code, param1, static_cast<std::int32_t>(text.size()), text.data(), param2);
}

std::int32_t TsvBaseSocket::SendBinMsg(std::int32_t code, std::int32_t param1, std::int32_t length, const void* bytes,
                                       std::int32_t param2) {
    if (IsDestroying() || length < 0) return 0;
    // Without bytes the length is taken as 0, whatever the caller passed, so only a header goes
    // out.
    return QueueFrame(code, param1, param2, bytes, bytes ? length : 0, "BaseSocket.SendBinMsg");
}

std::int32_t TsvBaseSocket::SendStream(std::int32_t code, std::int32_t param1, const std::string* stream,
                                       std::int32_t param2) {
    if (IsDestroying()) return 0;
    if (stream && stream->size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    // No stream and an empty one both give a frame without payload.
    const std::int32_t length = stream ? static_cast<std::int32_t>(stream->size()) : 0;
    return QueueFrame(code, param1, param2, stream ? stream->data() : nullptr, length, "BaseSocket.SendStream");
}

void TsvBaseSocket::NoteInputRead() {
    // Counted before Parked is taken, so that a thread woken by this read finds the new count. The
    // exchange lets one reader do the waking when several read at once.
    ReadWatch.Reads.fetch_add(1);
    if (ReadWatch.Parked.exchange(false))
        if (const std::shared_ptr<TsvSocketThread> thread = Thread()) thread->Events().StateChanged();
}

void TsvBaseSocket::SetDispatching(const TsvBaseSocket* socket) { tDispatching = socket; }

std::uint64_t TsvBaseSocket::ItemsSentOnThisThread() { return tItemsSent; }

// Sends one batch from the front of the queue and answers how many items are left. It works in
// three steps: take the batch under the queue's lock, send it with that lock released, then lock
// again and remove what was written.
int TsvBaseSocket::SendQueue() {
    if (IsDestroying()) return 0;
    try {
        // One sender at a time. This keeps the frames in order and makes sure that the items at
        // the front are still the ones taken when the send returns.
        MutexLock<TAC_CriticalSection> sender(sendLock_);
        TsvBaseSocket* socket = nullptr;
        int count = 0;
        std::int64_t total = 0;
        std::uint64_t generation = 0;
        {
            MutexLock<TsvSendQueue> g(Queue);
            if (IsDestroying() || !Queue.Socket()) return 0;
            const TsvSendQueueItem* first = Queue.First();
            // While the socket is not writable nothing is tried; the answer then equals the number
            // waiting, and tItemsSent does not move.
            if (!first || !first->Socket || !WritableEvent.load()) return Queue.Count();
            socket = first->Socket;
            // Small frames of the same socket that wait behind the first leave with it in one
            // send: one system call for many frames instead of one each.
            count = 1;
            total = first->Length;
            if (total < kGatherBytes) {
                for (int i = 1; i < Queue.Count(); ++i) {
                    const TsvSendQueueItem& next = Queue.Item(i);
                    // Stops at the first item that does not fit instead of skipping it, so that no
                    // frame overtakes another.
                    if (next.Socket != socket || total + next.Length > kGatherBytes) break;
                    total += next.Length;
                    ++count;
                }
            }
            // Taken out of the queue for the send, so that a writer is not held up by a send that
            // waits for its peer: a lone item's bytes are lent (only this sender reads them),
            // gathered ones copied.
            gather_.clear();
            if (count == 1)
                gather_.swap(Queue.First()->Data);
            else
                for (int i = 0; i < count; ++i) gather_ += Queue.Item(i).Data;
            // Read under the same lock as the items, so that any Clear after this point shows as a
            // different number.
            generation = Queue.Generation();
        }
        // SendBuffer answers 0 when the socket is not connected: the items then stay.
        tBytesWritten = 0;
        const std::int32_t sent = socket->SendBuffer(gather_.data(), static_cast<std::int32_t>(total));
        MutexLock<TsvSendQueue> g(Queue);
        // A fatal failure closes the socket, which empties the queue and so changes its generation.
        if (Queue.Generation() != generation) return Queue.Count();
        // The lent bytes go back before anything is removed.
        if (count == 1 && sent != total) gather_.swap(Queue.First()->Data);
        // A send that timed out part-way keeps the socket: what it wrote is on its way, and only
        // the rest may go next time, or the peer would read those bytes twice.
        const std::int64_t written = sent == total ? total : tBytesWritten;
        // With three gathered frames of 100 bytes and 150 written, the first goes, the second
        // keeps its last 50 and the third stays. Only frames that left whole are added to
        // tItemsSent.
        if (written > 0) tItemsSent += static_cast<std::uint64_t>(Queue.RemoveSentBytes(written));
        return Queue.Count();
    } catch (...) {
        RaiseException("BaseSocket.SendQueue");
        return 0;
    }
}

int TsvBaseSocket::SendQueues() {
    try {
        return SendQueue();
    } catch (...) {
        RaiseException("BaseSocket.SendQueues");
        return 0;
    }
}

// ---- Receiving ----------------------------------------------------------------------------

std::int32_t TsvBaseSocket::ReadWaiting(const std::function<char*(std::int32_t)>& room, const char* place) {
    // Reads once, at most what room provides space for. The answer is the number of bytes read, -1
    // when room gives no memory, and 0 for everything else: not connected, nothing waiting, or a
    // failed read, which is reported here if the error is fatal.
    MutexLock<TAC_CriticalSection> lock(Lock);
    FlagGuard receiving(Receiving);
    if (!IsConnected()) return 0;
    const TSocket handle = Handle.load();
    int waiting = 0;
    if (ioctl(handle, FIONREAD, &waiting) != 0) {
        RaiseWinSockError(ErrorPlace(place, ".ioctlsocket"));
        return 0;
    }
    if (waiting <= 0) return 0;
    const bool tls = SSLActive();
    // A plain read asks for exactly the bytes waiting. A TLS read offers four times as much,
    // capped at the 32-bit maximum: with 1000 bytes waiting, 4000.
    const std::int32_t size = tls ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                        std::int64_t{waiting} * 4, std::numeric_limits<std::int32_t>::max()))
                                  : waiting;
    char* target = room(size);
    if (!target) return -1;
    ssize_t n;
    if (tls) {
        n = SSL->Read(target, size);
        NoteInputRead();
    } else {
        // A signal that interrupts recv is no failure of the socket, so the read is simply
        // repeated.
        do {
            n = recv(handle, target, static_cast<std::size_t>(size), 0);
        } while (n < 0 && errno == EINTR);
        const int err = errno;
        NoteInputRead();
        // NoteInputRead may wake the event thread and change errno on the way; the error of recv
        // is still needed below.
        errno = err;
        if (n <= 0) {
            const int code = n < 0 ? SockLastError() : 0;
            if (SockIsFatalError(code)) RaiseWinSockError(ErrorPlace(place, ".recv"), code);
        }
    }
    return n > 0 ? static_cast<std::int32_t>(n) : 0;
}

std::int32_t TsvBaseSocket::ReceiveInto(TsvRecvBuffer& target, const char* place) {
    const std::int32_t n = ReadWaiting(
        [&target](std::int32_t size) -> char* { return target.Reserve(size) ? target.WritePtr() : nullptr; }, place);
    // Committed only when bytes arrived, so a failed read adds nothing to the buffer's content.
    if (n > 0) target.Commit(n);
    return n;
}

std::int32_t TsvBaseSocket::ReceiveString(std::string& memory, const char* place) {
    memory.clear();
    try {
        const std::int32_t n = ReadWaiting(
            [&memory](std::int32_t size) -> char* {
                // Sized for the whole offer first and cut to what was read afterwards: of 4000
                // bytes offered for TLS, 900 may remain.
                memory.resize(static_cast<std::size_t>(size));
                return memory.data();
            },
            place);
        memory.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return n > 0 ? n : 0;
    } catch (...) {
        memory.clear();
        RaiseException(place);
        return 0;
    }
}

std::int32_t TsvBaseSocket::ReceiveBuffer(std::string& memory) {
    return ReceiveString(memory, "BaseSocket.ReceiveBuffer");
}

std::string TsvBaseSocket::ReceiveText() {
    std::string text;
    // An empty text stands for no input as well as for a failed read; the caller cannot tell them
    // apart.
    ReceiveString(text, "BaseSocket.ReceiveText");
    return text;
}

// Reads and throws away input until a read brings nothing, and answers how many bytes went.
std::int32_t TsvBaseSocket::DiscardInput() {
    std::int32_t total = 0;
    std::string memory;
    for (;;) {
        const std::int32_t n = ReceiveBuffer(memory);
        if (n <= 0) break;
        total += n;
    }
    return total;
}

void TsvBaseSocket::SetReceiveBufferSize(std::int32_t bytes) {
    // A locked buffer keeps its size, and the caller is not told.
    if (RecvLocked.load()) return;
    try {
        MutexLock<TAC_CriticalSection> lock(Lock);
        Recv.Reallocate(bytes);
    } catch (...) {
        RaiseException("BaseSocket.SetReceiveBufferSize");
    }
}

void TsvBaseSocket::ResetReceiveBuffer() {
    MutexLock<TAC_CriticalSection> lock(Lock);
    // The socket's lock keeps a read that is filling the buffer and this reset apart.
    Recv.Reset();
}

// ---- Notifications ------------------------------------------------------------------------

void TsvBaseSocket::Deliver(TsvBaseSocket* subject, int kind, const std::string& text, int code, bool hook) {
    // The socket's own handler runs first, then the application's hook. Proxy traces come with
    // hook false and stop at the handler.
    OnEventLog(subject, kind, text, code);
    if (hook && EventProc) EventProc(subject, kind, text, code);
}

void TsvBaseSocket::DeliverError(int kind, const std::string& text, int code) {
    try {
        // Errors of a socket that is closing or being freed are dropped, so a report has to be
        // raised before Closing is set.
        if (IsDestroying()) return;
        OnErrorLog(this, kind, text, code);
        if (ErrorProc) ErrorProc(this, kind, text, code);
    } catch (...) {
        // A notification that fails has nowhere left to go.
    }
}

std::string TsvBaseSocket::SubjectText(const TsvBaseSocket* subject, int kind, int code) const {
    const TsvBaseSocket* s = subject ? subject : this;
    // A copy: a close on another thread clears the address.
    const TsvPeerAddress peer = s->PeerAddress();
    // A peer port of 0 is replaced by the local port: with Port 0 and LocalPort 8080 the text
    // shows 8080.
    const int port = peer.Port ? peer.Port : peer.LocalPort;
    return FormatSocketEvent(kind, code, peer.HostName, s->Handle.load(), port, peer.AddressText);
}

// The Raise methods swallow whatever a handler throws, so that a failing log cannot disturb the
// network code that reports to it.
void TsvBaseSocket::RaiseSocketEvent(TsvBaseSocket* subject, int code) {
    try {
        if (IsDestroying()) return;
        Deliver(subject ? subject : this, SVK_EVENT, SubjectText(subject, SVK_EVENT, code), code, true);
    } catch (...) {}
}

void TsvBaseSocket::RaiseSocketWarning(TsvBaseSocket* subject, int code, const std::string& detail) {
    try {
        if (IsDestroying()) return;
        Deliver(subject ? subject : this, SVK_WARNING, SubjectText(subject, SVK_WARNING, code) + " :: " + detail, code,
                true);
    } catch (...) {}
}

void TsvBaseSocket::RaiseRefusal(const std::string& address) {
    try {
        if (IsDestroying()) return;
        // The refused caller has no socket object, so its address goes into the text and this
        // socket is the subject.
        Deliver(this, SVK_WARNING, FormatRefusal(SVK_WARNING, SVE_DROP_REFUSED, address, {}), SVE_DROP_REFUSED, true);
    } catch (...) {}
}

void TsvBaseSocket::RaiseSSLEvent(TsvBaseSocket* subject, int code, const std::string& detail) {
    try {
        if (IsDestroying()) return;
        Deliver(subject ? subject : this, SVK_SSL_EVENT, SubjectText(subject, SVK_SSL_EVENT, code) + " :: " + detail,
                code, true);
    } catch (...) {}
}

void TsvBaseSocket::RaiseProxyTrace(const std::string& text) {
    try {
        if (IsDestroying()) return;
        Deliver(this, SVK_PROXY_TRACE, text, 0, false);
    } catch (...) {}
}

// Meant for use inside a catch block, where it rethrows the current exception to learn its type
// and text. Outside one, or for something not derived from std::exception, the report carries only
// the place.
void TsvBaseSocket::RaiseException(const std::string& place) {
    try {
        std::string text;
        if (std::current_exception()) {
            try {
                throw;
            } catch (const std::exception& e) {
                text = FormatExceptionText(DemangledTypeName(typeid(e)), place, e.what());
            } catch (...) {
                text = FormatExceptionText(place);
            }
        } else {
            text = FormatExceptionText(place);
        }
        DeliverError(SVK_EXCEPTION, text, 0);
    } catch (...) {}
}

void TsvBaseSocket::RaiseWinApiError(const std::string& place, int code) {
    try {
        // Code 0 means the current errno, so the caller must not make other calls between the
        // failure and this one. Values outside 0 to 65535 are reported as 0.
        if (code == 0) code = errno;
        if (code < 0 || code > 65535) code = 0;
        DeliverError(SVK_WINAPI_ERROR, FormatWinApiError(code, place), code);
    } catch (...) {}
}

void TsvBaseSocket::RaiseWinSockError(const std::string& place, int code) {
    try {
        // An error code out of range is replaced by the socket's last error, which has to be still
        // intact then.
        if (code <= 0 || code > 65535) code = SockLastError();
        DeliverError(SVK_WINSOCK_ERROR, FormatWinSockError(code, place), code);
    } catch (...) {}
}

void TsvBaseSocket::RaiseSocketError(int code, const std::string& place, std::optional<int> errorCode,
                                     const std::string& detail) {
    try {
        DeliverError(SVK_SOCKET_ERROR, FormatSocketError(code, place, errorCode, detail), code);
    } catch (...) {}
}

void TsvBaseSocket::RaiseSSLError(int code, const std::string& place) {
    try {
        DeliverError(SVK_SSL_ERROR, FormatSSLError(code, place), code);
    } catch (...) {}
}

void TsvBaseSocket::RaiseSocksError(int code, const std::string& place, const std::string& detail) {
    try {
        DeliverError(SVK_SOCKS_ERROR, FormatSocksError(code, place, detail), code);
    } catch (...) {}
}

void TsvBaseSocket::SSLInfo(const std::string& state, int where, int ret) {
    try {
        // The TLS notifications follow the same pattern as the others: none while closing, the
        // handler before the hook, and no exception let out.
        if (IsDestroying()) return;
        OnSSLInfo(this, state, where, ret);
        if (SSLInfoProc) SSLInfoProc(this, state, where, ret);
    } catch (...) {}
}

void TsvBaseSocket::SSLLog(const std::string& text) {
    try {
        if (IsDestroying()) return;
        OnSSLLog(this, text);
        if (SSLLogProc) SSLLogProc(this, text);
    } catch (...) {}
}

void TsvBaseSocket::SSLError(const std::string& text, int code) {
    try {
        if (IsDestroying()) return;
        OnSSLError(this, text, code);
        if (SSLErrorProc) SSLErrorProc(this, text, code);
    } catch (...) {}
}

void TsvBaseSocket::OnEventLog(TsvBaseSocket*, int, const std::string&, int) {}

void TsvBaseSocket::OnErrorLog(TsvBaseSocket*, int, const std::string&, int) {}

void TsvBaseSocket::OnSSLInfo(TsvBaseSocket*, const std::string&, int, int) {}

void TsvBaseSocket::OnSSLLog(TsvBaseSocket*, const std::string&) {}

void TsvBaseSocket::OnSSLError(TsvBaseSocket*, const std::string&, int) {}

// ---- Plain helpers ------------------------------------------------------------------------

std::int32_t SendAllPlain(TSocket socket, const void* bytes, std::int32_t length, int timeoutMs, int flags) {
    // Missing bytes or a negative length answer -1 here, whereas SendBuffer answers 0 for them.
    if (!bytes || length < 0) return -1;
    TSockTransferStats stats;
    const std::int64_t sent =
        SockSendAll(socket, std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(length)),
                    timeoutMs, stats, flags);
    return sent < 0 ? -1 : static_cast<std::int32_t>(sent);
}

// Reads everything the session can give now into memory and answers its size. No session, a failed
// query or an exception gives 0.
std::int32_t SSLReceiveAll(TsvSSLChannel* ssl, std::string& memory) {
    memory.clear();
    if (!ssl) return 0;
    try {
        int waiting = 0;
        if (ioctl(ssl->Socket(), FIONREAD, &waiting) != 0) return 0;
        std::int64_t wanted = std::int64_t{std::max(waiting, 0)} * 4;
        std::int64_t total = 0;
        // The rest of a record that the session has already taken off the socket waits in the
        // session, where no socket event announces it: it is read now, not when (or whether)
        // the peer sends again.
        for (;;) {
            // After the first read only what the session still holds is asked for. With 1000 bytes
            // on the socket the first offer is 4000; if 900 arrive and 300 are pending, the next
            // offer is 300 and the total becomes 1200.
            if (wanted <= 0) wanted = ssl->Pending();
            // Limits the total to what a 32-bit length can hold; at that point room becomes 0 and
            // the loop ends.
            const std::int64_t room = std::min<std::int64_t>(wanted, std::numeric_limits<std::int32_t>::max() - total);
            if (room <= 0) break;
            memory.resize(static_cast<std::size_t>(total + room));
            const int n = ssl->Read(memory.data() + total, static_cast<int>(room));
            if (n <= 0) break;
            total += n;
            // Makes the next round ask Pending again instead of repeating the first estimate.
            wanted = 0;
        }
        memory.resize(static_cast<std::size_t>(total));
        return static_cast<std::int32_t>(total);
    } catch (...) {
        memory.clear();
        return 0;
    }
}
