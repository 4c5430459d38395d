// The charts' helpers on a real chart widget: the smoothing of a histogram, the points left
// visible by the ranges, the time axis' label format and the grids.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "market/charts/ChartHelpers.h"
#include "market/charts/widget/ChartWidget.h"
#include "platform/DateTime.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Checks the chart helpers on a live TChartWidget by comparing what they return, or leave on
// series and axes, with values worked out by hand. gtest builds a new fixture for each test, so
// every test starts from its own chart and nothing carries over. A test adds series, sets axis
// ranges or visibility, calls the code under test and reads the result back from the return value,
// the target series or the axis. Smoothing runs from a table of cases; the other tests are single
// scenarios.
class ChartHelpers : public uitest::WidgetTest {
protected:
    TChartSeries* Filled(const std::vector<double>& y, TChartSeriesKind kind = TChartSeriesKind::Bar) {
        TChartSeries* s = chart.AddSeries(kind, "s");
        // X starts at 1, not 0, so {10, 20, 30} becomes the points (1, 10), (2, 20) and (3, 30);
        // the range test below relies on these positions.
        for (std::size_t i = 0; i < y.size(); ++i) s->AddXY(static_cast<double>(i + 1), y[i]);
        return s;
    }
    TChartWidget chart;
};

struct SmoothCase {
    std::vector<double> source;
    int passes;
    std::vector<double> expected;
};

class SmoothSeriesCases : public ChartHelpers, public ::testing::WithParamInterface<SmoothCase> {};

TEST_P(SmoothSeriesCases, SmoothsPassAfterPassAndCutsNegativesAtTheEnd) {
    const SmoothCase& c = GetParam();
    TChartSeries* source = Filled(c.source);
    TChartSeries* target = chart.AddSeries(TChartSeriesKind::Line, "t");
    SmoothSeries(source, target, true, c.passes);
    EXPECT_TRUE(target->Active());
    // This must stop the test on a mismatch, because the loop indexes the target by the expected
    // size and would read past the end of a shorter one.
    ASSERT_EQ(target->Count(), static_cast<int>(c.expected.size()));
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        // The table holds values rounded to three decimals (10 / 3 as 3.333), hence a tolerance
        // instead of equality; X must be carried over exactly.
        EXPECT_NEAR(target->YValues()[i], c.expected[i], 0.005) << "point " << i;
        EXPECT_EQ(target->XValues()[i], source->XValues()[i]);
    }
}

// Inner results are the mean of three neighbours, and the ends fit the weights 5, 2 and -1 over 6:
// in the first row the first point is 2 * 10 / 6 = 3.333. In the third row, cutting -1.67 to zero
// between the passes would make the second point 2.222 instead of 1.667. Rows of two or three
// points come back unsmoothed, with only negatives cut.
INSTANTIATE_TEST_SUITE_P(Table, SmoothSeriesCases,
                         ::testing::Values(SmoothCase{{0, 10, 0, 0, 0}, 1, {3.333, 3.333, 3.333, 0, 0}},
                                           SmoothCase{{0, 0, 10, 0}, 1, {0, 3.333, 3.333, 3.333}},
                                           // The second pass still works with the first point's -1.67.
                                           SmoothCase{{0, 0, 10, 0}, 2, {0, 1.667, 3.333, 3.333}},
                                           SmoothCase{{4, -2, 7}, 5, {4, 0, 7}}, SmoothCase{{1, 2}, 3, {1, 2}},
                                           SmoothCase{{5, -1, 3, 8, 2}, 0, {5, 0, 3, 8, 2}},
                                           SmoothCase{{5, 6, 7, 8}, -3, {5, 6, 7, 8}}));

TEST_F(ChartHelpers, AHiddenSourceOrSmoothingOffLeavesTheTargetHidden) {
    TChartSeries* source = Filled({1, 2, 3, 4, 5});
    TChartSeries* target = chart.AddSeries(TChartSeriesKind::Line, "t");
    SmoothSeries(source, target, false, 2);
    EXPECT_FALSE(target->Active());
    // Smoothing is on in the second call, so the hidden source alone must keep the target hidden.
    source->SetActive(false);
    SmoothSeries(source, target, true, 2);
    EXPECT_FALSE(target->Active());
}

TEST_F(ChartHelpers, APointOnTheBorderOfTheRangesIsVisible) {
    chart.resize(400, 300);
    TChartSeries* s = Filled({10, 20, 30});
    s->OnRightAxis = false;
    // The third point (3, 30) now lies exactly on the lower corner of both ranges; raising the
    // left minimum to 31 is enough to lose it.
    chart.BottomAxis().SetMinMax(3, 5);
    chart.LeftAxis().SetMinMax(30, 40);
    EXPECT_EQ(CountVisiblePoints(chart, 1), 1);
    chart.LeftAxis().SetMinMax(31, 40);
    EXPECT_EQ(CountVisiblePoints(chart, 1), 0);
    chart.BottomAxis().SetMinMax(1, 3);
    chart.LeftAxis().SetMinMax(0, 100);
    EXPECT_EQ(CountVisiblePoints(chart, 0), 3);
    // The second argument caps the count: three points are visible, 2 stops at two, and 0 sets no
    // cap.
    EXPECT_EQ(CountVisiblePoints(chart, 2), 2);
    s->SetActive(false);
    EXPECT_EQ(CountVisiblePoints(chart, 0), 0);
}

TEST_F(ChartHelpers, ATimeAxisAcrossMidnightShowsDates) {
    const double day = 46000;
    // Whole numbers are midnights and 1.0 / 24 is an hour, so this range runs from 23:00 to 01:00,
    // while the later one stays within a single day.
    chart.BottomAxis().SetMinMax(day - 1.0 / 24, day + 1.0 / 24);
    SetTimeAxisFormat(chart.BottomAxis());
    EXPECT_EQ(chart.BottomAxis().DateTimeFormat(), "dd:MM:yyyy");
    chart.BottomAxis().SetMinMax(day + 1.0 / 24, day + 23.0 / 24);
    SetTimeAxisFormat(chart.BottomAxis());
    EXPECT_EQ(chart.BottomAxis().DateTimeFormat(), "hh:mm:ss");
    chart.BottomAxis().SetDateTime(true);
    EXPECT_EQ(chart.BottomAxis().LabelText(day + (13 * 60 + 7) / 1440.0), "13:07:00");
}

// Price labels group the whole part as the grids do, nothing between it and the decimals; an
// axis without a number format takes the decimals of its step.
TEST_F(ChartHelpers, ValueLabelsGroupTheWholePartOnly) {
    TChartAxis& left = chart.LeftAxis();
    left.SetValueFormat("#,##0.0000");
    left.SetMinMax(0, 20000);
    const struct {
        double value;
        const char* text;
    } priced[] = {
        {15250, "15\u00A0250.0000"},           {999.5, "999.5000"}, {0, "0.0000"}, {-1234.25, "-1\u00A0234.2500"},
        {1234567, "1\u00A0234\u00A0567.0000"},
    };
    for (const auto& c : priced) EXPECT_EQ(left.LabelText(c.value), c.text) << c.value;
    TChartAxis& right = chart.RightAxis();
    // No format is set on this axis, so the same axis goes from no decimals to two and back as its
    // range changes.
    right.SetMinMax(0, 13);
    EXPECT_EQ(right.LabelText(13), "13");
    right.SetMinMax(0, 0.5);
    EXPECT_EQ(right.LabelText(0.25), "0.25");
    right.SetMinMax(0, 50000);
    EXPECT_EQ(right.LabelText(12000), "12\u00A0000");
}

TEST_F(ChartHelpers, WithBothVerticalAxesOnlyTheLeftGridIsDrawn) {
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.RightAxis(), &chart.BottomAxis()}) axis->SetVisible(true);
    SetChartGrids(chart, true);
    EXPECT_TRUE(chart.LeftAxis().GridVisible());
    EXPECT_FALSE(chart.RightAxis().GridVisible());
    EXPECT_TRUE(chart.BottomAxis().GridVisible());
    // With the left axis gone the right one takes over the horizontal grid lines.
    chart.LeftAxis().SetVisible(false);
    SetChartGrids(chart, true);
    EXPECT_TRUE(chart.RightAxis().GridVisible());
    SetChartGrids(chart, false);
    EXPECT_FALSE(chart.RightAxis().GridVisible());
    EXPECT_FALSE(chart.BottomAxis().GridVisible());
}

TEST_F(ChartHelpers, AFailingOrMissingSeriesHitsNothing) {
    // -1 means no hit, since 0 is a valid point index; a null series must give it too.
    EXPECT_EQ(SeriesPointAt(nullptr, 5, 5), -1);
    TChartSeries* s = Filled({});
    EXPECT_EQ(SeriesPointAt(s, 5, 5), -1);
}

}  // namespace
