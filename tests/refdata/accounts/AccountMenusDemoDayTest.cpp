// The clearing-account windows' pop-up menus and navigators on the demo day: each pop-up opens on
// its control with its actions, enabled as the window's own; the navigators move through the
// rows; the client-account window follows the selected cell across the session columns of one
// client; a refused opening of the traders' access closes the open window with its layout kept.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "orders/OrderSlots.h"
#include "platform/Variant.h"
#include "refdata/accounts/AccDepo.h"
#include "refdata/accounts/AccList.h"
#include "refdata/accounts/AccTrader.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/MainWindowHooks.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

using accountsday::kHungMs;

// The control's pop-up as the user opens it (the right button in a grid's rows); its actions, the
// menu closed again.
std::vector<QAction*> PopUp(QWidget* control, QMenu* menu) {
    auto* scroll = qobject_cast<QAbstractScrollArea*>(control);
    QWidget* target = scroll ? scroll->viewport() : control;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), target->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(target, &event);
    const bool shown = pumpFor(kHungMs, [menu] { return menu->isVisible(); });
    EXPECT_TRUE(shown) << menu->objectName().toStdString();
    std::vector<QAction*> actions;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) actions.push_back(action);
    menu->hide();
    return actions;
}

// The window of the kind is freed (a closed window goes with the deferred deletions).
template <class Window>
bool Gone(Window* (*window)()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window() == nullptr;
}

std::vector<std::string> Names(const std::vector<QAction*>& actions) {
    std::vector<std::string> names;
    for (QAction* action : actions) names.push_back(action->objectName().toStdString());
    return names;
}

class AccountMenus : public accountsday::Fixture {
protected:
    TAccDepoForm* OpenDepo() {
        RunHook(MainWindowHooks().ShowAccDepo);
        TAccDepoForm* form = AccDepoWindow();
        EXPECT_NE(form, nullptr) << ::testing::PrintToString(BoxTexts());
        if (form) {
            EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->cdsClientBr.Active() && form->cdsAccDepo.Active(); }));
        }
        return form;
    }
    TAccTraderForm* OpenTrader(std::int32_t trader) {
        RunHook(MainWindowHooks().ShowAccTrader, trader);
        TAccTraderForm* form = AccTraderWindow();
        EXPECT_NE(form, nullptr) << ::testing::PrintToString(BoxTexts());
        if (form) {
            EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->cdsAccTrader.Active() && form->cdsAccess.Active(); }));
        }
        return form;
    }
    // The grid's column of the session letter; -1 without one.
    static int SessionColumn(TAccDepoForm& form, const std::string& letter) {
        const TDBGridColumns& columns = form.dbgrdAccDepo->Columns();
        for (int i = 0; i < columns.Count(); ++i)
            if (columns.Items(i)->FieldName() == "\xC2\xA0" + letter) return i;
        return -1;
    }
};

TEST_F(AccountMenus, TheClientAccountsPopUpFollowsTheCellAndItsNavigatorMovesThroughTheClients) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccDepoForm* form = OpenDepo();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->cdsClientBr.Locate("client", Variant(std::string("K1"))));
    TDBGrid* grid = form->dbgrdAccDepo;
    const int row = form->cdsClientBr.RecNo() - 1;
    const int linked = SessionColumn(*form, "T");
    ASSERT_GE(linked, 1);
    // Client K1 books session T on account 103; the client column is no session.
    const struct {
        int column;
        const char* session;
        const char* account;
        bool remove;
    } cells[] = {{linked, "T", "103", true}, {0, "", "", false}, {linked, "T", "103", true}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.column);
        grid->setCurrentIndex(grid->model()->index(row, c.column));
        EXPECT_TRUE(pumpFor(kHungMs,
                            [&] {
                                return form->edSession->text().toStdString() == c.session &&
                                       form->edAccount->text().toStdString() == c.account &&
                                       form->acClearAcc->isEnabled() == c.remove;
                            }))
            << form->edSession->text().toStdString() << " / " << form->edAccount->text().toStdString();
        const std::vector<QAction*> items = PopUp(grid, form->pmMain);
        EXPECT_EQ(Names(items), (std::vector<std::string>{"acSelectAcc2", "acClearAcc2", "acRefresh2"}));
        EXPECT_EQ(form->acClearAcc2->isEnabled(), c.remove);
        EXPECT_EQ(form->acSelectAcc2->isEnabled(), form->acSelectAcc->isEnabled());
    }
    // Removal from the pop-up is the window's removal: it asks about the cell's account.
    form->acClearAcc2->trigger();
    EXPECT_EQ(Calls("art_sp_account_depo"), std::vector<std::string>{"'d','K1','T',103"});

    // The navigator: the next client, the client edit showing the one it leaves first.
    form->edClient->setFocus();
    QTest::keyClicks(form->edClient, "9");
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return form->dbnavMain->isEnabled(); }));
    form->cdsClientBr.First();
    const std::string first = form->cdsClientBr.FieldByName("client").AsString();
    QToolButton* next = form->dbnavMain->Button(TmxDBNavigator::nbNext);
    ASSERT_TRUE(next->isVisible() && next->isEnabled());
    std::string expected;
    BrClientDisplay(first, expected);
    if (expected.empty()) expected = first;
    // The navigator moves on the click; what the edit shows just then was put there before.
    std::string shownBefore;
    QObject::connect(next, &QToolButton::clicked, form, [&] { shownBefore = form->edClient->text().toStdString(); });
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(form->cdsClientBr.RecNo(), 2);
    EXPECT_EQ(shownBefore, expected) << "the typed text made way for the client left";
    form->close();
}

TEST_F(AccountMenus, TheTradersAccessPopUpsAndNavigator) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccTraderForm* form = OpenTrader(2);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return form->acToggle->isEnabled(); }));
    EXPECT_EQ(Names(PopUp(form->dbgrdAccTrader, form->pmMain)), (std::vector<std::string>{"acToggle", "acRefresh2"}));
    EXPECT_EQ(Names(PopUp(form->cbAccountAll, form->pmAccountAll)), std::vector<std::string>{"acAccountAllChange"});
    EXPECT_EQ(form->acRefresh2->text().toStdString(), "Обновить");
    EXPECT_EQ(form->acRefresh2->toolTip().toStdString(), "Обновить таблицы");
    // The navigator moves through the accounts while the user may toggle.
    ASSERT_TRUE(form->dbnavMain->isEnabled());
    form->cdsAccTrader.First();
    QTest::mouseClick(form->dbnavMain->Button(TmxDBNavigator::nbLast), Qt::LeftButton);
    EXPECT_EQ(form->cdsAccTrader.RecNo(), form->cdsAccTrader.RecordCount());
    // The pop-up's refresh reloads, keeping the account.
    const std::int32_t account = form->cdsAccTrader.FieldByName("account").AsInteger();
    form->acRefresh2->trigger();
    ASSERT_TRUE(form->cdsAccTrader.Active());
    EXPECT_EQ(form->cdsAccTrader.FieldByName("account").AsInteger(), account);
    form->close();
}

TEST_F(AccountMenus, ARefusedOpeningClosesTheOpenTradersAccessWithItsLayoutKept) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccTraderForm* form = OpenTrader(2);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(FindActiveForm(form->Handle()), nullptr);
    MoveFormBounds(form, 30, 40, 470, 380);
    const QRect moved = FormBounds(form);
    // The user's administration right is gone when the window is asked for again.
    TApserv_internal_data_item* torg = get_torg("TORG_COM/MAIN");
    ASSERT_NE(torg, nullptr);
    torg->admin_client = "n";
    const std::int32_t own = form->Trader();
    RunHook(MainWindowHooks().ShowAccTrader, 2);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Трейдер <" + std::to_string(own) +
                                                   "> не имеет прав на администрирование трейдеров участника торгов."});
    EXPECT_TRUE(pumpFor(kHungMs, [] { return Gone(AccTraderWindow); }));
    torg->admin_client = "y";
    // Opened again, the window stands where it was left.
    form = OpenTrader(2);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(FormBounds(form), moved);
    form->close();
}

TEST_F(AccountMenus, TheMoneyListsPopUpAndThePaymentKindPanelStaysHidden) {
    demoday::Terminal terminal;
    Start(terminal);
    QWidget caller;
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose);
        OrderSlots().ShowAccList(choose, false, choose ? &caller : nullptr);
        TAccListForm* form = AccListWindow();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [&] { return form->cdsAcc.Active(); }));
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->pnSelVidopl->isVisible());
        EXPECT_EQ(form->edSelVidopl->isEnabled(), choose);
        const std::vector<QAction*> items = PopUp(form->lvMpoz, form->pmMpoz);
        std::vector<std::string> visible;
        for (QAction* action : items)
            if (action->isVisible()) visible.push_back(action->text().toStdString());
        const std::vector<std::string> expected =
            choose ? std::vector<std::string>{"Выбрать", "Обновить"} : std::vector<std::string>{"Обновить"};
        EXPECT_EQ(visible, expected);
        form->close();
        ASSERT_TRUE(pumpFor(kHungMs, [] { return Gone(AccListWindow); }));
    }
}

}  // namespace
