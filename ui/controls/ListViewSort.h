#pragma once
// The list-view toolkit: a report-style list view (a QTreeWidget of top-level items, one
// column per field) shows a sort arrow in its header, and its items and columns are moved,
// selected and sized. The toolkit's header flags stand for QHeaderView's sort indicator:
// HDF_SORTUP is the ascending arrow, HDF_SORTDOWN the descending one. User-interface thread only.

#include <cstdint>
#include <vector>

class QTreeWidget;

constexpr std::uint32_t HDF_SORTDOWN = 0x0200;
constexpr std::uint32_t HDF_SORTUP = 0x0400;

// The toolkit's data: a direction's header flags (0 none, 1 up, 2 down). The drawn arrow
// bitmaps of a header without visual styles are QHeaderView's own indicator here.
class T_LV_Data {
public:
    std::uint32_t HeaderFlags[3] = {0, HDF_SORTUP, HDF_SORTDOWN};
};

// The one instance, made with the program and freed at its end.
T_LV_Data* LV_Data();

// No arrow on any column. Nothing for no list view.
void ListViewClearSortArrows(QTreeWidget* listView);
// Clears the arrows, then gives the column the direction's arrow (direction 0: none). Nothing
// for no list view, a column outside its columns or a direction outside 0..2.
void ListViewSetSortArrow(QTreeWidget* listView, int column, int direction);
// The header flags the column shows: HDF_SORTUP, HDF_SORTDOWN or 0.
std::uint32_t ListViewHeaderFlags(const QTreeWidget* listView, int column);
// The current item, else the first selected one, else the first item becomes current and
// selected, when the list view can take the focus (enabled and visible). Nothing for no list
// view or an empty one.
void ListViewFocusSelected(QTreeWidget* listView);
// Moves the item at index from to index to, keeping its texts, data, sub-items and its current,
// selected and checked states, and scrolls it into view. Nothing when the two are equal or
// either is outside the items.
void ListViewMoveItem(QTreeWidget* listView, int from, int to);
// The widths of the first columns, as many as both the array and the columns have.
void ListViewSetColumnWidths(QTreeWidget* listView, const std::vector<int>& widths);
