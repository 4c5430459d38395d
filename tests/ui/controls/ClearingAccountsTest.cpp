/*
 * Looks up clearing accounts, their names and the clients behind them in small tables built for
 * each test. OpenSession provides the store and the main window, AddTable fills a table by name,
 * and the free functions under test find both through globals. They read through clone cursors, so
 * the tests also check that clones are given back and that the stored table's own cursor stays
 * put. Failing look-ups must overwrite their output strings, which is why these often start as
 * "x". Taking away the store, the table or the window leads to the not-found answers.
 */
#include "ui/controls/ClearingAccounts.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/datamodule/DatModTorgCli.h"
#include "tests/ui/controls/TradeSession.h"
#include "ui/controls/TradeTables.h"

namespace {

using torgfixtures::kGroup;

// AccountName puts this text in the output when no row fits; there is no separate failure result
// to check.
const char* const kNotFound = "*** не найден ***";

class ClearingAccounts : public TradeSession {
protected:
    // The global pointer is cleared before the module is destroyed, so nothing can reach a dead
    // module while the session is taken down.
    void TearDown() override {
        set_torg_data_module(nullptr);
        module.reset();
        TradeSession::TearDown();
    }

    // The participant's accounts: own kinds 1 and 2, trust accounts (3) with names of every
    // shape, an inactive one, a controlled one and the number 0, which is no account.
    std::shared_ptr<Td_table_description> AddAccounts() {
        // Status "0" makes 104 and 110 inactive; adm_control "1" makes 102 and 105 controlled.
        // These rows decide most of the expected values below, so changing one affects several
        // tests.
        return AddTable("clr_tab_account",
                        {{"account", ftInteger},
                         {"name", ftString, 60},
                         {"tip", ftInteger},
                         {"status", ftString, 1},
                         {"adm_control", ftString, 1}},
                        {{101, "Собственный счёт", 1, "1", "0"},
                         {102, "Клиентский счёт", 2, "1", "1"},
                         {103, "K1:ООО «Агроторг»", 3, "1", "0"},
                         {104, "Закрытый счёт", 1, "0", "0"},
                         {105, " KVR/001/00000042 : ИП Петров ", 3, "1", "1"},
                         {106, ":x", 3, "1", "0"},
                         {107, "x:", 3, "1", "0"},
                         {108, "a:b:c", 3, "1", "0"},
                         {109, "", 3, "1", "0"},
                         {110, "K2:КФХ Иванова", 3, "0", "0"},
                         {0, "Нулевой", 1, "1", "0"}});
    }

    static std::vector<std::string> Items(const QComboBox& combo) {
        std::vector<std::string> items;
        for (int i = 0; i < combo.count(); ++i) items.push_back(combo.itemText(i).toStdString());
        return items;
    }

    // Every clone cursor of the table has been given back.
    static bool ClonesReleased(const Td_table_description& table) {
        // A null slot is free. A clone still set here means that a look-up returned without giving
        // its cursor back.
        for (const TClientDataSet* clone : table.cloneCursors)
            if (clone) return false;
        return true;
    }

    // Filled in by the test of the money positions; elsewhere it stays null.
    std::unique_ptr<TdatmodTorgClient> module;
};

TEST_F(ClearingAccounts, ChecksAndNamesFollowStatusKindAndControl) {
    OpenSession();
    auto accounts = AddAccounts();
    struct Case {
        std::int32_t account;
        // The flags combine: 102 is own but controlled, 103 is uncontrolled but a trust account,
        // so ownUncontrolled is false for both and true for 101.
        bool active, own, trust, ownUncontrolled;
        const char* anyName;
        const char* ownName;
        const char* trustName;
    };
    // Number 0 splits the two groups of functions: its row is found by name, yet the checks answer
    // false although its kind and status would pass.
    const Case cases[] = {
        {101, true, true, false, true, "Собственный счёт", "Собственный счёт", kNotFound},
        {102, true, true, false, false, "Клиентский счёт", "Клиентский счёт", kNotFound},
        {103, true, false, true, false, "K1:ООО «Агроторг»", kNotFound, "K1:ООО «Агроторг»"},
        {104, false, false, false, false, kNotFound, kNotFound, kNotFound},
        {110, false, false, false, false, kNotFound, kNotFound, kNotFound},
        {0, false, false, false, false, "Нулевой", "Нулевой", kNotFound},  // no check takes 0
        {999, false, false, false, false, kNotFound, kNotFound, kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(AccountIsActive(c.account), c.active);
        // The second argument chooses the kind: false asks for an own account, true for a trust
        // account.
        EXPECT_EQ(AccountCheckKind(c.account, false), c.own);
        EXPECT_EQ(AccountCheckKind(c.account, true), c.trust);
        EXPECT_EQ(AccountIsOwnUncontrolled(c.account), c.ownUncontrolled);
        // Reused for the three look-ups, so a call that left its output alone would show the
        // previous text.
        std::string name = "x";
        AccountName(c.account, TAccountKind::Any, name);
        EXPECT_EQ(name, c.anyName);
        AccountName(c.account, TAccountKind::Own, name);
        EXPECT_EQ(name, c.ownName);
        AccountName(c.account, TAccountKind::Trust, name);
        EXPECT_EQ(name, c.trustName);
    }
    // These are 101 and 102. 104 is inactive and 0 is no account, though both have kind 1.
    EXPECT_EQ(AccountOwnCount(), 2);
    EXPECT_TRUE(ClonesReleased(*accounts));
}

TEST_F(ClearingAccounts, TheComboListsTheChosenAccountsAfterTheNullItem) {
    OpenSession();
    QComboBox combo;
    // A stale item that must be gone after the first call, even though that call returns false:
    // the combo is cleared and given its null item before the table is needed.
    combo.addItem("старый");
    EXPECT_FALSE(AccountComboFill(&combo, TAccountKind::Any, false, true)) << "no table yet";
    EXPECT_EQ(Items(combo), std::vector<std::string>{"null"});

    auto accounts = AddTable("clr_tab_account",
                             {{"account", ftInteger},
                              {"name", ftString, 60},
                              {"tip", ftInteger},
                              {"status", ftString, 1},
                              {"adm_control", ftString, 1}},
                             {});
    // True means that the table could be read, not that accounts were listed.
    EXPECT_TRUE(AccountComboFill(&combo, TAccountKind::Any, false, true)) << "an empty table";
    EXPECT_EQ(Items(combo), std::vector<std::string>{"null"});
    EXPECT_EQ(AccountOwnCount(), 0);
    // The empty table has to go before AddAccounts puts one of the same name in the group.
    tuz_database_xran()->delete_table(kGroup, "clr_tab_account");

    accounts = AddAccounts();
    struct Case {
        TAccountKind kind;
        bool uncontrolled, nullItem;
        std::vector<std::string> items;
    };
    // Inactive accounts and 0 never appear. Asking for uncontrolled ones takes 102 and 105 out of
    // the first list, and the null item, where wanted, comes first.
    const Case cases[] = {
        {TAccountKind::Any, false, false, {"101", "102", "103", "105", "106", "107", "108", "109"}},
        {TAccountKind::Any, true, true, {"null", "101", "103", "106", "107", "108", "109"}},
        {TAccountKind::Own, false, false, {"101", "102"}},
        {TAccountKind::Own, true, false, {"101"}},
        {TAccountKind::Trust, false, true, {"null", "103", "105", "106", "107", "108", "109"}},
        {TAccountKind::Trust, true, false, {"103", "106", "107", "108", "109"}},
    };
    for (const Case& c : cases) {
        // The last two digits are the flags, so a trace ending in 11 means uncontrolled with the
        // null item.
        SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.uncontrolled * 10 + c.nullItem);
        EXPECT_TRUE(AccountComboFill(&combo, c.kind, c.uncontrolled, c.nullItem));
        EXPECT_EQ(Items(combo), c.items);
    }
    EXPECT_FALSE(AccountComboFill(nullptr, TAccountKind::Any, false, true));
    EXPECT_TRUE(ClonesReleased(*accounts));

    // Without the main window the call returns before it touches the combo, unlike the call
    // without a table. The five items are those of the last case, 103 and 106 to 109.
    mainWindow.reset();
    EXPECT_FALSE(AccountComboFill(&combo, TAccountKind::Any, false, true));
    EXPECT_EQ(Items(combo).size(), 5u) << "left as it was";
}

TEST_F(ClearingAccounts, ATrustAccountsNameSplitsAtItsFirstInnerColon) {
    OpenSession();
    AddAccounts();
    struct Case {
        std::int32_t account;
        bool split;
        const char* code;
        const char* shown;
        const char* name;
    };
    // A colon at either end doesn't split, and of several the first counts: "a:b:c" gives "a" and
    // "b:c". Blanks around both parts are trimmed. The shown form of "KVR/001/00000042" is its
    // number without leading zeros, 42, while "K1" has no such number and is shown whole.
    const Case cases[] = {
        {103, true, "K1", "K1", "ООО «Агроторг»"},
        {105, true, "KVR/001/00000042", "42", "ИП Петров"},
        {106, false, "", "", ""},  // ":x"
        {107, false, "", "", ""},  // "x:"
        {108, true, "a", "a", "b:c"},
        {109, false, "", "", ""},  // no name
        {101, false, "", "", ""},  // an own account
        {110, false, "", "", ""},  // inactive
        {999, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        // A refused split must empty the three strings, not just return false.
        std::string code = "x", shown = "x", name = "x";
        EXPECT_EQ(AccountTrustClient(c.account, code, shown, name), c.split);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(name, c.name);
        // The shorter calls have to agree with the full one in result and in text.
        EXPECT_EQ(AccountTrustClientCode(c.account, shown), c.split);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(AccountTrustClientName(c.account, name), c.split);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(ClearingAccounts, TheNameLookUpsLeaveTheStoredTablesCursorWhereTheHandlersPutIt) {
    OpenSession();
    auto accounts = AddAccounts();
    TClientDataSet& stored = *accounts->memoryTable;
    // The cursor is parked on a row that none of the look-ups below asks for, so one that moved
    // the stored table would end on another record.
    ASSERT_TRUE(stored.Locate("account", Variant(104)));
    const int at = stored.RecNo();
    std::string name, code, shown, client;
    AccountName(108, TAccountKind::Any, name);
    EXPECT_EQ(name, "a:b:c");
    EXPECT_TRUE(AccountTrustClient(103, code, shown, client));
    EXPECT_TRUE(AccountIsActive(101));
    // Both position and content are compared: the same record number with another account would
    // also be a change.
    EXPECT_EQ(stored.RecNo(), at);
    EXPECT_EQ(stored.FieldByName("account").AsInteger(), 104);
}

TEST_F(ClearingAccounts, WithoutAReadyTableOrTheMainWindowNothingIsFound) {
    // The same questions are put in each state, about accounts that would be found in a ready
    // table. The trader's right is false throughout, since this test adds no trader table.
    const auto expectNothing = [](const char* when) {
        std::string name, shown;
        EXPECT_FALSE(AccountIsActive(101)) << when;
        EXPECT_FALSE(AccountCheckKind(101, false)) << when;
        EXPECT_EQ(AccountOwnCount(), 0) << when;
        AccountName(101, TAccountKind::Any, name);
        EXPECT_EQ(name, kNotFound) << when;
        EXPECT_FALSE(AccountTrustClientCode(103, shown)) << when;
        EXPECT_FALSE(TraderAllAccounts(7)) << when;
    };
    // Runs before OpenSession, which is the single moment in this test without a store.
    expectNothing("no store");
    OpenSession();
    expectNothing("no tables");
    auto accounts = AddAccounts();
    // The rows are present and unchanged; the state alone has to keep readers away. The check
    // after switching back to Active shows that nothing else was missing.
    accounts->state.store(TTableState::Loading);
    expectNothing("a table being loaded");
    accounts->state.store(TTableState::Active);
    EXPECT_TRUE(AccountIsActive(101));
    // A table of the wrong shape is logged, not raised.
    tuz_database_xran()->delete_table(kGroup, "clr_tab_account");
    AddTable("clr_tab_account", {{"account", ftInteger}, {"name", ftString, 60}}, {{101, "Без статуса"}});
    expectNothing("no status field");
    mainWindow.reset();
    expectNothing("no main window");
}

TEST_F(ClearingAccounts, TheAllAccountsRightIsTheTradersYes) {
    OpenSession();
    // The right is an exact lower-case "y". A capital "Y", an empty field and the unknown trader 5
    // count as no.
    auto traders = AddTable("tor_tab_trader_br", {{"trader", ftInteger}, {"account_all", ftString, 1}},
                            {{1, "y"}, {2, "n"}, {3, "Y"}, {4, ""}});
    const struct {
        std::int32_t trader;
        bool all;
    } cases[] = {{1, true}, {2, false}, {3, false}, {4, false}, {5, false}};
    for (const auto& c : cases) EXPECT_EQ(TraderAllAccounts(c.trader), c.all) << c.trader;
    EXPECT_TRUE(ClonesReleased(*traders));

    // Installed as the answer for the main window's trading system.
    SetTraderAllAccountsSource(TraderAllAccountsOfTorg);
    // TraderAccountAll takes no number: it asks the installed source about the trader set here, so
    // changing this field is enough to change the answer.
    torg->trader = 1;
    EXPECT_TRUE(TraderAccountAll());
    torg->trader = 2;
    EXPECT_FALSE(TraderAccountAll());
    // The source is global and would otherwise stay installed for later tests.
    SetTraderAllAccountsSource(nullptr);
}

TEST_F(ClearingAccounts, TheClientBehindAnAccountComesFromTheMoneyPositions) {
    OpenSession();
    module = std::make_unique<TdatmodTorgClient>();
    set_torg_data_module(module.get());
    std::string number = "x", name = "x";
    // The module is there but its data set has not been created, so the old "x" must be replaced
    // by an empty string.
    AccountClientNumber(201, number);
    EXPECT_EQ(number, "") << "the positions are closed";

    TClientDataSet& positions = module->cdsMpozClient;
    positions.FieldDefs().Add("account", ftInteger, 0);
    positions.FieldDefs().Add("client", ftString, 24);
    positions.CreateDataSet();
    for (const auto& [account, client] : std::initializer_list<std::pair<int, const char*>>{
             {201, "KVR/001/00000042"},
             {202, "СЧЁТ/01/00000007"},  // a Cyrillic prefix is eight characters
             {203, "KVR/001/00000000"},
             {204, "KVR/001/"},
             {205, "KVR/001/0000004x"},
             {206, "K1"}})
        AddRow(positions, {account, client});
    // Names are keyed by the complete client code, not by the number cut from it.
    TClientDataSet& clients = module->cdsClientBr;
    clients.FieldDefs().Add("client", ftString, 24);
    clients.FieldDefs().Add("name", ftString, 60);
    clients.CreateDataSet();
    AddRow(clients, {"KVR/001/00000042", "ИП Петров"});
    AddRow(clients, {"K1", "ООО «Агроторг»"});

    struct Case {
        std::int32_t account;
        const char* number;
        const char* name;
    };
    // The number is what follows the eight-character prefix, without leading zeros:
    // "KVR/001/00000042" gives 42. Only zeros, nothing after the prefix, a letter among the digits
    // or a code shorter than the prefix give an empty number. "K1" still has a name, because the
    // name look-up uses the whole code.
    const Case cases[] = {
        {201, "42", "ИП Петров"},    {202, "7", ""}, {203, "", ""}, {204, "", ""}, {205, "", ""},
        {206, "", "ООО «Агроторг»"}, {299, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        AccountClientNumber(c.account, number);
        EXPECT_EQ(number, c.number);
        AccountClientName(c.account, name);
        EXPECT_EQ(name, c.name);
    }
    // Account 201 and its client are still in the tables; the missing window alone makes the name
    // empty.
    mainWindow.reset();
    AccountClientName(201, name);
    EXPECT_EQ(name, "") << "no main window";
}

}  // namespace
