#pragma once
// The test application server: listens on 127.0.0.1, accepts the terminal's connections, cuts
// and checks the records it receives with its own reader, answers keep-alive probes, runs the
// actions of its script, and keeps a journal of everything for the tests to inspect.
//
// All sockets are served by one thread of the server's own; the test's thread scripts the
// server and reads the journal through the methods below, which are safe from any thread.

#include "tests/appserver/AppPacket.h"
#include "tests/appserver/AppRecord.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TextJournal.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace appserver {

class TlsContext;
class OrderDesk;
class DayClock;
class DayEngine;

struct ServerOptions {
    std::uint16_t port = 0;       // 0: the system chooses (see AppServer::Port)
    bool answerKeepAlive = true;  // answer "tcp "/"1   " with "tcp "/"2   "
    int receiveBuffer = 0;        // SO_RCVBUF of accepted sockets in bytes; 0: the system's
    bool echo = false;            // write the log lines to stderr as well
    // PEM files of the server's certificate chain and private key: when both are given, every
    // accepted connection speaks TLS.
    std::string tlsCertificate;
    std::string tlsKey;
    // Records that the handshake enciphers whole are enciphered once per content and sent again
    // as they were (HandshakeServer's reuseSealed): for benchmarks of the terminal.
    bool reuseSealed = false;
};

enum class ConnectionState {
    Open,
    ClosedByPeer,
    ClosedOnCommand,  // a CloseConnection action
    ClosedOnFault,    // an impossible record length or a socket error
};

struct ConnectionInfo {
    int id = 0;  // 1, 2, ... in the order of acceptance
    ConnectionState state = ConnectionState::Open;
    std::string fault;         // why the server closed it on its own
    std::size_t bytesIn = 0;   // bytes read so far
    std::size_t bytesOut = 0;  // bytes written so far
    std::uint16_t lastInN = 0;
    std::uint16_t lastOutN = 0;
    int sequenceGaps = 0;
    bool silent = false;
    std::string security;  // the TLS version and cipher once the handshake has completed
};

struct ReceivedRecord {
    int connection = 0;
    Record record;               // deciphered, when the handshake enciphers the session
    bool sequenceGap = false;    // N was not the one after the previous record's
    std::uint8_t wireFlags = 0;  // `flags` as the record arrived
    // Why the server did not serve it (a client not logged on, a plain record after the logon);
    // empty when it did.
    std::string refused;
};

// A record that arrived shorter or longer than its `len` says, as far as the next record's header.
struct MisframedRecord {
    int connection = 0;
    std::uint16_t n = 0;
    std::string clas;  // from the header, which stays readable when the rest is enciphered
    std::string tip;
    std::uint16_t len = 0;  // as its header declares
    std::string bytes;      // everything that arrived from its first byte to the next record
};

// Everything the server saw and did, in order.
struct Journal {
    std::vector<ConnectionInfo> connections;
    std::vector<ReceivedRecord> records;
    // The fields of every "tabl"/"get1" and "get2" request received, read from its packet.
    std::vector<RequestFields> requests;
    // Every "syst"/"txt1" received that could be opened.
    std::vector<ReceivedText> texts;
    // Records of a wrong length: not served, the records after them are. One whose extra bytes
    // came only with a later read was served before they did, and is among `records` too.
    std::vector<MisframedRecord> misframed;
    std::vector<std::string> log;
    // The day's clock time the server's thread last stepped the day to: every record due by
    // then is queued to the logged-on connections. The clock's epoch until it first stepped.
    std::chrono::steady_clock::time_point dayPlayedTo{};

    const ConnectionInfo* Connection(int id) const;
    std::size_t Count(std::string_view clas, std::string_view tip) const;
    std::vector<const Record*> RecordsOf(int connection) const;
    bool Logged(std::string_view fragment) const;
};

class AppServer {
public:
    explicit AppServer(ServerOptions options = {});
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Binds and listens, so that Port() is known before the script that names it is loaded;
    // raises std::runtime_error on failure. Start does it when it was not done.
    void Bind();
    // Binds, listens and starts the server's thread; raises std::runtime_error on failure.
    void Start();
    // Closes every connection and the listening socket and ends the thread.
    void Stop();
    std::uint16_t Port() const { return port_; }

    // The script; rules and connect actions may be added while the server runs, a handshake
    // only before it starts.
    void Load(const Script& script);
    void AddRule(Rule rule);
    void AddConnectActions(std::vector<Action> actions);
    void AddAuthorisedActions(std::vector<Action> actions);
    // Before the server starts: the order procedures of the desk's trading system go to the desk
    // (OrderDesk.h) when no rule of the script answers them, and what the desk broadcasts goes
    // to every logged-on connection.
    void UseDesk(std::shared_ptr<OrderDesk> desk);

    // Runs actions on a connection; 0 means the newest. Raises when there is no such connection:
    // a test waits for the connection it means with WaitConnection first.
    void Run(int connection, std::vector<Action> actions);
    void Send(int connection, Transmission transmission);
    void SendKeepAlive(int connection);
    void Close(int connection);
    // Sends to every connection whose session is logged on (every open one when the script has
    // no handshake, which has no logon); safe from any thread.
    void Broadcast(Transmission transmission);

    // Plays the exchange day (DayEngine.h) on its clock: the server's thread steps it whenever a
    // record falls due and sends what it answers to every connection whose session is logged on.
    // Set before Start; the day and the clock outlive the server.
    void PlayDay(DayEngine& day, const DayClock& clock);
    // Has the server's thread read the day's clock at once: a test calls it after it moved a
    // manual clock.
    void DayClockMoved();

    Journal Snapshot() const;
    // Waits until `done` holds for the journal (checked under the journal's lock) or the time is up.
    bool WaitUntil(const std::function<bool(const Journal&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Waits until the server has taken up its connection `id` (1, 2, ... in the order of
    // acceptance), which commands then reach by its id, and by 0 until a later one comes. A
    // client's connect completes before the server's thread accepts it: a test that made a
    // client connect waits here before it addresses the connection. False after WaitUntil's time.
    bool WaitConnection(int id) const;
    bool WaitRecords(std::size_t count) const;
    bool WaitClosed(int connection) const;

private:
    struct Connection;
    struct Command {
        int connection;
        std::vector<Action> actions;
    };

    void Listen();
    void CloseDescriptors();
    void Serve();
    void AcceptAll();
    // Reads a round's worth of what the socket holds and takes its records; true when more may wait.
    bool ReadFrom(Connection& c);
    // Reads what a connection whose writes ended still holds, then closes it.
    void ReadRest(Connection& c);
    void CutRecords(Connection& c);
    void TakeRecord(Connection& c, const std::string& bytes);
    void TakeMisframed(Connection& c, const std::string& bytes);
    void Execute(Connection& c, const std::vector<Action>& actions);
    // Runs actions on every logged-on connection (as Broadcast says).
    void ExecuteLoggedOn(const std::vector<Action>& actions);
    // Answers a request that is the desk's, and broadcasts what the desk tells; false when it is
    // not the desk's.
    bool ServeDesk(Connection& c, const Record& record, const RequestFields& request);
    std::string PieceBytes(Connection& c, const Piece& piece, std::uint16_t& lastOutN, std::size_t& records,
                           std::vector<std::string>& lines);
    // logRecords false: the records are not logged one by one (the day's stream, which may run
    // at thousands a second).
    void Queue(Connection& c, const Transmission& t, bool logRecords = true);
    void WriteTo(Connection& c);
    void CloseWith(Connection& c, ConnectionState state, std::string fault);
    // Journals and logs the stream's security once its handshake has completed.
    void NoteSecurity(Connection& c);
    void RunCommands();
    // Until the earliest timed write, counted from now, the instant the write interests were
    // taken at: a write that fell due after them would otherwise wait for no event at all.
    int PollTimeout(std::chrono::steady_clock::time_point now) const;
    // Steps the day to its clock's time and sends what fell due; a day that fails stops.
    void PlayDueDay();
    // Milliseconds until the day's next record falls due; -1 without one.
    int DayTimeout() const;
    void BroadcastToLoggedOn(const std::vector<RecordSpec>& records);
    void Log(const std::string& line);
    void UpdateInfo(const Connection& c);
    void StoreInfo(const Connection& c);  // journalLock_ held
    ConnectionInfo& InfoOf(int id);       // journalLock_ held; ids are 1, 2, ... in journal order
    void Wake();
    int Resolve(int connection) const;

    const ServerOptions options_;
    std::unique_ptr<TlsContext> tls_;  // made by Start when the options name the files
    // The handshake's server side when the script has one; used by the server's thread only.
    std::unique_ptr<HandshakeServer> handshake_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakeFd_ = -1;  // eventfd that interrupts the server's poll for commands and Stop
    // The one thread that serves every socket of the server.
    std::thread thread_;
    bool stopping_ = false;  // written under commandLock_

    // Connections and the read buffer are touched only by the server's thread.
    std::vector<std::unique_ptr<Connection>> connections_;
    int nextId_ = 1;
    std::string readBuffer_;
    // The day and its clock, when the server plays one; stepped by the server's thread only.
    DayEngine* day_ = nullptr;
    const DayClock* dayClock_ = nullptr;

    // Guards the script (rules, connect actions, rule turns), the command queue and stopping_.
    mutable std::mutex commandLock_;
    std::vector<Rule> rules_;
    std::vector<int> turnsLeft_;
    std::vector<Action> onConnect_;
    std::vector<Action> onAuthorised_;
    std::deque<Command> commands_;
    // The connection of a broadcast command: every logged-on one.
    static constexpr int kLoggedOn = -1;

    std::shared_ptr<OrderDesk> desk_;  // set before the server starts; used by its thread

    // Guards the journal; journalChanged_ wakes WaitUntil on every change.
    mutable std::mutex journalLock_;
    mutable std::condition_variable journalChanged_;
    Journal journal_;
};

}  // namespace appserver
