/*
 * Shows a sort arrow in a tree widget's header, and moves, selects and sizes its rows and columns.
 * A direction is an index into the one T_LV_Data table, and the flag found there decides the order
 * of Qt's sort indicator. ListViewHeaderFlags turns the indicator back into that flag, so the
 * header itself holds which arrow is shown.
 */
#include "ui/controls/ListViewSort.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>

#include <algorithm>

T_LV_Data* LV_Data() {
    static T_LV_Data data;
    return &data;
}

void ListViewClearSortArrows(QTreeWidget* listView) {
    if (!listView || !LV_Data()) return;
    QHeaderView* header = listView->header();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(false);
}

void ListViewSetSortArrow(QTreeWidget* listView, int column, int direction) {
    T_LV_Data* data = LV_Data();
    // direction indexes HeaderFlags, which has three entries, so this check must stay ahead of the
    // lookup.
    if (!listView || !data || direction < 0 || direction > 2) return;
    ListViewClearSortArrows(listView);
    if (column < 0 || column >= listView->columnCount()) return;
    const std::uint32_t flags = data->HeaderFlags[direction];
    if (flags == 0) return;
    QHeaderView* header = listView->header();
    // Direction 2 gives HDF_SORTDOWN (0x0200); its test against HDF_SORTUP (0x0400) is 0, hence
    // the descending order.
    header->setSortIndicator(column, (flags & HDF_SORTUP) ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
}

std::uint32_t ListViewHeaderFlags(const QTreeWidget* listView, int column) {
    if (!listView) return 0;
    const QHeaderView* header = listView->header();
    if (!header->isSortIndicatorShown() || header->sortIndicatorSection() != column) return 0;
    return header->sortIndicatorOrder() == Qt::AscendingOrder ? HDF_SORTUP : HDF_SORTDOWN;
}

void ListViewFocusSelected(QTreeWidget* listView) {
    if (!listView || listView->topLevelItemCount() == 0) return;
    if (!listView->isEnabled() || !listView->isVisible() || listView->focusPolicy() == Qt::NoFocus) return;
    QTreeWidgetItem* item = listView->currentItem();
    if (!item) {
        const QList<QTreeWidgetItem*> selected = listView->selectedItems();
        item = selected.isEmpty() ? listView->topLevelItem(0) : selected.first();
    }
    listView->setCurrentItem(item);
    item->setSelected(true);
}

void ListViewMoveItem(QTreeWidget* listView, int from, int to) {
    if (!listView || from == to) return;
    const int count = listView->topLevelItemCount();
    if (from < 0 || from >= count || to < 0 || to >= count) return;
    listView->setUpdatesEnabled(false);
    QTreeWidgetItem* item = listView->topLevelItem(from);
    const bool current = listView->currentItem() == item;
    const bool selected = item->isSelected();
    const QVariant checked = item->data(0, Qt::CheckStateRole);
    // The item itself moves, with its texts, data and sub-items; taking it drops its states.
    listView->takeTopLevelItem(from);
    // Taking the item shifts the later ones up, and the index counts in the shortened list: for A
    // B C D, from 0 and to 2, the result is B C A D with the item at index 2.
    listView->insertTopLevelItem(to, item);
    if (checked.isValid()) item->setData(0, Qt::CheckStateRole, checked);
    // NoUpdate makes the item current without touching the selection, so other selected rows stay
    // selected; the item's own state is put back next.
    if (current) listView->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    item->setSelected(selected);
    listView->setUpdatesEnabled(true);
    listView->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void ListViewSetColumnWidths(QTreeWidget* listView, const std::vector<int>& widths) {
    if (!listView) return;
    const int n = std::min(static_cast<int>(widths.size()), listView->columnCount());
    for (int i = 0; i < n; ++i) listView->setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
}
