#pragma once
// The server's replicated tables as one model that answers the terminal's "tabl"/"get1"
// requests: vdat 0 asks for the whole table, sent in "sen1" parts ("new" on the first, status 3
// on the last); a later vdat asks for the rows changed since, in parts without "new"; an unknown
// table gets "tabl"/"err1". Every table has the datetime field "vdat".
//
// A changed or added row's vdat is the time of the change: the day's clock on a model that plays
// a day (UseCalendar), or the time its caller gives. A terminal asks for the rows changed after
// the latest vdat it holds, and it may hold any vdat the table had when it was last answered (or
// that the trading stream told of it, Told): so a change takes a vdat later than that, by a
// millisecond when it falls in the same one. Several changes of one millisecond may then share a
// vdat, and the market may change a table thousands of times a second, yet a vdat runs ahead of
// the clock only while the table is answered more than once a millisecond (a terminal asks every
// few seconds), by a millisecond for each answer more. Tests and scenarios change
// rows while terminals work, and several servers may answer from one model: it is safe from any
// thread.

#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/Script.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace appserver {

using TableRow = std::vector<std::optional<std::string>>;
struct Packet;

// The vdat of a "tabl"/"get1" request's packet in the packets' milliseconds; 0 when it asks for
// the whole table (the terminal's date-time 0, or none).
std::int64_t RequestVdat(const Packet& packet);

class TableModel {
public:
    // Adds or replaces the table `name` of the service group; raises when it has no "vdat" field.
    void Add(const std::string& wservis, const std::string& name, Table table);
    // Every table of a model file (scenarios/FILE): lines "table WSERVIS NAME TABLEFILE",
    // "large WSERVIS NAME KEYFIELD" for the tables that GrowLarge makes large, "change WSERVIS
    // NAME KEYFIELD KEY FIELD VALUE" for a field of a row loaded before (Change; raises when
    // there is no such row or field), "server NAME" for the server that sends the answers and
    // "day YYYY-MM-DD" for the day the tables are written for (MoveToDay).
    void Load(std::string_view file);
    // The day the model file's tables are written for (DateTimeMs of its midnight); 0 when none
    // was named.
    std::int64_t WrittenDay() const { return writtenDay_; }
    // Moves every date and datetime of the tables by whole days, so that the day they were
    // written for is `day` (DateTimeMs of a midnight): the day is dated the day it is played,
    // its deals of the days before stay the days before. Nothing without a written day. Before
    // the server answers.
    void MoveToDay(std::int64_t day);
    // The day's one clock (DayClock.h): a changed row's vdat is no earlier than its time. The
    // rows the day was written with keep their order of change but all changed before the day's
    // start (a day played before the time of day its tables were written for would otherwise
    // stamp each change with a time yet to come). Set before the server answers.
    void UseCalendar(DayCalendar calendar);
    // The server whose name the answers and the trading stream's records carry: a terminal
    // finds its session's crypto context by it, so it is the application server's own name.
    const std::string& ServerName() const { return server_; }
    // Adds rows to every large table (Grow).
    void GrowLarge(std::size_t rows);
    // Sets a field of the first row whose field keyField reads key, and gives the row a later
    // vdat; false when the table or the row is missing.
    bool Change(const std::string& wservis, const std::string& name, const std::string& keyField,
                const std::string& key, const std::string& field, const std::string& value);
    // Appends a row (vdat is set anew).
    void Append(const std::string& wservis, const std::string& name, TableRow row);
    // A row by field name; a null value has no entry.
    using NamedRow = std::map<std::string, std::string>;
    // Sets the fields named in row on the first row whose keyFields read row's values (a row is
    // appended when none does) and gives it the vdat of a change at `at` (DateTimeMs; 0: now by
    // the day's clock); answers the whole row. Raises when the table is missing or lacks a field
    // of row.
    NamedRow Put(const std::string& wservis, const std::string& name, const std::vector<std::string>& keyFields,
                 const NamedRow& row, std::int64_t at = 0);
    // A terminal was told of the table's rows up to `vdat` otherwise than by an answer (a trading
    // message whose time it takes as the table's latest change): a later change is later still.
    void Told(const std::string& wservis, const std::string& name, std::int64_t vdat);
    // Removes every row whose fields read each value of match; answers the rows removed.
    std::vector<NamedRow> Remove(const std::string& wservis, const std::string& name, const NamedRow& match);
    // Empties the fields (null) of every row whose fields read each value of match and gives
    // those rows a later vdat; answers how many rows changed. Raises when the table is missing or
    // lacks one of the fields.
    std::size_t Clear(const std::string& wservis, const std::string& name, const NamedRow& match,
                      const std::vector<std::string>& fields);
    // Adds generated rows to a table: row i (from the table's size on) copies the table's row
    // i mod size with the field keyField made unique and a vdat of its own, later than every
    // one before; nothing for an empty table.
    void Grow(const std::string& wservis, const std::string& name, const std::string& keyField, std::size_t rows);
    // A copy of the table; an empty one when missing.
    Table Rows(const std::string& wservis, const std::string& name) const;
    std::vector<std::pair<std::string, std::string>> Tables() const;  // (service group, name)

    // The actions that answer a "tabl"/"get1" record, parts of rowsPerPart rows.
    std::vector<Action> Answer(const Record& request, std::size_t rowsPerPart) const;
    // A rule that answers every "tabl"/"get1" from the model.
    Rule Get1Rule(std::size_t rowsPerPart) const;
    // The answers go enciphered whole, as the link's test cipher deciphers (TestCipher.h), for a
    // terminal whose session takes only enciphered records. Set before the server starts.
    void EncipherAnswers(bool on) { encipher_ = on; }

private:
    struct Stored {
        Table table;
        std::size_t vdatField = 0;
        std::int64_t latest = 0;  // the latest vdat given, in the packets' milliseconds
        // The latest vdat a terminal may hold: the table's latest when it was last answered, or
        // one the trading stream told. Answers change it, hence mutable.
        mutable std::int64_t told = 0;
        // The whole table's answer packets by rows per part, encoded on the first request and
        // kept until a row changes: a large table is asked for whole by every terminal that logs
        // on, and encoding it anew each time would make the server, not the terminal, the figure.
        mutable std::map<std::size_t, std::vector<std::shared_ptr<const std::string>>> wholeParts;
    };
    // The vdat of a change at `at` (0: the day's clock now; without a day, just after the table's
    // latest), later than any a terminal may hold; lock_ held.
    std::string NextVdat(Stored& stored, std::int64_t at = 0) const;
    // The answer packets of the rows changed after `since` (0: every row, the first part "new");
    // lock_ held.
    static std::vector<std::shared_ptr<const std::string>> PartPackets(const Stored& stored, const std::string& wservis,
                                                                       const std::string& name, std::int64_t since,
                                                                       std::size_t perPart);

    bool encipher_ = false;
    std::string server_ = "APSERV";  // set by Load, before the server answers
    struct Large {
        std::string wservis, name, keyField;
    };
    std::vector<Large> large_;             // read by Load, before the server answers
    std::int64_t writtenDay_ = 0;          // read by Load, before the server answers
    std::optional<DayCalendar> calendar_;  // set before the server answers
    mutable std::mutex lock_;              // the tables, between the server's thread and the tests'
    std::map<std::pair<std::string, std::string>, Stored> tables_;
};

}  // namespace appserver
