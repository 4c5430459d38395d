// Order templates placed as orders end to end: a template kept in the template file, read back
// and written as a signed order call, reaches the test server's order desk with its 24 values;
// the checks before the call refuse what the order desk must never see.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTUtils.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"

namespace {

using namespace orderdesk;

// The template of the order, stored in the list and read back from it as the placing reads it.
TZavTData Stored(TZavTMainForm& form, const TWOXZav& order) {
    std::int32_t added = 0;
    form.AddZavTemplates(&order, "шаблон", added, 1);
    EXPECT_EQ(added, 1);
    TClientDataSet& ds = form.cdsZavT();
    ds.Last();
    TZavTData data;
    EXPECT_TRUE(GetZavTData(ds, data));
    return data;
}

TEST_F(OrderDeskDemoDay, ATemplateIsSentAsTheOrderItHoldsAndRefusedBeforeTheDeskWhenItsCheckFails) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    form.LoadSettings();
    ASSERT_TRUE(form.OpenDataSet(true));

    struct Case {
        const char* what;
        std::function<void(TWOXZav&)> change;
        int outcome;
        const char* error;
        const char* desk;  // what the desk takes; nullptr: no call reaches it
    };
    const Case cases[] = {
        {"a plain buy", [](TWOXZav&) {}, kZavWritePlaced, "",
         "'000/000/00000000','K1','PSH4','T','b',1,15250,'6','до ”обеда”',0,15250,'',0,0,0,'',"
         "'01','01','',0,0,'',0,'SID-7'"},
        {"type 1 sends no reverse price", [](TWOXZav& o) { o.tip_dop = '1'; }, kZavWritePlaced, "",
         "'000/000/00000000','K1','PSH4','T','b',1,15250,'1','до ”обеда”',0,0,'',0,0,0,'',"
         "'01','01','',0,0,'',0,'SID-7'"},
        {"no instrument", [](TWOXZav& o) { o.share.clear(); }, kZavWriteFailed, "oшибка : не выбран товар для заявки",
         nullptr},
        {"an unknown instrument", [](TWOXZav& o) { o.share = "NOPE"; }, kZavWriteFailed,
         "oшибка : SHARE_DATA T/NOPE = nil", nullptr},
        {"no client", [](TWOXZav& o) { o.subclient.clear(); }, kZavWriteFailed,
         "oшибка : не указан или неверно указан счет клиента", nullptr},
        {"no quantity", [](TWOXZav& o) { o.kolich = Currency{}; }, kZavWriteFailed, "oшибка : не задано количество",
         nullptr},
        {"no price", [](TWOXZav& o) { o.rsumm = Currency{}; }, kZavWriteFailed, "oшибка : не задана цена", nullptr},
        {"the price sent off the step while the entered one is on it",
         [](TWOXZav& o) { o.rsumm = Currency::FromInt(15251); }, kZavWriteFailed,
         "oшибка : цена не отвечает установленному шагу цены для товара", nullptr},
        {"above the day's bounds", [](TWOXZav& o) { o.summ = o.rsumm = Currency::FromInt(17000); }, kZavWriteFailed,
         "oшибка : цена выходит за границы min..max для этого товара", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWOXZav order = NewOrder('b', 1, 15250);
        order.prim = "до 'обеда'";
        c.change(order);
        TZavTData data = Stored(form, order);
        data.sid = "SID-7";
        const std::size_t calls = DeskCalls();
        std::string error = "previous";
        std::int32_t code = 5;
        EXPECT_EQ(ZavWriteWait(data, error, code), c.outcome) << terminal.log.Dump();
        EXPECT_EQ(error, c.error);
        if (c.desk) {
            EXPECT_EQ(DeskText(), c.desk);
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(DeskCalls(), calls);
            EXPECT_EQ(code, -1);
        }
    }
    // The template keeps its own note; only the call carries it cleaned.
    TClientDataSet& ds = form.cdsZavT();
    ds.First();
    EXPECT_EQ(ds.FieldByName("prim").AsString(), "до 'обеда'");
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts(0).front();
}

}  // namespace
