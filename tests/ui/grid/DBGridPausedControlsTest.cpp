// A grid over a million rows, scrolled half-way down with a selection, while its dataset's
// controls are disabled and enabled again: a cursor move and rows changed in place leave the
// view where it stands (scroll position, selection) with the current row on the cursor's;
// rows that come, go or leave the filter rebuild it on the rows as they are now.

#include "ui/grid/DBGrid.h"

#include "tests/ui/UiTestSupport.h"
#include "tests/ui/grid/NumberedGridTest.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 1000000;
constexpr int kTop = 500000;     // the first row in sight
constexpr int kTarget = 500010;  // where the cursor goes, in sight too

// Each case leaves the suite's table as it found it (the change log undoes).
class PausedControls : public uitest::NumberedGridTest<kRows> {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        if (IsSkipped()) return;
        ShowGrid({400, 700}, false);
    }
    void TearDown() override {
        grid_.reset();
        if (table_) Restore();
    }

    DataSetTableModel& Model() { return grid_->Model(); }
    int Top() { return grid_->rowAt(0); }
    QItemSelection Selection() { return grid_->selectionModel()->selection(); }

    // The cursor and the view's top on kTop, three rows below it selected, and a paint (where
    // the grid notes what it keeps through a reset).
    void StandHalfWay() {
        view_.SetRecNo(kTop + 1);
        QCoreApplication::processEvents();
        grid_->verticalScrollBar()->setValue(kTop);
        grid_->selectionModel()->select(
            QItemSelection(Model().index(kTop + 1, 0), Model().index(kTop + 3, Model().columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect);
        grid_->grab();
        ASSERT_EQ(Top(), kTop);
        ASSERT_GT(grid_->rowAt(grid_->viewport()->height() - 1), kTarget) << "the grid shows too few rows";
    }

    // The IDs and quantities of the rows in sight, as the grid's model gives them and as the
    // dataset holds them.
    void ExpectRowsInSightAsTheDataset(const char* what) {
        ASSERT_EQ(Model().rowCount(), view_.RecordCount()) << what;
        const int last = grid_->rowAt(grid_->viewport()->height() - 1);
        for (int r = Top(); r <= last; ++r) {
            TClientDataSet::RecordScope scope(view_, view_.BookmarkAt(r + 1));
            EXPECT_EQ(Model().index(r, 0).data().toString().toStdString(), view_.FieldByName("ID").AsString())
                << what << ", row " << r;
            EXPECT_EQ(Model().index(r, 1).data().toString().toStdString(), view_.FieldByName("QTY").AsString())
                << what << ", row " << r;
        }
    }

    // Runs act between DisableControls and EnableControls, and the turn that tells the views.
    void Paused(const std::function<void()>& act) {
        view_.DisableControls();
        act();
        view_.EnableControls();
        QCoreApplication::processEvents();
    }

    // The table and the view's filter as the suite found them.
    void Restore() {
        view_.SetFiltered(false);
        while (table_->ChangeCount() > 0) table_->UndoLastChange(false);
        QCoreApplication::processEvents();
    }

    static void SetQty(TClientDataSet& ds, int row, int qty) {
        ds.SetRecNo(row + 1);
        ds.Edit();
        ds.FieldByName("QTY").SetAsInteger(qty);
        ds.Post();
    }
};

TEST_F(PausedControls, CursorMovesAndChangesInPlaceKeepTheView) {
    struct Case {
        const char* what;
        std::function<void()> act;
        int changedFirst, changedLast;  // the rows told as changed; -1: none
    } cases[] = {
        {"the cursor moves", [&] { view_.SetRecNo(kTarget + 1); }, -1, -1},
        {"the cursor moves and its row is edited", [&] { SetQty(view_, kTarget, 1001); }, kTarget, kTarget},
        {"another cursor edits a row in sight",
         [&] {
             SetQty(other_, kTop + 5, 1002);
             view_.SetRecNo(kTarget + 1);
         },
         kTop + 5, kTop + 5},
        {"another cursor edits more rows than are told one by one",
         [&] {
             for (int r = kTop - 40; r < kTop + 40; ++r) SetQty(other_, r, 1003);
             view_.SetRecNo(kTarget + 1);
         },
         0, kRows - 1},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(StandHalfWay());
        const int scroll = grid_->verticalScrollBar()->value();
        const QItemSelection selected = Selection();
        QSignalSpy resets(&Model(), &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&Model(), &QAbstractItemModel::layoutChanged);
        QSignalSpy changed(&Model(), &QAbstractItemModel::dataChanged);
        Paused(c.act);
        EXPECT_EQ(resets.count(), 0) << c.what;
        EXPECT_EQ(layouts.count(), 0) << c.what;
        EXPECT_EQ(grid_->verticalScrollBar()->value(), scroll) << c.what;
        EXPECT_EQ(Top(), kTop) << c.what;
        EXPECT_EQ(Selection(), selected) << c.what;
        EXPECT_EQ(grid_->currentIndex().row(), kTarget) << c.what;
        if (c.changedFirst < 0) {
            EXPECT_EQ(changed.count(), 0) << c.what;
        } else {
            EXPECT_EQ(changed.count(), 1) << c.what;
            if (!changed.isEmpty()) {
                EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), c.changedFirst) << c.what;
                EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), c.changedLast) << c.what;
            }
        }
        ExpectRowsInSightAsTheDataset(c.what);
        Restore();
    }
}

// Each case under the cursor's row on top, which keeps its line through the reset.
TEST_F(PausedControls, RowsThatComeGoOrLeaveTheFilterRebuildTheView) {
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a row in sight deleted",
         [&] {
             other_.SetRecNo(kTop + 4);
             other_.Delete();
         }},
        {"a row inserted in sight",
         [&] {
             other_.SetRecNo(kTop + 4);
             other_.Insert();
             other_.FieldByName("ID").SetAsInteger(-1);
             other_.Post();
         }},
        {"a row in sight filtered out",
         [&] {
             view_.SetFilter("ID <> " + std::to_string(kTop + 3));
             view_.SetFiltered(true);  // to the first row
             view_.SetRecNo(kTop + 1);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(StandHalfWay());
        QSignalSpy resets(&Model(), &QAbstractItemModel::modelReset);
        Paused(c.act);
        EXPECT_EQ(resets.count(), 1) << c.what;
        EXPECT_EQ(Top(), kTop) << c.what;
        EXPECT_EQ(grid_->currentIndex().row(), kTop) << c.what;
        ExpectRowsInSightAsTheDataset(c.what);
        Restore();
    }
}

}  // namespace
