// The list-view toolkit over a report-style QTreeWidget: sort arrows as the header's sort
// indicator, moving an item with its states, focusing and column widths.
#include "ui/controls/ListViewSort.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/UiTestSupport.h"

namespace {

// Holds one tree widget used as a flat, report-style list. Tests call Fill themselves, because the
// number of rows they need differs.
class ListViewSort : public uitest::WidgetTest {
protected:
    // rows items of three columns: "строка N", "N.1", "N.2", each with its data.
    void Fill(int rows) {
        list_->setColumnCount(3);
        list_->setRootIsDecorated(false);
        // Lets two items be selected at once, which the move test needs to see that the other
        // selection survives.
        list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (int i = 0; i < rows; ++i) {
            auto* item = new QTreeWidgetItem(
                list_.get(), {QString("строка %1").arg(i), QString("%1.1").arg(i), QString("%1.2").arg(i)});
            // Data tied to the row number, so that after a move it shows which item is at a place:
            // row 3 carries 103.
            item->setData(0, Qt::UserRole, 100 + i);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            captions.push_back(list_->topLevelItem(i)->text(0).toStdString());
        return captions;
    }
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        if (!IsSkipped()) list_ = std::make_unique<QTreeWidget>();
    }
    std::unique_ptr<QTreeWidget> list_;  // made once the application exists
};

// The index is the sort direction: 0 for no arrow, 1 for up, 2 for down.
TEST(LV_Data, TheDirectionsHeaderFlags) {
    ASSERT_NE(LV_Data(), nullptr);
    EXPECT_EQ(LV_Data()->HeaderFlags[0], 0u);
    EXPECT_EQ(LV_Data()->HeaderFlags[1], 0x0400u);
    EXPECT_EQ(LV_Data()->HeaderFlags[2], 0x0200u);
    EXPECT_EQ(HDF_SORTUP, 0x0400u);
    EXPECT_EQ(HDF_SORTDOWN, 0x0200u);
}

// The cases run on one list without a reset, so each also shows that the arrow of the case before
// it is gone.
TEST_F(ListViewSort, TheSortArrowIsTheHeadersIndicator) {
    Fill(2);
    struct Case {
        int column, direction;
        std::vector<std::uint32_t> flags;  // per column afterwards
    } cases[] = {
        {1, 1, {0, HDF_SORTUP, 0}},   {2, 2, {0, 0, HDF_SORTDOWN}},
        {0, 1, {HDF_SORTUP, 0, 0}},   {2, 0, {0, 0, 0}},  // direction 0 clears every arrow
        {1, 2, {0, HDF_SORTDOWN, 0}}, {5, 1, {0, 0, 0}},  // no such column: cleared only
    };
    for (const Case& c : cases) {
        ListViewSetSortArrow(list_.get(), c.column, c.direction);
        std::vector<std::uint32_t> flags;
        for (int column = 0; column < 3; ++column) flags.push_back(ListViewHeaderFlags(list_.get(), column));
        EXPECT_EQ(flags, c.flags) << c.column << "/" << c.direction;
    }
    ListViewSetSortArrow(list_.get(), 0, 2);
    // Direction 2 is the down arrow and maps to Qt's descending order.
    EXPECT_EQ(list_->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ListViewClearSortArrows(list_.get());
    EXPECT_FALSE(list_->header()->isSortIndicatorShown());
    ListViewSetSortArrow(nullptr, 0, 1);
    ListViewClearSortArrows(nullptr);
}

// A move takes the item out and puts it in at the target, and the items between shift by one
// place. What Qt keeps outside the item, its selection and its being current, has to be carried
// over as well.
TEST_F(ListViewSort, AMovedItemKeepsItsStatesDataAndSubItems) {
    Fill(5);
    // The move is tried on a shown list, where the view is live and reacts to removals and
    // insertions.
    list_->show();
    QTreeWidgetItem* third = list_->topLevelItem(3);
    list_->setCurrentItem(third);
    third->setSelected(true);
    third->setCheckState(0, Qt::Checked);
    // A second selected item that is not moved; after the move from 3 to 0 it is found at index 2.
    list_->topLevelItem(1)->setSelected(true);

    ListViewMoveItem(list_.get(), 3, 0);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"строка 3", "строка 0", "строка 1", "строка 2", "строка 4"}));
    // Looked up by position, so the test holds whether the move keeps the item object or makes a
    // new one.
    QTreeWidgetItem* moved = list_->topLevelItem(0);
    EXPECT_EQ(moved->text(1).toStdString(), "3.1");
    EXPECT_EQ(moved->text(2).toStdString(), "3.2");
    EXPECT_EQ(moved->data(0, Qt::UserRole).toInt(), 103);
    EXPECT_EQ(moved->checkState(0), Qt::Checked);
    EXPECT_TRUE(moved->isSelected());
    EXPECT_EQ(list_->currentItem(), moved);
    EXPECT_TRUE(list_->topLevelItem(2)->isSelected());  // the other selection stays
    EXPECT_FALSE(list_->topLevelItem(1)->isSelected());

    // An unselected, unfocused item moves plain, and stays so.
    ListViewMoveItem(list_.get(), 4, 1);
    EXPECT_EQ(list_->topLevelItem(1)->text(0).toStdString(), "строка 4");
    EXPECT_FALSE(list_->topLevelItem(1)->isSelected());
    EXPECT_EQ(list_->topLevelItem(1)->checkState(0), Qt::Unchecked);
    // Moving another item must not take the current item away from the one moved before.
    EXPECT_EQ(list_->currentItem(), moved);

    const std::vector<std::string> before = Captions();
    // With five items the valid places are 0 to 4: an equal pair, a negative index and an index of
    // 5 on either side change nothing.
    for (auto [from, to] : std::vector<std::pair<int, int>>{{2, 2}, {-1, 0}, {0, 5}, {5, 0}}) {
        ListViewMoveItem(list_.get(), from, to);
        EXPECT_EQ(Captions(), before) << from << "->" << to;
    }
    ListViewMoveItem(nullptr, 0, 1);
}

// In the first case item 2 is current and item 1 selected, and the current one wins. Without
// either, item 0 is taken.
TEST_F(ListViewSort, FocusGoesToTheCurrentElseTheSelectedElseTheFirstItem) {
    struct Case {
        int current;   // -1 none
        int selected;  // -1 none
        int expected;
    } cases[] = {{2, 1, 2}, {-1, 3, 3}, {-1, -1, 0}};
    for (const Case& c : cases) {
        QTreeWidget list;
        // The list owns the items through the constructor argument.
        for (int i = 0; i < 4; ++i) new QTreeWidgetItem(&list, {QString::number(i)});
        list.show();
        // Removes what showing the list may have made current or selected, so that a case starts
        // from exactly its own state.
        list.setCurrentItem(nullptr);
        list.clearSelection();
        // NoUpdate makes the item current without selecting it, so the selection checked below
        // must come from the function.
        if (c.current >= 0) list.setCurrentItem(list.topLevelItem(c.current), 0, QItemSelectionModel::NoUpdate);
        if (c.selected >= 0) list.topLevelItem(c.selected)->setSelected(true);
        ListViewFocusSelected(&list);
        EXPECT_EQ(list.currentItem(), list.topLevelItem(c.expected)) << c.current << "/" << c.selected;
        EXPECT_TRUE(list.topLevelItem(c.expected)->isSelected());
    }
    QTreeWidget hidden;  // a list that cannot take the focus is left as it is
    new QTreeWidgetItem(&hidden, {"0"});
    // Starts without a current item, so that the null found below means the list was not touched.
    hidden.setCurrentItem(nullptr);
    ListViewFocusSelected(&hidden);
    EXPECT_EQ(hidden.currentItem(), nullptr);
    // Shown but without items, so even the fallback to the first one finds nothing.
    QTreeWidget empty;
    empty.show();
    ListViewFocusSelected(&empty);
    ListViewFocusSelected(nullptr);
}

// Five widths for three columns set those three and add no column; one width for three columns
// changes the first and leaves the second at 60.
TEST_F(ListViewSort, ColumnWidthsAreSetAsFarAsBothGo) {
    Fill(1);
    ListViewSetColumnWidths(list_.get(), {50, 60, 70, 80, 90});
    EXPECT_EQ(list_->columnWidth(0), 50);
    EXPECT_EQ(list_->columnWidth(1), 60);
    EXPECT_EQ(list_->columnWidth(2), 70);
    EXPECT_EQ(list_->columnCount(), 3);
    ListViewSetColumnWidths(list_.get(), {33});
    EXPECT_EQ(list_->columnWidth(0), 33);
    EXPECT_EQ(list_->columnWidth(1), 60);
}

}  // namespace
