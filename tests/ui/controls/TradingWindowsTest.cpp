/*
 * Checks how trading windows are found by class and name, how registered redraw steps are run over
 * the open forms, and how drawing is locked while controls are refreshed. Forms enter a shared
 * list when they are made and leave it when destroyed; both the search and RedrawTradingWindows
 * walk that list, so the order of construction shows in the results. Redraw steps are global too
 * and stay registered until removed, which the fixture does after each test.
 */
#include "ui/controls/TradingWindowsRedraw.h"

#include "tests/ui/TestForms.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Redraw.h"
#include "ui/controls/ScreenForms.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QPaintEvent>
#include <QTableView>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using uitest::FakeMainWindow;

class TradingWindows : public uitest::WidgetTest {
protected:
    // Steps can hold references to a test's local variables, so none may outlive the test. The
    // loop relies on the enumeration running without gaps from 0 to ZavForm1; a step placed after
    // it would stay registered.
    void TearDown() override {
        for (int order = 0; order <= static_cast<int>(TRedrawStepOrder::ZavForm1); ++order)
            UnregisterRedrawStep(static_cast<TRedrawStepOrder>(order));
    }
};

// The five forms stay alive together, so each row picks one out of the same list. A null class
// finds nothing, even for a name that exists.
TEST_F(TradingWindows, FindTCFormMatchesClassAndInstanceName) {
    TTestBaseForm normal("NORMAL");
    TTestBaseForm first("SELECT1");
    TTestDerivedForm derived("SELECT2");
    TTestOtherForm other("SELECT3");
    TTestBaseForm second("SELECT1");  // made later: the first of the two is found
    struct Case {
        const QMetaObject* formClass;
        const char* name;
        QWidget* found;
    } cases[] = {
        {&TTestBaseForm::staticMetaObject, "SELECT1", &first},
        {&TTestBaseForm::staticMetaObject, "NORMAL", &normal},
        {&TTestBaseForm::staticMetaObject, "SELECT2", &derived},  // a base class finds derived forms
        {&TTestDerivedForm::staticMetaObject, "SELECT1", nullptr},
        {&TTestBaseForm::staticMetaObject, "SELECT3", nullptr},
        {&TTestBaseForm::staticMetaObject, "select1", nullptr},  // exact comparison
        {&QWidget::staticMetaObject, "SELECT3", &other},
        {nullptr, "NORMAL", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTCForm(c.formClass, c.name), c.found)
            << (c.formClass ? c.formClass->className() : "no class") << " " << c.name;
}

// The name is looked up before and after the form is destroyed, so the second null proves removal
// and not a wrong name.
TEST_F(TradingWindows, AFormDestroyedLeavesTheList) {
    auto gone = std::make_unique<TTestBaseForm>("GONE");
    EXPECT_EQ(FindTCForm(&TTestBaseForm::staticMetaObject, "GONE"), gone.get());
    gone.reset();
    EXPECT_EQ(FindTCForm(&TTestBaseForm::staticMetaObject, "GONE"), nullptr);
}

// All steps run on one form before the next form is taken. A minimised form counts as shown; the
// hidden one, the destroyed one and the one whose window was dropped get no visit.
TEST_F(TradingWindows, RedrawRunsTheStepsInTheirOrderOnShownFormsOnly) {
    std::vector<std::string> visits;
    // Makes a step that notes its own name and the form's. It leaves out forms of other classes
    // itself, so the form "other" cannot appear in visits whether or not it is called.
    auto recordAs = [&](const std::string& step) {
        return [&visits, step](QWidget* form) {
            if (qobject_cast<TTestBaseForm*>(form)) visits.push_back(step + ":" + form->objectName().toStdString());
        };
    };
    // Registered out of order: the steps still run in the windows' fixed order.
    RegisterRedrawStep(TRedrawStepOrder::ZavForm1, recordAs("zav"));
    RegisterRedrawStep(TRedrawStepOrder::TorgCotirsItog, recordAs("itog"));
    RegisterRedrawStep(TRedrawStepOrder::ShareList, recordAs("share"));

    TTestBaseForm shown("shown");
    shown.show();
    TTestBaseForm hidden("hidden");
    auto deleted = std::make_unique<TTestBaseForm>("deleted");
    deleted->show();
    TTestBaseForm minimised("minimised");
    minimised.showMinimized();
    TTestDerivedForm windowGone("windowGone");
    windowGone.show();
    windowGone.DropWindow();
    TTestOtherForm other("other");
    other.show();
    // Destroyed only after all forms exist and just before the redraw, so a stale list entry would
    // be used at once.
    deleted.reset();

    RedrawTradingWindows();
    EXPECT_EQ(visits, (std::vector<std::string>{"itog:shown", "share:shown", "zav:shown", "itog:minimised",
                                                "share:minimised", "zav:minimised"}));
}

TEST_F(TradingWindows, ListWindowStepRefreshesItsGridsAndThenItsRecordInformation) {
    QTableView grid1, grid2;
    QAction recInfo(nullptr);
    // Starts empty, so the comparison also fails if the action is never triggered. Two true values
    // mean that both grids were drawing again before the record information was refreshed.
    std::vector<bool> drawingWhenActionRan;
    QObject::connect(&recInfo, &QAction::triggered, [&] {
        drawingWhenActionRan = {grid1.updatesEnabled(), grid2.updatesEnabled()};
    });
    RefreshGridsAndRecInfo({&grid1, &grid2}, &recInfo);
    EXPECT_EQ(drawingWhenActionRan, (std::vector<bool>{true, true}));
}

// The lock's destructor runs while the exception leaves the block, so both widgets are enabled
// again by the time it is caught. The null in the list shows that absent controls are skipped.
TEST_F(TradingWindows, ARedrawLockUnlocksAlsoWhenTheCodeBetweenRaises) {
    FakeMainWindow main;
    QWidget a, b;
    try {
        const TRedrawLock lock({&a, nullptr, &b});
        EXPECT_FALSE(a.updatesEnabled());
        EXPECT_FALSE(b.updatesEnabled());
        throw std::runtime_error("refresh failed");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(a.updatesEnabled());
    EXPECT_TRUE(b.updatesEnabled());
}

// Counts the paint events a widget gets.
class PaintCounter : public QWidget {
public:
    // Set back to 0 by the test after locking, so that only later paints count.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Locks are not counted: after two LockRedraw calls a single UnlockRedraw enables drawing. Both
// steps are repeated for two states of the main window.
TEST_F(TradingWindows, OneUnlockEndsAnyNumberOfLocksAndRepaints) {
    const char* states[] = {"Working_Conn", "BeginProgTerm"};
    for (const char* state : states) {
        FakeMainWindow main(state);
        PaintCounter control;
        control.show();
        // The first paint has to be over before the lock; otherwise it could arrive late and pass
        // for the repaint that the unlock must cause.
        ASSERT_TRUE(pumpFor(60000, [&] { return control.paints > 0; }));  // the first showing
        LockRedraw(&control);
        LockRedraw(&control);
        EXPECT_FALSE(control.updatesEnabled());
        control.paints = 0;
        UnlockRedraw(&control);
        EXPECT_TRUE(control.updatesEnabled()) << state;
        ASSERT_TRUE(pumpFor(60000, [&] { return control.paints > 0; })) << state;
    }
}

}  // namespace
