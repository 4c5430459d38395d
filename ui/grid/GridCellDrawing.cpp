#include "ui/grid/GridCellDrawing.h"

#include "ui/controls/VclTypes.h"
#include "ui/grid/DBGridColumns.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QString>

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

}  // namespace

void DrawGridCellText(QObject* grid, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state,
                      const std::string& text, bool drawText, bool drawFocus, bool defaultDraw) {
    TDBGrid* dbGrid = nullptr;
    QPainter* canvas = CellCanvas(grid, dbGrid);
    if (!canvas) return;
    if (drawText) {
        const Qt::Alignment align = AlignmentFlags(column ? column->Alignment() : taLeftJustify);
        canvas->drawText(rect.adjusted(3, 2, -3, 0), static_cast<int>(align) | Qt::TextSingleLine,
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
