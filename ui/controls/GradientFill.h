#pragma once
// Two-colour gradients over a rectangle, as the owner-drawn menus paint their glyph column and
// their highlighted items. The painter stands for the device context. Two ways of filling:
// Qt's linear gradient (GradientFillApi), which GradientFillRect uses since the toolkit always
// has it, and 256 solid bands (GradientFillSteps), kept for a device that draws no gradients.
//
// The direction argument: 0 or negative swaps the colours (color2 is the start); an absolute
// value of 1 runs left to right, any other value top to bottom. So 1: color1 at the left;
// -1: color2 at the left; 2: color1 at the top; 0 and -2: color2 at the top.
// User-interface thread only.

#include <QColor>
#include <QRect>

#include "ui/controls/VclColors.h"

class QPainter;

// a * b / c with a 64-bit product, rounded to the nearest integer with halves away from zero;
// -1 when c is 0 or the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);

// Where a gradient starts and ends, as the direction argument reads.
struct TGradient {
    QColor start;
    QColor end;
    bool horizontal = true;
};
// The palette of the widget the painter draws on; the application's for any other device.
QPalette DevicePalette(const QPainter& dc);
// The colours resolved to RGB (system colours through the palette) and ordered by the direction.
TGradient GradientOf(TColor color1, TColor color2, int direction, const QPalette& palette);

// The colours are resolved through the palette of the widget painted on, else the
// application's. Nothing for an empty rectangle.
void GradientFillRect(QPainter& dc, const QRect& rect, TColor color1, TColor color2, int direction);
// One linear gradient whose first and last pixel columns (rows) have the start and end colours.
void GradientFillApi(QPainter& dc, const QRect& rect, TColor color1, TColor color2, int direction);
// 256 bands across the gradient's extent: band i from MulDiv(i, extent, 256) to
// MulDiv(i + 1, extent, 256), each channel start + MulDiv(i, end - start, 255), so that band
// 255 has the end colour exactly; band 0 always covers the first pixel and band 255 the last.
void GradientFillSteps(QPainter& dc, const QRect& rect, TColor color1, TColor color2, int direction);
