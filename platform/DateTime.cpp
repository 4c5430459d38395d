/*
 * Converts between day-count doubles, calendar fields, the system clock, Unix milliseconds and
 * text. Decoding runs through SplitValue, which rounds to whole milliseconds and separates day
 * from time, and then CivilFromDays; encoding checks the fields first and goes through
 * DaysFromCivil. The civil routines count from 1970-01-01, so kUnixDateDelta is added or
 * subtracted wherever they meet a TDateTime. The functions share no mutable state of their own,
 * but the system clock conversions depend on the process's time zone.
 */
#include "platform/DateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <stdexcept>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, which keeps yoe
    // within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 29 February gives (153 * 11 + 2) / 5 + 28 = 365, and 1 March
    // gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too far.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Day numbers of 0001-01-01 and 9999-12-31: values outside them name no date.
constexpr double kMinDateValue = -693593.0;
constexpr double kMaxDateValue = 2958466.0;

// Splits a value into a day number and milliseconds of the day, rounding as the runtime does.
// A value outside the years 1 to 9999 (or not a number) gives day 0 at midnight and false,
// so that garbage from a file or the wire can never overflow the arithmetic.
bool SplitValue(TDateTime value, std::int64_t& dayNumber, std::int64_t& msOfDay) {
    // The range test is negated because comparisons with NaN are false, so NaN takes this branch
    // too and never reaches llround.
    if (!(value > kMinDateValue - 1 && value < kMaxDateValue + 1)) {
        dayNumber = 0;
        msOfDay = 0;
        return false;
    }
    // Rounding the whole value before splitting lets a carry reach the day. For -1.25 the total is
    // -108000000, which splits into day -1 and 21600000 ms, or 06:00.
    const auto total = static_cast<std::int64_t>(std::llround(value * kMSecsPerDay));
    const auto msDay = static_cast<std::int64_t>(kMSecsPerDay);
    dayNumber = total / msDay;  // truncates toward zero, as the runtime does
    msOfDay = std::llabs(total) % msDay;
    return true;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// On failure out keeps its old value. The month is tested before DaysInAMonth supplies the limit
// for the day.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) return false;
    out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                              kUnixDateDelta);
    return true;
}

// Gives a fraction of a day, 0.25 for 06:00. Hour 24 and second 60 are refused, and out is then
// left untouched.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
    out = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v = 0;
    if (!TryEncodeDate(year, month, day, v)) throw std::runtime_error("EncodeDate: неверная дата");
    return v;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime v = 0;
    if (!TryEncodeTime(hour, min, sec, msec, v)) throw std::runtime_error("EncodeTime: неверное время");
    return v;
}

// A value that SplitValue rejects returns the default parts, the same as value 0. The weekday sum
// adds 7 to keep the remainder positive: day -1 gives (-1 + 7 + 6) % 7 + 1 = 6, a Friday.
DateTimeParts DecodeDateTime(TDateTime value) {
    DateTimeParts p;
    std::int64_t dayNumber = 0, ms = 0;
    if (!SplitValue(value, dayNumber, ms)) return p;
    CivilFromDays(dayNumber - kUnixDateDelta, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.min = static_cast<int>(ms / 60000 % 60);
    p.sec = static_cast<int>(ms / 1000 % 60);
    p.msec = static_cast<int>(ms % 1000);
    // 1899-12-30 was a Saturday (7); days run Sunday = 1.
    p.dayOfWeek = static_cast<int>(((dayNumber % 7) + 7 + 6) % 7) + 1;
    return p;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const DateTimeParts p = DecodeDateTime(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    const DateTimeParts p = DecodeDateTime(value);
    hour = p.hour;
    min = p.min;
    sec = p.sec;
    msec = p.msec;
}

// Neither of these two rounds to the millisecond, so just before midnight DateOf can still give
// the old day while DecodeDateTime already gives the next.
TDateTime DateOf(TDateTime value) { return std::trunc(value); }
TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime SystemClockToDateTime(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::int64_t rem = ms % 1000;
    // Before 1970 the remainder can be negative; borrowing a second turns -1 ms into second -1
    // plus 999 ms, as TryEncodeTime needs.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    std::tm tm{};
    localtime_r(&secs, &tm);
    TDateTime d = 0, t = 0;
    TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d);
    // The C library may report second 60 for a leap second, which TryEncodeTime would refuse,
    // leaving t at midnight.
    TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(rem), t);
    return d + t;
}

std::chrono::system_clock::time_point DateTimeToSystemClock(TDateTime value) {
    const DateTimeParts p = DecodeDateTime(value);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.min;
    tm.tm_sec = p.sec;
    // A negative flag makes mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t secs = mktime(&tm);
    return std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(p.msec);
}

TDateTime UnixMsToDateTimeUTC(std::int64_t unixMs) {
    return kUnixDateDelta + static_cast<double>(unixMs) / kMSecsPerDay;
}

// A rejected value counts as day 0 at midnight and gives -2209161600000.
std::int64_t DateTimeToUnixMsUTC(TDateTime value) {
    std::int64_t dayNumber = 0, ms = 0;
    SplitValue(value, dayNumber, ms);
    return (dayNumber - kUnixDateDelta) * static_cast<std::int64_t>(kMSecsPerDay) + ms;
}

TDateTime Now() { return SystemClockToDateTime(std::chrono::system_clock::now()); }
// Each call reads the clock anew, so Today and TimeNow called around midnight may belong to
// different days; splitting one Now value avoids that.
TDateTime Today() { return DateOf(Now()); }
TDateTime TimeNow() { return TimeOf(Now()); }

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
    const DateTimeParts p = DecodeDateTime(value);
    std::string out;
    char buf[16];
    const auto num = [&](int v, int width) {
        std::snprintf(buf, sizeof buf, "%0*d", width, v);
        out += buf;
    };
    // The fields other than the year: a run of the letter gives the number, padded to the
    // width when the run is that long.
    struct Field {
        char letter;
        int value;
        int width;
    };
    // Minutes are 'n' and 'm' is always the month, so "hh:mm" prints the month after the colon.
    const Field fields[] = {{'m', p.month, 2}, {'d', p.day, 2}, {'h', p.hour, 2},
                            {'n', p.min, 2},   {'s', p.sec, 2}, {'z', p.msec, 3}};
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const auto run = [&](char ch) {
            std::size_t n = 0;
            while (i + n < pattern.size() && (pattern[i + n] | 0x20) == ch) ++n;
            return n;
        };
        const char lc = static_cast<char>(c | 0x20);
        if (c == '"' || c == '\'') {
            // Only the same kind of quote closes the text, so the other kind can stand inside it.
            // Without a closing quote the rest of the pattern is literal.
            const std::size_t end = pattern.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = end == std::string_view::npos ? pattern.size() : end + 1;
        } else if (lc == 'y') {
            const std::size_t n = run('y');
            if (n <= 2)
                num(p.year % 100, 2);
            else
                num(p.year, 4);
            i += n;
        } else if (const auto* f = std::find_if(std::begin(fields), std::end(fields),
                                                [lc](const Field& x) { return x.letter == lc; });
                   f != std::end(fields)) {
            const std::size_t n = run(lc);
            // The run is consumed whole but never widens the field: with 7 ms "zz" gives 7 and
            // "zzz" gives 007, while "dddd" still gives a two-digit day.
            num(f->value, n >= static_cast<std::size_t>(f->width) ? f->width : 1);
            i += n;
        } else if (c == '/') {
            out.push_back('.');
            ++i;
        } else {
            // Bytes of UTF-8 text match no pattern letter and are copied one by one, so such text
            // comes through intact even without quotes.
            out.push_back(c);
            ++i;
        }
    }
    return out;
}
