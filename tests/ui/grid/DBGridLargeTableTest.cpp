// A grid over a table above the model's window bound: the view knows only the rows in sight,
// while the scroll bar, the keys, clicks, changes of the table and the multi-selection reach
// all the rows; a filter that brings the table below the bound shows all rows again.

#include "ui/grid/DBGrid.h"

#include "tests/ui/UiTestSupport.h"
#include "tests/ui/grid/NumberedGridTest.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRows = DataSetTableModel::kWindowAbove + 10000;
constexpr int kSmall = DataSetTableModel::kWindowBelow - 10000;  // rows a filter leaves
constexpr int kMaxHeaderRows = 60;                               // far more than fit the grid

// Each case leaves the suite's table as it found it (the change log undoes).
class LargeTable : public uitest::NumberedGridTest<kRows> {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        if (IsSkipped()) return;
        ShowGrid({400, 300}, true);
    }
    void TearDown() override {
        grid_.reset();
        if (!table_) return;
        view_.SetFiltered(false);
        while (table_->ChangeCount() > 0) table_->UndoLastChange(false);
    }

    DataSetTableModel& Model() { return grid_->Model(); }
    QScrollBar& Bar() { return *grid_->verticalScrollBar(); }
    int IdAt(int row) { return Model().index(row, 0).data().toInt(); }
    int CursorId() { return view_.FieldByName("ID").AsInteger(); }
    // The grid's current row is the cursor's, wholly in sight.
    void ExpectCursorInSight(const std::string& what) {
        const QModelIndex current = grid_->currentIndex();
        ASSERT_TRUE(current.isValid()) << what;
        EXPECT_EQ(IdAt(current.row()), CursorId()) << what;
        const QRect cell = grid_->visualRect(current);
        EXPECT_GE(cell.top(), 0) << what;
        EXPECT_LE(cell.bottom(), grid_->viewport()->height()) << what;
    }
    // Waits for the turn that tells the grid of the dataset's changes.
    void Settle(const std::function<bool()>& done) {
        for (int turn = 0; turn < 1000 && !done(); ++turn) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void ScrollTo(int top) {
        Bar().setValue(top);
        ASSERT_EQ(Bar().value(), top);
        ASSERT_EQ(IdAt(0), top);
    }
};

TEST_F(LargeTable, TheViewKnowsAWindowAndTheScrollBarAllRows) {
    ASSERT_TRUE(Model().Windowed());
    EXPECT_LE(grid_->verticalHeader()->count(), kMaxHeaderRows);
    EXPECT_GT(Bar().maximum(), kRows - kMaxHeaderRows);
    EXPECT_EQ(Bar().value(), 0);

    std::vector<std::pair<int, int>> drawn;  // the drawn row and the ID its record has then
    grid_->OnDrawColumnCell = [&](QObject*, const QRect&, int dataCol, TColumn*, TGridDrawState) {
        if (dataCol == 0) drawn.emplace_back(grid_->DrawingRow(), CursorId());
    };
    for (const int top : {0, kRows / 2, Bar().maximum()}) {
        const std::string what = "top " + std::to_string(top);
        ScrollTo(top);
        EXPECT_LE(grid_->verticalHeader()->count(), kMaxHeaderRows) << what;
        drawn.clear();
        grid_->grab();
        ASSERT_FALSE(drawn.empty()) << what;
        for (const auto& [row, id] : drawn) EXPECT_EQ(id, top + row) << what;
    }
    // At the end the table's last row is the last one wholly in sight.
    const int last = Model().rowCount() - 1;
    EXPECT_EQ(IdAt(last), kRows - 1);
    EXPECT_LE(grid_->visualRect(Model().index(last, 0)).bottom(), grid_->viewport()->height());
}

TEST_F(LargeTable, KeysMoveTheCursorThroughTheTableInSight) {
    const int page = Bar().pageStep();
    ASSERT_GT(page, 1);
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        int expected;  // the cursor's row after the key
    } cases[] = {
        {"Down", Qt::Key_Down, Qt::NoModifier, 1},
        {"PgDn", Qt::Key_PageDown, Qt::NoModifier, 1 + page},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, kRows - 1},
        {"Up", Qt::Key_Up, Qt::NoModifier, kRows - 2},
        {"PgUp", Qt::Key_PageUp, Qt::NoModifier, kRows - 2 - page},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
    };
    grid_->setFocus();
    for (const Case& c : cases) {
        const std::string what = c.what;
        QTest::keyClick(grid_.get(), c.key, c.keys);
        Settle([&] { return CursorId() == c.expected; });
        EXPECT_EQ(CursorId(), c.expected) << what;
        ExpectCursorInSight(what);
    }
    // Scrolled away from the cursor, a key moves on from the cursor's row and shows it.
    ScrollTo(kRows / 2);
    EXPECT_FALSE(grid_->currentIndex().isValid());
    QTest::keyClick(grid_.get(), Qt::Key_Down);
    Settle([&] { return CursorId() == 1; });
    EXPECT_EQ(CursorId(), 1);
    ExpectCursorInSight("down after scrolling away");
}

// Tab goes through the cells row by row, and from the table's last cell round to its first, as
// a grid over all rows does: the window's ends are not the table's.
TEST_F(LargeTable, TabGoesOnThroughTheTablesRowsAndRoundItsEnds) {
    const int lastColumn = Model().columnCount() - 1;
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        int row;  // the cursor's row after the key
        int column;
    } cases[] = {
        {"End", Qt::Key_End, Qt::NoModifier, 0, lastColumn},
        {"Tab at a row's end", Qt::Key_Tab, Qt::NoModifier, 1, 0},
        {"Back-tab at a row's start", Qt::Key_Backtab, Qt::ShiftModifier, 0, lastColumn},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, kRows - 1, lastColumn},
        {"Tab at the table's last cell", Qt::Key_Tab, Qt::NoModifier, 0, 0},
        {"Back-tab at the table's first cell", Qt::Key_Backtab, Qt::ShiftModifier, kRows - 1, lastColumn},
    };
    grid_->setFocus();
    for (const Case& c : cases) {
        const std::string what = c.what;
        QTest::keyClick(grid_.get(), c.key, c.keys);
        Settle([&] { return CursorId() == c.row; });
        EXPECT_EQ(CursorId(), c.row) << what;
        EXPECT_EQ(grid_->currentIndex().column(), c.column) << what;
        ExpectCursorInSight(what);
    }
}

TEST_F(LargeTable, ClicksGoToAndSelectTheClickedRecords) {
    grid_->SetOptions(grid_->Options() | dgMultiSelect);
    ScrollTo(30000);
    auto click = [&](int row, Qt::KeyboardModifiers keys) {
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, keys, grid_->visualRect(Model().index(row, 1)).center());
        Settle([&] { return CursorId() == 30000 + row; });
    };
    click(3, Qt::NoModifier);
    EXPECT_EQ(CursorId(), 30003);
    EXPECT_EQ(grid_->currentIndex().row(), 3);
    click(7, Qt::ControlModifier);
    EXPECT_EQ(CursorId(), 30007);
    ASSERT_EQ(grid_->SelectedRows().Count(), 2);
    EXPECT_TRUE(grid_->SelectedRows().Contains(view_.BookmarkAt(30004)));
    EXPECT_TRUE(grid_->SelectedRows().Contains(view_.BookmarkAt(30008)));
    // Elsewhere in the table the window's rows are other records, none of them selected.
    ScrollTo(40000);
    for (int r = 0; r < Model().rowCount(); ++r)
        EXPECT_FALSE(grid_->SelectedRows().Contains(Model().RowBookmark(r))) << "row " << r;
    ScrollTo(30000);
    EXPECT_TRUE(grid_->SelectedRows().Contains(Model().RowBookmark(3)));
    EXPECT_EQ(grid_->currentIndex().row(), 7);
}

TEST_F(LargeTable, RowsThatComeOrGoKeepTheTopRecord) {
    constexpr int kTop = 30000;
    auto insertAt = [&](int row) {
        other_.SetRecNo(row + 1);
        other_.Insert();
        other_.FieldByName("ID").SetAsInteger(-1);
        other_.Post();
    };
    auto deleteAt = [&](int row) {
        other_.SetRecNo(row + 1);
        other_.Delete();
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        int topId;       // the record on top afterwards
        int topRow;      // its row in the dataset
        int shownAbove;  // the ID the window's second row shows
    } cases[] = {
        {"a row inserted above", [&] { insertAt(10); }, kTop, kTop + 1, kTop + 1},
        {"rows deleted above",
         [&] {
             deleteAt(10);
             deleteAt(20);
         },
         kTop, kTop - 2, kTop + 1},
        {"a row inserted in sight", [&] { insertAt(kTop + 1); }, kTop, kTop, -1},
        {"the top row deleted", [&] { deleteAt(kTop); }, kTop + 1, kTop, kTop + 2},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(ScrollTo(kTop));
        QSignalSpy resets(&Model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&Model(), &QAbstractItemModel::rowsInserted);
        c.act();
        Settle([&] { return Bar().value() == c.topRow; });
        EXPECT_EQ(Bar().value(), c.topRow) << c.what;
        EXPECT_EQ(IdAt(0), c.topId) << c.what;
        EXPECT_EQ(IdAt(1), c.shownAbove) << c.what;
        EXPECT_EQ(Bar().maximum(), Model().MaxWindowTop()) << c.what;
        EXPECT_EQ(resets.count(), 0) << c.what;
        EXPECT_EQ(inserts.count(), 0) << c.what;
        while (table_->ChangeCount() > 0) table_->UndoLastChange(false);
        Settle([&] { return Model().DataSetRows() == kRows; });
    }
}

TEST_F(LargeTable, AFilterBelowTheBoundShowsAllRowsWithTheCursorKept) {
    constexpr int kTop = 20000;
    ScrollTo(kTop);
    view_.SetRecNo(kTop + 4);
    Settle([&] { return grid_->currentIndex().row() == 3; });
    ASSERT_EQ(grid_->currentIndex().row(), 3);
    grid_->grab();  // where the grid notes the top and the cursor's line

    view_.DisableControls();
    view_.SetFilter("ID < " + std::to_string(kSmall));
    view_.SetFiltered(true);
    view_.SetRecNo(kTop + 4);
    view_.EnableControls();
    Settle([&] { return !Model().Windowed(); });
    ASSERT_FALSE(Model().Windowed());
    EXPECT_EQ(Model().rowCount(), kSmall);
    EXPECT_EQ(grid_->verticalHeader()->count(), kSmall);
    EXPECT_EQ(grid_->rowAt(0), kTop);
    EXPECT_EQ(grid_->currentIndex().row(), kTop + 3);
    EXPECT_EQ(CursorId(), kTop + 3);
    grid_->grab();

    view_.SetFiltered(false);  // the whole table again: a window, the cursor's record in sight
    Settle([&] { return Model().Windowed(); });
    ASSERT_TRUE(Model().Windowed());
    EXPECT_LE(grid_->verticalHeader()->count(), kMaxHeaderRows);
    view_.SetRecNo(kTop + 4);
    Settle([&] { return grid_->currentIndex().isValid() && IdAt(grid_->currentIndex().row()) == kTop + 3; });
    ExpectCursorInSight("the filter off");
}

}  // namespace
