// The auction panels on the test application server's demo day, end to end: the demo trader's
// start makes the panels of the node's two auctions in the window's auction area, and the
// trading stream's notices after the start (the session's end, the addressed auction's state
// and its countdown), as the trading dispatch hands them to the data module, reach them through
// the module's timer and the windows' interface the main window answers.

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/logon/ClientLogon.h"
#include "shell/main/AucsForm.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/client_main.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

using demoday::Terminal;

using AucsDemoDay = demoday::AucsAreaFixture;

TEST_F(AucsDemoDay, TheNodesTwoAuctionsShowAndTheAddressedOneCountsDown) {
    Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
    ASSERT_TRUE(pumpFor(kHungMs, [] { return AucsPanelList().size() == 2; })) << terminal.log.Dump();
    EXPECT_GE(resizes, 1);
    TAucsForm* standard = aucs_form_find("MSK/EXW/АУК001", "1");
    TAucsForm* addressed = aucs_form_find("MSK/EXW/АУК002", "6");
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(addressed, nullptr);
    // The table's order, from the top.
    EXPECT_EQ(area.layout()->itemAt(0)->widget(), standard);
    EXPECT_EQ(area.layout()->itemAt(1)->widget(), addressed);
    EXPECT_EQ(standard->lblAucsMnem->text().toStdString(), "Пшеница 3 кл., поставка");

    // The addressed auction accepts the customer's orders and counts its 45 minutes down; the
    // session ends 50 minutes ahead.
    TTorgDataModule* module = torg_data_module();
    ASSERT_NE(module, nullptr);
    const auto notice = [&](const char* code, std::string text) {
        std::string kind = "mess", letter = code, servis = "TORG_COM/MAIN", none;
        ASSERT_TRUE(module->PutGetEvent('P', kind, letter, text, servis, none));
    };
    notice("K", "00:50:00~" + FormatDateTime("hh:nn:ss.zzz", ClockDateTime()));
    notice("R", "S~MSK/EXW/АУК002~6~0~5~");
    notice("R", "T~MSK/EXW/АУК002~6~+~0~45~0~");
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return addressed->CountdownRunning; })) << terminal.log.Dump();
    EXPECT_EQ(addressed->z_status, '5');
    EXPECT_TRUE(addressed->CountdownShown());
    const std::string started = addressed->pnAucsTimeout->text().toStdString();
    EXPECT_EQ(started.substr(0, 4), "00:4");
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return addressed->pnAucsTimeout->text().toStdString() != started; }));
    EXPECT_LT(addressed->TimeLeft, 45 * 60 / 86400.0);
    EXPECT_EQ(addressed->height(), 32);
    // The standard one is open, without a countdown.
    EXPECT_FALSE(standard->CountdownRunning);
    EXPECT_EQ(standard->z_status, '1');
    EXPECT_EQ(standard->pnAucsTimeout->text().toStdString(), "00:00:00");
    EXPECT_EQ(standard->height(), 32);
    const double minutesLeft = (terminal.main->SessionEndTime() - ClockDateTime()) * 24 * 60;
    EXPECT_GT(minutesLeft, 45);
    EXPECT_LE(minutesLeft, 50);
}

// The day played on the server's manual clock, over the link: it opens a minute after the
// server starts, once the terminal has logged on and made its panels.
class AucsLivingDay : public AucsDemoDay {
protected:
    void SetUp() override {
        model.Load("demo-day/model.list");
        day.emplace(model, appserver::ReadDayPlan("demo-day/day.plan"), appserver::DayMarket{},
                    clock.now() + std::chrono::minutes(1), appserver::DateTimeMs("2026-12-14 10:00:00"));
        server.PlayDay(*day, clock);
        AucsDemoDay::SetUp();
    }
    void TearDown() override {
        // The server's thread steps the day until it stops.
        server.Stop();
        AucsDemoDay::TearDown();
    }

    appserver::ManualDayClock clock;
    std::optional<appserver::DayEngine> day;
};

TEST_F(AucsLivingDay, TheDaysOpeningRunsTheStandardAuctionsCountdownAndTheSessionsEnd) {
    Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
    ASSERT_TRUE(pumpFor(kHungMs, [] { return AucsPanelList().size() == 2; })) << terminal.log.Dump();
    TAucsForm* standard = aucs_form_find("MSK/EXW/АУК001", "1");
    ASSERT_NE(standard, nullptr);
    EXPECT_FALSE(standard->CountdownRunning);

    clock.Advance(std::chrono::minutes(1));
    server.DayClockMoved();
    // The opening: the standard auction takes the customer's orders with 12 minutes left, and
    // the session ends an hour ahead.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return standard->CountdownRunning; })) << terminal.log.Dump();
    EXPECT_EQ(standard->z_status, '5');
    EXPECT_EQ(standard->pnAucsTimeout->text().toStdString().substr(0, 4), "00:1");
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return terminal.main->SessionEndTime() != 0; })) << terminal.log.Dump();
    const double minutesLeft = (terminal.main->SessionEndTime() - ClockDateTime()) * 24 * 60;
    EXPECT_GT(minutesLeft, 59);
    EXPECT_LE(minutesLeft, 60);
    // The addressed one waits for its opening.
    TAucsForm* addressed = aucs_form_find("MSK/EXW/АУК002", "6");
    ASSERT_NE(addressed, nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return addressed->z_status == '0'; })) << terminal.log.Dump();
    EXPECT_FALSE(addressed->CountdownRunning);
    // Every record of the day was taken: none was dropped for want of its crypto context.
    EXPECT_EQ(terminal.log.Containing("calculate_cripto_context"), 0) << terminal.log.Dump();
}

}  // namespace
