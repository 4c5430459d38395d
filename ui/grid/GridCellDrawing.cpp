#include "ui/grid/GridCellDrawing.h"

#include "ui/controls/VclTypes.h"
#include "ui/grid/DBGridColumns.h"

#include <QFont>
#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The grid's painter while it draws a cell; none otherwise.
QPainter* CellCanvas(QObject* grid, TDBGrid*& dbGrid) {
    dbGrid = qobject_cast<TDBGrid*>(grid);
    return dbGrid ? dbGrid->Canvas() : nullptr;
}

// Every other pixel of the frame's outline, each once (an inverted pixel inverted again would
// vanish at the corners).
std::vector<QPoint> FrameDots(const QRect& frame) {
    std::vector<QPoint> dots;
    const auto dot = [&](int x, int y) {
        if ((x + y) % 2 == 0) dots.emplace_back(x, y);
    };
    for (int x = frame.left(); x <= frame.right(); ++x) {
        dot(x, frame.top());
        if (frame.bottom() != frame.top()) dot(x, frame.bottom());
    }
    for (int y = frame.top() + 1; y < frame.bottom(); ++y) {
        dot(frame.left(), y);
        if (frame.right() != frame.left()) dot(frame.right(), y);
    }
    return dots;
}

// Cell texts laid out once per font and text. A grid draws the same few hundred texts frame
// after frame, and laying a text out (breaking it into runs, shaping, finding its line) costs
// more than drawing it. Past kCapacity texts the cache starts afresh, which keeps it to the
// texts in sight.
class CellTextLayouts {
public:
    static constexpr int kCapacity = 4096;

    // The text laid out as one line at (0, 0), as the painter's formatted drawing lays out a
    // single-line text: left-to-right, no alignment of its own, no wrapping. Fonts that compare
    // equal may be for devices of other resolutions: the resolution is part of the key.
    const QTextLayout& Layout(const QFont& font, int dpi, const QString& text) {
        Key key{{font, dpi}, text};
        if (auto it = layouts_.find(key); it != layouts_.end()) return *it.value();
        if (layouts_.size() >= kCapacity) layouts_.clear();
        auto layout = std::make_shared<QTextLayout>(text, font);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        layout->endLayout();
        return *layouts_.emplace(std::move(key), std::move(layout)).value();
    }

private:
    using Key = std::pair<std::pair<QFont, int>, QString>;
    QHash<Key, std::shared_ptr<QTextLayout>> layouts_;
};

// One cache, used on the user-interface thread only (the only one that draws widgets).
CellTextLayouts& Layouts() {
    static CellTextLayouts layouts;
    return layouts;
}

// Characters the single-line formatted drawing shows as a blank, and one (a list of length
// variants) it treats on its own.
bool PlainLineText(const QString& text) {
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x9c)) return false;
    return true;
}

}  // namespace

void DrawCellTextLine(QPainter& painter, const QRect& rect, int flags, const QString& text) {
    // Other cases (justified, wrapped, mnemonics, right-to-left, line breaks) go the painter's
    // own way.
    constexpr int kOwn =
        Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVertical_Mask | Qt::TextSingleLine;
    if ((flags & ~kOwn) || painter.layoutDirection() != Qt::LeftToRight || !PlainLineText(text)) {
        painter.drawText(rect, flags, text);
        return;
    }
    if (text.isEmpty()) return;
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    const QTextLayout& layout = Layouts().Layout(painter.font(), dpi, text);
    const QTextLine line = layout.lineAt(0);
    const QRectF r(rect);
    // Placed as the formatted drawing places its line: the text's box aligned in the
    // rectangle, and clipped to it only when it does not fit.
    const qreal height = line.ascent() + line.descent();
    const qreal width = line.naturalTextWidth();
    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = r.height() - height;
    else if (flags & Qt::AlignVCenter)
        yoff = (r.height() - height) / 2;
    qreal boxX = 0;
    if (flags & Qt::AlignRight)
        boxX = r.width() - width;
    else if (flags & Qt::AlignHCenter)
        boxX = (r.width() - width) / 2;
    const bool clip = !r.contains(QRectF(r.x() + boxX, r.y() + yoff, width, height));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    const qreal advance = line.horizontalAdvance();
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = r.width() - advance;
    else if (flags & Qt::AlignHCenter)
        xoff = (r.width() - advance) / 2;
    line.draw(&painter, QPointF(r.x() + xoff, r.y() + yoff));
    if (clip) painter.restore();
}

void DrawGridCellText(QObject* grid, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state,
                      const std::string& text, bool drawText, bool drawFocus, bool defaultDraw) {
    TDBGrid* dbGrid = nullptr;
    QPainter* canvas = CellCanvas(grid, dbGrid);
    if (!canvas) return;
    if (drawText) {
        const Qt::Alignment align = AlignmentFlags(column ? column->Alignment() : taLeftJustify);
        DrawCellTextLine(*canvas, rect.adjusted(3, 2, -3, 0), static_cast<int>(align) | Qt::TextSingleLine,
                         QString::fromStdString(text));
    } else if (defaultDraw) {
        dbGrid->DefaultDrawColumnCell(rect, dataCol, column, state);
    }
    if (drawFocus && (state & gdSelected)) DrawCellFocusRect(grid, rect);
}

void DrawCellFocusRect(QObject* grid, const QRect& rect) {
    TDBGrid* dbGrid = nullptr;
    QPainter* canvas = CellCanvas(grid, dbGrid);
    const QRect frame = rect.adjusted(1, 1, -1, -1);
    if (!canvas || !frame.isValid()) return;
    canvas->save();
    canvas->setRenderHint(QPainter::Antialiasing, false);
    canvas->setBrush(Qt::NoBrush);
    // An engine that cannot invert (a printer, a recording) gets dots in the text colour.
    if (canvas->paintEngine() && canvas->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        canvas->setPen(QPen(Qt::white, 0));
        canvas->setCompositionMode(QPainter::RasterOp_NotDestination);
    } else {
        canvas->setPen(QPen(dbGrid->palette().color(QPalette::Text), 0));
    }
    const std::vector<QPoint> dots = FrameDots(frame);
    canvas->drawPoints(dots.data(), static_cast<int>(dots.size()));
    canvas->restore();
}
