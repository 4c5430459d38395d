/*
 * Reads times, dates and filter bounds from loosely written text and writes dates back as text.
 * The readers split the text into integers, whose count and size decide which one is the hour, day
 * or year; times are summed in whole milliseconds and become a day fraction only at the end.
 * ParseCompareOperator strips an operator mark and hands the rest to ISOToDateTimeEx, which in
 * turn calls ParseDate and ParseTime here.
 */
#include "foundation/mxDateText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "foundation/FormatSettings.h"
#include "platform/TextCodec.h"
#include "foundation/mxDates.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "foundation/mxTextScan.h"

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// 64-bit, so that even 2147483647 hours fit. Ranges are not checked: 90 minutes simply count as an
// hour and a half.
std::int64_t MsOf(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t ms) {
    return hours * 3600000 + minutes * 60000 + seconds * 1000 + ms;
}

// The milliseconds after the point; 0 when they are not a number.
std::int64_t MillisecondsOf(std::string_view text) {
    std::int32_t ms = 0;
    return mxtext::ParseWholeInt(TrimEx(text), ms) ? ms : 0;
}

// Three numbers of a date: day, month, year when the first is below 32 (the year must then
// be above 31), otherwise year, month, day.
bool EncodeDateNumbers(std::int32_t a, std::int32_t b, std::int32_t c, TDateTime& date) {
    // 9, 8, 2019 is encoded here as (2019, 8, 9); 2019, 8, 9 goes to the line below. 9, 8, 19 is
    // refused before date is touched.
    if (a < 32) return c > 31 && TryEncodeDate(c, b, a, date);
    return TryEncodeDate(a, b, c, date);
}

// The runtime's plain number text of a value: up to 15 significant digits, the program's
// decimal separator, an exponent as "E-5" when one is needed.
std::string PlainNumberText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // Holds for -0.0 too, which to_chars would write as "-0".
    if (value == 0) return "0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string raw(buf, res.ptr);
    std::string out;
    const std::size_t e = raw.find('e');
    const std::string mantissa = raw.substr(0, e);
    for (char c : mantissa) out.push_back(c == '.' ? FormatDecimalSeparator() : c);
    // to_chars signs the exponent and pads it to two digits, so "1e-05" becomes "1E-5" and "1e+20"
    // becomes "1E20". The zero loop stops before the last digit.
    if (e != std::string::npos) {
        out.push_back('E');
        std::size_t i = e + 1;
        if (raw[i] == '-') out.push_back('-');
        if (raw[i] == '-' || raw[i] == '+') ++i;
        while (i + 1 < raw.size() && raw[i] == '0') ++i;
        out.append(raw, i, std::string::npos);
    }
    return out;
}

std::string FilterBound(const std::string& op, TDateTime date) { return op + "#" + DateTimeToISOText(date) + "#"; }

}  // namespace

bool ParseTime(std::string_view text, TDateTime& value, TDateTime def) {
    value = def;
    std::string clock, fraction;
    int point = 0;
    SplitAtCharPos(text, clock, fraction, false, point, U'.');
    TIntArray n;
    SplitToInts(clock, n, ":", true);
    std::int64_t total = 0;
    // "10:30" sums to 37,800,000 ms, 0.4375 of a day; "10:30.500" takes the other branch and makes
    // 630,500 ms.
    if (point == 0) {
        if (n.size() == 1)
            total = MsOf(n[0], 0, 0, 0);
        else if (n.size() == 2)
            total = MsOf(n[0], n[1], 0, 0);
        else if (n.size() == 3)
            total = MsOf(n[0], n[1], n[2], 0);
        else
            return false;
    } else {
        const std::int64_t ms = MillisecondsOf(fraction);
        if (n.size() == 1)
            total = MsOf(0, 0, n[0], ms);
        else if (n.size() == 2)
            total = MsOf(0, n[0], n[1], ms);
        else if (n.size() == 3)
            total = MsOf(n[0], n[1], n[2], ms);
        else
            return false;
    }
    // "25:00" is 90,000,000 ms and leaves 3,600,000, one hour. A negative total stays negative
    // here, unlike in ParseTimeBound.
    value = static_cast<double>(total % kMsPerDay) / kMSecsPerDay;  // whole days dropped
    return true;
}

TDateTime ParseTimeDef(std::string_view text, TDateTime def) {
    TDateTime value = def;
    ParseTime(text, value, def);
    return value;
}

bool ParseTimeBound(std::string_view text, TDateTime& value) {
    value = 0;
    // Also guarantees that front() and back() below have a character to read.
    if (Utf8Length(text) <= 4) return false;
    std::string_view t = text;
    std::int64_t adjust = 0;
    if (t.front() == '[') {
        t.remove_prefix(1);
    } else if (t.back() == ']') {
        t.remove_suffix(1);
    } else if (t.front() == '(') {
        t.remove_prefix(1);
        adjust = 1;
    } else if (t.back() == ')') {
        t.remove_suffix(1);
        adjust = -1;
    }
    std::string clock, fraction;
    SplitAtChar(t, clock, fraction, false, U'.');
    TIntArray n;
    SplitToInts(clock, n, ":", true);
    std::int64_t total = 0;
    // Two numbers are minutes and seconds even without a point: "10:30" is ten and a half minutes
    // here, but half past ten in ParseTime.
    if (n.size() == 2)
        total = MsOf(0, n[0], n[1], 0);
    else if (n.size() == 3)
        total = MsOf(n[0], n[1], n[2], 0);
    else
        return false;
    // "00:00:00)" makes total -1; the added day turns that into 86,399,999, and the second
    // remainder brings totals that were not negative back below one day.
    total += MillisecondsOf(fraction) + adjust;
    // Within the day, so that one millisecond before midnight is 23:59:59.999.
    value = static_cast<double>(((total % kMsPerDay) + kMsPerDay) % kMsPerDay) / kMSecsPerDay;
    return true;
}

bool ParseDate(std::string_view text, TDateTime& date) {
    date = 0;
    TIntArray n;
    ParseInts(text, n, 10, 0);
    if (n.size() == 1) {
        date = n[0];
        return true;
    }
    if (n.size() != 3 || !EncodeDateNumbers(n[0], n[1], n[2], date)) {
        date = 0;
        return false;
    }
    return true;
}

bool ParseDateTimeNumbers(std::string_view text, TDateTime& value) {
    value = 0;
    TIntArray n;
    ParseInts(text, n, 10, 0);
    if (n.size() < 6) return false;
    TDateTime date = 0, time = 0;
    if (!EncodeDateNumbers(n[0], n[1], n[2], date)) return false;
    // Nothing carries over as in ParseTime: a time refused here fails the whole text, with value
    // still 0.
    if (!TryEncodeTime(n[3], n[4], n[5], n.size() > 6 ? n[6] : 0, time)) return false;
    value = date + time;
    return true;
}

bool ParseCompareOperator(std::string_view text, TDateTime& date, int& offset, std::string& op) {
    date = 0;
    offset = 0;
    op.clear();
    if (Utf8Length(text) < 2) return false;
    struct Form {
        std::string_view mark, op;
    };
    // The first match wins, so a longer mark must precede its own beginning: with ">" ahead of
    // ">=", the "=" would stay in the value.
    static constexpr Form kLeading[] = {{"=", "="},   {"!", "<>"}, {">=", ">="}, {">", ">"}, {"<>", "<>"},
                                        {"<=", "<="}, {"<", "<"},  {"[", ">="},  {"(", ">"}};
    static constexpr Form kTrailing[] = {{"]", "<="}, {")", "<"}};
    std::string_view value = text;
    op = "=";
    bool matched = false;
    for (const Form& f : kLeading) {
        if (text.starts_with(f.mark)) {
            op = f.op;
            value = text.substr(f.mark.size());
            matched = true;
            break;
        }
    }
    for (const Form& f : kTrailing) {
        if (!matched && text.ends_with(f.mark)) {
            op = f.op;
            value = text.substr(0, text.size() - f.mark.size());
            matched = true;
        }
    }
    const std::string operand = Unquote(TrimEx(value));
    if (operand == "+") {
        offset = 1;
    } else if (operand == "-") {
        offset = -1;
    } else if (!operand.empty() && (operand[0] == '+' || operand[0] == '-')) {
        std::int32_t n = 0;
        if (mxtext::ParseWholeInt(operand, n)) offset = n;
    } else {
        // 0 is the answer for unreadable text, so it cannot count as a found date. A bare day
        // number such as "43686" also gives 0, having neither "-" nor ":".
        const TDateTime d = ISOToDateTimeEx(operand);
        if (d > 0) date = d;
    }
    return offset != 0 || date > 0;
}

void DateRangeToFilter(std::string_view text, std::string& lower, std::string& upper) {
    lower.clear();
    upper.clear();
    std::string from, to;
    SplitAtChar(text, from, to, true, U',');
    TDateTime fromDate = 0, toDate = 0;
    int fromOffset = 0, toOffset = 0;
    std::string fromOp, toOp;
    if (!ParseCompareOperator(from, fromDate, fromOffset, fromOp)) return;
    // Written before the second bound is read, so lower survives when that one does not read.
    if (fromDate > 0) lower = FilterBound(fromOp, fromDate);
    if (!ParseCompareOperator(to, toDate, toOffset, toOp)) return;
    // A bound carries a date or an offset, not both. "[-7,2019-08-09]" gives lower
    // ">=#2019-08-02#" and upper "<=#2019-08-09#". With two offsets there is no date to count
    // from, and both texts stay empty.
    if (toDate > 0) {
        upper = FilterBound(toOp, toDate);
        if (fromDate <= 0) lower = FilterBound(fromOp, toDate + fromOffset);
    } else if (fromDate > 0) {
        upper = FilterBound(toOp, fromDate + toOffset);
    }
}

std::string DateToText(TDateTime date) {
    return date > 0 ? FormatDateTime("dd\".\"mm\".\"yyyy", date) : PlainNumberText(date);
}

std::string TimeToTextL(bool withMs, TDateTime time) { return TimeToText(withMs, time); }

std::string DateTimeToText(bool withMs, TDateTime value) {
    // The negated test also sends NaN to PlainNumberText.
    if (!(value > 0)) return PlainNumberText(value);
    return FormatDateTime(
        withMs ? "dd\".\"mm\".\"yyyy hh\":\"nn\":\"ss\".\"zzz" : "dd\".\"mm\".\"yyyy hh\":\"nn\":\"ss", value);
}
