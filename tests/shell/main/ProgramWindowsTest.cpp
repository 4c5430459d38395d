// Where the windows open: the main window at the top left of the free area, the others cascaded
// below it and never over it, none wider or higher than the free area; dialogs and windows the
// program placed itself stay where they are; a window the registry of open windows takes without a
// saved layout is cascaded too, and centred again once the placement is gone.
#include "shell/main/ProgramWindows.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "platform/MessageLoop.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// A window that takes messages, as the registry's windows do.
class TPlacedForm : public QWidget, public MessageTarget {
public:
    explicit TPlacedForm(QSize size) {
        resize(size);
        CreateHandle();
    }
    ~TPlacedForm() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }
};

class WindowPlacement : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        if (IsSkipped()) return;
        area = QGuiApplication::primaryScreen()->availableGeometry();
        main.resize(area.width() / 3, area.height() / 8);
        placement = std::make_unique<TProgramWindows>(&main);
        main.show();
    }
    void TearDown() override { placement.reset(); }
    // Shown, and its frame as the window system gives it.
    static QRect Shown(QWidget& window) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window.frameGeometry();
    }

    QRect area;
    QWidget main;
    std::unique_ptr<TProgramWindows> placement;
};

TEST(WindowCascade, StepsBelowTheMainWindowAndKeepsToTheFreeArea) {
    const QRect area(0, 0, 1920, 1080);
    const QRect mainFrame(0, 0, 700, 100);  // bottom 99: the cascade starts at 104
    const struct {
        const char* what;
        QRect mainFrame;
        int index;
        QSize size;
        QRect expected;
    } cases[] = {
        {"first", mainFrame, 0, {800, 400}, {0, 104, 800, 400}},
        {"second a step on", mainFrame, 1, {800, 400}, {24, 128, 800, 400}},
        {"wider than the screen", mainFrame, 0, {2113, 400}, {0, 104, 1920, 400}},
        {"higher than the room below", mainFrame, 0, {800, 2000}, {0, 104, 800, 976}},
        {"the twentieth starts again", mainFrame, 20, {800, 400}, {0, 104, 800, 400}},
        {"a tall one moves up to stay on the screen", mainFrame, 10, {800, 900}, {240, 180, 800, 900}},
        {"moved left to stay on the screen", QRect(1500, 0, 400, 100), 0, {800, 400}, {1120, 104, 800, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TProgramWindows::CascadeRect(area, c.mainFrame, 24, c.index, c.size), c.expected);
    }
}

// A frame kept on a small screen: the order list that widened itself to 1,649 px at x=360 of a
// 1920 px screen, its last columns past the edge, on a screen of 1024 x 600 below a main window
// of 80 px.
TEST(WindowCascade, AFrameMovesLeftAndUpToStayOnASmallScreen) {
    const QRect area(0, 0, 1024, 600);
    const int top = 84;
    const struct {
        const char* what;
        QRect frame;
        QRect expected;
    } cases[] = {
        {"fits as it is", {360, 300, 600, 200}, {360, 300, 600, 200}},
        {"past the right edge", {360, 300, 900, 200}, {124, 300, 900, 200}},
        {"wider than the screen", {360, 300, 1649, 200}, {0, 300, 1024, 200}},
        {"past the bottom", {100, 500, 600, 300}, {100, 300, 600, 300}},
        {"higher than the room below the main window", {100, 300, 600, 900}, {100, 84, 600, 516}},
        {"past both edges", {700, 450, 500, 400}, {524, 200, 500, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TProgramWindows::FitRect(area, top, c.frame), c.expected);
    }
}

TEST_F(WindowPlacement, TheMainWindowOpensTopLeftAndTheOthersCascadeBelowIt) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_EQ(main.frameGeometry().topLeft(), area.topLeft());
    std::vector<std::unique_ptr<QWidget>> windows;
    QRect before;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        windows.push_back(std::make_unique<QWidget>());
        windows.back()->resize(area.width() / 2, area.height() / 3);
        const QRect frame = Shown(*windows.back());
        EXPECT_FALSE(frame.intersects(main.frameGeometry()));
        EXPECT_TRUE(area.contains(frame));
        if (i > 0) {
            EXPECT_GT(frame.left(), before.left());
            EXPECT_EQ(frame.left() - before.left(), frame.top() - before.top());
        }
        before = frame;
    }
    // Wider and higher than the screen: made to fit below the main window.
    QWidget wide;
    wide.resize(area.width() * 2, area.height() * 2);
    const QRect frame = Shown(wide);
    EXPECT_FALSE(frame.intersects(main.frameGeometry()));
    EXPECT_TRUE(area.contains(frame));
}

// A window whose layout wants more height than it has yet (the order form) opens whole on the
// screen, however far the cascade has gone.
TEST_F(WindowPlacement, ATallWindowLateInTheCascadeOpensWholeOnTheScreen) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    std::vector<std::unique_ptr<QWidget>> before;
    for (int i = 0; i < 8; ++i) {
        before.push_back(std::make_unique<QWidget>());
        before.back()->resize(area.width() / 4, area.height() / 8);
        Shown(*before.back());
    }
    QWidget tall;
    auto* layout = new QVBoxLayout(&tall);
    auto* content = new QWidget;
    content->setMinimumHeight(area.height() * 3 / 4);
    layout->addWidget(content);
    tall.resize(area.width() / 4, area.height() / 8);
    const QRect frame = Shown(tall);
    EXPECT_TRUE(area.contains(frame)) << frame.y() << "+" << frame.height();
    EXPECT_FALSE(frame.intersects(main.frameGeometry()));
}

// An auction's panel grows the main window over the windows cascaded below it: they move down
// with its bottom, a step apart as before; one the trader moved stays.
TEST_F(WindowPlacement, WindowsCascadedBelowTheMainWindowMoveDownAsItGrows) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QWidget first, second, moved;
    for (QWidget* w : {&first, &second, &moved}) w->resize(area.width() / 2, area.height() / 3);
    const QRect firstBefore = Shown(first);
    const QRect secondBefore = Shown(second);
    Shown(moved);
    const QPoint movedTo = main.frameGeometry().topLeft() + QPoint(40, 10);
    moved.move(movedTo);
    const int grown = area.height() / 8;
    main.resize(main.width(), main.height() + grown);
    ASSERT_TRUE(pumpFor(60000, [&] { return !first.frameGeometry().intersects(main.frameGeometry()); }));
    EXPECT_FALSE(second.frameGeometry().intersects(main.frameGeometry()));
    EXPECT_EQ(first.frameGeometry().top() - firstBefore.top(), grown);
    EXPECT_EQ(second.frameGeometry().topLeft() - first.frameGeometry().topLeft(),
              secondBefore.topLeft() - firstBefore.topLeft());
    EXPECT_TRUE(area.contains(second.frameGeometry()));
    EXPECT_EQ(moved.pos(), movedTo);
}

// A list that widens itself as it first shows, late in the cascade: it moves left to stay on the
// screen, and one wider than the screen is cut to it; a window the cascade put that grows later
// does the same.
class TWideningWindow : public QWidget {
public:
    explicit TWideningWindow(int width) : width_(width) {}

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        resize(width_, height());
    }

private:
    int width_;
};

TEST_F(WindowPlacement, AWindowThatGrowsOnceCascadedMovesLeftToStayOnTheScreen) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    std::vector<std::unique_ptr<QWidget>> before;
    for (int i = 0; i < 8; ++i) {
        before.push_back(std::make_unique<QWidget>());
        before.back()->resize(area.width() / 4, area.height() / 8);
        Shown(*before.back());
    }
    for (const int width : {area.width() * 9 / 10, area.width() * 2}) {
        SCOPED_TRACE(width);
        TWideningWindow list(width);
        list.resize(area.width() / 4, area.height() / 4);
        const QRect frame = Shown(list);
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "+" << frame.width();
        // Kept whole when the screen holds it, else as wide as the screen with its frame.
        const int edges = frame.width() - list.width();
        EXPECT_EQ(frame.width(), std::min(width + edges, area.width()));
        EXPECT_FALSE(frame.intersects(main.frameGeometry()));
    }
    QWidget& last = *before.back();
    last.resize(area.width() * 3, area.height() * 3);
    EXPECT_TRUE(pumpFor(60000, [&] { return area.contains(last.frameGeometry()); }));
    EXPECT_FALSE(last.frameGeometry().intersects(main.frameGeometry()));
}

// The preferences dialog of the main window, which Qt centres over its owner, opens below the
// main window rather than over its bars; a dialog of another window stays over that window.
TEST_F(WindowPlacement, TheMainWindowsDialogOpensBelowIt) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QDialog preferences(&main);
    preferences.resize(area.width() / 2, area.height() / 3);
    const QRect frame = Shown(preferences);
    EXPECT_FALSE(frame.intersects(main.frameGeometry()));
    EXPECT_TRUE(area.contains(frame));
    QWidget other;
    other.resize(area.width() / 2, area.height() / 2);
    const QRect otherFrame = Shown(other);
    QDialog its(&other);
    its.resize(area.width() / 8, area.height() / 8);
    EXPECT_TRUE(otherFrame.contains(Shown(its).center()));
}

TEST_F(WindowPlacement, DialogsAndWindowsThatPlaceThemselvesStayWhereTheyAre) {
    QWidget placedByItself;
    placedByItself.resize(200, 100);
    placedByItself.move(area.topLeft() + QPoint(10, 10));
    EXPECT_EQ(Shown(placedByItself).topLeft(), area.topLeft() + QPoint(10, 10));
    QDialog dialog(&main);
    dialog.resize(200, 100);
    const QRect before = dialog.geometry();
    EXPECT_FALSE(placement->Place(&dialog));
    EXPECT_EQ(dialog.geometry(), before);
    // Placed once: shown again after the trader moved it, it stays.
    QWidget window;
    window.resize(200, 100);
    Shown(window);
    window.hide();
    window.move(area.topLeft() + QPoint(30, 5));
    EXPECT_EQ(Shown(window).topLeft(), area.topLeft() + QPoint(30, 5));
}

TEST_F(WindowPlacement, TheRegistryCascadesAWindowWithoutLayoutAndCentresItWithoutThePlacement) {
    testsupport::TempDir folder;
    const ProgramIn program(folder.path().string());
    ASSERT_TRUE(InitFormsControl());
    const QSize size(area.width() / 4, area.height() / 4);
    {
        TPlacedForm form(size);
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        EXPECT_EQ(form.pos().x(), main.frameGeometry().left());
        EXPECT_GT(form.pos().y(), main.frameGeometry().bottom());
        UnregActiveForm(&form);
    }
    placement.reset();
    {
        TPlacedForm form(size);
        ASSERT_NE(RegActiveForm(&form, "OTHER"), nullptr);
        const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();
        EXPECT_EQ(form.pos(), QPoint(std::max((screens.width() - size.width()) / 2, 0),
                                     std::max((screens.height() - size.height()) / 2, 0)));
        UnregActiveForm(&form);
    }
    TermFormsControl();
    ReleaseAllCDSTableSources();
}

}  // namespace
