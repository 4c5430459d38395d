#pragma once
// The sortable grid: the data grid with sorting by clicks on the column titles (several
// columns, with sort marks in the titles), a sort order that can be set as text, its own
// cell drawing with colours a window sets per cell, range selection with Shift in
// multi-select mode, and tolerance of columns whose field has gone.
//
// The sort order is an index of the dataset's cursor alone, named "@@CustomIndex@@": other
// windows on the same rows keep their own orders, and the index goes when the cursor closes
// or takes another order.
//
// User-interface thread only.

#include "ui/grid/DBGrid.h"
#include "ui/grid/GridSelection.h"

#include <functional>
#include <string>
#include <vector>

class TmxDBGrid : public TDBGrid {
    Q_OBJECT
    Q_PROPERTY(bool AutoOrder READ AutoOrder WRITE SetAutoOrder)
    Q_PROPERTY(int OrderColor READ OrderColor WRITE SetOrderColor)

public:
    static constexpr const char* kIndexName = "@@CustomIndex@@";
    static constexpr TColor kSelectedRowColor = 0xE8E8E8;
    static constexpr TColor kFocusFrameColor = 0xFF8000;

    struct TSortColumn {
        std::string FieldName;
        bool Descending = false;
        bool operator==(const TSortColumn&) const = default;
    };

    explicit TmxDBGrid(QWidget* parent = nullptr);

    // Title clicks sort; otherwise the base grid has them.
    bool AutoOrder() const { return autoOrder_; }
    void SetAutoOrder(bool on);
    // The colour of the sort marks.
    TColor OrderColor() const { return orderColor_; }
    void SetOrderColor(int color);

    // After every left click in multi-select mode.
    std::function<void()> OnSelect;
    // Whenever the sort order was set or reset, with its text.
    std::function<void(const std::string& sortText)> OnSortChanged;

    // Applies a sort order given as text ("NAME ASC , PRICE DESC ", ';' also separates) to
    // the dataset and tells OnSortChanged. The title marks keep the clicked order.
    void SetSort(const std::string& sortText);
    // Forgets the clicked order (the titles lose their marks) and tells an empty order; the
    // dataset keeps its order until one is set again.
    void ResetSort();
    // The grid's own cell drawing, its OnDrawColumnCell until a window puts its own there.
    void DrawColumnCell(QObject* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    // 1 ascending, -1 descending, 0 not sorted.
    int SortDirection(const TColumn* column) const;
    const std::vector<TSortColumn>& SortColumns() const { return sortColumns_; }

    // The dataset's state; dsInactive without one.
    TDataSetState DataSetState() const;
    // The current record's number when its row is selected; -1 otherwise.
    int SelectedRecNo() const;

    // Set by a window before each cell is drawn; 0 is the default. The background of rows
    // not selected (default: the column's colour), of the current and selected rows
    // (default $E8E8E8), of the focused cell (default: the selected rows'), and the focused
    // cell's frame (default $FF8000).
    TColor RowColor = 0;
    TColor SelectedColor = 0;
    TColor FocusedColor = 0;
    TColor FocusFrameColor = 0;

protected:
    void TitleClick(TColumn* column) override;
    void DrawTitleCell(QPainter& painter, const QRect& rect, int column) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TSortColumn>::iterator FindSortColumn(const std::string& fieldName);
    void DropVanishedColumns();

    bool autoOrder_ = true;
    TColor orderColor_ = 0x808000;
    std::vector<TSortColumn> sortColumns_;
    int anchor_ = -1;  // record number of the last Ctrl or Shift click's row
    bool dropPosted_ = false;
};
