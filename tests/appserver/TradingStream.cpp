/*
 * Turns changes of table rows into "torg" records and keeps the table model in step with what is
 * sent. Put and Remove look the table up in StreamTables, change the model first, then pass the
 * resulting rows to that table's body function, and Record wraps the body with its type and
 * service numbers. DeleteGroup clears three tables but sends one record, and Message sends a body
 * without touching the model. Play drives all four from a stream file. TypeTable and ServiceTable
 * publish the same numbers that Record stamps, so a new kind of row has to enter through
 * StreamTables to stay consistent.
 */
#include "tests/appserver/TradingStream.h"

#include "platform/TextCodec.h"
#include "tests/appserver/Script.h"

#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace appserver {

namespace {

// A field the row lacks reads as empty text, so a body still has its separator there and the later
// fields keep their positions.
std::string Get(const StreamRow& row, const char* field) {
    const auto it = row.find(field);
    return it == row.end() ? std::string() : it->second;
}

// The time of day of a table's datetime text, as the messages carry it: hh:nn:ss.zzz.
std::string TimeOfDay(const std::string& datetime) {
    // Text without a blank, the empty text of a missing field included, counts as midnight:
    // 00:00:00.000.
    const std::size_t blank = datetime.find(' ');
    std::string time = blank == std::string::npos ? std::string("00:00:00") : datetime.substr(blank + 1);
    // Seconds are added before milliseconds, since the length test fits only hh:nn: "2026-12-14
    // 10:05" gives "10:05", then "10:05:00", then "10:05:00.000".
    if (time.size() == 5) time += ":00";
    if (time.find('.') == std::string::npos) time += ".000";
    return time;
}

// Letters C and A: the operation, a separator, then every field followed by ";".
std::string Operation(char op, std::initializer_list<std::string> fields) {
    // The braces make a text of two characters. With parentheses the constructor would take op as
    // a count and repeat ";" that many times. Operation('D', {"17", "10:00:00.000"}) gives
    // "D;17;10:00:00.000;".
    std::string body{op, ';'};
    for (const std::string& f : fields) body += f + ";";
    return body;
}

// The other letters: every field followed by "~".
std::string Tilde(std::initializer_list<std::string> fields) {
    // The last field is closed too, so two results can be joined end to end and still cut
    // correctly, which DealPut relies on.
    std::string body;
    for (const std::string& f : fields) body += f + "~";
    return body;
}

// The body is positional: 22 fields after the operation letter, with no names, so adding or moving
// one shifts the meaning of all that follow. The second time is the row's dat, or its vdat when
// dat is empty.
std::string CotirPut(const StreamRow& r) {
    const std::string time = TimeOfDay(Get(r, "vdat"));
    return Operation('E', {time,
                           TimeOfDay(Get(r, "dat").empty() ? Get(r, "vdat") : Get(r, "dat")),
                           Get(r, "session"),
                           Get(r, "share"),
                           Get(r, "tip_op"),
                           Get(r, "kolich"),
                           Get(r, "summ"),
                           Get(r, "zav"),
                           Get(r, "tip_dop"),
                           Get(r, "br_cot"),
                           Get(r, "summ_obr"),
                           Get(r, "summ_cup"),
                           Get(r, "c_reg"),
                           Get(r, "c_st_pos"),
                           Get(r, "c_st_opl"),
                           Get(r, "c_sr_pos"),
                           Get(r, "c_sr_opl"),
                           Get(r, "c_dop"),
                           Get(r, "brocer"),
                           Get(r, "subclient"),
                           Get(r, "nodrob_zav"),
                           Get(r, "shlot_num")});
}

// Removal needs only the row's key, zav, and a time; Remove may have replaced vdat with the time
// of the removal before this runs.
std::string CotirRemove(const std::string&, const StreamRow& r) {
    return Operation('D', {Get(r, "zav"), TimeOfDay(Get(r, "vdat"))});
}

// Not the field order of CotirPut: both brokers lead and the single time comes third, so the two
// lists can't be shared.
std::string AddrPut(const StreamRow& r) {
    return Operation(
        'E', {Get(r, "brocer"), Get(r, "brocer2"), TimeOfDay(Get(r, "vdat")), Get(r, "session"), Get(r, "share"),
              Get(r, "tip_op"), Get(r, "kolich"), Get(r, "summ"), Get(r, "zav"), Get(r, "tip_dop"), Get(r, "c_reg"),
              Get(r, "c_st_pos"), Get(r, "c_st_opl"), Get(r, "c_sr_pos"), Get(r, "c_sr_opl"), Get(r, "c_dop"),
              Get(r, "subclient"), Get(r, "nodrob_zav"), Get(r, "shlot_num")});
}

std::string AddrRemove(const std::string&, const StreamRow& r) {
    return Operation('D', {Get(r, "brocer"), Get(r, "brocer2"), Get(r, "zav"), TimeOfDay(Get(r, "vdat"))});
}

// Here summ comes before kolich, the reverse of the quote and addressed-order bodies.
std::string BestPut(const StreamRow& r) {
    return Tilde({"a", Get(r, "session"), Get(r, "share"), Get(r, "tip_op"), Get(r, "summ"), Get(r, "kolich")});
}

// The same fields as BestPut in the same order; the leading "d" instead of "a" is the whole
// difference.
std::string BestRemove(const std::string&, const StreamRow& r) {
    return Tilde({"d", Get(r, "session"), Get(r, "share"), Get(r, "tip_op"), Get(r, "summ"), Get(r, "kolich")});
}

// The one removal body that uses the table argument: the table's name is its first field, which is
// why removeBody is given it.
std::string PositionRemove(const std::string& table, const StreamRow& r) {
    return Tilde({table, "x", Get(r, "client"), Get(r, "vidopl")});
}

// The date and time parts of a table's datetime text "yyyy-mm-dd hh:nn:ss[.zzz]".
struct DateParts {
    std::string year, month, day, time;  // time hh:nn:ss.zzz
};
DateParts Parts(const std::string& datetime) {
    DateParts p;
    // Shorter text leaves year, month and day empty instead of failing in substr; the time is
    // still filled in below.
    if (datetime.size() >= 10) {
        p.year = datetime.substr(0, 4);
        p.month = datetime.substr(5, 2);
        p.day = datetime.substr(8, 2);
    }
    p.time = TimeOfDay(datetime);
    return p;
}

// Index and price rows: their dates as dd.mm.yyyy hh:nn:ss.zzz.
std::string IndexDate(const std::string& datetime) {
    const DateParts p = Parts(datetime);
    return p.day + "." + p.month + "." + p.year + " " + p.time;
}

// News times: yyyymmddhhnnss.
std::string NewsDate(const std::string& datetime) {
    // The cuts at 0, 3 and 6 rely on the hh:nn:ss layout from TimeOfDay: "2026-12-14 08:05:09"
    // gives "20261214080509", with the milliseconds dropped.
    const DateParts p = Parts(datetime);
    return p.year + p.month + p.day + p.time.substr(0, 2) + p.time.substr(3, 2) + p.time.substr(6, 2);
}

// Only the exact text "1" is sent as locked; an absent field or another value goes as "0".
std::string AuctionPut(const StreamRow& r) {
    return Tilde({"S", Get(r, "code"), Get(r, "mode"), Get(r, "z_locked") == "1" ? "1" : "0", Get(r, "z_status")});
}

std::string IndexPut(const StreamRow& r) {
    return Tilde({Get(r, "istoch"), Get(r, "tip"), Get(r, "tip_v"), Get(r, "ind_rez"), Get(r, "pr_open"),
                  Get(r, "pr_close"), IndexDate(Get(r, "dat")), IndexDate(Get(r, "vdat"))});
}

std::string NewsPut(const StreamRow& r) {
    return Tilde({Get(r, "news"), NewsDate(Get(r, "vdat")), Get(r, "istoch"), Get(r, "razdel"), Get(r, "grp"),
                  Get(r, "name"), Get(r, "telo")});
}

// A deal: the participants' fields only where the row has them. The seventh field leads the
// deal's line in the terminal's messages, which takes its first character for the price's move
// ('+' up, '-' down) and does not draw it: a deal told without one leads with a blank.
std::string DealPut(const StreamRow& r) {
    const std::string sign = Get(r, "sign").empty() ? std::string(" ") : Get(r, "sign");
    std::string body = Tilde({Get(r, "sdel"), Get(r, "share"), Get(r, "session"), Get(r, "mnem"), Get(r, "summ"),
                              Get(r, "valut"), sign, Get(r, "kolich"), Get(r, "tip"), TimeOfDay(Get(r, "dat"))});
    // The test is for the field's presence, not its text: a row holding bsale with an empty value
    // still gets the five extra fields, 15 in all instead of 10.
    if (r.count("bsale") || r.count("bbuy"))
        body += Tilde({Get(r, "summ_cup"), Get(r, "zsale"), Get(r, "bsale"), Get(r, "zbuy"), Get(r, "bbuy")});
    return body;
}

// This letter has no row in StreamTables, so TypeCode numbers it 900 + 68 = 968, and TypeTable has
// to add its row separately.
constexpr char kGroupLetter = 'D';

}  // namespace

// Built once at the first call and never changed, so the pointers FindStreamTable returns stay
// valid. The initialisers follow the order of StreamTable's members; a row that stops early leaves
// datesTable false.
const std::vector<StreamTable>& StreamTables() {
    static const std::vector<StreamTable> tables = {
        {"tor_tab_cotir", 'C', 201, {"zav"}, CotirPut, CotirRemove},
        {"tor_tab_zavaddr", 'A', 202, {"zav"}, AddrPut, AddrRemove},
        {"tor_tab_cotir_best", 'Z', 203, {"session", "share", "tip_op", "summ"}, BestPut, BestRemove},
        {"tor_tab_mpoz_client", 'n', 204, {"client", "vidopl"}, nullptr, PositionRemove},
        {"tor_tab_share_aucs", 'R', 211, {"code", "mode"}, AuctionPut, nullptr},
        {"tor_tab_index", 'f', 212, {"istoch", "dat", "tip", "tip_v"}, IndexPut, nullptr, true},
        {"tor_tab_news", 'E', 213, {"news"}, NewsPut, nullptr, true},
        {"tor_tab_sdel_all", 'S', 214, {"sdel"}, DealPut, nullptr, true},
    };
    return tables;
}

const StreamTable* FindStreamTable(const std::string& table) {
    for (const StreamTable& t : StreamTables())
        if (t.table == table) return &t;
    return nullptr;
}

std::uint16_t TradingStream::TypeCode(char letter) {
    for (const StreamTable& t : StreamTables())
        if (t.letter == letter) return t.typeCode;
    // The cast to unsigned char keeps letters above 127 from turning negative where char is
    // signed, so the result lies between 900 and 1155, clear of the table's own numbers.
    return static_cast<std::uint16_t>(900 + static_cast<unsigned char>(letter));
}

// The model is held by reference and must outlive the stream.
TradingStream::TradingStream(TableModel& model, std::string wservis, std::uint16_t serviceCode)
    : model_(model), wservis_(std::move(wservis)), serviceCode_(serviceCode) {}

// Bodies are built in UTF-8 and converted here in one place, so a body function must not convert
// its texts itself.
RecordSpec TradingStream::Record(std::uint16_t typeCode, const std::string& body) const {
    RecordSpec rs;
    rs.ver = 4;
    rs.clas = "torg";
    rs.typeCode = typeCode;
    rs.serviceCode = serviceCode_;
    rs.server = model_.ServerName();
    rs.data = Utf8ToCp1251(body);
    return rs;
}

// Both refusals come before the model is touched. A table may be known and still refuse puts:
// tor_tab_mpoz_client has no putBody and is only removed from.
RecordSpec TradingStream::Put(const std::string& table, const StreamRow& row, std::int64_t at, const StreamRow& told) {
    const StreamTable* kind = FindStreamTable(table);
    if (!kind || !kind->putBody) throw std::runtime_error("TradingStream: таблица " + table + " не передаётся");
    // The body is made from the row the model gives back, not from the argument, so a put naming a
    // few fields still sends the others the row already had.
    StreamRow whole = model_.Put(wservis_, table, kind->key, row, at);
    if (kind->datesTable && whole.count("vdat")) model_.Told(wservis_, table, DateTimeMs(whole["vdat"]));
    // insert skips names already present, so a told field can't override one of the row's own. It
    // also runs after the model's put, so these fields reach the record alone.
    whole.insert(told.begin(), told.end());
    return Record(kind->typeCode, kind->putBody(whole));
}

std::vector<RecordSpec> TradingStream::Remove(const std::string& table, const StreamRow& match, std::int64_t at) {
    const StreamTable* kind = FindStreamTable(table);
    if (!kind) throw std::runtime_error("TradingStream: таблица " + table + " не передаётся");
    std::vector<RecordSpec> records;
    for (StreamRow& row : model_.Remove(wservis_, table, match)) {
        // Only the copy about to be sent is changed; the row has already left the model.
        if (at != 0) row["vdat"] = DateTimeText(at);
        // Without a removeBody the rows are still removed and the answer is empty, as for news or
        // deals.
        if (kind->removeBody) records.push_back(Record(kind->typeCode, kind->removeBody(table, row)));
    }
    return records;
}

RecordSpec TradingStream::DeleteGroup(const std::string& session, const std::string& share, const std::string& side,
                                      const std::string& type) {
    for (const char* table : {"tor_tab_cotir", "tor_tab_cotir_best", "tor_tab_zavaddr"}) {
        StreamRow match{{"session", session}, {"share", share}};
        if (side != "*" && !side.empty()) match["tip_op"] = side;
        // Best-quote rows are matched without tip_dop, so a deletion limited to one order type
        // removes the best quotes of every type for that instrument and side.
        if (type != "*" && !type.empty() && std::string(table) != "tor_tab_cotir_best") match["tip_dop"] = type;
        model_.Remove(wservis_, table, match);
    }
    // The body repeats the arguments as given, "*" included, and goes out even when no row
    // matched.
    return Record(TypeCode(kGroupLetter), Tilde({"Z", session, share, side, type}));
}

RecordSpec TradingStream::Message(char letter, const std::string& body) const { return Record(TypeCode(letter), body); }

// Lines act on the model as they are read. When a later line raises, the earlier changes stay in
// the model but their records are not returned.
std::vector<RecordSpec> TradingStream::Play(std::string_view file) {
    std::istringstream in(ScenarioFileText(file));
    std::vector<RecordSpec> records;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::vector<ScriptWord> words = SplitScriptLine(line);
        if (words.empty()) continue;
        const std::string where = std::string(file) + ":" + std::to_string(number) + ": ";
        const std::string& verb = words[0].text;
        if ((verb == "put" || verb == "remove") && words.size() >= 2) {
            StreamRow row;
            for (std::size_t i = 2; i < words.size(); ++i) {
                // The cut is at the first "=", so a value may contain further ones: "name=a=b"
                // sets name to "a=b". "name=" sets an empty text.
                const std::size_t eq = words[i].text.find('=');
                if (eq == std::string::npos) throw std::runtime_error(where + "нужно ПОЛЕ=ЗНАЧЕНИЕ: " + words[i].text);
                row[words[i].text.substr(0, eq)] = words[i].text.substr(eq + 1);
            }
            if (verb == "put") {
                records.push_back(Put(words[1].text, row));
            } else {
                // One line may add several records or none, depending on how many rows matched and
                // whether the table sends removals.
                for (RecordSpec& r : Remove(words[1].text, row)) records.push_back(std::move(r));
            }
        } else if (verb == "group" && words.size() == 5) {
            // All four words are required; "*" stands for any side or type.
            records.push_back(DeleteGroup(words[1].text, words[2].text, words[3].text, words[4].text));
        } else if (verb == "raw" && (words.size() == 2 || words.size() == 3) && words[1].text.size() == 1) {
            records.push_back(Message(words[1].text[0], words.size() == 3 ? words[2].text : std::string()));
        } else {
            throw std::runtime_error(where + "нужно put, remove, group или raw: " + line);
        }
    }
    return records;
}

// The cells of each row follow the order of t.fields. Numbers come from the same sources as those
// in the records, so a terminal loaded with this table can resolve them.
Table TradingStream::TypeTable(const std::string& extraLetters) const {
    Table t;
    t.fields = {{"soob", 3, 0, false},
                {"servis", 1, 20, false},
                {"torg_kod", 1, 4, false},
                {"table_name", 1, 40, false},
                {"vdat", 11, 0, false}};
    const std::string when = "2026-12-14 08:00:00";
    for (const StreamTable& s : StreamTables())
        t.rows.push_back({std::to_string(s.typeCode), wservis_, std::string(1, s.letter), s.table, when});
    std::string letters = extraLetters;
    letters += kGroupLetter;
    for (const char letter : letters)
        t.rows.push_back({std::to_string(TypeCode(letter)), wservis_, std::string(1, letter), "", when});
    return t;
}

// The single row ties the number Record puts in serviceCode to the group name that TypeTable
// writes in servis.
Table TradingStream::ServiceTable() const {
    Table t;
    t.fields = {{"soob_wservis", 3, 0, false}, {"gservis", 1, 40, false}, {"vdat", 11, 0, false}};
    t.rows.push_back({std::to_string(serviceCode_), wservis_, "2026-12-14 08:00:00"});
    return t;
}

}  // namespace appserver
