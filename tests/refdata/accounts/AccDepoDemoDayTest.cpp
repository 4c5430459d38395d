// The clients' clearing accounts, end to end on the demo day: a link changed in the window goes
// to the server as "art_sp_account_depo" with the client, the session and the account, after the
// checks and questions the administrator is told of; a replaced link leaves the grid at once.

#include <gtest/gtest.h>

#include <QComboBox>

#include <string>
#include <vector>

#include "platform/Variant.h"
#include "refdata/accounts/AccDepo.h"
#include "shell/main/MainWindowHooks.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

using accountsday::kHungMs;

// The day's link: client K1 books session T on account 103.
constexpr std::int32_t kLinked = 103;

class AccDepoDemoDay : public accountsday::Fixture {
protected:
    // The default answer lets gtest construct the fixture without arguments, while a derived
    // fixture can pass another answer to the questions the window asks.
    explicit AccDepoDemoDay(int answer = IDYES) : accountsday::Fixture(answer) {}

    // The window on client K1's cell of session T.
    TAccDepoForm* Open() {
        // Goes through the main window's hook, so the checks made on opening run too. They may
        // refuse, in which case there is no window and the null result is left for the caller to
        // assert on.
        RunHook(MainWindowHooks().ShowAccDepo);
        TAccDepoForm* form = AccDepoWindow();
        if (!form) return nullptr;
        // Both tables have to be active before a client can be located and the cell's account
        // read.
        EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->cdsClientBr.Active() && form->cdsAccDepo.Active(); }));
        EXPECT_TRUE(form->cdsClientBr.Locate("client", Variant(std::string("K1"))));
        TDBGrid* grid = form->dbgrdAccDepo;
        // Session columns are found by field name, which is a no-break space (C2 A0 in UTF-8)
        // followed by the session. RecNo counts from 1 and model rows from 0, hence the minus one.
        for (int i = 0; i < grid->Columns().Count(); ++i)
            if (grid->Columns().Items(i)->FieldName() == "\xC2\xA0T")
                grid->setCurrentIndex(grid->model()->index(form->cdsClientBr.RecNo() - 1, i));
        // The tests below take session T and account 103 as their starting point; a wrong cell
        // shows up here and not as a puzzling failure later.
        EXPECT_EQ(form->SelectedSession(), "T");
        EXPECT_EQ(form->CurrentAccount(), kLinked);
        return form;
    }
};

struct LinkCase {
    const char* name;
    std::int32_t account;
    // The argument lists of the calls expected at the server, in order; empty when the change must
    // stop before sending.
    std::vector<std::string> sent;
    std::vector<std::string> boxes;
    std::int32_t linkedAtOnce;  // the cell's account right after the call
};

class AccDepoSetAccount : public AccDepoDemoDay, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(AccDepoSetAccount, ChecksAsksAndSends) {
    const LinkCase& c = GetParam();
    demoday::Terminal terminal;
    Start(terminal);
    TAccDepoForm* form = Open();
    ASSERT_NE(form, nullptr) << ::testing::PrintToString(BoxTexts());
    // No events are pumped between this call and the checks, so the request and the boxes must be
    // complete when SetAccount returns.
    form->SetAccount(c.account);
    EXPECT_EQ(Calls("art_sp_account_depo"), c.sent);
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(form->CurrentAccount(), c.linkedAtOnce);
    EXPECT_FALSE(form->Busy());
    form->close();
}

// Replacing sends 'a' with the new account, and the cell reads 0 until the server's table arrives.
// Removing sends 'd' with the old account 103, and the cell keeps it meanwhile. Account 0 stands
// for removal and is the only case that asks a question; 105 and 106 end at a message with nothing
// sent.
INSTANTIATE_TEST_SUITE_P(
    Links, AccDepoSetAccount,
    ::testing::Values(LinkCase{"SameAccount", kLinked, {}, {}, kLinked},
                      LinkCase{"Replaced", 102, {"'a','K1','T',102"}, {}, 0},
                      LinkCase{"Removed", 0, {"'d','K1','T',103"}, {"Удалить счёт <103> ?"}, kLinked},
                      LinkCase{"TrustAccount",
                               105,
                               {},
                               {"Некорректные параметры выбранного счёта.\r\nКлир. счёт:\t<105>\t(не найден)."},
                               kLinked},
                      LinkCase{"ControlledAccount", 106, {}, {"Нет прав на операцию со счётом <106>."}, kLinked}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

class AccDepoAnsweredNo : public AccDepoDemoDay {
protected:
    AccDepoAnsweredNo() : AccDepoDemoDay(IDNO) {}
};

TEST_F(AccDepoAnsweredNo, NullInTheComboAsksAndNoKeepsTheLink) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccDepoForm* form = Open();
    ASSERT_NE(form, nullptr);
    form->ShowComboBox(false);
    ASSERT_TRUE(form->cbAcc->isVisible());
    EXPECT_EQ(form->cbAcc->itemText(0).toStdString(), "null");
    // The "null" entry takes the same path as SetAccount(0): the same question about 103 appears,
    // but the answer here is No, so neither the server nor the cell may change.
    form->cbAcc->setCurrentIndex(0);
    form->acSetAccExecute();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Удалить счёт <103> ?"});
    EXPECT_TRUE(Calls("art_sp_account_depo").empty());
    EXPECT_EQ(form->CurrentAccount(), kLinked);
    form->close();
}

TEST_F(AccDepoDemoDay, TheReplacedLinkComesBackFromTheServer) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccDepoForm* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->SetAccount(101));
    // The cell went to 0 when the link was replaced, so reading 101 proves the new link came in
    // with the pumped events. The log is dumped if it never does.
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->CurrentAccount() == 101; })) << terminal.log.Dump();
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->acClearAcc->isEnabled(); }));
    form->close();
}

TEST_F(AccDepoDemoDay, TheComboShowsOnlyOnACellOfAtLeast36Pixels) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccDepoForm* form = Open();
    ASSERT_NE(form, nullptr);
    form->show();
    // The column of the cell Open() left current, whose width decides whether the combo appears.
    TColumn& session = *form->dbgrdAccDepo->Columns().Items(form->dbgrdAccDepo->currentIndex().column());
    // Both sides of the limit, the narrow one first so that the combo starts hidden. At 36 the
    // combo is 40 wide, four more than its column.
    for (const auto& [width, shown] : {std::pair{35, false}, std::pair{36, true}}) {
        session.SetWidth(width);
        form->ShowComboBox(false);
        EXPECT_EQ(form->cbAcc->isVisible(), shown) << width;
        if (shown) {
            EXPECT_EQ(form->cbAcc->width(), width + 4);
            // Esc on a hidden combo would close the window.
            form->acHideComboBox_Exit->trigger();
        }
    }
    form->close();
}

TEST_F(AccDepoDemoDay, TheAccountListsChoiceIsCheckedBeforeItIsSent) {
    demoday::Terminal terminal;
    Start(terminal);
    TAccDepoForm* form = Open();
    ASSERT_NE(form, nullptr);
    // A choice from the account list gets the same refusal as SetAccount(105). The single call
    // found after the second choice also proves that this one sent nothing.
    form->AccountChosen(105);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Некорректные параметры выбранного счёта.\r\nКлир. счёт:\t<105>\t(не найден)."});
    form->AccountChosen(101);
    EXPECT_EQ(Calls("art_sp_account_depo"), std::vector<std::string>{"'a','K1','T',101"});
    form->close();
}

// The demo trader has neither right in the replica: only the accounts' text is shown.
TEST_F(AccDepoDemoDay, WithBothRightsMissingOnlyTheAccountsTextIsShown) {
    // The user has to be set and the profile read before the terminal starts, since the rights
    // under test belong to that user.
    user = "demo";
    demoday::ReadProfile(server.Port(), user);
    demoday::Terminal terminal;
    Start(terminal);
    RunHook(MainWindowHooks().ShowAccDepo);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Трейдер <1> не имеет прав на администрирование клиринговых счетов."});
    EXPECT_FALSE(terminal.main->MainActionList.Action("acAccDepo")->isEnabled());
    // The refused window may go away only after events are processed, so its absence is waited
    // for.
    EXPECT_TRUE(pumpFor(kHungMs, [] { return AccDepoWindow() == nullptr; }));
}

}  // namespace
