/*
 * Checks the text made from money amounts, per-lot sums and quantities with a unit, and the
 * splitting of price steps and codes. Amounts are integers counting ten-thousandths, so 12345678
 * is 1234.5678. The table tests pass every setting as an argument, while the preference and
 * per-lot tests call wrappers that read the process-wide TorgClientParams and TorgSessionValues(),
 * which the fixture resets first. Tests on the fixture run once for each thousands separator, with
 * T fitting the expected text to it; the last two tables depend on no shared state.
 */
#include "session/client/money_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "foundation/FormatSettings.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"

namespace {

// The program's separators, the preferences and the session values as each test sets them,
// restored afterwards.
class MoneyFormatTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        SetFormatDecimalSeparator('.');
        SetFormatThousandSeparator(GetParam());
        TorgClientParams = TTorgClientParams{};
        TorgSessionValues() = TTorgSessionValues{};
        // The wrappers divide by this value, so 1 leaves amounts as they are: 15000 prints as 1.50
        // until a test sets another.
        TorgSessionValues().SetCen(1.0);
    }
    void TearDown() override {
        SetFormatDecimalSeparator(decimal_);
        SetFormatThousandSeparator(thousand_);
        TorgClientParams = params_;
        TorgSessionValues() = session_;
    }
    // The expected text with each '_' standing for the thousands separator.
    static std::string T(std::string text) {
        std::string out;
        // Appends a string, not a char, because the no-break space takes two bytes in UTF-8.
        for (char c : text) out += c == '_' ? std::string(GetParam()) : std::string(1, c);
        return out;
    }

private:
    // These initialisers run while the fixture object is built, before SetUp overwrites the
    // globals. Saving them any later would record the test's own values and restore those.
    const char decimal_ = FormatDecimalSeparator();
    const std::string thousand_ = FormatThousandSeparator();
    const TTorgClientParams params_ = TorgClientParams;
    const TTorgSessionValues session_ = TorgSessionValues();
};

TEST_P(MoneyFormatTest, MoneyFormat) {
    struct Case {
        char kind;
        bool main, conv;
        std::int64_t amount, limit;
        double divisor;
        std::int32_t decimals;
        bool pad;
        double rate;
        const char* text;
    };
    // Without padding, kind 1 drops a zero fraction (500), and an amount that rounds to zero reads
    // "нет" while an exact zero gives no text. A limit keeps the kopecks up to and including
    // itself: 12345678 against 12345677 loses them. With both parts on, 40000 at divisor 1 and
    // rate 2 gives 4 and, in brackets, 2.00; a rate equal to the divisor drops the bracket. The
    // conventional part alone is grouped only above 10000, so 10000.00 stays unbroken and
    // 10000.0002 becomes 10_000.00.
    const Case cases[] = {
        {'1', true, false, 0, 0, 1, 2, false, 0, ""},
        {'1', true, false, 12345678, 0, 1, 2, false, 0, "1_234.57"},  // no limit: kopecks
        {'1', true, false, 12345678, 12345678, 1, 2, false, 0, "1_234.57"},
        {'1', true, false, 12345678, 12345677, 1, 2, false, 0, "1_235"},
        {'1', true, false, 150000, 0, 1, 2, true, 0, "15.00"},
        {'1', true, false, 155000, 0, 1, 2, true, 0, "15.50"},
        {'1', true, false, 10, 0, 1, 2, false, 0, "нет"},
        {'1', true, false, 10, 0, 1, 2, true, 0, "нет"},
        {'1', true, false, 5000000, 0, 1000, 2, false, 0, ".5"},  // the mask writes no leading zero
        {'1', true, false, 5000000, 0, 0, 2, false, 0, "500"},    // no divisor: as 1
        {'2', true, false, 5000000, 0, 1, 6, false, 0, "500.0000"},
        {'2', true, false, 20000000000, 0, 1, 6, false, 0, "2_000_000"},
        {'2', true, false, 5000, 0, 1, 6, false, 0, "0.500000"},
        {'2', true, false, 12345678, 1, 1, 2, false, 0, "1_235"},
        {'1', false, false, 10000, 0, 1, 2, false, 5, "1"},  // both off: main
        {'1', true, true, 40000, 0, 2, 2, false, 2, "2"},    // rate is the divisor
        {'1', true, true, 40000, 0, 1, 2, false, 2, "4 (2.00)"},
        {'1', false, true, 123456789012, 0, 2, 2, false, 1, "12_345_678.90"},
        {'1', false, true, 1000000, 0, 2, 2, false, 1, "100.00"},
        {'1', false, true, 1000000000, 0, 2, 10, false, 10, "10000.00"},
        {'1', false, true, 1000000020, 0, 2, 10, false, 10, "10_000.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(money_format(c.kind, c.main, c.conv, c.amount, c.limit, c.divisor, c.decimals, c.pad, c.rate),
                  T(c.text))
            << c.kind << " " << c.amount << " " << c.text;
}

TEST_P(MoneyFormatTest, KindTwoCapsDecimalsBySize) {
    struct Case {
        std::int64_t main;
        std::size_t decimals;
    };
    // Each row sits just past a bound of the amount's size: 10000 is exactly 1.0 and keeps all 8
    // decimals, 10001 is 1.0001 and gets 6. The negative row shows that the size is taken without
    // the sign.
    const Case cases[] = {
        {10000, 8},    {10001, 6},     {100001, 5},     {1000001, 4},
        {10000001, 3}, {100000001, 2}, {1000000001, 1}, {-1000000001, 1},
    };
    for (const Case& c : cases) {
        const std::string text = money_format('2', true, false, c.main, 0, 1, 8, false, 0);
        const std::size_t point = text.find('.');
        ASSERT_NE(point, std::string::npos) << text;
        EXPECT_EQ(text.size() - point - 1, c.decimals) << text;
    }
    // Just above a million units no decimals remain, and the point goes with them.
    EXPECT_EQ(money_format('2', true, false, 10000000001, 0, 1, 8, false, 0).find('.'), std::string::npos);
}

TEST_P(MoneyFormatTest, PreferencesAndSessionValues) {
    // 123450000 is 12345 units, and divided by 100 it gives 123.45. Kind 2 takes its decimals from
    // cen_sdel, hence 123.450.
    TorgSessionValues().SetCen(100.0);
    TorgSessionValues().cen_sdel = 3;
    TorgClientParams.moneyshowusd = false;
    EXPECT_EQ(money_to_str(false, 123450000, 0), T("123.45"));
    EXPECT_EQ(money_to_str(true, 120000000, 0), T("120.00"));
    EXPECT_EQ(money_to_str_kind('2', false, 123450000), T("123.450"));
    TorgClientParams.msummext = 1;
    EXPECT_EQ(money_to_str(false, 123450000, 0), T("123"));

    TorgClientParams.msummext = 0;
    TorgClientParams.moneyshowusd = true;
    // The bracketed part divides by the rate instead of by cen: 10000 / 50 is 200.00, and a rate
    // passed by the caller, 25, wins over ue_curs and gives 400.00.
    TorgSessionValues().ue_curs = 50.0;
    EXPECT_EQ(money_to_str(false, 100000000, 0), T("100 (200.00)"));
    EXPECT_EQ(money_to_str(false, 100000000, 25.0), T("100 (400.00)"));
    EXPECT_EQ(money_to_str_kind('1', false, 100000000), T("100"));  // no conventional part

    // A positive argument is used as it is; otherwise ue_curs applies, and when that is zero too,
    // the divisor.
    EXPECT_EQ(money_rate_get(7), 7);
    EXPECT_EQ(money_rate_get(0), 50);
    TorgSessionValues().ue_curs = 0;
    EXPECT_EQ(money_rate_get(-1), 100);
    EXPECT_EQ(money_to_str(false, 100000000, 0), T("100"));  // the rate falls back to the divisor
}

TEST_P(MoneyFormatTest, PerLotProductNeverWraps) {
    TorgClientParams.moneyshowusd = false;
    TorgClientParams.summshowlot = true;
    // 10^8 units times a lot of 10,000: the product of the raw values passes 2^63.
    EXPECT_EQ(money_lot_to_str(1'000'000'000'000, 100'000'000, 0), T("1_000_000_000_000.00"));
    // The denominator is also in ten-thousandths, so 20000 is 2 and halves the sum.
    EXPECT_EQ(money_lot_denom_to_str(1'000'000'000'000, 100'000'000, 0, 20000), T("500_000_000_000.00"));
    EXPECT_EQ(money_lot_to_str(15000, 1000, 0), T(".15"));
    // A result that does not fit 64 bits is reported by an exception instead of as a wrong number.
    EXPECT_THROW(money_lot_to_str(INT64_MAX, 100'000'000, 0), std::overflow_error);
    // With the preference off the lot is ignored: 1.5 stays 1.50, where a lot of 0.1 gave .15
    // above.
    TorgClientParams.summshowlot = false;
    EXPECT_EQ(money_lot_to_str(15000, 1000, 0), T("1.50"));
}

TEST_P(MoneyFormatTest, QuantityWithUnit) {
    struct Case {
        bool four, plain, divided;
        std::int64_t quantity, unit;
        const char* text;
    };
    // 1000000 is a quantity of 100 and 100000 a unit of 10, so the divided value is 10. A zero
    // unit falls back to the plain quantity, as does asking for neither form, and a zero quantity
    // gives no text.
    const Case cases[] = {
        {false, true, true, 0, 100000, ""},
        {false, true, true, 1000000, 100000, "100 (10)"},
        {true, true, true, 1000000, 100000, "100.0000 (10.0000)"},
        {false, false, false, 1000000, 100000, "100"},
        {false, false, true, 1000000, 100000, "10"},
        {false, false, true, 1000000, 0, "100"},
        {false, true, false, 12345670000, 100000, "1_234_567"},
        {true, false, true, 10000, 30000, "0.3333"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summ_with_unit_to_str(c.four, c.plain, c.divided, c.quantity, c.unit), T(c.text)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(ThousandSeparators, MoneyFormatTest, ::testing::Values(" ", "\u00A0"));

TEST(PriceStepRound, Table) {
    struct Case {
        std::int64_t price, step;
        bool whole;
        std::int64_t adjusted;
    };
    const Case cases[] = {
        {105000, 10000, false, 100000}, {100000, 10000, true, 100000}, {-15000, 10000, true, -15000}, {5, 0, false, 0},
        {105000, -1, false, 0},         {33333, 11111, true, 33333},
    };
    for (const Case& c : cases) {
        // A preset that no row expects, so a call that left the output unwritten would fail, also
        // for the zero and negative steps, which must give 0.
        std::int64_t adjusted = -7;
        EXPECT_EQ(price_step_round(c.price, c.step, adjusted), c.whole) << c.price << "/" << c.step;
        EXPECT_EQ(adjusted, c.adjusted) << c.price << "/" << c.step;
    }
}

TEST(SchetCodeSplit, Table) {
    struct Case {
        const char* code;
        char kind;
        const char* text;
    };
    const Case cases[] = {
        {"KVR/001/00001234", 'I', "1234"},
        {"KVR/001/0000123", 'E', "KVR/001/0000123"},
        {"АБВГДЕЖЗ00001234", 'I', "1234"},
        {"KVR/001/0000ABCD", 'E', "KVR/001/0000ABCD"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(schet_code_split(c.code, text), c.kind) << c.code;
        EXPECT_EQ(text, c.text) << c.code;
    }
}

}  // namespace
