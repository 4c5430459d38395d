// The glyphs and colour swatches of the property grid.

#include "ui/properties/PropGlyphs.h"

#include <QPixmap>
#include <QPolygon>

#include <algorithm>
#include <cstdlib>

namespace {

// Paints the small button icons of the property grid and the swatch shown beside a colour value.
// PropGlyph selects a shape by name and draws it on a transparent square pixmap. DrawColorSwatch
// fills a box sized by the row height and then adds either a sunken frame or a plain outline,
// whose colour depends on ColorDistance.
constexpr int kGlyphSize = 12;

}  // namespace

QIcon PropGlyph(const QString& name, const QColor& color) {
    const bool dots = name.compare("3DOTS", Qt::CaseInsensitive) == 0;
    if (!dots && name.compare("TRIANGLE", Qt::CaseInsensitive) != 0) return {};
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Without a pen drawRect covers exactly the given size; an outline would make each dot a pixel
    // wider and higher.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    if (dots) {
        for (const int x : {1, 5, 9}) p.drawRect(x, 8, 2, 2);
    } else {
        p.drawPolygon(QPolygon({QPoint(2, 4), QPoint(10, 4), QPoint(6, 8)}));
    }
    return QIcon(pixmap);
}

int ColorDistance(const QColor& a, const QColor& b) {
    // For (255,0,0) and (200,100,0) the differences are 55, 100 and 0, so the result is 100.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

void DrawColorSwatch(QPainter& painter, const QRect& rect, TColor color, bool framed, const QColor& background) {
    painter.save();
    const int h = rect.height();
    // A colour that does not resolve to a valid one is shown as black.
    const QColor fill = ResolveColor(color).isValid() ? ResolveColor(color) : QColor(Qt::black);
    if (framed) {
        // Corners as a rectangle's: from (left+4, top+2) to (left+h-1, bottom-3), edges excluded.
        const QRect box(QPoint(rect.left() + 4, rect.top() + 2), QPoint(rect.left() + h - 2, rect.bottom() - 3));
        painter.fillRect(box, fill);
        // For a 15-pixel-high rect at (0,0) the box spans x 4 to 13 and y 2 to 11. The inner frame
        // spans 3 to 13 and 1 to 11, overlapping the last column and row of the fill, so the fill
        // has to come first. The outer frame spans 2 to 14 and 0 to 12.
        const QRect outer = box.adjusted(-2, -2, 1, 1), inner = box.adjusted(-1, -1, 0, 0);
        auto edge = [&painter](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
            painter.setPen(topLeft);
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
            // Drawn second, so the two corners shared by both colours take the bottom-right one.
            painter.setPen(bottomRight);
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
        };
        edge(outer, ResolveColor(clGray), Qt::white);
        edge(inner, ResolveColor(cl3DDkShadow), ResolveColor(cl3DLight));
    } else {
        const QRect box(QPoint(rect.left() + 4, rect.top() + 2), QPoint(rect.left() + h - 1, rect.bottom() - 2));
        painter.fillRect(box, fill);
        // On white, red differs by 255 and is outlined in red; silver (192,192,192) differs by
        // only 63 and gets black.
        painter.setPen(ColorDistance(background, fill) > 190 ? fill : QColor(Qt::black));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom lines just past the rectangle's size, so the
        // size is cut by one to keep the outline on the box.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}
