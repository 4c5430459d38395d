/*
 * Passes the monitor's log lines to remote readers over sockets. A line goes from BroadcastLog
 * into the feed, the feed thread copies a pointer to it into each listening reader's backlog, and
 * Pump turns backlogs into frames for the send queues, so the writer of a line does not wait for a
 * slow reader. A reader must log on and then echo the identity it was sent before lines are turned
 * on for it. The feed and its counters are under feedLock_; the readers' flags and backlogs are
 * worked on under the client lock.
 */
#include "shell/monitor/TRLOServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/MessageStats.h"
#include "foundation/StartParams.h"
#include "foundation/mxBase64.h"
#include "foundation/mxDateText.h"
#include "foundation/mxFiles.h"
#include "foundation/mxStrings.h"
#include "net/sockets/svFrame.h"
#include "net/sockets/svSockTexts.h"
#include "session/client/T_system_control.h"
#include "session/client/cl_log_message.h"
#include "session/trading/TApserv_internal_data.h"

namespace {

constexpr const char* kPriApp = "PriApp";
// Lines the feed holds at most: far beyond what readers on a working network fall behind by,
// small enough that a feed thread that cannot keep up does not eat the memory.
constexpr std::size_t kFeedLimit = 1u << 20;
// Items a reader's send queue may hold when the server sets no queue limit.
constexpr std::int32_t kQueueRoom = 64;
// The bytes of frames one queue item carries at most.
constexpr std::size_t kChunkBytes = 32 * 1024;
// The pause before readers with a backlog are looked at again.
constexpr std::chrono::milliseconds kBacklogRetry{2};
// The no-break space of the readers' code page.
const std::string kNbsp = "\xA0";

// Set on the feed thread while it hands lines over: a line logged there (by a socket hook)
// must not come back into the broadcast it is part of.
thread_local bool tBroadcasting = false;

std::string HostKeyOf(const TsvBaseSocket* socket) {
    const TsvPeerAddress peer = socket->PeerAddress();
    return SocketHostKey(peer.HostName, peer.AddressText);
}

// The value of a "STAG:" or "AUTH:" line: empty for a line of five characters or fewer.
std::string LineValue(const std::string& line) {
    if (line.size() <= 5) return {};
    // The five characters of the label are cut off before decoding: "STAG:dGFn" gives "tag".
    return Base64Decode(TrimEx(line.substr(5)));
}

// The head must be given in upper case, as only the text's letters are converted. The cast to
// unsigned char is needed because toupper is undefined for negative values.
bool StartsWithNoCase(const std::string& text, std::string_view head) {
    if (text.size() < head.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(head[i])) return false;
    return true;
}

}  // namespace

// Reads lines up to the first empty one; the first line of each kind counts, and repeated or
// unknown lines are passed over. "STAG:dGFn" and "AUTH:dTpw" give the tag "tag", the user "u" and
// the password "p". True means only that decoding worked: values that were not sent stay empty,
// and the caller has to test the tag.
bool ParseRLOLogon(std::string_view text, std::string& tag, std::string& user, std::string& password) {
    tag.clear();
    user.clear();
    password.clear();
    bool haveTag = false;
    bool haveAuth = false;
    try {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string line = TrimEx(text.substr(start, end - start));
            if (line.empty()) break;
            if (!haveTag && StartsWithNoCase(line, "STAG:")) {
                haveTag = true;
                tag = TrimEx(LineValue(line));
            } else if (!haveAuth && StartsWithNoCase(line, "AUTH:")) {
                haveAuth = true;
                SplitAtChar(LineValue(line), user, password, true, U':');
            }
            // At the last line end equals the text's size, so start moves one past it and the loop
            // ends.
            start = end + 1;
        }
        return true;
    } catch (...) {
        // Bad Base64: the whole logon is refused, and its values go nowhere.
        tag.clear();
        user.clear();
        password.clear();
        return false;
    }
}

// One byte for each value: the letter lowest, then display, file and stamped as 0 or 1. 'E' with
// display and file set and no stamp gives 0x00010145. A blank letter is packed as 0, and the step
// through unsigned char keeps letters above 0x7F from spreading into the upper bytes.
std::int32_t PackRLOFlags(char letter, bool display, bool file, bool stamped) {
    const auto category = static_cast<std::uint32_t>(static_cast<unsigned char>(letter == ' ' ? '\0' : letter));
    const std::uint32_t packed =
        category | (display ? 1u : 0u) << 8 | (file ? 1u : 0u) << 16 | (stamped ? 1u : 0u) << 24;
    return static_cast<std::int32_t>(packed);
}

std::string RLOSessionSummary(const TRLOSummaryFacts& facts) {
    std::vector<std::string> lines;
    if (facts.hasSystem) {
        lines.push_back(facts.brocer + " - " + std::to_string(facts.trader));
        lines.push_back("brocer = " + facts.brocerName);
        lines.push_back("name = " + facts.systemName);
        lines.push_back("vyzel = " + facts.node);
        lines.push_back("adm_client, adm_money, mon_client = [" + facts.admClient + ", " + facts.admMoney + ", " +
                        facts.monClient + "]");
        lines.push_back(facts.informOnly ? "информ. клиент" : "полный клиент");
        if (facts.offExchange) lines.push_back("ВБС клиент");
        if (facts.objectClient) lines.push_back("объект. клиент");
    } else {
        lines.push_back("???");
    }
    lines.push_back("торг.сист = " + facts.torgSystem);
    lines.push_back("prog.state = " + facts.programState);
    // This entry brings its own line break in addition to the joining one, so an empty line
    // separates it from the version.
    lines.push_back("*InMain*\r\n");
    lines.push_back("Версия: " + facts.version + " от " + facts.versionDate + facts.versionComment);
    std::string summary = kNbsp;
    // Every entry starts with the no-break space, the first through the initial value and the
    // others through the separator.
    for (std::size_t i = 0; i < lines.size(); ++i) summary += (i ? "\r\n" + kNbsp : std::string()) + lines[i];
    return summary;
}

TRLOServer::TRLOServer(std::string programFolder) : programFolder_(std::move(programFolder)) {
    // The default source of the facts; it is a replaceable function, and SendLine calls it anew
    // for each summary.
    SummaryFacts = [] {
        TRLOSummaryFacts facts;
        facts.torgSystem = cur_torg_system_get();
        GetAppVersionInfo(facts.versionDate, facts.version, facts.versionComment);
        return facts;
    };
    // Started last, in the constructor's body, when all the members the thread uses already exist.
    feeder_ = std::thread([this] { Feed(); });
}

TRLOServer::~TRLOServer() {
    {
        std::lock_guard<std::mutex> g(feedLock_);
        // Set under the lock, so the feed thread cannot test the flag, miss the change and then
        // fall asleep. Lines still in the feed are dropped, as the thread looks at the flag before
        // taking a batch.
        feedStop_ = true;
    }
    feedWake_.notify_all();
    if (feeder_.joinable()) feeder_.join();
}

// Relative names are joined to the program folder without a separator, so the folder must end with
// a slash: ".\cert.pem" with "/opt/app/" becomes "/opt/app/cert.pem". Absolute and empty names are
// not given the folder.
std::string TRLOServer::ResolveFile(const std::string& name) const {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.rfind("./", 0) == 0) path.erase(0, 2);
    if (path.empty() || path.front() == '/') return path;
    return programFolder_ + path;
}

// Adds to the present list; Start clears it first, otherwise a second start would enter the users
// twice.
void TRLOServer::AssignUsers(const TRLOServerUsers& users) {
    for (std::int32_t i = 0; i < users.Count(); ++i) {
        const TRLOServerUser* user = users.GetItem(i);
        Users.Add(user->name, user->password, user->option, user->limit);
    }
}

// The pointer is copied under the lock and the object is const, so a caller can go on using its
// copy while a logon puts a new one in place.
std::shared_ptr<const TRLOServer::Identity> TRLOServer::IdentityNow() const {
    std::lock_guard lock(identityLock_);
    return identity_;
}

bool TRLOServer::Start(const T_system_control& settings) {
    SetSendQueueLimit(settings.IncCountThreshold);
    SetAddress(settings.ADDR);
    SetHost(settings.HOST);
    SetPort(static_cast<std::uint16_t>(settings.PORT));
    SSLEnabled = settings.SSLActive;
    SSLCertFile = ResolveFile(settings.SSLCertFile);
    SSLKeyFile = ResolveFile(settings.SSLKeyFile);
    SSLDHParamsFile = ResolveFile(settings.SSLDHParamsFile);
    Users.Clear();
    AssignUsers(settings.RLOUsers);
    // Only the address is kept and CheckIP reads through it, so the settings must outlive this
    // server's use of them.
    SharedIPRules = &settings.IPRules;
    const std::int32_t mode = settings.ProtFilter()->mode;
    // With any mode other than 1 and -1 the server is not opened, although the settings above have
    // been taken over by then.
    if (mode != 1 && mode != -1) return false;
    if (!settings.SSLActive && Users.Count() > 0)
        WriteLog(1, 1, "RLO: SSL выключен, пароли читателей передаются открыто", kPriApp);
    ThreadOpen();
    return true;
}

// ---- Lines ------------------------------------------------------------------------------

std::string TRLOServer::Transform(std::string text, bool encode) const {
    // With SSL on, the text passes unchanged; otherwise it is converted in place. Outgoing lines
    // and the identity are encoded, and incoming payloads are decoded.
    if (SSLEnabled.load() || text.empty()) return text;
    auto length = static_cast<std::int32_t>(text.size());
    if (encode)
        RunXpC32E(text.data(), &length);
    else
        RunXpC32D(text.data(), &length);
    return text;
}

// Stays 0 until the first logon has created the identity.
std::int32_t TRLOServer::IdentityPid() const {
    const std::shared_ptr<const Identity> identity = IdentityNow();
    return identity ? identity->pid : 0;
}

void TRLOServer::BroadcastLog(char letter, bool display, const std::string& text, bool file, TDateTime time) {
    // Leaves before any work when nobody can receive the line, and also on a thread that is just
    // sending, where a line logged by a socket hook would feed the broadcast endlessly.
    if (tBroadcasting || !Ready.load() || IsClosed() || Suspended) return;
    const bool category = letter != '\0' && letter != ' ';
    const bool stamped = time > 0 && category;
    // A stamp needs both a time above 0 and a real letter; then letter and time are put before the
    // text and the stamped flag tells the reader so. Otherwise the text goes out as it is, and the
    // letter travels in the flags alone.
    std::string payload = stamped ? std::string(1, letter) + TimeToTextL(false, time) + text : text;
    Enqueue(FeedItem{PackRLOFlags(letter, display, file, stamped), Transform(std::move(payload), true), {}});
}

void TRLOServer::SendLine(const std::string& text) {
    try {
        // An empty text asks for the session summary. The time of 0 keeps these lines unstamped.
        if (text.empty()) {
            const TRLOSummaryFacts facts = SummaryFacts ? SummaryFacts() : TRLOSummaryFacts{};
            BroadcastLog(kRLOOwnLine, true, RLOSessionSummary(facts), true, 0);
        } else {
            BroadcastLog(kRLOOwnLine, true, text, true, 0);
        }
    } catch (...) {
        // Broadcasting never raises into the monitor.
    }
}

void TRLOServer::Enqueue(FeedItem&& item) {
    {
        std::lock_guard<std::mutex> g(feedLock_);
        // A feed thread that cannot keep up loses lines rather than make the writer wait.
        if (feedStop_ || feed_.size() >= kFeedLimit) return;
        feed_.push_back(std::move(item));
        // Counts accepted items only; a refused one must not raise the number Flush waits for.
        ++queued_;
    }
    feedWake_.notify_one();
}

// Waits until the feed thread has dealt with everything accepted before this call. That means
// handed to the backlogs and pumped once, not received by the readers. It must not be called on
// the feed thread or with the client lock held, since the feed could then never reach the target.
void TRLOServer::Flush() {
    std::unique_lock<std::mutex> g(feedLock_);
    const std::uint64_t target = queued_;
    feedDone_.wait(g, [&] { return fed_ >= target || feedStop_; });
}

void TRLOServer::Feed() {
    // Set once for the thread's whole life, so whatever it logs stays out of the broadcast.
    tBroadcasting = true;
    std::deque<FeedItem> batch;
    bool backlog = false;
    std::unique_lock<std::mutex> g(feedLock_);
    for (;;) {
        const auto woken = [this] { return feedStop_ || !feed_.empty(); };
        // A reader whose queue is full is looked at again after a short pause; nothing tells
        // this thread when a send queue has been sent.
        if (backlog)
            feedWake_.wait_for(g, kBacklogRetry, woken);
        else
            feedWake_.wait(g, woken);
        if (feedStop_) break;
        // Takes the whole feed in one exchange and leaves the empty batch in its place, so writers
        // are held up only for a moment.
        batch.swap(feed_);
        g.unlock();
        const std::size_t count = batch.size();
        const std::int32_t pid = IdentityPid();
        std::vector<FeedLine> lines;
        // Held for the whole batch, because steps, Distribute and Pump all work on the readers.
        // Steps call SetReader, which takes the same lock again, so it has to be re-entrant.
        LockClients();
        try {
            for (FeedItem& item : batch) {
                if (!item.step) {
                    // The line is moved into one shared, constant object; each reader's backlog
                    // holds a pointer to it, not a copy of the text.
                    lines.push_back(std::make_shared<const FeedItem>(std::move(item)));
                    continue;
                }
                // A step applies to the lines after it: those before go to the backlogs first.
                Distribute(lines);
                lines.clear();
                item.step();
            }
            Distribute(lines);
            // True means some reader still has lines, which turns the next wait into the short
            // timed one.
            backlog = Pump(pid);
        } catch (...) {
            // Broadcasting swallows every failure.
        }
        UnlockClients();
        // The batch has to be empty before the next swap, or the handled items would return to the
        // feed.
        batch.clear();
        g.lock();
        // Advanced by the full count even when the work above threw, so that Flush cannot wait for
        // items that are already gone.
        fed_ += count;
        feedDone_.notify_all();
    }
    // Releases callers of Flush that are still waiting when the thread stops.
    feedDone_.notify_all();
}

void TRLOServer::Distribute(const std::vector<FeedLine>& lines) {
    if (lines.empty()) return;
    for (auto& [connection, flags] : readers_) {
        // Lines that pass while a reader is paused or not yet enabled are not kept for it.
        if (!flags.enabled || flags.suspended) continue;
        for (const FeedLine& line : lines) {
            // A full backlog keeps its older lines and counts the new ones as refused: with a
            // limit of 3 and an empty backlog, five lines leave three stored and refused at 2.
            // EndStall later reports the number.
            if (flags.backlog.size() >= BacklogLimit)
                ++flags.refused;
            else
                flags.backlog.push_back(line);
        }
    }
}

namespace {

// The socket takes bytes now: a send queue moved on to it will not hold its sender.
bool Writable(const TsvBaseSocket* connection) {
    // The timeout of 0 makes this a look without waiting. A negative descriptor is ignored by poll
    // and so counts as not writable.
    pollfd p{connection->Handle.load(), POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

}  // namespace

// Moves lines from the backlogs into the send queues as far as these have room, and tells whether
// any are left. It runs under the client lock taken by Feed.
bool TRLOServer::Pump(std::int32_t pid) {
    // Items a reader's send queue may hold: below the limit at which it refuses one.
    const std::int32_t limit = SendQueueLimit.load();
    // Half the server's limit, so other messages still find a place: a limit of 100 gives 50
    // items, and no limit gives kQueueRoom.
    const std::int32_t room = limit > 1 ? limit / 2 : kQueueRoom;
    bool left = false;
    std::string chunk;
    for (auto& [key, flags] : readers_) {
        auto* connection = const_cast<TsvBaseSocket*>(key);
        if (flags.backlog.empty()) continue;
        // A closed connection loses its backlog but stays listed until DoneClient removes it; kept
        // lines would make the feed thread retry for nothing.
        if (connection->IsClosed()) {
            flags.backlog.clear();
            continue;
        }
        // Frames go in chunks, one queue item each: one lock and one wake-up of the sender for
        // many lines. The socket is asked before each chunk: the lines of a reader whose socket
        // takes no more stay in its backlog, where they cost no copy, no encryption and no
        // wake-up of its sender.
        std::int32_t free = room - connection->QueueStats().Items;
        while (free > 0 && !flags.backlog.empty() && Writable(connection)) {
            chunk.clear();
            std::size_t frames = 0;
            // The size is tested before a frame is added, so a chunk may exceed the bound by part
            // of its last frame, and a line longer than the bound still goes out alone. Frames of
            // 20000 bytes go two to a chunk.
            for (; frames < flags.backlog.size() && chunk.size() < kChunkBytes; ++frames) {
                const FeedItem& line = *flags.backlog[frames];
                chunk += BuildFrame(kRLOLine, pid, line.param2, line.payload.data(),
                                    static_cast<std::int32_t>(line.payload.size()));
            }
            int status = 0;
            connection->QueueBuffer(chunk.data(), static_cast<std::int32_t>(chunk.size()), status);
            // The lines are erased only after the queue has taken the chunk; a refused chunk stays
            // in the backlog and is built again on a later pass.
            if (status != 0) break;
            flags.backlog.erase(flags.backlog.begin(), flags.backlog.begin() + static_cast<std::ptrdiff_t>(frames));
            --free;
        }
        if (flags.backlog.empty())
            EndStall(connection, flags);
        else
            left = true;
    }
    return left;
}

// Writes one summary line for a whole stall and resets the count, so the next caller does not
// report it again. AppendLog writes only to the file, which keeps the note out of the broadcast.
void TRLOServer::EndStall(const TsvBaseSocket* socket, ReaderFlags& flags) {
    if (flags.refused == 0) return;
    AppendLog("RLO: читатель " + HostKeyOf(socket) + " :: " + socket->IdentText +
              " отстал, не принято строк: " + std::to_string(flags.refused));
    flags.refused = 0;
}

// Sends directly on the caller's thread, past the feed and the backlogs, so it has no fixed order
// with queued lines. The result adds the text and one frame header for each reader whose send
// returned 0; two such readers and a text of 10 bytes give 20 plus two headers.
std::int32_t TRLOServer::SendAll(std::int32_t code, std::int32_t param1, const std::string& text, std::int32_t param2) {
    if (!Ready.load() || IsClosed()) return 0;
    // The earlier value is put back at the end, since the flag is already set when this runs on
    // the feed thread.
    const bool before = tBroadcasting;
    tBroadcasting = true;
    std::int32_t total = 0;
    LockClients();
    try {
        for (auto& [key, flags] : readers_) {
            auto* connection = const_cast<TsvBaseSocket*>(key);
            if (!flags.enabled || flags.suspended || connection->IsClosed()) continue;
            if (connection->SendStrMsg(code, param1, text, param2) == 0)
                total += static_cast<std::int32_t>(text.size()) + SV_FRAME_HEADER_SIZE;
        }
    } catch (...) {
        // A reader that fails is left to the socket library.
    }
    UnlockClients();
    tBroadcasting = before;
    return total;
}

// Both functions hold a plain pointer to this server, so the hook must not be called after the
// server is destroyed, even though the hook object itself is shared.
std::shared_ptr<const TRemoteLogServer> TRLOServer::RemoteHook() {
    auto hook = std::make_shared<TRemoteLogServer>();
    hook->listening = [this] { return Ready.load() && !IsClosed(); };
    hook->BroadcastLog = [this](char letter, bool display, const std::string& text, bool file, TDateTime time) {
        BroadcastLog(letter, display, text, file, time);
    };
    return hook;
}

// ---- Readers ------------------------------------------------------------------------------

void TRLOServer::SetReader(TsvBaseSocket* socket, const std::function<void(ReaderFlags&)>& change) {
    // The change runs under the client lock, so it cannot meet Distribute or Pump halfway through
    // the same reader's flags.
    LockClients();
    // Only a listed reader: a connection already taken out of the list must not come back.
    const auto reader = readers_.find(socket);
    if (reader != readers_.end()) change(reader->second);
    UnlockClients();
}

bool TRLOServer::AcceptCode(TsvBaseSocket* socket, const TsvMsgHeader& header) {
    bool accepted = true;
    // The base class is called by its qualified name: a virtual call would come back here through
    // CheckHeader. Its refusal is final.
    TsvServerSocket::CheckHeader(socket, header, accepted);
    if (!accepted) return false;
    // As unsigned numbers, negative parameters become very large and fail the comparisons below:
    // -1 turns into 4294967295, which is not at most 1.
    const auto sub = static_cast<std::uint32_t>(header.Param1);
    const auto argument = static_cast<std::uint32_t>(header.Param2);
    switch (header.Code) {
        case kRLOLogon:
        case kRLOEcho: return true;
        case kRLOCommand: return (sub == 0 && argument == 0) || ((sub == 1 || sub == 2) && argument <= 1);
        default: return false;
    }
}

void TRLOServer::CheckHeader(TsvBaseSocket* socket, const TsvMsgHeader& header, bool& accepted) {
    accepted = AcceptCode(socket, header);
}

void TRLOServer::OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                           const char* payload) {
    OnClientMessage(socket, header, length, payload);
}

void TRLOServer::OnClientMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                                 const char* payload) {
    TsvServerSocket::OnMessage(socket, header, length, payload);
    if (!socket) return;
    // Decoded once for all codes; a null payload or a length of 0 or less gives an empty text.
    const std::string text = Transform(
        payload && length > 0 ? std::string(payload, static_cast<std::size_t>(length)) : std::string(), false);
    switch (header.Code) {
        case kRLOLogon: Logon(socket, text); break;
        case kRLOEcho: {
            const std::shared_ptr<const Identity> identity = IdentityNow();
            // The reader must send back the path and process number it got at logon. A wrong echo
            // also switches off a reader that was enabled before.
            const bool matches = identity && text == identity->path && header.Param1 == identity->pid;
            SetReader(socket, [matches](ReaderFlags& flags) { flags.enabled = matches; });
            // The flag is set before the summary is queued, so a newly enabled reader receives it;
            // it goes to all enabled readers.
            SendLine({});
            break;
        }
        case kRLOCommand: Command(socket, header.Param1, header.Param2); break;
        default: break;
    }
}

void TRLOServer::Logon(TsvBaseSocket* socket, const std::string& text) {
    std::string tag, user, password;
    if (!ParseRLOLogon(text, tag, user, password) || tag.empty()) {
        Refuse(socket);
        return;
    }
    std::int32_t limit = 0;
    bool known = false;
    for (std::int32_t i = 0; i < Users.Count() && !known; ++i) {
        const TRLOServerUser* candidate = Users.GetItem(i);
        if (candidate->name == user && candidate->password == password) {
            known = true;
            limit = candidate->limit;
        }
    }
    // A user whose limit is 0 or less cannot log on at all, even with the right password.
    if (!known || limit <= 0) {
        Refuse(socket);
        return;
    }
    std::vector<TsvBaseSocket*> same;
    // Counting the places and entering the newcomer happen under one lock, so two logons at the
    // same time cannot both take the last place.
    LockClients();
    // A reader already dropped but not yet out of the list holds no place.
    const auto live = [](std::vector<TsvBaseSocket*>& list) {
        std::erase_if(list, [](const TsvBaseSocket* c) { return c->IsClosed(); });
        return list.size();
    };
    FindClientsByName(user, password, same);
    // Only live connections of the same user and password count: with a limit of 2 and two of them
    // connected, a third is refused.
    const bool atLimit = static_cast<std::int32_t>(live(same)) >= limit;
    bool duplicate = false;
    if (!atLimit) {
        FindClientsByTag(socket->ClientNumber, tag, same);
        duplicate = live(same) > 0;
        // The first of them keeps its place; the later ones and the newcomer go.
        for (std::size_t i = 1; i < same.size(); ++i) DropClient(same[i]);
    }
    if (!atLimit && !duplicate) {
        socket->IdentText = tag;
        socket->IdentName1 = user;
        socket->IdentName2 = password;
        // Fresh flags, so nothing from an earlier logon on this connection, such as a backlog or a
        // pause, carries over.
        readers_[socket] = ReaderFlags{};
    }
    UnlockClients();
    if (atLimit || duplicate) {
        Refuse(socket);
        return;
    }
    WriteLog(1, 1, "RLO CLIENT CONNECTED :: " + HostKeyOf(socket) + " :: " + tag + " :: " + user, kPriApp);
    // Filled completely before it is published below, as other threads may read it from then on.
    auto identity = std::make_shared<Identity>();
    identity->pid = static_cast<std::int32_t>(getpid());
    identity->path = ::ProgramPath();
    {
        std::lock_guard lock(identityLock_);
        identity_ = identity;
    }
    socket->SendStrMsg(kRLOIdentity, identity->pid, Transform(identity->path, true), 0);
    // Half-open connections from the same caller, which never logged on, are left-overs.
    std::vector<TsvBaseSocket*> unnamed;
    LockClients();
    // The empty tag finds connections that have not logged on. This one already has its tag, and
    // the comparison below spares it in any case.
    FindClientsByTag(socket->ClientNumber, std::string(), unnamed);
    for (TsvBaseSocket* other : unnamed)
        if (other != socket) DropClient(other);
    UnlockClients();
    UpdateClients();
}

void TRLOServer::Refuse(TsvBaseSocket* socket) {
    WriteLog(1, 1, "RLO CLIENT DESTROY :: " + HostKeyOf(socket), kPriApp);
    DropClient(socket);
    UpdateClients();
}

void TRLOServer::Command(TsvBaseSocket* socket, std::int32_t sub, std::int32_t argument) {
    if (sub == 1) {
        // Argument 0 pauses the reader and 1 resumes it. Lines already in its backlog are still
        // sent during the pause.
        SetReader(socket, [argument](ReaderFlags& flags) { flags.suspended = argument == 0; });
        return;
    }
    // Subcommand 0 passes AcceptCode but has no effect here.
    if (sub != 2) return;
    // The statistics lines reach the reader through the feed: its pause is lifted and put back
    // as steps of the feed, in order with those lines.
    auto wasSuspended = std::make_shared<bool>(false);
    // The remembered state is shared by both steps, which run on the feed thread after this method
    // may have returned. The socket serves only to look up the list entry, so the steps do nothing
    // for a reader already removed.
    Enqueue(FeedItem{0, {}, [this, socket, wasSuspended] {
                         SetReader(socket, [wasSuspended](ReaderFlags& flags) {
                             *wasSuspended = flags.suspended;
                             flags.suspended = false;
                         });
                     }});
    if (argument == 0)
        ClearMessageStats();
    else
        ShowMessageStats(false);
    Enqueue(FeedItem{0, {}, [this, socket, wasSuspended] {
                         SetReader(socket, [wasSuspended](ReaderFlags& flags) { flags.suspended = *wasSuspended; });
                     }});
}

// The reader is taken out before the base class finishes the connection, because the map is keyed
// by plain pointers that Pump and SendAll use. Clearing the stall mark lets a later connection at
// the same address report its own stall.
void TRLOServer::DoneClient(TsvBaseSocket* connection) {
    const auto reader = readers_.find(connection);
    if (reader != readers_.end()) {
        EndStall(connection, reader->second);
        readers_.erase(reader);
    }
    {
        std::lock_guard<std::mutex> g(stalledLock_);
        stalled_.erase(connection);
    }
    TsvServerSocket::DoneClient(connection);
}

// True means the address is denied. The shared rules are asked first, and the server's own rules
// can only add denials.
bool TRLOServer::CheckIP(const std::string& address) {
    if (SharedIPRules && SharedIPRules->IsDenied(address)) return true;
    return OwnIPRules.IsDenied(address);
}

bool TRLOServer::CheckClient(const std::string& address) { return CheckIP(address); }

// ---- Log hooks ----------------------------------------------------------------------------

void TRLOServer::OnEvent(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    if (kind != SVK_WARNING) return;
    if (code == SVE_DROP_REFUSED || code == SVE_DROP_HOST) {
        WriteLog(1, 1, "RLO<TCP/IP> " + text, kPriApp);
    } else if (code == SVE_SEND_QUEUE_THRESHOLD) {
        // A stalled reader refuses line after line: its stall is written once, with the queue
        // counts of the first refusal, until the reader is gone.
        {
            std::lock_guard<std::mutex> g(stalledLock_);
            if (!stalled_.insert(socket).second) return;
        }
        AppendLog(text);
    }
}

void TRLOServer::OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    TsvServerSocket::OnEventLog(socket, kind, text, code);
    OnEvent(socket, kind, text, code);
}

void TRLOServer::OnError(TsvBaseSocket* socket, int, const std::string& text, int) {
    // An error without a connection is reported under the server's own address.
    WriteLog(1, 1, "RLO<error> " + HostKeyOf(socket ? socket : this) + " :: " + text, "error");
}

void TRLOServer::OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    TsvServerSocket::OnErrorLog(socket, kind, text, code);
    OnError(socket, kind, text, code);
}

void TRLOServer::OnSSLInfo(TsvBaseSocket* socket, const std::string& state, int where, int ret) {
    TsvServerSocket::OnSSLInfo(socket, state, where, ret);
    WriteLog(1, 1, "RLO<OpenSSL> " + state + " <" + std::to_string(where) + ":" + std::to_string(ret), kPriApp);
}

void TRLOServer::OnSSLMessage(TsvBaseSocket*, const std::string& text) {
    WriteLog(1, 1, "RLO<OpenSSL> " + text, kPriApp);
}

void TRLOServer::OnSSLLog(TsvBaseSocket* socket, const std::string& text) {
    TsvServerSocket::OnSSLLog(socket, text);
    OnSSLMessage(socket, text);
}

void TRLOServer::OnSSLError(TsvBaseSocket* socket, const std::string& text, int code) {
    TsvServerSocket::OnSSLError(socket, text, code);
    WriteLog(1, 1, "RLO<OpenSSL error> " + text, kPriApp);
}

void TRLOServer::OnClientDisconnect(TsvBaseSocket* socket) {
    // Turning the reader off first keeps Distribute from filling the backlog again. EndStall
    // resets the count, so DoneClient does not write the same stall twice.
    SetReader(socket, [this, socket](ReaderFlags& flags) {
        flags.enabled = false;
        flags.backlog.clear();
        EndStall(socket, flags);
    });
    WriteLog(1, 1, "RLO CLIENT DISCONNECTED :: " + HostKeyOf(socket) + " :: " + socket->IdentText, kPriApp);
}

void TRLOServer::OnDisconnect(TsvBaseSocket* socket) {
    TsvServerSocket::OnDisconnect(socket);
    // The event also comes for the listening socket, which is this server and no reader.
    if (socket && socket != this) OnClientDisconnect(socket);
}

// Opens the log file for each line, so a changed file name takes effect at the next one. The
// result is the number of bytes written, 0 when the file cannot be opened and less than the line's
// length when a write fails.
std::int32_t TRLOServer::AppendLog(const std::string& text) {
    const int fd = ::open(LogFileName().c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    const TDateTime now = Now();
    const std::string line = DateToText(now) + " " + TimeToTextL(false, now) + " " + text + "\r\n";
    std::size_t written = 0;
    while (written < line.size()) {
        // A write may take only part of the line, so the loop goes on from where it stopped; an
        // interruption by a signal is simply repeated. Appending mode puts each piece at the
        // current end of the file.
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return static_cast<std::int32_t>(written);
}
