/*
 * Checks the date and time helpers against fixed expected values: writing and reading ISO texts,
 * month bounds, field-wise comparison, cutting a time to the minute, and turning 32-bit flags into
 * text and back. A moment is a number of days with the time of day as its fraction, so inputs are
 * built by adding an encoded time to an encoded date. Values read back with a time part are
 * compared in whole milliseconds. Only the month bounds depend on the clock.
 */
#include "foundation/mxDates.h"

#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A day fraction such as 07:05:03.042 has no exact binary form, so two ways to the same moment may
// differ in the last bits. Rounding rather than cutting keeps a value just below a millisecond
// from falling to the one before.
std::int64_t Ms(TDateTime v) { return std::llround(v * kMSecsPerDay); }

const TDateTime kAug9 = EncodeDate(2019, 8, 9);
// One-digit fields and a two-digit millisecond count make missing zero padding show in the texts.
const TDateTime kAug9At = kAug9 + EncodeTime(7, 5, 3, 42);

TEST(ISOTexts, Written) {
    EXPECT_EQ(DateTimeToISO(kAug9At), "2019-08-09T07:05:03.042");
    EXPECT_EQ(DateTimeToISO(kAug9), "2019-08-09T00:00:00.000");
    EXPECT_EQ(TimeToISO(kAug9At), "07:05:03.042");
    EXPECT_EQ(TimeToText(false, kAug9At), "07:05:03");
    EXPECT_EQ(TimeToText(true, kAug9At), "07:05:03.042");
    EXPECT_EQ(DateToISO(kAug9At), "2019-08-09");
    EXPECT_EQ(DateTimeToISOText(kAug9At), "2019-08-09 07:05:03.042");
    // Unlike DateTimeToISO, this form leaves out the time at exact midnight; a single millisecond
    // brings it back in full.
    EXPECT_EQ(DateTimeToISOText(kAug9), "2019-08-09");
    EXPECT_EQ(DateTimeToISOText(kAug9 + EncodeTime(0, 0, 0, 1)), "2019-08-09 00:00:00.001");
}

TEST(ISOToDateTime, DateTimeDateOnlyAndTimeOnly) {
    struct Case {
        std::string text;
        TDateTime value;
    };
    const Case cases[] = {
        {"2019-08-09T07:05:03.042", kAug9At},
        {"  2019-08-09T07:05:03.042 ", kAug9At},
        {"2019-08-09", kAug9},                      // date only: midnight
        {"07:05:03.042", EncodeTime(7, 5, 3, 42)},  // time only: a fraction of a day
        {"10:30", EncodeTime(10, 30, 0, 0)},
        {"2019-08-09T", kAug9},
        {"T10:30", EncodeTime(10, 30, 0, 0)},
        {"2019-02-30T10:30", EncodeTime(10, 30, 0, 0)},  // the part that reads is kept
        {"2019-08-09 07:05:03", 0},                      // a blank is no separator here: six numbers make no date
        {"20190809", 0},
        {"", 0},
        {"garbage", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Ms(ISOToDateTime(c.text)), Ms(c.value)) << c.text;
}

TEST(ISOToDateTime, ExTakesBlankTabAndNoBreakSpace) {
    // The no-break space takes two bytes in UTF-8, so the separators are strings, not single
    // characters.
    for (const char* sep : {"T", " ", "\t", "\u00A0"}) {
        const std::string text = std::string("2019-08-09") + sep + "07:05:03.042";
        EXPECT_EQ(Ms(ISOToDateTimeEx(text)), Ms(kAug9At)) << text;
        EXPECT_EQ(ISOToDate(text), kAug9) << text;
        EXPECT_EQ(Ms(ISOToTime(text)), Ms(EncodeTime(7, 5, 3, 42))) << text;
    }
    EXPECT_EQ(Ms(ISOToDateTimeEx("09.08.2019 10:00")), Ms(kAug9 + EncodeTime(10, 0, 0, 0)));
    EXPECT_EQ(ISOToDateTimeEx("09.08.2019"), 0);  // neither "-" nor ":" without a separator
    EXPECT_EQ(ISOToDate("12:00"), 0);
}

TEST(Months, FirstLastAndLengths) {
    // Both ends are of the month of the clock: they are read within one day.
    testsupport::OnOneDay([] { return std::to_string(static_cast<long>(Now())); },
                          [] {
                              const TDateTime first = FirstDayOfMonth();
                              const TDateTime last = LastDayOfMonth();
                              int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
                              DecodeDate(first, y1, m1, d1);
                              DecodeDate(last, y2, m2, d2);
                              EXPECT_EQ(d1, 1);
                              EXPECT_EQ(first, DateOf(first));
                              EXPECT_EQ(last, DateOf(last));
                              EXPECT_EQ(y1, y2);
                              EXPECT_EQ(m1, m2);
                              EXPECT_EQ(d2, DaysInMonth(y2, m2));
                              EXPECT_LE(first, Now());
                              // The last day is held as its midnight, so during that day Now() is
                              // already past it; one day more gives the month's end.
                              EXPECT_GE(last + 1, Now());
                          });

    EXPECT_EQ(DaysInMonth(2019, 2), 28);
    EXPECT_EQ(DaysInMonth(2020, 2), 29);
    // A century year is a leap year only when 400 divides it: 2000 is one, 1900 is not.
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2019, 4), 30);
    EXPECT_EQ(DaysInMonth(2019, 12), 31);
    EXPECT_EQ(DaysInMonth(2019, 13), 0);
}

// The result is the signed difference of the first field, from year down to second, in which the
// two differ; smaller fields no longer count. January 2021 against December 2019 gives 2, and
// 10:00 against 12:59 gives -2. The number has no fixed unit.
TEST(CompareDateTimes, FirstDifferingFieldMillisecondsIgnored) {
    const auto at = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
    };
    EXPECT_EQ(CompareDateTimes(at(2019, 8, 9, 10, 0, 0, 0), at(2019, 8, 9, 10, 0, 0, 999)), 0);
    EXPECT_EQ(CompareDateTimes(at(2021, 1, 1, 0, 0, 0, 0), at(2019, 12, 31, 0, 0, 0, 0)), 2);
    EXPECT_EQ(CompareDateTimes(at(2019, 3, 9, 0, 0, 0, 0), at(2019, 8, 30, 0, 0, 0, 0)), -5);
    EXPECT_EQ(CompareDateTimes(at(2019, 8, 9, 0, 0, 0, 0), at(2019, 8, 2, 23, 0, 0, 0)), 7);
    EXPECT_EQ(CompareDateTimes(at(2019, 8, 9, 10, 0, 0, 0), at(2019, 8, 9, 12, 59, 0, 0)), -2);
    EXPECT_EQ(CompareDateTimes(at(2019, 8, 9, 10, 30, 0, 0), at(2019, 8, 9, 10, 20, 50, 0)), 10);
    EXPECT_EQ(CompareDateTimes(at(2019, 8, 9, 10, 30, 1, 0), at(2019, 8, 9, 10, 30, 59, 0)), -58);
}

TEST(TimeToHourMinute, CutsSecondsAndDate) {
    EXPECT_EQ(Ms(TimeToHourMinute(kAug9At)), Ms(EncodeTime(7, 5, 0, 0)));
    // The last millisecond of the day must be cut, not rounded up to midnight.
    EXPECT_EQ(Ms(TimeToHourMinute(EncodeTime(23, 59, 59, 999))), Ms(EncodeTime(23, 59, 0, 0)));
}

TEST(Flags, TextBitZeroFirst) {
    EXPECT_EQ(FlagsToText(0), std::string(32, '0'));
    // The text mirrors the usual binary notation: bits 0, 2 and 31 are set, so the ones stand at
    // positions 0, 2 and 31.
    EXPECT_EQ(FlagsToText(0x80000005u), "10100000000000000000000000000001");
    const struct {
        std::string text;
        std::uint32_t flags;
    } cases[] = {
        {"101", 5},
        {"10100000000000000000000000000001", 0x80000005u},
        {"1x1", 1},  // reading stops at the first other character
        {"", 0},
        {"0000000000000000000000000000000011", 0},  // beyond 32 characters nothing is read
        {"11111111111111111111111111111111", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToFlags(c.text), c.flags) << c.text;
    for (std::uint32_t v : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) EXPECT_EQ(TextToFlags(FlagsToText(v)), v);
}

}  // namespace
