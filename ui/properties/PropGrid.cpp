// The rows of the property grid: drawn by the grid itself, one row height each, with dividers
// that the user may drag anywhere over the grid's height.

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <numeric>

#include "ui/properties/PropGlyphs.h"
#include "ui/properties/mxPropEditor.h"

namespace {

// Lays out, paints and handles the mouse for the rows of the property editor. The scroll bar's
// value is the index of the first visible row, and painting, CellRect and CellAt count whole rows
// from it. The last column takes the width the others leave, which AdjustColumns works out. A
// press either starts dragging a divider, held in sizingCol_ until the release, or remembers a
// cell, and a release on the same cell is a click. Layout changes ask the editor to place its edit
// again through PostPlaceEditor.
constexpr int kGrabZone = 7;  // pixels around a divider where dragging starts
const QColor kTailBackground(0xE0, 0xE0, 0xE0);

}  // namespace

TPropGrid::TPropGrid(TmxPropEditor* editor) : QAbstractScrollArea(editor), editor_(editor) {
    setObjectName("Grid");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tracking delivers mouse moves without a pressed button, which mouseMoveEvent needs to show
    // the split cursor over a divider.
    viewport()->setMouseTracking(true);
}

void TPropGrid::SetRowCount(int rows) {
    rowCount_ = std::max(0, rows);
    UpdateScrollBar();
    viewport()->update();
}

void TPropGrid::SetColWidths(std::vector<int> widths) {
    // At least one width is required, because AdjustColumns reads the last element. The value
    // passed for the last column is only provisional, as AdjustColumns replaces it with the
    // remaining space.
    colWidths_ = std::move(widths);
    ColWidthsChanged();
}

int TPropGrid::TopRow() const { return verticalScrollBar()->value(); }

int TPropGrid::VisibleRowCount() const {
    // Only rows that fit completely count, but never fewer than one. A viewport of 100 pixels with
    // 16-pixel rows and a 1-pixel line holds 100 / 17 = 5.
    return std::max(1, viewport()->height() / (editor_->RowHeight + editor_->GridLineWidth()));
}

void TPropGrid::MakeRowVisible(int row) {
    // Scrolls no further than needed: a row above becomes the first, a row below the last whole
    // one. With 5 visible rows from 0, row 7 sets the top to 7 - 5 + 1 = 3.
    if (row < TopRow())
        verticalScrollBar()->setValue(row);
    else if (row >= TopRow() + VisibleRowCount())
        verticalScrollBar()->setValue(row - VisibleRowCount() + 1);
}

QRect TPropGrid::CellRect(int col, int row) const {
    // Cells scrolled out of view have an empty rectangle, and so has a row only partly visible at
    // the bottom, although paintEvent draws it.
    if (col < 0 || col >= ColCount() || row < TopRow() || row >= std::min(rowCount_, TopRow() + VisibleRowCount()))
        return {};
    const int line = editor_->GridLineWidth();
    int x = 0;
    for (int c = 0; c < col; ++c) x += ColWidths(c) + line;
    return QRect(x, (row - TopRow()) * (editor_->RowHeight + line), ColWidths(col), editor_->RowHeight);
}

void TPropGrid::AdjustColumns() {
    // Moving the grid and updating the scroll bar can raise events while this runs; a nested call
    // returns and leaves the work to the outer one.
    if (adjusting_) return;
    adjusting_ = true;
    const QRect client = editor_->contentsRect();
    setGeometry(1, 1, std::max(0, client.width() - 2), std::max(0, client.height() - 2));
    // Has to come before the width is read, since a scroll bar that appears or disappears changes
    // the viewport's width.
    UpdateScrollBar();
    // Sums all columns but the last. In a viewport 300 wide with columns of 20 and 100 before the
    // last and 1-pixel lines, the last gets 300 - 120 - 3 = 177.
    const int others = std::accumulate(colWidths_.begin(), colWidths_.end() - 1, 0);
    // The viewport's width already leaves out the scroll bar when the grid can scroll.
    const int last = std::max(0, viewport()->width() - others - editor_->GridLineWidth() * ColCount());
    if (colWidths_.back() != last) {
        colWidths_.back() = last;
        viewport()->update();
    }
    adjusting_ = false;
}

void TPropGrid::UpdateScrollBar() {
    const int visible = VisibleRowCount();
    // The largest top row still fills the view: 20 rows with 6 visible scroll to 14. When all rows
    // fit, the range is 0 to 0 and the bar is hidden.
    verticalScrollBar()->setRange(0, std::max(0, rowCount_ - visible));
    verticalScrollBar()->setPageStep(visible);
}

void TPropGrid::ColWidthsChanged() {
    AdjustColumns();
    viewport()->update();
    editor_->PostPlaceEditor();
}

void TPropGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), editor_->Background());
    const int line = editor_->GridLineWidth();
    // One row more than the whole ones is painted, so the strip left at the bottom shows part of
    // the next row.
    const int last = std::min(rowCount_, TopRow() + VisibleRowCount() + 1);
    for (int row = TopRow(); row < last; ++row) {
        int x = 0;
        const int y = (row - TopRow()) * (editor_->RowHeight + line);
        for (int col = 0; col < ColCount(); ++col) {
            const QRect cell(x, y, ColWidths(col), editor_->RowHeight);
            DrawCell(painter, col, row, cell);
            if (line > 0 && editor_->VertLine())
                painter.fillRect(cell.right() + 1, y, line, cell.height() + line, Qt::lightGray);
            x += ColWidths(col) + line;
        }
        if (line > 0 && editor_->HorzLine()) painter.fillRect(0, y + editor_->RowHeight, x, line, Qt::lightGray);
    }
}

void TPropGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect) {
    painter.fillRect(rect, editor_->Background());
    TmxBaseProp* prop = editor_->List().Items(row);
    if (prop == nullptr) return;
    painter.save();
    // Keeps a long text from running into the next column; the restore below lifts the clip again.
    painter.setClipRect(rect);
    painter.setPen(editor_->palette().color(QPalette::Text));
    const QRect text = rect.adjusted(2, 2, 0, 0);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // In three-column mode the first column only marks excluded properties with a dash.
    if (col == 0 && editor_->Grid3C()) {
        if (prop->Excluded) painter.drawText(text, flags, QString::fromUtf8("–"));
    } else if (col == editor_->CaptionCol()) {
        const auto* field = dynamic_cast<const TmxFieldBaseProp*>(prop);
        if (field != nullptr && field->HasCaptionTail && !field->SelectText.empty())
            painter.fillRect(rect, kTailBackground);
        painter.drawText(text, flags, QString::fromStdString(prop->Caption));
    } else {
        QRect value = text.adjusted(0, 0, -1, 0);
        if (prop->Kind == pkColor) {
            // The cast relies on every property of kind pkColor being a TmxColorProp.
            DrawColorSwatch(painter, rect, prop->GetAsInteger(), static_cast<TmxColorProp*>(prop)->Framed,
                            editor_->Background());
            // Moves the text past the swatch: it begins 20 pixels from the cell's left edge, the
            // 2-pixel margin plus 18.
            value.setLeft(value.left() + 18);
        }
        painter.drawText(value, flags, QString::fromStdString(GetValueText(*prop, true)));
    }
    painter.restore();
    // Painting the current row is one of the places where an outdated edit position is noticed and
    // a new placement requested.
    if (row == editor_->CurrentRow && editor_->PlacementStale()) editor_->PostPlaceEditor();
}

void TPropGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
    editor_->PostPlaceEditor();
}

void TPropGrid::scrollContentsBy(int, int) {
    // The rows are drawn from TopRow, so the whole viewport is repainted and no pixels are
    // shifted.
    viewport()->update();
    editor_->PostPlaceEditor();
}

bool TPropGrid::CellAt(const QPoint& pos, int& col, int& row) const {
    const int line = editor_->GridLineWidth();
    row = TopRow() + pos.y() / (editor_->RowHeight + line);
    // A small negative y divides to 0 and would look like the top row, so it is tested by itself.
    // When the result is false, col and row may already have been written, which is why the mouse
    // handlers reset them to -1.
    if (pos.y() < 0 || row >= rowCount_) return false;
    int x = 0;
    for (col = 0; col < ColCount(); ++col) {
        // The grid line to the right of a cell counts as part of that cell.
        x += ColWidths(col) + line;
        if (pos.x() < x) return pos.x() >= 0;
    }
    return false;
}

int TPropGrid::DividerAt(int x) const {
    int right = 0;
    // The last column has no divider, because its width is derived from the others. The zone
    // reaches 7 / 2 = 3 pixels to each side: for a first column 100 wide, x from 97 to 103 gives
    // 0.
    for (int col = 0; col + 1 < ColCount(); ++col) {
        right += ColWidths(col);
        if (std::abs(x - right) <= kGrabZone / 2) return col;
        right += editor_->GridLineWidth();
    }
    return -1;
}

void TPropGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (editor_->Edit()->isVisible()) editor_->Edit()->setFocus();  // the grid itself takes no focus
    sizingCol_ = editor_->ColSizing() ? DividerAt(pos.x()) : -1;
    if (sizingCol_ >= 0) {
        // Remembers how far from the divider the press was, so the divider does not jump to the
        // pointer. With widths 20 and 100, a 1-pixel line and a press at 123 on the second
        // divider, the offset is 123 - 20 - 100 - 1 = 2.
        sizingOffset_ = pos.x() - std::accumulate(colWidths_.begin(), colWidths_.begin() + sizingCol_, 0) -
                        ColWidths(sizingCol_) - sizingCol_ * editor_->GridLineWidth();
        return;
    }
    if (!CellAt(pos, pressCol_, pressRow_)) pressCol_ = pressRow_ = -1;
}

void TPropGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (sizingCol_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        int left = 0;
        for (int c = 0; c < sizingCol_; ++c) left += ColWidths(c) + editor_->GridLineWidth();
        // Continuing that example, a move to 133 gives 133 - 2 - 21 = 110. Dragging past the
        // column's left edge stops at width 0.
        colWidths_[static_cast<std::size_t>(sizingCol_)] = std::max(0, pos.x() - sizingOffset_ - left);
        if (sizingCol_ == editor_->CaptionCol()) editor_->CaptionResized(ColWidths(sizingCol_));
        // Gives the width gained or lost to the last column.
        ColWidthsChanged();
        return;
    }
    viewport()->setCursor(editor_->ColSizing() && DividerAt(pos.x()) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TPropGrid::mouseReleaseEvent(QMouseEvent* event) {
    // The release that ends a drag neither changes the row nor counts as a click.
    if (sizingCol_ >= 0) {
        sizingCol_ = -1;
        return;
    }
    if (!CellAt(event->position().toPoint(), releaseCol_, releaseRow_)) releaseCol_ = releaseRow_ = -1;
    // A release makes its row current even if the press was on another cell. This comes before
    // CellClicked, which is called only when press and release hit the same cell.
    if (releaseRow_ >= 0) editor_->GoToRow(releaseRow_);
    if (releaseRow_ >= 0 && releaseCol_ == pressCol_ && releaseRow_ == pressRow_)
        editor_->CellClicked(releaseCol_, releaseRow_);
}
