/*
 * Pins down how a Variant converts between its kinds, and how the vartext parsers read text into
 * numbers, money and dates. The Variant conversions raise std::runtime_error for a value they
 * cannot represent, while the parsers return an empty optional. Money is compared through raw
 * units of 1/10000, so rounding and range limits are checked exactly and not through a double.
 */
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Variant, BlankStatesAreDistinct) {
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_TRUE(Variant::Null().IsNull());
    EXPECT_TRUE(Variant::Clear().IsClear());
    for (const Variant& v : {Variant(), Variant::Null(), Variant::Clear()}) {
        EXPECT_TRUE(v.IsBlank());
        EXPECT_EQ(v.ToString(), "");
    }
    EXPECT_FALSE(Variant::Clear().IsNull());
    EXPECT_FALSE(Variant::Clear().IsEmpty());
    // Blank kinds all print as an empty string, but equality still tells them apart.
    EXPECT_FALSE(Variant::Null() == Variant());
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    // Empty reads as zero; Null and Clear refuse numbers.
    EXPECT_EQ(Variant().ToInt(), 0);
    EXPECT_FALSE(Variant().ToBool());
    EXPECT_THROW(Variant::Null().ToInt(), std::runtime_error);
    EXPECT_THROW(Variant::Clear().ToDouble(), std::runtime_error);
    EXPECT_THROW(Variant::Null().ToDateTime(), std::runtime_error);
}

TEST(Variant, ConversionsBetweenKinds) {
    EXPECT_EQ(Variant(true).ToInt(), 1);
    EXPECT_EQ(Variant(true).ToString(), "True");
    EXPECT_EQ(Variant(2.5).ToInt(), 2);  // ties to even
    EXPECT_EQ(Variant(3.5).ToInt(), 4);
    // Raw 25000 is 2.5 and raw -35000 is -3.5; ties go to the even neighbour, giving 2 and -4.
    EXPECT_EQ(Variant(Currency::FromRaw(25000)).ToInt64(), 2);
    EXPECT_EQ(Variant(Currency::FromRaw(-35000)).ToInt64(), -4);
    EXPECT_EQ(Variant("  42 ").ToInt(), 42);
    // A comma and a point are both accepted as the decimal separator.
    EXPECT_EQ(Variant("1,5").ToDouble(), 1.5);
    EXPECT_EQ(Variant("1.6").ToInt(), 2);
    // In raw units this is 123456.5, which ties down to the even 123456; the next line's 123457.5
    // ties up to 123458.
    EXPECT_EQ(Variant("12.34565").ToCurrency(), Currency::FromRaw(123456));  // ties to even at the fifth decimal
    EXPECT_EQ(Variant("12.34575").ToCurrency(), Currency::FromRaw(123458));
    EXPECT_EQ(Variant("-0.00005").ToCurrency(), Currency::FromRaw(0));
    EXPECT_EQ(Variant("922337203685477.5807").ToCurrency(), Currency::FromRaw(INT64_MAX));
    // One raw unit above INT64_MAX has to raise and not wrap to a negative amount.
    EXPECT_THROW(Variant("922337203685477.5808").ToCurrency(), std::runtime_error);
    EXPECT_EQ(Variant(Currency::FromRaw(-15)).ToString(), "-0.0015");
    // The magnitude of INT64_MIN does not fit in int64_t, so formatting cannot simply negate the
    // raw value and print it.
    EXPECT_EQ(Variant(Currency::FromRaw(INT64_MIN)).ToString(), "-922337203685477.5808");
    EXPECT_EQ(Variant(0.1).ToString(), "0.1");
    EXPECT_EQ(Variant(1e20).ToString(), "1e+20");
    EXPECT_EQ(Variant(12345678901LL).ToString(), "12345678901");
    // The value is above 2147483647, so narrowing raises instead of dropping the high bits.
    EXPECT_THROW(Variant(12345678901LL).ToInt(), std::runtime_error);
    EXPECT_TRUE(Variant("TRUE").ToBool());
    EXPECT_FALSE(Variant("0").ToBool());
    EXPECT_THROW(Variant("maybe").ToBool(), std::runtime_error);
    EXPECT_DOUBLE_EQ(Variant("09.08.2019 13:45").ToDateTime(), EncodeDate(2019, 8, 9) + EncodeTime(13, 45, 0, 0));
    EXPECT_EQ(Variant::FromDateTime(EncodeDate(2019, 8, 9)).ToString(), "09.08.2019");
    // The time is printed only when the day has a fraction: 0.5 of a day is 12:00:00, while the
    // whole day above prints the date alone.
    EXPECT_EQ(Variant::FromDateTime(EncodeDate(2019, 8, 9) + 0.5).ToString(), "09.08.2019 12:00:00");
    EXPECT_THROW(Variant("abc").ToInt(), std::runtime_error);
    try {
        Variant("abc").ToDouble();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Variant.ToDouble: текст 'abc' не является числом");
    }
}

TEST(Variant, TextParsers) {
    EXPECT_FALSE(vartext::ParseInt(""));
    EXPECT_FALSE(vartext::ParseInt("1 2"));
    // An optional compares equal to 7 only if it holds a value, so a failed parse fails here too.
    EXPECT_EQ(vartext::ParseInt("+7"), 7);
    EXPECT_FALSE(vartext::ParseDouble("1e"));
    EXPECT_FALSE(vartext::ParseCurrency("."));
    EXPECT_FALSE(vartext::ParseCurrency("1.2.3"));
    EXPECT_EQ(vartext::ParseCurrency(".5"), Currency::FromRaw(5000));
    struct DateCase {
        const char* text;
        bool ok;
    };
    // A well-formed text is still refused when its value does not exist, as with hour 24 or 31
    // February, and so is a text with anything left over after the date.
    const DateCase dates[] = {
        {"2019-08-09", true},     {"09.08.2019", true}, {"9.8.2019", true},    {"2019-08-09T10:11:12.5", true},
        {"10:11", true},          {"24:00", false},     {"31.02.2019", false}, {"2019-8", false},
        {"09.08.2019 10", false}, {"2019/08/09", true}, {"", false},           {"09.08.2019x", false},
    };
    for (const DateCase& d : dates) EXPECT_EQ(vartext::ParseDateTime(d.text).has_value(), d.ok) << d.text;
    // The digits after the seconds are a decimal fraction, so ".5" means 500 milliseconds, not 5.
    EXPECT_DOUBLE_EQ(*vartext::ParseDateTime("2019-08-09T10:11:12.5"),
                     EncodeDate(2019, 8, 9) + EncodeTime(10, 11, 12, 500));
}

}  // namespace
