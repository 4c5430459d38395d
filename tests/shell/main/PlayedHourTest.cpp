// The demo day's whole hour as a trader plays it on a display, offscreen: the terminal on its
// main window, logged on to the test server whose market plays the day on a manual clock, with
// the trading windows open (current and summary quotes, the three charts and the deal messages
// of a moving instrument, the orders, deals and positions lists, the messages and the trading
// tables); the day is moved on a step at a time, each step taken in by the terminal before the
// next, to the session's close; then the trader ends the work with the exit button. The checks of
// the played hour go in the fixture's step (after each step) and in the test after the close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "market/charts/dated/ShareCensForm.h"
#include "market/current/TorgCotirsN.h"
#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "platform/AppMessages.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/TorgMainWindow.h"
#include "shell/main/WindowRun.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/DayClock.h"
#include "tests/market/quotes/LadderCheck.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/Sound.h"

namespace {

using orderdesk::kHungMs;

const TTorgChar kT = TTorgChar::Ascii('T');
// Wheat of the 4th class, whose market moves all day.
const std::string kWheat = "KRD-FCA-PSH401-EL1-NAV";
// A step of the day: about a deal and a score of the market's records.
constexpr std::chrono::seconds kStep{20};
// The session closes an hour after the server's start (demo-day/day.plan); the day is played a
// step past it, so that the close's notices have gone out.
constexpr std::chrono::seconds kClose{3600};

class PlayedHour : public orderdesk::LiveDeskDay {
protected:
    void SetUp() override {
        orderdesk::LiveDeskDay::SetUp();
        SetSoundRecorder([](const TSound&) {});
    }
    void TearDown() override {
        SetSoundRecorder(nullptr);
        orderdesk::LiveDeskDay::TearDown();
    }

    // The program's run on its main window, as main runs it: once the terminal is ready to trade,
    // the trader opens the trading windows and the day is played to its close, step by step, each
    // step's checks run once the terminal took it in; then the exit button ends the work. The
    // run's status; `state` the program's state at its end.
    int PlayTheHour(const std::function<void()>& atStep) {
        TApplicationObjects objects;
        Tfor_TorgClient_main& core = objects.Main();
        bool started = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (started || core.AppState() != "Working_Conn" || !AfterConnectDone() || !core.TablesInitDone() ||
                !orderdesk::ReadyToTrade())
                return;
            started = true;
            watch.stop();
            auto* window = qobject_cast<TTorgMainWindow*>(core.Form());
            if (window == nullptr) {
                ADD_FAILURE() << "no main window";
            } else {
                OpenTradingWindows(core);
                while (!HasFailure() && clock.now() < calendar.start + kClose + kStep) {
                    clock.Advance(kStep);
                    server.DayClockMoved();
                    if (!TakenIn()) break;
                    atStep();
                }
            }
            // The trader's exit button, pressed from the main window's loop.
            QTimer::singleShot(0, [&core] {
                auto* shown = qobject_cast<TTorgMainWindow*>(core.Form());
                if (shown == nullptr) {
                    PostMessage(core.Handle(), WM_APP_HOLT_TE, 0, 0);
                    return;
                }
                shown->pnExit->findChild<QToolButton*>(QStringLiteral("btExit"))->click();
            });
        });
        watch.start(10);
        QTimer hung;
        hung.setSingleShot(true);
        QObject::connect(&hung, &QTimer::timeout, [&] {
            if (started) return;
            ADD_FAILURE() << "the run never got to work: " << core.AppState();
            PostMessage(core.Handle(), WM_APP_HOLT_TE, 0, 0);
        });
        hung.start(kHungMs);
        const int result = RunWithWindow(objects);
        state = core.AppState();
        client_stop();
        return result;
    }

    // The windows a trader keeps open through the day, opened as the main window's buttons and
    // the instrument's menu open them.
    void OpenTradingWindows(Tfor_TorgClient_main& core) {
        for (const char* action : {"ZavsList", "SdelsList", "PozList", "MessagesPanel", "acTorgTables"})
            core.MainActionList.Action(action)->trigger();
        ShowShareCotirs('N', kT, kWheat);
        OpenCotirsWindow('I', kT.str(), kWheat);
        EXPECT_NE(ShowShareCotirsChart(kT, kWheat), nullptr);
        EXPECT_NE(ShowShareSdelsChart(kT, kWheat), nullptr);
        pricesChart = qobject_cast<TShareCensForm*>(ShowShareCensChart(kT, kWheat));
        EXPECT_TRUE(pricesChart);
        EXPECT_NE(ShowShareMsgs(kT, kWheat), nullptr);
        EXPECT_TRUE(pumpFor(kHungMs, [] {
            bool quotes = false, summary = false;
            for (Tfor_TorgCotirsN* w : CotirsNWindows()) quotes = quotes || (w->Share() == kWheat && w->Book());
            for (Tfor_TorgCotirsItog* w : CotirsItogWindows()) summary = summary || (w->Share() == kWheat && w->Book());
            return quotes && summary;
        })) << "the quote windows did not open on their books";
    }

    // The terminal took in the day up to its clock: the server stepped the day to it and sent
    // what fell due; a keep-alive sent after those records came back answered (the terminal's
    // link reads its records in order); and the terminal dispatched every record it read.
    bool TakenIn() {
        const appserver::DayClock::TimePoint now = clock.now();
        const auto wait = [&](const std::function<bool(const appserver::Journal&)>& done) {
            return pumpFor(kHungMs, [&] { return server.WaitUntil(done, std::chrono::milliseconds(0)); });
        };
        if (!wait([&](const appserver::Journal& j) { return j.dayPlayedTo >= now; })) {
            ADD_FAILURE() << "the server did not step the day to its clock";
            return false;
        }
        const std::size_t answers = server.Snapshot().Count("tcp", "2");
        server.SendKeepAlive(0);
        if (!wait([&](const appserver::Journal& j) { return j.Count("tcp", "2") > answers; })) {
            ADD_FAILURE() << "the keep-alive after the day's records was not answered";
            return false;
        }
        if (!pumpFor(kHungMs, [] { return cl_message_count() == 0; })) {
            ADD_FAILURE() << "the terminal's records were not dispatched";
            return false;
        }
        return true;
    }

    // The rows of a table of the terminal's replica.
    static std::size_t ReplicaCount(const char* table) {
        const std::shared_ptr<Td_table_description> t = orderdesk::ReplicaTable(table);
        if (!t || !t->has_dataset()) return 0;
        T_CS_Guard hold(t->tableLock);  // the dispatcher changes the table meanwhile
        return static_cast<std::size_t>(t->get_dataset()->RecordCount());
    }

    // The summary ladder of the wheat shows its book's levels, once the window has applied what
    // the terminal took in.
    ::testing::AssertionResult LadderFollowsTheBook() {
        Tfor_TorgCotirsItog* summary = nullptr;
        for (Tfor_TorgCotirsItog* w : CotirsItogWindows())
            if (w->Share() == kWheat && w->Book()) summary = w;
        if (summary == nullptr) return ::testing::AssertionFailure() << "the summary quotes closed";
        ::testing::AssertionResult equal = ::testing::AssertionSuccess();
        pumpFor(kHungMs, [&] {
            TCotirWindow_abstract* book = summary->Book();
            equal = book && book->load_state == 3 ? quotebook::LadderEqualsBook(*book, &summary->View())
                                                  : ::testing::AssertionFailure() << "the book is not loaded";
            return static_cast<bool>(equal);
        });
        return equal;
    }

    // No table of the replica was changed later than a second past the day's clock: the server
    // stamps a change with the time it was made.
    ::testing::AssertionResult NoChangeAheadOfTheClock() const {
        static const std::int64_t kEpoch = appserver::DateTimeMs("1970-01-01");
        const TDateTime now = kUnixDateDelta + static_cast<double>(calendar.Now() - kEpoch) / appserver::kMsPerDay;
        const TDateTime second = 1.0 / 86400;
        for (const char* name :
             {"tor_tab_cotir", "tor_tab_cotir_best", "tor_tab_zav", "tor_tab_sdel", "tor_tab_sdel_all", "tor_tab_share",
              "tor_tab_mpoz", "tor_tab_spoz", "tor_tab_vb_sdel"}) {
            const std::shared_ptr<Td_table_description> t = orderdesk::ReplicaTable(name);
            if (!t) continue;
            if (const TDateTime vdat = t->vdat.load(); vdat > now + second)
                return ::testing::AssertionFailure()
                       << name << " changed " << (vdat - now) * 86400 << " s ahead of the day's clock";
        }
        return ::testing::AssertionSuccess();
    }

    std::string state;  // the program's when the run ended
    QPointer<TShareCensForm> pricesChart;
};

// The whole hour with the trading windows open, to the close and the exit: the terminal takes in
// every step, and the exit button ends the program in order, with every window and the day's
// records of an hour (some 800 deals and thousands of the market's orders) behind it.
TEST_F(PlayedHour, TheDayPlaysToItsCloseAndTheExitButtonEndsTheProgramInOrder) {
    int steps = 0;
    std::size_t deals = 0, chartPrices = 0;
    int wheatDeals = 0;
    const int result = PlayTheHour([&] {
        ++steps;
        deals = ReplicaCount("tor_tab_sdel_all");
        // After every step: the ladder equals the book and no time runs ahead of the day's clock.
        EXPECT_TRUE(LadderFollowsTheBook()) << "at step " << steps;
        EXPECT_TRUE(NoChangeAheadOfTheClock()) << "at step " << steps;
        if (pricesChart) chartPrices = pricesChart->Rows().size();
        wheatDeals = orderdesk::ReplicaShareRows("tor_tab_sdel_all", kWheat, DateOf(ClockDateTime()));
    });
    EXPECT_GT(chartPrices, 1u) << "the prices chart holds the days the terminal holds";
    // The market dealt the wheat all the hour.
    EXPECT_GT(wheatDeals, 0);
    RecordProperty("wheat_deals", wheatDeals);

    EXPECT_EQ(steps, static_cast<int>((kClose + kStep) / kStep));
    // The hour's market dealt every few seconds: the terminal holds hundreds of deals at the close.
    EXPECT_GT(deals, 500u);
    RecordProperty("deals", static_cast<int>(deals));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(state, "ProgTerminated");
    EXPECT_FALSE(cl_is_connected());
}

}  // namespace
