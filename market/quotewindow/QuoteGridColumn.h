#pragma once
// A column of a quote window's grid shown or hidden by the field it shows, as the windows switch
// the columns a page or a preference has. User-interface thread only.

#include <string>

class TDBGrid;

// Nothing happens when the grid has no column of the field.
void ShowGridColumn(TDBGrid* grid, const std::string& field, bool shown);
