/*
 * Turns readable table texts into binary dataset packets and converts datetimes between text and
 * milliseconds. ParseTable checks the structure of a table but keeps its values as written;
 * DatasetPacket, through ValueBytes, is what reads a value as its field's type, so a badly written
 * number or date raises there and not on loading. Errors travel as exceptions that gain their
 * place on the way up: the line in ParseTable, the table's name in LoadTable. Packet values and
 * the datetime functions share one day count, in which 0001-01-01 is day 1.
 */
#include "tests/appserver/DatasetPacket.h"

#include "platform/TextCodec.h"
#include "tests/appserver/Script.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace appserver {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// These numbers are written to the packet as they stand. The date and datetime numbers come from
// the header's constants, so that each has a single definition.
enum Type : std::uint8_t {
    kString = 1,
    kSmallint = 2,
    kInteger = 3,
    kWord = 4,
    kBoolean = 5,
    kFloat = 6,
    kCurrency = 7,
    kDate = kDateFieldType,
    kTime = 10,
    kDateTime = kDateTimeFieldType,
    kBlob = 15,
    kMemo = 16,
    kLargeint = 25,
};

struct TypeName {
    const char* name;
    Type type;
};
constexpr TypeName kTypes[] = {
    {"string", kString}, {"smallint", kSmallint}, {"integer", kInteger},   {"word", kWord}, {"boolean", kBoolean},
    {"float", kFloat},   {"currency", kCurrency}, {"date", kDate},         {"time", kTime}, {"datetime", kDateTime},
    {"blob", kBlob},     {"memo", kMemo},         {"largeint", kLargeint},
};

// Appends the low `bytes` bytes of the value, lowest first: 0x0102 in two bytes becomes 02 01.
// Higher bytes are dropped without a check, so callers narrow the value to its width beforehand.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

template <typename T>
T Integer(const std::string& text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up, so "12a" raises although from_chars reads 12 from it. A
    // number outside T's range raises too: 70000 does not read as a 16-bit field.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) Fail("не целое число: " + text);
    return value;
}

double Real(const std::string& text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        // An exception from stod, for no number or one out of range, ends in the same message as a
        // half-read text.
        used = 0;
    }
    // stod also reads "inf" and "nan", which the finite check turns away.
    if (used == 0 || used != text.size() || !std::isfinite(value)) Fail("не число: " + text);
    return value;
}

// Days from 0001-01-01 (day 1) of a proleptic Gregorian date.
std::int64_t DayNumber(int year, int month, int day) {
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) Fail("неверная дата");
    // The year is counted from March, so that a leap day is its last day and the month lengths
    // before it follow one formula. January and February therefore belong to the year before.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080, so the result is 4 *
    // 146097 + 135080 - 305 = 719163.
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Days since 0000-03-01, then shifted so that 0001-01-01 is 1.
    return static_cast<std::int64_t>(era) * 146097 + doe - 305;
}

std::int64_t DateOf(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The extra %c catches anything after the day: it would raise the count to 4, so exactly 3
    // means the text ended with the date.
    if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) Fail("неверная дата: " + text);
    return DayNumber(y, m, d);
}

std::int64_t TimeOf(const std::string& text) {
    int h = 0, n = 0, s = 0, z = 0;
    char tail = 0;
    const int read = std::sscanf(text.c_str(), "%d:%d:%d.%d%c", &h, &n, &s, &z, &tail);
    if ((read != 3 && read != 4) || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || z < 0 || z > 999)
        Fail("неверное время: " + text);
    // 10:30:00.250 is 37800 seconds and 250 ms, so 37800250. The largest value, 86399999, fits the
    // four bytes a time field gets.
    return ((h * 60 + n) * 60 + s) * 1000LL + z;
}

std::string Hex(const std::string& text) {
    if (text.size() % 2) Fail("нечётное число шестнадцатеричных цифр");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Both characters have to be digits; from_chars stops after the first if the second is not
        // one, and the end check sees it.
        if (ec != std::errc() || end != text.data() + i + 2) Fail("не шестнадцатеричные цифры: " + text.substr(i, 2));
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// The value's bytes as the packet carries them (a string's trailing blanks and closing zero are
// the packet writer's).
std::string ValueBytes(const TableField& f, const std::string& text) {
    std::string out;
    switch (f.type) {
        case kString:
        case kMemo: return Utf8ToCp1251(text);
        case kBlob: return Hex(text);
        // Signed numbers pass through the unsigned type of their own width, which keeps the two's
        // complement bits: -2 becomes 0xFFFE and is written FE FF.
        case kSmallint: Put(out, static_cast<std::uint16_t>(Integer<std::int16_t>(text)), 2); return out;
        case kWord: Put(out, Integer<std::uint16_t>(text), 2); return out;
        case kInteger: Put(out, static_cast<std::uint32_t>(Integer<std::int32_t>(text)), 4); return out;
        case kLargeint: Put(out, static_cast<std::uint64_t>(Integer<std::int64_t>(text)), 8); return out;
        case kBoolean: {
            if (text != "0" && text != "1" && text != "false" && text != "true") Fail("неверное логическое: " + text);
            Put(out, text == "1" || text == "true" ? 1 : 0, 2);
            return out;
        }
        case kFloat:
        // Currency travels like float, as the eight bytes of a double, not as a scaled integer.
        case kCurrency: Put(out, std::bit_cast<std::uint64_t>(Real(text)), 8); return out;
        case kDate: Put(out, static_cast<std::uint32_t>(DateOf(text)), 4); return out;
        case kTime: Put(out, static_cast<std::uint32_t>(TimeOf(text)), 4); return out;
        case kDateTime: {
            // Without a blank the position is npos: substr then takes the whole text as the date,
            // and the time counts as midnight.
            const std::size_t blank = text.find(' ');
            const std::int64_t ms = DateOf(text.substr(0, blank)) * kMsPerDay +
                                    (blank == std::string::npos ? 0 : TimeOf(text.substr(blank + 1)));
            Put(out, std::bit_cast<std::uint64_t>(static_cast<double>(ms)), 8);
            return out;
        }
        // Reached by a table built in code with a type number outside the enum; ParseTable takes
        // its types from kTypes.
        default: Fail("тип поля " + std::to_string(f.type) + " не поддерживается");
    }
}

TableField FieldOf(const std::vector<std::string>& words) {
    if (words.size() < 3 || words.size() > 5) Fail("field: нужны имя, тип, [размер] [required]");
    TableField f;
    f.name = words[1];
    bool known = false;
    for (const TypeName& t : kTypes)
        if (words[2] == t.name) {
            f.type = t.type;
            known = true;
        }
    if (!known) Fail("field: неизвестный тип " + words[2]);
    // Size and "required" may come in either order, since a word that is not "required" is read as
    // the size.
    for (std::size_t i = 3; i < words.size(); ++i) {
        if (words[i] == "required")
            f.required = true;
        else
            f.size = Integer<std::uint16_t>(words[i]);
    }
    if (f.type == kString && f.size == 0) Fail("field: у строки нужен размер");
    return f;
}

}  // namespace

Table ParseTable(std::string_view text) {
    Table table;
    std::size_t from = 0;
    int lineNumber = 0;
    // The comparison is <= so that the last line is read even without a newline. After a final
    // newline this gives one more, empty line, which is skipped; `from` then passes the size and
    // the loop ends.
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        ++lineNumber;
        try {
            const std::vector<ScriptWord> words = SplitScriptLine(line);
            if (words.empty()) continue;
            if (words[0].text == "field") {
                // Values are matched to fields by position, so a field added after a row would
                // leave that row one value short.
                if (!table.rows.empty()) Fail("field после строк данных");
                std::vector<std::string> texts;
                for (const ScriptWord& w : words) texts.push_back(w.text);
                table.fields.push_back(FieldOf(texts));
            } else if (words[0].text == "row") {
                if (words.size() - 1 != table.fields.size())
                    Fail("row: значений " + std::to_string(words.size() - 1) + ", полей " +
                         std::to_string(table.fields.size()));
                std::vector<std::optional<std::string>> row;
                for (std::size_t i = 1; i < words.size(); ++i) {
                    // A quoted "null" is the text; only the bare word is none.
                    if (words[i].text == "null" && !words[i].quoted)
                        row.emplace_back();
                    else
                        row.emplace_back(words[i].text);
                }
                table.rows.push_back(std::move(row));
            } else {
                Fail("неизвестная команда " + words[0].text);
            }
        } catch (const std::exception& e) {
            throw std::runtime_error("ParseTable: строка " + std::to_string(lineNumber) + ": " + e.what());
        }
    }
    return table;
}

Table LoadTable(std::string_view name) {
    try {
        return ParseTable(ScenarioFileText(std::string(name) + ".table"));
    } catch (const std::exception& e) {
        throw std::runtime_error("LoadTable: " + std::string(name) + ": " + e.what());
    }
}

std::int64_t DateTimeMs(const std::string& text) {
    const std::size_t blank = text.find(' ');
    return DateOf(text.substr(0, blank)) * kMsPerDay +
           (blank == std::string::npos ? 0 : TimeOf(text.substr(blank + 1)));
}

std::string DateTimeText(std::int64_t ms) {
    // The inverse of DayNumber: days since 0000-03-01, then eras of 400 years.
    const std::int64_t z = ms / kMsPerDay + 305;
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term keeps the final day of an era,
    // doe 146096, in year 399; without it the division would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 719163 gives era 4, doe 135080, yoe 369, doy 306 and mp
    // 10, which comes out as 1970-01-01.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const std::int64_t inDay = ms % kMsPerDay;
    char text[160];  // room for any value of the fields, as the compiler counts them
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(inDay / 3600000),
                  static_cast<long long>(inDay / 60000 % 60), static_cast<long long>(inDay / 1000 % 60),
                  static_cast<long long>(inDay % 1000));
    return text;
}

std::string DatasetPacket(std::string_view text, const Table* table) {
    Packet packet;
    packet.text = std::string(text);
    // Without a table the packet keeps no fields or rows, only its text.
    if (table) {
        for (const TableField& f : table->fields) packet.fields.push_back({f.name, f.type, f.size, f.required});
        packet.rows.reserve(table->rows.size());
        for (const auto& row : table->rows) {
            PacketRow& bytes = packet.rows.emplace_back(row.size());
            // A null is left as the row was created, with no bytes assigned. The field is found by
            // the value's index, so a row must not have more values than the table has fields;
            // ParseTable sees to that for loaded tables.
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row[i]) bytes[i] = ValueBytes(table->fields[i], *row[i]);
        }
    }
    return WritePacket(packet);
}

}  // namespace appserver
