#pragma once
// The date bounds of the list filters: a period kind counted back from today (the kinds of the
// period combo boxes: 0 to 6 days, 7 a month of 30 days, 8 everything), or a date range kept
// with the window's settings. Twice today's day number stands for an end without upper limit.
// Today is read from the process clock (platform/Clock.h).

#include <cstdint>

#include "platform/DateTime.h"

// A date range as the windows keep it: two day numbers, an end of 0 having no upper limit.
struct TPeriodRange {
    double begin = 0;
    double end = 0;
};

// Kinds 0 to 6: that many days; 7: 30; any other kind (8 = everything): -1.
std::int32_t PeriodDays(std::int32_t kind);
// Today minus the kind's days, never below day 0 (so every kind without days starts at 0).
TDateTime PeriodStartDate(std::int32_t kind);
// With useRange the range (its end 0 becoming twice today); otherwise PeriodStartDate(kind)
// up to twice today.
void GetPeriodDates(bool useRange, std::int32_t kind, const TPeriodRange& range, TDateTime& begin, TDateTime& end);
