/*
 * Runs a scripted server on a loopback port: one thread polls the sockets, cuts the incoming bytes
 * into records, writes them into a journal and answers them through the handshake, the rules or
 * the order desk. Answers become queued writes, which the same thread sends when they are due.
 * Test threads hand over work through a command queue and an eventfd, and watch the result through
 * the journal. commandLock_ guards the rules, actions, commands and the stop flag, journalLock_
 * guards the journal, and the connections belong to the serving thread. The handshake, the desk
 * and the day must be set before Start.
 */
#include "tests/appserver/AppServer.h"

#include "tests/appserver/ByteStream.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/DayEngine.h"
#include "tests/appserver/RecordCutter.h"
#include "tests/appserver/TlsStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace appserver {

namespace {

using Clock = std::chrono::steady_clock;

// Records listed one per log line in a transmission; the rest are counted.
constexpr std::size_t kLoggedRecords = 16;
// The most that one read asks for. With 16 reads a round, one connection can take up to 1 MiB
// before the others have their turn.
constexpr std::size_t kReadChunk = 65536;
// Reads of one connection per round, so that a flooding peer does not starve the others.
constexpr int kReadsPerRound = 16;

// Shows at most 32 bytes, so 40 bytes give 64 digits and "...". Without the cast to unsigned char
// a byte such as FF could widen to FFFFFFFF and be cut to fit `hex`.
std::string HexPreview(std::string_view bytes) {
    std::string out;
    char hex[4];
    for (std::size_t i = 0; i < bytes.size() && i < 32; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[i]));
        out += hex;
    }
    if (bytes.size() > 32) out += "...";
    return out;
}

std::string Prefix(int id) { return "#" + std::to_string(id) + " "; }

// "tabl"/"err1" about a request that nothing answers, from the server the request went to;
// enciphered by the link's test cipher when the request came so (a handshake's session seals
// its records itself).
RecordSpec RequestError(const RequestFields& request, const Record& record, bool encipher) {
    Packet error;
    // The message takes 46 characters before any name is added; the default declared size of 60
    // would leave 14 for the service, the slash and the table.
    error.Text("text", "запрашиваемая таблица не принадлежит сервису: " + request.wservis + "/" + request.table, 255)
        .Text("server", record.server)
        .Int("nomer", request.nomer)
        .Text("wservis", request.wservis)
        .Text("table", request.table);
    RecordSpec rs;
    rs.ver = 3;
    rs.clas = "tabl";
    rs.tip = "err1";
    rs.wservis = request.wservis;
    // sourN and sourA keep their default of -1, which marks the source as a server.
    rs.sour = record.server;
    rs.data = WritePacket(error);
    rs.enciphered = encipher;
    return rs;
}

// Reads errno, so it has to be called before another system call can change it.
[[noreturn]] void FailSystem(const std::string& what) {
    throw std::runtime_error("AppServer.Start: " + what + ": " + std::strerror(errno));
}

}  // namespace

// The state of one client, used by the serving thread alone. Other threads see only the copy of
// its counters that StoreInfo puts into the journal.
struct AppServer::Connection {
    // One intended write, or the close that follows the writes queued before it.
    struct Out {
        std::string bytes;
        // Bytes already sent: a write the socket took only in part goes on from here in a later
        // round.
        std::size_t done = 0;
        int pauseMs = 0;  // before this write begins
        // Such an entry carries no bytes. It waits its turn in the queue, so the writes ahead of
        // it go out in full first.
        bool close = false;
    };

    int id = 0;
    std::unique_ptr<ByteStream> stream;
    RecordCutter cutter;
    std::string lastRecord;  // the bytes of the record taken last, which stray bytes lengthen
    // While set, nothing is read or cut, but queued writes still go out.
    bool silent = false;
    // Only marks the connection. The object stays until the end of the round, because callers up
    // the stack still hold references to it.
    bool closed = false;
    // How a connection ends: its state, and the fault's text when it ends on one.
    struct End {
        ConnectionState state;
        std::string fault;
    };
    // How the connection ends once a write has found the peer gone: nothing more is written,
    // but what the peer sent before it went is still read (Serve closes it then).
    std::optional<End> writesEnded;
    // 0 means that no record has come yet, so the first one is expected to carry number 1.
    std::uint16_t lastInN = 0;
    std::uint16_t lastOutN = 0;
    std::size_t bytesIn = 0;
    std::size_t bytesInPending = 0;  // the chunk being cut: counted once its records are in the journal
    std::size_t bytesOut = 0;
    int sequenceGaps = 0;
    std::string security;
    std::deque<Out> out;
    Clock::time_point writeAt;  // the front write waits until then
    std::unique_ptr<HandshakeServer::Peer> handshake;
    bool authorisedSeen = false;  // the authorised actions have run
};

// The pointer leads into this journal's own vector and is void once another connection is added.
// Use it inside a WaitUntil condition or on a Snapshot that is kept.
const ConnectionInfo* Journal::Connection(int id) const {
    for (const ConnectionInfo& c : connections)
        if (c.id == id) return &c;
    return nullptr;
}

std::size_t Journal::Count(std::string_view clas, std::string_view tip) const {
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [&](const ReceivedRecord& r) { return r.record.Is(clas, tip); }));
}

// The records come in order of arrival. The pointers live no longer than the journal they were
// asked of, so a Snapshot must be stored before this is called on it.
std::vector<const Record*> Journal::RecordsOf(int connection) const {
    std::vector<const Record*> out;
    for (const ReceivedRecord& r : records)
        if (r.connection == connection) out.push_back(&r.record);
    return out;
}

bool Journal::Logged(std::string_view fragment) const {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

AppServer::AppServer(ServerOptions options) : options_(options) {}

// The serving thread uses the members, so it has to be joined before they are destroyed.
AppServer::~AppServer() { Stop(); }

// The socket is bound and listening before the thread begins, so port_ is known and a client can
// connect as soon as this returns. The TLS context is made once and kept for a later Start.
void AppServer::Start() {
    if (thread_.joinable()) throw std::runtime_error("AppServer.Start: сервер уже запущен");
    const bool tls = !options_.tlsCertificate.empty() || !options_.tlsKey.empty();
    // One of the two alone raises, rather than starting a server that speaks plain TCP where a
    // test expects TLS.
    if (tls && (options_.tlsCertificate.empty() || options_.tlsKey.empty()))
        throw std::runtime_error("AppServer.Start: для TLS нужны и сертификат, и ключ");
    if (tls && !tls_) {
        try {
            tls_ = std::make_unique<TlsContext>(options_.tlsCertificate, options_.tlsKey);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("AppServer.Start: ") + e.what());
        }
    }
    Bind();
    // Set without the lock, since no serving thread exists yet. It must come before the thread
    // starts, or a server that was stopped once would end again in its first round.
    stopping_ = false;
    Log("слушаю 127.0.0.1:" + std::to_string(port_) + (tls_ ? " (TLS)" : ""));
    thread_ = std::thread(&AppServer::Serve, this);
}

// Can be called before Start to learn the port; Start then finds the socket open and keeps it. On
// failure both descriptors are closed, so that another attempt does not mistake a half-made socket
// for a ready one.
void AppServer::Bind() {
    if (listenFd_ >= 0) return;
    try {
        Listen();
    } catch (...) {
        CloseDescriptors();
        throw;
    }
}

void AppServer::Listen() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) FailSystem("socket");
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listen so that accepted sockets inherit it with a matching window.
    if (options_.receiveBuffer > 0)
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &options_.receiveBuffer, sizeof options_.receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options_.port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        FailSystem("bind 127.0.0.1:" + std::to_string(options_.port));
    if (::listen(listenFd_, 64) != 0) FailSystem("listen");
    // With port 0 the system picks a free port, and only getsockname tells which. With a fixed
    // port the same number comes back.
    socklen_t size = sizeof address;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) FailSystem("getsockname");
    port_ = ntohs(address.sin_port);
    // Other threads write to this descriptor to end the serving thread's poll. It is non-blocking,
    // so neither writing nor reading it can hang.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) FailSystem("eventfd");
}

// The -1 makes a second call do nothing and lets Bind open new descriptors after a Stop.
void AppServer::CloseDescriptors() {
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

// The order matters: the flag is set first so that the woken thread sees it, and the connections
// and descriptors go only after the join, since the thread uses them until then. Writes still
// queued are dropped; the journal stays readable.
void AppServer::Stop() {
    if (!thread_.joinable()) {
        CloseDescriptors();  // bound and never started
        return;
    }
    {
        std::lock_guard<std::mutex> g(commandLock_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
    connections_.clear();
    CloseDescriptors();
}

void AppServer::Load(const Script& script) {
    // The serving thread reads handshake_ without a lock, so it can only be set while no thread
    // runs. The actions and rules below are guarded and may be loaded into a running server, where
    // they add to the earlier ones.
    if (script.handshake) {
        if (thread_.joinable()) throw std::runtime_error("AppServer.Load: рукопожатие задаётся до запуска сервера");
        handshake_ = std::make_unique<HandshakeServer>(
            *script.handshake, [this](const std::string& line) { Log(line); }, options_.reuseSealed);
    }
    AddConnectActions(script.onConnect);
    AddAuthorisedActions(script.onAuthorised);
    for (const Rule& rule : script.rules) AddRule(rule);
}

// turnsLeft_ runs parallel to rules_, one counter at the same index, so both grow under one lock.
// New rules go to the end, and the first matching rule wins, so an earlier one keeps its
// precedence.
void AppServer::AddRule(Rule rule) {
    std::lock_guard<std::mutex> g(commandLock_);
    turnsLeft_.push_back(rule.times);
    rules_.push_back(std::move(rule));
}

// Each connection copies this list once, when its handshake is completed; actions added later do
// not reach it.
void AppServer::AddAuthorisedActions(std::vector<Action> actions) {
    std::lock_guard<std::mutex> g(commandLock_);
    for (Action& a : actions) onAuthorised_.push_back(std::move(a));
}

// Takes effect for connections accepted from now on; those already open have had their actions.
void AppServer::AddConnectActions(std::vector<Action> actions) {
    std::lock_guard<std::mutex> g(commandLock_);
    for (Action& a : actions) onConnect_.push_back(std::move(a));
}

// 0 stands for the newest connection, even a closed one, because the journal keeps them all. An
// unknown number raises in the calling thread, where the test sees it.
int AppServer::Resolve(int connection) const {
    std::lock_guard<std::mutex> g(journalLock_);
    if (connection == 0 && !journal_.connections.empty()) return journal_.connections.back().id;
    if (connection > 0 && journal_.Connection(connection)) return connection;
    throw std::runtime_error("AppServer.Run: нет соединения " + std::to_string(connection));
}

// Only queues the actions and returns; they run later in the serving thread. Actions for a
// connection that has closed by then are logged and skipped.
void AppServer::Run(int connection, std::vector<Action> actions) {
    const int id = Resolve(connection);
    {
        std::lock_guard<std::mutex> g(commandLock_);
        commands_.push_back({id, std::move(actions)});
    }
    Wake();
}

void AppServer::Send(int connection, Transmission transmission) { Run(connection, {std::move(transmission)}); }

void AppServer::SendKeepAlive(int connection) {
    RecordSpec probe;
    probe.clas = "tcp";
    probe.tip = "1";
    Transmission t;
    t.pieces.push_back(probe);
    Send(connection, std::move(t));
}

// The close joins the connection's write queue behind what was sent before, so Send followed by
// Close still delivers the transmission.
void AppServer::Close(int connection) { Run(connection, {CloseConnection{}}); }

void AppServer::UseDesk(std::shared_ptr<OrderDesk> desk) {
    // Like the handshake, the desk is read by the serving thread without a lock.
    if (thread_.joinable()) throw std::runtime_error("AppServer.UseDesk: стол заявок задаётся до запуска сервера");
    desk_ = std::move(desk);
}

// The receivers are chosen when the command runs, not now. It does not pass through Resolve, so it
// raises nothing when no client is connected.
void AppServer::Broadcast(Transmission transmission) {
    {
        std::lock_guard<std::mutex> g(commandLock_);
        commands_.push_back({kLoggedOn, {std::move(transmission)}});
    }
    Wake();
}

// A whole copy taken under the lock: it does not change while the server goes on, and pointers
// into it last as long as the copy.
Journal AppServer::Snapshot() const {
    std::lock_guard<std::mutex> g(journalLock_);
    return journal_;
}

// The condition is checked before the first wait and after each change; false means that the time
// ran out. It runs with journalLock_ held, so it must look only at the journal it is given:
// calling Snapshot from it would lock the same mutex twice.
bool AppServer::WaitUntil(const std::function<bool(const Journal&)>& done, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(journalLock_);
    return journalChanged_.wait_for(g, timeout, [&] { return done(journal_); });
}

bool AppServer::WaitConnection(int id) const {
    return WaitUntil([&](const Journal& j) { return j.Connection(id) != nullptr; });
}

// Counts the records of all connections together, and not the misframed ones, which have a list of
// their own.
bool AppServer::WaitRecords(std::size_t count) const {
    return WaitUntil([&](const Journal& j) { return j.records.size() >= count; });
}

// A connection that was never accepted does not count as closed: the wait then runs to its
// timeout.
bool AppServer::WaitClosed(int connection) const {
    return WaitUntil([&](const Journal& j) {
        const ConnectionInfo* c = j.Connection(connection);
        return c && c->state != ConnectionState::Open;
    });
}

// The counter adds up, so several wakes before the thread reads it make one round. A failed write
// needs no answer: when the counter is full the descriptor is readable anyway.
void AppServer::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

// One round polls, reads and answers, runs commands, accepts, plays the day, writes, and last
// removes the closed connections. An answer queued while reading therefore usually leaves in the
// same round.
void AppServer::Serve() {
    // OpenSSL writes to its sockets without MSG_NOSIGNAL: a client gone in mid-write must end
    // that write with EPIPE, not the process. A signal raised by a write goes to the writing
    // thread, so blocking it here is enough.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(commandLock_);
            if (stopping_) return;
        }
        // One time serves both the event mask and the timeout. A write that is due asks poll for
        // room in the socket and one that is not sets the timeout; with two clock readings, a
        // write falling due between them would get neither, and poll could sleep past it.
        const Clock::time_point now = Clock::now();
        fds.clear();
        // Slots 0 and 1 are fixed, so connection i is found at i + 2. This holds during the read
        // loop because connections are accepted after it and erased only at the end of the round.
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const auto& c : connections_)
            fds.push_back(
                {c->stream->Handle(), c->stream->Events(!c->silent, !c->out.empty() && c->writeAt <= now), 0});
        if (::poll(fds.data(), fds.size(), PollTimeout(now)) < 0 && errno != EINTR) {
            Log("poll: " + std::string(std::strerror(errno)));
            return;
        }

        for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
            Connection& c = *connections_[i];
            const short revents = fds[i + 2].revents;
            if (c.closed || revents == 0) continue;
            // A silent connection is not read, but poll reports an error or hang-up even when no
            // events were asked for, so the end of the peer is still noticed.
            if (!c.silent)
                ReadFrom(c);
            else if (revents & (POLLERR | POLLHUP))
                CloseWith(c, ConnectionState::ClosedByPeer, "");
        }
        if (fds[0].revents & POLLIN) {
            // Reading resets the counter; otherwise every poll would return at once. It comes
            // before RunCommands, so a command queued in between raises the counter again and is
            // found in the next round.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
            RunCommands();
        }
        if (fds[1].revents & POLLIN) AcceptAll();
        PlayDueDay();
        // Every open connection is tried, whatever poll reported, since answers, commands and the
        // day may have queued writes since then.
        for (const auto& c : connections_)
            if (!c->closed) WriteTo(*c);
        for (const auto& c : connections_)
            if (!c->closed && c->writesEnded) ReadRest(*c);
        // The only place where a running server removes connections, so the loops and references
        // used earlier in the round stay valid.
        connections_.erase(
            std::remove_if(connections_.begin(), connections_.end(), [](const auto& c) { return c->closed; }),
            connections_.end());
    }
}

// The time until the nearest thing to do, or -1 to wait for events alone. With the day due in 500
// ms and a paused write in 20 ms it gives 20. Writes already due are left out, because poll
// watches their sockets. Parts of a millisecond are rounded up, or poll would wake too early and
// spin.
int AppServer::PollTimeout(Clock::time_point now) const {
    long wait = DayTimeout();
    for (const auto& c : connections_) {
        if (c->out.empty() || c->writeAt <= now) continue;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(c->writeAt - now).count();
        if (wait < 0 || ms < wait) wait = static_cast<long>(ms);
    }
    return static_cast<int>(wait);
}

void AppServer::AcceptAll() {
    // Several clients may be waiting behind one event, so this accepts until the queue is empty.
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) Log("accept: " + std::string(std::strerror(errno)));
            return;
        }
        // Each scripted write goes out as a segment of its own instead of waiting to be merged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        auto c = std::make_unique<Connection>();
        // A connection whose stream cannot be made is dropped before it gets a number, so the
        // numbers stay without gaps, as InfoOf needs.
        try {
            if (tls_)
                c->stream = std::make_unique<TlsStream>(fd, *tls_);
            else
                c->stream = std::make_unique<PlainStream>(fd);
        } catch (const std::exception& e) {
            Log(std::string("accept: ") + e.what());
            continue;
        }
        // The number and the journal entry are made together: InfoOf looks for connection `id` at
        // index id - 1. The entry has to exist before Execute, which ends by updating it.
        c->id = nextId_++;
        {
            std::lock_guard<std::mutex> g(journalLock_);
            ConnectionInfo info;
            info.id = c->id;
            journal_.connections.push_back(info);
        }
        Log(Prefix(c->id) + "принято соединение с порта " + std::to_string(ntohs(peer.sin_port)));
        std::vector<Action> actions;
        {
            std::lock_guard<std::mutex> g(commandLock_);
            // Copied so that the lock is not held while the actions run; they can lead to code
            // that takes it again.
            actions = onConnect_;
        }
        if (handshake_) c->handshake = std::make_unique<HandshakeServer::Peer>(*handshake_, c->id);
        connections_.push_back(std::move(c));
        Execute(*connections_.back(), actions);
    }
}

// True means that the 16 reads were used up and more may be waiting; false means that there is
// nothing more to read now, or that the connection is silent or closed. ReadRest repeats the call
// for as long as it gives true.
bool AppServer::ReadFrom(Connection& c) {
    std::string& chunk = readBuffer_;
    chunk.resize(kReadChunk);
    for (int round = 0; round < kReadsPerRound; ++round) {
        if (c.silent || c.closed) return false;
        const long got = c.stream->Read(chunk.data(), chunk.size());
        NoteSecurity(c);
        if (got == ByteStream::kWouldBlock) return false;
        if (got == ByteStream::kEnded) {
            const std::size_t left = c.cutter.Pending().size();
            if (left > 0) Log(Prefix(c.id) + "обрыв посреди записи: не дошли " + std::to_string(left) + " байт");
            CloseWith(c, ConnectionState::ClosedByPeer, "");
            return false;
        }
        if (got == ByteStream::kFailed) {
            CloseWith(c, ConnectionState::ClosedOnFault, "ошибка чтения: " + c.stream->Error());
            return false;
        }
        c.cutter.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        // Counted once the chunk's records are in the journal (or when the chunk closes the
        // connection): a test that sees the count, or the close, sees them.
        c.bytesInPending = static_cast<std::size_t>(got);
        CutRecords(c);
        if (c.closed) return false;
        c.bytesIn += c.bytesInPending;
        c.bytesInPending = 0;
        UpdateInfo(c);
    }
    return true;
}

void AppServer::ReadRest(Connection& c) {
    // A peer that went away (a reset is how a peer that leaves answers unread goes) sent its
    // last records before it went: they are in the socket already, so reading ends without a wait.
    while (ReadFrom(c)) {}
    // Reading can also stop without meeting the end, as on a silent connection, and then the end
    // that the write found closes it.
    if (!c.closed) CloseWith(c, c.writesEnded->state, c.writesEnded->fault);
}

// Both flags are checked before each record, because serving one can silence or close the
// connection; what is left stays in the cutter until the silence ends. Execute may call this again
// from inside TakeRecord, so `record` has to be a local of each call.
void AppServer::CutRecords(Connection& c) {
    std::string record;
    while (!c.silent && !c.closed) {
        const RecordCutter::Step step = c.cutter.Next(record);
        if (step == RecordCutter::Step::More) return;
        // A length below the header's own size gives no place where the next record could begin,
        // so the connection ends.
        if (step == RecordCutter::Step::Impossible) {
            CloseWith(c, ConnectionState::ClosedOnFault,
                      "невозможная длина записи len=" + std::to_string(c.cutter.PendingLength()) +
                          " (меньше 15): " + HexPreview(c.cutter.Pending()));
            return;
        }
        if (step == RecordCutter::Step::Stray) {
            // Stray bytes are shown together with the record before them, which has been taken
            // already. lastRecord stays as it was, so a second run of stray bytes is joined to
            // that record and not to a longer one.
            TakeMisframed(c, c.lastRecord + record);
            continue;
        }
        c.lastRecord = record;
        if (step == RecordCutter::Step::Misframed)
            TakeMisframed(c, record);
        else
            TakeRecord(c, record);
    }
}

// Takes bytes whose number disagrees with their own `len`. They are put in the journal apart from
// the records and get no answer; no rule, handshake step or request reader sees them.
void AppServer::TakeMisframed(Connection& c, const std::string& bytes) {
    // The header stays readable; a record that came short may have less than all of it.
    const auto field16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    const std::string_view view(bytes);
    MisframedRecord m{c.id,       field16(5), std::string(view.substr(7, 4)), std::string(view.substr(11, 4)),
                      field16(3), bytes};
    Log(Prefix(c.id) + "<- запись неверной длины N=" + std::to_string(m.n) + " " + m.clas + "/" + m.tip +
        ": len=" + std::to_string(m.len) + ", пришло " + std::to_string(bytes.size()) + " байт; не обслужена");
    // The records after it go on with its number.
    c.lastInN = m.n;
    if (c.handshake) c.handshake->NoteLastInN(c.lastInN);
    {
        std::lock_guard<std::mutex> g(journalLock_);
        journal_.misframed.push_back(std::move(m));
        StoreInfo(c);
    }
    journalChanged_.notify_all();
}

// Takes one well-framed record: deciphers it, checks its number, puts it in the journal and only
// then answers. A test that has received the answer therefore finds the record in the journal
// already.
void AppServer::TakeRecord(Connection& c, const std::string& bytes) {
    Record record = ReadRecord(bytes);
    // Kept apart because opening the record may change its flags, and the journal and the error
    // report need them as they were on the wire.
    const std::uint8_t wireFlags = record.flags;
    std::string closed;
    const bool opened = !c.handshake || c.handshake->Open(record, closed);
    // A reconnect's first record goes on with the numbering of the session it resumes; for a
    // session the server does not know there is nothing to go on from, and its number starts one.
    std::uint16_t lastIn = c.lastInN;
    // Turns false only for a reconnect to an unknown session; then any number is accepted as a
    // start and no gap is counted.
    bool numbered = true;
    if (c.handshake && opened && c.lastInN == 0 && record.Is("syst", "reco")) {
        const std::optional<std::uint16_t> resumed = c.handshake->SessionLastInN(record);
        numbered = resumed.has_value();
        lastIn = resumed.value_or(0);
    }
    // After 64000 the next number is 1. With 5 as the last number, 6 is expected, and an 8 counts
    // as one gap.
    const std::uint16_t expected = NextSequenceNumber(lastIn);
    const bool gap = numbered && record.n != expected;
    if (gap) {
        ++c.sequenceGaps;
        Log(Prefix(c.id) + "нарушена последовательность: ожидался N=" + std::to_string(expected) +
            ", пришёл N=" + std::to_string(record.n));
    }
    // Taken over even after a gap, so one lost record is counted once: after the 8 the next one
    // expected is 9.
    c.lastInN = record.n;
    const std::string refused = c.handshake && opened ? c.handshake->Refuses(record, wireFlags) : std::string();
    Log(Prefix(c.id) + "<- " + RecordText(record) + (wireFlags != record.flags ? " (расшифрована)" : "") +
        (opened ? "" : " НЕ РАСШИФРОВАНА: " + closed) + (refused.empty() ? "" : " ОТКЛОНЕНА: " + refused));
    std::optional<RequestFields> request;
    if (opened && (record.Is("tabl", "get1") || record.Is("tabl", "get2"))) {
        request.emplace();
        // A request that could not be read still enters the journal, with its fault.
        if (!ReadRequestFields(record.tip, record.data, *request))
            Log(Prefix(c.id) + "запрос не прочитан: " + request->fault);
        request->connection = c.id;
    }
    const std::optional<ReceivedText> text =
        opened ? ReadReceivedText(c.id, record, wireFlags) : std::optional<ReceivedText>();
    {
        std::lock_guard<std::mutex> g(journalLock_);
        journal_.records.push_back({c.id, record, gap, wireFlags, refused});
        if (request) journal_.requests.push_back(*request);
        if (text) journal_.texts.push_back(*text);
        StoreInfo(c);
    }
    journalChanged_.notify_all();
    // A refused record is in the journal but gets no answer, not even from a rule. Its number has
    // been used all the same, so the handshake is told of it.
    if (!refused.empty()) {
        c.handshake->NoteLastInN(c.lastInN);
        return;
    }

    // The rules are still tried after this answer, so one written for "tcp"/"1" would add its own.
    if (options_.answerKeepAlive && record.Is("tcp", "1")) {
        RecordSpec answer;
        answer.clas = "tcp";
        answer.tip = "2";
        Transmission t;
        t.pieces.push_back(answer);
        Execute(c, {std::move(t)});
    }

    if (c.handshake && opened) {
        // Answer runs first because it may resume a session, and the resumed number has to be in
        // place before Execute numbers the answers.
        Transmission answers;
        for (RecordSpec& answer : c.handshake->Answer(record)) answers.pieces.push_back(std::move(answer));
        // A reconnect's answer, and all after it, go on from the last number the client received.
        if (const std::optional<std::uint16_t> resumed = c.handshake->TakeResumedOutN()) c.lastOutN = *resumed;
        c.handshake->NoteLastInN(c.lastInN);
        if (!answers.pieces.empty()) Execute(c, {std::move(answers)});
        // Runs once for each connection, after the handshake's own answer has been queued, so the
        // client gets that answer first. The flag also opens the connection to the day's records.
        if (!c.authorisedSeen && c.handshake->Authorised()) {
            c.authorisedSeen = true;
            std::vector<Action> actions;
            {
                std::lock_guard<std::mutex> g(commandLock_);
                actions = onAuthorised_;
            }
            Execute(c, actions);
        }
    }

    // The responder is copied out and called after the lock is released, so a responder that adds
    // a rule does not wait for itself.
    Responder respond;
    {
        std::lock_guard<std::mutex> g(commandLock_);
        for (std::size_t i = 0; i < rules_.size(); ++i) {
            const Rule& rule = rules_[i];
            // An empty field matches anything. `param` is compared as a prefix, the other fields
            // as a whole; `name`, `param` and `wservis` match only requests, and `user` only
            // connections with a handshake.
            if ((!rule.clas.empty() && Field4(rule.clas) != record.clas) ||
                (!rule.tip.empty() && Field4(rule.tip) != record.tip) ||
                (!rule.name.empty() && (!request || request->table != rule.name)) ||
                (!rule.param.empty() && (!request || request->param.rfind(rule.param, 0) != 0)) ||
                (!rule.wservis.empty() && (!request || request->wservis != rule.wservis)) ||
                (!rule.user.empty() && (!c.handshake || c.handshake->User() != rule.user)))
                continue;
            // A rule without a positive `times` has no limit. A used-up rule is passed over and
            // the search goes on: with a rule of times=1 ahead of an unlimited twin, the first
            // request gets the first answer and later ones the second.
            if (rule.times > 0) {
                if (turnsLeft_[i] == 0) continue;
                --turnsLeft_[i];
            }
            respond = rule.respond;
            break;
        }
    }
    if (!respond) {
        // The desk is asked only when no rule matched, so a script can replace the desk's answer
        // for a chosen procedure.
        if (request && ServeDesk(c, record, *request)) return;
        // A procedure the server does not have (or a table asked for as one) is answered with an
        // error report, as every request is: the terminal must not wait its full time for it.
        if (request && request->tip == "get2" && request->fault.empty())
            Execute(c,
                    {Transmission{{RequestError(*request, record, !c.handshake && (wireFlags & kFlagWholeEnciphered))},
                                  Split::Whole,
                                  {},
                                  0}});
        return;
    }
    // An exception that left the serving thread would end the whole process, so a failing rule is
    // only logged.
    try {
        Execute(c, respond(record));
    } catch (const std::exception& e) {
        Log(Prefix(c.id) + "правило не выполнено: " + e.what());
    }
}

// Carries out the actions in order. One that fails is logged and the next still runs; once the
// connection is closed or its peer gone, the rest are dropped.
void AppServer::Execute(Connection& c, const std::vector<Action>& actions) {
    for (const Action& action : actions) {
        if (c.closed || c.writesEnded) break;
        try {
            if (const auto* t = std::get_if<Transmission>(&action)) {
                Queue(c, *t);
            } else if (std::holds_alternative<CloseConnection>(action)) {
                // With nothing queued ahead the close is due at once; otherwise it waits behind
                // the writes already there.
                if (c.out.empty()) c.writeAt = Clock::now();
                c.out.push_back({{}, 0, 0, true});
            } else if (const auto* f = std::get_if<HandshakeFault>(&action)) {
                if (!c.handshake) throw std::runtime_error("в сценарии нет рукопожатия");
                c.handshake->SetFault(f->name);
            } else if (const auto* p = std::get_if<HandshakePlay>(&action)) {
                if (!c.handshake) throw std::runtime_error("в сценарии нет рукопожатия");
                Transmission t;
                for (RecordSpec& answer : c.handshake->Play(p->what)) t.pieces.push_back(std::move(answer));
                Queue(c, t);
            } else if (const auto* s = std::get_if<Silence>(&action)) {
                // Repeating the current state does nothing, so it neither logs nor cuts again.
                if (s->on == c.silent) continue;
                c.silent = s->on;
                Log(Prefix(c.id) + (c.silent ? "молчит: не читает и не отвечает" : "снова читает"));
                // Bytes read before the silence are cut now: no new read may come to prompt it.
                CutRecords(c);
            }
        } catch (const std::exception& e) {
            Log(Prefix(c.id) + "действие не выполнено: " + e.what());
        }
    }
    UpdateInfo(c);
}

// Without a handshake in the script there is no logging on, and every open connection counts.
void AppServer::ExecuteLoggedOn(const std::vector<Action>& actions) {
    for (const auto& c : connections_)
        if (!c->closed && (!handshake_ || (c->handshake && c->handshake->Authorised()))) Execute(*c, actions);
}

// True means that the desk has answered, even if only with an error, so TakeRecord must not add an
// answer of its own.
bool AppServer::ServeDesk(Connection& c, const Record& record, const RequestFields& request) {
    if (!desk_ || request.tip != "get2" || !request.fault.empty() || !desk_->Serves(request.table, request.wservis))
        return false;
    DeskAnswer answer;
    try {
        answer = desk_->Call(request.table, request.param, c.handshake ? c.handshake->User() : std::string());
    } catch (const std::exception& e) {
        answer = DeskAnswer{};
        // A failure inside the desk becomes an error answer, so the terminal hears of it instead
        // of waiting.
        answer.error = std::string("Заявка не обработана: ") + e.what();
    }
    Log(Prefix(c.id) + "стол заявок: " + request.table + ": " +
        (answer.error.empty() ? answer.zav + " " + answer.state : answer.error));
    // Queued before the broadcast, so the client that asked gets its own answer ahead of the news
    // sent to all.
    Execute(c, {Transmission{{desk_->AnswerRecord(answer, request, record)}, Split::Whole, {}, 0}});
    if (!answer.broadcast.empty()) {
        Transmission told;
        told.pieces.assign(answer.broadcast.begin(), answer.broadcast.end());
        ExecuteLoggedOn({std::move(told)});
    }
    return true;
}

// One piece as it goes on the wire: a record numbered after `lastOutN` and sealed when the
// session enciphers, or raw bytes. The first records' lines are kept for the log.
std::string AppServer::PieceBytes(Connection& c, const Piece& piece, std::uint16_t& lastOutN, std::size_t& records,
                                  std::vector<std::string>& lines) {
    if (const auto* rs = std::get_if<RecordSpec>(&piece)) {
        // A number set by the script also moves the count: after a record with n=500 the next one
        // gets 501.
        const std::uint16_t n = rs->n.value_or(NextSequenceNumber(lastOutN));
        lastOutN = n;
        std::string bytes = EncodeRecord(*rs, n);
        // Only the first records are logged: reading back each of a large table's parts
        // would cost the server more than writing it.
        std::string line = ++records <= kLoggedRecords ? "-> " + RecordText(ReadRecord(bytes)) : std::string();
        // The flags byte is compared before and after sealing; a change shows that the session
        // enciphered the record.
        const char plainFlags = bytes[1];
        if (c.handshake) bytes = c.handshake->Seal(*rs, std::move(bytes));
        if (bytes[1] != plainFlags) line += " (зашифрована)";
        if (records <= kLoggedRecords) lines.push_back(std::move(line));
        return bytes;
    }
    // Raw bytes use up no sequence number and are not sealed.
    const std::string& raw = std::get<RawBytes>(piece).bytes;
    lines.push_back("-> байты (" + std::to_string(raw.size()) + "): " + HexPreview(raw));
    return raw;
}

void AppServer::Queue(Connection& c, const Transmission& t, bool logRecords) {
    std::vector<std::string> lines;
    std::size_t records = 0;
    std::size_t total = 0;
    std::size_t writes = 0;
    // Counted in a local first. If a piece of a transmission that is queued whole cannot be
    // encoded, nothing has been queued and the connection's number has not moved, so the next
    // record leaves no gap.
    std::uint16_t lastOutN = c.lastOutN;
    if (t.split == Split::EachPiece && t.pauseMs == 0) {
        // A piece is a write of its own: it goes out as soon as it is made, while the next are
        // made, as a server streams a large answer; the bytes and their order stay the same.
        // Writes kept apart by a pause are queued whole, each pause counted from the write before.
        for (const Piece& piece : t.pieces) {
            std::string bytes = PieceBytes(c, piece, lastOutN, records, lines);
            if (bytes.empty()) continue;
            total += bytes.size();
            ++writes;
            // Only an empty queue gets a new time; a front write that is waiting out its pause
            // keeps its own.
            if (c.out.empty()) c.writeAt = Clock::now();
            c.out.push_back({std::move(bytes), 0, 0, false});
            // Stored for each piece, because WriteTo publishes it to the journal and a later piece
            // may fail.
            c.lastOutN = lastOutN;
            WriteTo(c);
            if (c.closed || c.writesEnded) break;
        }
    } else {
        std::vector<std::string> pieces;
        std::vector<std::size_t> pieceEnds;
        for (const Piece& piece : t.pieces) {
            pieces.push_back(PieceBytes(c, piece, lastOutN, records, lines));
            total += pieces.back().size();
            pieceEnds.push_back(total);
        }
        if (total == 0) return;
        c.lastOutN = lastOutN;

        std::vector<std::size_t> cuts;
        switch (t.split) {
            case Split::Whole: break;
            case Split::EachPiece: cuts = pieceEnds; break;
            case Split::EveryByte:
                for (std::size_t i = 1; i < total; ++i) cuts.push_back(i);
                break;
            case Split::At: cuts = t.cuts; break;
        }
        // Leaves the cuts rising, without repeats and inside the bytes, with the total as the
        // last, so no write is empty. For 50 bytes, cuts of 60, 10 and 10 become 10 and 50. Pieces
        // of 20 and 30 bytes give 20 and 50.
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](std::size_t at) { return at == 0 || at >= total; }),
                   cuts.end());
        cuts.push_back(total);

        if (c.out.empty()) c.writeAt = Clock::now();
        // The writes take the pieces' bytes between two cuts; a piece that is a write of its own is
        // moved there rather than copied.
        std::size_t piece = 0, offset = 0, from = 0;
        // With pieces of 20 and 30 bytes and cuts at 10 and 50, the first write takes 10 bytes of
        // piece 0, and the second its other 10 and all 30 of piece 1.
        for (std::size_t at : cuts) {
            while (offset == 0 && pieces[piece].empty()) ++piece;
            std::string write;
            if (offset == 0 && pieces[piece].size() == at - from) {
                write = std::move(pieces[piece++]);
            } else {
                write.reserve(at - from);
                while (write.size() < at - from) {
                    const std::size_t take = std::min(pieces[piece].size() - offset, at - from - write.size());
                    write.append(pieces[piece], offset, take);
                    offset += take;
                    if (offset == pieces[piece].size()) ++piece, offset = 0;
                }
            }
            // The pause stands between the writes of one transmission, not before its first.
            c.out.push_back({std::move(write), 0, from == 0 ? 0 : t.pauseMs, false});
            from = at;
        }
        writes = cuts.size();
    }
    if (total == 0 || !logRecords) return;
    for (const std::string& line : lines) Log(Prefix(c.id) + line);
    if (records > kLoggedRecords) Log(Prefix(c.id) + "-> и ещё записей: " + std::to_string(records - kLoggedRecords));
    if (writes > 1)
        Log(Prefix(c.id) + "-> " + std::to_string(total) + " байт в " + std::to_string(writes) + " записи в сокет");
}

// Sends what is due until the queue is empty, the next write has to wait, or the socket is full.
// It never blocks the thread: what is left is taken up in a later round.
void AppServer::WriteTo(Connection& c) {
    Clock::time_point now = Clock::now();
    while (!c.closed && !c.writesEnded && !c.out.empty() && c.writeAt <= now) {
        Connection::Out& o = c.out.front();
        if (o.close) {
            // Closing clears the queue and with it the entry that `o` refers to, so the function
            // has to return at once.
            CloseWith(c, ConnectionState::ClosedOnCommand, "");
            return;
        }
        const long put = c.stream->Write(o.bytes.data() + o.done, o.bytes.size() - o.done);
        NoteSecurity(c);
        if (put == ByteStream::kEnded || put == ByteStream::kFailed) {
            // The records the peer sent before it went may still wait to be read, some of them
            // in the chunk being cut now: the connection closes once they are taken.
            c.writesEnded = put == ByteStream::kEnded ? Connection::End{ConnectionState::ClosedByPeer, ""}
                                                      : Connection::End{ConnectionState::ClosedOnFault,
                                                                        "ошибка записи: " + c.stream->Error()};
            c.out.clear();
            return;
        }
        if (put == ByteStream::kWouldBlock) break;
        o.done += static_cast<std::size_t>(put);
        c.bytesOut += static_cast<std::size_t>(put);
        if (o.done < o.bytes.size()) break;  // the socket is full; poll says when it takes more
        c.out.pop_front();
        now = Clock::now();
        // The pause runs from the moment the write before was finished: with a pause of 50 ms, a
        // write completed at 100 ms makes the next one due at 150. PollTimeout then wakes the
        // thread for it.
        if (!c.out.empty()) c.writeAt = now + std::chrono::milliseconds(c.out.front().pauseMs);
    }
    UpdateInfo(c);
}

void AppServer::CloseWith(Connection& c, ConnectionState state, std::string fault) {
    // The end a write found first is the connection's end, whatever reading finds after it.
    if (c.writesEnded) {
        state = c.writesEnded->state;
        fault = c.writesEnded->fault;
    }
    c.closed = true;
    c.bytesIn += c.bytesInPending;
    c.bytesInPending = 0;
    c.stream.reset();
    c.out.clear();
    switch (state) {
        case ConnectionState::ClosedByPeer: Log(Prefix(c.id) + "клиент закрыл соединение"); break;
        case ConnectionState::ClosedOnCommand: Log(Prefix(c.id) + "соединение закрыто по команде"); break;
        case ConnectionState::ClosedOnFault: Log(Prefix(c.id) + "ОШИБКА: " + fault + "; соединение закрыто"); break;
        case ConnectionState::Open: break;
    }
    {
        // The state and the final counters are stored under one lock, so a test woken by
        // WaitClosed sees them together.
        std::lock_guard<std::mutex> g(journalLock_);
        ConnectionInfo& info = InfoOf(c.id);
        info.state = state;
        info.fault = fault;
        StoreInfo(c);
    }
    journalChanged_.notify_all();
}

// Called after every read and write, since a TLS handshake is completed inside one of them. Once
// the text is set it is neither asked for nor logged again. A closed connection has no stream left
// to ask.
void AppServer::NoteSecurity(Connection& c) {
    if (!c.security.empty() || !c.stream) return;
    c.security = c.stream->Security();
    if (c.security.empty()) return;
    Log(Prefix(c.id) + "TLS установлен: " + c.security);
    UpdateInfo(c);
}

// Relies on numbers given from 1 without gaps and on entries that are never removed: connection 3
// is at index 2. The caller must hold journalLock_, because a new connection may move the vector.
ConnectionInfo& AppServer::InfoOf(int id) { return journal_.connections[static_cast<std::size_t>(id - 1)]; }

void AppServer::UpdateInfo(const Connection& c) {
    {
        std::lock_guard<std::mutex> g(journalLock_);
        StoreInfo(c);
    }
    journalChanged_.notify_all();
}

// Expects journalLock_ to be held, so callers can store the counters together with their own
// journal entry. UpdateInfo is the form that takes the lock itself.
void AppServer::StoreInfo(const Connection& c) {
    ConnectionInfo& info = InfoOf(c.id);
    info.bytesIn = c.bytesIn;
    info.bytesOut = c.bytesOut;
    info.lastInN = c.lastInN;
    info.lastOutN = c.lastOutN;
    info.sequenceGaps = c.sequenceGaps;
    info.silent = c.silent;
    info.security = c.security;
}

void AppServer::RunCommands() {
    std::deque<Command> commands;
    {
        std::lock_guard<std::mutex> g(commandLock_);
        // Takes all waiting commands at once and lets go of the lock, since running them can take
        // it again. Commands queued meanwhile wait for the next round.
        commands.swap(commands_);
    }
    for (const Command& command : commands) {
        if (command.connection == kLoggedOn) {
            ExecuteLoggedOn(command.actions);
            continue;
        }
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [&](const auto& c) { return c->id == command.connection && !c->closed; });
        if (it == connections_.end()) {
            Log(Prefix(command.connection) + "соединение уже закрыто: команда пропущена");
            continue;
        }
        Execute(**it, command.actions);
    }
}

// Keeps only the addresses, so the day and the clock must outlive the serving thread. They are
// read without a lock, hence the call before Start.
void AppServer::PlayDay(DayEngine& day, const DayClock& clock) {
    if (thread_.joinable()) throw std::runtime_error("AppServer.PlayDay: сервер уже запущен");
    day_ = &day;
    dayClock_ = &clock;
}

// The poll timeout was worked out from the clock before the wait began; waking the thread makes it
// look at the clock again.
void AppServer::DayClockMoved() { Wake(); }

// -1 when no day is set or nothing more is due, 0 when something is due already. The wait is cut
// to what an int holds, about 24.8 days in milliseconds; the thread then just works it out again.
int AppServer::DayTimeout() const {
    if (!day_) return -1;
    const DayClock::TimePoint due = day_->NextDue();
    if (due == DayClock::TimePoint::max()) return -1;
    const DayClock::TimePoint now = dayClock_->now();
    if (due <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, std::numeric_limits<int>::max()));
}

void AppServer::PlayDueDay() {
    if (!day_) return;
    std::vector<RecordSpec> records;
    const DayClock::TimePoint now = dayClock_->now();
    try {
        records = day_->Step(now);
    } catch (const std::exception& e) {
        // A day whose model does not hold together would fail at every step: it ends here.
        Log(std::string("день остановлен: ") + e.what());
        // After a failed step `records` is still empty, so nothing is sent for it.
        day_ = nullptr;
    }
    if (day_)
        for (const std::string& note : day_->TakeNotes()) Log(note);
    if (!records.empty()) BroadcastToLoggedOn(records);
    if (!day_) return;
    {
        std::lock_guard<std::mutex> g(journalLock_);
        // Returns when the clock has not moved, or every round would wake the waiting tests. The
        // time is stored after the broadcast, so a test that sees it knows that the day's records
        // were handed to the connections.
        if (journal_.dayPlayedTo == now) return;
        journal_.dayPlayedTo = now;
    }
    journalChanged_.notify_all();
}

// Goes by authorisedSeen, so a client gets its authorised actions before any of the day's records,
// and a server without a handshake sends them to nobody. Every connection numbers and seals the
// same pieces for itself. These records leave no lines in the log.
void AppServer::BroadcastToLoggedOn(const std::vector<RecordSpec>& records) {
    Transmission t;
    t.pieces.assign(records.begin(), records.end());
    for (const auto& c : connections_)
        if (c->authorisedSeen && !c->closed && !c->writesEnded) Queue(*c, t, false);
}

// Takes journalLock_ itself, so it must not be called with that lock held. The echo to stderr is
// written after the lock is released, so slow output does not hold up the tests.
void AppServer::Log(const std::string& line) {
    {
        std::lock_guard<std::mutex> g(journalLock_);
        journal_.log.push_back(line);
    }
    journalChanged_.notify_all();
    if (options_.echo) std::fprintf(stderr, "appserver: %s\n", line.c_str());
}

}  // namespace appserver
