#pragma once
// The date and time texts of the trading messages: "dd.mm.yyyy hh:nn[:ss]" as the masked edits
// show them, and the compact "yyyymmddhhnnss"; and the program's date and number formats that
// the client sets at start.

#include <string_view>

#include "platform/DateTime.h"

// 0 for the empty date mask ".  ."; otherwise tuz_StrToDate (ui/controls/Tu_ed1.h) of the
// text, plus the time after its first blank unless that is empty or the time separator alone
// (the empty time mask), read by tuz_StrToTime. Raises what those two raise.
TDateTime tuz_StrToDateTime(std::string_view text);
// 0 for an empty text; otherwise the date of characters 1-4, 5-6, 7-8 and the time of 9-10,
// 11-12, 13-14. Raises for a part that is no integer and for a date or time that does not
// exist.
TDateTime tuz_StrToDateTimeCompact(std::string_view text);
// The decimal separator '.' and the time separator ':'. The date separator '.' and the
// formats dd.mm.yyyy and hh:mm are the program's fixed ones (FormatDateTime, platform/DateTime.h).
void tuz_SetDateFormats();
