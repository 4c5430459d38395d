// The order object and the server instruction executor end to end: the demo trader's whole
// terminal logged on to the test server's demo day, whose order desk trusts the demo user's
// signing key as `make run` makes it. Orders go out signed as the terminal signs them, reach the
// desk with their 24 values, are matched or rest there, and come back into the local order
// table through the trading messages; the desk's scripted faults (scenarios/order-desk/) answer
// the next order call their way, and each is told in the box the trader would see.

#include "tests/shell/trading/OrderDeskDemoDay.h"

namespace {

using namespace orderdesk;

TEST_F(OrderDeskDemoDay, ANewOrderAndItsChangeReachTheDeskWithTheirValuesAndComeBackIntoTheOrderTable) {
    demoday::Terminal terminal;
    Start(terminal);

    // A buy below the day's best offer (8 at 15300): it rests. The note's apostrophes and
    // semicolon are sent cleaned.
    TWOXZav order = NewOrder('b', 1, 15250);
    order.prim = "до 'обеда'; срочно";
    char state = 0;
    std::string zav;
    order.SendZav(state, zav);
    ASSERT_EQ(zav.rfind("001/001/", 0), 0u) << zav << "\n" << terminal.log.Dump();
    EXPECT_EQ(state, '1');
    EXPECT_EQ(DeskText(),
              "'000/000/00000000','K1','KRD-FCA-PSH401-EL1-NAV','T','b',1.0000,15250.0000,'6','до ”обеда”, "
              "срочно',0,15250.0000,'',0,0,"
              "0.0000,'','01','01','',0,0,'',0,''");
    EXPECT_EQ(ZavRow(zav), "1|15250|1");

    // The change of its price and quantity keeps the number; the row shows it once the desk's
    // message has come.
    order.zav = zav;
    order.kolich = Currency::FromInt(3);
    order.rsumm = order.summ_obr = Currency::FromInt(15260);
    order.SendZav(state, zav);
    EXPECT_EQ(zav, order.zav);
    EXPECT_EQ(state, '1');
    EXPECT_EQ(
        DeskText(),
        "'" + order.zav +
            "','K1','KRD-FCA-PSH401-EL1-NAV','T','b',3.0000,15260.0000,'6','до ”обеда”, срочно',0,15260.0000,'',0,0,"
            "0.0000,'','01','01','',0,0,'',0,''");
    EXPECT_EQ(ZavRow(zav), "1|15260|3");
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts(0).front();
    EXPECT_EQ(terminal.log.Containing("SendZav"), 0) << terminal.log.Dump();
}

TEST_F(OrderDeskDemoDay, ADeletionSucceedsOnlyWhenTheRowTurnsWithdrawn) {
    demoday::Terminal terminal;
    Start(terminal);
    TWOXZav order = NewOrder('s', 2, 15400);
    char state = 0;
    std::string zav;
    order.SendZav(state, zav);
    ASSERT_FALSE(zav.empty()) << BoxTexts(0).front();

    std::string error = "previous";
    EXPECT_TRUE(DeleteZavByNum(zav, "15400", "2", error, false, true)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(DeskText(), "'" + zav + "'");
    EXPECT_EQ(ZavRow(zav).substr(0, 2), "n|");
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              "Подтвердите удаление заявки с номером\r\n" + zav + "\r\n\r\nцена\t=15400\r\nкол-во\t=2");
    EXPECT_EQ(boxes.Shown()[0].caption, "Запрос на удаление заявки");

    // Orders already in a final state are not sent: the withdrawn one, the executed one.
    struct Case {
        std::string zav;
        const char* error;
    };
    const Case cases[] = {{zav, "ZS:n"}, {"7011", "ZS:y"}};
    for (const Case& c : cases) {
        const std::size_t calls = DeskCalls();
        EXPECT_FALSE(DeleteZavByNum(c.zav, "", "", error, false, false)) << c.zav;
        EXPECT_EQ(error,
                  "DeleteZavByNum ERROR: DeleteZavByNum_1 " + std::string(c.error) + "\r\n\r\nЗаявка не была удалена");
        EXPECT_EQ(boxes.Shown().back().text, error);
        EXPECT_EQ(boxes.Shown().back().caption, "Удаление заявки " + c.zav);
        EXPECT_EQ(DeskCalls(), calls) << c.zav;
    }
}

TEST_F(OrderDeskDemoDay, EachAnswerOfTheDeskEndsTheSendItsWay) {
    demoday::Terminal terminal;
    Start(terminal);
    const std::string refused = "SendZav: ERROR\r\n";
    const std::string unchanged = "\r\n\r\nЗаявка не была изменена/добавлена";
    struct Case {
        const char* name;
        const char* script;  // the desk's scripted answer of the call; none: the desk's own
        TWOXZav order;
        bool waitForRow;
        std::string zav;  // "*": any number
        char state;
        std::string box;
    };
    TWOXZav executedChange = NewOrder('b', 2, 15300);
    executedChange.zav = "7011";
    const Case cases[] = {
        // The best offer's 8 at 15300 meet a buy of 2: the desk's deal, then the order withdrawn.
        {"matched at once by the desk", nullptr, NewOrder('b', 2, 15300), true, "*", 'y', ""},
        {"executed at once", "order-desk/fault-executed", NewOrder('b', 1, 15300), true, "7012", 'y', ""},
        {"withdrawn without a deal", "order-desk/fault-withdrawn", NewOrder('s', 1, 13500), true, "", 'n',
         refused + "SynchroZavData_2 ZS:n" + unchanged},
        {"withdrawn, the row not awaited", "order-desk/fault-withdrawn", NewOrder('s', 1, 13500), false, "7013", 'n',
         ""},
        {"a change of an executed order", nullptr, executedChange, true, "", 0,
         refused + "SynchroZavData_1 ZS:y" + unchanged},
        {"refused", "order-desk/fault-error", NewOrder('b', 1, 15000), true, "", 0,
         refused + "Заявка не принята: торги по инструменту приостановлены" + unchanged},
        {"no order number", "order-desk/fault-nozav", NewOrder('b', 1, 15000), true, "", 0,
         refused + "не возвращен номер заявки" + unchanged},
        {"no state", "order-desk/fault-nostate", NewOrder('b', 1, 15000), true, "", 0,
         refused + "не возвращено состояние заявки" + unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script) server.Load(appserver::LoadScenario(c.script));
        TorgClientParams.waitforbackread = c.waitForRow;
        const std::size_t shown = boxes.Shown().size();
        TWOXZav order = c.order;
        char state = 0;
        std::string zav = "previous";
        order.SendZav(state, zav);
        if (c.zav == "*")
            EXPECT_EQ(zav.rfind("001/001/", 0), 0u) << zav;
        else
            EXPECT_EQ(zav, c.zav);
        EXPECT_EQ(state, c.state);
        const std::vector<std::string> boxTexts = BoxTexts(shown);
        if (c.box.empty()) {
            EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
            continue;
        }
        ASSERT_EQ(boxTexts.size(), 1u);
        EXPECT_EQ(boxTexts[0], c.box);
        EXPECT_EQ(boxes.Shown().back().caption, kOrderCaption);
    }
    TorgClientParams.waitforbackread = true;
    // The order matched by the desk is withdrawn in the local table with its deal; once the table
    // is read again from the server (its periodic refresh may come first on a slow machine) the
    // row is the server's own, executed.
    const std::vector<appserver::DeskEntry> received = desk->Received();
    ASSERT_FALSE(received.empty());
    const std::string matched = received.front().zav;
    const auto final = [&] {
        const std::string row = ZavRow(matched);
        return (row.rfind("n|", 0) == 0 || row.rfind("y|", 0) == 0) && ZavHasDeal(matched);
    };
    ASSERT_TRUE(pumpFor(kHungMs, final)) << ZavRow(matched) << "\n" << terminal.log.Dump();
    EXPECT_EQ(received.front().state, "y");
    EXPECT_TRUE(server.Snapshot().Logged("стол заявок: art_sp_zavedit_broc: " + matched + " y"));
}

TEST_F(OrderDeskDemoDay, AnUnansweredSendStoppedByTheUserWarnsThatItsOutcomeIsUnknown) {
    demoday::Terminal terminal;
    Start(terminal);
    server.Load(appserver::LoadScenario("order-desk/fault-silent"));
    // The request's wait window shows after 5 s; the trader stops it at its first tick.
    dialogs.StopWaitAfterTickers(1);
    TWOXZav order = NewOrder('b', 1, 15000);
    char state = 0;
    std::string zav = "previous";
    order.SendZav(state, zav);
    EXPECT_EQ(zav, "");
    EXPECT_EQ(state, 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              "SendZav: ERROR\r\niRes=-200\r\n\r\nИсход неизвестен: заявка могла поступить на биржу. "
              "Проверьте список заявок");
    EXPECT_EQ(boxes.Shown()[0].caption, kOrderCaption);
    EXPECT_EQ(DeskCalls(), 0u) << "the silent answer was the script's";
}

TEST_F(OrderDeskDemoDay, TheExecutorCallsTheServersProceduresAndReadsTheirAnswers) {
    demoday::Terminal terminal;
    Start(terminal);
    server.Load(appserver::LoadScenario("order-desk/echo"));
    server.Load(appserver::LoadScenario("order-desk/admin"));

    // The echo answers the argument text as it came: a skipped object leaves no trace.
    const std::vector<TInstrValue> values{TInstrChar{"a"}, std::int32_t{5}, TInstrSkipped{}, Currency::FromRaw(25000),
                                          true};
    struct Case {
        const char* wanted;
        Variant answered;
    };
    const Case cases[] = {
        {"args", Variant("'a',5,2.5,1")},
        {"named", Variant(std::int32_t{42})},
        {"absent", Variant()},
    };
    for (const Case& c : cases) {
        std::int32_t code = -5;
        Variant value(c.wanted);
        std::string error = "previous";
        EXPECT_TRUE(ExecInstruction("art_sp_echo", values, 4, code, value, true, error, false, false)) << c.wanted;
        EXPECT_EQ(code, 0) << c.wanted;
        EXPECT_EQ(error, "") << c.wanted;
        EXPECT_EQ(value.ToString(), c.answered.ToString()) << c.wanted;
        EXPECT_EQ(value.IsEmpty(), c.answered.IsEmpty()) << c.wanted;
    }
    // Without waiting: the request's number.
    std::int32_t code = 0;
    std::string error;
    EXPECT_TRUE(PostInstrErr("art_sp_echo", values, 1, code, error, false)) << error;
    EXPECT_GT(code, 0);

    // The administrators' procedure goes unsigned, its argument text as given.
    EXPECT_TRUE(TraderClientAdminProc("tor_sp_set_money_client", "'K1',100000"));
    const appserver::Journal journal = server.Snapshot();
    bool unsigned_ = false;
    for (const appserver::RequestFields& r : journal.requests)
        unsigned_ = unsigned_ || (r.table == "tor_sp_set_money_client" && r.param == "'K1',100000");
    EXPECT_TRUE(unsigned_);
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts(0).front();

    EXPECT_FALSE(TraderClientAdminProc("tor_sp_none", "'K1'"));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              "TraderClientAdminProc ERROR: Не найдена таблица tor_sp_none\r\nЗапрос не был исполнен");
    EXPECT_EQ(boxes.Shown()[0].caption, "Запрос tor_sp_none 'K1'");
}

}  // namespace
