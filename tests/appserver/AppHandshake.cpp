/*
 * Plays the server's side of the logon handshake for the test application server. An incoming
 * record is deciphered by Open, Answer picks the handler for its type, and the record shapes that
 * come back pass through Seal on their way out. A logon to the authorisation server creates the
 * session, a grant gives the client a credential for a further server, and the application
 * server's confirmation switches enciphering on. Sessions belong to the server object and are
 * shared with its peers, so a client can resume one on a new connection. A peer can also be told
 * to misbehave in a named way or to send records unasked.
 */
#include "tests/appserver/AppHandshake.h"

#include "crypto/BSecurePackage.h"
#include "tests/appserver/AppPacket.h"

#include <algorithm>
#include <stdexcept>

namespace appserver {

namespace {

constexpr std::size_t kRecoKept = 89;  // a version-3 "syst"/"reco" keeps its address block in clear
// Place of the 32-bit data length that ends the address block: 85 + 4 = 89, where the data begins.
constexpr std::size_t kRecoL = 85;
constexpr std::size_t kFlagsAt = 1;
constexpr std::size_t kLenAt = 3;

// Reads little-endian, highest byte first into the sum: 2C 01 00 00 gives 300. The cast to
// unsigned char keeps a byte such as 0xFF from being sign-extended over the higher bits. The
// caller makes sure that four bytes exist at the offset.
std::uint32_t Get32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

// Overwrites four bytes in place, lowest first; the string must already reach past them.
void Put32(std::string& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes the size of the whole record, header included, as two little-endian bytes: 300 is 0x012C,
// so 2C goes to offset 3 and 01 to offset 4. It has to be called again after each change of the
// record's size.
void PutLen(std::string& bytes) {
    if (bytes.size() > kMaxRecordLength)
        throw std::runtime_error("запись длиной " + std::to_string(bytes.size()) + " байт длиннее 65535");
    bytes[kLenAt] = static_cast<char>(bytes.size() & 0xFF);
    bytes[kLenAt + 1] = static_cast<char>(bytes.size() >> 8);
}

// Where an addressed record's data starts, and whether `l` at 51 or 85 tells its length.
std::size_t DataStart(std::uint8_t ver, std::size_t& lAt) {
    // Zero means that the record has no such length field. It cannot be mistaken for a real place,
    // since offset 0 holds the version byte.
    lAt = 0;
    switch (ver) {
        case 2: lAt = 51; return 55;
        case 3: lAt = 85; return 89;
        case 4: return 41;
        case 6: lAt = 85; return 90;
        default: return kHeaderLength;
    }
}

// Looks at the raw bytes, because the decision is needed before the record can be deciphered. The
// size test comes first: it covers the indexing and guarantees that subtracting kRecoKept from the
// size in Open does not wrap round.
bool IsReco3(std::string_view bytes) {
    return bytes.size() >= kRecoKept && bytes[0] == 3 && bytes.substr(7, 8) == "systreco";
}

// Runs both directions, so that any status but SCTX_OK becomes an exception. Callers use that
// exception as the sign of a wrong key or damaged data.
std::string Transform(TSecurityContext& context, bool encipher, int mode, std::string_view data) {
    std::string out;
    // The length takes the low 24 bits and the mode the top byte: 300 bytes in mode 1 give
    // 0x0100012C. Logon takes the mode out of the client's offer by the opposite shift.
    const std::uint32_t lengthAndMode =
        static_cast<std::uint32_t>(data.size()) | (static_cast<std::uint32_t>(mode) << 24);
    const TSecCtxStatus status = encipher ? context.EncryptMessage(data, lengthAndMode, {}, out)
                                          : context.DecryptMessage(data, lengthAndMode, {}, out);
    if (status != SCTX_OK)
        throw std::runtime_error(std::string(encipher ? "не зашифровано" : "не расшифровано") + ", статус " +
                                 std::to_string(status));
    return out;
}

}  // namespace

// One user's logon, held jointly by the server's map and by the peers that use it. Replacing or
// erasing the map entry therefore does not pull it from under a peer.
struct HandshakeServer::Session {
    std::string user;
    std::string password;
    std::string clientName;  // the client's own name, which its records carry
    int mode = 0;            // the message mode the client's logon offered
    std::map<std::string, std::unique_ptr<TSecurityContext>> contexts;  // by server name
    bool enciphers = false;                                             // the application server has confirmed
    // The last number received on the session's latest connection, which a reconnect goes on from.
    std::uint16_t lastInN = 0;
};

HandshakeServer::HandshakeServer(HandshakeSettings settings, Log log, bool reuseSealed)
    : settings_(std::move(settings)), log_(std::move(log)), reuseSealed_(reuseSealed) {}

HandshakeServer::~HandshakeServer() = default;

// The answer points into the settings' own list, so it is not to be freed; null means an unknown
// name.
const HandshakeUser* HandshakeServer::FindUser(const std::string& name) const {
    for (const HandshakeUser& u : settings_.users)
        if (u.name == name) return &u;
    return nullptr;
}

void HandshakeServer::Note(int connection, const std::string& line) const {
    if (log_) log_("#" + std::to_string(connection) + " рукопожатие: " + line);
}

HandshakeServer::Peer::Peer(HandshakeServer& server, int connection) : server_(server), connection_(connection) {}

void HandshakeServer::Peer::SetFault(const std::string& name) {
    static const char* const kFaults[] = {"",        "password", "outdated", "early-con1",    "bit7",
                                          "no-reco", "silent",   "no-con7",  "further-refuse"};
    // Checked before anything is stored, so an unknown name leaves the current fault in force. The
    // empty name is in the list because it removes the fault.
    if (std::find(std::begin(kFaults), std::end(kFaults), name) == std::end(kFaults))
        throw std::runtime_error("fault: неизвестный сбой " + name);
    fault_ = name;
    server_.Note(connection_, "сбой " + (name.empty() ? std::string("снят") : name));
}

// The outer layer is keyed by the application server's context, whichever server the record is
// addressed to. An empty body is not passed to the context, matching Seal, which marks an empty
// body as enciphered without enciphering anything.
std::string HandshakeServer::Peer::Unseal(const Session& session, const std::string& sealed) const {
    return sealed.empty() ? std::string()
                          : Transform(*session.contexts.at(server_.settings_.AppServer()), false, session.mode, sealed);
}

bool HandshakeServer::Peer::OpenWithAnySession(const std::string& sealed, std::string& plain) const {
    // A session's reconnect on a new connection, whose client goes on enciphering as before: the
    // clear address block does not say whose it is, the session whose key opens it does.
    for (const auto& [user, session] : server_.sessions_) {
        // Until the application server has confirmed, a session has no agreed enciphering to try.
        if (!session->enciphers) continue;
        try {
            plain = Unseal(*session, sealed);
            return true;
        } catch (const std::exception&) {
            // Not this session's key: the next one.
        }
    }
    return false;
}

// Takes off up to two layers: first the whole body, then the data for the addressed server. It
// works on a copy of the bytes, so a failure leaves the record as it came and puts the reason in
// fault.
bool HandshakeServer::Peer::Open(Record& record, std::string& fault) {
    if (!(record.flags & (kFlagWholeEnciphered | kFlagDataEnciphered))) return true;
    try {
        std::string bytes = record.bytes;
        if (record.flags & kFlagWholeEnciphered) {
            std::size_t kept = kHeaderLength;
            std::size_t length = bytes.size() - kept;
            const bool reco = IsReco3(bytes);
            if (reco) {
                kept = kRecoKept;
                length = Get32(bytes, kRecoL);
                // The sealed part must end inside the record: with 120 bytes in all, l may be at
                // most 120 - 89 = 31.
                if (length > bytes.size() - kept) throw std::runtime_error("l за концом записи");
            }
            const std::string sealed = bytes.substr(kept, length);
            std::string plain;
            // A peer with an enciphering session uses its own key. Without one, the sole
            // acceptable record is a version-3 reconnect that some stored session can decipher;
            // anything else came enciphered too early.
            if (session_ && session_->enciphers) {
                plain = Unseal(*session_, sealed);
            } else if (!reco || !OpenWithAnySession(sealed, plain)) {
                throw std::runtime_error("запись зашифрована до авторизации");
            } else {
                // Remembered for Resume, which enciphers its acceptance if the request was
                // enciphered. The session itself is not attached here; Resume does that after its
                // checks.
                recoSealed_ = true;
            }
            bytes = bytes.substr(0, kept) + plain;
            // The deciphered data can differ in size from the sealed data, so l, the flag and the
            // record length are all brought into line with the new bytes.
            if (reco) Put32(bytes, kRecoL, static_cast<std::uint32_t>(plain.size()));
            bytes[kFlagsAt] = static_cast<char>(bytes[kFlagsAt] & ~kFlagWholeEnciphered);
            PutLen(bytes);
        }
        // Tested on the rebuilt bytes rather than on the record, since the outer layer may just
        // have been removed.
        if (static_cast<std::uint8_t>(bytes[kFlagsAt]) & kFlagDataEnciphered) {
            // Parsed again because the address block may have been inside the outer layer; the
            // server's name, which chooses the key, can be read only now.
            const Record addressed = ReadRecord(bytes);
            if (!addressed.fault.empty()) throw std::runtime_error(addressed.fault);
            if (!session_) throw std::runtime_error("данные зашифрованы, а сессии нет");
            // This layer uses the context of the addressed server, unlike the outer one.
            const auto context = session_->contexts.find(addressed.server);
            if (context == session_->contexts.end())
                throw std::runtime_error("нет контекста сервера " + addressed.server);
            std::size_t lAt = 0;
            const std::size_t at = DataStart(addressed.ver, lAt);
            const std::string plain = Transform(*context->second, false, session_->mode, addressed.data);
            bytes = bytes.substr(0, at) + plain;
            // Versions without an l field leave lAt at 0, and then the record length alone tells
            // where the data ends.
            if (lAt) Put32(bytes, lAt, static_cast<std::uint32_t>(plain.size()));
            bytes[kFlagsAt] = static_cast<char>(bytes[kFlagsAt] & ~kFlagDataEnciphered);
            PutLen(bytes);
        }
        // The fields are read once more from the clear bytes, so that handlers see deciphered data
        // and cleared flags.
        record = ReadRecord(bytes);
        return true;
    } catch (const std::exception& e) {
        fault = e.what();
        return false;
    }
}

// Enciphers everything after the header, which stays readable. A shape marked plain, or a session
// not yet confirmed, goes out unchanged.
std::string HandshakeServer::Peer::Seal(const RecordSpec& shape, std::string bytes) {
    if (shape.plain || !session_ || !session_->enciphers) return bytes;
    if (bytes.size() > kHeaderLength || shape.sealedPadding > 0) {
        TSecurityContext& context = *session_->contexts.at(server_.settings_.AppServer());
        // Padding is added as zero bytes before enciphering, and a padded body is enciphered
        // afresh instead of going through the store in SealedBody.
        const std::string body =
            shape.sealedPadding > 0
                ? Transform(context, true, session_->mode,
                            bytes.substr(kHeaderLength) + std::string(shape.sealedPadding, '\0'))
                : server_.SealedBody(context, *session_, std::string_view(bytes).substr(kHeaderLength));
        bytes.resize(kHeaderLength);
        bytes += body;
        // The limit applies to the sealed size, so this throws if the enciphered body does not fit
        // into a record.
        PutLen(bytes);
    }
    // Set for a record with no body too: there is nothing to encipher, but the client still sees
    // it as an enciphered one.
    bytes[kFlagsAt] = static_cast<char>(bytes[kFlagsAt] | kFlagWholeEnciphered);
    return bytes;
}

// With reuse on, a body already sealed under the same password and mode is returned as it was,
// even for another session; otherwise each call enciphers anew.
std::string HandshakeServer::SealedBody(TSecurityContext& context, const Session& session, std::string_view plain) {
    if (!reuseSealed_) return Transform(context, true, session.mode, plain);
    auto& known = sealed_[{session.password, session.mode}];
    // Looks up by the view itself, so a string is built only when a new entry is stored.
    const auto found = known.find(plain);
    if (found != known.end()) return found->second;
    return known.emplace(std::string(plain), Transform(context, true, session.mode, plain)).first->second;
}

// An empty list means no answer. A handler that throws is noted in the log and also answered with
// silence, so a malformed handshake record does not end the server.
std::vector<RecordSpec> HandshakeServer::Peer::Answer(const Record& record) {
    if (record.clas != "syst" || fault_ == "silent") return {};
    try {
        if (record.Is("syst", "conn") || record.Is("syst", "conN")) return Logon(record);
        if (record.Is("syst", "con5")) return Continue(record);
        if (record.Is("syst", "con7")) return fault_ == "no-con7" ? std::vector<RecordSpec>{} : Grant(record);
        if (record.Is("syst", "reco")) return Resume(record);
        // A goodbye is acted on but gets no reply, so control falls through to the empty list.
        if (record.Is("syst", "end0")) Goodbye(record);
    } catch (const std::exception& e) {
        server_.Note(connection_, std::string("запись не обработана: ") + e.what());
    }
    return {};
}

RecordSpec HandshakeServer::Peer::FromServer(const std::string& server, const std::string& tip,
                                             const std::string& packet) const {
    RecordSpec s;
    s.ver = 3;
    s.clas = "syst";
    s.tip = tip;
    s.wservis = server_.settings_.service;
    // The record is addressed to the name the client gave at logon. Logon attaches the session
    // before it builds its con5 for this reason; a refusal sent earlier carries an empty name.
    s.server = session_ ? session_->clientName : std::string();
    s.clN = -1;
    s.clA = -1;
    s.sour = server;
    s.sourN = -1;
    s.sourA = -1;
    s.data = packet;
    return s;
}

RecordSpec HandshakeServer::Peer::Refusal(const std::string& server, const std::string& text) {
    server_.Note(connection_, "отказ: " + text);
    // A refusal by either of these two servers rejects the whole connection, which Refuses then
    // reports. A further server's refusal leaves the rest of the session usable.
    if (server == server_.settings_.authServer || server == server_.settings_.AppServer()) refused_ = true;
    Packet p;
    p.Text("server", server).Text("result_text", text, 255);
    RecordSpec s = FromServer(server, "con2", WritePacket(p));
    s.plain = true;
    return s;
}

std::vector<RecordSpec> HandshakeServer::Peer::Logon(const Record& record) {
    Packet p;
    std::string fault;
    if (!ReadPacket(record.data, p, fault)) throw std::runtime_error(fault);
    const HandshakeSettings& settings = server_.settings_;
    // The first logon goes to "?", the authorisation server; a further server's names itself.
    const std::string serverName = record.wservis == "?" ? settings.authServer : record.server;
    // The staged refusals come before the user is looked up, so they work whatever name and
    // password were sent.
    if (fault_ == "outdated") return {Refusal(serverName, "Устаревшая версия клиента")};
    if (fault_ == "further-refuse" && serverName != settings.authServer && serverName != settings.AppServer()) {
        RecordSpec refusal = Refusal(serverName, "Доступ к серверу закрыт");
        // Refusal marks its record plain, but a client whose session already enciphers expects
        // this one enciphered.
        refusal.plain = !session_ || !session_->enciphers;
        return {refusal};
    }
    const std::string userName = p.TextOf("user");
    const HandshakeUser* user = server_.FindUser(userName);
    if (!user) return {Refusal(serverName, "Неизвестный пользователь " + userName)};
    // A logon here starts afresh: the new session takes the user's place in the map, and an
    // earlier one can no longer be resumed.
    if (serverName == settings.authServer) {
        auto session = std::make_shared<Session>();
        session->user = user->name;
        session->password = user->password;
        session->clientName = p.TextOf("my_server");
        // The mode sits in the top byte, as Transform packs it: an offer of 0x01000000 gives mode
        // 1.
        session->mode = p.IntOf("cipher", 0) >> 24;
        server_.sessions_[user->name] = session;
        session_ = session;
    } else {
        // A further server's logon joins the session that the authorisation server opened. It is
        // found by user name, so it may arrive on another connection.
        const auto found = server_.sessions_.find(user->name);
        if (found == server_.sessions_.end()) return {Refusal(serverName, "Нет сессии пользователя " + userName)};
        session_ = found->second;
    }
    // A further server knows the user's password only from the credential; it takes the same
    // one, so that both sides' default message keys agree.
    std::unique_ptr<TSecurityContext> context =
        SecurityContextCreate(kPGPSecuPkgA, serverName == settings.authServer ? 'A' : 'S');
    // The "password" fault alters the server's copy of the secret, so that a correct password
    // fails too.
    context->UsedSecureParam(serverName, fault_ == "password" ? user->password + "-неверный" : user->password);
    std::string token;
    // The first step must ask for another one; any other status is taken as a wrong name or
    // password.
    if (context->ServerStep(p.BlobOf("password"), token) != SCTX_CONTINUE_NEEDED)
        return {Refusal(serverName, "Неверное имя пользователя или пароль")};
    // Stored after the first step has succeeded, so a refused logon to a further server does not
    // replace the context already held for it.
    session_->contexts[serverName] = std::move(context);
    server_.Note(connection_, "вход " + userName + " на " + serverName);

    Packet con5;
    con5.Bool("au", false).Text("login", userName).Text("tip", "s", 1).Text("my_server", serverName);
    con5.Text("appserver", settings.AppServer()).Int("thread_n", -1).Int("thread_a", -1).Blob("token", token);
    std::vector<RecordSpec> out{FromServer(serverName, "con5", WritePacket(con5))};
    // Sends a confirmation straight behind the first con5, before the token exchange is complete.
    if (fault_ == "early-con1") {
        Packet early;
        early.Text("server", serverName);
        out.push_back(FromServer(serverName, "con1", WritePacket(early)));
    }
    if (fault_ == "bit7") {
        RecordSpec enciphered = FromServer(serverName, "txt1", "до авторизации");
        enciphered.flags = kFlagWholeEnciphered;
        // Plain makes Seal leave the bytes alone, so the record carries the enciphered flag over a
        // clear body.
        enciphered.plain = true;
        out.push_back(enciphered);
    }
    return out;
}

// Carries on the token exchange that Logon began, until both sides report completion. The client's
// "au" says that its side is done, and the context's status tells the same of the server's.
std::vector<RecordSpec> HandshakeServer::Peer::Continue(const Record& record) {
    Packet p;
    std::string fault;
    if (!ReadPacket(record.data, p, fault)) throw std::runtime_error(fault);
    if (!session_) throw std::runtime_error("con5 без сессии");
    const std::string serverName = record.server;
    const auto found = session_->contexts.find(serverName);
    if (found == session_->contexts.end()) throw std::runtime_error("con5 к неизвестному серверу " + serverName);
    TSecurityContext& context = *found->second;
    const std::string token = p.BlobOf("token");
    const bool clientDone = p.BoolOf("au");
    // An empty token is valid just as the closing message, when the client is done and the context
    // here has completed as well.
    if (token.empty()) {
        if (clientDone && context.Completed()) return Confirm(serverName);
        throw std::runtime_error("con5 без маркера");
    }
    std::string out;
    const TSecCtxStatus status = context.ServerStep(token, out);
    // If the server completes first, the con5 below carries "au" true and the last token. The
    // client then answers with "au" and an empty token, and the branch above confirms.
    if (status == SCTX_COMPLETED && clientDone) return Confirm(serverName);
    if (status != SCTX_CONTINUE_NEEDED && status != SCTX_COMPLETED)
        return {Refusal(serverName, "Отказ в авторизации контекста")};
    Packet con5;
    con5.Bool("au", status == SCTX_COMPLETED).Text("login", session_->user).Text("tip", "s", 1);
    con5.Text("my_server", serverName).Text("appserver", server_.settings_.AppServer());
    con5.Int("thread_n", -1).Int("thread_a", -1).Blob("token", out);
    return {FromServer(serverName, "con5", WritePacket(con5))};
}

std::vector<RecordSpec> HandshakeServer::Peer::Confirm(const std::string& server) {
    const HandshakeSettings& settings = server_.settings_;
    const HandshakeUser* user = server_.FindUser(session_->user);
    Packet p;
    p.Text("server", server);
    // The authorisation server tells who the user is and gives the thread numbers; the application
    // server adds the timeouts and its own thread numbers, where the settings have them.
    if (server == settings.authServer && user) {
        p.Text("oper", std::to_string(user->oper)).Text("name", user->fullName).Text("wservis", settings.service);
        p.Int("thread_n", settings.threadN).Int("thread_a", settings.threadA);
    }
    const bool application = server == settings.AppServer();
    if (application && settings.timeouts) {
        p.Int("time_opros", settings.timeouts->opros).Int("time_opros_wait", settings.timeouts->wait);
        p.Int("time_reconnect", settings.timeouts->reconnect).Int("time_maxconnect", settings.timeouts->maxconnect);
    }
    if (application && settings.serThreads)
        p.Int("ser_thread_a", settings.serThreads->second).Int("ser_thread_n", settings.serThreads->first);
    RecordSpec con1 = FromServer(server, "con1", WritePacket(p));
    // Sent before the session enciphers; everything after it is enciphered.
    con1.plain = !session_->enciphers;
    // Has to follow the assignment of plain. Seal runs after this method returns and sees the
    // session as enciphering; the plain mark alone keeps the first con1 in clear.
    if (application) session_->enciphers = true;
    server_.Note(connection_, "подтверждение от " + server);
    return {con1};
}

// Answers a request for access to a further server. It needs a logon at the authorisation server,
// whose context both makes the credential and enciphers the reply.
std::vector<RecordSpec> HandshakeServer::Peer::Grant(const Record& record) {
    Packet p;
    std::string fault;
    if (!ReadPacket(record.data, p, fault)) throw std::runtime_error(fault);
    const HandshakeSettings& settings = server_.settings_;
    if (!session_) throw std::runtime_error("con7 без сессии");
    const auto authority = session_->contexts.find(settings.authServer);
    if (authority == session_->contexts.end()) throw std::runtime_error("con7 без входа на сервер авторизации");
    const std::string asked = p.TextOf("server");
    const bool granted = std::find(settings.grants.begin(), settings.grants.end(), asked) != settings.grants.end();
    std::string credential;
    // The credential is made for a granted server alone; the && skips the call otherwise.
    if (granted && authority->second->MakeCredentialRecord(asked, session_->password, credential) != SCTX_OK)
        throw std::runtime_error("удостоверение не выдано");
    Packet con8;
    // One field serves both outcomes: the credential when granted, a text with the reason when
    // not.
    con8.Text("server", asked).Bool("otvet", granted).Blob("token", granted ? credential : "доступ запрещён");
    RecordSpec answer = FromServer(settings.authServer, "con8", "");
    // The data is enciphered here with the authorisation server's context. If the session
    // enciphers, Seal adds the outer layer, giving the two layers that Open takes off in the
    // reverse direction.
    answer.data = Transform(*authority->second, true, session_->mode, WritePacket(con8));
    answer.flags = kFlagDataEnciphered;
    server_.Note(connection_, std::string(granted ? "доступ разрешён к " : "доступ запрещён к ") + asked);
    return {answer};
}

// Reattaches an existing session to this connection. The client must name a user whose session
// enciphers and repeat both thread numbers it was given; the first check that fails supplies the
// reason.
std::vector<RecordSpec> HandshakeServer::Peer::Resume(const Record& record) {
    Packet p;
    std::string fault;
    if (!ReadPacket(record.data, p, fault)) throw std::runtime_error(fault);
    const HandshakeSettings& settings = server_.settings_;
    // The numbers the session's process was given: the application server's when it gave them.
    const std::pair<std::int32_t, std::int32_t> threads =
        settings.serThreads.value_or(std::make_pair(settings.threadN, settings.threadA));
    const std::int32_t threadN = p.IntOf("thread_n", -1);
    const std::int32_t threadA = p.IntOf("thread_a", -1);
    const auto found = server_.sessions_.find(p.TextOf("user"));
    // The client's numbering goes on whether or not its session does.
    if (p.Has("nomer_input")) resumedOutN_ = static_cast<std::uint16_t>(p.IntOf("nomer_input", 0));
    std::string refusal;
    if (fault_ == "no-reco")
        refusal = "сессия не восстановлена";
    else if (found == server_.sessions_.end() || !found->second->enciphers)
        refusal = "нет сессии пользователя " + p.TextOf("user");
    else if (threadN != threads.first || threadA != threads.second)
        refusal = "неизвестный процесс " + std::to_string(threadN) + "-" + std::to_string(threadA);
    const std::string& app = settings.AppServer();
    Packet answer;
    if (!refusal.empty()) {
        answer.Text("text", refusal, 255);
        RecordSpec rec1 = FromServer(app, "rec1", WritePacket(answer));
        rec1.plain = true;
        server_.Note(connection_, "восстановление отклонено: " + refusal);
        return {rec1};
    }
    // Attached after all the checks, so a rejected reconnect does not change the peer's session.
    session_ = found->second;
    answer.Text("text", "сессия восстановлена", 255);
    RecordSpec rec0 = FromServer(app, "rec0", WritePacket(answer));
    // A client that asked enciphered deciphers the answer too.
    rec0.plain = !recoSealed_;
    server_.Note(connection_, "сессия восстановлена");
    return {rec0};
}

void HandshakeServer::Peer::Goodbye(const Record& record) {
    if (!session_ || !session_->enciphers) return;
    const auto found = server_.sessions_.find(session_->user);
    // The same user may have logged on again since; the comparison keeps an old connection's
    // goodbye from removing the newer session. The peer holds on to its own pointer, but a
    // reconnect no longer finds the session.
    if (found != server_.sessions_.end() && found->second == session_) server_.sessions_.erase(found);
    server_.Note(connection_, "прощание: сессия " + session_->user + " закрыта (" + record.server + ")");
}

// Returns the reason for turning a record away, or an empty string to accept it. The flags come as
// a separate argument because Open clears them in the record it has deciphered.
std::string HandshakeServer::Peer::Refuses(const Record& record, std::uint8_t wireFlags) const {
    if (Authorised() && !refused_) {
        if (!(wireFlags & kFlagWholeEnciphered)) return "без шифрования после входа в систему";
        return {};
    }
    // Not logged on: the handshake's records and the link's keep-alive only.
    if (record.clas == "syst" || record.clas == "tcp ") return {};
    return refused_ ? "вход в систему отклонён" : "клиент не вошёл в систему";
}

// Looks the session up as Resume does but changes nothing. No number is returned if the packet
// cannot be read, the user has no session, or the session does not yet encipher. The record's data
// must already be deciphered.
std::optional<std::uint16_t> HandshakeServer::Peer::SessionLastInN(const Record& reco) const {
    Packet p;
    std::string fault;
    if (!ReadPacket(reco.data, p, fault)) return std::nullopt;
    const auto found = server_.sessions_.find(p.TextOf("user"));
    if (found == server_.sessions_.end() || !found->second->enciphers) return std::nullopt;
    return found->second->lastInN;
}

// Hands the number over once: a second call gets nothing until another reconnect brings one.
std::optional<std::uint16_t> HandshakeServer::Peer::TakeResumedOutN() {
    return std::exchange(resumedOutN_, std::nullopt);
}

// Kept in the session and not in the peer, so that it outlives the connection and SessionLastInN
// can find it from the next one.
void HandshakeServer::Peer::NoteLastInN(std::uint16_t n) {
    if (session_ && session_->enciphers) session_->lastInN = n;
}

bool HandshakeServer::Peer::Authorised() const { return session_ && session_->enciphers; }

std::string HandshakeServer::Peer::User() const { return session_ ? session_->user : std::string(); }

// Builds a record that the client did not ask for, to be sent in the middle of a session. It needs
// a session on this peer and throws for an unknown name.
std::vector<RecordSpec> HandshakeServer::Peer::Play(const std::string& what) {
    if (!session_) throw std::runtime_error("play: нет сессии");
    const std::string& app = server_.settings_.AppServer();
    Packet p;
    if (what == "con1") {
        std::vector<RecordSpec> out = Confirm(app);
        // Confirm marks the record plain if the session was not enciphering before; here it is to
        // go out enciphered either way.
        out.front().plain = false;
        return out;
    }
    if (what == "con5") {
        p.Bool("au", true).Text("login", session_->user).Text("tip", "s", 1).Text("my_server", app);
        p.Text("appserver", app).Int("thread_n", -1).Int("thread_a", -1).Blob("token", "");
        return {FromServer(app, "con5", WritePacket(p))};
    }
    if (what == "rec0") return {FromServer(app, "rec0", WritePacket(p.Text("text", "повтор", 255)))};
    if (what == "txt1") {
        p.Text("text", "Сообщение сервера", 255).Text("server", app).Text("name", session_->user);
        return {FromServer(app, "txt1", WritePacket(p))};
    }
    if (what == "huge") {
        RecordSpec huge = FromServer(app, "txt1", WritePacket(p.Text("text", "много", 255)));
        // The excess is left to Seal, so the packet itself stays small and the body exceeds the
        // record limit once deciphered. Without an enciphering session the padding has no effect.
        huge.sealedPadding = kMaxRecordLength;
        return {huge};
    }
    throw std::runtime_error("play: неизвестно " + what);
}

}  // namespace appserver
