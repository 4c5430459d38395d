/*
 * Checks the conversions between text and numbers, mostly by running tables of cases and printing
 * the input text when one fails. The scanning parsers pick numbers out of arbitrary text and
 * return how many they found, while the strict conversions need the whole text to be one number
 * and throw std::runtime_error otherwise. The decimal separator is shared by the whole program, so
 * tests that change it do so under a scope object that puts the old one back. Outputs are often
 * filled with a wrong value first, so that a call which leaves them untouched fails.
 */
#include "foundation/mxNumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "foundation/FormatSettings.h"

namespace {

// Sets the program's decimal separator for one test and puts the previous one back.
class SeparatorScope {
public:
    // The member initialiser reads the old separator before the body sets the new one. The other
    // order would save the new character and restore nothing.
    explicit SeparatorScope(char c) : previous_(FormatDecimalSeparator()) { SetFormatDecimalSeparator(c); }
    ~SeparatorScope() { SetFormatDecimalSeparator(previous_); }

private:
    char previous_;
};

TEST(IntToText, Decimal) {
    EXPECT_EQ(IntToText(0), "0");
    // The first value is the lowest 32-bit integer, whose magnitude has no positive 32-bit
    // counterpart. The next one needs more than 32 bits, so the argument must not be narrowed.
    EXPECT_EQ(IntToText(-2147483648LL), "-2147483648");
    EXPECT_EQ(IntToText(9000000000LL), "9000000000");
}

TEST(ParseInts, ReadsEveryIntegerAsTheRuntimeParserDoes) {
    struct Case {
        std::string text;
        int base, start;
        TIntArray values;
    };
    // Base 0 chooses by prefix: "010" is octal 8, "0x10" is 16 and "9" is decimal. In base 10 a
    // leading zero means nothing, so "09" is 9. Values outside 32 bits stop at the nearest limit,
    // and a negative start counts as the beginning of the text.
    const Case cases[] = {
        {"09.08.2019", 10, 0, {9, 8, 2019}},
        {"2019-08-09", 10, 0, {2019, 8, 9}},  // the "-" after a number is skipped, not read as a sign
        {"a1b-2c", 10, 0, {1, -2}},
        {"  12   +7", 10, 0, {12, 7}},
        {"x10:20", 10, 2, {0, 20}},  // from byte 2: "0:20"
        {"ff 0x1A 10", 16, 0, {255, 26, 16}},
        {"0x", 16, 0, {0}},  // "0x" without digits is the number 0
        {"010 0x10 9", 0, 0, {8, 16, 9}},
        {"99999999999 -99999999999", 10, 0, {2147483647, -2147483647 - 1}},
        {"abc", 10, 0, {}},
        {"", 10, 0, {}},
        {"12", 10, 5, {}},
        {"12", 10, -3, {12}},
        {"12", 1, 0, {}},  // no such base
    };
    for (const Case& c : cases) {
        // The 99 shows that old contents are discarded, also when the text holds no number and the
        // result is an empty list.
        TIntArray values{99};
        EXPECT_EQ(ParseInts(c.text, values, c.base, c.start), static_cast<int>(c.values.size())) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

TEST(ParseFloats, FirstTwoNumbers) {
    struct Case {
        std::string text;
        int start;
        int count;
        double first, second;
    };
    // At most two numbers are read, so the 7 in the first case is not counted. An exponent without
    // digits is left out ("5e" is 5), overflow gives HUGE_VAL and underflow 0. Start 2 in "12 34"
    // begins at the blank, which leaves only 34.
    const Case cases[] = {
        {"1.5 -2.25e1 7", 0, 2, 1.5, -22.5},
        {"x=.5;y=3.", 0, 2, 0.5, 3.0},
        {"info 2", 0, 1, 2.0, 0.0},  // words such as "inf" and "nan" are no numbers
        {"1,5", 0, 2, 1.0, 5.0},     // "." is the only decimal point
        {"5e", 0, 1, 5.0, 0.0},
        {"1e999 1e-999", 0, 2, HUGE_VAL, 0.0},
        {"12 34", 2, 1, 34.0, 0.0},
        {"none", 0, 0, 0.0, 0.0},
        {"", 0, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // A number that is not found must come back as 0, not keep the -1.
        double first = -1, second = -1;
        EXPECT_EQ(ParseFloats(c.text, first, second, c.start), c.count) << c.text;
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

TEST(DecimalSeparator, NormalisedToTheProgramsSeparator) {
    // The scope also undoes the direct change to '.' further down, because its destructor restores
    // the separator found on entry.
    SeparatorScope scope(',');
    EXPECT_EQ(NormalizeDecimalSeparator("1.5;2,5"), "1,5;2,5");
    SetFormatDecimalSeparator('.');
    EXPECT_EQ(NormalizeDecimalSeparator("1.5;2,5"), "1.5;2.5");
}

TEST(TextToFloat, EitherSeparatorWhateverTheSetting) {
    for (char separator : {'.', ','}) {
        SeparatorScope scope(separator);
        EXPECT_DOUBLE_EQ(TextToFloat("1.5"), 1.5);
        EXPECT_DOUBLE_EQ(TextToFloat(" -1,25 "), -1.25);
        EXPECT_DOUBLE_EQ(TextToFloat("2,5E3"), 2500.0);
        EXPECT_DOUBLE_EQ(TextToFloat(".5"), 0.5);
    }
    // The C function strtod would accept "inf", "nan" and "0x10" and stop quietly at the second
    // point of "1.2.3", so these cases demand more than a plain call to it.
    for (const char* bad : {"", " ", "abc", "1.2.3", "1 000", "1,5x", "inf", "nan", "--1", "0x10"})
        EXPECT_THROW(TextToFloat(bad), std::runtime_error) << bad;
}

TEST(TextToCurr, ExactToFourDecimals) {
    struct Case {
        std::string text;
        std::int64_t raw;
    };
    // The raw value is the amount times 10000, and ties go to the even neighbour: "0.00015" is 1.5
    // units and becomes 2, "25E-5" is 2.5 units and also becomes 2. The last two cases are the
    // limits of a 64-bit integer.
    const Case cases[] = {
        {"1", 10000},
        {"-0,5", -5000},
        {"123456789012345.6789", 1234567890123456789LL},  // beyond what a double holds exactly
        {"0.00005", 0},                                   // half to even
        {"0.00015", 2},
        {"0.000151", 2},
        {"-0.00025", -2},
        {"1.5e2", 1500000},
        {"25E-5", 2},
        {" 7 ", 70000},
        {"922337203685477.5807", 9223372036854775807LL},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(TextToCurr(c.text).raw, c.raw) << c.text;
    // "922337203685477.5808" is one unit above the largest raw value, so it must throw, not wrap
    // to a negative amount.
    for (const char* bad : {"", "x", "1.2.3", "922337203685477.5808", "1e20", "1e", "1 5", "+-1"})
        EXPECT_THROW(TextToCurr(bad), std::runtime_error) << bad;
    EXPECT_EQ(TextToCurrDef("12,34", Currency::FromInt(-1)).raw, 123400);
    EXPECT_EQ(TextToCurrDef("twelve", Currency::FromInt(-1)).raw, -10000);
    EXPECT_EQ(TextToCurrDef("1000000000000", Currency::FromInt(-1)), Currency::FromInt(1000000000000LL));
}

TEST(NormalizeNumberText, DropsBlanksAndMapsLetters) {
    SeparatorScope scope(',');
    struct Case {
        std::string text, result;
        int separatorPos, exponentPos;
    };
    // Positions count from 1 in the cleaned text, and 0 means absent. With several candidates the
    // first one counts: "1,2,3e4E5" has separators at 2 and 4 and exponents at 6 and 8, and 2 and
    // 6 are reported.
    const Case cases[] = {
        {" 1\u00A0234.5 ", "1234,5", 5, 0},
        {"1,5е3", "1,5e3", 2, 4},    // Cyrillic е
        {"2.5Е-3", "2,5E-3", 2, 4},  // Cyrillic Е
        {"7", "7", 0, 0},
        {"", "", 0, 0},
        {"1.2.3e4E5", "1,2,3e4E5", 2, 6},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int separatorPos = -1, exponentPos = -1;
        NormalizeNumberText(text, separatorPos, exponentPos);
        EXPECT_EQ(text, c.result) << c.text;
        EXPECT_EQ(separatorPos, c.separatorPos) << c.text;
        EXPECT_EQ(exponentPos, c.exponentPos) << c.text;
    }
}

TEST(ParsePortSSL, Cases) {
    struct Case {
        std::string text;
        bool result;
        int port;
        bool ssl;
    };
    // The S may stand before or after the number, in either case. On failure the port is 0 and ssl
    // is false, even for "S0", where the mark itself was present.
    const Case cases[] = {
        {"443s", true, 443, true},     {"S8443", true, 8443, true}, {" 80 ", true, 80, false},
        {"443 S", true, 443, true},    {"S0", false, 0, false},  // port 0 names no service
        {"0", false, 0, false},        {"-5", false, 0, false},     {"65536", false, 0, false},
        {"65535", true, 65535, false}, {"abc", false, 0, false},    {"S", false, 0, false},
        {"", false, 0, false},
    };
    for (const Case& c : cases) {
        int port = -1;
        // Starting from the opposite of the expected flag proves that the call writes it on
        // failure too.
        bool ssl = !c.ssl;
        EXPECT_EQ(ParsePortSSL(c.text, port, ssl), c.result) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(ssl, c.ssl) << c.text;
    }
}

}  // namespace
