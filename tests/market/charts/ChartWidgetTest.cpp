// The chart widget driven by the mouse: a rubber band zooms and one dragged back undoes it, the
// hit test finds the point drawn under a pixel at any size and margins, and a million points
// reduced per pixel column look like the same points drawn whole.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <random>
#include <vector>

#include "market/charts/widget/ChartWidget.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class ChartWidget : public uitest::WidgetTest {
protected:
    TChartSeries* Line(int n) {
        TChartSeries* s = chart.AddSeries(TChartSeriesKind::Line, "line");
        for (int i = 0; i < n; ++i) s->AddXY(i, (i % 7) * 10.0);
        return s;
    }
    TChartWidget chart;
};

TEST_F(ChartWidget, ARubberBandZoomsAndOneDraggedBackUndoes) {
    chart.resize(600, 400);
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.BottomAxis()}) axis->SetVisible(true);
    Line(100);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    int zooms = 0, undos = 0;
    chart.OnZoom = [&] { ++zooms; };
    chart.OnUndoZoom = [&] { ++undos; };
    const QRect plot = chart.PlotRect();
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, 10), to = plot.center();
    const double expectedLow = chart.BottomAxis().CalcPosPoint(from.x());
    const double expectedHigh = chart.BottomAxis().CalcPosPoint(to.x());
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
    EXPECT_EQ(zooms, 1);
    EXPECT_TRUE(chart.Zoomed());
    EXPECT_NEAR(chart.BottomAxis().Minimum(), expectedLow, 1e-9);
    EXPECT_NEAR(chart.BottomAxis().Maximum(), expectedHigh, 1e-9);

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
    const QImage image = chart.grab().toImage();
    for (std::size_t i = 0; i < ys.size(); ++i) {
        const int x = static_cast<int>(std::lround(chart.BottomAxis().CalcPosValue(static_cast<double>(i) * 10)));
        const int y = static_cast<int>(std::lround(chart.LeftAxis().CalcPosValue(ys[i])));
        EXPECT_EQ(image.pixelColor(x, y), QColor(255, 0, 0)) << "no marker drawn at point " << i;
        EXPECT_EQ(line->Clicked(x, y), static_cast<int>(i));
        EXPECT_NEAR(chart.LeftAxis().CalcPosPoint(y), ys[i],
                    (chart.LeftAxis().Maximum() - chart.LeftAxis().Minimum()) / 50);
    }
    // Far from the line nothing is hit.
    const QRect plot = chart.PlotRect();
    EXPECT_EQ(line->Clicked(plot.left() + 2, plot.top() + 1), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, HitTestCases,
                         ::testing::Values(Geometry{{400, 300}, 0, 0, 0, 0}, Geometry{{800, 500}, 10, 10, 10, 10},
                                           Geometry{{300, 200}, 5, 0, 10, 2}, Geometry{{1280, 800}, 0, 3, 0, 7}));

TEST_F(ChartWidget, AMillionPointsLookLikeTheSamePointsDrawnWhole) {
    chart.resize(1280, 800);
    for (TChartAxis* axis : {&chart.LeftAxis(), &chart.RightAxis(), &chart.TopAxis(), &chart.BottomAxis()})
        axis->SetVisible(false);
    TChartSeries* line = chart.AddSeries(TChartSeriesKind::Line, "line");
    line->SetColor(0x000000);
    std::mt19937 random(83);
    std::normal_distribution<double> step(0, 1);
    const int n = 1000000;
    line->Reserve(n);
    double y = 0;
    for (int i = 0; i < n; ++i) line->AddXY(i, y += step(random));
    const QImage reduced = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);

    QImage whole(reduced.size(), QImage::Format_RGB32);
    whole.fill(reduced.pixel(0, 0));
    {
        QPainter painter(&whole);
        painter.setClipRect(chart.PlotRect().adjusted(0, 0, 1, 1));
        painter.setPen(QPen(Qt::black, 1));
        // Every point at the pixel the chart's axes give it.
        const double x0 = chart.BottomAxis().CalcPosValue(0), x1 = chart.BottomAxis().CalcPosValue(n - 1);
        const double y0 = chart.LeftAxis().CalcPosValue(0), y1 = chart.LeftAxis().CalcPosValue(1);
        QPolygonF all;
        all.reserve(n);
        for (int i = 0; i < n; ++i)
            all << QPointF(std::lround(x0 + (x1 - x0) * i / (n - 1)), y0 + (y1 - y0) * line->YValues()[i]);
        painter.drawPolyline(all);
    }
    int inked = 0, differ = 0;
    for (int yy = 0; yy < whole.height(); ++yy)
        for (int xx = 0; xx < whole.width(); ++xx) {
            const bool a = qGray(whole.pixel(xx, yy)) < 128, b = qGray(reduced.pixel(xx, yy)) < 128;
            inked += a ? 1 : 0;
            differ += a != b ? 1 : 0;
        }
    ASSERT_GT(inked, 1000);
    EXPECT_LT(differ, inked / 50) << differ << " of " << inked << " pixels differ";
}

}  // namespace
