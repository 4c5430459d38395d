/*
 * Converts TDateTime values to ISO texts and back, and adds small helpers for months, field-wise
 * comparison and flag texts. Both ISO readers run through ParseISO and differ only in the
 * separators they accept; it cuts the text and leaves the numbers to ParseDate and ParseTime. The
 * writers and the comparison work on the value's calendar and clock fields.
 */
#include "foundation/mxDates.h"

#include "foundation/mxDateText.h"
#include "foundation/mxStrings.h"

namespace {

// The date part and the time part of an ISO text, split at the first separator;
// separatorAt answers the byte size of the separator at a position, 0 for none.
template <typename SeparatorAt>
TDateTime ParseISO(std::string_view text, SeparatorAt separatorAt) {
    // Trimming first keeps a leading blank from being taken as the separator.
    const std::string t = TrimEx(text);
    if (t.empty()) return 0;
    TDateTime date = 0, time = 0;
    std::size_t at = 0, separatorSize = 0;
    while (at < t.size() && (separatorSize = separatorAt(t, at)) == 0) ++at;
    // Dots are read only beside a time: "09.08.2019 10:30" can be split at the blank, but
    // "09.08.2019" alone has no separator, "-" or ":" and gives 0.
    if (at < t.size()) {
        // The answers are ignored because a part that fails leaves 0, so the other part still
        // counts.
        ParseDate(std::string_view(t).substr(0, at), date);
        ParseTime(std::string_view(t).substr(at + separatorSize), time, 0);
    } else if (t.find('-') != std::string::npos) {
        ParseDate(t, date);
    } else if (t.find(':') != std::string::npos) {
        ParseTime(t, time, 0);
    }
    // Before 1899-12-30 the whole part counts backwards while the time of day does not.
    return date < 0 ? date - time : date + time;
}

}  // namespace

std::string DateTimeToISO(TDateTime value) {
    return FormatDateTime("yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss\".\"zzz", value);
}

std::string TimeToISO(TDateTime value) { return FormatDateTime("hh\":\"nn\":\"ss\".\"zzz", value); }

std::string TimeToText(bool withMs, TDateTime value) {
    return FormatDateTime(withMs ? "hh\":\"nn\":\"ss\".\"zzz" : "hh\":\"nn\":\"ss", value);
}

std::string DateToISO(TDateTime value) { return FormatDateTime("yyyy\"-\"mm\"-\"dd", value); }

std::string DateTimeToISOText(TDateTime value) {
    const DateTimeParts p = DecodeDateTime(value);
    // Tested on the decoded fields, so a fraction that decodes to no millisecond does not add a
    // time of zeros.
    const bool hasTime = p.hour != 0 || p.min != 0 || p.sec != 0 || p.msec != 0;
    return FormatDateTime(hasTime ? "yyyy\"-\"mm\"-\"dd\" \"hh\":\"nn\":\"ss\".\"zzz" : "yyyy\"-\"mm\"-\"dd", value);
}

// A blank does not separate here: "2019-08-09 10:30:00" goes to ParseDate whole, has too many
// numbers and gives 0.
TDateTime ISOToDateTime(std::string_view text) {
    return ParseISO(text, [](const std::string& t, std::size_t at) -> std::size_t { return t[at] == 'T' ? 1 : 0; });
}

TDateTime ISOToDateTimeEx(std::string_view text) {
    return ParseISO(text, [](const std::string& t, std::size_t at) -> std::size_t {
        if (t[at] == 'T' || t[at] == ' ' || t[at] == '\t') return 1;
        return t.compare(at, 2, "\u00A0") == 0 ? 2 : 0;  // the no-break space
    });
}

TDateTime ISOToDate(std::string_view text) { return DateOf(ISOToDateTimeEx(text)); }

TDateTime ISOToTime(std::string_view text) { return TimeOf(ISOToDateTimeEx(text)); }

TDateTime FirstDayOfMonth() {
    int year = 0, month = 0, day = 0;
    DecodeDate(Now(), year, month, day);
    return EncodeDate(year, month, 1);
}

TDateTime LastDayOfMonth() {
    int year = 0, month = 0, day = 0;
    DecodeDate(Now(), year, month, day);
    return EncodeDate(year, month, DaysInAMonth(year, month));
}

int DaysInMonth(int year, int month) { return DaysInAMonth(year, month); }

int CompareDateTimes(TDateTime a, TDateTime b) {
    const DateTimeParts x = DecodeDateTime(a);
    const DateTimeParts y = DecodeDateTime(b);
    const int fields[][2] = {{x.year, y.year}, {x.month, y.month}, {x.day, y.day},
                             {x.hour, y.hour}, {x.min, y.min},     {x.sec, y.sec}};
    // The largest unit decides first: 2019-12-31 against 2020-01-01 gives -1 from the year,
    // whatever the later fields say.
    for (const auto& f : fields)
        if (f[0] != f[1]) return f[0] - f[1];
    return 0;
}

TDateTime TimeToHourMinute(TDateTime time) {
    const DateTimeParts p = DecodeDateTime(time);
    // 10:30:59 gives 630 / 1440 = 0.4375; the date and the seconds fall away.
    return (p.hour * 60.0 + p.min) / 1440.0;
}

std::string FlagsToText(std::uint32_t flags) {
    // Bit 0 comes first, so flags 5 gives "101" and 29 zeros.
    std::string text(32, '0');
    for (int i = 0; i < 32; ++i)
        if (flags & (1u << i)) text[i] = '1';
    return text;
}

std::uint32_t TextToFlags(std::string_view text) {
    std::uint32_t flags = 0;
    // The limit of 32 also keeps the shift below within the type's width; a shorter text leaves
    // the higher bits 0.
    for (std::size_t i = 0; i < text.size() && i < 32; ++i) {
        if (text[i] == '1')
            flags |= 1u << i;
        else if (text[i] != '0')
            break;
    }
    return flags;
}
