#pragma once
// The test server's own dataset packets, written apart from the terminal's packet code on
// purpose: a fault in one must not be mirrored in the other.
//
// A packet: the label "=UDSstruc=", the text length (u16), the structure length (u16), the rows
// length (i32), two checksum words, the text, "=UDS_meta=" with one entry per field (type byte,
// size u16, required byte, name length byte, name), "=UDS_rset=" with, per row and field, a value
// length (i16, -1 for null) and the value. Little-endian; texts in code page 1251.
//
// Its tables come from readable files (scenarios/NAME.table):
//
//   # a comment
//   field NAME TYPE [SIZE] [required]     one per field, in order
//   row VALUE VALUE ...                   one value per field; null (unquoted) for none
//
// Types: string (SIZE characters), smallint, integer, word, boolean (0/1, false/true), float,
// currency (decimal), date (yyyy-mm-dd), time (hh:nn:ss[.zzz]), datetime (yyyy-mm-dd
// [hh:nn:ss[.zzz]]), largeint, memo (text), blob (hexadecimal). Values are words as in the
// scripts: "..." quotes blanks and takes the escapes \" \\ \n \r \t \xHH; texts are UTF-8.

#include "tests/appserver/AppPacket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

// The packet's type numbers of the fields that hold a date and a date and time.
inline constexpr std::uint8_t kDateFieldType = 9;
inline constexpr std::uint8_t kDateTimeFieldType = 11;
// A day of the datetimes (DateTimeMs), in milliseconds.
inline constexpr std::int64_t kMsPerDay = 86400000;

struct TableField {
    std::string name;
    std::uint8_t type = 0;  // the dataset field type numbers of the packet
    std::uint16_t size = 0;
    bool required = false;
};

struct Table {
    std::vector<TableField> fields;
    std::vector<std::vector<std::optional<std::string>>> rows;  // values as written; none for null
};

// Reads a table file's text; raises std::runtime_error naming the line on a mistake.
Table ParseTable(std::string_view text);
// The table `name` of the scenarios (scenarios/NAME.table), found as scenarios are.
Table LoadTable(std::string_view name);

// The packet of the text alone (no table) or of the text, the structure and the rows, written by
// WritePacket; raises for a value that does not read as its type or does not fit the packet.
std::string DatasetPacket(std::string_view text, const Table* table);

// A datetime of the tables' texts (yyyy-mm-dd [hh:nn:ss[.zzz]]) as the packets count it, in
// milliseconds (day 1 is 0001-01-01), and back; raises for a text that is no datetime.
std::int64_t DateTimeMs(const std::string& text);
std::string DateTimeText(std::int64_t ms);

}  // namespace appserver
