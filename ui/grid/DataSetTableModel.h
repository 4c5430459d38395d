#pragma once
// The table model under every grid: the rows of a data source's dataset, read in place (no
// copy of the table, nothing kept per row), with the columns, titles, colours and fonts of
// the grid's columns. Sorting and filtering are the dataset's own.
//
// The dataset tells each change as it happens; the views hear them once per turn of the event
// loop: inserted, removed and moved rows as ranges (neighbouring ones merged), changed rows as
// one dataChanged per run, and past kLayoutThreshold ranges one layoutChanged that carries the
// persistent indexes over by bookmark (a view keeps one header entry per row, so each range
// costs it a pass over them; over kLargeView rows, where a pass is what a turn costs most,
// past kLargeViewRanges). A Reset of the dataset (order, filter, range, new data, controls
// enabled again after rows came, went or moved) resets the model at once; controls enabled
// again after the cursor moved or rows changed in place keep the views where they are (a
// dataChanged for the rows, all of them when the dataset did not keep which). Until the views
// hear of a change, rowCount and data answer the rows they know: positions go through the
// changes not yet told, and a row whose record is gone meanwhile is an empty cell.
//
// A view that scrolls the rows itself may ask for a window (SetWindowing): over kWindowAbove
// rows the model then shows the views only as many rows as SetWindowRows gives, from WindowTop
// on, so that a view's row headers stay a few dozen whatever the table's size. Changes in that
// state are no row ranges: the top follows its record through inserts and removes above it,
// and a turn's changes of the rows in sight repaint the window. Below kWindowBelow rows (the gap keeps a table
// near the bound from switching back and forth) all rows are shown again, as without a window.
//
// User-interface thread only (checked in debug builds).

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <string>
#include <vector>

class TDBGridColumns;
class TColumn;
enum class TColumnChange : std::uint8_t;

class DataSetTableModel : public QAbstractTableModel, private TDataSetListener {
    Q_OBJECT

public:
    static constexpr std::size_t kLayoutThreshold = 16;
    static constexpr int kLargeView = 4096;
    static constexpr std::size_t kLargeViewRanges = 2;
    static constexpr int kWindowAbove = 50000;
    static constexpr int kWindowBelow = 40000;

    explicit DataSetTableModel(TDBGridColumns& columns, QObject* parent = nullptr);
    ~DataSetTableModel() override;

    TDataSource* DataSource() const { return source_; }
    // Follows the source's dataset from now on.
    void SetDataSource(TDataSource* source);
    TClientDataSet* DataSet() const { return ds_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The record of a row as the views know the rows; null when it is gone.
    TBookmark RowBookmark(int row) const;
    // The row of a record as the views know the rows; -1 when they do not show it.
    int BookmarkRow(const TBookmark& bm) const;
    // The dataset's field that a column shows; none when the dataset lacks it.
    TField* ColumnField(int column) const;
    // The row of the cursor's record; -1 without one.
    int CursorRow() const;
    // While the views hear of changes: a view's current row that moves meanwhile is not a
    // move of the cursor.
    bool Telling() const { return telling_ > 0; }

    // Whether a large table is shown as a window of rows; resets the views when that changes.
    void SetWindowing(bool on);
    bool Windowed() const { return windowed_; }
    // The dataset's row shown as the views' first (0 without a window).
    int WindowTop() const { return windowed_ ? top_ : 0; }
    // Moves the window (within 0..MaxWindowTop) and repaints it.
    void SetWindowTop(int top);
    // The top at which the dataset's last row is the last one wholly in sight.
    int MaxWindowTop() const;
    // Rows a view has room for (the last maybe partly in sight).
    void SetWindowRows(int rows);
    // The dataset's rows (all of them, also when only a window is shown).
    int DataSetRows() const { return viewRows_; }
    // The dataset's row of a record; -1 when it has none.
    int RecordPosition(const TBookmark& bm) const;
    // The dataset's row of the cursor's record; -1 without one.
    int CursorPosition() const;

signals:
    // After each turn's changes are told: the cursor's row (-1 without one), and whether the
    // cursor itself moved, so that a view brings it into sight.
    void CursorRowChanged(int row, bool moved);
    // The dataset's fields are other ones now (another dataset, other data).
    void FieldsChanged();
    // The window's top or the dataset's row count changed: a view sets its scroll bar.
    void WindowMoved();

private:
    enum class OpKind : std::uint8_t { Insert, Remove, Move };
    // A change not yet told, at positions of the rows as they were just before it.
    struct Op {
        OpKind kind;
        int pos;
        int count;      // rows inserted or removed from pos on
        int to;         // a moved row's new position
        TBookmark row;  // the one row inserted, removed or moved (null for merged runs)
    };
    // Where a row the views know is now: at pos, or gone (row: the record it showed, when known).
    struct Place {
        int pos = -1;
        TBookmark row;
    };

    void DataSetNotice(TClientDataSet& sender, TDataChange change, int recNo, const TBookmark& row) override;
    void DataSetDestroying(TClientDataSet& sender) override;
    void Attach(TClientDataSet* dataSet);
    void AddOp(const Op& op);
    // Folds the newest change into the one before when together they are one range.
    void MergeLast();
    void PostFlush();
    void Flush();
    bool Announce(const Op& op);
    void AnnounceChangedRows();
    void ChangeLayout();
    void ResetNow();
    void RefreshFields();
    bool WantWindow(int rows) const;
    // Whether the dataset's row at pos is in the window (or not known: pos < 0).
    bool InWindow(int pos) const;
    void WindowNotice(TDataChange change, int recNo);
    void FlushWindow();
    // Shows the views min(window rows, rows from the top) rows, telling them the difference.
    void FitWindow();
    // Tells the views that every cell of the window is to be drawn again.
    void RepaintWindow();
    // The dataset's records now (0 without an open dataset); viewRows_ is what the views know.
    int DataSetRecords() const;
    Place Forward(int row) const;
    // Where a row the views know is now, following a moved record by its bookmark; -1 gone.
    int CurrentPos(int row) const;
    // The record a row shows now, for reading; null when it has none.
    TBookmark ReadableRecord(int row) const;
    QVariant CellText(int row, int column) const;
    void ColumnsChanged();
    void ColumnChanged(int index, TColumnChange what);

    TDBGridColumns& columns_;
    QPointer<TDataSource> source_;
    TClientDataSet* ds_ = nullptr;
    std::vector<int> fieldOf_;             // per column: the dataset's field number, -1 none
    std::vector<std::string> fieldNames_;  // of the dataset as last seen
    int viewRows_ = 0;
    std::vector<Op> ops_;
    std::size_t announced_ = 0;  // ops_ told so far while a flush runs
    std::vector<TBookmark> changed_;
    bool allChanged_ = false;  // any row may have changed, which ones is not known
    bool cursorMoved_ = false;
    bool flushPosted_ = false;
    int telling_ = 0;
    bool windowing_ = false;    // a view asked for a window over large tables
    bool windowed_ = false;     // the views see a window of the rows
    bool windowDirty_ = false;  // rows in sight came, went or changed since the window was painted
    int top_ = 0;               // the dataset's row shown first in the window
    int windowRows_ = 1;        // rows the view has room for
    int shown_ = 0;             // rows of the window the views know
    mutable bool textFailureLogged_ = false;
};
