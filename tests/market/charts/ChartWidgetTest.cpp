// The chart widget driven by the mouse: a rubber band zooms and one dragged back undoes it, the
// hit test finds the point drawn under a pixel at any size and margins, points given at once
// stand as added one by one, a million points reduced per pixel column (a thin line, a wide line
// with markers, bars) look like the same points drawn whole, and a repaint after a change draws
// what a chart made afresh in that state draws.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "market/charts/widget/ChartWidget.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Drives a real TChartWidget with mouse events and data changes, and checks its axis ranges, hit
// tests and rendered pixels. For the large series, the chart is grabbed into an image first; then
// the same points are painted one by one onto a blank copy, using positions read from the chart's
// own axes. Compare counts the dark pixels in which the two pictures disagree, and up to about two
// percent of the ink may differ. The repaint tests instead compare two charts for exact equality,
// one grabbed before the change and one not.
class ChartWidget : public uitest::WidgetTest {
protected:
    TChartSeries* Line(int n) {
        TChartSeries* s = chart.AddSeries(TChartSeriesKind::Line, "line");
        // X runs from 0, so Line(100) spans 0 to 99, the range that the zoom test expects back
        // after the undo.
        for (int i = 0; i < n; ++i) s->AddXY(i, (i % 7) * 10.0);
        return s;
    }
    TChartWidget chart;

    // An image of the chart's size in its background colour, to draw the expected picture on.
    static QImage BlankLike(const QImage& drawn) {
        QImage image(drawn.size(), QImage::Format_RGB32);
        // The corner pixel must be bare background: if the chart drew anything there, the whole
        // expected picture would be filled with that colour.
        image.fill(drawn.pixel(0, 0));
        return image;
    }
    // Every one of n points of line at the pixel the chart's axes give it (X is the index).
    QPolygonF PointsAtPixels(const TChartSeries& line, int n) {
        // Two positions per axis are enough because the scales are taken as linear. n must be at
        // least 2, as the spacing divides by n - 1. With x0 = 100, x1 = 300 and n = 5, point 2
        // lands at 100 + 200 * 2 / 4 = 200. The difference y1 - y0 is the pixel step for one unit
        // of value, negative when larger values are higher on the screen.
        const double x0 = chart.BottomAxis().CalcPosValue(0), x1 = chart.BottomAxis().CalcPosValue(n - 1);
        const double y0 = chart.LeftAxis().CalcPosValue(0), y1 = chart.LeftAxis().CalcPosValue(1);
        QPolygonF all;
        all.reserve(n);
        for (int i = 0; i < n; ++i)
            all << QPointF(std::lround(x0 + (x1 - x0) * i / (n - 1)), y0 + (y1 - y0) * line.YValues()[i]);
        return all;
    }
};

TEST_F(ChartWidget, ARubberBandZoomsAndOneDraggedBackUndoes) {
    chart.resize(600, 400);
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.BottomAxis()}) axis->SetVisible(true);
    Line(100);
    chart.show();
    // The window has to be on screen before the plot rectangle is read and mouse positions are
    // derived from it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    int zooms = 0, undos = 0;
    chart.OnZoom = [&] { ++zooms; };
    chart.OnUndoZoom = [&] { ++undos; };
    const QRect plot = chart.PlotRect();
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, 10), to = plot.center();
    // The limits are read before the drag, since the zoom changes the mapping from pixels to
    // values.
    const double expectedLow = chart.BottomAxis().CalcPosPoint(from.x());
    const double expectedHigh = chart.BottomAxis().CalcPosPoint(to.x());
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
    EXPECT_EQ(zooms, 1);
    EXPECT_TRUE(chart.Zoomed());
    EXPECT_NEAR(chart.BottomAxis().Minimum(), expectedLow, 1e-9);
    EXPECT_NEAR(chart.BottomAxis().Maximum(), expectedHigh, 1e-9);

    // The same two corners in reverse order: dragging up and to the left undoes the zoom.
    QTest::mousePress(&chart, Qt::LeftButton, {}, to);
    QTest::mouseMove(&chart, from);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, from);
    EXPECT_EQ(undos, 1);
    EXPECT_FALSE(chart.Zoomed());
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Minimum(), 0);
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Maximum(), 99);
}

struct Geometry {
    QSize size;
    // The order is that of the SetMargins arguments, top, left, right, bottom, and the table's
    // braces fill the fields by position.
    int top, left, right, bottom;
};

class HitTestCases : public ChartWidget, public ::testing::WithParamInterface<Geometry> {};

TEST_P(HitTestCases, TheHitTestFindsThePointDrawnUnderThePixel) {
    const Geometry& g = GetParam();
    chart.resize(g.size);
    chart.SetMargins(g.top, g.left, g.right, g.bottom);
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.BottomAxis(), &chart.RightAxis()}) axis->SetVisible(true);
    TChartSeries* line = chart.AddSeries(TChartSeriesKind::Line, "line");
    line->SetColor(0x0000FF);  // pure red
    line->PointerSize = 3;
    line->SetPointerVisible(true);
    const std::vector<double> ys = {5, 40, 12, 33, 20};
    for (std::size_t i = 0; i < ys.size(); ++i) line->AddXY(static_cast<double>(i) * 10, ys[i]);
    // Grabbing renders the widget without showing it; the positions below are read after this
    // drawing.
    const QImage image = chart.grab().toImage();
    for (std::size_t i = 0; i < ys.size(); ++i) {
        const int x = static_cast<int>(std::lround(chart.BottomAxis().CalcPosValue(static_cast<double>(i) * 10)));
        const int y = static_cast<int>(std::lround(chart.LeftAxis().CalcPosValue(ys[i])));
        // The series colour keeps red in its lowest byte, so 0x0000FF appears as QColor(255, 0, 0)
        // in the image.
        EXPECT_EQ(image.pixelColor(x, y), QColor(255, 0, 0)) << "no marker drawn at point " << i;
        EXPECT_EQ(line->Clicked(x, y), static_cast<int>(i));
        // Rounding to a whole pixel shifts the value by up to half a pixel, which stays under a
        // fiftieth of the range as long as the plot is taller than 25 pixels.
        EXPECT_NEAR(chart.LeftAxis().CalcPosPoint(y), ys[i],
                    (chart.LeftAxis().Maximum() - chart.LeftAxis().Minimum()) / 50);
    }
    // Far from the line nothing is hit.
    const QRect plot = chart.PlotRect();
    // The first point has the lowest value, 5, so the line is near the bottom at the left edge and
    // this corner is clear of it.
    EXPECT_EQ(line->Clicked(plot.left() + 2, plot.top() + 1), -1);
}

// Uneven margins make a mix-up of sides show as a marker or a hit in the wrong place.
INSTANTIATE_TEST_SUITE_P(Table, HitTestCases,
                         ::testing::Values(Geometry{{400, 300}, 0, 0, 0, 0}, Geometry{{800, 500}, 10, 10, 10, 10},
                                           Geometry{{300, 200}, 5, 0, 10, 2}, Geometry{{1280, 800}, 0, 3, 0, 7}));

// The pixels inked (darker than mid grey) in one image and not the other, and those inked in the
// first one.
struct Difference {
    // Pixels missing from the second image and pixels added to it both count as differing, so this
    // can exceed the inked count.
    int inked = 0, differ = 0;
};
Difference Compare(const QImage& whole, const QImage& reduced) {
    Difference d;
    for (int yy = 0; yy < whole.height(); ++yy)
        for (int xx = 0; xx < whole.width(); ++xx) {
            // Cutting at mid grey ignores faint edge pixels. The loops follow the first image's
            // size, so both images must be equally large, which BlankLike ensures.
            const bool a = qGray(whole.pixel(xx, yy)) < 128, b = qGray(reduced.pixel(xx, yy)) < 128;
            d.inked += a ? 1 : 0;
            d.differ += a != b ? 1 : 0;
        }
    return d;
}

// A random walk of n points at X 0, 1, 2 ...
std::pair<std::vector<double>, std::vector<double>> Walk(int n, unsigned seed) {
    // A fixed seed gives the same walk on every call within a run, which the repaint test needs to
    // fill two charts with equal data.
    std::mt19937 random(seed);
    std::normal_distribution<double> step(0, 1);
    std::vector<double> xs(n), ys(n);
    double y = 0;
    for (int i = 0; i < n; ++i) {
        xs[i] = i;
        // The running sum is stored after the step, so the walk starts at its first random step
        // and not at 0.
        ys[i] = y += step(random);
    }
    return {std::move(xs), std::move(ys)};
}

TEST_F(ChartWidget, AMillionPointsLookLikeTheSamePointsDrawnWhole) {
    chart.resize(1280, 800);
    // The expected picture has no axes, so their lines and labels must not add ink to the grabbed
    // one.
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.RightAxis(), &chart.TopAxis(), &chart.BottomAxis()})
        axis->SetVisible(false);
    TChartSeries* line = chart.AddSeries(TChartSeriesKind::Line, "line");
    line->SetColor(0x000000);
    // Around 780 points fall on each of the 1280 columns, so the drawing depends on the reduction.
    const int n = 1000000;
    auto [xs, ys] = Walk(n, 83);
    line->SetValues(std::move(xs), std::move(ys));
    const QImage reduced = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);

    QImage whole = BlankLike(reduced);
    {
        QPainter painter(&whole);
        painter.setClipRect(chart.PlotRect().adjusted(0, 0, 1, 1));
        painter.setPen(QPen(Qt::black, 1));
        // The vectors were moved into the series, so the values have to be read back from it.
        const QPolygonF all = PointsAtPixels(*line, n);
        painter.drawPolyline(all);
    }
    const Difference d = Compare(whole, reduced);
    // The tolerance needs enough ink to mean anything: at 1001 inked pixels the limit is 1001 / 50
    // = 20, so at most 19 may differ.
    ASSERT_GT(d.inked, 1000);
    EXPECT_LT(d.differ, d.inked / 50) << d.differ << " of " << d.inked << " pixels differ";
}

TEST_F(ChartWidget, PointsGivenAtOnceStandAsAddedOneByOne) {
    const std::vector<double> xs = {5, 1, 3, 1, 5, 2}, ys = {10, 20, 30, 40, 50, 60};
    TChartSeries* added = chart.AddSeries(TChartSeriesKind::Line, "added");
    for (std::size_t i = 0; i < xs.size(); ++i) added->AddXY(xs[i], ys[i]);
    TChartSeries* given = chart.AddSeries(TChartSeriesKind::Line, "given");
    given->SetValues(xs, ys);
    EXPECT_EQ(given->XValues(), added->XValues());
    EXPECT_EQ(given->YValues(), added->YValues());
    // Points are ordered by X, and equal X keep the order in which they were given: X = 1 yields
    // 20 then 40, and X = 5 yields 10 then 50. The literal also catches both ways of filling being
    // wrong alike.
    EXPECT_EQ(given->YValues(), (std::vector<double>{20, 40, 60, 30, 10, 50}));
    // X and Y must have the same length; a mismatch is refused with an exception.
    EXPECT_THROW(given->SetValues({1, 2}, {1}), std::invalid_argument);
}

// A wide line, with its point markers as the deals and price charts draw it and without them:
// reduced, against every segment and every marker drawn.
class WideLineCases : public ChartWidget, public ::testing::WithParamInterface<bool> {};

TEST_P(WideLineCases, AWideLineLooksLikeTheSamePointsDrawnWhole) {
    const bool markers = GetParam();
    chart.resize(1280, 800);
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.RightAxis(), &chart.TopAxis(), &chart.BottomAxis()})
        axis->SetVisible(false);
    TChartSeries* line = chart.AddSeries(TChartSeriesKind::Line, "line");
    line->SetColor(0x000000);
    line->PenWidth = 2;
    line->PointerSize = 2;
    line->SetPointerVisible(markers);
    const int n = 40000;
    auto [xs, ys] = Walk(n, 84);
    line->SetValues(std::move(xs), std::move(ys));
    const QImage reduced = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);

    QImage whole = BlankLike(reduced);
    {
        QPainter painter(&whole);
        painter.setClipRect(chart.PlotRect().adjusted(0, 0, 1, 1));
        const QPolygonF all = PointsAtPixels(*line, n);
        painter.setPen(QPen(Qt::black, 2));
        painter.drawPolyline(all);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::black);
        // A marker reaches PointerSize = 2 pixels to each side of its point, hence the 4 by 4
        // rectangle. Y is rounded only here, since the line itself runs through the unrounded
        // heights, while X is already whole.
        if (markers)
            for (const QPointF& p : all) painter.drawRect(QRectF(p.x() - 2, std::lround(p.y()) - 2, 4, 4));
    }
    const Difference d = Compare(whole, reduced);
    ASSERT_GT(d.inked, 1000);
    EXPECT_LT(d.differ, d.inked / 50) << d.differ << " of " << d.inked << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Table, WideLineCases, ::testing::Values(true, false));

// Bars of positive and negative values, more than the plot has pixel columns and fewer, at full
// and half width.
struct BarCase {
    int count;
    // The share of the distance between neighbouring bars that a bar fills; 100 makes them touch.
    int widthPercent;
};

class BarCases : public ChartWidget, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarCases, BarsLookLikeTheSameBarsDrawnWhole) {
    const BarCase& c = GetParam();
    chart.resize(1280, 800);
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.RightAxis(), &chart.TopAxis(), &chart.BottomAxis()})
        axis->SetVisible(false);
    TChartSeries* bars = chart.AddSeries(TChartSeriesKind::Bar, "bars");
    bars->SetColor(0x000000);
    bars->BarWidthPercent = c.widthPercent;
    auto [xs, ys] = Walk(c.count, 85);
    bars->SetValues(std::move(xs), std::move(ys));
    const QImage reduced = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);

    QImage whole = BlankLike(reduced);
    {
        QPainter painter(&whole);
        painter.setClipRect(chart.PlotRect().adjusted(0, 0, 1, 1));
        // An outline would widen each bar beyond its computed rectangle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const TChartAxis& bottom = chart.BottomAxis();
        const TChartAxis& left = chart.LeftAxis();
        // The width is the average distance between bars times the percentage, but at least one
        // pixel. With 300 bars over 1196 pixels the distance is 1196 / 299 = 4, so 50 percent
        // gives 2; a million bars fall to the one-pixel floor. The count must be at least 2.
        const double width = std::max(
            1.0, (bottom.CalcPosValue(c.count - 1) - bottom.CalcPosValue(0)) / (c.count - 1) * c.widthPercent / 100);
        // Bars grow from zero, or from the nearer end of the axis when zero is outside its range:
        // a range of 5 to 20 puts the base at 5.
        const double base = left.CalcPosValue(std::clamp(0.0, left.Minimum(), left.Maximum()));
        for (int i = 0; i < c.count; ++i) {
            const double x = bottom.CalcPosValue(i), y = left.CalcPosValue(bars->YValues()[i]);
            // Taking the smaller of the two positions as the top handles bars above and below the
            // base alike; the one-pixel minimum keeps a bar of zero height visible.
            painter.drawRect(QRectF(x - width / 2, std::min(y, base), width, std::max(1.0, std::abs(base - y))));
        }
    }
    const Difference d = Compare(whole, reduced);
    ASSERT_GT(d.inked, 1000);
    EXPECT_LT(d.differ, d.inked / 50) << d.differ << " of " << d.inked << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Table, BarCases,
                         ::testing::Values(BarCase{1000000, 100}, BarCase{300, 100}, BarCase{300, 50},
                                           BarCase{5000, 50}));

// A repaint after a change, the drawn shapes of the series kept from the frame before, against a
// chart made afresh in the changed state.
struct ChangeCase {
    // Appears in the failure message and, with its spaces replaced, in the test's name, so it must
    // be unique in the table.
    const char* name;
    // Runs once on each of two charts, so it must act through its arguments alone and give the
    // same result both times.
    std::function<void(TChartWidget&, TChartSeries&)> change;
};

class ChangeCases : public ChartWidget, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeCases, ARepaintAfterAChangeDrawsWhatAFreshChartDraws) {
    const auto make = [](TChartWidget& c) {
        c.resize(640, 400);
        TChartSeries* line = c.AddSeries(TChartSeriesKind::Line, "line");
        line->SetColor(0x000000);
        line->PenWidth = 2;
        line->SetPointerVisible(true);
        auto [xs, ys] = Walk(20000, 86);
        line->SetValues(std::move(xs), std::move(ys));
        TChartSeries* bars = c.AddSeries(TChartSeriesKind::Bar, "bars");
        bars->SetColor(0x0000FF);
        bars->OnRightAxis = true;
        // These X values span the line's 0 to 19999, while the right axis gives the small bar
        // values a scale of their own.
        bars->SetValues({0, 5000, 10000, 15000, 19999}, {1, 3, 2, 5, 4});
    };
    make(chart);
    // This first drawing leaves the shapes that the repaint might wrongly reuse; without it the
    // later grab would itself be a first drawing and the test would prove nothing.
    chart.grab();
    // Series 0 is the line because make adds it first; the bars are series 1, which one of the
    // changes relies on.
    GetParam().change(chart, *chart.Series(0));
    const QImage repainted = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    TChartWidget fresh;
    make(fresh);
    GetParam().change(fresh, *fresh.Series(0));
    const QImage drawn = fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both images come from the chart's own drawing, so they must match pixel for pixel, with no
    // tolerance.
    EXPECT_EQ(repainted, drawn) << GetParam().name;
}

// The changes touch data, style, size, visible range and margins in turn. The moved point goes to
// 1e4, far outside a walk whose typical spread after 20000 unit steps is about 141, so a stale
// shape would be plain to see.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeCases,
    ::testing::Values(
        ChangeCase{"a point moved", [](TChartWidget&, TChartSeries& s) { s.SetY(10000, 1e4); }},
        ChangeCase{"markers hidden", [](TChartWidget&, TChartSeries& s) { s.SetPointerVisible(false); }},
        ChangeCase{"markers larger", [](TChartWidget&, TChartSeries& s) { s.PointerSize = 4; }},
        ChangeCase{"bars narrower", [](TChartWidget& c, TChartSeries&) { c.Series(1)->BarWidthPercent = 50; }},
        ChangeCase{"resized", [](TChartWidget& c, TChartSeries&) { c.resize(500, 300); }},
        ChangeCase{"zoomed", [](TChartWidget& c, TChartSeries&) { c.ZoomRect(QRect(200, 50, 100, 200)); }},
        ChangeCase{"margins", [](TChartWidget& c, TChartSeries&) { c.SetMargins(5, 5, 5, 5); }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) {
        std::string name = info.param.name;
        // gtest accepts only letters, digits and underscores in these names, so "a point moved"
        // becomes "a_point_moved".
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
