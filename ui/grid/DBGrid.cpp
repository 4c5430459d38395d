#include "ui/grid/DBGrid.h"

#include "foundation/DebugLog.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace {

constexpr int kIndicatorWidth = 11;
constexpr int kDefaultTextChars = 40;   // a column is no wider than this many average characters
constexpr int kDefaultColumnChars = 8;  // a column without a field
constexpr int kCellMargins = 8;         // left and right of a cell's text
constexpr int kSortMarkRoom = 12;       // right of a title, where a sorting grid draws its mark
// A row holds the text, the 2 pixels the cell drawing leaves above and below it, and the row line.
constexpr int kRowExtra = 5;

// Every data cell goes through the grid's drawing.
class CellPainter : public QStyledItemDelegate {
public:
    explicit CellPainter(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        grid_.PaintCell(*painter, option.rect, index.row(), index.column());
    }

private:
    TDBGrid& grid_;
};

// The title bar (sort marks and the keys of a click) and the indicator column.
class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, TDBGrid& grid) : QHeaderView(orientation, &grid), grid_(grid) {}
    Qt::KeyboardModifiers ClickKeys() const { return clickKeys_; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (orientation() == Qt::Horizontal)
            grid_.PaintTitle(*painter, rect, logicalIndex);
        else
            grid_.PaintIndicator(*painter, rect, logicalIndex);
    }
    // The indicator column has a fixed width and rows of one height, and its sections no
    // text: the base would ask the style to measure a couple of hundred empty titles each
    // time rows come or go.
    QSize sectionSizeFromContents(int logicalIndex) const override {
        if (orientation() == Qt::Horizontal) return QHeaderView::sectionSizeFromContents(logicalIndex);
        return {kIndicatorWidth, defaultSectionSize()};
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        clickKeys_ = event->modifiers();  // sectionClicked comes from the base's handling
        QHeaderView::mouseReleaseEvent(event);
    }

private:
    TDBGrid& grid_;
    Qt::KeyboardModifiers clickKeys_;
};

bool NumericField(TFieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD: return true;
        default: return false;
    }
}

// A column's characters are measured as digits: codes of capitals and digits, and numbers, fill
// them, where the font's average character is a small letter's and cuts them off. Long texts are
// words, for which the average character holds: a column is no wider than kDefaultTextChars of
// those.
int CharsWidth(const QFontMetrics& fm, int chars) {
    return std::min(chars * fm.horizontalAdvance(QLatin1Char('0')), kDefaultTextChars * fm.averageCharWidth());
}

// Characters a field's values take, from its type and size alone.
int FieldChars(const TField& f) {
    switch (f.DataType()) {
        case ftString: return std::max(f.Size(), 1);
        case ftBoolean: return 5;
        case ftSmallint:
        case ftWord: return 6;
        case ftLargeint: return 15;
        case ftDate: return 10;
        case ftDateTime: return 18;
        default: return 10;
    }
}

}  // namespace

// ---- TBookmarkList ----

TBookmark TBookmarkList::Items(int index) const {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<std::size_t>(index)];
}

namespace {

bool BookmarkLess(const TBookmark& a, const TBookmark& b) { return a.row != b.row ? a.row < b.row : a.gen < b.gen; }

}  // namespace

bool TBookmarkList::Contains(const TBookmark& bm) const {
    return !bm.IsNull() && std::binary_search(items_.begin(), items_.end(), bm, BookmarkLess);
}

bool TBookmarkList::CurrentRowSelected() const {
    const TClientDataSet* ds = grid_.DataSet();
    return ds && ds->Active() && Contains(ds->GetBookmark());
}

void TBookmarkList::SetCurrentRowSelected(bool selected) {
    const TClientDataSet* ds = grid_.DataSet();
    if (!ds || !ds->Active()) return;
    const TBookmark bm = ds->GetBookmark();
    if (bm.IsNull()) return;
    const auto at = std::lower_bound(items_.begin(), items_.end(), bm, BookmarkLess);
    const bool present = at != items_.end() && *at == bm;
    if (selected == present) return;
    if (selected)
        items_.insert(at, bm);
    else
        items_.erase(at);
    Changed();
}

void TBookmarkList::Clear() {
    if (items_.empty()) return;
    items_.clear();
    Changed();
}

void TBookmarkList::Changed() { grid_.viewport()->update(); }

// ---- TDBGrid ----

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(columns_) {
    setHorizontalHeader(new GridHeader(Qt::Horizontal, *this));
    setVerticalHeader(new GridHeader(Qt::Vertical, *this));
    setModel(&model_);
    setItemDelegate(new CellPainter(*this));
    // The selection is the grid's own (SelectedRows); a title click sorts or does nothing
    // rather than selecting a column and moving the current row.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    columns_.DefaultWidth = [this](const TColumn& column) { return DefaultColumnWidth(&column); };
    FitToFont();
    verticalHeader()->setFixedWidth(kIndicatorWidth);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int logical) { TitleClick(columns_.Items(logical)); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TDBGrid::SectionResized);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &TDBGrid::SectionMoved);
    connect(&columns_, &TDBGridColumns::ColumnChanged, this, &TDBGrid::ColumnChanged);
    connect(&columns_, &TDBGridColumns::ColumnsChanged, this, &TDBGrid::ColumnsChanged);
    connect(&model_, &DataSetTableModel::FieldsChanged, this, &TDBGrid::BuildDefaultColumns);
    connect(&model_, &DataSetTableModel::CursorRowChanged, this, &TDBGrid::CursorRowChanged);
    connect(&model_, &QAbstractItemModel::modelReset, this, &TDBGrid::RestoreAfterReset);
    connect(&model_, &QAbstractItemModel::layoutChanged, this, &TDBGrid::ApplyColumns);
    connect(&model_, &DataSetTableModel::WindowMoved, this, [this] {
        SyncScrollBar();
        SyncCurrent();
    });
    SetOptions(kDefaultDBGridOptions);
}

TDBGrid::~TDBGrid() {
    // The view lets go of the model before the model (a member) goes.
    setModel(nullptr);
}

void TDBGrid::SetDataSource(TDataSource* source) {
    if (source_ == source) return;
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    selected_.Clear();
    if (source_) connect(source_, &TDataSource::DataSetReplaced, this, [this] { selected_.Clear(); });
    model_.SetDataSource(source);
}

void TDBGrid::SetRowWindow(bool on) {
    model_.SetWindowRows(WholeRows() + 1);
    model_.SetWindowing(on);
}

void TDBGrid::SetOptions(int options) {
    options_ = static_cast<TDBGridOptions>(options);
    horizontalHeader()->setVisible(options_ & dgTitles);
    verticalHeader()->setVisible(options_ & dgIndicator);
    const bool resizable = options_ & dgColumnResize;
    horizontalHeader()->setSectionsMovable(resizable);
    horizontalHeader()->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    setShowGrid(options_ & (dgColLines | dgRowLines));
    setSelectionBehavior(options_ & dgRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    if (!(options_ & dgMultiSelect)) selected_.Clear();
    viewport()->update();
}

Qt::KeyboardModifiers TDBGrid::TitleClickKeys() const {
    return static_cast<const GridHeader*>(horizontalHeader())->ClickKeys();
}

void TDBGrid::TitleClick(TColumn*) {}

void TDBGrid::DrawTitleCell(QPainter&, const QRect&, int) {}

// ---- columns ----

void TDBGrid::BuildDefaultColumns() {
    if (columns_.Count() > 0 && columns_.State() != csDefault) return;  // the grid's own stay
    TClientDataSet* ds = DataSet();
    columns_.BeginUpdate();
    columns_.Clear();
    if (ds && ds->Active()) {
        for (int f = 0; f < ds->FieldCount(); ++f) {
            const TField& field = ds->Fields(f);
            TColumn& c = columns_.Add();
            c.SetFieldName(field.FieldName());
            c.SetAlignment(NumericField(field.DataType()) ? taRightJustify : taLeftJustify);
        }
    }
    columns_.SetState(csDefault);
    columns_.EndUpdate();
}

void TDBGrid::ColumnsChanged() {
    // Emptied: the fields give the columns again.
    if (columns_.Count() == 0 && DataSet() && DataSet()->Active()) {
        columns_.SetState(csDefault);
        BuildDefaultColumns();
    }
}

void TDBGrid::ApplyColumns() {
    applyingColumns_ = true;
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < columns_.Count() && c < header->count(); ++c) {
        const TColumn& column = *columns_.Items(c);
        header->resizeSection(c, ShownWidth(column));
        header->setSectionHidden(c, !column.Visible());
    }
    applyingColumns_ = false;
}

void TDBGrid::ColumnChanged(int index, TColumnChange what) {
    const TColumn* column = columns_.Items(index);
    if (!column || index >= horizontalHeader()->count()) return;
    // A column without a width given is as wide as its field or title asks.
    const bool resize = what == TColumnChange::Width ||
                        ((what == TColumnChange::Field || what == TColumnChange::Title) && !column->WidthGiven());
    if (!resize && what != TColumnChange::Visible) return;
    applyingColumns_ = true;
    if (resize)
        horizontalHeader()->resizeSection(index, ShownWidth(*column));
    else
        horizontalHeader()->setSectionHidden(index, !column->Visible());
    applyingColumns_ = false;
}

int TDBGrid::DefaultColumnWidth(const TColumn* column) const {
    const QFontMetrics fm = fontMetrics();
    TClientDataSet* ds = DataSet();
    const bool open = ds && ds->Active();
    // Without its dataset a column keeps the width its field gave: a window that closes its
    // datasets before its layout is written writes the widths it showed.
    if (column && !open && column->Index() < horizontalHeader()->count())
        if (const int shown = horizontalHeader()->sectionSize(column->Index()); shown > 0) return shown;
    const TField* field = column && open ? ds->FindField(column->FieldName()) : nullptr;
    const QString title = column ? QString::fromStdString(column->TitleText()) : QString();
    const int titleWidth = title.isEmpty() ? 0 : fm.horizontalAdvance(title) + kSortMarkRoom;
    return std::max(CharsWidth(fm, field ? FieldChars(*field) : kDefaultColumnChars), titleWidth) + kCellMargins;
}

int TDBGrid::ShownWidth(const TColumn& column) const {
    return column.Width() > 0 ? column.Width() : DefaultColumnWidth(&column);
}

void TDBGrid::FitToFont() {
    // The header resizes the sections of the old default size too: no echo into their columns.
    applyingColumns_ = true;
    horizontalHeader()->setDefaultSectionSize(DefaultColumnWidth(nullptr));
    applyingColumns_ = false;
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowExtra);
}

void TDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    FitToFont();
    ApplyColumns();
}

void TDBGrid::SectionResized(int logical, int, int newSize) {
    if (applyingColumns_ || newSize <= 0) return;
    if (TColumn* column = columns_.Items(logical)) column->SetWidth(newSize);
}

void TDBGrid::SectionMoved(int, int oldVisual, int newVisual) {
    if (applyingColumns_) return;
    // The header keeps the columns' order: the collection moves, the header follows it.
    applyingColumns_ = true;
    horizontalHeader()->moveSection(newVisual, oldVisual);
    applyingColumns_ = false;
    columns_.Move(oldVisual, newVisual);
}

// ---- the cursor and the view ----

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    if (current.isValid()) currentColumn_ = current.column();
    if (syncing_ || model_.Telling() || !current.isValid() || current.row() == previous.row()) return;
    TClientDataSet* ds = DataSet();
    const TBookmark bm = model_.RowBookmark(current.row());
    if (!ds || bm.IsNull() || ds->GetBookmark() == bm) return;
    try {
        ds->GotoBookmark(bm);
    } catch (const std::exception& e) {
        // A pending edit that cannot be posted keeps the cursor: the view goes back to it.
        WriteLog(1, 1, std::string("TDBGrid.currentChanged = ") + e.what(), "error");
        CursorRowChanged(model_.CursorRow(), true);
    }
}

void TDBGrid::CursorRowChanged(int row, bool moved) {
    verticalHeader()->viewport()->update();
    if (model_.Windowed()) {
        const int position = model_.CursorPosition();
        if (moved && position >= 0) ShowRow(position);
        SyncCurrent();
        return;
    }
    if (row < 0) return;
    const int column = std::max(currentIndex().column(), 0);
    const QModelIndex target = model_.index(row, column);
    if (target != currentIndex()) {
        syncing_ = true;
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        syncing_ = false;
    }
    if (moved) scrollTo(target);
}

void TDBGrid::RestoreAfterReset() {
    ApplyColumns();
    if (model_.Windowed()) {
        RestoreWindow();
        return;
    }
    const int row = model_.CursorRow();
    if (row < 0) return;
    const int topBefore = model_.BookmarkRow(topRecord_);
    syncing_ = true;
    selectionModel()->setCurrentIndex(model_.index(row, 0), QItemSelectionModel::NoUpdate);
    syncing_ = false;
    // The current row keeps its line on the screen when it was in sight; otherwise the top
    // row stays on top when it is still shown.
    executeDelayedItemsLayout();
    if (currentOffset_ >= 0 && currentOffset_ < WholeRows())
        verticalScrollBar()->setValue(std::max(0, row - currentOffset_));
    else if (topBefore >= 0)
        verticalScrollBar()->setValue(topBefore);
    else
        scrollTo(model_.index(row, 0));
}

// ---- a window of the rows ----

int TDBGrid::WholeRows() const {
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

void TDBGrid::ShowRow(int row, ScrollHint hint) {
    const int whole = WholeRows();
    int top = model_.WindowTop();
    switch (hint) {
        case PositionAtTop: top = row; break;
        case PositionAtBottom: top = row - whole + 1; break;
        case PositionAtCenter: top = row - whole / 2; break;
        case EnsureVisible:
            if (row < top)
                top = row;
            else if (row >= top + whole)
                top = row - whole + 1;
            break;
    }
    model_.SetWindowTop(top);
}

void TDBGrid::RestoreWindow() {
    // As over all rows: the current row keeps its line when it was in sight, otherwise the
    // top record stays on top when it is still there.
    const int cursor = model_.CursorPosition();
    const int topBefore = model_.RecordPosition(topRecord_);
    if (cursor >= 0 && currentOffset_ >= 0 && currentOffset_ < WholeRows())
        model_.SetWindowTop(cursor - currentOffset_);
    else if (topBefore >= 0)
        model_.SetWindowTop(topBefore);
    else if (cursor >= 0)
        ShowRow(cursor);
    SyncScrollBar();
    SyncCurrent();
}

void TDBGrid::SyncScrollBar() {
    if (!model_.Windowed()) return;
    QScrollBar* bar = verticalScrollBar();
    settingScrollBar_ = true;
    bar->setRange(0, model_.MaxWindowTop());
    bar->setPageStep(WholeRows());
    bar->setSingleStep(1);
    bar->setValue(model_.WindowTop());
    settingScrollBar_ = false;
    verticalHeader()->setOffset(0);  // the window's first row is always the view's first
}

void TDBGrid::SyncCurrent() {
    if (!model_.Windowed()) return;
    const int row = model_.CursorRow();
    const int column = std::clamp(currentColumn_, 0, std::max(0, model_.columnCount() - 1));
    const QModelIndex target = row >= 0 ? model_.index(row, column) : QModelIndex();
    if (target != currentIndex()) {
        // Nested when the view's own scrolling to the new current row moves the window.
        const bool outer = std::exchange(syncing_, true);
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        syncing_ = outer;
    }
    verticalHeader()->viewport()->update();
}

void TDBGrid::updateGeometries() {
    // In the window the base sets the scroll bar from the window's rows; SyncScrollBar sets it
    // back to the table's (and does nothing over all rows, where the flag is not read either).
    settingScrollBar_ = true;
    QTableView::updateGeometries();
    settingScrollBar_ = false;
    model_.SetWindowRows(WholeRows() + 1);
    SyncScrollBar();
}

void TDBGrid::scrollContentsBy(int dx, int dy) {
    if (!model_.Windowed()) {
        QTableView::scrollContentsBy(dx, dy);
        return;
    }
    if (dx) QTableView::scrollContentsBy(dx, 0);
    if (dy && !settingScrollBar_) model_.SetWindowTop(verticalScrollBar()->value());
}

void TDBGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!model_.Windowed() || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // The base brings the column into sight; the rows are the window's to move, except to a
    // current row set from the window (a row partly in sight stays so).
    settingScrollBar_ = true;
    QTableView::scrollTo(index, hint);
    settingScrollBar_ = false;
    if (!syncing_) ShowRow(model_.WindowTop() + index.row(), hint);
    SyncScrollBar();
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (!model_.Windowed()) return QTableView::moveCursor(action, modifiers);
    const int rows = model_.DataSetRows();
    if (rows == 0) return {};
    const int cursor = std::max(model_.CursorPosition(), 0);
    const bool toEnd = modifiers & Qt::ControlModifier;
    int target = cursor;
    switch (action) {
        case MoveUp: target = cursor - 1; break;
        case MoveDown: target = cursor + 1; break;
        case MovePageUp: target = cursor - WholeRows(); break;
        case MovePageDown: target = cursor + WholeRows(); break;
        case MoveHome: target = toEnd ? 0 : cursor; break;
        case MoveEnd: target = toEnd ? rows - 1 : cursor; break;
        default: break;
    }
    // The cursor's row in the window first, so that the base finds the column from it.
    ShowRow(cursor);
    QModelIndex column = currentIndex();
    if (action != MoveUp && action != MoveDown && action != MovePageUp && action != MovePageDown)
        column = QTableView::moveCursor(action, modifiers & ~Qt::ControlModifier);
    // Tab past a row's last column goes on to the next row (back-tab to the previous one), and
    // from the table's last cell round to its first, as over all rows: the dataset's rows, not
    // the window's, whose ends are not the table's.
    if ((action == MoveNext || action == MovePrevious) && column.isValid() &&
        column.row() != cursor - model_.WindowTop())
        target = (cursor + (action == MoveNext ? 1 : rows - 1)) % rows;
    target = std::clamp(target, 0, rows - 1);
    ShowRow(target);
    return model_.index(target - model_.WindowTop(), column.isValid() ? column.column() : currentColumn_);
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);  // to the row clicked
    if (event->button() != Qt::LeftButton || !(options_ & dgMultiSelect) || !indexAt(event->pos()).isValid()) return;
    if (event->modifiers() & Qt::ControlModifier) {
        selected_.SetCurrentRowSelected(!selected_.CurrentRowSelected());
    } else {
        selected_.Clear();
        selected_.SetCurrentRowSelected(true);
    }
}

void TDBGrid::paintEvent(QPaintEvent* event) {
    const int top = rowAt(0);
    topRecord_ = top >= 0 ? model_.RowBookmark(top) : TBookmark{};
    currentOffset_ = top >= 0 && currentIndex().isValid() ? currentIndex().row() - top : -1;
    QTableView::paintEvent(event);
}

// ---- drawing ----

void TDBGrid::LogDrawFailure(const char* place, const std::exception& e) {
    // Drawing repeats a failure for every cell of every paint: logged once.
    if (!std::exchange(drawFailureLogged_, true)) WriteLog(1, 1, std::string(place) + " = " + e.what(), "error");
}

void TDBGrid::PaintCell(QPainter& painter, const QRect& rect, int row, int column) {
    TColumn* col = columns_.Items(column);
    const QModelIndex current = currentIndex();
    const bool currentRow = current.isValid() && current.row() == row;
    const bool currentCell = currentRow && current.column() == column;
    TClientDataSet* ds = DataSet();
    const TBookmark bm = model_.RowBookmark(row);
    TGridDrawState state = 0;
    if (currentCell || (currentRow && (options_ & dgRowSelect)) ||
        ((options_ & dgMultiSelect) && selected_.Contains(bm)))
        state |= gdSelected;
    if (currentCell && (hasFocus() || (options_ & dgAlwaysShowSelection))) state |= gdFocused;
    canvas_ = &painter;
    drawingRow_ = row;
    painter.save();
    try {
        std::optional<TClientDataSet::RecordScope> scope;
        if (ds && !bm.IsNull()) scope.emplace(*ds, bm);
        if (OnDrawColumnCell)
            OnDrawColumnCell(this, rect, column, col, state);
        else
            DefaultDrawColumnCell(rect, column, col, state);
    } catch (const std::exception& e) {
        LogDrawFailure("TDBGrid.DrawColumnCell", e);
    }
    painter.restore();
    canvas_ = nullptr;
    drawingRow_ = -1;
}

void TDBGrid::DefaultDrawColumnCell(const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
    if (!canvas_) return;
    QPainter& p = *canvas_;
    const QModelIndex index = model_.index(drawingRow_, dataCol);
    QColor back = palette().color(QPalette::Base);
    QColor text = palette().color(QPalette::Text);
    if (state & gdSelected) {
        back = palette().color(QPalette::Highlight);
        text = palette().color(QPalette::HighlightedText);
    } else {
        if (const QVariant v = index.data(Qt::BackgroundRole); v.isValid()) back = v.value<QColor>();
        if (const QVariant v = index.data(Qt::ForegroundRole); v.isValid()) text = v.value<QColor>();
    }
    p.fillRect(rect, back);
    const QFont font = column ? column->Font().ToQFont(this->font()) : this->font();
    p.setFont(font);
    p.setPen(text);
    const QRect area = rect.adjusted(2, 0, -2, 0);
    const QString shown = QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, area.width());
    p.drawText(area,
               static_cast<int>(AlignmentFlags(column ? column->Alignment() : taLeftJustify)) | Qt::TextSingleLine,
               shown);
    if (state & gdFocused) {
        p.setPen(QPen(text, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void TDBGrid::PaintTitle(QPainter& painter, const QRect& rect, int column) {
    painter.save();
    try {
        DrawTitleCell(painter, rect, column);
    } catch (const std::exception& e) {
        LogDrawFailure("TDBGrid.DrawTitleCell", e);
    }
    painter.restore();
}

void TDBGrid::PaintIndicator(QPainter& painter, const QRect& rect, int row) {
    if (row != currentIndex().row()) return;
    // The toolkit's mark of the current row: a small triangle pointing right.
    const int h = std::min(rect.height() - 4, 8);
    const int x = rect.x() + (rect.width() - h / 2) / 2;
    const int y = rect.y() + (rect.height() - h) / 2;
    const QPoint mark[] = {{x, y}, {x, y + h}, {x + h / 2, y + h / 2}};
    painter.save();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(palette().color(QPalette::WindowText));
    painter.drawPolygon(mark, 3);
    painter.restore();
}
