/*
 * Checks how a period kind becomes a number of days and a start date, and how a begin and end pair
 * is chosen from a kind or from given dates. A driven clock fixes today for the whole test.
 */
#include "ui/controls/PeriodDates.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

// Today is the driven clock's, so no run crosses midnight between two readings.
TEST(PeriodDates, KindsCountBackFromToday) {
    ManualClock clock;
    const TDateTime today = DateOf(ClockDateTime());
    const struct {
        int kind;
        int days;
    } cases[] = {{0, 0}, {1, 1}, {6, 6}, {7, 30}, {8, -1}, {9, -1}, {-1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(PeriodDays(c.kind), c.days) << c.kind;
        EXPECT_EQ(PeriodStartDate(c.kind), c.days < 0 ? 0 : today - c.days) << c.kind;
    }

    TDateTime begin = -1, end = -1;
    // Kind 9 has no day count, so the period opens at 0; its end is twice today's number, far in
    // the future.
    GetPeriodDates(false, 9, {5, 6}, begin, end);
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, today * 2);
    GetPeriodDates(false, 7, {5, 6}, begin, end);
    EXPECT_EQ(begin, today - 30);
    EXPECT_EQ(end, today * 2);
    GetPeriodDates(true, 7, {43000, 43010.5}, begin, end);
    EXPECT_EQ(begin, 43000);
    EXPECT_EQ(end, 43010.5);
    // A zero end in a given pair means an open end.
    GetPeriodDates(true, 7, {43000, 0}, begin, end);
    EXPECT_EQ(begin, 43000);
    EXPECT_EQ(end, today * 2);
}

}  // namespace
