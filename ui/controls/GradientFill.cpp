/*
 * Paints two-colour gradients, either smoothly with Qt's linear gradient or as up to 256 solid
 * bands. Both ways first resolve the colours against the palette of the painted device and turn
 * the direction into a start colour, an end colour and an axis. The band version uses MulDiv for
 * both the band edges and the colour channels, so its rounding decides which pixels a band covers.
 */
#include "ui/controls/GradientFill.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr int kBands = 256;

TGradient DeviceGradient(const QPainter& dc, TColor color1, TColor color2, int direction) {
    return GradientOf(color1, color2, direction, DevicePalette(dc));
}

// Dividing by 255 makes band 0 exactly start and band 255 exactly end; from 0 to 100, band 128
// gives 50.
int Channel(int start, int end, int band) { return start + MulDiv(band, end - start, kBands - 1); }

}  // namespace

QPalette DevicePalette(const QPainter& dc) {
    if (const auto* widget = dynamic_cast<const QWidget*>(dc.device())) return widget->palette();
    return QGuiApplication::palette();
}

// a * b / c rounded to nearest, halves away from zero: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3.
// A zero divisor or a result beyond int gives -1, which a caller cannot tell from a true -1.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const std::uint64_t magnitude = product < 0 ? 0 - static_cast<std::uint64_t>(product) : product;
    const std::uint64_t divisor = c < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) : c;
    const std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
    // The negative side reaches one further, since -2^31 still fits an int.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : std::numeric_limits<std::int32_t>::max();
    if (quotient > limit) return -1;
    return negative ? static_cast<int>(-static_cast<std::int64_t>(quotient)) : static_cast<int>(quotient);
}

TGradient GradientOf(TColor color1, TColor color2, int direction, const QPalette& palette) {
    TGradient gradient;
    gradient.start = ResolveColor(color1, palette);
    gradient.end = ResolveColor(color2, palette);
    // Direction 1 runs from color1 at the left to color2 at the right, -1 the reverse; 2 runs from
    // top to bottom, and 0 or -2 from bottom to top.
    if (direction <= 0) std::swap(gradient.start, gradient.end);
    gradient.horizontal = std::abs(direction) == 1;
    return gradient;
}

void GradientFillRect(QPainter& dc, const QRect& rect, TColor color1, TColor color2, int direction) {
    GradientFillApi(dc, rect, color1, color2, direction);
}

void GradientFillApi(QPainter& dc, const QRect& rect, TColor color1, TColor color2, int direction) {
    if (rect.isEmpty()) return;
    const TGradient g = DeviceGradient(dc, color1, color2, direction);
    // Pixel centres: the first and the last column (row) take the end colours exactly.
    const QPointF first(rect.left() + 0.5, rect.top() + 0.5);
    const QPointF last =
        g.horizontal ? QPointF(rect.right() + 0.5, first.y()) : QPointF(first.x(), rect.bottom() + 0.5);
    QLinearGradient fill(first, last);
    fill.setColorAt(0, g.start);
    fill.setColorAt(1, g.end);
    dc.fillRect(rect, fill);
}

void GradientFillSteps(QPainter& dc, const QRect& rect, TColor color1, TColor color2, int direction) {
    if (rect.isEmpty()) return;
    const TGradient g = DeviceGradient(dc, color1, color2, direction);
    const int extent = g.horizontal ? rect.width() : rect.height();
    const int origin = g.horizontal ? rect.left() : rect.top();
    for (int band = 0; band < kBands; ++band) {
        // A band's end is computed like the next band's start, so neighbours meet without gap or
        // overlap: over 1000 pixels, band 0 covers 0 to 3 and band 1 covers 4 to 7.
        int from = MulDiv(band, extent, kBands);
        int to = MulDiv(band + 1, extent, kBands);
        // Over fewer than 256 pixels the rounding leaves the first and the last bands empty, and
        // neither end colour would show: the first band always covers the first pixel (no later
        // band paints over it) and the last band, painted last, the last pixel.
        if (band == 0)
            to = std::max(to, 1);
        else
            from = std::max(from, 1);
        // Over 10 pixels band 255 would start at 10 and be empty; this moves it to pixel 9. In a
        // rectangle one pixel long it repaints pixel 0, which ends up in the end colour.
        if (band == kBands - 1) from = std::min(from, extent - 1);
        if (to <= from) continue;
        const QColor colour(Channel(g.start.red(), g.end.red(), band), Channel(g.start.green(), g.end.green(), band),
                            Channel(g.start.blue(), g.end.blue(), band));
        const QRect part = g.horizontal ? QRect(origin + from, rect.top(), to - from, rect.height())
                                        : QRect(rect.left(), origin + from, rect.width(), to - from);
        dc.fillRect(part, colour);
    }
}
