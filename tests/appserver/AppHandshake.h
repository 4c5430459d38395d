#pragma once
// The server's side of the authorisation handshake, for scenarios that name users and servers.
// The test server plays the authorisation server, the application server (the same one or
// apart) and further servers on one connection, telling them apart by the names in the
// records. Each server proves itself through a security context of the terminal's security
// package ("PGPSecuPkgA", side 'S'; the authorisation server side 'A', which issues the
// credential for a further server), in the message mode that the client's logon offers.
//
//   conn (to "?")   the authorisation server answers con5 with its token, or con2
//   con5            the next token; once both sides are done, con1 with the session's values
//   con7            con8 granting the further server a credential (data enciphered), or refusing
//   conN/conn       the further server's logon with the credential; con5 and con1 as above
//   reco            rec0 resumes the user's session on a new connection, or a plain rec1 when
//                   the session cannot go on: no such user's session, another process's numbers,
//                   a session ended by its goodbye; the numbering goes on from the reco's
//   end0            the goodbye: the session ends and cannot be resumed
//
// Only a logged-on client is served: before the logon, and after a refusal of it, the server
// takes nothing but the handshake's records and keep-alive; from the application server's con1
// on it takes only records enciphered whole (Refuses says why it does not take one).
//
// From the application server's con1 on, every record is enciphered whole both ways, and data
// of addressed records enciphered under a server's context is deciphered, with this server's
// own code for the bytes kept in clear. Sessions outlive connections, so that a reconnect
// finds its user's. Everything runs on the server's one thread.

#include "tests/appserver/AppRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TSecurityContext;

namespace appserver {

struct HandshakeUser {
    std::string name;
    std::string password;
    std::string fullName;
    std::int32_t oper = 0;
};

// The time-outs of the application server's confirmation, in seconds.
struct HandshakeTimeouts {
    std::int32_t opros = 10;
    std::int32_t wait = 15;
    std::int32_t reconnect = 20;
    std::int32_t maxconnect = 60;
};

struct HandshakeSettings {
    std::vector<HandshakeUser> users;
    std::string authServer = "APSERV";
    std::string appServer;  // empty: the authorisation server is the application server
    std::string service = "SYSSERV";
    std::int32_t threadN = 0;  // the session's thread numbers in the authorisation server's con1
    std::int32_t threadA = 0;
    // ser_thread_n, ser_thread_a of the application server's con1; not sent when absent.
    std::optional<std::pair<std::int32_t, std::int32_t>> serThreads;
    std::vector<std::string> grants;            // servers the authorisation server grants access to
    std::optional<HandshakeTimeouts> timeouts;  // not sent when absent

    const std::string& AppServer() const { return appServer.empty() ? authServer : appServer; }
};

// What a connection's server does wrong on purpose (the script's "fault NAME"):
//   password   takes the user's password for a wrong one (con2)
//   outdated   refuses the logon: "Устаревшая версия клиента" (con2)
//   early-con1 confirms at once after its first token, before the client has finished
//   bit7       sends a record flagged as enciphered whole before anyone is authorised
//   no-reco    refuses every reconnect (rec1)
//   silent     reads, and answers nothing of the handshake
//   no-con7    answers nothing to a request for a further server (con7)
//   further-refuse  a further server refuses the logon with its credential (con2)
// and what it sends on command (the script's "play WHAT"), enciphered once the session is:
//   con1 a confirmation again, con5 a token for a context already done, rec0 a reconnect
//   answer, txt1 a text, huge a record that deciphers to more than 65535 bytes.
class HandshakeServer {
public:
    using Log = std::function<void(const std::string&)>;

    // reuseSealed: a record whose bytes were enciphered whole before under the same password
    // and message mode goes out as enciphered then, for benchmarks that send the same large
    // tables to every terminal and measure the terminal rather than this server's cipher.
    HandshakeServer(HandshakeSettings settings, Log log, bool reuseSealed = false);
    ~HandshakeServer();
    HandshakeServer(const HandshakeServer&) = delete;
    HandshakeServer& operator=(const HandshakeServer&) = delete;

    struct Session;

    // One connection's part.
    class Peer {
    public:
        Peer(HandshakeServer& server, int connection);
        // Deciphers what arrived enciphered (whole, then addressed data); false, with the
        // reason, when it cannot. The record keeps its bytes as they arrived otherwise.
        bool Open(Record& record, std::string& fault);
        // The server's answers to a record (opened).
        std::vector<RecordSpec> Answer(const Record& record);
        // A record's bytes as they go out: enciphered whole once the session is authorised.
        // Raises when they cannot be.
        std::string Seal(const RecordSpec& shape, std::string bytes);
        // Raise for a name they do not know.
        void SetFault(const std::string& name);
        std::vector<RecordSpec> Play(const std::string& what);
        // The application server has confirmed the session: records go enciphered whole.
        bool Authorised() const;
        // The user whose session the connection carries; empty before the logon.
        std::string User() const;
        // Why a received record (opened; wireFlags as it arrived) is not served; empty when it is.
        std::string Refuses(const Record& record, std::uint8_t wireFlags) const;
        // The last sequence number that the session named by a "syst"/"reco" received from its
        // client; nothing when the server knows no such session.
        std::optional<std::uint16_t> SessionLastInN(const Record& reco) const;
        // After a "syst"/"reco" was answered: the last number the client says it received, from
        // which this connection's numbering goes on; nothing otherwise. Taken once.
        std::optional<std::uint16_t> TakeResumedOutN();
        // The connection's last received number, kept with its session for a reconnect.
        void NoteLastInN(std::uint16_t n);

    private:
        // A body sealed with a session's application-server context, opened (empty stays empty).
        std::string Unseal(const Session& session, const std::string& sealed) const;
        // Deciphers a reconnect's sealed data with the key of the first authorised session it
        // opens with; false when none does.
        bool OpenWithAnySession(const std::string& sealed, std::string& plain) const;
        std::vector<RecordSpec> Logon(const Record& record);
        std::vector<RecordSpec> Continue(const Record& record);
        std::vector<RecordSpec> Grant(const Record& record);
        std::vector<RecordSpec> Resume(const Record& record);
        void Goodbye(const Record& record);
        std::vector<RecordSpec> Confirm(const std::string& server);
        // A con2; refusing the authorisation or the application server refuses the connection.
        RecordSpec Refusal(const std::string& server, const std::string& text);
        RecordSpec FromServer(const std::string& server, const std::string& tip, const std::string& packet) const;

        HandshakeServer& server_;
        const int connection_;
        std::string fault_;
        std::shared_ptr<Session> session_;
        bool refused_ = false;     // the logon was refused: nothing more is served here
        bool recoSealed_ = false;  // a reconnect came enciphered under its session's key
        std::optional<std::uint16_t> resumedOutN_;
    };

private:
    const HandshakeUser* FindUser(const std::string& name) const;
    void Note(int connection, const std::string& line) const;

    // The part of a record after its header enciphered whole, taken from sealed_ when the
    // server reuses them.
    std::string SealedBody(TSecurityContext& context, const Session& session, std::string_view plain);

    const HandshakeSettings settings_;
    const Log log_;
    const bool reuseSealed_;
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Enciphered record bodies by their plain bytes, per password and message mode.
    std::map<std::pair<std::string, int>, std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>>>
        sealed_;
    // The users' sessions, by user name: a reconnect on a new connection finds its own.
    std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace appserver
