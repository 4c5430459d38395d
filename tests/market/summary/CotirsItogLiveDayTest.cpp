// The day's market played fast into the demo trader's terminal, offscreen: the summary quotes of
// the wheat, whose market moves, stay equal to the levels of its quote book through every record
// (each state the terminal passes through while the records come), and its deals and price charts
// hold the day's rows the terminal holds and take each deal the market makes as it comes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/MessageStats.h"
#include "market/charts/dated/ShareCensForm.h"
#include "market/charts/dated/ShareSdelsForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "session/store/d_server.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/market/quotes/LadderCheck.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/ClientState.h"

namespace {

using orderdesk::kHungMs;

const TTorgChar kT = TTorgChar::Ascii('T');
// Wheat of the 4th class: the market moves it.
const std::string kWheat = "KRD-FCA-PSH401-EL1-NAV";
constexpr int kRate = 40;  // the market's records a second

// The day dated the day it is played, its market at kRate on a manual clock from the machine's
// time now, so that the test moves the day on when it wants.
class MarketLiveDay : public orderdesk::OrderDeskDemoDay {
protected:
    MarketLiveDay() { calendar = {&clock, clock.now(), appserver::ServerWallNow()}; }
    void BeforeServe() override {
        model.MoveToDay(calendar.startWall / appserver::kMsPerDay * appserver::kMsPerDay);
        model.UseCalendar(calendar);
        appserver::DayMarket market;
        market.rate = kRate;
        day.emplace(model, appserver::ReadDayPlan("demo-day/day.plan"), market, calendar.start, calendar.startWall,
                    desk.get());
        server.PlayDay(*day, clock);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        server.Stop();  // the server's thread steps the day until it stops
        orderdesk::OrderDeskDemoDay::TearDown();
    }

    // Moves the day on and waits until the server has sent what fell due.
    void Play(std::chrono::seconds by) {
        clock.Advance(by);
        played += by;
        server.DayClockMoved();
        ASSERT_TRUE(server.WaitUntil([&](const appserver::Journal& j) { return j.dayPlayedTo >= clock.now(); }));
    }
    // The market's records sent from the day's opening until now.
    std::int64_t MarketRecords() const { return played.count() * kRate; }

    appserver::ManualDayClock clock;
    std::optional<appserver::DayEngine> day;
    std::chrono::seconds played{0};
};

TEST_F(MarketLiveDay, TheSummaryLadderEqualsTheBookThroughThePlayedMarketAndTheDatedChartsTakeItsDeals) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal));
    OpenCotirsWindow('I', "T", kWheat);
    Tfor_TorgCotirsItog* summary = nullptr;
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        for (Tfor_TorgCotirsItog* w : CotirsItogWindows())
            if (w->Share() == kWheat && w->Book() && w->isVisible()) summary = w;
        return summary && summary->View().RecordCount() > 0;
    })) << terminal.log.Dump();
    const double today = DateOf(ClockDateTime());
    auto* deals = qobject_cast<TShareSdelsForm*>(ShowShareSdelsChart(kT, kWheat));
    auto* prices = qobject_cast<TShareCensForm*>(ShowShareCensChart(kT, kWheat));
    ASSERT_TRUE(deals && prices) << terminal.log.Dump();
    // The days of the wheat the terminal holds, none saved yet: every one ("весь период").
    EXPECT_GT(orderdesk::ReplicaShareRows("tor_tab_cen_day", kWheat, 0), 1);
    EXPECT_EQ(static_cast<int>(prices->Rows().size()), orderdesk::ReplicaShareRows("tor_tab_cen_day", kWheat, 0));
    EXPECT_EQ(static_cast<int>(deals->Rows().size()), orderdesk::ReplicaShareRows("tor_tab_sdel_all", kWheat, today));
    const std::size_t dealsBefore = deals->Rows().size();

    // Every state the terminal passes through while the market's records come, until it has
    // received at least as many messages as the market sent records.
    const std::int32_t before = MessageStats.received;
    int steps = 0;
    for (; steps < 30; ++steps) {
        ASSERT_NO_FATAL_FAILURE(Play(std::chrono::seconds(2)));
        ::testing::AssertionResult equal = ::testing::AssertionSuccess();
        ASSERT_TRUE(pumpFor(kHungMs, [&] {
            TCotirWindow_abstract* book = summary->Book();
            if (book && book->load_state == 3) equal = quotebook::LadderEqualsBook(*book, &summary->View());
            return !equal || MessageStats.received - before >= MarketRecords();
        })) << terminal.log.Dump();
        ASSERT_TRUE(equal) << "after " << MessageStats.received - before << " messages";
    }
    // The deals the market made today, each in the chart as it came.
    EXPECT_TRUE(pumpFor(kHungMs,
                        [&] {
                            return static_cast<int>(deals->Rows().size()) ==
                                   orderdesk::ReplicaShareRows("tor_tab_sdel_all", kWheat, today);
                        }))
        << deals->Rows().size() << " " << orderdesk::ReplicaShareRows("tor_tab_sdel_all", kWheat, today);
    EXPECT_GT(deals->Rows().size(), dealsBefore);
    EXPECT_TRUE(deals->Line1->Active());
}

}  // namespace
