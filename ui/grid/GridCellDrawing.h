#pragma once
// Drawing a data grid's cell from a window's cell-drawing hook (OnDrawColumnCell): its text
// with fixed margins and the column's alignment, or the grid's own drawing, and the dotted
// focus frame of a selected cell.
//
// User-interface thread only, while the grid draws the cell.

#include "ui/grid/DBGrid.h"

#include <QRect>

#include <string>

class QObject;
class QPainter;
class QString;
class TColumn;

// Nothing unless grid is a data grid drawing a cell. With drawText the text is drawn in the
// canvas's current font and colour, on no background, single line and vertically centred,
// into the rectangle less 3 pixels at the left and right and 2 at the top, aligned as the
// column is (left without one). Without drawText, defaultDraw lets the grid draw the cell its
// own way. Then, with drawFocus, a selected cell gets the focus frame (DrawCellFocusRect).
void DrawGridCellText(QObject* grid, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state,
                      const std::string& text, bool drawText, bool drawFocus, bool defaultDraw);
// Draws text in rect exactly as QPainter::drawText(rect, flags, text) does, in the painter's
// font, pen and layout direction; a single-line text aligned in the rectangle (the flags of a
// column's alignment with Qt::TextSingleLine) is laid out once per font and text rather than
// on each drawing.
void DrawCellTextLine(QPainter& painter, const QRect& rect, int flags, const QString& text);
// The focus frame on the canvas of a data grid drawing a cell (nothing for other objects): a
// dotted frame 1 pixel inside the rectangle that inverts the pixels it covers, so that it
// shows on any background and drawing it twice takes it away.
void DrawCellFocusRect(QObject* grid, const QRect& rect);
