/*
 * Turns one dataset field into text that can be put into an SQL statement. AppendSqlValue deals
 * with null first, then picks a form by the field's type and hands the value to a small helper,
 * which adds to the caller's string and keeps what it already holds. The dialect travels down
 * through the calls; a dialect that is neither PostgreSQL nor MySQL takes the Microsoft SQL Server
 * branch. The SqlValue functions run the same path for one fixed dialect and return a fresh
 * string.
 */
#include "export/publish/SqlLiterals.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "export/T__DBConnData.h"
#include "platform/DateTime.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string_view bytes, std::string& out) {
    // The byte is taken as unsigned so that values from 0x80 up cannot become a negative index:
    // 0xAF gives 10 and 15, written "AF".
    for (const unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
}

void AppendBytes(std::uint8_t dialect, std::string_view bytes, std::string& out) {
    switch (dialect) {
        case kDialectPostgreSQL:
            out += "'\\x";
            AppendHex(bytes, out);
            out += "'::bytea";
            return;
        case kDialectMySQL:
            out += "X'";
            AppendHex(bytes, out);
            out += '\'';
            return;
        default: out += "0x"; AppendHex(bytes, out);
    }
}

// The runtime's Trim: every character up to the blank goes at both ends.
std::string_view Trimmed(std::string_view text) {
    // The end is one past the last kept character. The casts keep bytes from 0x80 up, such as
    // those of UTF-8 letters, from counting as blanks where char is signed. A text of blanks alone
    // becomes empty and its literal ''.
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

void AppendText(std::uint8_t dialect, std::string_view text, std::string& out) {
    text = Trimmed(text);
    out.reserve(out.size() + text.size() + 2);
    out += '\'';
    for (const char c : text) {
        // O'Neil is written 'O''Neil'; a single apostrophe would close the literal early.
        if (c == '\'') {
            out += "''";
        } else if (c == '\\' && dialect == kDialectMySQL) {
            out += "\\\\";
        } else if (c == '\0') {
            if (dialect == kDialectMySQL)
                out += "\\0";
            else if (dialect != kDialectPostgreSQL)
                out += c;
        } else {
            out += c;
        }
    }
    out += '\'';
}

// The length comes from snprintf, which returns what the full text needs and not what fitted, so
// each caller's buffer must hold its longest value.
void AppendNumber(char* buffer, int length, std::string& out) { out.append(buffer, std::size_t(length)); }

void AppendDate(const DateTimeParts& p, std::string& out) {
    char buffer[16];
    AppendNumber(buffer, std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day), out);
}

void AppendTime(const DateTimeParts& p, std::string& out) {
    char buffer[16];
    AppendNumber(buffer, std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", p.hour, p.min, p.sec, p.msec),
                 out);
}

void AppendFloat(std::uint8_t dialect, double value, std::string& out) {
    if (!std::isfinite(value)) {
        if (dialect != kDialectPostgreSQL)
            out += "null";
        else
            out += std::isnan(value) ? "'NaN'" : value > 0 ? "'Infinity'" : "'-Infinity'";
        return;
    }
    char buffer[32];
    // The shortest digits that read back as the same double: 0.1 stays "0.1" and is not widened to
    // seventeen digits. Large values may come out with an exponent.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Ten-thousandths as a decimal with four places.
void AppendFixed4(std::int64_t raw, std::string& out) {
    const bool negative = raw < 0;
    // The negation is done unsigned, so the lowest 64-bit value does not overflow. The sign is
    // written apart from the digits, or it would be lost when the whole part is 0: -5 gives
    // "-0.0005" and -12345 gives "-1.2345".
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    char buffer[32];
    AppendNumber(buffer,
                 std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", negative ? "-" : "",
                               static_cast<unsigned long long>(magnitude / 10000),
                               static_cast<unsigned long long>(magnitude % 10000)),
                 out);
}

}  // namespace

void AppendSqlValue(std::uint8_t dialect, const TField& field, std::string& out) {
    if (field.IsNull()) {
        out += "null";
        return;
    }
    switch (field.DataType()) {
        case ftBlob: AppendBytes(dialect, field.AsString(), out); return;
        case ftDate: {
            const DateTimeParts p = DecodeDateTime(field.AsDateTime());
            out += '\'';
            AppendDate(p, out);
            // With the T, Microsoft SQL Server reads year, month and day in this order whatever
            // the session's date format.
            if (dialect != kDialectPostgreSQL && dialect != kDialectMySQL) out += "T00:00:00.000";
            out += '\'';
            return;
        }
        case ftTime: {
            out += '\'';
            AppendTime(DecodeDateTime(field.AsDateTime()), out);
            out += '\'';
            return;
        }
        case ftDateTime: {
            const DateTimeParts p = DecodeDateTime(field.AsDateTime());
            out += '\'';
            AppendDate(p, out);
            out += dialect == kDialectPostgreSQL || dialect == kDialectMySQL ? ' ' : 'T';
            AppendTime(p, out);
            out += '\'';
            return;
        }
        case ftBoolean:
            // PostgreSQL does not take the number 1 for a boolean column, so it gets the keywords.
            if (dialect == kDialectPostgreSQL)
                out += field.AsBoolean() ? "true" : "false";
            else
                out += field.AsBoolean() ? '1' : '0';
            return;
        case ftString:
        case ftMemo:
        case ftWideString: AppendText(dialect, field.AsString(), out); return;
        case ftFloat: AppendFloat(dialect, field.AsFloat(), out); return;
        case ftCurrency:
        // The raw count goes straight to the digits without passing through a double, so no
        // rounding can occur.
        case ftBCD: AppendFixed4(field.AsCurrency().raw, out); return;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint: out += std::to_string(field.AsLargeInt()); return;
        case ftUnknown: break;
    }
    // A type this list does not know is quoted as a text: unquoted it could end the statement.
    AppendText(dialect, field.AsString(), out);
}

// Gives other files the text form for strings that come from no field, such as a table name in a
// catalog query.
void AppendSqlText(std::uint8_t dialect, std::string_view text, std::string& out) { AppendText(dialect, text, out); }

std::string SqlValueMSSQL(const TField& field) {
    std::string out;
    AppendSqlValue(kDialectMSSQL, field, out);
    return out;
}

std::string SqlValuePostgreSQL(const TField& field) {
    std::string out;
    AppendSqlValue(kDialectPostgreSQL, field, out);
    return out;
}

std::string SqlValueMySQL(const TField& field) {
    std::string out;
    AppendSqlValue(kDialectMySQL, field, out);
    return out;
}

std::string SqlHexValue(std::string_view bytes) {
    std::string out = "0x";
    AppendHex(bytes, out);
    return out;
}
