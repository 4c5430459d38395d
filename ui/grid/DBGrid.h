#pragma once
// Our stand-in of the toolkit's data-aware grid: a table view over its data source's dataset
// through the one table model (DataSetTableModel), with the toolkit's published DataSource,
// Options, Columns, SelectedRows and cell drawing. The dataset's cursor is the grid's current
// row both ways; the multi-selection is a set of bookmarks; column widths come from the
// columns (moving and resizing a title moves and resizes its column), never from the rows.
// While a cell is drawn the dataset's fields read that cell's record, so that drawing hooks
// read the row they draw.
//
// With SetRowWindow a table over the model's bound is shown as a window of the rows that fit
// (the model's WindowTop on): the vertical scroll bar then covers all the dataset's rows (its
// value the top row), the grid scrolls the window itself, and keys move the cursor through the
// whole table; the view's own rows (currentIndex, rowAt, DrawingRow, the model's rows) are
// those of the window.
//
// User-interface thread only.

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/DataSetTableModel.h"

#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <vector>

enum TDBGridOption : std::uint16_t {
    dgEditing = 1,
    dgAlwaysShowEditor = 2,
    dgTitles = 4,
    dgIndicator = 8,
    dgColumnResize = 16,
    dgColLines = 32,
    dgRowLines = 64,
    dgTabs = 128,
    dgRowSelect = 256,
    dgAlwaysShowSelection = 512,
    dgConfirmDelete = 1024,
    dgCancelOnExit = 2048,
    dgMultiSelect = 4096,
};
using TDBGridOptions = std::uint16_t;
constexpr TDBGridOptions kDefaultDBGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                                 dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

enum TGridDrawStateItem : std::uint8_t { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = std::uint8_t;

class TDBGrid;

// The rows of a multi-selection, as bookmarks in their own order. A bookmark whose record
// is gone stays until the list is cleared.
class TBookmarkList {
public:
    explicit TBookmarkList(TDBGrid& grid) : grid_(grid) {}

    int Count() const { return static_cast<int>(items_.size()); }
    // Null outside 0..Count-1.
    TBookmark Items(int index) const;
    bool Contains(const TBookmark& bm) const;
    // Whether the dataset's current record is in the list; setting adds or takes it out.
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool selected);
    void Clear();

private:
    void Changed();

    TDBGrid& grid_;
    std::vector<TBookmark> items_;  // ascending, for look-ups while drawing
};

class TDBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(int Options READ Options WRITE SetOptions)
    Q_PROPERTY(TDBGridColumns* Columns READ ColumnsObject)

public:
    // Cells: (grid, rectangle, column number, column, state); drawn on Canvas().
    using TDrawColumnCellEvent =
        std::function<void(QObject* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state)>;

    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    // The dataset behind the data source; none.
    TClientDataSet* DataSet() const { return model_.DataSet(); }
    TDBGridOptions Options() const { return options_; }
    void SetOptions(int options);
    TDBGridColumns& Columns() { return columns_; }
    const TDBGridColumns& Columns() const { return columns_; }
    TDBGridColumns* ColumnsObject() { return &columns_; }
    TBookmarkList& SelectedRows() { return selected_; }
    const TBookmarkList& SelectedRows() const { return selected_; }
    DataSetTableModel& Model() { return model_; }
    // Whether a large table is shown as a window of its rows (off: all rows, whatever many).
    void SetRowWindow(bool on);
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // Draws a cell when set (it may call DefaultDrawColumnCell); otherwise the grid's own
    // drawing does.
    TDrawColumnCellEvent OnDrawColumnCell;
    void DefaultDrawColumnCell(const QRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    // The painter of the cell being drawn; none outside drawing.
    QPainter* Canvas() const { return canvas_; }
    // The row of the cell being drawn.
    int DrawingRow() const { return drawingRow_; }
    // A title's keys at its last click.
    Qt::KeyboardModifiers TitleClickKeys() const;

    // Used by the grid's own title bar and cell painter.
    void PaintTitle(QPainter& painter, const QRect& rect, int column);
    void PaintCell(QPainter& painter, const QRect& rect, int row, int column);
    void PaintIndicator(QPainter& painter, const QRect& rect, int row);

protected:
    // A title clicked; nothing in the base grid.
    virtual void TitleClick(TColumn* column);
    // After a title's own drawing.
    virtual void DrawTitleCell(QPainter& painter, const QRect& rect, int column);

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;

private:
    void BuildDefaultColumns();
    void ApplyColumns();
    void ColumnChanged(int index, TColumnChange what);
    void ColumnsChanged();
    // The width of a column without one given: its field's characters or its title (with room
    // for the sort mark), whichever is wider; eight digits for no column or a column without a
    // field; while the dataset is closed, the width the column shows.
    int DefaultColumnWidth(const TColumn* column) const;
    int ShownWidth(const TColumn& column) const;
    // Row height and the width of a new column from the grid's font.
    void FitToFont();
    void SectionResized(int logical, int oldSize, int newSize);
    void SectionMoved(int logical, int oldVisual, int newVisual);
    void CursorRowChanged(int row, bool moved);
    void RestoreAfterReset();
    // The window's counterparts: rows wholly in sight, bringing a dataset's row into sight,
    // the scroll bar and the current row set from the window.
    int WholeRows() const;
    void ShowRow(int row, ScrollHint hint = EnsureVisible);
    void RestoreWindow();
    void SyncScrollBar();
    void SyncCurrent();
    void LogDrawFailure(const char* place, const std::exception& e);

    TDBGridColumns columns_;
    DataSetTableModel model_;
    QPointer<TDataSource> source_;
    TDBGridOptions options_ = 0;
    TBookmarkList selected_{*this};
    QPainter* canvas_ = nullptr;
    int drawingRow_ = -1;
    bool syncing_ = false;          // the view follows the cursor: no move back
    bool applyingColumns_ = false;  // the header follows the columns: no echo
    bool drawFailureLogged_ = false;
    bool settingScrollBar_ = false;  // the scroll bar follows the window: no move of it back
    int currentColumn_ = 0;          // the current column while the cursor's row is out of the window
    // Where the view stood at its last paint, for keeping it through a reset.
    TBookmark topRecord_;
    int currentOffset_ = -1;
};
