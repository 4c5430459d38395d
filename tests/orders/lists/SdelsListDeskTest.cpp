// The deals list end to end: the demo trader's whole terminal on the order desk's demo day; a
// deal the desk makes of the trader's order comes into the open list through the terminal's own
// refreshes, with the trader as the buyer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "orders/lists/SdelsList.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"

namespace {

using orderdesk::kHungMs;
using orderdesk::OrderDeskDemoDay;

class SdelsListDesk : public OrderDeskDemoDay {
protected:
    void TearDown() override {
        if (list) list->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        terminal.reset();
        OrderDeskDemoDay::TearDown();
    }

    std::optional<demoday::Terminal> terminal;
    QPointer<Tfor_SdelsList> list;
};

// A buy of 2 at the best offer's 15300 meets it at the desk: the deal is listed as a purchase.
TEST_F(SdelsListDesk, ADealOfTheTradersOrderAppearsInTheOpenList) {
    terminal.emplace();
    ASSERT_NO_FATAL_FAILURE(Start(*terminal));
    list = new Tfor_SdelsList;
    list->PostCreateForm("NORMAL");
    list->show();
    list->acTableRefreshExecute();
    TClientDataSet& deals = list->frame_List_11->clidsCL1;
    const std::vector<std::string> before = Column(deals, "sdel");

    TWOXZav order = orderdesk::NewOrder('b', 2, 15300);
    char state = 0;
    std::string zav;
    order.SendZav(state, zav);
    ASSERT_FALSE(zav.empty());

    std::string added;
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        for (const std::string& sdel : Column(deals, "sdel"))
            if (std::find(before.begin(), before.end(), sdel) == before.end()) added = sdel;
        return !added.empty();
    })) << terminal->log.Dump();
    ASSERT_TRUE(deals.Locate("sdel", Variant(added)));
    EXPECT_EQ(deals.FieldByName("share").AsString(), "KRD-FCA-PSH401-EL1-NAV");
    EXPECT_EQ(list->CellText(deals, "VisOper"), "покуп");
}

}  // namespace
