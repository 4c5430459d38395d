// What the charts build of their rows, case by case: the quotes histogram, the deals' lines and
// volume bars, and the date window of the deals and price charts.

#include <gtest/gtest.h>

#include <vector>

#include "market/charts/dated/ShareDatedChartForm.h"
#include "market/charts/quotes/ShareCotirsForm.h"
#include "platform/Clock.h"

namespace {

// One set of quotes and the histogram expected of it. The expected totals cover all the quotes,
// even where no bar is drawn.
struct HistogramCase {
    const char* name;
    std::vector<TChartQuote> quotes;
    int intervals;
    double lot;
    // Bar centres and their heights in lots; both empty where the quotes are expected to give no
    // bars.
    std::vector<double> barX, barY;
    // The money is price times quantity, summed and not divided by the lot; with no quotes the
    // lowest and highest prices are 0. In "lot10" the money is 100 * 35 + 200 * 10 = 5500, while
    // the lots are 45 / 10 = 4.5.
    double money, lowest, highest, lots;
};

class QuoteHistogram : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(QuoteHistogram, EachQuoteFallsIntoTheNearestBar) {
    const HistogramCase& c = GetParam();
    const TQuoteSide side = BuildQuoteHistogram(c.quotes, c.intervals, c.lot);
    EXPECT_EQ(side.barX, c.barX);
    // Fatal on purpose: the loop below indexes side.barY by the expected size, and would read past
    // its end if fewer bars came back.
    ASSERT_EQ(side.barY.size(), c.barY.size());
    for (std::size_t i = 0; i < c.barY.size(); ++i) EXPECT_NEAR(side.barY[i], c.barY[i], 1e-9) << "bar " << i;
    EXPECT_NEAR(side.money, c.money, 1e-9);
    EXPECT_DOUBLE_EQ(side.lowest, c.lowest);
    EXPECT_DOUBLE_EQ(side.highest, c.highest);
    EXPECT_NEAR(side.lots, c.lots, 1e-9);
}

// Both ends are included, so there are 50 quotes of quantity 1, one for each bar when 50 intervals
// are asked for.
std::vector<TChartQuote> Prices100To149() {
    std::vector<TChartQuote> q;
    for (int p = 100; p <= 149; ++p) q.push_back({static_cast<double>(p), 1});
    return q;
}

std::vector<double> Steps(double from, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

// The first and last centres lie on the lowest and highest prices, so 50 bars over 100 to 149
// stand exactly 1 apart. In "twoIntervals" the centres are 100 and 110 with the middle at 105:
// 104.99 joins the first bar (1 + 2 = 3) and 105 the second (4 + 8 = 12). A lone quote gives
// totals but no bar, while two quotes at one price share a single bar. The case names become part
// of the test names, so they must be unique and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Table, QuoteHistogram,
    ::testing::Values(HistogramCase{"none", {}, 50, 1, {}, {}, 0, 0, 0, 0},
                      HistogramCase{"one", {{100, 5}}, 50, 1, {}, {}, 500, 100, 100, 5},
                      HistogramCase{"onePrice", {{100, 5}, {100, 7}}, 50, 1, {100}, {12}, 1200, 100, 100, 12},
                      // Below the middle to the first bar, from the middle on to the second.
                      HistogramCase{"twoIntervals",
                                    {{100, 1}, {104.99, 2}, {105, 4}, {110, 8}},
                                    2,
                                    1,
                                    {100, 110},
                                    {3, 12},
                                    100 + 209.98 + 420 + 880,
                                    100,
                                    110,
                                    15},
                      HistogramCase{"prices100To149", Prices100To149(), 50, 1, Steps(100, 50),
                                    std::vector<double>(50, 1), (100 + 149) * 25, 100, 149, 50},
                      HistogramCase{"lot10", {{100, 35}, {200, 10}}, 2, 10, {100, 200}, {3.5, 1}, 5500, 100, 200, 4.5}),
    [](const auto& info) { return std::string(info.param.name); });

struct Row {
    double dat, price, quantity;
};

// The third member of TChartRow stays 0, as these cases set only date, price and quantity.
std::vector<TChartRow> Rows(const std::vector<Row>& rows) {
    std::vector<TChartRow> out;
    for (const Row& r : rows) out.push_back({r.dat, r.price, 0, r.quantity});
    return out;
}

// After the second deal the average is (10 * 2 + 20 * 2) / 4 = 15, and the 60 above the line is
// the money total.
TEST(DealLines, TheAverageIsWeightedByVolumeUpToEachDeal) {
    const TDealLines lines = BuildDealLines(Rows({{1, 10, 2}, {2, 20, 2}}), 1);
    EXPECT_EQ(lines.price, (std::vector<double>{10, 20}));
    EXPECT_EQ(lines.average, (std::vector<double>{10, 15}));
    EXPECT_DOUBLE_EQ(lines.quantity, 4);
    EXPECT_DOUBLE_EQ(lines.money, 60);
}

TEST(DealLines, OneDealGivesTotalsButNoPoint) {
    const TDealLines lines = BuildDealLines(Rows({{1, 100, 5}}), 1);
    EXPECT_TRUE(lines.x.empty());
    EXPECT_DOUBLE_EQ(lines.quantity, 5);
    EXPECT_DOUBLE_EQ(lines.money, 500);
}

// The factor applies before averaging: prices 10 and 30 become 5 and 15, whose average at equal
// volumes is 10.
TEST(DealLines, TheMoneyFactorScalesThePrices) {
    const TDealLines lines = BuildDealLines(Rows({{1, 10, 1}, {2, 30, 1}}), 0.5);
    EXPECT_EQ(lines.price, (std::vector<double>{5, 15}));
    EXPECT_EQ(lines.average, (std::vector<double>{5, 10}));
}

// The second call reuses the filled vectors, so it also checks that a lone deal leaves no bar of
// the earlier result in x.
TEST(VolumeBars, TwoDealsAtOneMomentMakeOneBar) {
    std::vector<double> x, y;
    BuildVolumeBars(Rows({{5, 10, 2}, {5, 11, 3}}), 50, 1, x, y);
    EXPECT_EQ(x, (std::vector<double>{5}));
    EXPECT_EQ(y, (std::vector<double>{5}));
    BuildVolumeBars(Rows({{5, 10, 2}}), 50, 1, x, y);
    EXPECT_TRUE(x.empty());
}

// With a lot of 10 the quantities 10, 20 and 40 give heights 1, 2 and 4; were the middle deal put
// in the earlier bar, the heights would be 3, 0 and 4.
TEST(VolumeBars, ADealHalfwayBetweenTwoCentresGoesToTheLaterBar) {
    std::vector<double> x, y;
    // Three bars at 0, 1 and 2; a deal at 0.5 lies halfway between the first two.
    BuildVolumeBars(Rows({{0, 10, 10}, {0.5, 10, 20}, {2, 10, 40}}), 3, 10, x, y);
    EXPECT_EQ(x, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(y, (std::vector<double>{1, 2, 4}));
}

struct WindowCase {
    const char* name;
    int type, period;
    TPeriodRange range;
    // A negative end marks a window with no closing date of its own; the end is not read where
    // relative is set.
    double begin, end;  // relative to today for periods, absolute for ranges
    bool relative;
};

class DateWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DateWindow, TheEndIsTheDayAfter) {
    const WindowCase& c = GetParam();
    TShareChartSettings settings;
    settings.DateType = static_cast<std::uint8_t>(c.type);
    settings.DatePeriod = static_cast<std::uint8_t>(c.period);
    settings.DateRange = c.range;
    double begin = 0, end = 0;
    CalcChartDateWindow(settings, begin, end);
    const double today = DateOf(ClockDateTime());
    EXPECT_DOUBLE_EQ(begin, c.relative ? today + c.begin : c.begin);
    EXPECT_DOUBLE_EQ(end, c.relative || c.end < 0 ? 2 * today + 1 : c.end);
}

// "lastWeek" begins at today - 6, which makes seven days counting today. "oneDay" has 46000 at
// both ends of its range and expects 46001 as the end, so that deals made during that day fall
// inside. "everything" is a period too, but begins at the absolute date 0, hence relative is
// false.
INSTANTIATE_TEST_SUITE_P(Table, DateWindow,
                         ::testing::Values(WindowCase{"lastDay", 0, 0, {}, 0, 0, true},
                                           WindowCase{"lastWeek", 0, 6, {}, -6, 0, true},
                                           WindowCase{"lastMonth", 0, 7, {}, -30, 0, true},
                                           WindowCase{"oneDay", 1, 0, {46000, 46000}, 46000, 46001, false},
                                           WindowCase{"openEnd", 1, 0, {46000, 0}, 46000, -1, false},
                                           WindowCase{"everything", 0, 8, {}, 0, -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
