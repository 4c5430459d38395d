// The order-template window offscreen, without a session: placing needs the trading tables,
// renaming and count editing as the trader answers the boxes, the grid's texts, a message line
// that moves the grid, the sub-menus' item data and the closing refused during an operation;
// the parameters dialog; the colours kept in the layout store and the settings its system command
// saves.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTDropDownStyle.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTMainWindow.h"
#include "orders/templates/ZavTProps.h"
#include "orders/templates/ZavTSort.h"
#include "foundation/SDSIniFiles.h"
#include "platform/AppMessages.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/VclColors.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgSessionValues.h"
#include "tests/support/TestSupport.h"
#include "ui/grid/mxDBGrid.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Each test runs on a temporary program directory with a data form, a window over that form and
// scripted dialogs instead of real boxes. The program path, the session value and the dialog hook
// are process-wide, so SetUp replaces them and TearDown puts them back or clears them for the
// tests that follow.
class ZavTWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(uitest::WidgetApp());
        saved_ = ProgramPath();
        // The path has to point into the temporary directory before LoadSettings and OpenDataSet
        // run below, because the settings and template files are found from it. Later forms opened
        // in the same test read the same files.
        SetProgramPath(dir_.file("torgclient"));
        savedCen_ = cen_value();
        TorgSessionValues().SetCen(1);
        SetMessageDialogs(&dialogs);
        data = std::make_unique<TZavTMainForm>();
        data->LoadSettings();
        data->OpenDataSet(true);
        // The three templates get the numbers 0, 1 and 2 in this order, and the list keeps that
        // order until a test sorts it. Many expectations rest on this: row 1 is the sale of PSH4,
        // row 2 the purchase of PSH3, and both "утро" and PSH4 occur twice.
        Add('s', "PSH4", "утро");
        Add('b', "PSH3", "утро");
        Add('b', "PSH4", "день");
        // The menus are built after the templates were added, so the sub-menus have names and
        // instruments to list.
        window = std::make_unique<TZavTMainWindow>(*data);
        window->BuildMenus();
        window->ViewAll();
    }
    // The window goes before the data form, since it was constructed on a reference to it. The
    // dialog hook is cleared while the dialogs member still exists, so no pointer to a destroyed
    // object stays registered.
    void TearDown() override {
        window.reset();
        data.reset();
        SetMessageDialogs(nullptr);
        TorgSessionValues().SetCen(savedCen_);
        SetProgramPath(saved_);
    }
    // Goes through AddZavTemplates, as a real order would, instead of writing into the dataset.
    // Side, instrument and name are what the tests tell templates apart by; session, quantity and
    // price are the same for all three.
    void Add(char side, const char* share, const char* name) {
        TWOXZav order;
        order.session = torg_first_char("T");
        order.share = share;
        order.tip_op = side;
        order.kolich = Currency::FromInt(1);
        order.summ = order.rsumm = Currency::FromInt(15000);
        std::int32_t added = 0;
        data->AddZavTemplates(&order, name, added, 1);
    }
    // Reads the record the dataset stands on, so the result depends on the last cursor move. Tests
    // use it to see where the grid went after a selection or a sort.
    std::int32_t Current(const char* field) { return data->cdsZavT().FieldByName(field).AsInteger(); }

    testsupport::TempDir dir_;
    std::string saved_;
    double savedCen_ = 0;
    // Boxes get the answer mrOk without being shown, and each one is recorded in Asked(). Input
    // and file requests are answered from what a test scripts beforehand.
    TScriptedMessageDialogs dialogs{{mrOk, false}};
    std::unique_ptr<TZavTMainForm> data;
    // Declared after data, so that even without TearDown's explicit resets the members would be
    // destroyed in the right order, window first.
    std::unique_ptr<TZavTMainWindow> window;
};

TEST_F(ZavTWindow, WithoutTheTradingTablesNothingIsPlacedButRemovingAndViewingWork) {
    const struct {
        bool ready;
        const char* status;
    } cases[] = {{false, " таблицы не проинициализированы"}, {true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ready);
        // The same window goes from not ready to ready, so the second round also shows that the
        // placing actions come back and that the status text is cleared again.
        data->SetTablesReady(c.ready);
        for (QAction* a : {window->acWrite2, window->acWriteSelected, window->acWriteIdent, window->acWriteShare,
                           window->acWriteAll})
            EXPECT_EQ(a->isEnabled(), c.ready) << a->objectName().toStdString();
        // These work on the list alone and stay enabled in both rounds, whatever the state of the
        // trading tables.
        for (QAction* a : {window->acDelete2, window->acDeleteAll, window->acViewAll, window->acViewIdent})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_EQ(window->sbProgress->text().toStdString(), c.status);
    }
    // Neither of these follows the tables: they are checked after the round with ready tables and
    // are still disabled. Stopping becomes available while an operation runs, as the message line
    // test shows.
    EXPECT_FALSE(window->acEditParams->isEnabled());
    EXPECT_FALSE(window->acOperStop->isEnabled());
    EXPECT_EQ(window->acWrite2->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(window->acOperStop->shortcut(), QKeySequence(Qt::Key_Escape));
}

TEST_F(ZavTWindow, RenamingAndCountEditingTakeWhatTheTraderTyped) {
    data->cdsZavT().First();
    // Kept as a string of its own because the cases below hold c_str() pointers into it; it must
    // outlive the table and not change while the cases run.
    const std::string first = data->cdsZavT().FieldByName("ident").AsString();
    struct Case {
        QAction* action;
        const char* typed;
        const char* box;  // the refusal, or nullptr
        const char* ident;
        std::int32_t zcount;
    };
    // The cases run one after another on the same record, so each expected name and count is what
    // the earlier cases left. "  вечер " is trimmed to "вечер", "x" is refused and leaves the
    // count at 1, "-3" is taken as 0, and then "7" is stored as it is. Typing the present name
    // again raises no box.
    const Case cases[] = {
        {window->acEditZavIdent, "хлеб & соль", "Имя шаблона заявки не может содержать символ < && >", first.c_str(),
         1},
        {window->acEditZavIdent, first.c_str(), nullptr, first.c_str(), 1},
        {window->acEditZavIdent, "  вечер ", nullptr, "вечер", 1},
        {window->acEditZavZCount, "x", "Некорректное числовое значение", "вечер", 1},
        {window->acEditZavZCount, "-3", nullptr, "вечер", 0},
        {window->acEditZavZCount, "7", nullptr, "вечер", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t asked = dialogs.Asked().size();
        // The answer has to be scripted before the action is triggered, because the action asks
        // for it and finishes within trigger().
        dialogs.ScriptInput(std::string(c.typed));
        c.action->trigger();
        // Comparing with the number of boxes before the action shows that a refusal raises exactly
        // one and an accepted value none. The assertion also guards the back() below.
        ASSERT_EQ(dialogs.Asked().size(), asked + (c.box ? 1 : 0));
        if (c.box) {
            EXPECT_EQ(dialogs.Asked().back().text, c.box);
        }
        EXPECT_EQ(data->cdsZavT().FieldByName("ident").AsString(), c.ident);
        EXPECT_EQ(Current("zcount"), c.zcount);
    }
    // Templates are numbered from 0 and the edited record is the first one added, hence № 0.
    EXPECT_EQ(dialogs.InputsAsked().back().caption, "Имя шаблона заявки ( № 0 )");
    // The file has the changes at once.
    TZavTMainForm reread;
    // A second form on the same program path takes its records from the file, not from the first
    // form's memory, while the first form is still open and has not been closed or saved by the
    // test.
    reread.LoadSettings();
    reread.OpenDataSet(true);
    reread.cdsZavT().First();
    EXPECT_EQ(reread.cdsZavT().FieldByName("ident").AsString(), "вечер");
    EXPECT_EQ(reread.cdsZavT().FieldByName("zcount").AsInteger(), 7);
}

TEST_F(ZavTWindow, TheGridShowsTheSideTheFlagsAndAMissingWriteTime) {
    struct Case {
        int row;
        const char* tip_op;
    };
    // Record numbers count from 1. Row 1 was added with side 's' and shows «П», row 2 with 'b' and
    // shows «К».
    for (const Case& c : {Case{1, "П"}, Case{2, "К"}}) {
        data->cdsZavT().SetRecNo(c.row);
        EXPECT_EQ(window->GetDBGridDrawString("tip_op"), c.tip_op);
        EXPECT_EQ(window->GetDBGridDrawString("zlocked"), "нет");
        EXPECT_EQ(window->GetDBGridDrawString("write_time"), "?");
    }
    // Hours, minutes and seconds are padded to two digits, and two spaces separate the time from
    // the date. A template not yet placed shows "?" instead, both in the grid and in the details
    // label checked below.
    EXPECT_EQ(TZavTMainWindow::TimeFieldText(EncodeDate(2026, 12, 15) + EncodeTime(9, 5, 7, 0)),
              "09:05:07  15.12.2026");
    EXPECT_NE(window->lbPrim->text().toStdString().find("Время записи шаблона заявки в БД\t: ?"), std::string::npos);
}

// The note and the instrument's description wrap in the narrow left column: at every font the
// panes leave them the height of all their lines, however short the window was made.
TEST_F(ZavTWindow, TheDescriptionPanelsHoldEveryLineOfTheirTextsAtEveryFont) {
    TWOXZav order;
    order.session = torg_first_char("T");
    order.share = "PSH4";
    order.tip_op = 's';
    // A note long enough to need several lines in the narrow column; with a short one the height
    // check would prove little.
    order.prim = "продажа по верхней границе, если цена дня не ниже вчерашней";
    std::int32_t added = 0;
    data->AddZavTemplates(&order, "вечер", added, 1);
    window->ViewAll();
    window->show();
    for (int points : {9, 14, 20}) {
        SCOPED_TRACE(points);
        QFont font = window->font();
        // The same window takes each font in turn and is brought back to 700 by 300 every time, so
        // growth at one font does not help the next.
        font.setPointSize(points);
        window->setFont(font);
        window->resize(700, 300);
        // The template with the long note was added last, so it is the last record of the unsorted
        // list. The assertion on its final word makes sure that the labels really hold this text
        // before they are measured.
        data->cdsZavT().Last();
        window->ShowTemplateDetails();
        ASSERT_NE(window->lbPrim->text().indexOf(QStringLiteral("вчерашней")), -1);
        // The layouts settle through posted requests, each pass posting at most the next one up.
        for (int pass = 0; pass < 8; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QLabel* label : {window->lbShare, window->lbPrim}) {
            SCOPED_TRACE(label->objectName().toStdString());
            // heightForWidth gives the height the wrapped text needs at the width the label
            // actually got. A smaller label would cut off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
}

TEST_F(ZavTWindow, AMessageLineMovesTheGridToItsTemplateUnlessAnOperationRuns) {
    // The first argument marks the line's kind, with 1 drawn in red here, and the second is the
    // number of the template the line belongs to. The no-break space inside the text separates
    // lines: the message box below shows it as CR LF.
    data->AddMsg(1, 2, "отказ\u00A0вторая строка");
    data->AddMsg(0, 1, "заявка выставлена на торги");
    ASSERT_EQ(window->lvMsgs->topLevelItemCount(), 2);
    EXPECT_EQ(window->lvMsgs->topLevelItem(0)->foreground(2).color(), QColor(Qt::red));
    // Starts from template 0, so that standing on number 2 afterwards can come only from the
    // selected message line.
    data->cdsZavT().First();
    window->lvMsgs->setCurrentItem(window->lvMsgs->topLevelItem(0));
    EXPECT_EQ(Current("unique_id"), 2);
    window->acViewMsg->trigger();
    EXPECT_EQ(dialogs.Asked().back().text, "отказ\r\nвторая строка");
    EXPECT_EQ(dialogs.Asked().back().caption, " ШАБЛОН №2");

    data->SetOperState(TZavTOperation::Removing);
    // This line belongs to template 1, so without the running operation the selection would move
    // the grid there. It has to stay on 2, the record the previous selection left.
    window->lvMsgs->setCurrentItem(window->lvMsgs->topLevelItem(1));
    EXPECT_EQ(Current("unique_id"), 2) << "the grid stays while an operation runs";
    EXPECT_TRUE(window->acOperStop->isEnabled());
    EXPECT_FALSE(window->dbgrdZavT->isEnabled());
    window->show();
    EXPECT_FALSE(window->close()) << "no closing during an operation";
    // Once the operation state is back to None, the same close() that was refused above succeeds.
    data->SetOperState(TZavTOperation::None);
    EXPECT_TRUE(window->close());
}

TEST_F(ZavTWindow, TheSubMenusCarryTheirNamesAndInstruments) {
    // Each of the three menus lists a name once and in alphabetical order: three templates give
    // two entries, since "утро" is used twice. The plain name travels in the item data, so
    // handlers need not parse the visible text.
    ASSERT_EQ(window->identMenus[1].size(), 3u);
    for (QMenu* menu : window->identMenus[1]) {
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->data().toString().toStdString(), "день");
        EXPECT_EQ(menu->actions()[1]->data().toString().toStdString(), "утро");
    }
    for (QMenu* menu : window->shareMenus[0]) {
        // An instrument is identified by session and code together, so the item data is a list of
        // two strings. PSH4 is on two templates but makes one entry, after PSH3.
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->data().toStringList(), (QStringList{"T", "PSH3"}));
    }
    // Viewing by an instrument filters the list to it.
    window->shareMenus[0].front()->actions()[1]->trigger();
    // PSH4 is the second entry of the menu; templates 0 and 2 carry it, so two of the three
    // records pass the filter.
    EXPECT_EQ(data->cdsZavT().RecordCount(), 2);
    EXPECT_EQ(window->lbFilter->text().toStdString(), " фильтр: " + ZavTShareFilter('T', "PSH4"));
    window->acViewAll->trigger();
    EXPECT_EQ(data->cdsZavT().RecordCount(), 3);
}

TEST(ZavTSortFields, TheListFollowsTheGridsDataColumns) {
    struct Case {
        const char* what;
        std::vector<TZavTSortField> list;
        std::vector<std::pair<std::string, std::string>> columns;
        std::vector<TZavTSortField> expected;
    };
    // The saved list leads and the grid's columns correct it. With nothing saved, ident comes
    // first and is switched on together with unique_id, while zcount is listed but off. In the
    // second case share disappears with its column, ident keeps its place and flag but takes the
    // new title, and kolich is appended switched off.
    const Case cases[] = {
        {"the default",
         {},
         {{"zcount", "ZCount"}, {"unique_id", "№"}, {"ident", "Имя"}},
         {{"ident", "Имя", true}, {"zcount", "ZCount", false}, {"unique_id", "№", true}}},
        {"a column gone, a title changed, a column new",
         {{"share", "Товар", true}, {"ident", "Имя", true}, {"summ", "Цена", false}},
         {{"ident", "Шаблон"}, {"summ", "Цена"}, {"kolich", "Колич."}},
         {{"ident", "Шаблон", true}, {"summ", "Цена", false}, {"kolich", "Колич.", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TZavTSortField> list = c.list;
        SyncSortFields(list, c.columns);
        EXPECT_EQ(list, c.expected);
    }
    // Fields that are switched off are skipped, so zcount is left out although it stands between
    // the two others, and each name is followed by a semicolon.
    EXPECT_EQ(SortIndexFields(cases[0].expected), "ident;unique_id;");
}

TEST_F(ZavTWindow, TheSortDialogsLinesInTheirOrderSortTheList) {
    // The action below opens a modal dialog and does not return until it is closed. The handler is
    // therefore queued first and runs inside the dialog's own event loop, where it finds the
    // dialog as the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TZavTSortForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Сортировка записей");
        // unique_id is the third line (ident was moved to the top): up it goes, and it sorts first.
        dialog->lvFields->setCurrentItem(dialog->lvFields->topLevelItem(2));
        EXPECT_EQ(dialog->lvFields->currentItem()->text(1).toStdString(), "unique_id");
        // The moved line stays the current one, so a second step lifts the same field again: from
        // the third place to the second, then to the first.
        dialog->acSortItemUp->trigger();
        dialog->acSortItemUp->trigger();
        QTest::mouseClick(dialog->btOK, Qt::LeftButton);
    });
    window->acSort->trigger();
    EXPECT_EQ(window->SortList().front().field, "unique_id");
    // ident is still switched on and now comes second, so it breaks ties after unique_id. The
    // listed fields that are off do not reach the index.
    EXPECT_EQ(data->cdsZavT().IndexFieldNames(), "unique_id;ident");
    EXPECT_EQ(Current("unique_id"), 0);
}

TEST(ZavTProps, TheUnitWordAgreesWithTheValue) {
    const struct {
        int value;
        const char* word;
    } cases[] = {{0, "миллисекунд"},  {1, "миллисекунда"}, {2, "миллисекунды"},
                 {4, "миллисекунды"}, {5, "миллисекунд"},  {500, "миллисекунд"}};
    // The cases cover the three Russian plural forms: 1 takes one word, 2 and 4 another, and 0, 5
    // and 500 the third.
    for (const auto& c : cases) EXPECT_EQ(ZavTMillisecondsWord(c.value), c.word) << c.value;
}

TEST_F(ZavTWindow, TheParametersDialogStoresItsPausesInTheSettingsFile) {
    struct Case {
        const char* typed[3];  // write, delete, group start
        bool ok;
        std::int32_t expected[3];
        const char* units[3];
    };
    // The cases build on each other: the cancelled one expects the pauses the first one stored.
    // Its units still follow what was typed, because "x7" leaves 7 in the field.
    const Case cases[] = {
        {{"1", "3", "2500"}, true, {1, 3, 2500}, {"миллисекунда", "миллисекунды", "миллисекунд"}},
        // Letters are not taken; Cancel keeps what was stored.
        {{"x7", "0", "4"}, false, {1, 3, 2500}, {"миллисекунд", "миллисекунд", "миллисекунды"}},
        {{"500", "5000", "0"}, true, {500, 5000, 0}, {"миллисекунд", "миллисекунд", "миллисекунд"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed[0]);
        // A fresh dialog for each case, so nothing typed into the previous one can carry over.
        TZavTPropsForm form(*data);
        EXPECT_EQ(form.windowTitle().toStdString(), "Параметры");
        form.show();
        QSpinBox* edits[] = {form.edWriteTimeout, form.edDeleteTimeout, form.edGroupStartTimeout};
        QLabel* units[] = {form.lbWriteTimeoutUnit, form.lbDeleteTimeoutUnit, form.lbGroupStartTimeoutUnit};
        for (int i = 0; i < 3; ++i) {
            // Selecting the whole text makes the typed digits replace the stored value instead of
            // being added to it. The unit label is compared before any button is pressed, so it
            // has to follow the typing itself.
            edits[i]->selectAll();
            QTest::keyClicks(edits[i], QString::fromUtf8(c.typed[i]));
            EXPECT_EQ(units[i]->text().toStdString(), c.units[i]) << i;
        }
        QTest::mouseClick(c.ok ? form.btOK : form.btCancel, Qt::LeftButton);
        const TZavTSettings& stored = data->Settings();
        EXPECT_EQ(stored.writetimeout, c.expected[0]);
        EXPECT_EQ(stored.deletetimeout, c.expected[1]);
        EXPECT_EQ(stored.groupstarttimeout, c.expected[2]);
        // The file is read anew in each case. The default of -1 lies outside the valid values, so
        // a missing key cannot pass for a stored 0, which the last case expects.
        TSDS_MemIniFile ini(ZavTIniFile());
        EXPECT_EQ(ini.ReadInteger("TIMES", "writetimeout", -1), c.expected[0]);
        EXPECT_EQ(ini.ReadInteger("TIMES", "deletetimeout", -1), c.expected[1]);
        EXPECT_EQ(ini.ReadInteger("TIMES", "groupstarttimeout", -1), c.expected[2]);
    }
    // Values from elsewhere are brought into range before they are written.
    data->SetTimes(900, -5, 9000);
    // Read through another form, so the values come from the file: 900 is cut to 500, -5 is raised
    // to 0 and 9000 is cut to 5000.
    TZavTMainForm reread;
    reread.LoadSettings();
    EXPECT_EQ(reread.Settings().writetimeout, 500);
    EXPECT_EQ(reread.Settings().deletetimeout, 0);
    EXPECT_EQ(reread.Settings().groupstarttimeout, 5000);
}

TEST_F(ZavTWindow, TheParametersActionStaysDisabledAndTheDialogShowsTheStoredPauses) {
    // Triggering a disabled QAction emits nothing, so no dialog may appear. The dialog itself is
    // reached further down by calling EditParams directly.
    window->acEditParams->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window->acEditParams->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    data->SetTimes(7, 8, 9);
    // Set inside the queued handler, so the test fails if EditParams returns without having opened
    // the dialog.
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TZavTPropsForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        EXPECT_EQ(dialog->edWriteTimeout->value(), 7);
        EXPECT_EQ(dialog->edDeleteTimeout->value(), 8);
        EXPECT_EQ(dialog->edGroupStartTimeout->value(), 9);
        dialog->edWriteTimeout->setValue(70);
        QTest::mouseClick(dialog->btOK, Qt::LeftButton);
    });
    window->EditParams();
    EXPECT_TRUE(shown);
    EXPECT_EQ(data->Settings().writetimeout, 70);
}

TEST_F(ZavTWindow, ShownTheWindowKeepsItsColoursInTheLayoutStoreAndSavesItsSettingsOnItsCommand) {
    ASSERT_TRUE(InitFormsControl());
    // A local guard shuts the layout store down on every way out of the test, including the early
    // return of a failed assertion, and before TearDown destroys the window.
    struct StoreDone {
        ~StoreDone() { TermFormsControl(); }
    } done;
    // Before the registration the defaults: window colour rows, blue description, purple note.
    EXPECT_EQ(window->FormColor(1), ResolveColor(clWindow, window->palette()));
    EXPECT_EQ(window->FormColor(3), QColor(Qt::blue));
    window->show();
    // Showing the window is what registers it with the layout store; from here on its colours can
    // be read by window and number.
    ASSERT_NE(FindActiveForm(window->Handle()), nullptr);
    EXPECT_EQ(GetFormColor(window.get(), 3), clBlue);
    EXPECT_EQ(GetFormColor(window.get(), 4), clPurple);
    EXPECT_EQ(window->lbPrim->palette().color(QPalette::WindowText), RgbOf(clPurple));

    // The array counts from 0 while FormColor and GetFormColor count from 1, so colors[0] is
    // colour 1 and colors[2] is colour 3. The present colours are read first so that the entries
    // not changed here keep their values. The low byte is red: 0x0000FF is red, not blue.
    TFormColors colors{};
    GetFormColors(window.get(), colors);
    colors[0] = 0x0000FF;  // red sell rows
    colors[2] = 0x008000;  // green description
    SetFormColors(window.get(), colors);
    // The store is changed first and the window is then told to take the new colours over; its
    // labels and rows are compared after this message.
    SendMessage(window->Handle(), WM_APP_APPLY_FORM_SETTINGS, 0, 0);
    EXPECT_EQ(window->FormColor(1), QColor(Qt::red));
    EXPECT_EQ(window->lbShare->palette().color(QPalette::WindowText), QColor(0, 0x80, 0));

    // The layout store's "save the window" command writes the window's own settings too.
    std::filesystem::remove(ZavTIniFile());
    // The settings file was removed just before, so whatever is read below was written by this
    // command. SendMessage returns after the window has handled it, so no waiting is needed.
    SendMessage(window->Handle(), WM_SYSCOMMAND, SC_SAVEFORM, 0);
    {
        TSDS_MemIniFile ini(ZavTIniFile());
        EXPECT_EQ(ini.ReadString("COOLBAR", "cbcontrols", ""), "tbMain,");
        EXPECT_EQ(ini.ReadString("COMMON", "dbfile", ""), "ZAVT.XML");
        // The test has set no pauses, so this is the default, written out along with the rest.
        EXPECT_EQ(ini.ReadInteger("TIMES", "deletetimeout", -1), 500);
    }
    // Taken before closing, because the lookup afterwards needs the handle the window was
    // registered under.
    const WindowHandle handle = window->Handle();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(FindActiveForm(handle), nullptr);
}

TEST_F(ZavTWindow, TheDropDownMenusOpenWithADisabledTitleLine) {
    const struct {
        QMenu* menu;
        const char* title;
    } cases[] = {{window->pmWrite, "<convex>Выставить на торги"},
                 {window->pmDelete, "<convex>Удалить из списка"},
                 {window->pmView, "<convex>Смотреть"}};
    for (const auto& c : cases) {
        // value(0) gives a null pointer for an empty menu, where operator[] would be out of range,
        // so the assertion below can report it.
        QAction* first = c.menu->actions().value(0);
        ASSERT_NE(first, nullptr) << c.title;
        EXPECT_EQ(first->text().toStdString(), c.title);
        EXPECT_FALSE(first->isEnabled());
        EXPECT_TRUE(first->isVisible());
    }
    // The message list's pop-up menu carries its three actions.
    EXPECT_EQ(window->pmMsgs->actions(),
              (QList<QAction*>{window->acViewMsg, window->acDeleteMsg, window->acClearMsgs}));
}

// The drop-down menus draw their own lines: the title 4 pixels higher than a line, on the menu
// colour, its text in the highlight colour with a grey (80, 80, 80) copy one pixel lower right;
// the lines' texts 16 pixels in from the left, their shortcut 16 pixels in from the right.
TEST_F(ZavTWindow, TheDropDownMenusDrawTheirTitleAndLinesAsTheirOwn) {
    window->UpdateActions();
    QMenu* menu = window->pmWrite;
    // The menu is not popped up here, so it is given its full size first; the item rectangles and
    // the grabbed picture then belong to the same layout.
    menu->adjustSize();
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 2);
    const QRect title = menu->actionGeometry(items[0]);
    const QRect line = menu->actionGeometry(items[1]);
    EXPECT_EQ(title.height(), line.height() + 4);
    const QImage image = menu->grab().toImage();
    const QColor highlight = menu->palette().color(QPalette::Active, QPalette::Highlight);
    // Looks for one pixel of exactly this colour within the rectangle, borders included. Widget
    // coordinates serve as image coordinates, which holds at a device pixel ratio of 1.
    const auto has = [&](const QRect& r, const QColor& colour) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) == colour) return true;
        return false;
    };
    EXPECT_TRUE(has(title, QColor(80, 80, 80)));
    EXPECT_TRUE(has(title, highlight));
    // Nothing of a line's text within 16 pixels of its left edge.
    const QColor background = image.pixelColor(line.left() + 1, line.center().y());
    bool clear = true;
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x < line.left() + TZavTDropDownStyle::kMargin; ++x)
            clear = clear && image.pixelColor(x, y) == background;
    EXPECT_TRUE(clear);
    // Every line is as wide as its text and the two margins at least.
    const QFontMetrics metrics(menu->font());
    // The title is left out, having its own rules, and separators are skipped because they have no
    // text to measure.
    for (QAction* item : items.mid(1)) {
        if (item->isSeparator()) continue;
        EXPECT_GE(menu->actionGeometry(item).width(),
                  metrics.horizontalAdvance(item->text()) + 2 * TZavTDropDownStyle::kMargin)
            << item->text().toStdString();
    }
}

// A drop-down line is as wide as its text and 32 pixels, one with a sub-menu too (its arrow lies
// in the right margin); a shortcut is text of its line, after a gap of 16 pixels. Each line is one
// pixel lower than the standard.
TEST_F(ZavTWindow, ADropDownLineIsAsWideAsItsTextAndThirtyTwoPixels) {
    TZavTDropDownStyle style;
    const QMenu menu;
    const QFontMetrics metrics(menu.font());
    // The 32 pixels are the two margins of 16. The ampersand marks the mnemonic and takes no
    // width, so the second text is measured without it. In the third the tab splits off the
    // shortcut: both parts are measured separately, with 16 pixels between them.
    const struct {
        QStyleOptionMenuItem::MenuItemType type;
        const char* text;
        int width;
    } cases[] = {
        {QStyleOptionMenuItem::Normal, "Шаблоны всех заявок", metrics.horizontalAdvance("Шаблоны всех заявок") + 32},
        {QStyleOptionMenuItem::SubMenu, "Шаблоны заявок с &именем",
         metrics.horizontalAdvance("Шаблоны заявок с именем") + 32},
        {QStyleOptionMenuItem::Normal, "Шаблоны всех заявок\tAlt+F3",
         metrics.horizontalAdvance("Шаблоны всех заявок") + 16 + metrics.horizontalAdvance("Alt+F3") + 32},
    };
    for (const auto& c : cases) {
        QStyleOptionMenuItem item;
        item.initFrom(&menu);
        item.menuItemType = c.type;
        item.text = QString::fromUtf8(c.text);
        item.font = menu.font();
        // This is the width of the raw text, ampersand and tab included, so the style cannot reach
        // the expected width by just adding margins to it.
        const QSize contents(metrics.horizontalAdvance(item.text), metrics.height());
        const QSize standard = QProxyStyle().sizeFromContents(QStyle::CT_MenuItem, &item, contents, &menu);
        const QSize size = style.sizeFromContents(QStyle::CT_MenuItem, &item, contents, &menu);
        EXPECT_EQ(size.width(), c.width) << c.text;
        EXPECT_EQ(size.height(), standard.height() - 1) << c.text;
    }
}

// The file actions from the window: a new file empties the grid and names itself in the
// caption; loading the first file again brings its templates back.
TEST_F(ZavTWindow, TheFileActionsSwitchTheWindowsFile) {
    const struct {
        QAction* action;
        const char* text;
        QKeySequence key;
    } actions[] = {{window->acDBFileCreate, "Создать файл шаблонов...", QKeySequence(Qt::CTRL | Qt::Key_N)},
                   {window->acDBFileLoad, "Открыть файл шаблонов...", QKeySequence(Qt::CTRL | Qt::Key_O)},
                   {window->acDBFileSave, "Экспорт шаблонов...", QKeySequence(Qt::CTRL | Qt::Key_S)}};
    for (const auto& a : actions) {
        EXPECT_EQ(a.action->text().toStdString(), a.text);
        EXPECT_EQ(a.action->shortcut(), a.key);
    }
    // The directory of the open template file, so that the scripted answers name files beside it.
    const std::string forms = std::filesystem::path(data->TemplateFile()).parent_path().string() + "/";
    // Neither upper case nor an extension is given; the caption below shows that the name becomes
    // NEW.XML.
    dialogs.ScriptFile(forms + "new");
    window->acDBFileCreate->trigger();
    EXPECT_EQ(window->windowTitle().toStdString(), "Шаблоны заявок - NEW.XML");
    EXPECT_EQ(data->cdsZavT().RecordCount(), 0);
    dialogs.ScriptFile(forms + "ZAVT.XML");
    // Creating the new file left ZAVT.XML as it was, so opening it again gives back all three
    // templates.
    window->acDBFileLoad->trigger();
    EXPECT_EQ(window->windowTitle().toStdString(), "Шаблоны заявок - ZAVT.XML");
    EXPECT_EQ(data->cdsZavT().RecordCount(), 3);
}

// «Создать заявки из списка...» asks for the auction list in an open dialog of its own title and
// filter; cancelling it adds nothing.
TEST_F(ZavTWindow, TheListActionAsksForAnAuctionListFile) {
    EXPECT_EQ(window->acNewZavs->text().toStdString(), "Создать заявки из списка...");
    // An empty optional stands for a file dialog the trader cancelled. The request is still
    // recorded, so its caption and filter can be checked.
    dialogs.ScriptFile(std::nullopt);
    window->acNewZavs->trigger();
    const std::vector<TFileDialogRequest> asked = dialogs.FileRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].save);
    EXPECT_EQ(asked[0].caption, "Открыть список товаров");
    EXPECT_EQ(asked[0].filter, "Список аукционов (*.AUC)|*.AUC");
    EXPECT_EQ(data->cdsZavT().RecordCount(), 3);
}

}  // namespace
