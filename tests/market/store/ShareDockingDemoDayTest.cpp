// Docking end to end on the test server's demo day: the summary-quotes, current-quotes and
// deal-messages windows of one instrument joined into its host by drops, the program closed as
// the user closes it and started again in the same folder, and the host back with the three
// windows where they were.

#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <string>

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

        // The main window's layout hook, which its widget fills where it is shown.
        MainWindowHooks().SaveClientLayout = [] { SaveClientLayout(); };
        // The layout is saved only once the after-connect work has run.
        ASSERT_TRUE(pumpFor(marketday::kHungMs, [] { return AfterConnectDone(); }));
        ASSERT_TRUE(CloseQueryApplication(*terminal.main));
    }
    MainWindowHooks().SaveClientLayout = nullptr;
    LayoutStore store;
    demoday::Terminal terminal;
    MainWindowHooks().RestoreClientLayout = [&terminal] { RestoreClientLayout(*terminal.main); };
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    TShareConjoinHostForm* host = nullptr;
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [&] {
        host = FindShareConjoinHost(kT, kShare);
        return host && host->isVisible() && host->DockedWindows().size() == 3;
    })) << terminal.log.Dump();
    EXPECT_EQ(HostedRects(host), before);
}

}  // namespace
