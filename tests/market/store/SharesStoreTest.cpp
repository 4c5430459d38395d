#include "market/store/SharesStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSplitter>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "market/store/ShareConjoinHost.h"
#include "platform/DateTime.h"
#include "tests/market/store/ShareWindowDrops.h"
#include "tests/market/store/TestShareWindow.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/TradeSession.h"
#include "ui/controls/mxVCL.h"

namespace {

using sharedrops::DragAndDrop;

const std::string kWheat = "MSK-001-PSHEN1-Z01-U01";
const std::string kRye = "MSK-001-ROZH01-Z01-U01";
// Its row in the share table ends a day before now, so the store treats this instrument as
// invalid, while the other two end some ten years ahead.
const std::string kEnded = "MSK-001-PSHEN2-Z01-U01";
constexpr TTorgChar kA = TTorgChar::Ascii('A');

// Owns what a test creates: the makers record their windows in made, and hosts are recorded where
// a test obtains them. Both lists hold guarded pointers, because a window or host may be deleted
// in mid-test.
class SharesStoreTest : public TradeSession {
protected:
    void SetUp() override {
        TradeSession::SetUp();
        // A skip in the base SetUp does not return from this one, so it has to be tested here
        // before the session is used.
        if (IsSkipped()) return;
        OpenSession();
        // Date arithmetic is in days: + 3650 is about ten years ahead, - 1 is yesterday.
        const Variant future = Variant::FromDateTime(Now() + 3650), past = Variant::FromDateTime(Now() - 1);
        AddTable("tor_tab_share",
                 {{"session", ftString, 1},
                  {"share", ftString, 30},
                  {"sha_klas", ftString, 1},
                  {"dat_end", ftDateTime, 0},
                  {"razdel_torg", ftString, 1},
                  {"auc_mode", ftString, 1}},
                 {{"A", kWheat, "g", future, "n", Variant::Null()},
                  {"A", kRye, "g", future, "n", Variant::Null()},
                  {"A", kEnded, "g", past, "n", Variant::Null()}});
        // The share table is added before the store starts, and the makers are set after it. The
        // makers outlive a later SharesStoreDone and SharesStoreInit: the restart tests get their
        // new windows from them without registering again.
        SharesStoreInit();
        for (int kind : {3, 4, 6})
            SharesStoreSetMaker(kind, [this, kind](TTorgChar s, const std::string& share) {
                auto* w = new TTestShareWindow(kind, s, share, dir.path().string());
                made.emplace_back(w);
                return w;
            });
    }
    void TearDown() override {
        // The makers capture this fixture, so they are withdrawn before it goes away.
        for (int kind : {3, 4, 6}) SharesStoreSetMaker(kind, nullptr);
        // A window already deleted, by a test or along with its parent, has left a null pointer
        // here, and deleting null does nothing. Windows and hosts go before the store ends.
        for (QPointer<QWidget>& w : made) delete w.data();
        for (QPointer<QWidget>& h : hosts) delete h.data();
        SharesStoreDone();
        TradeSession::TearDown();
    }

    // Shows the window through the store's call for its kind: 3 is the quotes chart, 4 the deals
    // chart, anything else the messages. Answers null when the store gives no window or one of
    // another class.
    TTestShareWindow* Shown(int kind, const std::string& share = kWheat) {
        auto* w = qobject_cast<TTestShareWindow*>(kind == 3   ? ShowShareCotirsChart(kA, share)
                                                  : kind == 4 ? ShowShareSdelsChart(kA, share)
                                                              : ShowShareMsgs(kA, share));
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }

    // Joins b to the left of a; answers the host.
    TShareConjoinHostForm* Join(TTestShareWindow* a, TTestShareWindow* b) {
        // Two pixels from the left edge at mid-height is in the left zone of any target at least
        // 15 wide, since the zone is a fifth of the width.
        EXPECT_TRUE(DragAndDrop(a, b, QPoint(2, a->height() / 2)));
        TShareConjoinHostForm* host = FindShareConjoinHost(kA, kWheat);
        if (host) hosts.emplace_back(host);
        return host;
    }

    // The windows' settings files go here. The folder lasts for the whole test, so what is saved
    // before an imitated restart can be read after it.
    testsupport::TempDir dir;
    std::vector<QPointer<QWidget>> made;
    std::vector<QPointer<QWidget>> hosts;
};

TEST_F(SharesStoreTest, ZoneTableOfAWindow) {
    TTestShareWindow* w = Shown(3);
    ASSERT_NE(w, nullptr);
    // 103 wide: 4*(W/5) is 80, where (4*W)/5 would be 82.
    w->resize(103, 100);
    QApplication::processEvents();
    ASSERT_EQ(w->size(), QSize(103, 100));
    // Zones are 1 top, 2 bottom, 3 left, 4 right and 0 none. The side zones win in the corners:
    // {19, 99} is in the bottom fifth too, yet gives 3. The point {103, 50} is one past the last
    // column, so it is outside.
    struct Case {
        QPoint at;
        int zone;
    } cases[] = {{{0, 50}, 3},  {{19, 99}, 3},  {{20, 50}, 0}, {{20, 0}, 1},  {{79, 19}, 1}, {{80, 10}, 4},
                 {{81, 50}, 4}, {{102, 99}, 4}, {{50, 50}, 0}, {{50, 80}, 2}, {{50, 79}, 0}, {{103, 50}, 0}};
    for (const Case& c : cases) {
        const TDockZone z = GetDockZone(w, c.at);
        EXPECT_EQ(z.zone, c.zone) << c.at.x() << "," << c.at.y();
    }
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    // The rectangle is the half of the target, in screen coordinates, that the dropped window
    // would take. With an odd width the right half gets the spare pixel: 103 / 2 is 51, leaving
    // 52.
    EXPECT_EQ(GetDockZone(w, {0, 0}).rect, QRect(origin, QSize(51, 100)));
    EXPECT_EQ(GetDockZone(w, {50, 0}).rect, QRect(origin, QSize(103, 50)));
    EXPECT_EQ(GetDockZone(w, {90, 0}).rect, QRect(origin + QPoint(51, 0), QSize(52, 100)));
    EXPECT_EQ(GetDockZone(w, {50, 99}).rect, QRect(origin + QPoint(0, 50), QSize(103, 50)));
    EXPECT_EQ(GetDockZone(nullptr, {0, 0}).zone, 0);
}

TEST_F(SharesStoreTest, WhoMayDockWhere) {
    TTestShareWindow* a = Shown(3);
    TTestShareWindow* b = Shown(6);
    TTestShareWindow* rye = Shown(6, kRye);
    ASSERT_TRUE(a && b && rye);
    EXPECT_FALSE(CanDockToShareWindow(a, kA, kWheat, rye)) << "another share";
    b->Dockable = false;
    EXPECT_FALSE(CanDockToShareWindow(a, kA, kWheat, b)) << "Dockable off";
    b->Dockable = true;
    EXPECT_TRUE(CanDockToShareWindow(a, kA, kWheat, b)) << "no host yet";
    EXPECT_FALSE(DragAndDrop(a, rye, QPoint(2, 50)));
    EXPECT_FALSE(DragAndDrop(a, b, QPoint(a->width() / 2, a->height() / 2))) << "the middle is no zone";
    // From here the instrument has a host, which changes the answers: a free window is refused as
    // a target, while the host and a window docked in it are accepted.
    TShareConjoinHostForm* host = Join(a, b);
    ASSERT_NE(host, nullptr);
    TTestShareWindow* c = Shown(4);
    ASSERT_NE(c, nullptr);
    TTestShareWindow* free = Shown(6, kRye);
    EXPECT_FALSE(CanDockToShareWindow(free, kA, kWheat, c)) << "a free window while the share has a host";
    EXPECT_TRUE(CanDockToShareWindow(host, kA, kWheat, c)) << "the host";
    EXPECT_TRUE(CanDockToShareWindow(a, kA, kWheat, c)) << "a docked window";
}

TEST_F(SharesStoreTest, ADropJoinsTwoWindowsInTheSharesHost) {
    TTestShareWindow* a = Shown(3);
    TTestShareWindow* b = Shown(6);
    ASSERT_TRUE(a && b);
    // Taken before the drop, since the new host is expected to take over the target's place and
    // size.
    const QRect bounds = a->geometry();
    TShareConjoinHostForm* host = Join(a, b);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(host->geometry(), bounds);
    EXPECT_EQ(host->windowTitle().toStdString(), GetShareStoreTitle(kA, kWheat));
    ASSERT_EQ(host->DockedWindows().size(), 2u);
    EXPECT_EQ(HostFormOf(a), host);
    EXPECT_EQ(HostFormOf(b), host);
    EXPECT_EQ(a->DockedFlag, 1);
    EXPECT_EQ(b->DockedFlag, 1);
    EXPECT_FALSE(a->acceptDrops());
    // Dropped in the left zone: b is left of a.
    EXPECT_LT(b->mapTo(host, QPoint(0, 0)).x(), a->mapTo(host, QPoint(0, 0)).x());
    EXPECT_GT(b->Arranged, 0);
    // A third one dropped on the host's bottom zone lies below both.
    TTestShareWindow* c = Shown(4);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(DragAndDrop(host, c, QPoint(host->width() / 2, host->height() - 2)));
    EXPECT_EQ(host->DockedWindows().size(), 3u);
    EXPECT_GT(c->mapTo(host, QPoint(0, 0)).y(), a->mapTo(host, QPoint(0, 0)).y());
    // With a host present, the Get call answers that one and does not make a second.
    EXPECT_EQ(GetShareConjoinHost(kA, kWheat), host);
    EXPECT_EQ(host->UseCount, 1);
}

TEST_F(SharesStoreTest, UndockingOneOfTwoClosesTheHostAndTheOtherFloatsWithItsBounds) {
    TTestShareWindow* a = Shown(3);
    TTestShareWindow* b = Shown(6);
    ASSERT_TRUE(a && b);
    QPointer<TShareConjoinHostForm> host = Join(a, b);
    ASSERT_TRUE(host);
    host->setGeometry(100, 120, 400, 300);
    QApplication::processEvents();
    // Read back after the events have run, so the comparison uses the bounds the host really got,
    // not those asked for.
    const QRect bounds = host->geometry();
    FloatControlInPlace(b);
    // The host goes away through the event loop, so its guarded pointer is waited on rather than
    // tested at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.isNull(); }));
    EXPECT_TRUE(a->isWindow());
    EXPECT_TRUE(b->isWindow());
    EXPECT_EQ(a->geometry(), bounds);
    EXPECT_EQ(a->DockedFlag, 0);
    EXPECT_EQ(b->DockedFlag, 0);
    EXPECT_TRUE(a->acceptDrops());
    EXPECT_EQ(FindShareConjoinHost(kA, kWheat), nullptr);
}

TEST_F(SharesStoreTest, ClosingAHostOfThreeHidesThemAndShowingOneBringsItBack) {
    TTestShareWindow* a = Shown(3);
    TTestShareWindow* b = Shown(6);
    TTestShareWindow* c = Shown(4);
    ASSERT_TRUE(a && b && c);
    QPointer<TShareConjoinHostForm> host = Join(a, b);
    ASSERT_TRUE(host);
    ASSERT_TRUE(DragAndDrop(host, c, QPoint(host->width() - 2, host->height() / 2)));
    host->close();
    QApplication::processEvents();
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(host->DockedWindows().size(), 3u);
    // Each window knows its place in the host.
    const QPoint at = c->mapTo(host.data(), QPoint(0, 0));
    // DockRect is in the host's coordinates, with right and bottom exclusive: a window at x 10 and
    // 50 wide has right 60.
    EXPECT_EQ(c->DockRect, (TRect{at.x(), at.y(), at.x() + c->width(), at.y() + c->height()}));
    EXPECT_EQ(ShowShareSdelsChart(kA, kWheat), c);
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(c->isVisible());
}

// The saved DockState tells the next start whether the window belongs in a host. A window the user
// closes has left its host and saves 0; one closed with the program saves 1.
TEST_F(SharesStoreTest, DockStateIsZeroWhenTheUserClosesAndOneAtProgramEnd) {
    for (const bool programEnd : {false, true}) {
        SCOPED_TRACE(programEnd ? "program end" : "user");
        TTestShareWindow* a = Shown(3);
        TTestShareWindow* b = Shown(6);
        ASSERT_TRUE(a && b);
        QPointer<TShareConjoinHostForm> host = Join(a, b);
        ASSERT_TRUE(host);
        if (programEnd) {
            SharesStoreSetClosing();
            SharesStoreCloseAll();
        } else {
            a->close();
        }
        EXPECT_EQ(a->DockedFlag, programEnd ? 1 : 0);
        T_FormUserData saved(dir.path().string(), "TestShare3.ini", "UserData");
        saved.Open();
        // The default of -1 keeps a value that was not written apart from a saved 0.
        EXPECT_EQ(saved.ReadInteger("DockState", -1), programEnd ? 1 : 0);
        saved.Close();
        // Clears the round away so that the next one starts with a new store and no windows; the
        // guarded pointers left in made are null by then.
        for (QPointer<QWidget>& w : made) delete w.data();
        delete host.data();
        SharesStoreDone();
        SharesStoreInit();
    }
}

TEST_F(SharesStoreTest, ARestartRecreatesTheHostAtTheSavedRectangles) {
    {
        TTestShareWindow* a = Shown(3);
        TTestShareWindow* b = Shown(6);
        ASSERT_TRUE(a && b);
        QPointer<TShareConjoinHostForm> host = Join(a, b);
        ASSERT_TRUE(host);
        host->resize(500, 300);
        QApplication::processEvents();
        SharesStoreSetClosing();
        SharesStoreCloseAll();
        for (QPointer<QWidget>& w : made) delete w.data();
        delete host.data();
        SharesStoreDone();
    }
    SharesStoreInit();
    // The key is the session letter followed by the share name. Windows are restored first, and
    // SharesStoreRestoreDocking then joins those saved as docked.
    SharesStoreRestoreWindow(3, "A" + kWheat);
    SharesStoreRestoreWindow(6, "A" + kWheat);
    SharesStoreRestoreWindow(6, "A");  // too short: ignored
    SharesStoreRestoreDocking();
    TShareConjoinHostForm* host = FindShareConjoinHost(kA, kWheat);
    ASSERT_NE(host, nullptr);
    hosts.emplace_back(host);
    EXPECT_TRUE(host->isVisible());
    auto* a = qobject_cast<TTestShareWindow*>(GetShareCotirsChart(kA, kWheat));
    auto* b = qobject_cast<TTestShareWindow*>(GetShareMsgs(kA, kWheat));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(HostFormOf(a), host);
    EXPECT_EQ(HostFormOf(b), host);
    // b was left of a, both the host's height.
    EXPECT_EQ(b->DockRect.left, 0);
    EXPECT_LT(b->mapTo(host, QPoint(0, 0)).x(), a->mapTo(host, QPoint(0, 0)).x());
    // Side by side means a horizontal splitter as the direct parent of the window.
    EXPECT_EQ(qobject_cast<QSplitter*>(a->parentWidget())->orientation(), Qt::Horizontal);
}

TEST_F(SharesStoreTest, OneRestoredDockedWindowIsShownAlone) {
    {
        T_FormUserData saved(dir.path().string(), "TestShare3.ini", "UserData");
        saved.Open();
        // Written before the window is made, as if it had been docked when the program ended. With
        // no second window to join, it must come up as a window of its own, without a host.
        saved.WriteInteger("DockState", 1);
        saved.Close();
    }
    SharesStoreRestoreWindow(3, "A" + kWheat);
    SharesStoreRestoreDocking();
    QWidget* w = GetShareCotirsChart(kA, kWheat);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(FindShareConjoinHost(kA, kWheat), nullptr);
}

TEST_F(SharesStoreTest, ShowShareCotirsLogsWhyItOpensNothing) {
    LogLines log;
    ShowShareCotirs('N', kA, kEnded);
    EXPECT_EQ(log.Count("error|Share invalid: A/" + kEnded + " step=5"), 1) << log.Dump();
    // Limits the next search to lines logged after this point, leaving out the error just provoked
    // for kEnded.
    const std::size_t mark = log.Size();
    ShowShareCotirs('N', kA, kWheat);
    EXPECT_EQ(log.Containing("Share invalid", mark) + log.Containing("Can't show", mark), 0);
    SharesStoreDone();
    ShowShareCotirs('I', kA, kWheat);
    EXPECT_EQ(log.Count("error|SharesStore = nil"), 1);
    // Started again so that the SharesStoreDone in TearDown has a store to end.
    SharesStoreInit();
}

TEST_F(SharesStoreTest, AKindWithoutAMakerHasNoWindow) {
    EXPECT_EQ(GetShareCensChart(kA, kWheat), nullptr);
    EXPECT_EQ(ShowShareCensChart(kA, kWheat), nullptr);
    EXPECT_FALSE(ShareMsgsAddMessage(kA, kWheat, 'X', "строка"));
    EXPECT_EQ(GetShareMsgs(kA, kEnded), nullptr);
}

}  // namespace
