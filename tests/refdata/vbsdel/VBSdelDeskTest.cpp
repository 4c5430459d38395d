// The off-exchange deal windows end to end: the demo trader's whole terminal on the order desk's
// demo day, whose desk checks the signatures of the deal procedures and keeps the deals of
// tor_tab_vb_sdel, which the terminal reads back with the table's changes. A deal typed into the
// registration window reaches the desk signed and comes back into the deals window; a
// cancellation turns it 'p'; refusals name what is missing and send nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/mxStrings.h"
#include "refdata/vbsdel/VBReport.h"
#include "refdata/vbsdel/VBSdelCancel.h"
#include "refdata/vbsdel/VBSdelEdit.h"
#include "refdata/vbsdel/VBSdelList.h"
#include "refdata/vbsdel/VBSdelReport.h"
#include "session/client/TTorgClientParams.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/mxSpisComboBox.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

namespace {

using orderdesk::kHungMs;
using orderdesk::OrderDeskDemoDay;
using orderdesk::ReplicaTable;

constexpr char kRegistered[] = "001/001/00005001";  // status '1', two latest notifications
constexpr char kWaiting[] = "001/001/00005002";     // status 'o', no notification
constexpr char kDeleted[] = "001/001/00005006";     // status 'd', a good the base goods lack
constexpr TColor kWaitingColour = 0xFFFF80;         // RGB 128, 255, 255

// The deal's status as the terminal's replica holds it; empty when it has no such deal.
std::string ReplicaStatus(const std::string& sdel) {
    const std::shared_ptr<Td_table_description> t = ReplicaTable("tor_tab_vb_sdel");
    if (!t || !t->has_dataset()) return {};
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    TClientDataSet& ds = *t->get_dataset();
    return ds.Locate("sdel", Variant(sdel)) ? ds.FieldByName("status").AsString() : std::string();
}

bool DealsReady() {
    const std::shared_ptr<Td_table_description> t = ReplicaTable("tor_tab_vb_sdel");
    return t && t->state.load() == TTableState::Active && FindProcedure("art_sp_vb_sdel") &&
           FindProcedure("art_sp_vb_sdel_cancel") && FindProcedure("art_sp_vb_sdel_delete");
}

void Click(QToolBar* bar, QAction* action) { QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton); }

void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

class VBSdelDesk : public OrderDeskDemoDay {
protected:
    void SetUp() override {
        OrderDeskDemoDay::SetUp();
        if (HasFatalFailure()) return;
        terminal.emplace();
        ASSERT_NO_FATAL_FAILURE(Start(*terminal));
        ASSERT_TRUE(pumpFor(kHungMs, DealsReady)) << terminal->log.Dump();
    }
    void TearDown() override {
        for (QWidget* w : std::initializer_list<QWidget*>{VBSdelEditWindow(), VBSdelCancelWindow(), VBSdelListWindow(),
                                                          VBSdelReportWindow(), VBReportWindow()})
            if (w) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        terminal.reset();
        OrderDeskDemoDay::TearDown();
    }

    // The deals window on the deal.
    TVBSdelListForm* ListOn(const std::string& sdel) {
        ShowVBSdelList(sdel);
        TVBSdelListForm* list = VBSdelListWindow();
        EXPECT_NE(list, nullptr);
        if (list) {
            EXPECT_EQ(ListFieldTextOf(list, "sdel"), sdel);
        }
        return list;
    }
    static std::string ListFieldTextOf(TTCBaseTableForm* form, const char* field) {
        TClientDataSet* ds = form->TableDataSet();
        return ds && ds->Active() && !ds->IsEmpty() ? TrimEx(ds->FieldByName(field).AsString()) : std::string();
    }
    // The box texts shown since the count.
    std::vector<std::string> BoxesSince(std::size_t from) const { return BoxTexts(from); }

    std::optional<demoday::Terminal> terminal;
};

// "Новая" on a registered deal keeps its parties, good and amounts and takes the registration's
// number, document kind, unit and currency; the deal typed on reaches the desk signed, in the
// order of the procedure's values, an apostrophe of a party made a typographic quote; a second
// click while the desk is asked sends nothing; the desk's new deal comes into the list, 'o'.
TEST_F(VBSdelDesk, ADealRegisteredInTheFormReachesTheDeskSignedAndComesBackIntoTheList) {
    TVBSdelListForm* list = ListOn(kRegistered);
    ASSERT_NE(list, nullptr);
    list->acSdelCreate->trigger();
    QPointer<TVBSdelEditForm> form = VBSdelEditWindow();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->ED_sdel->text().toStdString(), kNewVBSdelNumber);
    EXPECT_EQ(form->P_mode->text().toStdString(), "Регистрация");
    EXPECT_EQ(form->CB_vdoc->Value(), "1");
    EXPECT_EQ(form->CB_c_unit->Value(), "Т");
    EXPECT_EQ(form->CB_valut->Value(), "RUB");
    EXPECT_EQ(form->ED_csale_name->text().toStdString(), "ООО «Кубань Зерно»");
    EXPECT_EQ(form->ED_share->text().toStdString(), "MSK/EXW/PSH301");

    Type(form->ED_sale_name, QStringLiteral("O'Brien Agro"));
    Type(form->ED_kolich, QStringLiteral("75x"));  // the letter is dropped
    Type(form->ED_summ, QStringLiteral("13000"));
    EXPECT_EQ(form->ED_summp->text().toStdString(), "975000");
    const std::size_t calls = DeskCalls();
    // Clicked again while the first write waits for the desk.
    QTimer::singleShot(0, form.data(), [&] {
        if (form) Click(form->TB_Actions, form->acExecute);
    });
    Click(form->TB_Actions, form->acExecute);
    ASSERT_EQ(DeskCalls(), calls + 1);
    const appserver::DeskEntry sent = desk->Received().back();
    EXPECT_EQ(sent.procedure, "art_sp_vb_sdel");
    EXPECT_EQ(sent.error, "");
    EXPECT_EQ(sent.text,
              "'000/000/00000000','1','O\u201DBrien Agro','ООО «Кубань Зерно»','2310000001','АО «Демо Брокер»',"
              "'7700000002','MSK/EXW/PSH301','Краснодар, элеватор','Краснодарский край','ст. Кавказская','RUB','Т',"
              "75,13000,15000,8000,0,'Д-17/12','2026-12-10T00:00:00.000','','1899-12-30T00:00:00.000',"
              "'2026-12-20T00:00:00.000'");
    // Written: the window closes, as the trader's preference asks.
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return form.isNull(); }));

    ASSERT_TRUE(pumpFor(kHungMs, [&] { return ReplicaStatus(sent.zav) == "o"; })) << terminal->log.Dump();
    TClientDataSet* ds = list->TableDataSet();
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        list->RefreshTable();
        return ds->Locate("sdel", Variant(sent.zav));
    }));
    list->acGetGridColors->trigger();
    EXPECT_EQ(list->DBGrid->RowColor, kWaitingColour);
    EXPECT_EQ(list->DBGrid->SelectedColor, kWaitingColour);
}

// The server's answers other than two lines: one line leaves number and status empty and counts as
// written; an "error" is told, and the window keeps its mode and what was typed.
TEST_F(VBSdelDesk, AnAnswerOfOneLineOrAnErrorFromTheServer) {
    struct Case {
        const char* scenario;
        bool written;
        std::string box;
    } cases[] = {
        {"order-desk/vb-one-line", true, ""},
        {"order-desk/vb-error", false,
         "Запись инструкции:\r\nСделка не принята: товар не допущен к внебиржевой регистрации"},
    };
    // Kept open after a write, to be looked at.
    struct KeepOpen {
        const bool was = TorgClientParams.closezavform;
        KeepOpen() { TorgClientParams.closezavform = false; }
        ~KeepOpen() { TorgClientParams.closezavform = was; }
    } keep;
    TVBSdelListForm* list = ListOn(kRegistered);
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases) {
        server.Load(appserver::LoadScenario(c.scenario));
        list->acSdelCreate->trigger();
        TVBSdelEditForm* form = VBSdelEditWindow();
        ASSERT_NE(form, nullptr);
        const std::size_t calls = DeskCalls();
        const std::size_t shown = boxes.Shown().size();
        Click(form->TB_Actions, form->acExecute);
        EXPECT_EQ(DeskCalls(), calls) << "the script answered";
        EXPECT_EQ(form->P_mode->text().toStdString(), c.written ? "Просмотр" : "Регистрация") << c.scenario;
        EXPECT_EQ(form->ED_sdel->text().toStdString(), c.written ? "" : kNewVBSdelNumber) << c.scenario;
        // The status shown, by its name in the statuses' list, is the listed deal's until an
        // answer of two lines or one.
        EXPECT_EQ(form->P_status->text().toStdString(), c.written ? "" : "Подтверждение регистрации заключения сделки")
            << c.scenario;
        EXPECT_EQ(form->ED_csale_name->text().toStdString(), "ООО «Кубань Зерно»") << c.scenario;
        const std::vector<std::string> told = BoxesSince(shown);
        if (c.box.empty()) {
            EXPECT_TRUE(told.empty()) << told.front();
        } else {
            ASSERT_EQ(told.size(), 1u) << c.scenario;
            EXPECT_EQ(told.front(), c.box);
        }
    }
}

// The checks of the registration in their order, each a warning naming what is missing, and a
// character that code page 1251 lacks, named by its field: nothing goes to the desk.
TEST_F(VBSdelDesk, ARegistrationMissingAFieldIsRefusedByNameAndNothingIsSent) {
    struct Case {
        const char* what;
        std::function<void(TVBSdelEditForm&)> spoil;
        std::string box;
    } cases[] = {
        {"document kind", [](TVBSdelEditForm& f) { f.CB_vdoc->SetValue(""); },
         "Не задан тип регистрируемого документа"},
        {"party", [](TVBSdelEditForm& f) { f.ED_sale_name->clear(); }, "Не задано лицо, заключившее сделку"},
        {"seller", [](TVBSdelEditForm& f) { f.ED_csale_name->clear(); }, "Не задано лицо, отчуждающее товар"},
        {"good", [](TVBSdelEditForm& f) { f.ED_share->clear(); }, "Не задан товар"},
        {"quantity not a number", [](TVBSdelEditForm& f) { f.ED_kolich->setText("1.2.3"); }, "Не задано количество"},
        {"quantity zero", [](TVBSdelEditForm& f) { f.ED_kolich->setText("0"); }, "Не задано количество"},
        {"price", [](TVBSdelEditForm& f) { f.ED_summ->setText(""); }, "Не задана цена"},
        {"outside 1251", [](TVBSdelEditForm& f) { f.ED_c_zavz->setText(QString::fromUtf8("Завод \u4E2D")); },
         "Поле \"Место производства товара\" содержит символ, которого нет в кодовой странице 1251: замените его"},
    };
    TVBSdelListForm* list = ListOn(kRegistered);
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases) {
        list->acSdelCreate->trigger();
        TVBSdelEditForm* form = VBSdelEditWindow();
        ASSERT_NE(form, nullptr);
        c.spoil(*form);
        const std::size_t calls = DeskCalls();
        const std::size_t shown = boxes.Shown().size();
        Click(form->TB_Actions, form->acExecute);
        EXPECT_EQ(DeskCalls(), calls) << c.what;
        ASSERT_EQ(boxes.Shown().size(), shown + 1) << c.what;
        EXPECT_EQ(boxes.Shown().back().text, c.box) << c.what;
        EXPECT_EQ(boxes.Shown().back().caption, "Регистрация/Редактирование сделки") << c.what;
        // Nothing typed is lost: the window stays in registration with its texts.
        EXPECT_EQ(form->P_mode->text().toStdString(), "Регистрация") << c.what;
        EXPECT_EQ(form->ED_c_bazz->text().toStdString(), "Краснодар, элеватор") << c.what;
    }
}

// A cancellation without a document number is refused before its date is looked at, then one
// without a date; with both the desk takes the day's ISO text and the deal turns 'p'.
TEST_F(VBSdelDesk, ACancellationNeedsNumberThenDateAndTurnsTheDealToP) {
    TVBSdelListForm* list = ListOn(kRegistered);
    ASSERT_NE(list, nullptr);
    list->acSdelCancel->Update();
    ASSERT_TRUE(list->acSdelCancel->isEnabled());
    list->acSdelCancel->trigger();
    QPointer<TVBSdelCancelForm> form = VBSdelCancelWindow();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->ED_sdel->text().toStdString(), kRegistered);
    EXPECT_EQ(form->P_status->text().toStdString(), "Подтверждение регистрации заключения сделки");
    const std::size_t calls = DeskCalls();
    const std::size_t shown = boxes.Shown().size();
    Click(form->TB_Actions, form->acExecute);
    form->ED_num_can->setText(QStringLiteral("Р-2"));
    Click(form->TB_Actions, form->acExecute);
    EXPECT_EQ(BoxesSince(shown), (std::vector<std::string>{"Не задан номер документа", "Не задана дата документа"}));
    EXPECT_EQ(boxes.Shown().back().caption, "Расторжение сделки");
    EXPECT_EQ(DeskCalls(), calls);

    form->DP_dat_can->setDate(QDate(2026, 12, 15));
    Click(form->TB_Actions, form->acExecute);
    ASSERT_EQ(DeskCalls(), calls + 1);
    const appserver::DeskEntry sent = desk->Received().back();
    EXPECT_EQ(sent.procedure, "art_sp_vb_sdel_cancel");
    EXPECT_EQ(sent.text, "'001/001/00005001','Р-2','2026-12-15T00:00:00.000'");
    EXPECT_EQ(sent.error, "");
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return form.isNull(); }));
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return ReplicaStatus(kRegistered) == "p"; })) << terminal->log.Dump();
}

// "Удалить" on a deal waiting for registration sends the signed deletion at once, with no
// question, and the deal comes back 'd'.
TEST_F(VBSdelDesk, DeletionIsSentAtOnceWithoutAQuestion) {
    TVBSdelListForm* list = ListOn(kWaiting);
    ASSERT_NE(list, nullptr);
    list->acSdelDelete->Update();
    ASSERT_TRUE(list->acSdelDelete->isEnabled());
    const std::size_t calls = DeskCalls();
    const std::size_t shown = boxes.Shown().size();
    list->acSdelDelete->trigger();
    EXPECT_EQ(BoxesSince(shown), std::vector<std::string>{});
    ASSERT_EQ(DeskCalls(), calls + 1);
    EXPECT_EQ(desk->Received().back().procedure, "art_sp_vb_sdel_delete");
    EXPECT_EQ(desk->Received().back().text, "'001/001/00005002'");
    EXPECT_EQ(desk->Received().back().error, "");
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return ReplicaStatus(kWaiting) == "d"; })) << terminal->log.Dump();
}

// The deals window's panel and the cancellation window name the deal's coded fields as their
// lists do.
TEST_F(VBSdelDesk, TheDealsCodesAreShownByTheNamesOfTheirLists) {
    TVBSdelListForm* list = ListOn(kRegistered);
    ASSERT_NE(list, nullptr);
    list->ShowEditPanel();
    const struct {
        const char* edit;
        const char* shown;
    } cases[] = {
        {"SE_status", "Подтверждение регистрации заключения сделки"},
        {"SE_vdoc", "Договор о совершении внебиржевой сделки"},
        {"SE_c_unit", "т / Тонна"},
        {"SE_valut", "Российский рубль"},
    };
    for (const auto& c : cases) {
        auto* edit = list->P_Edit->findChild<QLineEdit*>(c.edit);
        ASSERT_NE(edit, nullptr) << c.edit;
        EXPECT_EQ(edit->text().toStdString(), c.shown) << c.edit;
    }
    list->acSdelCancel->trigger();
    TVBSdelCancelForm* cancel = VBSdelCancelWindow();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->P_status->text().toStdString(), "Подтверждение регистрации заключения сделки");
}

// The deal actions follow the current row's status.
TEST_F(VBSdelDesk, TheDealActionsAreOfferedByStatus) {
    struct Case {
        const char* sdel;
        bool edit, cancel, remove;
    } cases[] = {
        {"001/001/00005001", true, true, false},    // 1
        {"001/001/00005002", true, false, true},    // o
        {"001/001/00005003", true, false, false},   // n
        {"001/001/00005004", false, false, false},  // p
        {"001/001/00005005", false, false, false},  // r
        {"001/001/00005006", false, false, false},  // d
    };
    for (const Case& c : cases) {
        TVBSdelListForm* list = ListOn(c.sdel);
        ASSERT_NE(list, nullptr);
        for (TAction* a :
             {list->acSdelCreate, list->acSdelEdit, list->acSdelCancel, list->acSdelDelete, list->acSdelLastReport})
            a->Update();
        EXPECT_TRUE(list->acSdelCreate->isEnabled()) << c.sdel;
        EXPECT_EQ(list->acSdelEdit->isEnabled(), c.edit) << c.sdel;
        EXPECT_EQ(list->acSdelCancel->isEnabled(), c.cancel) << c.sdel;
        EXPECT_EQ(list->acSdelDelete->isEnabled(), c.remove) << c.sdel;
        EXPECT_TRUE(list->acSdelLastReport->isEnabled()) << c.sdel;
    }
}

// The latest notification: of two with the same latest date the first in the table, on top; a
// deal without notifications opens nothing.
TEST_F(VBSdelDesk, TheLatestNotificationOpensOnTopAndADealWithoutNoneOpensNothing) {
    TVBSdelListForm* list = ListOn(kWaiting);
    ASSERT_NE(list, nullptr);
    list->acSdelLastReport->trigger();
    EXPECT_TRUE(!VBReportWindow() || !VBReportWindow()->isVisible());

    ListOn(kRegistered);
    list->acSdelLastReport->trigger();
    TVBReportForm* report = VBReportWindow();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_TRUE(report->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(TrimEx(report->DataSet().FieldByName("rept").AsString()), "У-0002");
    // Every value shows whole, the protocol's date and time beside its number too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int frame = report->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    int shown = 0;
    for (QLineEdit* edit : report->findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || edit->text().isEmpty()) continue;
        ++shown;
        const QMargins margins = edit->textMargins();
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()),
                  edit->width() - 2 * (frame + 2) - margins.left() - margins.right())
            << edit->objectName().toStdString() << ": " << edit->text().toStdString();
    }
    EXPECT_GE(shown, 8);
}

// The deals' goods are base goods of the demo day: the section's node, a region and a basis,
// then the goods of one of the day's instruments. The window names each deal's good with its
// description and unit, its section and group, as the base goods built from the instruments
// hold them and the reference lists name them; the code's region and basis have names too.
TEST_F(VBSdelDesk, TheGoodsPanelNamesTheBaseGoodOfEachDeal) {
    struct Case {
        const char* sdel;
        const char* share;
        std::vector<std::string> descr;  // name, description, section, group, unit
    } cases[] = {
        {kRegistered,
         "MSK/EXW/PSH301",
         {"Пшеница 3 и 4 кл., комплексный лот", "Пшеница 3 и 4 классов одним лотом", "Зерновые культуры", "Пшеница",
          "тонна"}},
        {kWaiting, "MSK/EXW/YACH01", {"Ячмень, аукцион", "ГОСТ 28672-2019", "Зерновые культуры", "Ячмень", "тонна"}},
        {"001/001/00005003",
         "MSK/EXW/KUKU01",
         {"Кукуруза, аукцион без режима", "ГОСТ 13634-90", "Зерновые культуры", "Кукуруза", "тонна"}},
        {"001/001/00005005",
         "MSK/EXW/OVES01",
         {"Овёс, базис участника", "ГОСТ 28673-2019", "Зерновые культуры", "Овёс", "тонна"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdel);
        TVBSdelListForm* list = ListOn(c.sdel);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(ListFieldTextOf(list, "share"), c.share);
        TBaseShareDescr d;
        ASSERT_TRUE(BaseShareDescr(c.share, d));
        EXPECT_EQ((std::vector<std::string>{d.name, d.descr, d.section, d.group, d.unit}), c.descr);
        const QString descr = QString::fromStdString(c.descr[0] + "  •  " + c.descr[1] + "  •  " + c.descr[4]);
        const QString group = QString::fromStdString(c.descr[2] + "  •  " + c.descr[3]);
        EXPECT_EQ(list->ED_ShareDescr->text(), descr);
        EXPECT_EQ(list->ED_ShareDescr->toolTip(), descr);
        EXPECT_EQ(list->ED_ShareGroup->text(), group);
        EXPECT_EQ(list->ED_ShareGroup->toolTip(), group);
        TShareCodeNames names;
        ASSERT_TRUE(ShareCodeNames(c.share, names));
        EXPECT_EQ(names.region, "Москва");
        EXPECT_EQ(names.basis, "Франко-склад");
    }
}

// The good's panel is emptied, hints too, for a good the base goods lack (the deleted deal's,
// which the day no longer trades); a colour set to black leaves the grid's own.
TEST_F(VBSdelDesk, TheGoodsPanelOfAGoodNotFoundAndAColourNotSet) {
    TVBSdelListForm* list = ListOn(kDeleted);
    ASSERT_NE(list, nullptr);
    TBaseShareDescr d;
    EXPECT_FALSE(BaseShareDescr(ListFieldTextOf(list, "share"), d));
    list->ED_ShareDescr->setText(QStringLiteral("x"));
    list->ED_ShareGroup->setToolTip(QStringLiteral("x"));
    list->ShowShareDescr();
    EXPECT_EQ(list->ED_ShareDescr->text(), QString());
    EXPECT_EQ(list->ED_ShareGroup->text(), QString());
    EXPECT_EQ(list->ED_ShareGroup->toolTip(), QString());
    ASSERT_EQ(ListOn(kWaiting), list);
    list->acGetGridColors->trigger();
    EXPECT_EQ(list->DBGrid->RowColor, kWaitingColour);
    list->FormColors[0] = 0;
    list->DBGrid->RowColor = 0;
    list->acGetGridColors->trigger();
    EXPECT_EQ(list->DBGrid->RowColor, 0);
}

}  // namespace

namespace {

// The grids name a deal's status and a notification's type as their reference lists do, not by
// their letters.
TEST_F(VBSdelDesk, TheGridsNameTheStatusAndTheNotificationType) {
    // The grid's text of the column of the field on the current row.
    const auto cell = [](TTCBaseTableForm* form, const char* field) {
        TDBGrid* grid = form->DBGrid;
        for (int i = 0; i < grid->Columns().Count(); ++i)
            if (grid->Columns().Items(i)->FieldName() == field)
                return grid->model()->index(form->TableDataSet()->RecNo() - 1, i).data().toString().toStdString();
        return std::string("нет столбца ") + field;
    };
    TVBSdelListForm* list = ListOn(kWaiting);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(cell(list, "status"), "Запрос на регистрацию заключения сделки");
    ListOn(kDeleted);
    EXPECT_EQ(cell(list, "status"), "Сделка удалена");
    ShowVBSdelReport(kRegistered);
    TVBSdelReportForm* reports = VBSdelReportWindow();
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(cell(reports, "tip_d"), "Подтверждение регистрации заключения сделки");
    EXPECT_EQ(cell(reports, "status"), "Подтверждение регистрации заключения сделки");
}

}  // namespace
