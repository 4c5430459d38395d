/*
 * Shows a dataset to Qt views as a table whose rows change only when the views are told. Dataset
 * notices gather in ops_ as inserts, removals and moves, and a queued Flush announces them in
 * order. Until then Forward takes a view's row to its present place in the dataset and BookmarkRow
 * goes the other way, both replaying the entries from announced_ on. Too many entries become one
 * layout change, and entries that do not fit become a reset. A windowed table keeps no such list:
 * the views see shown_ rows from top_, and notices shift top_ or mark the window for repainting.
 */
#include "ui/grid/DataSetTableModel.h"

#include "foundation/DebugLog.h"
#include "platform/dataset/DataSource.h"
#include "ui/grid/DBGridColumns.h"

#include <QFont>
#include <QThread>

#include <algorithm>
#include <exception>
#include <utility>

// Q_ASSERT_X vanishes when Qt's asserts are off, so the condition must have no side effects.
#define CHECK_UI_THREAD() Q_ASSERT_X(QThread::currentThread() == thread(), "DataSetTableModel", "not the UI thread")

DataSetTableModel::DataSetTableModel(TDBGridColumns& columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {
    connect(&columns_, &TDBGridColumns::ColumnsChanged, this, &DataSetTableModel::ColumnsChanged);
    connect(&columns_, &TDBGridColumns::ColumnChanged, this, &DataSetTableModel::ColumnChanged);
    RefreshFields();
}

DataSetTableModel::~DataSetTableModel() {
    if (ds_) ds_->RemoveListener(this);
}

void DataSetTableModel::SetDataSource(TDataSource* source) {
    CHECK_UI_THREAD();
    if (source_ == source) return;
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    // Attach serves both the dataset the source has now and those it is given later.
    if (source_) connect(source_, &TDataSource::DataSetReplaced, this, &DataSetTableModel::Attach);
    Attach(source_ ? source_->DataSet() : nullptr);
}

void DataSetTableModel::Attach(TClientDataSet* dataSet) {
    if (ds_ == dataSet) return;
    if (ds_) ds_->RemoveListener(this);
    ds_ = dataSet;
    if (ds_) {
        ds_->AddListener(this);
        ds_->AddEndListener(this);
    }
    ResetNow();
}

void DataSetTableModel::DataSetDestroying(TClientDataSet& sender) {
    if (&sender != ds_) return;
    // Cleared before the reset, which would otherwise read the field list and row count of a
    // dataset being destroyed; the views are left with no rows.
    ds_ = nullptr;
    ResetNow();
}

// ---- what the views ask ----

int DataSetTableModel::rowCount(const QModelIndex& parent) const {
    CHECK_UI_THREAD();
    if (parent.isValid()) return 0;
    // This is the count the views have been told, not the dataset's live one. For a windowed table
    // viewRows_ is the whole table and shown_ the part the views know.
    return windowed_ ? shown_ : viewRows_;
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_.Count(); }

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    CHECK_UI_THREAD();
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TColumn* column = columns_.Items(index.column());
    if (!column) return {};
    switch (role) {
        case Qt::DisplayRole: return CellText(index.row(), index.column());
        case Qt::TextAlignmentRole: return static_cast<int>(AlignmentFlags(column->Alignment()));
        case Qt::BackgroundRole: {
            const QColor c = ColorToQColor(column->Color());
            // An invalid colour gives an empty value, which leaves the choice to the view.
            return c.isValid() ? QVariant(c) : QVariant();
        }
        case Qt::ForegroundRole: {
            const QColor c = ColorToQColor(column->Font().Color);
            return c.isValid() ? QVariant(c) : QVariant();
        }
        case Qt::FontRole: return column->Font().IsDefault() ? QVariant() : QVariant(column->Font().ToQFont(QFont()));
        default: return {};
    }
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};  // the rows have no titles
    const TColumn* column = columns_.Items(section);
    if (!column) return {};
    const TColumnTitle& title = column->Title();
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(column->TitleText());
        case Qt::TextAlignmentRole: return static_cast<int>(AlignmentFlags(title.Alignment()));
        case Qt::BackgroundRole: {
            const QColor c = ColorToQColor(title.Color());
            return c.isValid() ? QVariant(c) : QVariant();
        }
        case Qt::ForegroundRole: {
            const QColor c = ColorToQColor(title.Font().Color);
            return c.isValid() ? QVariant(c) : QVariant();
        }
        case Qt::FontRole: return title.Font().IsDefault() ? QVariant() : QVariant(title.Font().ToQFont(QFont()));
        default: return {};
    }
}

QVariant DataSetTableModel::CellText(int row, int column) const {
    TField* field = ColumnField(column);
    if (!field) return QString();
    const TBookmark bm = ReadableRecord(row);
    // The record is gone though the views still have its row; the cell stays blank until Flush
    // tells them.
    if (bm.IsNull()) return QString();
    try {
        TClientDataSet::RecordScope scope(*ds_, bm);
        return QString::fromStdString(field->DisplayText());
    } catch (const std::exception& e) {
        // A failing text hook would fail for every cell of every paint: logged once per reset.
        if (!std::exchange(textFailureLogged_, true))
            WriteLog(1, 1, std::string("DataSetTableModel.data = ") + e.what(), "error");
        return QString();
    }
}

TField* DataSetTableModel::ColumnField(int column) const {
    // While the columns are in an update, the collection can hold more of them than fieldOf_,
    // which is rebuilt only once the change is told; the extra ones have no field yet.
    if (!ds_ || !ds_->Active() || column < 0 || column >= static_cast<int>(fieldOf_.size())) return nullptr;
    const int f = fieldOf_[static_cast<std::size_t>(column)];
    // The number, not the field object: a dataset reopened while its controls were disabled
    // has new field objects before the model hears of it.
    return f >= 0 && f < ds_->FieldCount() ? &ds_->Fields(f) : nullptr;
}

// ---- rows the views know against rows the dataset has ----

DataSetTableModel::Place DataSetTableModel::Forward(int row) const {
    // Replays the waiting entries oldest first, as each position counts in the table left by the
    // entries before it. Row 5 becomes 8 after an insert of 3 rows at 2, then 7 after a removal at
    // 0.
    int p = row;
    for (std::size_t i = announced_; i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        switch (op.kind) {
            case OpKind::Insert:
                if (p >= op.pos) p += op.count;
                break;
            case OpKind::Remove:
                // A row inside the removed range has no place any more. Its bookmark is handed
                // back only for a single removal, since a merged one no longer knows its records.
                if (p >= op.pos + op.count)
                    p -= op.count;
                else if (p >= op.pos)
                    return {-1, op.count == 1 ? op.row : TBookmark{}};
                break;
            case OpKind::Move:
                if (p == op.pos) {
                    p = op.to;
                } else {
                    // The target counts in the table with the moved row already taken out. For a
                    // move from 2 to 5, row 2 becomes 5, row 4 becomes 3, and row 6 goes to 5 and
                    // back to 6.
                    if (p > op.pos) --p;
                    if (p >= op.to) ++p;
                }
                break;
        }
    }
    return {p, {}};
}

int DataSetTableModel::CurrentPos(int row) const {
    const Place place = Forward(row);
    if (place.pos >= 0) return place.pos;
    // Gone from its place; a record told later at another place (a move) is read there.
    return place.row.IsNull() || !ds_ ? -1 : ds_->RecNoOf(place.row) - 1;
}

TBookmark DataSetTableModel::ReadableRecord(int row) const {
    if (!ds_ || !ds_->Active() || row < 0 || row >= rowCount()) return {};
    if (windowed_) {
        const int at = top_ + row;
        // The dataset may have shrunk since the views were told, so a row near the window's end
        // can lie past the last record.
        return at < ds_->RecordCount() ? ds_->BookmarkAt(at + 1) : TBookmark{};
    }
    const int pos = CurrentPos(row);
    return pos < 0 ? TBookmark{} : ds_->BookmarkAt(pos + 1);
}

TBookmark DataSetTableModel::RowBookmark(int row) const {
    CHECK_UI_THREAD();
    return ReadableRecord(row);
}

int DataSetTableModel::BookmarkRow(const TBookmark& bm) const {
    CHECK_UI_THREAD();
    if (!ds_) return -1;
    int q = ds_->RecNoOf(bm) - 1;
    if (q < 0) return -1;
    // No replay is needed here: the window's rows are the dataset's present rows counted from
    // top_.
    if (windowed_) return q >= top_ && q - top_ < shown_ ? q - top_ : -1;
    // Undoes the entries newest first, the reverse of Forward, and stops at those the views have
    // already heard.
    for (std::size_t i = ops_.size(); i-- > announced_;) {
        const Op& op = ops_[i];
        switch (op.kind) {
            case OpKind::Insert:
                if (q >= op.pos + op.count)
                    q -= op.count;
                else if (q >= op.pos)
                    return -1;  // not told yet
                break;
            case OpKind::Remove:
                // The removed rows still exist for the views, so a row at or behind the gap moves
                // back by their count.
                if (q >= op.pos) q += op.count;
                break;
            case OpKind::Move:
                // The inverse of the move in Forward: for a move from 2 to 5, place 5 goes back to
                // 2, place 3 to 4, and place 6 stays 6.
                if (q == op.to) {
                    q = op.pos;
                } else {
                    if (q > op.to) --q;
                    if (q >= op.pos) ++q;
                }
                break;
        }
    }
    return q < viewRows_ ? q : -1;
}

int DataSetTableModel::CursorRow() const {
    if (!ds_ || !ds_->Active() || ds_->State() == dsInsert) return -1;
    return BookmarkRow(ds_->GetBookmark());
}

int DataSetTableModel::DataSetRecords() const { return ds_ && ds_->Active() ? ds_->RecordCount() : 0; }

int DataSetTableModel::RecordPosition(const TBookmark& bm) const {
    CHECK_UI_THREAD();
    return ds_ && ds_->Active() && !bm.IsNull() ? ds_->RecNoOf(bm) - 1 : -1;
}

// Counts in the whole table, so unlike CursorRow it still finds a cursor outside the window. It
// also ignores waiting entries and gives the dataset's present place.
int DataSetTableModel::CursorPosition() const {
    if (!ds_ || !ds_->Active() || ds_->State() == dsInsert) return -1;
    return RecordPosition(ds_->GetBookmark());
}

// ---- what the dataset tells ----

void DataSetTableModel::DataSetNotice(TClientDataSet& sender, TDataChange change, int recNo, const TBookmark& row) {
    CHECK_UI_THREAD();
    if (&sender != ds_) return;
    // A reset or a closing can change the fields and the mode itself, so those two take the common
    // path below even when windowed.
    if (windowed_ && change != TDataChange::Reset && change != TDataChange::StateChanged) {
        WindowNotice(change, recNo);
        return;
    }
    switch (change) {
        case TDataChange::RowInserted: AddOp({OpKind::Insert, recNo - 1, 1, 0, row}); break;
        case TDataChange::RowDeleted: AddOp({OpKind::Remove, recNo - 1, 1, 0, row}); break;
        case TDataChange::RowChanged:
            // A change told without a record may concern any row, so all of them are repainted.
            if (row.IsNull())
                allChanged_ = true;
            else
                changed_.push_back(row);
            PostFlush();
            break;
        case TDataChange::Reset: ResetNow(); break;
        case TDataChange::Scrolled:
            cursorMoved_ = true;
            PostFlush();
            break;
        case TDataChange::StateChanged:
            if (!ds_->Active()) ResetNow();  // its fields go with the closing
            break;
    }
}

void DataSetTableModel::AddOp(const Op& op) {
    // A row that moved comes as its removal and then its insertion.
    if (op.kind == OpKind::Insert && ops_.size() > announced_ && !op.row.IsNull()) {
        Op& last = ops_.back();
        // Turning the pair into one move lets selections and persistent indexes follow the record;
        // as a removal they would lose it. Removed at 4 and inserted at 1 gives a move from 4 to
        // 1, and the same place twice leaves no entry at all. Only entries not yet announced are
        // touched.
        if (last.kind == OpKind::Remove && last.count == 1 && last.row == op.row) {
            if (last.pos == op.pos)
                ops_.pop_back();
            else
                last = Op{OpKind::Move, last.pos, 1, op.pos, op.row};
            // The record may have new values as well as a new place, so its row is repainted too.
            changed_.push_back(op.row);
            PostFlush();
            return;
        }
    }
    // Merges the two entries before this one and leaves the new one single, so that a removal can
    // still be paired with an insertion that follows it.
    MergeLast();
    ops_.push_back(op);
    PostFlush();
}

void DataSetTableModel::MergeLast() {
    // Both entries must still be unannounced: changing one the views have heard would put their
    // rows out of step.
    if (ops_.size() < announced_ + 2) return;
    Op& prev = ops_[ops_.size() - 2];
    const Op last = ops_.back();
    if (last.count != 1 || last.kind == OpKind::Move || prev.kind == OpKind::Move) return;
    if (prev.kind == OpKind::Insert && last.kind == OpKind::Insert) {
        // After 3 rows inserted at 5, a new one at 5 to 8 joins them, while one at 4 or 9 stays an
        // entry of its own.
        if (last.pos < prev.pos || last.pos > prev.pos + prev.count) return;
        ++prev.count;  // next to or inside the rows just inserted
    } else if (prev.kind == OpKind::Remove && last.kind == OpKind::Remove) {
        // After a removal at 5, another at 5 took the next row and one at 4 the row before; they
        // merge into 2 rows from 5 or from 4.
        if (prev.pos < last.pos || prev.pos > last.pos + 1) return;
        prev.pos = last.pos;  // the row just before or just after the rows removed
        ++prev.count;
    } else if (prev.kind == OpKind::Insert && last.kind == OpKind::Remove) {
        if (last.pos < prev.pos || last.pos >= prev.pos + prev.count) return;
        ops_.pop_back();  // one of the rows just inserted goes again
        // With 3 rows inserted at 5, removing row 6 leaves an insert of 2 at 5. An insert that
        // falls to 0 disappears, and the views never hear of it.
        if (--ops_.back().count == 0) ops_.pop_back();
        return;
    } else {
        return;
    }
    // A merged entry stands for several records, so it must not carry the bookmark of one.
    prev.row = {};
    ops_.pop_back();
}

void DataSetTableModel::PostFlush() {
    // One queued call serves all notices that arrive before the event loop runs it, and the views
    // are not called from inside the dataset's own notice.
    if (flushPosted_) return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(this, &DataSetTableModel::Flush, Qt::QueuedConnection);
}

void DataSetTableModel::Flush() {
    // Cleared first, so that a notice arriving while the views are being told posts another Flush.
    flushPosted_ = false;
    ++telling_;
    // AddOp left the newest two entries apart; merging them now may save an announcement.
    MergeLast();
    if (windowing_ && windowed_ != WantWindow(DataSetRecords())) {
        ResetNow();  // the table grew past the bound, or shrank below it
    } else if (windowed_) {
        FlushWindow();
    } else if (ops_.size() - announced_ > (viewRows_ > kLargeView ? kLargeViewRanges : kLayoutThreshold)) {
        // The bound depends on the view's size: kLargeViewRanges above kLargeView rows,
        // kLayoutThreshold otherwise.
        ChangeLayout();
    } else {
        // Changes told while the views hear of these are told in turn (the list may grow).
        while (announced_ < ops_.size()) {
            if (!Announce(ops_[announced_])) {
                ResetNow();  // notices that do not fit the rows: start afresh rather than mislead
                break;
            }
        }
        // With every entry told, the views' rows equal the dataset's, which AnnounceChangedRows
        // relies on when it uses record numbers as rows.
        ops_.clear();
        announced_ = 0;
        AnnounceChangedRows();
    }
    --telling_;
    // Sent after every Flush, as rows coming or going shift the cursor's row even when the cursor
    // did not move; the flag tells the two apart.
    emit CursorRowChanged(CursorRow(), std::exchange(cursorMoved_, false));
}

bool DataSetTableModel::Announce(const Op& op) {
    switch (op.kind) {
        case OpKind::Insert:
            // An insert may stand right behind the last row, whereas a removal must lie wholly
            // within the rows the views know.
            if (op.pos < 0 || op.pos > viewRows_) return false;
            beginInsertRows({}, op.pos, op.pos + op.count - 1);
            // The entry counts as told and the row count grows before endInsertRows, because views
            // ask for rows inside that call. Done later, Forward would apply the entry a second
            // time.
            ++announced_;
            viewRows_ += op.count;
            endInsertRows();
            return true;
        case OpKind::Remove:
            if (op.pos < 0 || op.pos + op.count > viewRows_) return false;
            beginRemoveRows({}, op.pos, op.pos + op.count - 1);
            ++announced_;
            viewRows_ -= op.count;
            endRemoveRows();
            return true;
        case OpKind::Move:
            if (op.pos < 0 || op.pos >= viewRows_ || op.to < 0 || op.to >= viewRows_) return false;
            // Qt wants the row to insert before, counted with the moved row still in place: a move
            // from 2 to 5 passes 6, one from 5 to 2 passes 2.
            if (!beginMoveRows({}, op.pos, op.pos, {}, op.to > op.pos ? op.to + 1 : op.to)) return false;
            ++announced_;
            endMoveRows();
            return true;
    }
    return false;
}

void DataSetTableModel::AnnounceChangedRows() {
    if (changed_.empty() && !allChanged_) return;
    // Taken out before any signal, so changes told meanwhile collect for the next Flush.
    const std::vector<TBookmark> records = std::exchange(changed_, {});
    const bool all = std::exchange(allChanged_, false);
    if (!ds_ || columns_.Count() == 0 || viewRows_ == 0) return;
    const int lastColumn = columns_.Count() - 1;
    if (all) {
        emit dataChanged(index(0, 0), index(viewRows_ - 1, lastColumn));
        return;
    }
    std::vector<int> rows;
    rows.reserve(records.size());
    for (const TBookmark& bm : records) {
        const int r = ds_->RecNoOf(bm) - 1;
        if (r >= 0 && r < viewRows_) rows.push_back(r);
    }
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    // A record changed several times since the last Flush is repainted once.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::pair<int, int>> runs;
    // Joins neighbouring rows: 2, 3, 4 and 9 become the runs 2 to 4 and 9 to 9.
    for (int r : rows) {
        if (!runs.empty() && runs.back().second + 1 == r)
            runs.back().second = r;
        else
            runs.emplace_back(r, r);
    }
    // Too many runs become one range from the first to the last changed row, at the price of
    // repainting unchanged rows between them.
    if (runs.size() > kLayoutThreshold) runs = {{rows.front(), rows.back()}};
    for (const auto& [first, last] : runs) emit dataChanged(index(first, 0), index(last, lastColumn));
}

void DataSetTableModel::ChangeLayout() {
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    const int rows = DataSetRecords();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        // Must run while the entries are still there, as CurrentPos replays them. An index whose
        // record is gone becomes invalid.
        const int pos = CurrentPos(i.row());
        to.push_back(pos >= 0 && pos < rows ? createIndex(pos, i.column()) : QModelIndex());
    }
    ops_.clear();
    announced_ = 0;
    changed_.clear();
    allChanged_ = false;
    viewRows_ = rows;
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void DataSetTableModel::ResetNow() {
    ++telling_;
    beginResetModel();
    ops_.clear();
    announced_ = 0;
    changed_.clear();
    allChanged_ = false;
    textFailureLogged_ = false;
    const std::vector<std::string> before = fieldNames_;
    RefreshFields();
    // The next steps build on each other: the row count decides the mode, both limit top_, and
    // shown_ is what remains from there. An earlier top_ is kept as far as the new count allows.
    viewRows_ = DataSetRecords();
    windowed_ = WantWindow(viewRows_);
    windowDirty_ = false;
    top_ = windowed_ ? std::clamp(top_, 0, MaxWindowTop()) : 0;
    shown_ = windowed_ ? std::min(windowRows_, viewRows_ - top_) : 0;
    endResetModel();
    --telling_;
    // Told only after the reset has ended, so that a listener may rebuild the columns, which
    // starts a model change of its own.
    if (fieldNames_ != before) emit FieldsChanged();
}

void DataSetTableModel::RefreshFields() {
    fieldNames_.clear();
    const bool active = ds_ && ds_->Active();
    if (active)
        for (int f = 0; f < ds_->FieldCount(); ++f) fieldNames_.push_back(ds_->Fields(f).FieldName());
    // Every column gets an entry even without an open dataset; -1 means it has no field and its
    // cells stay blank.
    fieldOf_.assign(static_cast<std::size_t>(columns_.Count()), -1);
    if (!active) return;
    for (int c = 0; c < columns_.Count(); ++c)
        if (const TField* f = ds_->FindField(columns_.Items(c)->FieldName()))
            fieldOf_[static_cast<std::size_t>(c)] = f->Index();
}

// ---- the grid's columns ----

void DataSetTableModel::ColumnsChanged() {
    // Only the columns changed: the rows and the views' row headers stay as they are.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::HorizontalSortHint);
    RefreshFields();
    // An index keeps its row and column number, not its column: with 4 columns left, one at column
    // 6 goes to 3, and with none left it becomes invalid.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.push_back(columns_.Count() > 0 ? createIndex(i.row(), std::min(i.column(), columns_.Count() - 1))
                                          : QModelIndex());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::HorizontalSortHint);
}

void DataSetTableModel::ColumnChanged(int column, TColumnChange what) {
    switch (what) {
        case TColumnChange::Field:
            RefreshFields();
            // A column without a caption shows its field name as title, so the header changes
            // along with the cells.
            emit headerDataChanged(Qt::Horizontal, column, column);
            break;
        case TColumnChange::Title: emit headerDataChanged(Qt::Horizontal, column, column); return;
        case TColumnChange::Look: break;
        case TColumnChange::Width:
        case TColumnChange::Visible: return;  // the view's own header
    }
    if (rowCount() > 0) emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

// ---- a window of the rows ----

bool DataSetTableModel::WantWindow(int rows) const {
    // Between the two bounds the present mode stays, so a table whose size wavers around one of
    // them is not reset again and again.
    return windowing_ && (rows > kWindowAbove || (windowed_ && rows >= kWindowBelow));
}

void DataSetTableModel::SetWindowing(bool on) {
    CHECK_UI_THREAD();
    if (windowing_ == on) return;
    windowing_ = on;
    if (windowed_ != WantWindow(viewRows_)) ResetNow();
}

// The last top leaves one place of the window empty: 1000 rows in a window of 20 give 981, which
// shows 19 rows. A window of 1 row can still reach the last record.
int DataSetTableModel::MaxWindowTop() const { return std::max(0, viewRows_ - std::max(1, windowRows_ - 1)); }

void DataSetTableModel::SetWindowRows(int rows) {
    CHECK_UI_THREAD();
    rows = std::max(1, rows);
    if (windowRows_ == rows) return;
    windowRows_ = rows;
    if (!windowed_) return;
    ++telling_;
    top_ = std::clamp(top_, 0, MaxWindowTop());
    FitWindow();
    --telling_;
    emit WindowMoved();
}

void DataSetTableModel::SetWindowTop(int top) {
    CHECK_UI_THREAD();
    if (!windowed_) return;
    top = std::clamp(top, 0, MaxWindowTop());
    if (top == top_) return;
    ++telling_;
    top_ = top;
    FitWindow();
    // The views' row numbers stay the same while other records move in behind them, so they must
    // be told to read the cells again.
    RepaintWindow();
    --telling_;
    emit WindowMoved();
}

void DataSetTableModel::RepaintWindow() {
    if (shown_ > 0 && columns_.Count() > 0) emit dataChanged(index(0, 0), index(shown_ - 1, columns_.Count() - 1));
}

void DataSetTableModel::FitWindow() {
    // Rows come and go only at the window's end. With 1000 rows, a window of 20 and top 981, 19
    // rows remain and row 19 is removed.
    const int rows = std::max(0, std::min(windowRows_, viewRows_ - top_));
    if (rows > shown_) {
        beginInsertRows({}, shown_, rows - 1);
        shown_ = rows;
        endInsertRows();
    } else if (rows < shown_) {
        beginRemoveRows({}, rows, shown_ - 1);
        shown_ = rows;
        endRemoveRows();
    }
}

// A negative place means the row is not known, and a change to it then repaints the window.
bool DataSetTableModel::InWindow(int pos) const { return pos < 0 || (pos >= top_ && pos < top_ + shown_); }

void DataSetTableModel::WindowNotice(TDataChange change, int recNo) {
    // The top record keeps its place through rows that come or go before it; at the table's
    // very top a row inserted first is shown, as the rows' own view would. Only a change of
    // the rows in sight repaints them: a busy table changes mostly out of sight.
    const int pos = recNo - 1;
    switch (change) {
        case TDataChange::RowInserted:
            // With top_ at 100, a row inserted at 100 makes it 101, so the same record stays
            // first. This happens at once rather than in Flush, because cells are read from the
            // dataset's present rows through top_.
            if (pos < top_ || (pos == top_ && top_ > 0))
                ++top_;
            else if (InWindow(pos))
                windowDirty_ = true;
            break;
        case TDataChange::RowDeleted:
            if (pos < top_)
                --top_;
            else if (InWindow(pos))
                windowDirty_ = true;
            break;
        case TDataChange::RowChanged:
            if (InWindow(pos)) windowDirty_ = true;
            break;
        case TDataChange::Scrolled: cursorMoved_ = true; break;
        case TDataChange::Reset:
        case TDataChange::StateChanged: break;
    }
    // Needed for changes out of sight too, since the table's row count has to be brought up to
    // date.
    PostFlush();
}

void DataSetTableModel::FlushWindow() {
    viewRows_ = DataSetRecords();
    // Rows gone at the table's end pull the top back: the window shows other rows then.
    const int top = std::clamp(top_, 0, MaxWindowTop());
    if (top != top_) windowDirty_ = true;
    top_ = top;
    // Comes before the repaint, whose range is taken from shown_.
    FitWindow();
    if (std::exchange(windowDirty_, false)) RepaintWindow();
    // Sent even when the rows in sight stayed the same, because top_ or the total may have
    // changed.
    emit WindowMoved();
}
