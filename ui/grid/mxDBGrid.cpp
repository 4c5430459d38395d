/*
 * Turns title clicks into a list of sort columns, writes that list out as text and hands the text
 * to SetSort, which parses it and puts it on the dataset's cursor as an index. The title marks are
 * drawn from the list, not from the text. Painting reads the colours a window has set, and a paint
 * that finds a column whose field is gone queues its removal instead of changing the columns on
 * the spot. Mouse presses wrap the base grid's handling: the selection is saved before it and
 * adjusted after it, with an anchor record kept between clicks.
 */
#include "ui/grid/mxDBGrid.h"

#include "foundation/DebugLog.h"
#include "platform/dataset/FieldDefs.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <exception>

namespace {

std::string Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

TmxDBGrid::TmxDBGrid(QWidget* parent) : TDBGrid(parent) {
    // The drawing sits in the replaceable event, so a window that assigns its own handler has to
    // call DrawColumnCell itself to keep this look.
    OnDrawColumnCell = [this](QObject* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
        DrawColumnCell(sender, rect, dataCol, column, state);
    };
    // The table windows' grids show the exchange's tables, of a million rows and more.
    SetRowWindow(true);
}

void TmxDBGrid::SetAutoOrder(bool on) {
    // The title marks and the answer to title clicks both depend on this flag; the dataset's order
    // is not touched here.
    autoOrder_ = on;
    horizontalHeader()->viewport()->update();
}

void TmxDBGrid::SetOrderColor(int color) {
    orderColor_ = color;
    horizontalHeader()->viewport()->update();
}

TDataSetState TmxDBGrid::DataSetState() const {
    const TClientDataSet* ds = DataSet();
    return ds ? ds->State() : dsInactive;
}

int TmxDBGrid::SelectedRecNo() const {
    const TClientDataSet* ds = DataSet();
    return ds && ds->Active() && SelectedRows().CurrentRowSelected() ? ds->RecNo() : -1;
}

// ---- sorting ----

std::vector<TmxDBGrid::TSortColumn>::iterator TmxDBGrid::FindSortColumn(const std::string& fieldName) {
    // Answers end() for a field that is not listed. The iterator is good only until the list next
    // grows or shrinks.
    return std::find_if(sortColumns_.begin(), sortColumns_.end(),
                        [&](const TSortColumn& s) { return SameName(s.FieldName, fieldName); });
}

int TmxDBGrid::SortDirection(const TColumn* column) const {
    if (!column) return 0;
    for (const TSortColumn& s : sortColumns_)
        if (SameName(s.FieldName, column->FieldName())) return s.Descending ? -1 : 1;
    return 0;
}

void TmxDBGrid::TitleClick(TColumn* column) {
    if (!autoOrder_) {
        TDBGrid::TitleClick(column);
        return;
    }
    // A column without a field has nothing to sort by.
    if (!column || column->FieldName().empty()) return;
    const TDataSetState state = DataSetState();
    if (state == dsEdit || state == dsInsert) return;  // never an order rebuilt under an unposted record
    const std::string& field = column->FieldName();
    const Qt::KeyboardModifiers keys = TitleClickKeys();
    const bool ctrl = keys & Qt::ControlModifier, alt = keys & Qt::AltModifier;
    const auto at = FindSortColumn(field);
    const bool listed = at != sortColumns_.end();
    // A plain click flips a listed column in its place and appends a new one, ascending. With NAME
    // listed, a click on PRICE gives NAME, PRICE; a second click turns PRICE descending.
    if (!ctrl && !alt) {
        if (listed)
            at->Descending = !at->Descending;
        else
            sortColumns_.push_back({field, false});
    } else if (alt && !ctrl) {
        // Alt alone makes this column the whole order, ascending even if it was listed as
        // descending.
        sortColumns_ = {{field, false}};
    } else if (ctrl && !alt) {
        // Ctrl alone takes the column out. Taking out the last one leaves the text empty, and
        // SetSort then goes back to the natural order.
        if (listed) sortColumns_.erase(at);
    } else if (!listed) {
        sortColumns_ = {{field, false}};
    } else if (sortColumns_.size() > 1) {
        // One place later; the last goes to the front.
        const auto next = at + 1;
        // Of A, B, C, a click on A gives B, A, C, while a click on C rotates it round to C, A, B.
        if (next == sortColumns_.end())
            std::rotate(sortColumns_.begin(), at, sortColumns_.end());
        else
            std::iter_swap(at, next);
    }
    std::string text;
    for (const TSortColumn& s : sortColumns_) {
        if (!text.empty()) text += ", ";
        text += s.FieldName + (s.Descending ? " DESC " : " ASC ");
    }
    SetSort(text);
}

void TmxDBGrid::SetSort(const std::string& sortText) {
    std::string fields, descending;
    std::size_t from = 0;
    // A closing separator yields one more, empty item, which is skipped. After the last item from
    // is size + 1, which ends the loop.
    while (from <= sortText.size()) {
        const std::size_t end = std::min(sortText.find_first_of(",;", from), sortText.size());
        const std::string item = Trim(std::string_view(sortText).substr(from, end - from));
        from = end + 1;
        if (item.empty()) continue;
        const std::size_t blank = item.find_first_of(" \t");
        const std::string name = blank == std::string::npos ? item : Trim(std::string_view(item).substr(0, blank));
        const std::string direction = blank == std::string::npos ? "" : Trim(std::string_view(item).substr(blank));
        // "NAME ASC , PRICE DESC " gives the fields "NAME;PRICE;" and the descending ones
        // "PRICE;". A direction other than DESC, or none, means ascending.
        fields += name + ";";
        if (SameName(direction, "DESC")) descending += name + ";";
    }
    TClientDataSet* ds = DataSet();
    // Without an active dataset no index is set, yet OnSortChanged below still gets the text.
    if (ds && ds->Active()) {
        try {
            // Without fields the rows come in their natural order.
            if (fields.empty())
                ds->SetIndexName("");
            else
                ds->SetCursorIndex(TIndexDef{kIndexName, fields, descending, "", 0});
        } catch (const std::exception& e) {
            WriteLog(1, 1, std::string("TmxDBGrid.SetSort = ") + e.what(), "error");
            return;  // the order in force stays, and so does the one told last
        }
    }
    horizontalHeader()->viewport()->update();
    // The text is passed on as it was given; one of blanks and separators alone is told as empty.
    if (OnSortChanged) OnSortChanged(fields.empty() ? std::string() : sortText);
}

void TmxDBGrid::ResetSort() {
    sortColumns_.clear();
    horizontalHeader()->viewport()->update();
    if (OnSortChanged) OnSortChanged(std::string());
}

// ---- drawing ----

void TmxDBGrid::DrawTitleCell(QPainter& painter, const QRect& rect, int column) {
    if (!autoOrder_ || rect.width() <= 6) return;
    const TColumn* col = Columns().Items(column);
    const int direction = SortDirection(col);
    if (direction == 0) return;
    // The mark keeps to the edge away from the text: 4 to 10 pixels from the left for
    // right-justified titles, 6 to 12 from the right for others.
    const int x = col->Title().Alignment() == taRightJustify ? rect.x() + 10 : rect.x() + rect.width() - 6;
    const int top = rect.y(), bottom = rect.y() + rect.height();
    // Centres a mark about 8 pixels high: in a title of height 20, d is 6 and the mark runs from
    // top + 6 to bottom - 6.
    const int d = (rect.height() - 8) / 2;
    QPoint mark[3];
    // Ascending points up, descending points down.
    if (direction > 0) {
        mark[0] = {x - 3, top + d};
        mark[1] = {x - 6, bottom - d};
        mark[2] = {x, bottom - d};
    } else {
        mark[0] = {x - 6, top + d};
        mark[1] = {x, top + d};
        mark[2] = {x - 3, bottom - d};
    }
    const QColor color = RgbOf(orderColor_).isValid() ? RgbOf(orderColor_) : palette().color(QPalette::WindowText);
    painter.setPen(color);
    painter.setBrush(color);
    painter.drawPolygon(mark, 3);
}

void TmxDBGrid::DrawColumnCell(QObject*, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
    QPainter* canvas = Canvas();
    if (!canvas) return;
    const int row = DrawingRow();
    // The current row is drawn as selected even when its bookmark is not in the selection.
    const bool selected = row == currentIndex().row() ||
                          ((Options() & dgMultiSelect) && SelectedRows().Contains(Model().RowBookmark(row)));
    const bool focused = state & gdFocused;
    QColor back;
    // Selection wins over RowColor, and RowColor over the column's own colour. FocusedColor counts
    // only within a selected row.
    if (selected) {
        back = RgbOf(ColorIsPresent(SelectedColor) ? SelectedColor : kSelectedRowColor);
        if (focused && ColorIsPresent(FocusedColor)) back = RgbOf(FocusedColor);
    } else if (ColorIsPresent(RowColor)) {
        back = RgbOf(RowColor);
    } else {
        back = column && ColorIsPresent(column->Color()) ? RgbOf(column->Color()) : palette().color(QPalette::Base);
    }
    canvas->fillRect(rect, back);
    const QFont font = column ? column->Font().ToQFont(this->font()) : this->font();
    canvas->setFont(font);
    canvas->setPen(column && ColorIsPresent(column->Font().Color) ? RgbOf(column->Font().Color)
                                                                  : palette().color(QPalette::Text));
    const TField* field = Model().ColumnField(dataCol);
    const QRect area(rect.x() + 4, rect.y() + 2, rect.width() - 7, rect.height() - 4);
    const QString text = field ? QString::fromStdString(field->DisplayText()) : QString();
    canvas->drawText(
        area, static_cast<int>(AlignmentFlags(column ? column->Alignment() : taLeftJustify)) | Qt::TextSingleLine,
        QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    if (focused) {
        canvas->setPen(RgbOf(ColorIsPresent(FocusFrameColor) ? FocusFrameColor : kFocusFrameColor));
        canvas->setBrush(Qt::NoBrush);
        canvas->drawRect(QRect(rect.x() + 1, rect.y() + 1, rect.width() - 3, rect.height() - 3));
    }
}

void TmxDBGrid::paintEvent(QPaintEvent* event) {
    // A column whose field the dataset no longer has is dropped, after this paint.
    const TClientDataSet* ds = DataSet();
    // dropPosted_ keeps further paints from queueing the removal again while one is waiting.
    // Columns with no field name are left alone.
    if (!dropPosted_ && ds && ds->Active())
        for (int c = 0; c < Columns().Count(); ++c)
            if (!Columns().Items(c)->FieldName().empty() && !Model().ColumnField(c)) {
                dropPosted_ = true;
                QMetaObject::invokeMethod(this, &TmxDBGrid::DropVanishedColumns, Qt::QueuedConnection);
                break;
            }
    TDBGrid::paintEvent(event);
}

// Runs from the event loop after the paint, by when the dataset may have closed or changed, so
// both are checked again.
void TmxDBGrid::DropVanishedColumns() {
    dropPosted_ = false;
    TClientDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return;
    TDBGridColumns& columns = Columns();
    columns.BeginUpdate();
    // From the last column down, since a deletion shifts the columns after it.
    for (int c = columns.Count() - 1; c >= 0; --c)
        if (!columns.Items(c)->FieldName().empty() && !ds->FindField(columns.Items(c)->FieldName())) columns.Delete(c);
    columns.EndUpdate();
}

// ---- clicks ----

void TmxDBGrid::mousePressEvent(QMouseEvent* event) {
    TClientDataSet* ds = DataSet();
    const bool multi = event->button() == Qt::LeftButton && (Options() & dgMultiSelect);
    if (!multi || !ds || !ds->Active() || !indexAt(event->pos()).isValid()) {
        TDBGrid::mousePressEvent(event);
        if (multi && OnSelect) OnSelect();
        return;
    }
    // Taken before the base grid handles the press, which can change the selection that a Shift
    // range needs.
    std::unique_ptr<TDBGridState> before = SaveGridSelection(this);
    TDBGrid::mousePressEvent(event);
    const bool ctrl = event->modifiers() & Qt::ControlModifier, shift = event->modifiers() & Qt::ShiftModifier;
    if (ctrl && !shift) {
        // Becomes -1 when the Ctrl click left the row unselected.
        anchor_ = SelectedRecNo();
    } else if (shift && !ctrl) {
        // The range runs from the anchor to the record just clicked, which then becomes the next
        // anchor.
        SelectGridRange(this, anchor_, ds->RecNo(), before);
        anchor_ = SelectedRecNo();
    } else if (!ctrl && !shift) {
        // A plain click ends the multiple selection and drops the anchor. AfterScroll is called by
        // hand here, whether or not the record changed.
        anchor_ = -1;
        SelectedRows().Clear();
        if (ds->AfterScroll) ds->AfterScroll(*ds);
    }
    if (OnSelect) OnSelect();
}
