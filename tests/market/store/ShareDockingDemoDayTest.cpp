// Docking end to end on the test server's demo day: the summary-quotes, current-quotes and
// deal-messages windows of one instrument, and a deals chart with the current quotes, joined into
// the instrument's host by drops, the program closed as the user closes it and started again in
// the same folder, and the host back with its windows where they were.

#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <string>

#include "market/charts/dated/ShareSdelsForm.h"
#include "market/current/TorgCotirsN.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/ShareConjoinHost.h"
#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/market/MarketDemoDay.h"
#include "shell/main/ClientLayout.h"
#include "shell/main/MainWindowHooks.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "tests/market/store/ShareWindowDrops.h"
#include "tests/shell/main/DemoDayTerminal.h"

namespace {

const TTorgChar kT = TTorgChar::Ascii('T');
const std::string kShare = "RST-EXW-YACH01-EL1-MSH";

// The windows of the instrument's host by kind, with their bounds in the host's client area.
std::map<int, QRect> HostedRects(TShareConjoinHostForm* host) {
    std::map<int, QRect> rects;
    for (TShareWindowForm* w : host->DockedWindows())
        rects[w->ShareWindowKind()] = QRect(w->mapTo(host, QPoint(0, 0)), w->size());
    return rects;
}

// The layout store as each run of the program opens it before its terminal and ends it after.
class ShareDockingDemoDay : public demoday::Fixture {
protected:
    void TearDown() override {
        MainWindowHooks().SaveClientLayout = nullptr;
        MainWindowHooks().RestoreClientLayout = nullptr;
        demoday::Fixture::TearDown();
    }
    struct LayoutStore {
        LayoutStore() { EXPECT_TRUE(InitFormsControl()); }
        ~LayoutStore() { TermFormsControl(); }
    };
    // The program closed as the user closes it, its layout saved.
    static void CloseSaving(demoday::Terminal& terminal) {
        // The main window's layout hook, which its widget fills where it is shown.
        MainWindowHooks().SaveClientLayout = [] { SaveClientLayout(); };
        // The layout is saved only once the after-connect work has run.
        ASSERT_TRUE(pumpFor(marketday::kHungMs, [] { return AfterConnectDone(); }));
        ASSERT_TRUE(CloseQueryApplication(*terminal.main));
    }
    // The program started again in the same folder, its layout restored: the instrument's host
    // with that many windows, where they are.
    void ExpectRestored(std::size_t windows, const std::map<int, QRect>& before) {
        MainWindowHooks().SaveClientLayout = nullptr;
        LayoutStore store;
        demoday::Terminal terminal;
        MainWindowHooks().RestoreClientLayout = [&terminal] { RestoreClientLayout(*terminal.main); };
        ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
        TShareConjoinHostForm* host = nullptr;
        ASSERT_TRUE(pumpFor(marketday::kHungMs, [&] {
            host = FindShareConjoinHost(kT, kShare);
            return host && host->isVisible() && host->DockedWindows().size() == windows;
        })) << terminal.log.Dump();
        EXPECT_EQ(HostedRects(host), before);
    }
    // The instrument's current-quotes window, once shown on its book.
    static Tfor_TorgCotirsN* CurrentQuotes() {
        ShowShareCotirs('N', kT, kShare);
        Tfor_TorgCotirsN* current = nullptr;
        pumpFor(marketday::kHungMs, [&] {
            for (Tfor_TorgCotirsN* w : CotirsNWindows())
                if (w->Share() == kShare && w->Book() && w->isVisible()) current = w;
            return current != nullptr;
        });
        return current;
    }
};

TEST_F(ShareDockingDemoDay, ThreeWindowsOfAShareComeBackInTheirHostAfterARestart) {
    std::map<int, QRect> before;
    {
        LayoutStore store;
        demoday::Terminal terminal;
        ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
        ShowShareCotirs('I', kT, kShare);
        ShowShareCotirs('N', kT, kShare);
        Tfor_TorgCotirsItog* itog = nullptr;
        Tfor_TorgCotirsN* current = nullptr;
        ASSERT_TRUE(pumpFor(marketday::kHungMs, [&] {
            for (Tfor_TorgCotirsItog* w : CotirsItogWindows())
                if (w->Share() == kShare && w->Book() && w->isVisible()) itog = w;
            for (Tfor_TorgCotirsN* w : CotirsNWindows())
                if (w->Share() == kShare && w->Book() && w->isVisible()) current = w;
            return itog && current;
        })) << terminal.log.Dump();
        auto* messages = qobject_cast<TShareMsgsForm*>(ShowShareMsgs(kT, kShare));
        ASSERT_NE(messages, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(messages));

        // The current quotes dropped at the summary's right edge, the messages at the host's
        // bottom edge.
        ASSERT_TRUE(sharedrops::DragAndDrop(itog, current, QPoint(itog->width() - 2, itog->height() / 2)));
        TShareConjoinHostForm* host = FindShareConjoinHost(kT, kShare);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        ASSERT_TRUE(sharedrops::DragAndDrop(host, messages, QPoint(host->width() / 2, host->height() - 2)));
        ASSERT_EQ(host->DockedWindows().size(), 3u);
        before = HostedRects(host);
        ASSERT_EQ(before.size(), 3u);
        EXPECT_LT(before[1].left(), before[2].left()) << "the summary left of the current quotes";
        EXPECT_GT(before[6].top(), before[1].top()) << "the messages below";
        ASSERT_NO_FATAL_FAILURE(CloseSaving(terminal));
    }
    ExpectRestored(3, before);
}

TEST_F(ShareDockingDemoDay, ADealsChartJoinedToTheCurrentQuotesComesBackAfterARestart) {
    std::map<int, QRect> before;
    {
        LayoutStore store;
        demoday::Terminal terminal;
        ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
        Tfor_TorgCotirsN* current = CurrentQuotes();
        ASSERT_NE(current, nullptr) << terminal.log.Dump();
        auto* chart = qobject_cast<TShareSdelsForm*>(ShowShareSdelsChart(kT, kShare));
        ASSERT_NE(chart, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));

        // The chart dropped at the current quotes' bottom edge.
        ASSERT_TRUE(sharedrops::DragAndDrop(current, chart, QPoint(current->width() / 2, current->height() - 2)));
        TShareConjoinHostForm* host = FindShareConjoinHost(kT, kShare);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        ASSERT_EQ(host->DockedWindows().size(), 2u);
        EXPECT_TRUE(chart->IsDockedInHost());
        before = HostedRects(host);
        ASSERT_EQ(before.size(), 2u);
        EXPECT_GT(before[4].top(), before[2].top()) << "the chart below the current quotes";
        ASSERT_NO_FATAL_FAILURE(CloseSaving(terminal));
    }
    ExpectRestored(2, before);
}

}  // namespace
