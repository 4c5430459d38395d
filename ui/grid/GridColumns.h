#pragma once
// Saving and restoring a data grid's column set (the window's design columns, put back by
// its "default fields" action), and the width the columns take.
//
// User-interface thread only.

#include <memory>

class TDBGrid;
class TDBGridColumns;

// Nothing for no grid; otherwise a new stand-alone copy of the grid's columns (titles and
// fonts included), the caller's.
void BackupGridColumns(const TDBGrid* grid, std::unique_ptr<TDBGridColumns>& columns);
// BackupGridColumns; false for no grid, otherwise whether the copy holds at least 2 columns
// with the indicator shown, at least 1 without.
bool BackupGridColumnsEx(const TDBGrid* grid, std::unique_ptr<TDBGridColumns>& columns);
// Nothing for no grid; no saved columns clear the grid's. Otherwise the grid's columns
// become the saved ones, each visible only when it was saved visible and names a field; a
// column left hidden gets the width -1.
void RestoreGridColumns(TDBGrid* grid, const TDBGridColumns* saved);
void RestoreGridColumnsEx(TDBGrid* grid, const TDBGridColumns* saved);
// 0 for no grid; otherwise 11 for the indicator when shown, and the width plus 1 of every
// visible column of a positive width.
int GridColumnsWidth(const TDBGrid* grid);
