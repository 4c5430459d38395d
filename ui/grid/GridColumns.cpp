/*
 * Copies a grid's columns into a stand-alone set and later assigns that set back over the live
 * columns, and adds up the width the columns take. The saved set belongs to the caller between the
 * two steps, so the grid itself remembers nothing of it.
 */
#include "ui/grid/GridColumns.h"

#include "ui/grid/DBGrid.h"

void BackupGridColumns(const TDBGrid* grid, std::unique_ptr<TDBGridColumns>& columns) {
    if (!grid) return;
    columns = std::make_unique<TDBGridColumns>();
    columns->Assign(grid->Columns());
}

bool BackupGridColumnsEx(const TDBGrid* grid, std::unique_ptr<TDBGridColumns>& columns) {
    if (!grid) return false;
    BackupGridColumns(grid, columns);
    return columns->Count() >= ((grid->Options() & dgIndicator) ? 2 : 1);
}

void RestoreGridColumns(TDBGrid* grid, const TDBGridColumns* saved) {
    if (!grid) return;
    TDBGridColumns& columns = grid->Columns();
    if (!saved) {
        columns.Clear();
        return;
    }
    columns.BeginUpdate();
    columns.Assign(*saved);
    for (int c = 0; c < columns.Count(); ++c) {
        TColumn& column = *columns.Items(c);
        // Pairing by index relies on Assign having just rebuilt the grid's columns from the saved
        // ones, in the same order and number.
        const TColumn& from = *saved->Items(c);
        column.SetVisible(from.Visible() && !from.FieldName().empty());
        if (!column.Visible()) column.SetWidth(-1);
    }
    columns.EndUpdate();
}

void RestoreGridColumnsEx(TDBGrid* grid, const TDBGridColumns* saved) { RestoreGridColumns(grid, saved); }

int GridColumnsWidth(const TDBGrid* grid) {
    if (!grid) return 0;
    int width = (grid->Options() & dgIndicator) ? 11 : 0;
    const TDBGridColumns& columns = grid->Columns();
    for (int c = 0; c < columns.Count(); ++c) {
        const TColumn& column = *columns.Items(c);
        // With the indicator and visible columns of 50 and 80 the sum is 11 + 51 + 81 = 143.
        if (column.Visible() && column.Width() > 0) width += column.Width() + 1;
    }
    return width;
}
