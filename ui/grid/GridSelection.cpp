/*
 * Turns a grid's multi-row selection into bookmark texts and back, and selects a range of records
 * by walking the dataset itself. A saved state is used up by one restore, whether that happens
 * directly or as the first step of a range selection. Both ways of selecting move the dataset's
 * cursor, because a row is selected by making it current first.
 */
#include "ui/grid/GridSelection.h"

#include "foundation/DebugLog.h"
#include "foundation/mxDataset.h"
#include "ui/grid/DBGrid.h"

#include <algorithm>
#include <exception>

std::unique_ptr<TDBGridState> SaveGridSelection(TDBGrid* grid) {
    if (!grid) return nullptr;
    auto state = std::make_unique<TDBGridState>();
    state->GridStateDataSet = grid->DataSet();
    const TBookmarkList& rows = grid->SelectedRows();
    for (int k = 0; k < rows.Count(); ++k) state->AddItem(rows.Items(k).ToText());
    return state;
}

std::string GetGridStateItem(const TDBGridState* state, int n) {
    if (!state || n < 0 || n >= static_cast<int>(state->GridStateItems.size())) return {};
    return state->GridStateItems[static_cast<std::size_t>(n)];
}

void RestoreGridSelection(TDBGrid* grid, std::unique_ptr<TDBGridState>& state) {
    if (grid && state && state->GridStateDataSet) {
        try {
            for (const std::string& text : state->GridStateItems)
                if (GotoBookmarkText(state->GridStateDataSet, text)) grid->SelectedRows().SetCurrentRowSelected(true);
        } catch (const std::exception& e) {
            WriteLog(1, 1, std::string("RestoreGridSelection = ") + e.what(), "error");
        }
    }
    state.reset();
}

void SelectGridRange(TDBGrid* grid, int a, int b, std::unique_ptr<TDBGridState>& state) {
    if (!grid || a < 0 || b < 0) return;
    TClientDataSet* ds = grid->DataSet();
    if (!ds || !ds->Active()) return;
    const int first = std::min(a, b), last = std::max(a, b);
    // Taken before the restore, which moves the cursor from row to row.
    const TBookmark clicked = ds->GetBookmark();
    ds->DisableControls();
    try {
        RestoreGridSelection(grid, state);
        ds->SetRecNo(first);
        // With a = 7 and b = 3 the walk runs from record 3 to record 7.
        while (!ds->Eof() && ds->RecNo() >= first && ds->RecNo() <= last) {
            grid->SelectedRows().SetCurrentRowSelected(true);
            // Leaving before Next keeps the cursor inside the range.
            if (ds->RecNo() == last) break;
            ds->Next();
        }
        if (ds->BookmarkValid(clicked)) ds->GotoBookmark(clicked);
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("SelectGridRange = ") + e.what(), "error");
    }
    // Stands after the handler, so the controls come back on after a logged failure too.
    ds->EnableControls();
}
