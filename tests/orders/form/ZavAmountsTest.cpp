// The order form's units: lots, prices per unit and per lot, the multiplier, the price step
// (also none) and the decimals the price edits take; and the key rules of its text edits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orders/form/ZavAmounts.h"
#include "session/trading/TShareData.h"

namespace {

// Checks how the order form converts between what its edits show and what the order stores. Most
// tests build an instrument with a lot and a price step, derive the units from it with ZavUnitsOf,
// and pass those units to the conversion, step or decimals functions. The per-lot flag and the
// multiplier enter through ZavUnitsOf, so one instrument can give different units. The key tests
// stand apart and use no units. The parameterised tests take their rows from the tables beside
// them.
TShareData Good(double lot, double step, bool flot = true) {
    TShareData s;
    s.SetKlas('t');
    s.lot = *Currency::FromDouble(lot);
    s.c_chag = step;
    s.flot = flot;
    return s;
}

// Class 'o' is what makes this a trading object; its quantity is held at one whatever is typed.
TShareData Object() {
    TShareData s;
    s.SetKlas('o');
    s.lot = Currency::FromInt(1);
    s.c_chag = 1000;
    return s;
}

struct PriceCase {
    // Used as the test's name suffix by the generator below, so it must be unique within the table
    // and hold only letters, digits and underscores.
    const char* name;
    double lot, step, multiplier;
    bool summshowlot;
    double shown;      // typed into the price edit
    double perUnit;    // summ / 10000
};

class ZavPriceConversion : public ::testing::TestWithParam<PriceCase> {};

// Converts the typed price to the stored sum and then back, so an error in either direction shows,
// for instance a lot or multiplier applied one way only.
TEST_P(ZavPriceConversion, ReadsAndShowsBack) {
    const PriceCase& c = GetParam();
    const TShareData share = Good(c.lot, c.step);
    const TZavUnits u = ZavUnitsOf(&share, c.summshowlot, c.multiplier);
    const std::optional<Currency> summ = ZavSummFromShown(u, c.shown);
    // Stops the test here when the conversion fails, because the next lines dereference the
    // result.
    ASSERT_TRUE(summ);
    EXPECT_DOUBLE_EQ(summ->ToDouble(), c.perUnit);
    EXPECT_DOUBLE_EQ(ZavShownSumm(u, *summ), c.shown);
}

// The stored price is the shown price times the multiplier, divided by the lot when prices are per
// lot. "Multiplier" gives 152.5 * 100 = 15250, and "PerLotWithMultiplier" gives 5 * 100 / 10 = 50.
INSTANTIATE_TEST_SUITE_P(
    Units, ZavPriceConversion,
    ::testing::Values(PriceCase{"PerUnit", 60, 50, 1, false, 15250, 15250},
                      // Per lot, multiplier 1, lot of 10 units: 500 a lot is 50 a unit.
                      PriceCase{"PerLot", 10, 0.5, 1, true, 500, 50},
                      PriceCase{"Multiplier", 60, 50, 100, false, 152.5, 15250},
                      PriceCase{"PerLotWithMultiplier", 10, 50, 100, true, 5, 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZavUnits, QuantityInLotsAndTradingObjectsAlwaysOne) {
    const TShareData good = Good(60, 50);
    const TZavUnits u = ZavUnitsOf(&good, false, 1);
    // Three lots of 60 units are stored as 180 units, and the next line turns 180 back into 3.
    EXPECT_EQ(ZavKolichFromShown(u, 3)->raw, Currency::FromInt(180).raw);
    EXPECT_DOUBLE_EQ(ZavShownKolich(u, Currency::FromInt(180)), 3);

    const TShareData object = Object();
    const TZavUnits o = ZavUnitsOf(&object, true, 1);
    EXPECT_FALSE(o.perLot) << "a trading object's price is never per lot";
    // The typed 7 is ignored and one is stored; the next line shows a stored 5 as 1 too.
    EXPECT_EQ(ZavKolichFromShown(o, 7)->raw, Currency::FromInt(1).raw);
    EXPECT_DOUBLE_EQ(ZavShownKolich(o, Currency::FromInt(5)), 1);

    // Without an instrument the edits hold the raw values.
    const TZavUnits none = ZavUnitsOf(nullptr, true, 100);
    // The per-lot flag and the multiplier of 100 have no effect here: 12 is shown as 12.
    EXPECT_DOUBLE_EQ(ZavShownSumm(none, Currency::FromInt(12)), 12);
    // Raw currency counts ten-thousandths, so 2.5 becomes 25000, and the fraction is kept because
    // no lot is applied.
    EXPECT_EQ(ZavKolichFromShown(none, 2.5)->raw, 25000);
    // A value past the currency range does not convert.
    EXPECT_FALSE(ZavSummFromShown(none, 1e300));
}

struct StepCase {
    const char* name;
    double step;
    double price;
    bool on;
    double corrected;
};

class ZavStep : public ::testing::TestWithParam<StepCase> {};

// The corrected price is an output in both outcomes: it equals the input when the price is
// accepted, so a caller can use it without looking at the result first.
TEST_P(ZavStep, OnStepOrCorrectedDown) {
    const StepCase& c = GetParam();
    const TShareData share = Good(10, c.step);
    const TZavUnits u = ZavUnitsOf(&share, false, 1);
    Currency corrected;
    EXPECT_EQ(ZavPriceOnStep(u, *Currency::FromDouble(c.price), corrected), c.on);
    EXPECT_DOUBLE_EQ(corrected.ToDouble(), c.corrected);
}

// 10.03 holds 200 whole steps of 0.05, so it becomes 10.00 although 10.05 is nearer: the
// correction goes down, not to the closest step. A zero or negative step switches the check off.
INSTANTIATE_TEST_SUITE_P(Steps, ZavStep,
                         ::testing::Values(StepCase{"OffStep", 0.05, 10.03, false, 10.00},
                                           StepCase{"OnStep", 0.05, 10.05, true, 10.05},
                                           // No step: every price stands as it is.
                                           StepCase{"NoStep", 0, 10.03, true, 10.03},
                                           StepCase{"NegativeStep", -1, 7.77, true, 7.77}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected arrow step is in the units the edit shows, not in the stored price per unit.
struct DigitsCase {
    const char* name;
    double lot, step, multiplier;
    bool perLot;
    int digits;
    double arrow;
};

class ZavDigits : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(ZavDigits, PriceEditDecimalsAndArrowStep) {
    const DigitsCase& c = GetParam();
    const TShareData share = Good(c.lot, c.step);
    const TZavUnits u = ZavUnitsOf(&share, c.perLot, c.multiplier);
    EXPECT_EQ(ZavPriceDigits(u), c.digits);
    EXPECT_DOUBLE_EQ(ZavShownPriceStep(u), c.arrow);
}

// The shown step is the price step times the lot when per lot, divided by the multiplier.
// "Multiplier" gives 50 / 1000 = 0.05 and so two decimals; "PerLot" gives 0.05 * 10 = 0.5 and so
// one.
INSTANTIATE_TEST_SUITE_P(Digits, ZavDigits,
                         ::testing::Values(DigitsCase{"WholeStep", 60, 50, 1, false, 0, 50},
                                           DigitsCase{"Hundredths", 60, 0.05, 1, false, 2, 0.05},
                                           DigitsCase{"Multiplier", 60, 50, 1000, false, 2, 0.05},
                                           DigitsCase{"PerLot", 10, 0.05, 1, true, 1, 0.5},
                                           // No step: two decimals, the arrows move a hundredth.
                                           DigitsCase{"NoStep", 60, 0, 1, false, 2, 0.01}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZavUnits, DigitsWithoutInstrumentAndAtOpening) {
    EXPECT_EQ(ZavPriceDigits(ZavUnitsOf(nullptr, false, 1)), 2);
    const TShareData fine = Good(1, 0.001);
    EXPECT_EQ(ZavLoadPriceDigits(ZavUnitsOf(&fine, false, 1)), 3);
    const TShareData coarse = Good(1, 50);
    EXPECT_EQ(ZavLoadPriceDigits(ZavUnitsOf(&coarse, false, 1)), 0);
    const TShareData none = Good(1, 0);
    // With no step the result tests false, whereas ZavPriceDigits falls back to two decimals for
    // the same kind of instrument.
    EXPECT_FALSE(ZavLoadPriceDigits(ZavUnitsOf(&none, false, 1)));
}

struct KeyCase {
    const char* name;
    char16_t typed;
    bool quotes;
    char16_t result;  // 0: dropped
};

class ZavTextKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ZavTextKeys, NoteAndExtraTerms) {
    const KeyCase& c = GetParam();
    QChar key(c.typed);
    // The key is changed in place, and a zero character means that the key press is swallowed.
    ZavTextKeyPress(key, c.quotes, U'«', U'»');
    EXPECT_EQ(key.unicode(), c.result);
}

// Both straight quotes become a backquote, tried once with the flag off and once with it on. The
// flag decides the rest: when set, the two given quote marks are dropped and a semicolon stays;
// when clear, the opening mark passes and a semicolon becomes a comma.
INSTANTIATE_TEST_SUITE_P(Keys, ZavTextKeys,
                         ::testing::Values(KeyCase{"DoubleQuote", u'"', false, u'`'},
                                           KeyCase{"Apostrophe", u'\'', true, u'`'},
                                           KeyCase{"SemicolonToComma", u';', false, u','},
                                           KeyCase{"SemicolonKeptWithQuotes", u';', true, u';'},
                                           KeyCase{"OpeningQuoteDropped", u'«', true, 0},
                                           KeyCase{"ClosingQuoteDropped", u'»', true, 0},
                                           KeyCase{"QuoteKeptWithout", u'«', false, u'«'},
                                           KeyCase{"Letter", u'Ж', true, u'Ж'}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
