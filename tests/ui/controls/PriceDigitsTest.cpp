/*
 * Checks how many decimals a price needs once it is multiplied by a rate, first with the rate
 * given directly and then with the session's cen divided by the rate from the RubUsd source. Both
 * of these are global, so the second fixture puts the session values back and removes the source
 * after each test.
 */
#include "ui/controls/PriceDigits.h"

#include "session/client/TTorgSessionValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PriceDigits, DecimalsOfTheConvertedAmount) {
    const struct {
        int d;
        double rate;
        int expected;
    } cases[] = {
        {2, 0.015, 4},  // 10^-2 * 0.015 = 0.00015: log10 -3.82, whole part -3
        {3, 2, 3},      // 0.002: -2.70
        {4, 0.5, 5},    // 0.00005: -4.30
        {2, 1000, 2},   // 10: k = 0, so d
        {0, 30, 0},
        {2, 100000, 2},  // k negative: d
        // No logarithm exists: d.
        {2, 0, 2},
        {3, -1.5, 3},
        {2, kInf, 2},
        {2, -kInf, 2},
        {2, kNaN, 2},
        {400, 1, 400},
    };
    // In the cases the result is 1 minus the whole part of the logarithm when that is positive, as
    // 1 + 3 = 4 for 0.015, and d otherwise. With d = 400 the power underflows to 0, which has no
    // logarithm.
    for (const auto& c : cases) EXPECT_EQ(PriceDigits(c.d, c.rate), c.expected) << c.d << " " << c.rate;
}

class PriceDigitsRubTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = TorgSessionValues(); }
    void TearDown() override {
        TorgSessionValues() = saved_;
        SetRubUsdSource({});
    }

private:
    TTorgSessionValues saved_;
};

TEST_F(PriceDigitsRubTest, TheDenominatorOverTheRate) {
    EXPECT_EQ(GetRubUsd(1), 1);  // no source: the default
    const struct {
        double cen;
        double rubUsd;
        int expected;
    } cases[] = {
        {0.015, 1, 4},                                       // as PriceDigits(2, 0.015)
        {1.5, 100, 4},                                       // 10^-2 * 0.015
        {0, 1, 2},     {-1, 1, 2}, {kNaN, 1, 2}, {1, 0, 2},  // a rate of 0 makes the quotient infinite
        {1, -3, 2},
    };
    for (const auto& c : cases) {
        TorgSessionValues().cen = c.cen;
        // The lambda refers to c, so it must be replaced before it is called again after this
        // pass.
        SetRubUsdSource([&](double) { return c.rubUsd; });
        EXPECT_EQ(PriceDigitsRub(2), c.expected) << c.cen << " " << c.rubUsd;
    }
    // The source receives the caller's default: 2 * 7 = 14.
    SetRubUsdSource([](double def) { return def * 7; });
    EXPECT_EQ(GetRubUsd(2), 14);
}

}  // namespace
