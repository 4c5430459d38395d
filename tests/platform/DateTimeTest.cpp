/*
 * Checks the conversions between calendar dates, times and a floating-point day number whose whole
 * part counts days from 30.12.1899 and whose fraction is the time of day. Known values are encoded
 * and decoded again, then the edges are tried: impossible dates, rounding, negative and
 * out-of-range values. The last tests cover the system clock, format patterns and weekdays.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DateTime, EncodeKnownDays) {
    struct Case {
        int y, m, d;
        double value;
    };
    const Case cases[] = {
        {1899, 12, 30, 0},    {1899, 12, 31, 1},   {1900, 1, 1, 2},    {1970, 1, 1, 25569},
        {2000, 2, 29, 36585}, {2019, 8, 9, 43686}, {1899, 12, 29, -1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
        int y = 0, m = 0, d = 0;
        DecodeDate(c.value, y, m, d);
        // Packing the date into one number, such as 20190809, compares all three parts at once.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

TEST(DateTime, RejectsDatesAndTimesThatDoNotExist) {
    TDateTime v = 0;
    EXPECT_FALSE(TryEncodeDate(2019, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2019, 13, 1, v));
    EXPECT_FALSE(TryEncodeDate(2019, 4, 31, v));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
    // 1900 is divisible by 100 but not by 400, so unlike 2000 it has no 29 February.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
    EXPECT_THROW(EncodeDate(2019, 2, 30), std::runtime_error);
}

TEST(DateTime, DecodeRoundsToMillisecondsAndCarriesIntoTheNextDay) {
    // The extra 0.6 ms rounds 23:59:59.999 up to midnight, which has to carry through day, month
    // and year.
    const TDateTime v = EncodeDate(2020, 12, 31) + EncodeTime(23, 59, 59, 999) + 0.6 / kMSecsPerDay;
    const DateTimeParts p = DecodeDateTime(v);
    EXPECT_EQ(p.year, 2021);
    EXPECT_EQ(p.month, 1);
    EXPECT_EQ(p.day, 1);
    EXPECT_EQ(p.hour + p.min + p.sec + p.msec, 0);
}

TEST(DateTime, NegativeValuesKeepTheAbsoluteTime) {
    // The whole part -1 gives 29.12.1899, and the fraction 0.25 still counts forward from
    // midnight, so the hour is 6 and not 18.
    const DateTimeParts p = DecodeDateTime(-1.25);
    EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 18991229);
    EXPECT_EQ(p.hour, 6);
}

TEST(DateTime, ValuesOutsideTheCalendarDecodeToDayZero) {
    // 3e6 lies past the end of year 9999 and -7e5 before year 1; the huge values and NaN could not
    // be turned into a day number at all.
    for (double v : {1e300, -1e300, 3e6, -7e5, std::nan("")}) {
        const DateTimeParts p = DecodeDateTime(v);
        EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 18991230) << v;
        EXPECT_EQ(FormatDateTime("hh:nn", v), "00:00") << v;
    }
    EXPECT_EQ(DecodeDateTime(EncodeDate(9999, 12, 31)).year, 9999);
    EXPECT_EQ(DecodeDateTime(EncodeDate(1, 1, 1)).year, 1);
}

TEST(DateTime, SystemClockRoundTrip) {
    const TDateTime v = EncodeDate(2024, 7, 15) + EncodeTime(13, 45, 12, 345);
    // Half a millisecond is the largest error that rounding to whole milliseconds can cause.
    EXPECT_NEAR(SystemClockToDateTime(DateTimeToSystemClock(v)), v, 0.5 / kMSecsPerDay);
    EXPECT_EQ(DateTimeToUnixMsUTC(UnixMsToDateTimeUTC(1700000000123LL)), 1700000000123LL);
    // Now reads the system clock: between two readings of it (a millisecond either way for the
    // rounding of the conversion).
    const TDateTime before = SystemClockToDateTime(std::chrono::system_clock::now());
    const TDateTime now = Now();
    const TDateTime after = SystemClockToDateTime(std::chrono::system_clock::now());
    EXPECT_GE(now, before - 1.0 / kMSecsPerDay);
    EXPECT_LE(now, after + 1.0 / kMSecsPerDay);
}

TEST(DateTime, FormatPatterns) {
    const TDateTime v = EncodeDate(2019, 8, 9) + EncodeTime(7, 5, 3, 42);
    EXPECT_EQ(FormatDateTime("dd\".\"mm\".\"yyyy hh\":\"nn\":\"ss\".\"zzz", v), "09.08.2019 07:05:03.042");
    EXPECT_EQ(FormatDateTime("yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss", v), "2019-08-09T07:05:03");
    EXPECT_EQ(FormatDateTime("d/m/yy h:n:s", v), "9.8.19 7:5:3");
    EXPECT_EQ(FormatDateTime("'at' hh", v), "at 07");
}

TEST(DateTime, DayOfWeek) {
    EXPECT_EQ(DecodeDateTime(EncodeDate(2026, 12, 12)).dayOfWeek, 7);  // Saturday
    EXPECT_EQ(DecodeDateTime(EncodeDate(2026, 12, 13)).dayOfWeek, 1);  // Sunday
}

}  // namespace
