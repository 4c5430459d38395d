// The deal-messages window in a terminal logged on to the order desk's demo day: a deal the desk
// makes of the trader's order, once the store has saved its deals table, is the day's deal the
// window shows for the instrument, once.

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/SharesStore.h"
#include "platform/Clock.h"
#include "refdata/messages/MessagesPanel.h"
#include "session/store/d_server.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
const TTorgChar kT = TTorgChar::Ascii('T');
// An instrument of the demo day with a standing offer and no deals of its own.
const std::string kShare = "RST-EXW-YACH01-EL1-MSH";

// The times ("hh:nn") of the instrument's deals of the day the program's clock gives, in the
// replica of tor_tab_sdel_all.
std::vector<std::string> DayDealTimes(const std::string& share) {
    std::vector<std::string> times;
    const std::shared_ptr<Td_table_description> t = orderdesk::ReplicaTable("tor_tab_sdel_all");
    if (!t || !t->has_dataset()) return times;
    const TDateTime today = DateOf(ClockDateTime());
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    TClientDataSet deals;
    deals.CloneCursor(*t->get_dataset(), true);
    deals.SetIndexFieldNames("dat");
    for (deals.First(); !deals.Eof(); deals.Next())
        if (deals.FieldByName("share").AsString() == share && deals.FieldByName("session").AsString() == "T" &&
            DateOf(deals.FieldByName("dat").AsDateTime()) == today)
            times.push_back(FormatDateTime("hh\":\"nn", deals.FieldByName("dat").AsDateTime()));
    return times;
}

class ShareMsgsDesk : public orderdesk::OrderDeskDemoDay {};

TEST_F(ShareMsgsDesk, ADeskDealIsTheDaysDealOfTheDealMessagesWindow) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal));
    // The instruments loaded, as every market window needs.
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [module] {
        return module->cdsShares.Active() && module->cdsShares.RecordCount() > 0;
    })) << terminal.log.Dump();
    ASSERT_TRUE(DayDealTimes(kShare).empty()) << "the demo day's deals are of another day";

    // The elevator's offer of 300 at 13400 meets a buy of 2: the desk's deal.
    TWOXZav order = orderdesk::NewOrder('b', 2, 13400);
    order.share = kShare;
    char state = 0;
    std::string zav;
    order.SendZav(state, zav);
    ASSERT_EQ(state, 'y') << zav;
    ASSERT_TRUE(pumpFor(kHungMs, [] { return !DayDealTimes(kShare).empty(); })) << terminal.log.Dump();
    const std::vector<std::string> times = DayDealTimes(kShare);
    // The deal's message handled: the messages window passes it on to the instrument's deal-message
    // window, made (hidden) for it, which takes the message's line.
    ASSERT_TRUE(pumpFor(kHungMs, [] {
        const Tfor_MessagesPanel* panel = MessagesPanelInstance();
        return panel && panel->LB_Sdel->count() > 0;
    })) << terminal.log.Dump();
    // As at the end of work: the store saves its tables, the deals among them.
    tuz_database_xran()->save_tables();

    auto* w = qobject_cast<TShareMsgsForm*>(ShowShareMsgs(kT, kShare));
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle().toStdString().rfind("Сообщения о сделках:  T/" + kShare, 0), 0u);
    const std::vector<std::string> lines = w->Lines();
    ASSERT_EQ(lines.size(), times.size()) << terminal.log.Dump();
    // The desk's deal of 2, at its time, once.
    EXPECT_NE(lines.back().find(times.back()), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(", 2 ("), std::string::npos) << lines.back();
    EXPECT_EQ(w->LB_ShareMsgs->currentRow(), static_cast<int>(lines.size()) - 1);
}

}  // namespace
