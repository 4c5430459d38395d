/*
 * Checks how the trade-table routines find a table, answer for rights and switches, and look up
 * currencies and accounts, and what they return when the session is incomplete. The routines get
 * no session argument: they find the store, the main window and the current system's code in
 * global state, so the tests build that state step by step and then call them. Table rows come
 * from AddTable, while rights and flags are written straight into the torg record. Message boxes
 * and log lines are captured by members of the fixture, which lets a test compare them as text.
 */
#include "ui/controls/TradeTables.h"

#include "foundation/MessageDialogs.h"
#include "tests/session/TorgFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/controls/TradeSession.h"
#include "ui/controls/PriceDigits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torgfixtures::kGroup;

class TradeTables : public TradeSession {
protected:
    // From here on message requests go to the scripted dialogs, which record each request, so a
    // failing check can be compared by text and buttons.
    void SetUp() override {
        TradeSession::SetUp();
        SetMessageDialogs(&dialogs);
    }
    // The dialogs belong to this fixture and the trader source can hold a reference to it, so both
    // are unhooked while the members still exist. The base TearDown comes last because it drops
    // the trading system and the store.
    void TearDown() override {
        SetMessageDialogs(nullptr);
        SetTraderAllAccountsSource(nullptr);
        TradeSession::TearDown();
    }

    LogLines log;
    TScriptedMessageDialogs dialogs;
};

// The same set of answers is expected at two stages: with no store, and with a store that has
// neither a trading system nor a main window. A third stage adds both the system and a table, and
// the missing main window alone still keeps the table from being found.
TEST_F(TradeTables, WithoutTheStoreOrTheMainWindowEveryAnswerIsNeutral) {
    // The outputs start with recognisable values, so the checks tell an untouched output from an
    // overwritten one: the list must still hold "kept", while the code must lose its "x" and the
    // rate must change from 0 to the default 7 passed in.
    const auto expectNeutral = [&](const char* when) {
        TClientDataSet clone;
        std::vector<std::string> list{"kept"};
        std::vector<bool> mask;
        double rate = 0;
        std::string code = "x";
        EXPECT_EQ(FindTradeTable("tor_tab_share", false), nullptr) << when;
        EXPECT_FALSE(OpenTradeTableClone("tor_tab_share", &clone)) << when;
        EXPECT_FALSE(CloseTradeTableClone("tor_tab_share", &clone)) << when;
        EXPECT_EQ(CountClientBr(), 0) << when;
        EXPECT_EQ(GetVidoplName("A"), "*** не найден ***") << when;
        EXPECT_FALSE(FillValutList(list)) << when;
        EXPECT_EQ(list, std::vector<std::string>{"kept"}) << when;
        EXPECT_FALSE(GetValutCurs("USD|Доллар", 7, code, rate)) << when;
        EXPECT_EQ(code, "") << when;
        EXPECT_EQ(rate, 7) << when;
        EXPECT_EQ(FindClearingAccount("B1", "B1", "S"), -1) << when;
        EXPECT_FALSE(GetMoneyFieldMask("tor_tab_share", nullptr, mask)) << when;
        // Neutral does not mean false throughout: inform mode, the absence of the T object and the
        // permission for quotes are answered with true when there is no system to ask.
        EXPECT_TRUE(IsInformMode()) << when;
        EXPECT_FALSE(GetVbSdelFlag()) << when;
        EXPECT_TRUE(NoTObjectFlag()) << when;
        EXPECT_EQ(GetCurTorgVyzel(), "") << when;
        EXPECT_EQ(TorgRubUsd(3), 3) << when;
        EXPECT_FALSE(IsAdminClient()) << when;
        EXPECT_FALSE(IsAdminMoney()) << when;
        EXPECT_TRUE(CotirAllowed()) << when;
        EXPECT_FALSE(TraderAccountAll()) << when;
    };
    // With no source set and no main window the current system's code is a question mark.
    EXPECT_EQ(cur_torg_system_get(), "?");
    expectNeutral("no store");
    xran_create([](const TStoreEvent&) {}, nullptr);
    expectNeutral("store without trading systems or main window");
    // The table exists and is active now, so a null result can only come from the missing main
    // window, without which the current system stays unknown.
    torg = torgfixtures::MakeTradingSystem(kGroup);
    AddTable("tor_tab_share", {{"share", ftString, 12}}, {{"S1"}});
    EXPECT_EQ(FindTradeTable("tor_tab_share", false), nullptr) << "no main window";
    EXPECT_FALSE(IsAdminClient());
    EXPECT_TRUE(CotirAllowed());
}

// Covers the three reasons for a null table: a clone asked of a table that is not kept in memory,
// a table still loading, and an unknown name. The Check routines built on the same search also
// tell the user.
TEST_F(TradeTables, TheCloneFlagAsksForAMemoryTable) {
    OpenSession();
    auto memory = AddTable("tor_tab_share", {{"share", ftString, 12}}, {{"S1"}});
    auto local = AddTable("tor_tab_sdel", {{"share", ftString, 12}}, {});
    // Turns the table into a local one: it is still found without the clone flag, but with the
    // flag the search gives null.
    local->tip_xran = 2;
    auto loading = AddTable("tor_tab_zav", {{"share", ftString, 12}}, {});
    // A table in the Loading state is not handed out, even when no clone is asked for.
    loading->state.store(TTableState::Loading);
    const struct Case {
        const char* name;
        bool clone;
        Td_table_description* expect;
    } cases[] = {
        {"tor_tab_share", false, memory.get()}, {"tor_tab_share", true, memory.get()},
        {"tor_tab_sdel", false, local.get()},   {"tor_tab_sdel", true, nullptr},
        {"tor_tab_zav", false, nullptr},        {"tor_tab_none", false, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(FindTradeTable(c.name, c.clone).get(), c.expect) << c.name << c.clone;
    EXPECT_TRUE(TableReady(memory.get()));
    EXPECT_FALSE(TableReady(local.get()));  // a local table without its dataset
    EXPECT_TRUE(TableNotLoaded(local.get()));
    EXPECT_FALSE(TableNotLoaded(memory.get()));

    // Successful checks stay silent. Of these four calls only the second and the third fail, which
    // is why exactly two dialogs are recorded below, in that order.
    EXPECT_TRUE(CheckTradeTable("tor_tab_share", true));
    EXPECT_FALSE(CheckTradeTable("tor_tab_sdel", true));
    EXPECT_FALSE(CheckTablesInitialized("Заявки"));
    mainWindow->SetTablesInitDone(true);
    EXPECT_TRUE(CheckTablesInitialized("Заявки"));
    const std::vector<TMessageDlgRequest> asked = dialogs.Asked();
    // An ASSERT, because the entries are indexed right after it and a shorter list would be read
    // past its end.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Не найдена таблица tor_tab_sdel");
    EXPECT_EQ(asked[1].text, "Не проинициализированы таблицы\r\nЗаявки");
    EXPECT_EQ(asked[1].type, TMsgDlgType::mtError);
    EXPECT_EQ(asked[1].buttons, mbOK);

    // One data set serves both attempts: it is opened on the memory table, closed again, and then
    // refused for the local table, which cannot be cloned.
    TClientDataSet clone;
    ASSERT_TRUE(OpenTradeTableClone("tor_tab_share", &clone));
    EXPECT_EQ(clone.RecordCount(), 1);
    EXPECT_TRUE(CloseTradeTableClone("tor_tab_share", &clone));
    EXPECT_FALSE(OpenTradeTableClone("tor_tab_sdel", &clone));
}

// The rights are compared exactly with a small "y", so "Y", "yy" and "y " with a blank all fail.
// Quotes are allowed as soon as either of cotirall and cotirbest is set.
TEST_F(TradeTables, RightsAndSwitchesOfTheTradingSystems) {
    OpenSession();
    const struct Case {
        const char* adminClient;
        const char* adminMoney;
        bool cotirall, cotirbest;
        bool isAdminClient, isAdminMoney, cotirAllowed;
    } cases[] = {
        {"y", "n", false, false, true, false, false},
        {"Y", "y", true, false, false, true, true},  // the capital does not grant
        {"", "Y", false, true, false, false, true},
        {"yy", "y ", true, true, false, false, true},
    };
    for (const Case& c : cases) {
        torg->admin_client = c.adminClient;
        torg->admin_money = c.adminMoney;
        torg->cotirall = c.cotirall;
        torg->cotirbest = c.cotirbest;
        EXPECT_EQ(IsAdminClient(), c.isAdminClient) << c.adminClient;
        EXPECT_EQ(IsAdminMoney(), c.isAdminMoney) << c.adminMoney;
        EXPECT_EQ(CotirAllowed(), c.cotirAllowed) << c.cotirall << c.cotirbest;
    }

    // The switches: the second flag of each pair counts only with the first.
    torg->s_inform = false;
    // s_vb_sdel is set while vb_sdel is not, so GetSVbSdelFlag must answer false. For the T object
    // both flags are set, and GetSTObjectFlag answers true.
    torg->vyzel = "УЗЕЛ1";
    torg->vb_sdel = false;
    torg->s_vb_sdel = true;
    torg->t_object = true;
    torg->s_t_object = true;
    torg->RUB_USD = 92.5;
    // GetInformMode also hands back the trading system it looked at, so the caller need not search
    // for it again.
    TApserv_internal_data_item* got = nullptr;
    EXPECT_FALSE(GetInformMode(got));
    EXPECT_EQ(got, torg);
    EXPECT_EQ(GetCurTorgVyzel(), "УЗЕЛ1");
    EXPECT_FALSE(GetVbSdelFlag());
    EXPECT_FALSE(GetSVbSdelFlag());
    EXPECT_TRUE(GetTObjectFlag());
    EXPECT_FALSE(NoTObjectFlag());
    EXPECT_TRUE(GetSTObjectFlag());
    // TorgRubUsd is plugged in as the source of the general rate function: the result is the
    // system's 92.5 and not the default 1.
    SetRubUsdSource(TorgRubUsd);
    EXPECT_EQ(GetRubUsd(1), 92.5);

    EXPECT_FALSE(TraderAccountAll());  // nobody answers yet
    // The source is called with the current trading system, and comparing addresses proves that it
    // is the very record held by the session.
    SetTraderAllAccountsSource([&](TApserv_internal_data_item& item) { return &item == torg; });
    EXPECT_TRUE(TraderAccountAll());

    // A main window on a code no trading system has: nobody restricts the quotes.
    set_cur_torg_system_source([] { return std::string("OTHER"); });
    // The trader source is still installed here, yet the answer falls back to false because no
    // system matches the code. Restrictions vanish along with the system, and so do the rights.
    EXPECT_TRUE(CotirAllowed());
    EXPECT_FALSE(IsAdminMoney());
    EXPECT_FALSE(TraderAccountAll());
}

// The lookup goes from the most specific rule to the most general and takes a default only when
// exactly one row fits. For a client, the depository table comes first, then the broker's default
// client account, then the broker's own default. Within a rule, an exact session goes before a
// list containing it, and that before "*".
TEST_F(TradeTables, ClearingAccountsFollowTheRulesInTheirOrder) {
    OpenSession();
    // Rows with tip 1 are the brokers' own accounts and those with tip 2 the clients'; tip_def 1
    // marks a default. Account 20 has status "0" and so counts as not active.
    auto accounts = AddTable("clr_tab_account",
                             {{"account", ftInteger},
                              {"status", ftString, 1},
                              {"brocer", ftString, 12},
                              {"tip", ftInteger},
                              {"tip_def", ftInteger},
                              {"session", ftString, 10}},
                             {
                                 {10, "1", "B1", 1, 1, "S"},  // two own defaults of S: neither is taken
                                 {11, "1", "B1", 1, 1, "S"},
                                 {13, "1", "B1", 1, 1, "*"},
                                 {14, "1", "B1", 1, 1, "PQR"},
                                 {20, "0", "B1", 2, 0, "S"},
                                 {21, "1", "B1", 2, 0, "S"},
                                 {22, "1", "B1", 2, 0, "T"},
                                 {30, "1", "B1", 2, 1, "S"},
                                 {40, "1", "B'3", 1, 1, "S"},
                                 {41, "1", "B'3", 2, 0, "S"},
                             });
    // Links a client to an account number per session. The number must also be found among the
    // active accounts: C7 leads to 20, which is inactive, so the answer is -1 although default 30
    // would fit.
    auto depo = AddTable("clr_tab_account_depo",
                         {{"account", ftInteger},
                          {"status", ftString, 1},
                          {"brocer", ftString, 12},
                          {"client", ftString, 12},
                          {"session", ftString, 10}},
                         {
                             {20, "1", "B1", "C7", "S"},
                             {21, "1", "B1", "C8", "S"},
                             {22, "1", "B1", "C9", "*"},
                             {41, "1", "B'3", "C'Q", "S"},
                         });
    const struct Case {
        const char* broker;
        const char* client;
        const char* session;
        std::int32_t account;
    } cases[] = {
        {"B1", "C7", "S", -1},    // its depository account is not active: no other rule is tried
        {"B1", "C8", "S", 21},    // the client's depository account of the session
        {"B1", "C9", "T", 22},    // ... of every session
        {"B1", "C5", "S", 30},    // the broker's default client account of the session
        {"B1", "C6", "Z", 13},    // then the broker's own default account of every session
        {"B1", "B1", "S", 13},    // two defaults of S, S among several fails too: every session
        {"B1", "B1", "Q", 14},    // S among several sessions
        {"B2", "B2", "S", -1},    // nothing at all
        {"B2", "C1", "S", -1},    //
        {"B'3", "B'3", "S", 40},  // quotes in the codes
        {"B'3", "C'Q", "S", 41},  //
        {"", "C8", "S", -1},      // no broker
        {"B1", "", "S", -1},      // no client
        {"B1", "C8", "", -1},     // no session
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindClearingAccount(c.broker, c.client, c.session), c.account)
            << c.broker << " " << c.client << " " << c.session;
    // A failed lookup leaves one log line naming broker, client and session, so it can be traced
    // without a dialog.
    EXPECT_EQ(log.Containing("FindClearingAccount: не найден счёт: brocer=B2 client=C1 session=S"), 1) << log.Dump();
    // The lookups must give back the clones they open: after all the cases every cursor slot of
    // both tables is null again.
    for (const auto* t : {accounts.get(), depo.get()})
        for (const TClientDataSet* cursor : t->cloneCursors) EXPECT_EQ(cursor, nullptr) << t->name;

    // The same call gave 14 above. An empty depository table ends the lookup even for the broker's
    // own account, which does not need a row from it.
    depo->memoryTable->EmptyDataSet();
    EXPECT_EQ(FindClearingAccount("B1", "B1", "Q"), -1);  // the depository table holds nothing
}

// The kind of payment is matched as a whole: the two-letter "AН" finds nothing, although both of
// its letters exist as separate rows.
TEST_F(TradeTables, ReferenceLookUps) {
    OpenSession();
    AddTable("tor_tab_vidopl", {{"vidopl", ftString, 2}, {"name", ftString, 40}},
             {{"A", "Предоплата"}, {"Н", "Наличные"}});
    // The rows carry the untidy cases: blanks around code and name, a null rate and a blank code.
    // The list trims the first two, keeps the row without a rate and leaves out the blank code.
    AddTable("spr_tab_valut", {{"valut", ftString, 10}, {"name", ftString, 40}, {"curs", ftFloat}},
             {{"usd", " Доллар США ", 92.5}, {"RUB ", "Рубль", Variant()}, {"  ", "пусто", 1.0}});
    AddTable("dep_tab_client_br", {{"client", ftString, 12}}, {{"C1"}, {"C2"}});

    const struct {
        const char* letter;
        const char* name;
    } kinds[] = {{"A", "Предоплата"},        {"Н", "Наличные"},         {"Z", "*** не найден ***"},
                 {"#", "*** не найден ***"}, {"", "*** не найден ***"}, {"AН", "*** не найден ***"}};
    for (const auto& k : kinds) EXPECT_EQ(GetVidoplName(k.letter), k.name) << k.letter;

    // On success the old contents are replaced, not added to.
    std::vector<std::string> list{"old"};
    ASSERT_TRUE(FillValutList(list));
    EXPECT_EQ(list, (std::vector<std::string>{"usd|Доллар США", "RUB|Рубль"}));
    std::string code;
    double rate = 0;
    // Only the part before the bar is used, trimmed and compared without regard to case. The code
    // comes back as the table spells it, so " USD " gives "usd".
    EXPECT_TRUE(GetValutCurs(" USD | Доллар", 7, code, rate));
    EXPECT_EQ(code, "usd");
    EXPECT_EQ(rate, 92.5);
    // code and rate still hold the previous result, so this also shows that a miss overwrites
    // both, the rate with the default.
    EXPECT_FALSE(GetValutCurs("EUR|Евро", 7, code, rate));
    EXPECT_EQ(code, "");
    EXPECT_EQ(rate, 7);
    EXPECT_TRUE(GetValutCursEx("usd", 7, rate));
    EXPECT_EQ(rate, 92.5);
    EXPECT_EQ(CountClientBr(), 2);
}

// The mask has one entry per field, in field order, and the table name decides which currency
// fields are marked. All four fields are ftCurrency, yet tor_tab_mpoz marks only Summ and ob_prix.
// The upper-case TOR_TAB_SHARE shows that case is ignored.
TEST_F(TradeTables, MoneyFieldsByTable) {
    auto ds =
        NewDataSet({{"Summ", ftCurrency}, {"nominal", ftCurrency}, {"ob_prix", ftCurrency}, {"m_open", ftCurrency}});
    const struct Case {
        const char* table;
        std::vector<bool> mask;
    } cases[] = {
        {"TOR_TAB_SHARE", {false, true, false, false}}, {"tor_tab_cen_day", {false, false, false, true}},
        {"tor_tab_mpoz", {true, false, true, false}},   {"tor_tab_spoz", {false, false, true, false}},
        {"tor_tab_sdel", {true, false, false, false}},
    };
    std::vector<bool> mask;
    for (const Case& c : cases) {
        EXPECT_TRUE(GetMoneyFieldMask(c.table, ds.get(), mask)) << c.table;
        EXPECT_EQ(mask, c.mask) << c.table;
    }
    // A closed data set gives false and also empties the mask, so a caller cannot go on using the
    // one from the table before.
    ds->Close();
    EXPECT_FALSE(GetMoneyFieldMask("tor_tab_sdel", ds.get(), mask));
    EXPECT_TRUE(mask.empty());
}

}  // namespace
