#pragma once
// What the property grid draws besides text: the button glyphs "3DOTS" (a dialog) and
// "TRIANGLE" (a value list), and the colour swatch of colour values.

#include <QIcon>
#include <QPainter>
#include <QRect>
#include <QString>

#include "ui/controls/VclColors.h"

// The glyph of that name (case-insensitive) in the colour; a null icon for an unknown name.
QIcon PropGlyph(const QString& name, const QColor& color);

// The largest of the red, green and blue differences of two colours.
int ColorDistance(const QColor& a, const QColor& b);

// A swatch of color at the left of rect on background: a box from (left+4, top+2) to
// (left+h, bottom-2), h being the rect's height, outlined in its own colour when it stands out
// from the background, else in black; framed, a box one pixel smaller with a sunken frame.
// The painter's brush and pen are kept.
void DrawColorSwatch(QPainter& painter, const QRect& rect, TColor color, bool framed, const QColor& background);
