#pragma once
// Keeping, restoring and extending a data grid's multi-row selection: the selection as the
// texts of its bookmarks, and the range of records that a Shift click selects.
//
// User-interface thread only.

#include "platform/dataset/ClientDataSet.h"

#include <memory>
#include <string>
#include <vector>

class TDBGrid;

// A grid's selection as it was: its dataset (not owned) and one bookmark text per row.
class TDBGridState {
public:
    TClientDataSet* GridStateDataSet = nullptr;
    std::vector<std::string> GridStateItems;

    void AddItem(const std::string& text) { GridStateItems.push_back(text); }
};

// None for no grid; otherwise the grid's dataset and the bookmarks of its selected rows in
// the selection's order.
std::unique_ptr<TDBGridState> SaveGridSelection(TDBGrid* grid);
// The n-th bookmark text; empty when n is negative or beyond the list.
std::string GetGridStateItem(const TDBGridState* state, int n);
// Goes to each saved bookmark that is still valid and selects its row; the dataset stays on
// the last of them. The state is freed and the variable cleared; errors are swallowed.
void RestoreGridSelection(TDBGrid* grid, std::unique_ptr<TDBGridState>& state);
// With both record numbers at least 0 and a dataset behind the grid: the saved selection
// again (RestoreGridSelection) and every record from the lower number to the higher (or to
// the end) on top of it, with the dataset's controls off meanwhile. The cursor then goes
// back to the record it was on, the row clicked.
void SelectGridRange(TDBGrid* grid, int a, int b, std::unique_ptr<TDBGridState>& state);
