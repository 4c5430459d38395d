// The table window over a store of three dozen instruments: the filter joined to the base filter
// and the counter with its mark and hint, a refused expression and a refused stored filter,
// locating without touching the view, the keys, the actions while a record is edited, the
// settings per instance over closing and reopening, and one counter update for a burst of rows.
#include <QAction>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "tests/ui/grid/TableFormFixture.h"
#include "ui/properties/DSListView.h"
#include "ui/layout/TAction.h"

namespace tabletest {
namespace {

// One expression applied over one base filter, and what the window shows afterwards. A refused
// expression is told by ok being false, while filter and count then describe the base filter
// alone.
struct FilterCase {
    const char* what;
    const char* base;
    const char* expression;
    bool ok;
    const char* filter;  // in force afterwards
    int count;
    bool userPart;  // the counter's " (*)" and the hint with the filter
};

class FilterCases : public TableFormTest, public ::testing::WithParamInterface<FilterCase> {};

// The dataset's filter, the form's FilterText, the record count and the counter must agree after
// every call, also after a refused one. Filtering stays switched on even when the filter is empty.
TEST_P(FilterCases, TheFilterJoinsTheBaseAndTheCounterMarksAUserPart) {
    const FilterCase& c = GetParam();
    TShareTableForm* form = Open(c.base);
    EXPECT_EQ(form->ApplyFilter(c.expression), c.ok) << c.what;
    TClientDataSet* ds = form->TableDataSet();
    EXPECT_TRUE(ds->Filtered()) << c.what;
    EXPECT_EQ(ds->Filter(), c.filter) << c.what;
    EXPECT_EQ(form->FilterText, c.filter) << c.what;
    EXPECT_EQ(ds->RecordCount(), c.count) << c.what;
    // For 3 records with a user part the counter reads "3 (*)", and the hint is the count, a line
    // break and "Filter: " with the whole joined filter. Without a user part both are the bare
    // number.
    const std::string count = std::to_string(c.count);
    EXPECT_EQ(Counter(form), c.userPart ? count + " (*)" : count) << c.what;
    const std::string hint = c.userPart ? count + "\r\nFilter: " + c.filter : count;
    // The same hint sits on the number, its label and the panel around them, so it appears
    // wherever the mouse rests there.
    for (QWidget* w : {static_cast<QWidget*>(form->L_RecCountV), static_cast<QWidget*>(form->L_RecCount),
                       static_cast<QWidget*>(form->P_RecCount)})
        EXPECT_EQ(w->toolTip().toStdString(), hint) << c.what;
}

// The user part is put in brackets when it joins a base, so that an OR inside it cannot reach past
// the base filter; standing alone it is left as typed. An expression of blanks counts as no user
// part. Class a has 12 records, 3 of them with lot 1.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterCases,
    ::testing::Values(
        FilterCase{"nothing at all", "", "", true, "", kRows, false},
        FilterCase{"the base alone", "[klas] = 'a'", "  ", true, "[klas] = 'a'", 12, false},
        FilterCase{"base and user part", "[klas] = 'a'", "[lot] = 1", true, "[klas] = 'a' AND ([lot] = 1)", 3, true},
        FilterCase{"the user part alone", "", "[lot] = 2", true, "[lot] = 2", 9, true},
        // A refused expression must not leave a selection window offering every record.
        FilterCase{"refused: the base back", "[klas] = 'a'", "[gone] = 1", false, "[klas] = 'a'", 12, false},
        FilterCase{"refused without a base", "", "[lot] = ", false, "", kRows, false}));

TEST_F(TableFormTest, AStoredFilterTheTableNowRefusesGivesWayToTheBaseFilter) {
    TSDS_MemIniFile ini(program.dir.file("CONFIG/FORMS/TShareTableForm.ini"));
    ini.WriteString("TABLE:NORMAL", "Filter", "[gone] = 'x'");
    // The stored filter has to be in the file before the window opens, since the window takes it
    // from there; values set in a memory ini file reach the disk with this call.
    ini.UpdateFile();
    TShareTableForm* form = Open("[klas] = 'b'");
    ASSERT_TRUE(form->DataSetsOpen);
    EXPECT_EQ(form->TableDataSet()->Filter(), "[klas] = 'b'");
    EXPECT_EQ(form->FilterText, "[klas] = 'b'");
    // No " (*)" here: the refused filter is dropped as a user part as well, leaving the 12 records
    // of class b.
    EXPECT_EQ(Counter(form), "12");
}

// Both a miss and a refused expression return false; error is what tells them apart.
struct LocateCase {
    const char* what;
    const char* expression;
    bool found;
    bool error;
    const char* share;  // the current record afterwards
};

class LocateCases : public TableFormTest, public ::testing::WithParamInterface<LocateCase> {};

// The view is narrowed to 9 records, the 12 of class a less the 3 with lot 4, and the cursor moved
// off the first one, so that a failed search which lost the position would show.
TEST_P(LocateCases, LocatingMovesTheCursorWithinTheViewAndNeverResetsTheGrid) {
    const LocateCase& c = GetParam();
    TShareTableForm* form = Open("[klas] = 'a'");
    ASSERT_TRUE(form->ApplyFilter("[lot] <> 4"));
    form->TableDataSet()->Next();  // S07
    Settle();
    // Set up after the window has settled, so resets caused by opening and filtering are not
    // counted.
    QSignalSpy resets(&form->DBGrid->Model(), &QAbstractItemModel::modelReset);
    std::string applied;
    bool error = false;
    EXPECT_EQ(form->LocateByFilter(c.expression, applied, error), c.found) << c.what;
    Settle();
    EXPECT_EQ(error, c.error) << c.what;
    // The search runs on the view's filter and the expression, each in brackets. This text is
    // handed back even when nothing was found or the expression was refused.
    EXPECT_EQ(applied, std::string("([klas] = 'a' AND ([lot] <> 4)) AND (") + c.expression + ")") << c.what;
    EXPECT_EQ(Share(form), c.share) << c.what;
    EXPECT_EQ(form->TableDataSet()->Filter(), "[klas] = 'a' AND ([lot] <> 4)") << c.what;
    EXPECT_EQ(form->TableDataSet()->RecordCount(), 9) << c.what;
    EXPECT_EQ(resets.count(), 0) << c.what;
    // Record numbers start at 1, grid rows at 0; the grid's current row must have followed the
    // cursor.
    EXPECT_EQ(form->DBGrid->currentIndex().row(), form->TableDataSet()->RecNo() - 1) << c.what;
}

// S04 is not in the filtered view, so the search misses it and the cursor stays on S07, as it does
// for the refused expression.
INSTANTIATE_TEST_SUITE_P(Locates, LocateCases,
                         ::testing::Values(LocateCase{"found", "[share] = 'S31'", true, false, "S31"},
                                           LocateCase{"hidden by the filter", "[share] = 'S04'", false, false, "S07"},
                                           LocateCase{"refused", "[nosuch] = 1", false, true, "S07"}));

// Both outputs start with the opposite values, which shows that the call resets them even though
// it does no search.
TEST_F(TableFormTest, AnEmptyLocateExpressionDoesNothing) {
    TShareTableForm* form = Open();
    std::string applied = "x";
    bool error = true;
    EXPECT_FALSE(form->LocateByFilter("  ", applied, error));
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(error);
}

// The action is looked up by its object name, so renaming an action in the window breaks its case
// here.
struct KeyCase {
    const char* action;
    int key;
    Qt::KeyboardModifiers mods;
};

class KeyCases : public TableFormTest, public ::testing::WithParamInterface<KeyCase> {};

// The key is sent to the grid, where the focus usually is, and must still trigger the window's
// action, once and not twice.
TEST_P(KeyCases, TheKeyReachesItsAction) {
    const KeyCase& c = GetParam();
    TShareTableForm* form = Open();
    auto* action = form->findChild<QAction*>(c.action);
    ASSERT_NE(action, nullptr);
    QSignalSpy triggered(action, &QAction::triggered);
    // Qt hands window shortcuts to the active window, so the click has to wait until activation
    // has happened.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form->DBGrid, static_cast<Qt::Key>(c.key), c.mods);
    Settle();
    EXPECT_EQ(triggered.count(), 1) << c.action;
}

// F3 serves two actions that differ by the Ctrl modifier alone.
INSTANTIATE_TEST_SUITE_P(Keys, KeyCases,
                         ::testing::Values(KeyCase{"acRefreshTable", Qt::Key_F5, Qt::NoModifier},
                                           KeyCase{"acTableLocate", Qt::Key_F, Qt::ControlModifier},
                                           KeyCase{"acToggleEditPanel", Qt::Key_E, Qt::ControlModifier},
                                           KeyCase{"acRecView", Qt::Key_F3, Qt::NoModifier},
                                           KeyCase{"acShowRecInfo", Qt::Key_F3, Qt::ControlModifier},
                                           KeyCase{"acEscapeAction", Qt::Key_Escape, Qt::NoModifier}));

// The inspector works on the window's own dataset, not a copy, so it must not stay open once that
// window is closed.
TEST_F(TableFormTest, CtrlF3OpensTheRecordInspectorOnTheTableWhichClosesWithTheWindow) {
    TShareTableForm* form = Open();
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form->DBGrid, Qt::Key_F3, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(RecordInfoShowing());
    EXPECT_EQ(RecordInfoManager()->DataSet(), form->TableDataSet());
    Close(form);
    EXPECT_FALSE(RecordInfoShowing());
}

TEST_F(TableFormTest, EscapeResetsTheSortAndCtrlFOpensTheLocateDialog) {
    TShareTableForm* form = Open();
    form->DBGrid->SetSort("lot DESC");
    // The sort box shows the sort text with a blank in front; SortText itself has none.
    ASSERT_EQ(form->ED_Sort->text().toStdString(), " lot DESC");
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form->DBGrid, Qt::Key_Escape);
    EXPECT_TRUE(form->ED_Sort->text().isEmpty());
    EXPECT_TRUE(form->SortText.empty());
    QTest::keyClick(form->DBGrid, Qt::Key_F, Qt::ControlModifier);
    Settle();
    // Null until the dialog has been opened for this window, as the next test relies on.
    ASSERT_NE(form->BoundLocateForm(), nullptr);
    EXPECT_TRUE(form->BoundLocateForm()->isVisible());
}

TEST_F(TableFormTest, LocateAndFilterAreOffWhileARecordIsEdited) {
    TShareTableForm* form = Open();
    ASSERT_TRUE(form->acTableLocate->isEnabled());
    form->TableDataSet()->Edit();
    // The actions follow the dataset's state a little later, not within Edit, so the test pumps
    // events until the change arrives, for ten seconds at most.
    pumpFor(10000, [&] { return !form->acTableLocate->isEnabled(); });
    EXPECT_FALSE(form->acTableLocate->isEnabled());
    EXPECT_FALSE(form->acTableFilter->isEnabled());
    // Triggering the disabled action from code must not open the dialog either.
    form->acTableLocate->trigger();
    EXPECT_EQ(form->BoundLocateForm(), nullptr);
    form->TableDataSet()->Cancel();
    pumpFor(10000, [&] { return form->acTableLocate->isEnabled(); });
    EXPECT_TRUE(form->acTableFilter->isEnabled());
}

// The settings are stored under the instance name: a second window named NORMAL gets back what the
// first one left, while SECOND starts with the defaults.
TEST_F(TableFormTest, SortAndEditPanelAreKeptPerInstanceOverCloseAndReopen) {
    TShareTableForm* first = Open({}, "NORMAL");
    first->DBGrid->SetSort("klas ASC , lot DESC ");
    first->acToggleEditPanel->trigger();
    ASSERT_FALSE(first->P_Edit->isHidden());
    // The second size belongs to the edit panel; its 120 comes back as EditPanelCY after
    // reopening.
    first->Splitter->setSizes({200, 120});
    Close(first);

    TShareTableForm* again = Open({}, "NORMAL");
    // The trailing blank given to SetSort is gone from the kept text.
    EXPECT_EQ(again->SortText, "klas ASC , lot DESC");
    EXPECT_EQ(again->ED_Sort->text().toStdString(), " klas ASC , lot DESC");
    // The restored sort must also be in force, not just displayed: klas ascending puts class a
    // first, and lot descending puts lot 4 first within it.
    EXPECT_EQ(again->TableDataSet()->FieldByName("klas").AsString(), "a");
    EXPECT_EQ(again->TableDataSet()->FieldByName("lot").AsInteger(), 4);
    again->TableDataSet()->Last();
    EXPECT_EQ(again->TableDataSet()->FieldByName("klas").AsString(), "c");
    EXPECT_FALSE(again->P_Edit->isHidden());
    EXPECT_TRUE(again->BT_ToggleEditPanel->isChecked());
    EXPECT_EQ(again->EditPanelCY, 120);
    // The hint names what the next click will do, so an open panel offers switching off and a
    // hidden one switching on.
    EXPECT_EQ(again->acToggleEditPanel->toolTip().toStdString(), "Выкл. панель редактирования");

    TShareTableForm* other = Open({}, "SECOND");
    EXPECT_TRUE(other->SortText.empty());
    EXPECT_TRUE(other->P_Edit->isHidden());
    EXPECT_EQ(other->acToggleEditPanel->toolTip().toStdString(), "Вкл. панель редактирования");
}

// Rows are changed through the store behind the window, and the update handler of one action
// serves to count the update passes.
TEST_F(TableFormTest, ABurstOfRowChangesUpdatesTheCounterOnce) {
    TShareTableForm* form = Open("[klas] = 'a'");
    int updates = 0;
    form->acTableLocate->OnUpdate = [&](TAction*) { ++updates; };
    for (int i = 0; i < 50; ++i) {
        store.Append();
        store.FieldByName("share").SetAsString("N" + std::to_string(i));
        // Odd numbers go to class a, so 25 of the 50 new rows enter the view.
        store.FieldByName("klas").SetAsString(i % 2 ? "a" : "b");
        store.Post();
    }
    store.First();
    store.Edit();
    store.FieldByName("klas").SetAsString("z");  // S01 leaves the view
    store.Post();
    // Nothing may be updated while the rows are still being changed; the work waits for the event
    // loop and is then done once for the whole burst.
    EXPECT_EQ(updates, 0);
    Settle();
    EXPECT_EQ(updates, 1);
    // 12 records at first, 25 added and 1 gone make 36.
    EXPECT_EQ(Counter(form), "36");
    EXPECT_EQ(form->TableDataSet()->RecordCount(), 36);
}

TEST_F(TableFormTest, RefreshKeepsTheCurrentRecordAndClosingClearsTheCallersVariable) {
    TTCBaseTableForm* var = nullptr;
    // Created directly, not through Open, in order to pass the address of the caller's variable.
    // The form clears that variable on closing, so it has to live at least as long as the form.
    auto* form = TTCBaseTableForm::CreateForDataSet<TShareTableForm>(nullptr, "Инструменты", "", &store, "", &var);
    var = form;
    form->show();
    Settle();
    // Unfiltered and unsorted, record 5 is S05; the refresh must come back to it and not to the
    // first record.
    form->TableDataSet()->SetRecNo(5);
    form->acRefreshTable->trigger();
    EXPECT_EQ(Share(form), "S05");
    Close(form);
    EXPECT_EQ(var, nullptr);
}

// The handler leaves two colours set after each cell. If they were not put back before the next
// one, that cell's call would find them and clear the flag.
TEST_F(TableFormTest, TheColoursGoBackToTheDefaultsBeforeEachCell) {
    TShareTableForm* form = Open();
    int cells = 0;
    bool defaultsSeen = true;
    QObject::connect(form->acGetGridColors, &QAction::triggered, form, [&] {
        defaultsSeen = defaultsSeen && form->DBGrid->RowColor == 0 && form->DBGrid->SelectedColor == 0 &&
                       form->DBGrid->FocusedColor == 0 && form->DBGrid->FocusFrameColor == 0;
        ++cells;
        form->DBGrid->RowColor = 0x00FFFF;
        form->DBGrid->FocusFrameColor = 0x0000FF;
    });
    // Grabbing paints the grid at once into a pixmap, so the handler has run when this returns.
    form->DBGrid->grab();
    // Several cells are needed, for the first one alone could not show a colour left over from
    // another.
    EXPECT_GT(cells, 3);
    EXPECT_TRUE(defaultsSeen);
}

TEST_F(TableFormTest, ADoubleClickClosesASelectionWindowWithOk) {
    TShareTableForm* form = Open({}, "SELECT_SHARE");
    // Becomes null when the form is deleted, which the raw pointer cannot tell.
    QPointer<TShareTableForm> watched(form);
    QAbstractItemView* grid = form->DBGrid;
    const QRect cell = grid->visualRect(grid->model()->index(2, 0));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // Read before any events are pumped: the form is deleted later from the event loop, and the
    // pointer must not be used after that.
    EXPECT_EQ(form->ModalResult, mrOk);
    pumpFor(10000, [&] { return watched.isNull(); });
    EXPECT_TRUE(watched.isNull());
}

// DataSetsOpen is true even though there is no dataset, so it does not promise that TableDataSet
// can be used; code working on the table has to check the pointer. Filtering then fails and the
// counter reads 0.
TEST_F(TableFormTest, AStoredTableThatIsNotThereLeavesAnEmptyWindow) {
    auto* form = TTCBaseTableForm::CreateForTable<TShareTableForm>(nullptr, "Инструменты", "", "tor_tab_share", "");
    windows.emplace_back(form);
    form->show();
    Settle();
    EXPECT_TRUE(form->DataSetsOpen);
    EXPECT_EQ(form->TableDataSet(), nullptr);
    EXPECT_EQ(Counter(form), "0");
    EXPECT_FALSE(form->acTableLocate->isEnabled());
    EXPECT_FALSE(form->ApplyFilter("[lot] = 1"));
}

// The event goes to the form with a position over the panel, and the form has to find the scroll
// box inside that panel by itself.
TEST_F(TableFormTest, TheWheelOverAPanelScrollsTheScrollBoxInsideIt) {
    TShareTableForm* form = Open();
    form->acToggleEditPanel->trigger();
    auto* layout = new QVBoxLayout(form->P_Edit);
    // Leaves a free border of 12 pixels, so that the point (4, 4) used below hits the panel and
    // not the box.
    layout->setContentsMargins(12, 12, 12, 12);
    auto* box = new QScrollArea(form->P_Edit);
    auto* content = new QLabel(QStringLiteral("Карточка"));
    // Far taller than the box, so that there is something to scroll.
    content->setMinimumHeight(2000);
    box->setWidget(content);
    layout->addWidget(box);
    Settle();
    const QPoint at = form->P_Edit->mapTo(form, QPoint(4, 4));  // the panel's margin, beside the box
    // A vertical angle of -120 is one notch of the wheel towards the user, which scrolls down and
    // so raises the bar's value above 0.
    QWheelEvent down(at, form->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                     false);
    QApplication::sendEvent(form, &down);
    EXPECT_TRUE(down.isAccepted());
    EXPECT_GT(box->verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace tabletest
