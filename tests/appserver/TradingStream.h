#pragma once
// The server's trading stream: a change of a quote, addressed-order, best-quote or position row
// of the table model goes out as the "torg" record that tells terminals of it. A record of
// version 4 carries its message type and service as numbers, which the terminal resolves through
// its tables desc_tab_soob and desc_tab_soob_wservis; the stream gives the rows of both.
//
// The kinds of rows it carries are the rows of one table (StreamTables): the model's table, the
// letter of its messages, their message-type number, the key and how a put or a removal of a row
// becomes a body. A new kind is one more row.
//
// Bodies: letters C and A are an operation letter, a separator and fields cut at ";"; the other
// letters fields ended by "~". Times go as the server's time of day hh:nn:ss.zzz. Texts are sent
// in code page 1251. Safe from any thread, as the model is.

#include "tests/appserver/AppRecord.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/TableModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

// A row by field name; a field not named is null (kept as it is by a put of an existing row).
using StreamRow = std::map<std::string, std::string>;

struct StreamTable {
    std::string table;             // the model's table
    char letter = 0;               // torg_kod of its messages
    std::uint16_t typeCode = 0;    // their message-type number
    std::vector<std::string> key;  // the fields that find a row
    // The body of an added or changed row (the whole row after the put); nullptr: not sent.
    std::string (*putBody)(const StreamRow& row) = nullptr;
    // The body of a removed row; nullptr: not sent.
    std::string (*removeBody)(const std::string& table, const StreamRow& row) = nullptr;
    // The terminal takes the time its records carry as the table's latest change, and asks for
    // the rows changed after it: the model is told of the row's vdat when one is sent.
    bool datesTable = false;
};

// The kinds of rows the stream carries.
const std::vector<StreamTable>& StreamTables();
// The row of a table; nullptr for a table the stream does not carry.
const StreamTable* FindStreamTable(const std::string& table);

class TradingStream {
public:
    // Messages of the service group wservis, whose service number is serviceCode.
    TradingStream(TableModel& model, std::string wservis, std::uint16_t serviceCode);

    // Sets the row of the table whose key fields read the row's (added when none does) in the
    // model, changed at `at` (TableModel::Put), and answers the record that tells of it; told
    // are fields the record tells besides the row's, which the table does not keep (a deal's
    // "sign"). Raises for a table the stream does not carry or the model lacks.
    RecordSpec Put(const std::string& table, const StreamRow& row, std::int64_t at = 0, const StreamRow& told = {});
    // Removes the rows whose fields read every value of match from the model, and answers the
    // records of their removal (one per row, for a table that sends removals), which carry the
    // time of the removal, `at` (DateTimeMs), or with 0 the row's last vdat.
    std::vector<RecordSpec> Remove(const std::string& table, const StreamRow& match, std::int64_t at = 0);
    // The group deletion "D"/"Z" of a session's instrument (side and order type "*" for any):
    // removes the matching quote, best-quote and addressed-order rows from the model.
    RecordSpec DeleteGroup(const std::string& session, const std::string& share, const std::string& side,
                           const std::string& type);
    // A record of the letter's type with a body as given, for malformed messages.
    RecordSpec Message(char letter, const std::string& body) const;

    // Plays a stream file of the scenarios (scenarios/FILE), line by line, against the model,
    // and answers the records in order:
    //
    //   # a comment
    //   put TABLE FIELD=VALUE ...      Put
    //   remove TABLE FIELD=VALUE ...   Remove
    //   group SESSION SHARE SIDE TYPE  DeleteGroup
    //   raw LETTER BODY                Message
    //
    // Values are words as in the scripts ("..." quotes blanks). Raises naming the line on a
    // mistake.
    std::vector<RecordSpec> Play(std::string_view file);

    // The terminal's desc_tab_soob with one row per letter of StreamTables and of the letters
    // given, and desc_tab_soob_wservis with the stream's service. Both with "vdat".
    Table TypeTable(const std::string& extraLetters = "") const;
    Table ServiceTable() const;
    // The message-type number of a letter: the StreamTables row's, or 900 + its code for another.
    static std::uint16_t TypeCode(char letter);

private:
    RecordSpec Record(std::uint16_t typeCode, const std::string& body) const;

    TableModel& model_;
    std::string wservis_;
    std::uint16_t serviceCode_;
};

}  // namespace appserver
