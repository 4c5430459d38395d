#pragma once
// The remote-log server: a listening socket in frame mode that lets log readers on other
// machines follow the protocol live. A reader logs on (code -1) with a tag and a user of the
// settings section "RLOUsers", is challenged with this process's identity (code -2), is enabled
// when it echoes it (code -3), and from then on gets every log line (code -5) until it pauses
// (code -6) or leaves. Texts pass through the optional xpC32 library when TLS is off.
//
// Threads: the hooks and the frame handler run on the listener's and the connections' event
// threads; BroadcastLog is called by the log sink on any thread and only queues the line: one
// feed thread of the server hands the queued lines to the readers' send queues, so a writer of
// the log never waits for a reader, for the client list or for a reader's stalled send.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "net/mxIPRules.h"
#include "net/sockets/svServerSocket.h"
#include "platform/DateTime.h"
#include "session/client/TRLOServerUsers.h"

class T_system_control;

// The frame codes of the remote log.
inline constexpr std::int32_t kRLOLogon = -1;
inline constexpr std::int32_t kRLOIdentity = -2;
inline constexpr std::int32_t kRLOEcho = -3;
inline constexpr std::int32_t kRLOLine = -5;
inline constexpr std::int32_t kRLOCommand = -6;
// The category byte of the lines the monitor sends itself.
inline constexpr char kRLOOwnLine = 2;

// The tag and the credentials of a logon text. False when a value is no valid Base64 (the logon
// is then refused); a missing line leaves its values empty.
bool ParseRLOLogon(std::string_view text, std::string& tag, std::string& user, std::string& password);

// The flags word of a log-line frame: category byte (0 for none), display, file, and whether the
// payload starts with the category letter and the time.
std::int32_t PackRLOFlags(char letter, bool display, bool file, bool stamped);

// What the session summary tells the readers; the monitor fills it on its own thread.
struct TRLOSummaryFacts {
    bool hasSystem = false;
    std::string brocer;
    std::int32_t trader = 0;
    std::string brocerName;
    std::string systemName;
    std::string node;
    std::string admClient, admMoney, monClient;
    bool informOnly = false;
    bool offExchange = false;
    bool objectClient = false;
    std::string torgSystem;
    std::string programState = "???";
    std::string version, versionDate, versionComment;
};
// The summary's text: its lines joined by CR LF and NBSP, starting with NBSP.
std::string RLOSessionSummary(const TRLOSummaryFacts& facts);

class TRLOServer : public TsvServerSocket {
public:
    // programFolder (with a trailing '/') holds "RLO.LOG" and anchors the relative TLS files.
    explicit TRLOServer(std::string programFolder);

    // ---- Settings, set before the server opens ------------------------------------------
    TRLOServerUsers Users;
    // The program-wide rules (section "IPRules"); none when nullptr. Read on the listener's thread.
    const TmxIPRules* SharedIPRules = nullptr;
    // The server's own list, created empty.
    TmxIPRules OwnIPRules;
    // Lines a reader may fall behind by before it loses lines (its stall is then counted).
    std::size_t BacklogLimit = 1u << 20;
    // The facts of the summary; the monitor installs its source. Called on an event thread.
    std::function<TRLOSummaryFacts()> SummaryFacts;

    // Copies the RLO settings (address, port, TLS files, threshold, users, the shared rules)
    // and, when the mode is 1 or -1, opens the listener on a procedure thread. Answers whether
    // the server is to listen.
    bool Start(const T_system_control& settings);
    // Appends a copy of each of the settings' users.
    void AssignUsers(const TRLOServerUsers& users);
    // A ".\"-relative file name of the settings as a path under the program folder.
    std::string ResolveFile(const std::string& name) const;

    // ---- Lines ----------------------------------------------------------------------------
    // The log sink's hook: queues the line for every enabled, not paused reader.
    void BroadcastLog(char letter, bool display, const std::string& text, bool file, TDateTime time);
    // A line of the monitor itself (category 2, display and file); an empty text sends the
    // session summary.
    void SendLine(const std::string& text);
    // Sends the frame to every open, enabled and not paused reader under the client-list lock;
    // the bytes queued, 0 when the server is stopped.
    std::int32_t SendAll(std::int32_t code, std::int32_t param1, const std::string& text, std::int32_t param2);
    // Blocks until the feed thread has handed over every line queued so far (tests, shutdown).
    void Flush();
    // The sink's view of this server; installed with SetRemoteLogServer.
    std::shared_ptr<const struct TRemoteLogServer> RemoteHook();

    // ---- Named handlers (the socket slots below forward to them) ---------------------------
    void OnEvent(TsvBaseSocket* socket, int kind, const std::string& text, int code);
    void OnError(TsvBaseSocket* socket, int kind, const std::string& text, int code);
    void OnSSLMessage(TsvBaseSocket* socket, const std::string& text);
    void OnClientDisconnect(TsvBaseSocket* socket);
    bool AcceptCode(TsvBaseSocket* socket, const TsvMsgHeader& header);
    void OnClientMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length, const char* payload);
    // True refuses the caller: the program-wide rules, then the server's own.
    bool CheckIP(const std::string& address);
    // Appends a stamped line to "RLO.LOG"; the bytes written, 0 when the file cannot be opened.
    std::int32_t AppendLog(const std::string& text);

    // The process id of the identity, 0 before the first logon.
    std::int32_t IdentityPid() const;
    std::string LogFileName() const { return programFolder_ + "RLO.LOG"; }

    // ---- Socket slots -----------------------------------------------------------------------
    void OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    void OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    void OnSSLInfo(TsvBaseSocket* socket, const std::string& state, int where, int ret) override;
    void OnSSLLog(TsvBaseSocket* socket, const std::string& text) override;
    void OnSSLError(TsvBaseSocket* socket, const std::string& text, int code) override;
    void OnDisconnect(TsvBaseSocket* socket) override;
    void CheckHeader(TsvBaseSocket* socket, const TsvMsgHeader& header, bool& accepted) override;
    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                   const char* payload) override;
    bool CheckClient(const std::string& address) override;
    void DoneClient(TsvBaseSocket* connection) override;

protected:
    ~TRLOServer() override;

private:
    // Identity of this process as the readers must echo it.
    struct Identity {
        std::int32_t pid = 0;
        std::int32_t second = 0;
        std::string path;
    };
    // One item of the feed: a line to send, or a step to run in order with the lines.
    struct FeedItem {
        std::int32_t param2 = 0;
        std::string payload;
        std::function<void()> step;
    };
    using FeedLine = std::shared_ptr<const FeedItem>;
    // A reader's state beside its connection; under the client-list lock.
    struct ReaderFlags {
        bool enabled = false;
        bool suspended = false;
        // Lines meant for the reader that its send queue has no room for yet.
        std::deque<FeedLine> backlog;
        // Lines refused since its backlog last overflowed: the stall being counted.
        std::uint64_t refused = 0;
    };

    void Logon(TsvBaseSocket* socket, const std::string& text);
    void Command(TsvBaseSocket* socket, std::int32_t sub, std::int32_t argument);
    void SetReader(TsvBaseSocket* socket, const std::function<void(ReaderFlags&)>& change);
    void Refuse(TsvBaseSocket* socket);
    std::string Transform(std::string text, bool encode) const;
    void Enqueue(FeedItem&& item);
    void Feed();
    // Appends lines to the backlog of every enabled, not paused reader. Under the list lock.
    void Distribute(const std::vector<FeedLine>& lines);
    // Moves backlog into the readers' send queues while they have room and their sockets take
    // bytes; answers whether some backlog is left. Under the list lock.
    bool Pump(std::int32_t pid);
    // Writes the stall of a reader to "RLO.LOG" once it ends (or the reader goes).
    void EndStall(const TsvBaseSocket* socket, ReaderFlags& flags);

    const std::string programFolder_;
    // Written on an event thread at each logon, read by BroadcastLog and the feed on any thread.
    // Published whole under identityLock_, which is held only to copy the pointer in or out.
    std::shared_ptr<const Identity> IdentityNow() const;
    mutable std::mutex identityLock_;
    std::shared_ptr<const Identity> identity_;
    // Per reader, keyed by connection; touched only under the client-list lock (LockClients).
    std::map<const TsvBaseSocket*, ReaderFlags> readers_;
    // The connections whose queue refusal (event 1223) has been written to "RLO.LOG"; raised on
    // any sending thread.
    std::mutex stalledLock_;
    std::set<const TsvBaseSocket*> stalled_;
    // Guards the feed: writers append, the feed thread takes; held for the append or take only.
    std::mutex feedLock_;
    std::condition_variable feedWake_;  // a line or the stop for the feed thread
    std::condition_variable feedDone_;  // the feed thread has handed over what it took
    std::deque<FeedItem> feed_;
    std::uint64_t fed_ = 0;     // items handed over
    std::uint64_t queued_ = 0;  // items appended
    bool feedStop_ = false;
    // Hands the queued lines to the readers; started with the server, joined when it goes.
    std::thread feeder_;
};
