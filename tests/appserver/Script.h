#pragma once
// What the test server is told to do: transmissions, closes and silence, run when a connection
// is accepted, when a record arrives (rules) or on command; and the line-based script text that
// describes them.

#include "tests/appserver/AppHandshake.h"
#include "tests/appserver/AppRecord.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <variant>
#include <vector>

namespace appserver {

// Bytes written as they are: broken records, stray bytes.
struct RawBytes {
    std::string bytes;
};
using Piece = std::variant<RecordSpec, RawBytes>;

// How a transmission is cut into writes.
enum class Split {
    Whole,      // one write for all pieces (several records merged into one write)
    EachPiece,  // one write per piece
    EveryByte,  // one write per byte
    At,         // a new write at each offset of `cuts`
};

// Pieces back to back, records numbered as they go out.
struct Transmission {
    std::vector<Piece> pieces;
    Split split = Split::Whole;
    std::vector<std::size_t> cuts;
    int pauseMs = 0;  // between two writes, so that the reader sees them apart
};

// Closes the connection once what was queued before has been written.
struct CloseConnection {};

// Stops reading and answering (a silent peer), or resumes.
struct Silence {
    bool on = true;
};

// Puts the connection's handshake in a fault mode, or out of it with an empty name
// (AppHandshake.h).
struct HandshakeFault {
    std::string name;
};

// Sends what the connection's handshake sends on command (AppHandshake.h).
struct HandshakePlay {
    std::string what;
};

using Action = std::variant<Transmission, CloseConnection, Silence, HandshakeFault, HandshakePlay>;

// What to do about a received record.
using Responder = std::function<std::vector<Action>(const Record&)>;
// A responder that always answers with the same actions.
Responder Reply(std::vector<Action> actions);

// Answers the first `times` received records of a kind and code (0: every one); an empty kind
// or code matches any. A record is answered by the first rule that matches and still has turns.
struct Rule {
    std::string clas;
    std::string tip;
    int times = 0;
    Responder respond;
    // A "tabl" request's table or procedure (the field "table" of its packet); empty: any.
    std::string name{};
    // The beginning of a "tabl"/"get2" request's parameter text; empty: any.
    std::string param{};
    // A "tabl" request's service group (the field "wservis" of its packet); empty: any.
    std::string wservis{};
    // The user whose session the request came on (a script with a handshake); empty: any.
    std::string user{};
};

struct Script {
    std::vector<Action> onConnect;
    std::vector<Action> onAuthorised;  // once the handshake has authorised a connection's session
    std::vector<Rule> rules;
    std::optional<HandshakeSettings> handshake;  // the server plays the handshake's server side
};

// Reads script text line by line:
//
//   # a comment
//   connect                       the actions below run on every accepted connection
//   on CLAS TIP [times=N] [name=NAME] [param=TEXT] [wservis=GROUP] [user=USER]   the actions
//                                 below answer a received record (* = any); name: only a "tabl"
//                                 request of that table or procedure; param: only a request
//                                 whose parameter text begins with TEXT; wservis: only a
//                                 "tabl" request of that group; user: only a record of that
//                                 user's session (the handshake's)
//   record CLAS TIP [key=value]   adds a record to the next transmission
//   raw HEX                       adds raw bytes to the next transmission
//   parts TABLE table=NAME wservis=GROUP rows=N [new=1] [first=K] [count=M] [ver=3|6] [server=S]
//                                 adds the table file's rows as "tabl"/"sen1" parts of N rows
//                                 (the last may be shorter; a table without rows is one part),
//                                 parts K to K+M-1 of them (all from K by default), each with
//                                 its accompanying string "status;NAME;GROUP;new": status 3 on
//                                 the table's last part, else 1; "new" on its first when asked
//   send [split=whole|each|every|K,K,..] [pause=MS]    writes what was added
//   close                         closes once what is queued has been written
//   silent on|off                 stops or resumes reading and answering
//   fault NAME                    puts the handshake in a fault mode (AppHandshake.h); "fault" alone ends it
//   play WHAT                     sends what the handshake sends on command (AppHandshake.h)
//   handshake                     the lines below describe the handshake's server side:
//     user NAME password=P name=FULL oper=N
//     authserver NAME [service=S] [threads=N,A]
//     appserver NAME [threads=N,A]           the application server; absent or the same name: one
//     grant NAME ...                         servers the authorisation server grants access to
//     timeouts opros=S wait=S reconnect=S maxconnect=S   sent in the confirmation (seconds)
//   authorised                    the actions below run once the handshake has authorised a
//                                 connection's session (enciphered, as everything after it)
//
// Keys of a record: ver flags n len hlen l wservis server sour cl=N,A sour_n sour_a thread=N,A
// codes=T,S dtip text (UTF-8, sent in code page 1251) hex (bytes); wservis_len server_len
// sour_len (the length byte written, up to 255: above 17 it runs past its field); enciphered=1
// (as the link's test cipher deciphers, see TestCipher.h); table=NAME (the data is a dataset
// packet of scenarios/NAME.table, DatasetPacket.h; a version-6 record also needs dtip=2) and
// soprov=TEXT (the packet's text; alone, a packet of the text only). A value may be quoted "..."
// with the escapes \" \\ \n \r \t \xHH. Numbers are decimal or 0x hexadecimal.
//
// The actions of a rule with a name are read anew for every request it answers: {nomer} in them
// stands for the number of the "tabl"/"get2" request being answered and {prev} for the number of
// the request of the same name before it (-1 for none) and {param} for the request's parameter
// text as it came (an echo of the caller's arguments), in the lines and in the values of the
// table files they send; {server_time} stands for the server's local date-time when it answers,
// moved by the milliseconds of a substitution {server_time_offset} given to the script (a test
// that needs a fixed time substitutes {server_time} itself).
class ScriptReader {
public:
    enum class Mode {
        Script,    // blocks of actions (a script file)
        Commands,  // actions only, each run as soon as it is complete (the program's input)
    };

    explicit ScriptReader(Mode mode) : mode_(mode) {}

    // Raises std::runtime_error naming the line on a mistake; the line is then ignored.
    void Line(std::string_view line);
    // Commands completed so far, in order (Mode::Commands).
    std::vector<Action> TakeCommands();
    // The script read; raises when records were added and not sent.
    Script Finish();

    // Texts put in place of placeholders ("{nomer}") in every line read from now on and in the
    // values of the table files that its records send.
    void Substitute(std::vector<std::pair<std::string, std::string>> substitutions);

private:
    struct RuleText {
        Rule rule;
        std::vector<Action> actions;
        // A rule with a name: its block's lines as written, with their numbers.
        std::vector<std::pair<int, std::string>> lines;
    };

    void Add(Action action);
    std::string Substituted(std::string_view text) const;
    std::vector<std::pair<std::string, std::string>> substitutions_;

    Mode mode_;
    int lineNumber_ = 0;
    std::vector<Piece> pending_;
    std::vector<Action> commands_;
    std::vector<Action> onConnect_;
    std::vector<Action> onAuthorised_;
    std::vector<RuleText> rules_;
    // A line of the handshake block.
    void HandshakeLine(const std::vector<std::string>& words);

    std::optional<HandshakeSettings> handshake_;
    enum class Block { None, Connect, Authorised, Rule, Handshake } block_ = Block::None;
};

// A whole script text (Mode::Script), with placeholders replaced as Substitute says.
Script ParseScript(std::string_view text, std::vector<std::pair<std::string, std::string>> substitutions = {});

// One word of a script line, and whether any of it was quoted.
struct ScriptWord {
    std::string text;
    bool quoted = false;
};
// The words of a line: blanks part them, quotes group blanks and take the escapes, '#' outside
// quotes ends the line. Raises on an unclosed quote or a broken escape.
std::vector<ScriptWord> SplitScriptLine(std::string_view line);

// The text of the file `file` of the scenarios' folder or of a folder in it ("demo-day/x.table"),
// looked for as ScenarioText says.
std::string ScenarioFileText(std::string_view file);
// The lines of such a file that have words, each with the place to name in a mistake about it
// ("FILE:N: ").
struct ScenarioLine {
    std::vector<ScriptWord> words;
    std::string where;
};
std::vector<ScenarioLine> ScenarioFileLines(std::string_view file);

// The text of the scenario `name`, the file scenarios/NAME.script of the test server's sources:
// looked for under $TORG_SOURCE_DIR/tests/appserver, then beside the running program (the build
// copies the folder there, to the server's program and to the test programs above it). Raises
// when no place has it.
std::string ScenarioText(std::string_view name);
// The scenario `name`, parsed (placeholders replaced as Substitute says); raises naming the
// scenario on a mistake.
Script LoadScenario(std::string_view name, std::vector<std::pair<std::string, std::string>> substitutions = {});

}  // namespace appserver
