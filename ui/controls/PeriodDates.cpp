/*
 * Turns a period kind or a stored range into a begin and an end day, reading today from the clock
 * at each call.
 */
#include "ui/controls/PeriodDates.h"

#include <algorithm>

#include "platform/Clock.h"

namespace {

TDateTime TodayByClock() { return DateOf(ClockDateTime()); }

}  // namespace

std::int32_t PeriodDays(std::int32_t kind) {
    if (kind >= 0 && kind <= 6) return kind;
    return kind == 7 ? 30 : -1;
}

TDateTime PeriodStartDate(std::int32_t kind) {
    const std::int32_t days = PeriodDays(kind);
    if (days < 0) return 0;
    // With today at 45000, kind 7 starts at 44970 and kind 0 at 45000 itself.
    return std::max(TodayByClock() - days, 0.0);
}

void GetPeriodDates(bool useRange, std::int32_t kind, const TPeriodRange& range, TDateTime& begin, TDateTime& end) {
    const TDateTime noUpperLimit = TodayByClock() * 2;
    if (useRange) {
        begin = range.begin;
        end = range.end == 0 ? noUpperLimit : range.end;
        return;
    }
    begin = PeriodStartDate(kind);
    end = noUpperLimit;
}
