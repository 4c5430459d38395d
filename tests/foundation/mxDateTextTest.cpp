/*
 * Checks the helpers that turn text into dates, times, comparison bounds and filter conditions,
 * and those that turn values back into text. All but the last test run a table of cases through
 * one loop, each row giving a text and the expected outcome. Outputs are loaded beforehand with
 * values such as -1 or "stale", which no row expects, so a helper that leaves them unwritten on
 * failure is caught. Times are compared as whole milliseconds through Ms, because a TDateTime
 * keeps them as a fraction of a day. The last test changes the shared decimal separator and puts
 * it back.
 */
#include "foundation/mxDateText.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/FormatSettings.h"

namespace {

// Milliseconds of a value, so that times compare exactly.
std::int64_t Ms(TDateTime v) { return std::llround(v * kMSecsPerDay); }
// Builds the expected value from its parts, for example 10:30 as 37800000, and rounds it the same
// way as the parsed one.
std::int64_t Ms(int h, int m, int s, int ms) { return Ms(EncodeTime(h, m, s, ms)); }

TEST(ParseTime, CountOfNumbersDecidesTheirMeaning) {
    struct Case {
        std::string text;
        bool result;
        std::int64_t ms;
    };
    // Without a fraction the numbers fill up from the hours, so "10:30" is half past ten. With a
    // fraction the last number is the seconds, so "10:30.500" is ten minutes and 30.5 seconds.
    // Refused texts give the default, 7:00.
    const Case cases[] = {
        {"10", true, Ms(10, 0, 0, 0)},
        {"10:30", true, Ms(10, 30, 0, 0)},
        {"10:30:15", true, Ms(10, 30, 15, 0)},
        {"45.250", true, Ms(0, 0, 45, 250)},
        {"10:30.500", true, Ms(0, 10, 30, 500)},
        {"10:30:15.007", true, Ms(10, 30, 15, 7)},
        {"10:30:15.x", true, Ms(10, 30, 15, 0)},  // milliseconds that are no number count as 0
        {" 10 : 30 ", true, Ms(10, 30, 0, 0)},
        {"25:00", true, Ms(1, 0, 0, 0)},       // whole days are dropped
        {"10:xx:30", true, Ms(10, 30, 0, 0)},  // a piece that is no number is skipped
        {"1:2:3:4", false, Ms(7, 0, 0, 0)},
        {"abc", false, Ms(7, 0, 0, 0)},
        {"", false, Ms(7, 0, 0, 0)},
    };
    const TDateTime def = EncodeTime(7, 0, 0, 0);
    for (const Case& c : cases) {
        TDateTime value = -1;
        EXPECT_EQ(ParseTime(c.text, value, def), c.result) << c.text;
        EXPECT_EQ(Ms(value), c.ms) << c.text;
        // The variant that returns the value must agree with the first in every case, including
        // the default for a refused text.
        EXPECT_EQ(Ms(ParseTimeDef(c.text, def)), c.ms) << c.text;
    }
}

TEST(ParseTimeBound, OpenBoundsMoveByOneMillisecond) {
    struct Case {
        std::string text;
        bool result;
        std::int64_t ms;
    };
    // A round bracket excludes the time itself: "(" adds a millisecond and ")" takes one off,
    // which carries, as 5:30.999 becomes 5:31.000, and wraps at midnight to 23:59:59.999. Square
    // brackets change nothing. Unlike in ParseTime, "10:00" means ten minutes here, and failure
    // gives 0.
    const Case cases[] = {
        {"(10:00:00", true, Ms(10, 0, 0, 1)},
        {"00:00:00)", true, Ms(23, 59, 59, 999)},
        {"[10:00:00", true, Ms(10, 0, 0, 0)},
        {"10:00:00]", true, Ms(10, 0, 0, 0)},
        {"10:00:00", true, Ms(10, 0, 0, 0)},
        {"05:30.250", true, Ms(0, 5, 30, 250)},  // two numbers: minutes and seconds
        {"(05:30.999", true, Ms(0, 5, 31, 0)},
        {"12:00:00.500)", true, Ms(12, 0, 0, 499)},
        {"1:2:3:4", false, 0},
        {"(1:2", false, 0},  // not longer than 4 characters
        {"10:00", true, Ms(0, 10, 0, 0)},
        {"10000", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime value = -1;
        EXPECT_EQ(ParseTimeBound(c.text, value), c.result) << c.text;
        EXPECT_EQ(Ms(value), c.ms) << c.text;
    }
}

TEST(ParseDate, DayFirstOrYearFirst) {
    const TDateTime aug9 = EncodeDate(2019, 8, 9);
    struct Case {
        std::string text;
        bool result;
        TDateTime date;
    };
    // The number above 31 is the year, and its place decides between day first and year first. The
    // day must exist in that year: 29 February is refused for 2019 and accepted for 2020. Failure
    // gives 0.
    const Case cases[] = {
        {"09.08.2019", true, aug9},
        {"2019-08-09", true, aug9},
        {"9/8/2019", true, aug9},
        {"43686", true, 43686},  // one number is a day number
        {"1.2.3", false, 0},     // a year must be above 31
        {"31.02.2019", false, 0},
        {"2019-02-29", false, 0},
        {"2020-02-29", true, EncodeDate(2020, 2, 29)},
        {"1.2.2019.5", false, 0},
        {"", false, 0},
        {"date", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime date = -1;
        EXPECT_EQ(ParseDate(c.text, date), c.result) << c.text;
        EXPECT_EQ(date, c.date) << c.text;
    }
}

TEST(ParseDateTimeNumbers, DateThenTime) {
    struct Case {
        std::string text;
        bool result;
        TDateTime value;
    };
    // Stricter than ParseTime: the seconds must be present, and hour 24 is refused, not folded
    // back into the day. The year 19 and month 13 are refused as well.
    const Case cases[] = {
        {"2019-08-09 10:30:15", true, EncodeDate(2019, 8, 9) + EncodeTime(10, 30, 15, 0)},
        {"09.08.2019 10:30:15.250", true, EncodeDate(2019, 8, 9) + EncodeTime(10, 30, 15, 250)},
        {"09.08.2019 10:30", false, 0},
        {"09.08.2019 24:00:00", false, 0},
        {"09.08.19 10:30:15", false, 0},
        {"09.13.2019 10:30:15", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime value = -1;
        EXPECT_EQ(ParseDateTimeNumbers(c.text, value), c.result) << c.text;
        EXPECT_EQ(Ms(value), Ms(c.value)) << c.text;
    }
}

TEST(ParseCompareOperator, OperatorsAndOperands) {
    const TDateTime jan10 = EncodeDate(2019, 1, 10);
    struct Case {
        std::string text;
        bool result;
        std::string op;
        TDateTime date;
        int offset;
    };
    // A bracket in front makes a lower bound and one behind an upper bound; no operator means "=",
    // and "!" becomes "<>". A signed number is an offset in days, with the date left at 0, and a
    // sign alone stands for one day.
    const Case cases[] = {
        {"=2019-01-10", true, "=", jan10, 0},
        {"!2019-01-10", true, "<>", jan10, 0},
        {">=2019-01-10", true, ">=", jan10, 0},
        {">2019-01-10", true, ">", jan10, 0},
        {"<>2019-01-10", true, "<>", jan10, 0},
        {"<=2019-01-10", true, "<=", jan10, 0},
        {"<2019-01-10", true, "<", jan10, 0},
        {"[2019-01-10", true, ">=", jan10, 0},
        {"(2019-01-10", true, ">", jan10, 0},
        {"2019-01-10]", true, "<=", jan10, 0},
        {"2019-01-10)", true, "<", jan10, 0},
        {"2019-01-10", true, "=", jan10, 0},
        {"> '2019-01-10 12:00:00'", true, ">", jan10 + 0.5, 0},
        {">+", true, ">", 0, 1},
        {"<-", true, "<", 0, -1},
        {"+7", true, "=", 0, 7},
        {"<=-30", true, "<=", 0, -30},
        {"+x", false, "=", 0, 0},
        {">junk", false, ">", 0, 0},
        {"=", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        TDateTime date = -1;
        int offset = 99;
        std::string op = "stale";
        EXPECT_EQ(ParseCompareOperator(c.text, date, offset, op), c.result) << c.text;
        // The operator is reported even when the operand cannot be read, as ">junk" shows, so
        // callers must go by the result and not by a filled operator.
        EXPECT_EQ(op, c.op) << c.text;
        EXPECT_EQ(Ms(date), Ms(c.date)) << c.text;
        EXPECT_EQ(offset, c.offset) << c.text;
    }
}

TEST(DateRangeToFilter, BoundsAndOffsets) {
    struct Case {
        std::string text, lower, upper;
    };
    // An offset counts from the date of the other bound: +7 after 10 January gives the 17th, and
    // -7 before it gives the 3rd. An upper bound without an operator comes out as "=", not "<=". A
    // time of day adds the clock part with milliseconds.
    const Case cases[] = {
        {">=2019-01-10, <2019-02-01", ">=#2019-01-10#", "<#2019-02-01#"},
        {"[2019-01-10,+7", ">=#2019-01-10#", "=#2019-01-17#"},
        {"[2019-01-10,<+7", ">=#2019-01-10#", "<#2019-01-17#"},
        {">=-7,<2019-01-10", ">=#2019-01-03#", "<#2019-01-10#"},
        {">2019-01-10 12:30:00", ">#2019-01-10 12:30:00.000#", ""},
        {">2019-01-10,junk", ">#2019-01-10#", ""},
        {"junk,<2019-01-10", "", ""},  // nothing unless the from-bound reads
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string lower = "stale", upper = "stale";
        DateRangeToFilter(c.text, lower, upper);
        EXPECT_EQ(lower, c.lower) << c.text;
        EXPECT_EQ(upper, c.upper) << c.text;
    }
}

TEST(DateTexts, UserFormsAndPlainNumbers) {
    const TDateTime v = EncodeDate(2019, 8, 9) + EncodeTime(7, 5, 3, 42);
    EXPECT_EQ(DateToText(v), "09.08.2019");
    EXPECT_EQ(TimeToTextL(false, v), "07:05:03");
    EXPECT_EQ(TimeToTextL(true, v), "07:05:03.042");
    EXPECT_EQ(DateTimeToText(false, v), "09.08.2019 07:05:03");
    EXPECT_EQ(DateTimeToText(true, v), "09.08.2019 07:05:03.042");

    // The separator is a setting shared beyond this test, so it is kept here and restored at the
    // end; otherwise later code would go on writing commas.
    const char previous = FormatDecimalSeparator();
    SetFormatDecimalSeparator(',');
    // Zero and negative values are not shown as dates but as plain numbers with the separator just
    // set. That holds with and without milliseconds, and a tiny value takes the exponent form.
    EXPECT_EQ(DateToText(0), "0");
    EXPECT_EQ(DateToText(-1.5), "-1,5");
    EXPECT_EQ(DateTimeToText(true, -0.25), "-0,25");
    EXPECT_EQ(DateTimeToText(false, -1e-20), "-1E-20");
    SetFormatDecimalSeparator(previous);
}

}  // namespace
