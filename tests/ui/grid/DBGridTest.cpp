// The data grid and the sortable grid on real views: title clicks, sort texts, two windows on
// one table, Shift ranges, a field that goes, the cursor both ways, the column routines and
// cell drawing that reads the row it draws.

#include "ui/grid/mxDBGrid.h"

#include "tests/ui/UiTestSupport.h"
#include "foundation/mxDataset.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "ui/grid/GridColumns.h"
#include "ui/grid/GridSelection.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempDir;

struct Row {
    int id;
    std::string name;
    int price;
    int qty;
};

// Ties on purpose, so that a second sort field decides.
const std::vector<Row> kRows = {
    {1, "Бета", 30, 5},   {2, "Альфа", 10, 1}, {3, "Бета", 20, 7},  {4, "Гамма", 30, 2}, {5, "Альфа", 40, 9},
    {6, "Дельта", 10, 3}, {7, "Гамма", 20, 8}, {8, "Альфа", 30, 4}, {9, "Бета", 10, 6},  {10, "Дельта", 40, 0},
};

void MakeTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 20);
    ds.FieldDefs().Add("PRICE", ftInteger);
    ds.FieldDefs().Add("QTY", ftInteger);
    ds.CreateDataSet();
    for (const Row& r : kRows) {
        ds.Append();
        ds.FieldByName("ID").SetAsInteger(r.id);
        ds.FieldByName("NAME").SetAsString(r.name);
        ds.FieldByName("PRICE").SetAsInteger(r.price);
        ds.FieldByName("QTY").SetAsInteger(r.qty);
        ds.Post();
    }
    ds.First();
}

std::vector<int> Ids(TClientDataSet& ds) {
    TClientDataSet walker;
    walker.CloneCursor(ds, false);
    std::vector<int> out;
    for (walker.First(); !walker.Eof(); walker.Next()) out.push_back(walker.FieldByName("ID").AsInteger());
    return out;
}

// The ids as the grid shows them.
std::vector<int> Shown(TDBGrid& grid) {
    std::vector<int> out;
    for (int r = 0; r < grid.Model().rowCount(); ++r) out.push_back(grid.Model().index(r, 0).data().toInt());
    return out;
}

int Field(const Row& r, const std::string& f) { return f == "PRICE" ? r.price : f == "QTY" ? r.qty : r.id; }

// The rows sorted by the sort columns; ties keep the order of insertion.
std::vector<int> Sorted(const std::vector<TmxDBGrid::TSortColumn>& by) {
    std::vector<Row> rows = kRows;
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (const auto& s : by) {
            const int c =
                s.FieldName == "NAME" ? a.name.compare(b.name) : Field(a, s.FieldName) - Field(b, s.FieldName);
            if (c != 0) return s.Descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<int> out;
    for (const Row& r : rows) out.push_back(r.id);
    return out;
}

class GridTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        if (IsSkipped()) return;
        MakeTable(table_);
        view_.CloneCursor(table_, true);
        source_.SetDataSet(&view_);
        grid_ = std::make_unique<TmxDBGrid>();
        grid_->SetDataSource(&source_);
        grid_->OnSortChanged = [this](const std::string& text) { told_.push_back(text); };
        grid_->resize(500, 300);
        grid_->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { grid_.reset(); }

    int ColumnOf(TDBGrid& grid, const std::string& field) {
        for (int c = 0; c < grid.Columns().Count(); ++c)
            if (grid.Columns().Items(c)->FieldName() == field) return c;
        return -1;
    }
    void ClickTitle(TDBGrid& grid, const std::string& field, Qt::KeyboardModifiers keys = {}) {
        QHeaderView* header = grid.horizontalHeader();
        const int c = ColumnOf(grid, field);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, keys,
            QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
    }
    void ClickRow(TDBGrid& grid, int row, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, keys, grid.visualRect(grid.Model().index(row, 1)).center());
        QCoreApplication::processEvents();
    }

    TClientDataSet table_, view_;
    TDataSource source_;
    std::unique_ptr<TmxDBGrid> grid_;
    std::vector<std::string> told_;
};

TEST_F(GridTest, DefaultColumnsNamesAndPublishedProperties) {
    EXPECT_STREQ(grid_->metaObject()->className(), "TmxDBGrid");
    EXPECT_STREQ(grid_->metaObject()->superClass()->className(), "TDBGrid");
    EXPECT_EQ(grid_->property("DataSource").value<TDataSource*>(), &source_);
    EXPECT_EQ(GridDataSet(grid_.get()), &view_);
    EXPECT_TRUE(grid_->property("AutoOrder").toBool());
    EXPECT_EQ(grid_->property("OrderColor").toInt(), 0x808000);
    // Columns from the fields, widths from the field sizes, numbers to the right.
    ASSERT_EQ(grid_->Columns().Count(), 4);
    EXPECT_EQ(grid_->Columns().State(), csDefault);
    EXPECT_EQ(grid_->Columns().Items(1)->FieldName(), "NAME");
    EXPECT_EQ(grid_->Columns().Items(2)->Alignment(), taRightJustify);
    EXPECT_EQ(grid_->horizontalHeader()->sectionSize(1), grid_->Columns().Items(1)->Width());
    EXPECT_EQ(Shown(*grid_), Ids(view_));
}

// Columns without a width given: a code of capitals and digits nearly as long as its field is
// whole in its cell, and a title longer than its field's values leaves room for the sort mark;
// a row holds the text with the cell drawing's margins above and below it; also after the font
// grew.
TEST_F(GridTest, ColumnsWithoutAWidthShowCodesAndTitlesWholeAndRowsHoldTheText) {
    const std::vector<std::pair<std::string, QString>> fields = {{"session", QStringLiteral("T")},
                                                                 {"share", QStringLiteral("KRD-EXW-PODS01-EL1-MSH")}};
    TClientDataSet codes;
    codes.FieldDefs().Add("session", ftString, 1);
    codes.FieldDefs().Add("share", ftString, 24);
    codes.CreateDataSet();
    codes.Append();
    for (const auto& [field, value] : fields) codes.FieldByName(field).SetAsString(value.toStdString());
    codes.Post();
    TDataSource source;
    source.SetDataSet(&codes);
    const struct Case {
        const char* name;
        bool ownColumns;
        bool biggerFont;
    } cases[] = {
        {"columns from the fields", false, false},
        {"columns added without a width", true, false},
        {"columns added without a width, bigger font", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmxDBGrid grid;
        if (c.ownColumns) {
            for (const char* field : {"session", "share"}) grid.Columns().Add().SetFieldName(field);
            grid.Columns().Items(0)->Title().SetCaption("Сессия");
            grid.Columns().Items(1)->Title().SetCaption("Инструмент");
        }
        grid.SetDataSource(&source);
        if (c.biggerFont) {
            QFont font = grid.font();
            font.setPointSize(font.pointSize() * 2);
            grid.setFont(font);
        }
        const QFontMetrics fm = grid.fontMetrics();
        constexpr int kTextMargins = 4 + 3;  // left and right of the text the cell drawing leaves
        constexpr int kSortMark = 12;        // the mark's room at a title's right
        ASSERT_EQ(grid.Columns().Count(), 2);
        for (int col = 0; col < 2; ++col) {
            const TColumn& column = *grid.Columns().Items(col);
            SCOPED_TRACE(column.FieldName());
            const int shown = grid.horizontalHeader()->sectionSize(col);
            EXPECT_FALSE(column.WidthGiven());
            EXPECT_EQ(column.Width(), shown) << "as shown";
            EXPECT_GE(shown, fm.horizontalAdvance(fields[static_cast<std::size_t>(col)].second) + kTextMargins);
            EXPECT_GE(shown,
                      fm.horizontalAdvance(QString::fromStdString(column.TitleText())) + kTextMargins + kSortMark);
        }
        constexpr int kRowMargins = 2 + 2 + 1;  // above and below the text, and the row line
        EXPECT_GE(grid.verticalHeader()->defaultSectionSize(), fm.height() + kRowMargins);
        EXPECT_EQ(grid.rowHeight(0), grid.verticalHeader()->defaultSectionSize());
    }
}

// The title clicks of the sortable grid, each case from an unsorted grid.
TEST_F(GridTest, TitleClicksBuildTheSortOrder) {
    using S = TmxDBGrid::TSortColumn;
    const Qt::KeyboardModifiers none{}, alt = Qt::AltModifier, ctrl = Qt::ControlModifier,
                                        ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    struct Click {
        const char* field;
        Qt::KeyboardModifiers keys;
    };
    struct Case {
        std::vector<Click> clicks;
        std::string text;
        std::vector<S> order;
    } cases[] = {
        {{{"NAME", none}, {"PRICE", none}, {"PRICE", none}},
         "NAME ASC , PRICE DESC ",
         {{"NAME", false}, {"PRICE", true}}},
        {{{"NAME", none}, {"PRICE", none}, {"QTY", none}, {"QTY", ctrlAlt}},
         "QTY ASC , NAME ASC , PRICE ASC ",
         {{"QTY", false}, {"NAME", false}, {"PRICE", false}}},
        {{{"NAME", none}, {"PRICE", none}, {"QTY", none}, {"NAME", ctrlAlt}},
         "PRICE ASC , NAME ASC , QTY ASC ",
         {{"PRICE", false}, {"NAME", false}, {"QTY", false}}},
        {{{"NAME", none}, {"PRICE", none}, {"PRICE", none}, {"QTY", alt}}, "QTY ASC ", {{"QTY", false}}},
        {{{"NAME", none}, {"PRICE", none}, {"NAME", ctrl}}, "PRICE ASC ", {{"PRICE", false}}},
        {{{"PRICE", none}, {"NAME", ctrlAlt}}, "NAME ASC ", {{"NAME", false}}},
        {{{"NAME", none}, {"NAME", none}, {"NAME", ctrlAlt}}, "NAME DESC ", {{"NAME", true}}},
        // The last column taken away: no fields, the natural order, an empty text.
        {{{"NAME", none}, {"NAME", ctrl}}, "", {}},
        {{{"QTY", ctrl}}, "", {}},
    };
    for (const Case& c : cases) {
        grid_->ResetSort();
        view_.SetIndexName("");
        told_.clear();
        std::string trace;
        for (const Click& k : c.clicks) {
            ClickTitle(*grid_, k.field, k.keys);
            trace += std::string(k.field) + " ";
        }
        ASSERT_EQ(told_.size(), c.clicks.size()) << trace;
        EXPECT_EQ(told_.back(), c.text) << trace;
        EXPECT_EQ(grid_->SortColumns(), c.order) << trace;
        EXPECT_EQ(view_.IndexName(), c.order.empty() ? "" : TmxDBGrid::kIndexName) << trace;
        EXPECT_EQ(Ids(view_), Sorted(c.order)) << trace;
        QCoreApplication::processEvents();
        EXPECT_EQ(Shown(*grid_), Sorted(c.order)) << trace;
        for (const S& s : c.order)
            EXPECT_EQ(grid_->SortDirection(grid_->Columns().Items(ColumnOf(*grid_, s.FieldName))),
                      s.Descending ? -1 : 1)
                << trace;
    }
    EXPECT_EQ(grid_->SortDirection(grid_->Columns().Items(0)), 0);

    // No sorting while a record is being edited, nor without AutoOrder.
    told_.clear();
    view_.Edit();
    ClickTitle(*grid_, "NAME");
    view_.Cancel();
    grid_->SetAutoOrder(false);
    ClickTitle(*grid_, "NAME");
    EXPECT_TRUE(told_.empty());
}

TEST_F(GridTest, SortTextsInEveryFormSortAlikeAndBadOnesChangeNothing) {
    const std::vector<int> expected = Sorted({{"NAME", false}, {"PRICE", true}});
    for (const char* text :
         {"NAME;PRICE DESC", "NAME ASC , PRICE DESC ", " name asc ;price  desc ", "NAME,PRICE desc"}) {
        view_.SetIndexName("");
        told_.clear();
        grid_->SetSort(text);
        EXPECT_EQ(Ids(view_), expected) << text;
        EXPECT_EQ(told_, std::vector<std::string>{text}) << text;  // told as given
    }
    EXPECT_TRUE(grid_->SortColumns().empty());  // set as text: no marks
    for (const char* text : {"", " , ; "}) {
        told_.clear();
        grid_->SetSort(text);
        EXPECT_EQ(Ids(view_), Sorted({})) << text;
        EXPECT_EQ(told_, std::vector<std::string>{""}) << text;
    }
    // A field the dataset lacks: logged, the order in force stays, nothing told.
    grid_->SetSort("QTY DESC");
    LogLines log;
    told_.clear();
    grid_->SetSort("NOSUCH DESC");
    EXPECT_EQ(Ids(view_), Sorted({{"QTY", true}}));
    EXPECT_TRUE(told_.empty());
    EXPECT_EQ(log.Containing("TmxDBGrid.SetSort"), 1);
    // Without an open dataset the text is still told.
    view_.Close();
    grid_->SetSort("NAME");
    EXPECT_EQ(told_, std::vector<std::string>{"NAME"});
}

// Two windows on one stored table: each keeps its own order under the same index name.
TEST_F(GridTest, TwoWindowsOnOneTableKeepTheirOrders) {
    TClientDataSet secondView;
    secondView.CloneCursor(table_, true);
    TDataSource secondSource;
    secondSource.SetDataSet(&secondView);
    TmxDBGrid second;
    second.SetDataSource(&secondSource);
    second.show();
    ClickTitle(*grid_, "NAME");
    ClickTitle(second, "PRICE");
    ClickTitle(second, "PRICE");
    EXPECT_EQ(Ids(view_), Sorted({{"NAME", false}}));
    EXPECT_EQ(Ids(secondView), Sorted({{"PRICE", true}}));
    ClickTitle(*grid_, "QTY", Qt::AltModifier);
    EXPECT_EQ(Ids(secondView), Sorted({{"PRICE", true}}));
    // Not among the table's indexes; the first window's closing leaves the second's order.
    EXPECT_EQ(table_.IndexDefs().Count(), 0);
    view_.Close();
    EXPECT_EQ(secondView.IndexName(), TmxDBGrid::kIndexName);
    EXPECT_EQ(Ids(secondView), Sorted({{"PRICE", true}}));
    table_.Append();
    table_.FieldByName("ID").SetAsInteger(11);
    table_.FieldByName("PRICE").SetAsInteger(25);
    table_.Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(second), Ids(secondView));
}

TEST_F(GridTest, ShiftClicksSelectRangesOnTopOfTheSelection) {
    grid_->SetOptions(grid_->Options() | dgMultiSelect);
    int selects = 0, afterScrolls = 0;
    grid_->OnSelect = [&] { ++selects; };
    auto selectedRows = [&] {
        std::vector<int> rows;
        for (int r = 0; r < grid_->Model().rowCount(); ++r)
            if (grid_->SelectedRows().Contains(grid_->Model().RowBookmark(r))) rows.push_back(r);
        return rows;
    };
    struct Step {
        int row;
        Qt::KeyboardModifiers keys;
        std::vector<int> selected;
    } steps[] = {
        {3, {}, {}},                             // a plain click clears
        {6, Qt::ShiftModifier, {6}},             // no anchor yet: the row alone
        {8, Qt::ShiftModifier, {6, 7, 8}},       // from the anchor
        {1, Qt::ControlModifier, {1, 6, 7, 8}},  // Ctrl adds and anchors
        {4, Qt::ShiftModifier, {1, 2, 3, 4, 6, 7, 8}},
        {4, Qt::ControlModifier, {1, 2, 3, 6, 7, 8}},  // Ctrl takes away, no anchor
        {0, Qt::ShiftModifier, {0}},                   // no anchor: as a plain click
        {2, Qt::ShiftModifier, {0, 1, 2}},
        {9, {}, {}},
    };
    for (const Step& s : steps) {
        view_.AfterScroll = [&](TClientDataSet&) { ++afterScrolls; };
        afterScrolls = 0;
        ClickRow(*grid_, s.row, s.keys);
        EXPECT_EQ(selectedRows(), s.selected) << "row " << s.row;
        EXPECT_EQ(view_.RecNo(), s.row + 1) << "the clicked row stays current";
        if (s.keys == Qt::KeyboardModifiers{}) {
            EXPECT_GE(afterScrolls, 2);  // the move and the grid's own call
        }
    }
    EXPECT_EQ(selects, static_cast<int>(std::size(steps)));

    // The routines themselves: 7 and 3 add 3 to 7; -1 does nothing; rows gone are skipped.
    view_.SetRecNo(1);
    grid_->SelectedRows().SetCurrentRowSelected(true);
    auto state = SaveGridSelection(grid_.get());
    ASSERT_EQ(state->GridStateItems.size(), 1u);
    EXPECT_EQ(GetGridStateItem(state.get(), 0), view_.GetBookmark().ToText());
    EXPECT_EQ(GetGridStateItem(state.get(), 1), "");
    EXPECT_EQ(GetGridStateItem(state.get(), -1), "");
    grid_->SelectedRows().Clear();
    SelectGridRange(grid_.get(), 7, 3, state);
    EXPECT_EQ(state, nullptr);
    std::vector<int> recNos;
    for (int k = 0; k < grid_->SelectedRows().Count(); ++k)
        recNos.push_back(view_.RecNoOf(grid_->SelectedRows().Items(k)));
    std::sort(recNos.begin(), recNos.end());
    EXPECT_EQ(recNos, (std::vector<int>{1, 3, 4, 5, 6, 7}));
    auto none = SaveGridSelection(grid_.get());
    SelectGridRange(grid_.get(), -1, 5, none);
    EXPECT_EQ(grid_->SelectedRows().Count(), 6);
    auto saved = SaveGridSelection(grid_.get());
    grid_->SelectedRows().Clear();
    view_.SetRecNo(3);
    view_.Delete();
    RestoreGridSelection(grid_.get(), saved);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(grid_->SelectedRows().Count(), 5);
    EXPECT_EQ(SaveGridSelection(nullptr), nullptr);
}

TEST_F(GridTest, AColumnWhoseFieldWentIsDropped) {
    TempDir dir;
    TClientDataSet narrow;
    narrow.FieldDefs().Add("ID", ftInteger);
    narrow.FieldDefs().Add("NAME", ftString, 20);
    narrow.CreateDataSet();
    narrow.SaveToFile(dir.file("narrow.cds"));
    // The grid's own columns, one naming a field the next data will not have.
    grid_->Columns().BeginUpdate();
    grid_->Columns().Clear();
    for (const char* f : {"NAME", "QTY", "ID"}) grid_->Columns().Add().SetFieldName(f);
    grid_->Columns().EndUpdate();
    view_.SetIndexName("");
    view_.LoadFromFile(dir.file("narrow.cds"));
    grid_->repaint();
    QCoreApplication::processEvents();
    ASSERT_EQ(grid_->Columns().Count(), 2);
    EXPECT_EQ(grid_->Columns().Items(0)->FieldName(), "NAME");
    EXPECT_EQ(grid_->Columns().Items(1)->FieldName(), "ID");
}

TEST_F(GridTest, TheCursorIsTheCurrentRowBothWaysAndAResetKeepsTheView) {
    for (int i = 0; i < 200; ++i) {
        table_.Append();
        table_.FieldByName("ID").SetAsInteger(100 + i);
        table_.FieldByName("NAME").SetAsString("Я" + std::to_string(i));
        table_.FieldByName("PRICE").SetAsInteger(i % 50);
        table_.Post();
    }
    QCoreApplication::processEvents();
    ClickRow(*grid_, 2);
    EXPECT_EQ(view_.RecNo(), 3);
    view_.SetRecNo(150);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid_->currentIndex().row(), 149);
    const int offset = 149 - grid_->rowAt(0);
    EXPECT_GE(offset, 0);  // brought into sight
    // A new order resets the model: the current record keeps its line, the selection its rows.
    grid_->SetOptions(grid_->Options() | dgMultiSelect);
    grid_->SelectedRows().SetCurrentRowSelected(true);
    const TBookmark current = view_.GetBookmark();
    grid_->repaint();
    ClickTitle(*grid_, "NAME", Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(view_.GetBookmark(), current);
    const int row = view_.RecNo() - 1;
    EXPECT_EQ(grid_->currentIndex().row(), row);
    EXPECT_EQ(row - grid_->rowAt(0), offset);
    EXPECT_TRUE(grid_->SelectedRows().CurrentRowSelected());
    // The current record deleted elsewhere: the cursor picks its next record, and the view
    // follows it rather than moving it.
    int scrolls = 0;
    view_.AfterScroll = [&](TClientDataSet&) { ++scrolls; };
    TClientDataSet other;
    other.CloneCursor(table_, true);
    other.GotoBookmark(current);
    other.Delete();
    const TBookmark next = view_.GetBookmark();
    QCoreApplication::processEvents();
    EXPECT_EQ(view_.GetBookmark(), next);
    EXPECT_EQ(grid_->currentIndex().row(), view_.RecNo() - 1);
    EXPECT_EQ(scrolls, 0);
}

TEST_F(GridTest, TitleMovesAndResizesReachTheColumns) {
    QHeaderView* header = grid_->horizontalHeader();
    header->resizeSection(1, 123);
    EXPECT_EQ(grid_->Columns().Items(1)->Width(), 123);
    grid_->Columns().Items(2)->SetWidth(77);
    EXPECT_EQ(header->sectionSize(2), 77);
    header->moveSection(header->visualIndex(1), 3);  // NAME dragged to the end
    QCoreApplication::processEvents();
    EXPECT_EQ(grid_->Columns().Items(3)->FieldName(), "NAME");
    EXPECT_EQ(header->visualIndex(3), 3);  // the header follows the columns' order
    EXPECT_EQ(header->sectionSize(3), 123);
    EXPECT_EQ(grid_->Model().index(0, 3).data().toString().toStdString(), kRows[0].name);
    grid_->Columns().Items(0)->SetVisible(false);
    EXPECT_TRUE(header->isSectionHidden(0));
}

TEST_F(GridTest, ColumnBackupRestoreAndWidth) {
    std::unique_ptr<TDBGridColumns> saved;
    EXPECT_FALSE(BackupGridColumnsEx(nullptr, saved));
    EXPECT_EQ(GridColumnsWidth(nullptr), 0);
    struct Case {
        int columns;
        bool indicator;
        bool answer;
    } cases[] = {{1, true, false}, {2, true, true}, {1, false, true}, {0, false, false}};
    TmxDBGrid grid;  // without a dataset: the columns stay as set
    for (const Case& c : cases) {
        grid.Columns().Clear();
        for (int k = 0; k < c.columns; ++k) grid.Columns().Add().SetFieldName("F" + std::to_string(k));
        grid.SetOptions(c.indicator ? grid.Options() | dgIndicator : grid.Options() & ~dgIndicator);
        EXPECT_EQ(BackupGridColumnsEx(&grid, saved), c.answer) << c.columns << c.indicator;
        EXPECT_EQ(saved->Count(), c.columns);
    }
    // A saved column without a field, or saved hidden, comes back hidden with width -1.
    TDBGridColumns design;
    TColumn& name = design.Add();
    name.SetFieldName("NAME");
    name.SetWidth(90);
    name.Title().SetCaption("Имя");
    name.Title().SetFont(TFont{"", 12, fsBold, 0xFF});
    TColumn& blank = design.Add();
    blank.SetWidth(40);
    TColumn& hidden = design.Add();
    hidden.SetFieldName("QTY");
    hidden.SetVisible(false);
    TColumn& price = design.Add();
    price.SetFieldName("PRICE");
    price.SetWidth(50);
    RestoreGridColumnsEx(grid_.get(), &design);
    const TDBGridColumns& columns = grid_->Columns();
    ASSERT_EQ(columns.Count(), 4);
    EXPECT_EQ(columns.Items(0)->Title().Caption(), "Имя");
    EXPECT_EQ(columns.Items(0)->Title().Font(), (TFont{"", 12, fsBold, 0xFF}));
    EXPECT_TRUE(columns.Items(0)->Visible());
    for (int c : {1, 2}) {
        EXPECT_FALSE(columns.Items(c)->Visible()) << c;
        EXPECT_EQ(columns.Items(c)->Width(), -1) << c;
        EXPECT_TRUE(grid_->horizontalHeader()->isSectionHidden(c)) << c;
    }
    grid_->SetOptions(grid_->Options() | dgIndicator);
    EXPECT_EQ(GridColumnsWidth(grid_.get()), 11 + 91 + 51);
    // Backed up and put back, the copy is the grid's again; no saved columns: the fields'.
    BackupGridColumns(grid_.get(), saved);
    grid_->Columns().Items(0)->SetWidth(10);
    RestoreGridColumns(grid_.get(), saved.get());
    EXPECT_EQ(grid_->Columns().Items(0)->Width(), 90);
    RestoreGridColumns(grid_.get(), nullptr);
    EXPECT_EQ(grid_->Columns().Count(), 4);
    EXPECT_EQ(grid_->Columns().State(), csDefault);
    EXPECT_EQ(grid_->Columns().Items(3)->FieldName(), "QTY");
}

// The colours a window sets per cell from the row being drawn, the selected row's default
// and the sort marks.
TEST_F(GridTest, CellsAreDrawnWithTheRowsOwnColours) {
    grid_->OnDrawColumnCell = [this](QObject* sender, const QRect& rect, int col, TColumn* column, TGridDrawState st) {
        grid_->RowColor = view_.FieldByName("QTY").AsInteger() > 5 ? 0x0000FF : 0;  // the row drawn
        grid_->DrawColumnCell(sender, rect, col, column, st);
    };
    ClickTitle(*grid_, "PRICE");
    view_.SetRecNo(1);
    QCoreApplication::processEvents();
    const QImage image = grid_->grab().toImage();
    auto pixel = [&](int row, int column) {
        const QRect cell = grid_->visualRect(grid_->Model().index(row, column));
        const QPoint at = grid_->viewport()->mapTo(grid_.get(), QPoint(cell.right() - 2, cell.center().y()));
        return image.pixelColor(at);
    };
    for (int r = 1; r < grid_->Model().rowCount(); ++r) {
        view_.SetRecNo(r + 1);
        const bool red = view_.FieldByName("QTY").AsInteger() > 5;
        EXPECT_EQ(pixel(r, 1), red ? QColor(255, 0, 0) : grid_->palette().color(QPalette::Base)) << r;
    }
    EXPECT_EQ(pixel(0, 1), QColor(0xE8, 0xE8, 0xE8));
    // The mark in the PRICE title, in the order colour, near its right edge.
    QHeaderView* header = grid_->horizontalHeader();
    const int c = ColumnOf(*grid_, "PRICE");
    const QPoint mark = header->mapTo(
        grid_.get(), QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) - 9, header->height() / 2 + 1));
    EXPECT_EQ(image.pixelColor(mark), QColor(0x00, 0x80, 0x80));
}

}  // namespace
