#pragma once
// The program's one date-time type: days since 1899-12-30 as a double, the fraction
// being the time of day. Negative values keep the desktop runtime's convention: the
// whole part is the day and the absolute fraction is the time (-1.25 is 1899-12-29 06:00).
// Values are local time unless a routine says otherwise.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kSecsPerDay = 86400.0;
// Day number of 1970-01-01.
constexpr int kUnixDateDelta = 25569;

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
// As the Try forms, but a date or time that does not exist raises std::runtime_error.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, min = 0, sec = 0, msec = 0;
    int dayOfWeek = 7;  // 1 = Sunday .. 7 = Saturday, as the runtime counts
};
// Rounds to the millisecond; a time that rounds up to midnight moves to the next day.
DateTimeParts DecodeDateTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);

// Whole-day and time-of-day parts.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The local clock now, today at midnight, and the time of day.
TDateTime Now();
TDateTime Today();
TDateTime TimeNow();

// Conversions with the system clock (local time zone on the program's side).
TDateTime SystemClockToDateTime(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point DateTimeToSystemClock(TDateTime value);
// Conversions with UTC (no time zone applied).
TDateTime UnixMsToDateTimeUTC(std::int64_t unixMs);
std::int64_t DateTimeToUnixMsUTC(TDateTime value);

// Formats in the desktop runtime's notation: d dd m mm yy yyyy h hh n nn s ss z zzz,
// texts in double or single quotes are literal, '/' is the date separator '.', ':'
// is the time separator; any other character stands as it is.
std::string FormatDateTime(std::string_view pattern, TDateTime value);
