/*
 * Shows or hides the first grid column bound to the given field; a field without a column changes
 * nothing.
 */
#include "market/quotewindow/QuoteGridColumn.h"

#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

void ShowGridColumn(TDBGrid* grid, const std::string& field, bool shown) {
    TDBGridColumns& cols = grid->Columns();
    for (int i = 0; i < cols.Count(); ++i)
        if (cols.Items(i)->FieldName() == field) {
            cols.Items(i)->SetVisible(shown);
            return;
        }
}
