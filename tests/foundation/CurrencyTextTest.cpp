/*
 * Checks how currency amounts become text, in general, fixed, grouped and masked form, and how
 * text is read back with a default for input that does not convert. Amounts are whole numbers of
 * ten-thousandths, so the tables set raw integers beside the expected texts. The separators and
 * the currency symbol are settings of the whole program; small guard objects change a separator
 * for one scope and restore it at the end.
 */
#include "foundation/CurrencyText.h"

#include "foundation/FormatSettings.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// The argument is the raw count: 15000 stands for 1.5 and 1 for 0.0001.
Currency C(std::int64_t tenThousandths) { return Currency::FromRaw(tenThousandths); }

// The thousands separators that grouped texts are checked with: a blank and the no-break
// space of a Russian locale (two UTF-8 bytes).
const std::initializer_list<const char*> kThousandSeparators = {" ", "\u00A0"};

// Sets the program's thousands separator for one test and restores it.
class ThousandSeparator {
public:
    // The old separator is read in the initializer, before the body replaces it. Nested guards
    // undo their changes in reverse order, so each one restores what it found.
    explicit ThousandSeparator(const std::string& s) : previous_(FormatThousandSeparator()) {
        SetFormatThousandSeparator(s);
    }
    ~ThousandSeparator() { SetFormatThousandSeparator(previous_); }

private:
    std::string previous_;
};

// Sets the program's decimal separator for one test and restores it.
class DecimalSeparator {
public:
    explicit DecimalSeparator(char c) : previous_(FormatDecimalSeparator()) { SetFormatDecimalSeparator(c); }
    ~DecimalSeparator() { SetFormatDecimalSeparator(previous_); }

private:
    char previous_;
};

TEST(CurrencyText, GeneralFormat) {
    DecimalSeparator dot('.');
    struct Case {
        std::int64_t raw;
        const char* text;
    };
    // The two limits need all 19 digits. INT64_MIN has no positive counterpart in 64 bits, so its
    // sign cannot simply be taken off by negating it.
    const Case cases[] = {
        {0, "0"},      {15000, "1.5"},  {-12345678, "-1234.5678"},           {1000000, "100"},
        {1, "0.0001"}, {-1, "-0.0001"}, {INT64_MAX, "922337203685477.5807"}, {INT64_MIN, "-922337203685477.5808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CurrToStrNoSymbol(C(c.raw)), c.text) << c.raw;
        EXPECT_EQ(CurrToStrNoSymbol2(c.raw), c.text) << c.raw;
        // The general format ignores the digit count: with 2 asked for, -1234.5678 still shows
        // four decimals.
        EXPECT_EQ(CurrToStrFNoSymbol(TFloatFormat::ffGeneral, 2, C(c.raw)), c.text) << c.raw;
    }
}

TEST(CurrencyText, DotTextKeepsItsSeparatorWhateverTheProgramsIs) {
    DecimalSeparator comma(',');
    EXPECT_EQ(CurrToStrNoSymbol(C(-12345678)), "-1234,5678");
    EXPECT_EQ(CurrToStrDot(C(-12345678)), "-1234.5678");
    EXPECT_EQ(CurrToStrDot(C(1000000)), "100");
}

TEST(CurrencyText, FixedAndNumberFormats) {
    DecimalSeparator dot('.');
    for (const std::string sep : kThousandSeparators) {
        ThousandSeparator thousands(sep);
        struct Case {
            TFloatFormat format;
            int digits;
            std::int64_t raw;
            std::string text;
        };
        // The table is built inside the loop because the grouped texts contain the current
        // separator. Rounding comes before grouping: -9999999 is -999.9999, which becomes -1000
        // without decimals and so gains a separator. A request for 99 decimals is cut to 18.
        const Case cases[] = {
            {TFloatFormat::ffFixed, 2, 12345, "1.23"},
            {TFloatFormat::ffFixed, 2, 12350, "1.24"},  // half away from zero
            {TFloatFormat::ffFixed, 2, -12350, "-1.24"},
            {TFloatFormat::ffFixed, 0, 25000, "3"},
            {TFloatFormat::ffFixed, 2, -1, "0.00"},  // no sign on a value that rounds to zero
            {TFloatFormat::ffFixed, 6, 15000, "1.500000"},
            {TFloatFormat::ffFixed, 4, 12345678, "1234.5678"},
            {TFloatFormat::ffFixed, 99, 10000, "1." + std::string(18, '0')},
            {TFloatFormat::ffNumber, 2, 12345678910, "1" + sep + "234" + sep + "567.89"},
            {TFloatFormat::ffNumber, 0, -9999999, "-1" + sep + "000"},
            {TFloatFormat::ffNumber, 1, 5000, "0.5"},
        };
        for (const Case& c : cases) EXPECT_EQ(CurrToStrFNoSymbol(c.format, c.digits, C(c.raw)), c.text) << c.raw;
    }
}

TEST(CurrencyText, ProgramSeparatorAndNoCurrencySymbol) {
    DecimalSeparator comma(',');
    // No guard exists for the currency symbol, so it is saved and restored by hand. The checks
    // between are EXPECTs, which let the test run on to the restoring line even after a mismatch.
    const std::string symbol = FormatCurrencyString();
    SetFormatCurrencyString("руб.");
    EXPECT_EQ(CurrToStrNoSymbol(C(15000)), "1,5");
    EXPECT_EQ(CurrToStrFNoSymbol(TFloatFormat::ffFixed, 2, C(15000)), "1,50");
    EXPECT_EQ(FormatCurrNoSymbol("0.00", C(15000)), "1,50");
    EXPECT_EQ(FormatCurrencyString(), "руб.");
    SetFormatCurrencyString(symbol);
}

TEST(CurrencyText, FormatMasks) {
    DecimalSeparator dot('.');
    for (const std::string sep : kThousandSeparators) {
        ThousandSeparator thousands(sep);
        struct Case {
            const char* mask;
            std::int64_t raw;
            std::string text;
        };
        // The sections of a mask serve positive, negative and zero amounts. An empty negative
        // section uses the first one with a minus sign, while "(0)" supplies its own marks and
        // gets none. The section for zero is also chosen after rounding: raw 10 is 0.001, which is
        // zero at two decimals and gives "нет". Digits beyond the mask's places are kept, so "00"
        // shows 123456 in full.
        const Case cases[] = {
            {",#.##;;нет", 0, "нет"},
            {",#.##;;нет", 12345675000, "1" + sep + "234" + sep + "567.5"},
            {",#.##;;нет", 10, "нет"},  // rounds to zero
            {",#.##;;нет", -12345670, "-1" + sep + "234.57"},
            {",#;;нет", 12345000, "1" + sep + "235"},
            {",#;;нет", 9990000, "999"},
            {"0.00", 30000, "3.00"},
            {"#.##", 5000, ".5"},
            {"#", 0, ""},
            {"000", 70000, "007"},
            {"00", 1234560000, "123456"},
            {"0.0#", 12000, "1.2"},
            {"0.0#", 12340, "1.23"},
            {"\"$\"0", 50000, "$5"},
            {"0' шт.'", 50000, "5 шт."},
            {"0;(0)", -50000, "(5)"},
            {"0;(0);zero", 0, "zero"},
            {"0;;'-'", 0, "-"},
            {"", 15000, "1.5"},
        };
        for (const Case& c : cases) EXPECT_EQ(FormatCurrNoSymbol(c.mask, C(c.raw)), c.text) << c.mask << " " << c.raw;
    }
}

// The interface is Russian on a machine of any locale: digits are grouped by the Russian
// locale's non-breaking space until the program sets another separator.
TEST(CurrencyText, ThousandSeparatorIsTheRussianOneUntilSet) {
    // This sees the initial setting only as long as tests that ran earlier have restored the
    // separator, which is what the guard is for.
    EXPECT_EQ(FormatThousandSeparator(), "\u00A0");
    EXPECT_EQ(CurrToStrFNoSymbol(TFloatFormat::ffNumber, 0, C(12345670000)), "1\u00A0234\u00A0567");
    {
        ThousandSeparator comma(",");
        EXPECT_EQ(CurrToStrFNoSymbol(TFloatFormat::ffNumber, 0, C(12345670000)), "1,234,567");
    }
    EXPECT_EQ(FormatThousandSeparator(), "\u00A0");
}

TEST(CurrencyText, StrToCurrDefault) {
    DecimalSeparator dot('.');
    // No case converts to -77, so getting it back shows that the default was used and not a parsed
    // value.
    const Currency def = C(-77);
    struct Case {
        const char* text;
        bool converts;
        std::int64_t raw;
    };
    // Ties are rounded to even here, unlike in the fixed format: 0.00005 is half a unit and gives
    // 0, 0.00015 is one and a half and gives 2. One unit beyond either limit of the range would
    // not fit, as 922337203685477.5808 shows. 0e400 is still zero and converts, while 1e400
    // overflows. The raw value of a row that does not convert is not used.
    const Case cases[] = {
        {"1.5", true, 15000},
        {"  -2.25 ", true, -22500},
        {"+.5", true, 5000},
        {"5.", true, 50000},
        {"1e3", true, 10000000},
        {"25E-2", true, 2500},
        {"1.23456", true, 12346},
        {"0.00005", true, 0},  // a tie goes to the even neighbour
        {"0.00015", true, 2},
        {"0.000049999", true, 0},
        {"0.0000001", true, 0},
        {"0e400", true, 0},
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5808", true, INT64_MIN},
        {"922337203685477.5808", false, 0},
        {"1e400", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"abc", false, 0},
        {"1,5", false, 0},
        {"1.5x", false, 0},
        {"1e", false, 0},
        {"- 1", false, 0},
    };
    for (const Case& c : cases) {
        const Currency got = StrToCurrDefault(c.text, def);
        EXPECT_EQ(got.raw, c.converts ? c.raw : def.raw) << c.text;
        EXPECT_EQ(StrToCurrDefault2(c.text, def).raw, got.raw) << c.text;
    }
    // This guard lies inside the one above: it is destroyed first and brings back the dot, then
    // the outer one restores the original separator.
    DecimalSeparator comma(',');
    EXPECT_EQ(StrToCurrDefault("1,5", def).raw, 15000);
    EXPECT_EQ(StrToCurrDefault("1.5", def).raw, def.raw);
}

}  // namespace
