/*
 * Checks gradient painting by filling small images and reading single pixels back. Three fill
 * functions share one signature, so Filled can run them through the same direction cases. Separate
 * tests cover the rounding arithmetic that places the bands, the colours taken from the palette,
 * and empty rectangles.
 */
#include "ui/controls/GradientFill.h"

#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <functional>
#include <limits>

namespace {

class GradientFill : public uitest::WidgetTest {};

struct MulDivCase {
    int a, b, c, expected;
};

// An exact half moves away from zero: 7 * -3 / 2 = -10.5 gives -11, and 2 * -5 / -4 = 2.5 gives 3.
// A zero divisor or a result outside int, such as 2^30 * 4 = 2^32, returns -1, which can also be a
// genuine result.
TEST(GradientMulDiv, RoundsHalvesAwayFromZero) {
    const MulDivCase cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {7, -3, 2, -11},
        {2, -5, -4, 3},
        {5, 3, 0, -1},
        {255, 100, 256, 100},
        {99, 100, 256, 39},
        {254, -255, 255, -254},
        {1 << 30, 4, 1, -1},
        {std::numeric_limits<int>::min(), 1, 1, std::numeric_limits<int>::min()},
        {100000, 100000, 100000, 100000},  // the product needs 64 bits
    };
    for (const MulDivCase& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

using Fill = std::function<void(QPainter&, const QRect&, TColor, TColor, int)>;

QImage Filled(const Fill& fill, QSize size, TColor color1, TColor color2, int direction) {
    QImage image(size, QImage::Format_RGB32);
    // The black ground makes unpainted pixels stand out from the colours under test.
    image.fill(Qt::black);
    QPainter painter(&image);
    fill(painter, QRect(QPoint(0, 0), size), color1, color2, direction);
    return image;
}

struct DirectionCase {
    int direction;
    bool horizontal;
    // True when the second colour is at the left or top.
    bool swapped;
};

// Directions 1 and -1 run from left to right, the others here from top to bottom; zero and
// negative values exchange the two colours.
TEST_F(GradientFill, DirectionsPutTheColoursAtTheirEnds) {
    const DirectionCase cases[] = {
        {1, true, false}, {-1, true, true}, {2, false, false}, {0, false, true}, {-2, false, true}};
    const std::pair<const char*, Fill> ways[] = {{"GradientFillRect", GradientFillRect},
                                                 {"GradientFillApi", GradientFillApi},
                                                 {"GradientFillSteps", GradientFillSteps}};
    const QColor red = RgbOf(clRed), blue = RgbOf(clBlue);
    for (const auto& [name, fill] : ways) {
        for (const DirectionCase& c : cases) {
            const QImage image = Filled(fill, QSize(100, 60), clRed, clBlue, c.direction);
            const QColor start = c.swapped ? blue : red, end = c.swapped ? red : blue;
            // The far pixel along the gradient: x = 99 of 100 columns or y = 59 of 60 rows, so the
            // end colour must reach the very edge.
            const QPoint last = c.horizontal ? QPoint(99, 30) : QPoint(50, 59);
            const QPoint across = c.horizontal ? QPoint(99, 0) : QPoint(0, 59);
            SCOPED_TRACE(std::string(name) + " direction " + std::to_string(c.direction));
            EXPECT_EQ(image.pixelColor(0, 0), start);
            EXPECT_EQ(image.pixelColor(last), end);
            // Constant along the other axis.
            EXPECT_EQ(image.pixelColor(across), end);
            EXPECT_EQ(image.pixelColor(c.horizontal ? QPoint(0, 59) : QPoint(99, 0)), image.pixelColor(0, 0));
        }
    }
}

TEST_F(GradientFill, BandsReachBothEndColoursOnNarrowAndWideRectangles) {
    // Every channel of the second colour is higher than in the first, which is why red may never
    // fall from left to right.
    const TColor from = 0x102030, to = 0xF0E0D0;
    for (const int width : {100, 256, 300, 7, 1}) {
        const QImage image = Filled(GradientFillSteps, QSize(width, 3), from, to, 1);
        SCOPED_TRACE("width " + std::to_string(width));
        EXPECT_EQ(image.pixelColor(width - 1, 1), RgbOf(to));
        // At width 1 the only pixel is also the last one and shows the end colour, so there is no
        // start pixel to check.
        if (width > 1) {
            EXPECT_EQ(image.pixelColor(0, 1), RgbOf(from));
        }
        for (int x = 1; x < width; ++x) EXPECT_GE(image.pixelColor(x, 1).red(), image.pixelColor(x - 1, 1).red());
    }
    // Over 100 pixels the bands are 0 or 1 pixel wide, and both end colours still show: bands 127
    // and 128 round to nothing and pixel 50 shows band 129, from MulDiv(129, 100, 256) = 50 to MulDiv(130, 100, 256)
    // = 51.
    const QImage image = Filled(GradientFillSteps, QSize(100, 1), 0x000000, 0x0000FF, 1);
    // Red runs from 0 to 255 over 256 bands, so the red value of a pixel is the number of the band
    // that painted it.
    EXPECT_EQ(image.pixelColor(50, 0).red(), 129);
}

TEST_F(GradientFill, SystemColoursComeFromThePalette) {
    const QImage image = Filled(GradientFillSteps, QSize(10, 10), clBtnFace, clWhite, 2);
    EXPECT_EQ(image.pixelColor(5, 0), QGuiApplication::palette().color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(image.pixelColor(5, 9), QColor(Qt::white));
    // Direction -3 is vertical and reversed, so the second colour, red, becomes the start and the
    // palette's dark shade the end.
    const TGradient g = GradientOf(clBtnShadow, clRed, -3, QGuiApplication::palette());
    EXPECT_FALSE(g.horizontal);
    EXPECT_EQ(g.start, RgbOf(clRed));
    EXPECT_EQ(g.end, QGuiApplication::palette().color(QPalette::Active, QPalette::Dark));
}

TEST_F(GradientFill, EmptyRectangleDrawsNothing) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // One rectangle has no width and the other no height; white would show on the black image if
    // either were drawn.
    GradientFillApi(painter, QRect(1, 1, 0, 3), clWhite, clWhite, 1);
    GradientFillSteps(painter, QRect(1, 1, 3, 0), clWhite, clWhite, 2);
    painter.end();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::black));
}

}  // namespace
