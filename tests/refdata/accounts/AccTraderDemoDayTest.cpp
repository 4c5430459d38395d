// The traders' access to the clearing accounts, end to end on the demo day: a toggle in the
// window goes to the server as "art_sp_account_trader" for the trader and the account, the
// exchange changes its table and the sign in the window follows; the box of all accounts sends
// -1 and the local table shows the right at once; a user without the right may look only.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "platform/Variant.h"
#include "refdata/accounts/AccTrader.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"
#include "ui/controls/TradeTables.h"
#include "ui/grid/DBGrid.h"

namespace {

using accountsday::kHungMs;

class AccTraderDemoDay : public accountsday::Fixture {
protected:
    // The window of the trader, its grid focused on the account.
    TAccTraderForm* Open(std::int32_t trader, std::int32_t account) {
        RunHook(MainWindowHooks().ShowAccTrader, trader);
        TAccTraderForm* form = AccTraderWindow();
        if (!form) return nullptr;
        EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->cdsAccTrader.Active() && form->cdsAccess.Active(); }));
        EXPECT_TRUE(form->cdsAccTrader.Locate("account", Variant(account)));
        form->dbgrdAccTrader->setFocus();
        return form;
    }
};

struct ToggleCase {
    std::int32_t trader;
    std::int32_t account;
    const char* sent;
    bool accessAfter;
};

class AccTraderToggle : public AccTraderDemoDay, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(AccTraderToggle, SpaceSendsTheOppositeAccessAndTheSignFollowsTheServersTable) {
    const ToggleCase& c = GetParam();
    demoday::Terminal terminal;
    Start(terminal);
    TAccTraderForm* form = Open(c.trader, c.account);
    ASSERT_NE(form, nullptr) << ::testing::PrintToString(BoxTexts());
    ASSERT_EQ(form->SelectedTrader(), c.trader);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return form->acToggle->isEnabled(); }));
    ASSERT_EQ(form->HasAccess(), !c.accessAfter);
    QTest::keyClick(form->dbgrdAccTrader, Qt::Key_Space);
    EXPECT_EQ(Calls("art_sp_account_trader"), std::vector<std::string>{c.sent});
    EXPECT_TRUE(pumpFor(kHungMs, [&] {
        form->cdsAccTrader.Locate("account", Variant(c.account));
        return form->HasAccess() == c.accessAfter;
    })) << terminal.log.Dump();
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    form->close();
}

INSTANTIATE_TEST_SUITE_P(Accounts, AccTraderToggle,
                         ::testing::Values(ToggleCase{2, 101, "'d',2,101", false},
                                           ToggleCase{2, 103, "'a',2,103", true},
                                           ToggleCase{4, 102, "'a',4,102", true}));

TEST_F(AccTraderDemoDay, AllAccountsSendsMinusOneAndTheLocalTableShowsTheRightAtOnce) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccTraderForm* form = Open(2, 101);
    ASSERT_NE(form, nullptr);
    ASSERT_FALSE(form->cbAccountAll->isChecked());
    ASSERT_FALSE(TraderAllAccounts(2));
    QTest::mouseClick(form->cbAccountAll, Qt::LeftButton);
    EXPECT_EQ(Calls("art_sp_account_trader"), std::vector<std::string>{"'a',2,-1"});
    EXPECT_TRUE(TraderAllAccounts(2)) << "the confirmed right is in the local table before the server's update";
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->cbAccountAll->isChecked(); }));
    // The user's own right taken: the client-account action goes off with it.
    QAction* accDepo = terminal.main->MainActionList.Action("acAccDepo");
    form->SelectTrader(4);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return form->cbAccountAll->isChecked() && form->cbAccountAll->isEnabled(); }));
    QTest::mouseClick(form->cbAccountAll, Qt::LeftButton);
    EXPECT_EQ(Calls("art_sp_account_trader").back(), "'d',4,-1");
    EXPECT_FALSE(TraderAccountAll());
    EXPECT_FALSE(accDepo->isEnabled());
    EXPECT_FALSE(form->acToggle->isEnabled()) << "without the own right the window only shows";
    form->close();
}

TEST_F(AccTraderDemoDay, AUserWithoutAdministrationIsRefusedWithTheTradersNumber) {
    user = "demo";
    demoday::ReadProfile(server.Port(), user);
    demoday::Terminal terminal;
    Start(terminal);
    RunHook(MainWindowHooks().ShowAccTrader, 1);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Трейдер <1> не имеет прав на администрирование трейдеров участника торгов."});
    EXPECT_TRUE(pumpFor(kHungMs, [] { return AccTraderWindow() == nullptr; }));
    EXPECT_TRUE(Calls("art_sp_account_trader").empty());
}

}  // namespace
