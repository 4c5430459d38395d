#pragma once
// ISO date and time texts, month arithmetic, comparison of date-times by their fields, and
// 32-bit flag sets as text (bit 0 first), as the settings files keep them. Values are
// TDateTime (days since 1899-12-30, the fraction being the time of day). None of these raises.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

// yyyy-mm-ddThh:nn:ss.zzz
std::string DateTimeToISO(TDateTime value);
// hh:nn:ss.zzz (the time of day); the settings file writes its times with it too.
std::string TimeToISO(TDateTime value);
// hh:nn:ss, with ".zzz" when withMs.
std::string TimeToText(bool withMs, TDateTime value);
// yyyy-mm-dd
std::string DateToISO(TDateTime value);
// yyyy-mm-dd hh:nn:ss.zzz when the value has a time of day (to the millisecond), else yyyy-mm-dd.
std::string DateTimeToISOText(TDateTime value);

// The trimmed text split at its first "T" into a date part and a time part, each read when it
// can be (ParseDate and ParseTime of mxDateText.h) and added; without "T" a text holding "-" is
// a date alone, otherwise one holding ":" a time alone, otherwise 0. So a date-only text gives
// midnight of that day and a time-only text a fraction of a day.
TDateTime ISOToDateTime(std::string_view text);
// The same, the date and time parts separated by the first "T", blank, tab or no-break space.
TDateTime ISOToDateTimeEx(std::string_view text);
// The whole days, or the time of day, of ISOToDateTimeEx.
TDateTime ISOToDate(std::string_view text);
TDateTime ISOToTime(std::string_view text);

// The first or last day of the current month by the local clock, at midnight.
TDateTime FirstDayOfMonth();
TDateTime LastDayOfMonth();
// 28 to 31 (leap years respected); 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// a - b in the first differing field among year, month, day, hour, minute, second
// (milliseconds ignored); 0 when all are equal.
int CompareDateTimes(TDateTime a, TDateTime b);
// The time of day cut to hours and minutes.
TDateTime TimeToHourMinute(TDateTime time);

// 32 characters, character i+1 "1" when bit i is set, else "0".
std::string FlagsToText(std::uint32_t flags);
// Bit i set when character i+1 is "1"; reading stops at the first character other than "0"
// or "1", and after 32 characters.
std::uint32_t TextToFlags(std::string_view text);
