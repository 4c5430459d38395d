#pragma once
// Dates and times of day as text: the lenient parsers of times, time bounds and dates, the
// comparison bounds of date filters, and the dd.mm.yyyy texts shown to the user. Values are
// TDateTime (days since 1899-12-30, the fraction being the time of day). The ISO texts live
// in mxDates.h.

#include <string>
#include <string_view>

#include "platform/DateTime.h"

// A time of day from up to three ":"-separated integers and milliseconds after the first ".":
// without "." the numbers are hours[:minutes[:seconds]]; with "." they are seconds,
// minutes:seconds or hours:minutes:seconds, plus the milliseconds (0 when not a number).
// "10:30" is 10 h 30 min, "10:30.500" is 10 min 30.5 s. The value is the fraction of a day
// (whole days dropped). With any other count of numbers value is def and the answer false.
bool ParseTime(std::string_view text, TDateTime& value, TDateTime def);
TDateTime ParseTimeDef(std::string_view text, TDateTime def);

// A bound of a time range, longer than 4 characters: "[t" or "t]" closed; "(t" one millisecond
// after t, "t)" one millisecond before t (only the first of these four forms that applies is
// taken). t is minutes:seconds or hours:minutes:seconds with optional ".milliseconds". The
// value wraps within the day, so "00:00:00)" is 23:59:59.999. False (value 0) otherwise.
bool ParseTimeBound(std::string_view text, TDateTime& value);

// The base-10 integers of the text: one is a day number as it stands; three are day, month,
// year when the first is below 32 (the year must then be above 31), else year, month, day.
// "09.08.2019" and "2019-08-09" give the same date. False (date 0) for a date that does not
// exist or another count.
bool ParseDate(std::string_view text, TDateTime& date);
// At least six integers: a date in either order as ParseDate reads three, then hours, minutes,
// seconds and an optional seventh for milliseconds. True when date and time exist.
bool ParseDateTimeNumbers(std::string_view text, TDateTime& value);

// A comparison bound of a filter: a leading "=", "!", ">=", ">", "<>", "<=", "<", "[", "(" or a
// trailing "]", ")" gives the operator ("=", "<>", ">=", ">", "<>", "<=", "<", ">=", ">", "<=",
// "<"); otherwise "=" with the whole text. The value text (unquoted) is a day offset ("+" 1,
// "-" -1, "+n", "-n") or an ISO date or date-time above 0. True when a non-zero offset or a
// date was found; date and offset are 0 otherwise. Needs at least 2 characters.
bool ParseCompareOperator(std::string_view text, TDateTime& date, int& offset, std::string& op);
// A filter range "from,to" of two such bounds to the conditions on a date field, each written
// as operator + "#" + DateTimeToISOText(date) + "#". A bound given as an offset counts from the
// other bound's date. Both empty unless the from-bound reads.
void DateRangeToFilter(std::string_view text, std::string& lower, std::string& upper);

// dd.mm.yyyy for values above 0, otherwise the plain number text of the value.
std::string DateToText(TDateTime date);
// hh:nn:ss, with ".zzz" when withMs.
std::string TimeToTextL(bool withMs, TDateTime time);
// dd.mm.yyyy hh:nn:ss (with ".zzz" when withMs) for values above 0, otherwise the plain number.
std::string DateTimeToText(bool withMs, TDateTime value);
