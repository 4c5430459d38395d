/*
 * Draws the menu marks with QPainter at each request, every one on its own transparent pixmap from
 * Blank. Icons and bitmaps are numbered apart, so 9995 is found only by ProgramBitmap.
 */
#include "ui/controls/ProgramGlyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSize = 16;
constexpr int kTickIcon = 9999;
constexpr int kSpecialIcon = 9998;
constexpr int kRadioBitmap = 9995;

QPixmap Blank() {
    QPixmap glyph(kSize, kSize);
    // A new QPixmap has undefined content, so it must be filled before anything is drawn on it.
    glyph.fill(Qt::transparent);
    return glyph;
}

// A bold check mark.
QPixmap Tick() {
    QPixmap glyph = Blank();
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    return glyph;
}

// A diamond: the mark of the items that stand for something out of the ordinary.
QPixmap Special() {
    QPixmap glyph = Blank();
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath diamond;
    diamond.moveTo(8, 2.5);
    diamond.lineTo(13.5, 8);
    diamond.lineTo(8, 13.5);
    diamond.lineTo(2.5, 8);
    // Adds the fourth edge; filling would close the shape by itself, but the outline would stay
    // open.
    diamond.closeSubpath();
    p.fillPath(diamond, QColor(0xA0, 0x20, 0x20));
    // The outline comes after the fill, which would otherwise cover its inner half.
    p.setPen(QPen(QColor(0x60, 0x10, 0x10), 1));
    p.drawPath(diamond);
    return glyph;
}

// A filled dot.
QPixmap Radio() {
    QPixmap glyph = Blank();
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter's default pen would add an outline and make the dot larger than its 7 pixels.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
    return glyph;
}

}  // namespace

QPixmap ProgramIcon(int number) {
    switch (number) {
        case kTickIcon: return Tick();
        case kSpecialIcon: return Special();
        default: return {};
    }
}

QPixmap ProgramBitmap(int number) { return number == kRadioBitmap ? Radio() : QPixmap(); }
