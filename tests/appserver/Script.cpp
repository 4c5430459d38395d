/*
 * Turns the text of a scenario into actions and rules for the test server. A line first has its
 * placeholders replaced, is then split into words, and its command either gathers pieces, opens a
 * block or completes an action. Pieces wait until `send` bundles them into one transmission, which
 * goes to the open block, or to the command queue when the reader takes commands only. Rules
 * without a name get a fixed answer, while the lines of a named rule are kept as text and read
 * again by a nested reader for the request being answered. Finish must come last, since it checks
 * for unsent pieces and builds the responders. The loading functions at the end find the scenario
 * files and feed their text through the same reader.
 */
#include "tests/appserver/Script.h"

#include "platform/TextCodec.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/DayClock.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace appserver {

namespace {

// Raises the bare message. When the failure happens under ScriptReader::Line, that method catches
// it and puts the line number in front, so helpers need not know where they are.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Gives -1 for anything that is not a hexadecimal digit, and callers must test for it before doing
// arithmetic with the result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Drops the `quoted` mark, so for the commands read here a quoted "*" means the same as a bare
// one.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    for (ScriptWord& w : SplitScriptLine(line)) words.push_back(std::move(w.text));
    return words;
}

// Both bounds are inclusive. The sign and the 0x prefix are taken off by hand because
// std::from_chars does not accept a prefix; this is also what lets "-0x10" be read as -16.
long long Number(std::string_view text, long long low, long long high) {
    int base = 10;
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    // More than two characters are required, so a lone "0x" stays decimal: from_chars then reads
    // the 0, stops at the x, and the text is refused below as not fully used.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole text must be a number. "12a" stops at the a and is refused, and a value too big
    // for long long is reported through `ec`.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        Fail("не число: " + std::string(text));
    if (negative) value = -value;
    if (value < low || value > high)
        Fail("число вне пределов " + std::to_string(low) + ".." + std::to_string(high) + ": " + std::string(text));
    return value;
}

// Takes the permitted range from the target type, so the cast cannot lose anything: "300" for a
// std::uint8_t raises an error instead of wrapping round to 44.
template <typename T>
T NumberOf(std::string_view text) {
    return static_cast<T>(Number(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// "N,A": two numbers of a pair field.
template <typename T>
void Pair(std::string_view text, T& first, T& second) {
    // Splits at the first comma only. In "1,2,3" the second part becomes "2,3", which Number
    // refuses, so extra members are not silently dropped.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) Fail("нужна пара чисел через запятую: " + std::string(text));
    first = NumberOf<T>(text.substr(0, comma));
    second = NumberOf<T>(text.substr(comma + 1));
}

// Separators are skipped wherever they stand, even between the two digits of one byte. `high`
// holds the first digit of a byte until its partner comes, and -1 means no digit is waiting:
// "1F:8B" gives the two bytes 0x1F and 0x8B.
std::string Hex(std::string_view text) {
    std::string bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-') continue;
        const int digit = HexDigit(c);
        if (digit < 0) Fail("не шестнадцатеричная цифра: " + std::string(1, c));
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    // A digit still waiting here has no partner, so the text does not describe whole bytes.
    if (high >= 0) Fail("нечётное число шестнадцатеричных цифр");
    return bytes;
}

// Splits at the first '=', so the value may contain more of them: "soprov=a=b" gives the key
// "soprov" and the value "a=b". An empty value is allowed here and left to the caller to judge.
std::pair<std::string, std::string> KeyValue(const std::string& word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) Fail("ожидалось ключ=значение: " + word);
    return {word.substr(0, eq), word.substr(eq + 1)};
}

using Substitutions = std::vector<std::pair<std::string, std::string>>;

// Pairs are applied in order, so a later pair also works on text that an earlier one put in.
// Within one pair the search goes on after the inserted text, so a replacement that contains its
// own placeholder does not loop.
std::string Replaced(std::string_view text, const Substitutions& substitutions) {
    std::string out(text);
    for (const auto& [from, to] : substitutions)
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    return out;
}

// The table file with the placeholders of its values replaced.
Table TableOf(const std::string& name, const Substitutions& substitutions) {
    Table rows = LoadTable(name);
    // Only cell values are changed. Field names stay as loaded, and a cell without a value stays
    // without one rather than becoming an empty string.
    if (!substitutions.empty())
        for (auto& row : rows.rows)
            for (std::optional<std::string>& value : row)
                if (value) *value = Replaced(*value, substitutions);
    return rows;
}

// `words` still includes the command itself, so kind and code are words 1 and 2 and the keys begin
// at 3. Fields whose key is absent keep the defaults of RecordSpec, and when a key is repeated its
// last value holds.
RecordSpec RecordOf(const std::vector<std::string>& words, const Substitutions& substitutions) {
    if (words.size() < 3) Fail("record: нужны вид и код");
    RecordSpec rs;
    std::optional<std::string> table;
    std::optional<std::string> soprov;
    rs.clas = words[1];
    rs.tip = words[2];
    for (std::size_t i = 3; i < words.size(); ++i) {
        const auto [key, value] = KeyValue(words[i]);
        if (key == "ver")
            rs.ver = NumberOf<std::uint8_t>(value);
        else if (key == "flags")
            rs.flags = NumberOf<std::uint8_t>(value);
        else if (key == "n")
            rs.n = NumberOf<std::uint16_t>(value);
        else if (key == "len")
            rs.len = NumberOf<std::uint16_t>(value);
        else if (key == "hlen")
            rs.hlen = NumberOf<std::uint8_t>(value);
        else if (key == "l")
            rs.l = NumberOf<std::int32_t>(value);
        else if (key == "wservis")
            rs.wservis = value;
        else if (key == "server")
            rs.server = value;
        else if (key == "sour")
            rs.sour = value;
        else if (key == "cl")
            Pair(value, rs.clN, rs.clA);
        else if (key == "sour_n")
            rs.sourN = NumberOf<std::int32_t>(value);
        else if (key == "sour_a")
            rs.sourA = NumberOf<std::int32_t>(value);
        else if (key == "thread")
            Pair(value, rs.threadN, rs.threadA);
        else if (key == "codes")
            Pair(value, rs.typeCode, rs.serviceCode);
        else if (key == "dtip")
            rs.dtip = NumberOf<std::uint8_t>(value);
        else if (key == "text")
            rs.data = Utf8ToCp1251(value);
        else if (key == "hex")
            rs.data = Hex(value);
        else if (key == "wservis_len")
            rs.wservisLength = NumberOf<std::uint8_t>(value);
        else if (key == "server_len")
            rs.serverLength = NumberOf<std::uint8_t>(value);
        else if (key == "sour_len")
            rs.sourLength = NumberOf<std::uint8_t>(value);
        else if (key == "enciphered")
            rs.enciphered = Number(value, 0, 1) == 1;
        else if (key == "table")
            table = value;
        else if (key == "soprov")
            soprov = value;
        else
            Fail("record: неизвестный ключ " + key);
    }
    // The packet needs both the table and its text, and their keys may come in either order, so it
    // is built only after the loop. It replaces whatever `text` or `hex` put into the data.
    if (table) {
        const Table rows = TableOf(*table, substitutions);
        rs.data = DatasetPacket(soprov.value_or(""), &rows);
    } else if (soprov) {
        rs.data = DatasetPacket(*soprov, nullptr);
    }
    return rs;
}

// The "sen1" parts of a table file (the "parts" line).
std::vector<RecordSpec> PartsOf(const std::vector<std::string>& words, const Substitutions& substitutions) {
    if (words.size() < 2) Fail("parts: нужен файл таблицы");
    const Table whole = TableOf(words[1], substitutions);
    RecordSpec base;
    base.clas = "tabl";
    base.tip = "sen1";
    base.ver = 3;
    std::string name;
    std::string wservis;
    std::size_t perPart = 0;
    bool isNew = false;
    // Parts are numbered from 1, as in the script's `first` key.
    std::size_t first = 1;
    std::optional<std::size_t> count;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const auto [key, value] = KeyValue(words[i]);
        if (key == "table")
            name = value;
        else if (key == "wservis")
            wservis = value;
        else if (key == "rows")
            perPart = static_cast<std::size_t>(Number(value, 1, 1000000));
        else if (key == "new")
            isNew = Number(value, 0, 1) == 1;
        else if (key == "first")
            first = static_cast<std::size_t>(Number(value, 1, 1000000));
        else if (key == "count")
            count = static_cast<std::size_t>(Number(value, 0, 1000000));
        else if (key == "ver")
            base.ver = static_cast<std::uint8_t>(Number(value, 3, 6));
        else if (key == "server")
            base.server = value;
        else
            Fail("parts: неизвестный ключ " + key);
    }
    if (name.empty() || wservis.empty() || perPart == 0) Fail("parts: нужны table, wservis и rows");
    // The range check above also lets 4 and 5 through; they are refused here.
    if (base.ver != 3 && base.ver != 6) Fail("parts: версия 3 или 6");
    if (base.ver == 6) base.dtip = 2;
    base.wservis = wservis;
    // Rounds up: 5 rows in parts of 2 give (5 + 1) / 2 = 3 parts. A table without rows would give
    // 0, and the lower bound of 1 makes it one part with no rows.
    const std::size_t total = std::max<std::size_t>(1, (whole.rows.size() + perPart - 1) / perPart);
    // With 3 parts in total, first=2 count=1 gives last = min(3, 2) = 2, so one part is made. With
    // count=0, or with `first` beyond the total, `last` falls below `first` and the loop makes
    // none.
    const std::size_t last = count ? std::min(total, first - 1 + *count) : total;
    std::vector<RecordSpec> parts;
    for (std::size_t part = first; part <= last; ++part) {
        Table slice{whole.fields, {}};
        // Part 3 of 5 rows by 2 starts at row index 4 and stops at the table's end, so it holds
        // one row. The first condition is what keeps a short last part inside the table.
        for (std::size_t r = (part - 1) * perPart; r < whole.rows.size() && r < part * perPart; ++r)
            slice.rows.push_back(whole.rows[r]);
        // The status depends on the part's place in the whole table, not in the range asked for. A
        // range that stops early therefore ends with status 1, and one that starts at part 2
        // carries no "new" even with new=1.
        const std::string soprov = std::string(part == total ? "3" : "1") + ";" + name + ";" + wservis + ";" +
                                   (part == 1 && isNew ? "new" : "");
        RecordSpec rs = base;
        rs.data = DatasetPacket(soprov, &slice);
        parts.push_back(std::move(rs));
    }
    return parts;
}

// Anything other than the three known words is read as a list of offsets, so a misspelt word is
// reported as a bad number.
void SetSplit(Transmission& t, const std::string& value) {
    if (value == "whole") {
        t.split = Split::Whole;
    } else if (value == "each") {
        t.split = Split::EachPiece;
    } else if (value == "every") {
        t.split = Split::EveryByte;
    } else {
        t.split = Split::At;
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = value.find(',', from);
            // For "5,12" the first turn takes "5" and moves `from` to 2. The second finds no
            // comma, and substr cuts its oversized length down to the rest, "12". A trailing comma
            // leaves an empty last item, which is refused.
            t.cuts.push_back(NumberOf<std::uint32_t>(std::string_view(value).substr(from, comma - from)));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
}

// The folder of the running program; empty when the system does not tell it.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    // /proc/self/exe is a link that Linux keeps to the running program. The form with an error
    // code is used so that a failure yields an empty path instead of an exception.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

}  // namespace

// Quoted and bare stretches without a blank between them join into one word, so text="a b"c is the
// single word `text=a bc`. The '\r' counts as a blank, which lets files with Windows line ends be
// read unchanged.
std::vector<ScriptWord> SplitScriptLine(std::string_view line) {
    std::vector<ScriptWord> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // The '#' is tested only where a word would begin; inside a word, as in a#b, it is an
        // ordinary character.
        if (i >= line.size() || line[i] == '#') break;
        ScriptWord word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] != '"') {
                word.text += line[i++];
                continue;
            }
            word.quoted = true;
            // Starts past the opening quote and leaves `i` on the closing one, which the increment
            // after the loop steps over. Blanks and '#' in between are plain text.
            for (++i;; ++i) {
                if (i >= line.size()) Fail("кавычка не закрыта");
                if (line[i] == '"') break;
                if (line[i] != '\\') {
                    word.text += line[i];
                    continue;
                }
                if (++i >= line.size()) Fail("обрыв после \\");
                switch (line[i]) {
                    case 'n': word.text += '\n'; break;
                    case 'r': word.text += '\r'; break;
                    case 't': word.text += '\t'; break;
                    case 'x': {
                        // The bounds are tested before reading, so an escape cut off by the end of
                        // the line gives -1 and is refused like a wrong digit.
                        const int hi = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
                        const int lo = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
                        if (hi < 0 || lo < 0) Fail("после \\x нужны две шестнадцатеричные цифры");
                        word.text += static_cast<char>(hi * 16 + lo);
                        // Leaves `i` on the second digit, since the loop's own increment moves
                        // past it.
                        i += 2;
                        break;
                    }
                    default: word.text += line[i]; break;
                }
            }
            ++i;
        }
        // Added even when its text is empty, so "" is a word of its own and an empty argument can
        // be written.
        words.push_back(std::move(word));
    }
    return words;
}

// The responder owns the actions and hands out a copy at each call, so one rule can answer many
// records.
Responder Reply(std::vector<Action> actions) {
    return [actions = std::move(actions)](const Record&) { return actions; };
}

// Replaces the whole earlier set rather than adding to it. In a script it has to be called before
// the lines it should affect, because Line applies the set as it reads.
void ScriptReader::Substitute(std::vector<std::pair<std::string, std::string>> substitutions) {
    substitutions_ = std::move(substitutions);
}

std::string ScriptReader::Substituted(std::string_view text) const { return Replaced(text, substitutions_); }

void ScriptReader::Line(std::string_view written) {
    // Counted before anything can return or fail, so blank and comment lines count too and the
    // number matches the file.
    ++lineNumber_;
    try {
        // Placeholders are replaced before the line is split. A value with blanks in it therefore
        // stays one word only if the script has quotes around the placeholder.
        const std::string line = Substituted(written);
        const std::vector<std::string> words = Words(line);
        if (words.empty()) return;
        const std::string& command = words[0];
        const bool opensBlock = command == "connect" || command == "on" || command == "handshake";
        // Lines of a named rule are stored uninterpreted until connect, on or handshake opens
        // another block. `rules_.back()` exists here because Block::Rule is set only after a rule
        // has been pushed.
        if (mode_ == Mode::Script && block_ == Block::Rule && !opensBlock && !rules_.back().rule.name.empty()) {
            // Read for each request it answers, with that request's numbers.
            rules_.back().lines.emplace_back(lineNumber_, line);
            return;
        }
        // These words are commands only inside the handshake block; elsewhere they run through to
        // the unknown command error.
        if (block_ == Block::Handshake && (command == "user" || command == "authserver" || command == "appserver" ||
                                           command == "grant" || command == "timeouts")) {
            HandshakeLine(words);
            return;
        }
        const bool blockCommand =
            command == "connect" || command == "authorised" || command == "on" || command == "handshake";
        if (blockCommand && mode_ == Mode::Commands) Fail(command + ": блоки только в файле сценария");
        // Pieces still waiting would otherwise go out with the first `send` of the next block, as
        // part of an answer they were not written for.
        if (blockCommand && !pending_.empty()) Fail("записи не отправлены: нет send перед " + command);

        if (command == "connect") {
            if (words.size() != 1) Fail("connect: лишние слова");
            block_ = Block::Connect;
        } else if (command == "authorised") {
            if (words.size() != 1) Fail("authorised: лишние слова");
            block_ = Block::Authorised;
        } else if (command == "handshake") {
            if (words.size() != 1) Fail("handshake: лишние слова");
            if (handshake_) Fail("handshake: второй блок");
            handshake_.emplace();
            block_ = Block::Handshake;
        } else if (command == "fault") {
            if (words.size() > 2) Fail("fault: лишние слова");
            Add(HandshakeFault{words.size() == 2 ? words[1] : std::string()});
        } else if (command == "play") {
            if (words.size() != 2) Fail("play: нужно одно слово");
            Add(HandshakePlay{words[1]});
        } else if (command == "on") {
            if (words.size() < 3) Fail("on: нужны вид и код");
            RuleText rule;
            // The '*' becomes an empty string, which is the form in which Rule says that anything
            // matches.
            rule.rule.clas = words[1] == "*" ? std::string() : words[1];
            rule.rule.tip = words[2] == "*" ? std::string() : words[2];
            for (std::size_t i = 3; i < words.size(); ++i) {
                const auto [key, value] = KeyValue(words[i]);
                if (key == "times")
                    rule.rule.times = static_cast<int>(Number(value, 0, std::numeric_limits<int>::max()));
                else if (key == "name")
                    rule.rule.name = value;
                else if (key == "param")
                    rule.rule.param = value;
                else if (key == "wservis")
                    rule.rule.wservis = value;
                else if (key == "user")
                    rule.rule.user = value;
                else
                    Fail("on: неизвестный ключ " + key);
            }
            // Pushed only once its keys have been read without a mistake, so a faulty `on` line
            // leaves no half-made rule behind.
            rules_.push_back(std::move(rule));
            block_ = Block::Rule;
        } else if (command == "record") {
            pending_.push_back(RecordOf(words, substitutions_));
        } else if (command == "parts") {
            for (RecordSpec& part : PartsOf(words, substitutions_)) pending_.push_back(std::move(part));
        } else if (command == "raw") {
            std::string bytes;
            // All words of the line make one piece, which matters for split=each: "raw 01 02" goes
            // out as one write of two bytes.
            for (std::size_t i = 1; i < words.size(); ++i) bytes += Hex(words[i]);
            if (bytes.empty()) Fail("raw: нет байтов");
            pending_.push_back(RawBytes{std::move(bytes)});
        } else if (command == "send") {
            if (pending_.empty()) Fail("send: нечего отправлять");
            Transmission t;
            for (std::size_t i = 1; i < words.size(); ++i) {
                const auto [key, value] = KeyValue(words[i]);
                if (key == "split")
                    SetSplit(t, value);
                else if (key == "pause")
                    t.pauseMs = static_cast<int>(Number(value, 0, 600000));
                else
                    Fail("send: неизвестный ключ " + key);
            }
            t.pieces = std::move(pending_);
            // A vector that was moved from is valid but its contents are unspecified. Clearing it
            // makes sure the next transmission starts empty.
            pending_.clear();
            Add(std::move(t));
        } else if (command == "close") {
            if (words.size() != 1) Fail("close: лишние слова");
            Add(CloseConnection{});
        } else if (command == "silent") {
            if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) Fail("silent: нужно on или off");
            Add(Silence{words[1] == "on"});
        } else {
            Fail("неизвестная команда " + command);
        }
    } catch (const std::exception& e) {
        // Raises the error again with the line number, whatever helper it came from, and always as
        // std::runtime_error.
        throw std::runtime_error("ScriptReader.Line: строка " + std::to_string(lineNumber_) + ": " + e.what());
    }
}

// Stores a finished action by mode first and by block second. In script mode the Rule case serves
// only rules without a name, because Line stores the lines of named ones before any action is made
// from them.
void ScriptReader::Add(Action action) {
    if (mode_ == Mode::Commands) {
        commands_.push_back(std::move(action));
        return;
    }
    switch (block_) {
        case Block::Connect: onConnect_.push_back(std::move(action)); break;
        case Block::Authorised: onAuthorised_.push_back(std::move(action)); break;
        case Block::Rule: rules_.back().actions.push_back(std::move(action)); break;
        case Block::None:
        case Block::Handshake: Fail("действие вне блока connect или on");
    }
}

// Requires `handshake_` to be set, which holds because Line opens the handshake block only after
// creating it.
void ScriptReader::HandshakeLine(const std::vector<std::string>& words) {
    HandshakeSettings& h = *handshake_;
    const std::string& command = words[0];
    if (command == "grant") {
        // Names add up over several `grant` lines.
        h.grants.insert(h.grants.end(), words.begin() + 1, words.end());
        return;
    }
    if (command == "timeouts") {
        // Creates the settings anew, so a second `timeouts` line replaces the first completely
        // instead of adding to it.
        HandshakeTimeouts& t = h.timeouts.emplace();
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto [key, value] = KeyValue(words[i]);
            const std::int32_t seconds = NumberOf<std::int32_t>(value);
            if (key == "opros")
                t.opros = seconds;
            else if (key == "wait")
                t.wait = seconds;
            else if (key == "reconnect")
                t.reconnect = seconds;
            else if (key == "maxconnect")
                t.maxconnect = seconds;
            else
                Fail("timeouts: неизвестный ключ " + key);
        }
        return;
    }
    if (words.size() < 2) Fail(command + ": нужно имя");
    if (command == "user") {
        // A new user is added per line, without looking for one of the same name.
        HandshakeUser& u = h.users.emplace_back();
        u.name = words[1];
        for (std::size_t i = 2; i < words.size(); ++i) {
            const auto [key, value] = KeyValue(words[i]);
            if (key == "password")
                u.password = value;
            else if (key == "name")
                u.fullName = value;
            else if (key == "oper")
                u.oper = NumberOf<std::int32_t>(value);
            else
                Fail("user: неизвестный ключ " + key);
        }
        return;
    }
    // Both server commands share the code below; `auth` picks the name to set, whether `service`
    // is accepted and where the thread numbers go.
    const bool auth = command == "authserver";
    (auth ? h.authServer : h.appServer) = words[1];
    for (std::size_t i = 2; i < words.size(); ++i) {
        const auto [key, value] = KeyValue(words[i]);
        if (key == "service" && auth) {
            h.service = value;
        } else if (key == "threads" && auth) {
            Pair(value, h.threadN, h.threadA);
        } else if (key == "threads") {
            // Set only when the script names the application server's threads, so a reader of the
            // settings can tell "not given" from a pair of zeros.
            auto& threads = h.serThreads.emplace();
            Pair(value, threads.first, threads.second);
        } else {
            Fail(command + ": неизвестный ключ " + key);
        }
    }
}

// Hands over the finished actions and leaves the queue empty, so an action is given out once.
// Pieces not yet sent stay with the reader and go into a later `send`.
std::vector<Action> ScriptReader::TakeCommands() {
    std::vector<Action> out = std::move(commands_);
    commands_.clear();
    return out;
}

namespace {

// The actions of a named rule's lines for one request; raises naming the line on a mistake.
std::vector<Action> ReadNamedRule(const std::vector<std::pair<int, std::string>>& lines,
                                  std::vector<std::pair<std::string, std::string>> substitutions) {
    // A new reader per request starts with no pieces left from an earlier answer. Commands mode
    // makes it refuse lines that open a block, so a rule can hold only actions.
    ScriptReader reader(ScriptReader::Mode::Commands);
    reader.Substitute(std::move(substitutions));
    std::vector<Action> actions;
    for (const auto& [number, text] : lines) {
        try {
            reader.Line(text);
        } catch (const std::exception& e) {
            // The nested reader counts from 1 within the rule, so the line's number in the script,
            // stored beside its text, is put in front of that message.
            throw std::runtime_error("ScriptReader.Line: строка " + std::to_string(number) + ": правило: " + e.what());
        }
        for (Action& a : reader.TakeCommands()) actions.push_back(std::move(a));
    }
    // Called for its check that nothing was added without a `send`; the Script it returns is empty
    // and dropped. The nested reader can hold no rules, so this does not lead back here.
    reader.Finish();
    return actions;
}

// The server's date-time now, moved by the script's {server_time_offset} milliseconds.
std::string ServerTimeText(const Substitutions& fixed) {
    // Stays 0 when the script was given no offset. An offset of "60000" makes the answer show a
    // time one minute ahead.
    std::int64_t offset = 0;
    for (const auto& [from, to] : fixed)
        if (from == "{server_time_offset}") std::from_chars(to.data(), to.data() + to.size(), offset);
    return DateTimeText(ServerWallNow() + offset);
}

// Answers a named rule's requests: each reads the rule's lines with its own numbers. The numbers
// seen last per name are shared by the rules of one script (the server's thread only).
Responder NamedReply(std::vector<std::pair<int, std::string>> lines,
                     std::shared_ptr<std::map<std::string, std::int32_t>> seen, Substitutions fixed) {
    return [lines = std::move(lines), seen = std::move(seen), fixed = std::move(fixed)](const Record& record) {
        RequestFields fields;
        ReadRequestFields(record.tip, record.data, fields);
        const auto before = seen->find(fields.table);
        // Read before the next line overwrites it. For requests numbered 5 and then 8 on one
        // table, {prev} is -1 for the first and 5 for the second.
        const std::int32_t previous = before == seen->end() ? -1 : before->second;
        (*seen)[fields.table] = fields.nomer;
        // The script's own placeholders hold for the table files the answer sends, too.
        Substitutions substitutions = fixed;
        // The script's own pairs stand first, so when a test gives {server_time} itself, its text
        // is already in place and the computed time added below finds nothing to replace.
        substitutions.emplace_back("{nomer}", std::to_string(fields.nomer));
        substitutions.emplace_back("{prev}", std::to_string(previous));
        substitutions.emplace_back("{param}", fields.param);
        substitutions.emplace_back("{server_time}", ServerTimeText(fixed));
        substitutions.emplace_back("{server_zone}", std::to_string(LocalZoneBias()));
        return ReadNamedRule(lines, std::move(substitutions));
    };
}

}  // namespace

Script ScriptReader::Finish() {
    // Raised outside Line, so this message has no line number; it concerns the end of the text.
    if (!pending_.empty()) throw std::runtime_error("ScriptReader.Finish: записи не отправлены: нет send в конце");
    Script script;
    script.onConnect = onConnect_;
    script.onAuthorised = onAuthorised_;
    script.handshake = handshake_;
    // One map for all named rules of this script, so {prev} follows the requests for a table even
    // when different rules answer them. The responders share ownership of it and may outlive the
    // reader.
    auto seen = std::make_shared<std::map<std::string, std::int32_t>>();
    for (const RuleText& text : rules_) {
        Rule rule = text.rule;
        if (rule.name.empty()) {
            rule.respond = Reply(text.actions);
        } else {
            // Read once now, so that a mistake is told when the script loads.
            ReadNamedRule(text.lines, {{"{nomer}", "1"},
                                       {"{prev}", "-1"},
                                       {"{param}", ""},
                                       {"{server_time}", ServerTimeText(substitutions_)},
                                       {"{server_zone}", std::to_string(LocalZoneBias())}});
            // Unlike the trial reading above, the responder also gets the script's own
            // placeholders, which the table files need; the stored lines already had them replaced
            // by Line.
            rule.respond = NamedReply(text.lines, seen, substitutions_);
        }
        script.rules.push_back(std::move(rule));
    }
    return script;
}

Script ParseScript(std::string_view text, std::vector<std::pair<std::string, std::string>> substitutions) {
    ScriptReader reader(ScriptReader::Mode::Script);
    reader.Substitute(std::move(substitutions));
    std::size_t from = 0;
    // The `<=` lets a text that ends in a newline yield one last empty line, which Line counts and
    // otherwise ignores. An empty text is likewise read as one empty line.
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        reader.Line(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    return reader.Finish();
}

std::string ScenarioText(std::string_view name) {
    // Refuses an empty name here, because with the extension added it would become ".script" and
    // pass the file name check.
    if (name.empty() || name.find("..") != std::string_view::npos)
        throw std::runtime_error("ScenarioText: неверное имя сценария: " + std::string(name));
    return ScenarioFileText(std::string(name) + ".script");
}

std::string ScenarioFileText(std::string_view fileName) {
    const std::string file(fileName);
    // A file of the folder, or of one folder below it (a scenario of several files).
    const std::size_t slash = file.find('/');
    // Accepts "x.table" and "demo-day/x.table", and refuses "/x", "demo-day/" and "a/b/c".
    // Together with the ban on ".." this keeps the path within the scenarios folder and one level
    // below it.
    if (file.empty() || file.find("..") != std::string::npos || slash == 0 ||
        (slash != std::string::npos && (slash + 1 == file.size() || file.find('/', slash + 1) != std::string::npos)))
        throw std::runtime_error("ScenarioFileText: неверное имя файла: " + file);
    std::vector<std::filesystem::path> places;
    // The source tree comes first, so an edited scenario is used even when the copy beside the
    // program is older. An empty variable counts as not set.
    if (const char* source = std::getenv("TORG_SOURCE_DIR"); source && *source)
        places.push_back(std::filesystem::path(source) / "tests/appserver/scenarios");
    if (const std::filesystem::path folder = ProgramFolder(); !folder.empty()) {
        // The two places cover a program that has the folder right beside it and one that stands a
        // level above it.
        places.push_back(folder / "scenarios");
        places.push_back(folder / "appserver/scenarios");
    }
    for (const std::filesystem::path& place : places) {
        std::ifstream in(place / file, std::ios::binary);
        // The first place where the file opens wins, and later ones are not looked at.
        if (in) return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    throw std::runtime_error("ScenarioFileText: файл " + file + " не найден");
}

std::vector<ScenarioLine> ScenarioFileLines(std::string_view file) {
    std::vector<ScenarioLine> lines;
    std::istringstream in(ScenarioFileText(file));
    std::string line;
    // The number goes up for lines without words too, so `where` names the true line, as in
    // "demo-day/x.table:4: ".
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<ScriptWord> words = SplitScriptLine(line);
        if (!words.empty())
            lines.push_back({std::move(words), std::string(file) + ":" + std::to_string(number) + ": "});
    }
    return lines;
}

Script LoadScenario(std::string_view name, std::vector<std::pair<std::string, std::string>> substitutions) {
    try {
        return ParseScript(ScenarioText(name), std::move(substitutions));
    } catch (const std::exception& e) {
        // Adds the scenario's name, since the messages from below tell only the line or the file.
        throw std::runtime_error("LoadScenario: " + std::string(name) + ": " + e.what());
    }
}

}  // namespace appserver
