// The auction panels: which records of "tor_tab_share_aucs" make a panel in the main window's
// auction area, how a panel shows the auction's state, how the countdown starts, stops and
// runs by the process clock, the windows bound to a panel, and the data module's notices
// reaching the right panel through the windows' interface the main window answers.

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TShareData.h"
#include "shell/main/AucsForm.h"
#include "shell/main/AucsPanels.h"
#include "shell/main/MainTorgClientWindows.h"
#include "shell/main/MainWindowHooks.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/session/TorgFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/VclColors.h"

namespace {

using namespace std::chrono_literals;
using torgfixtures::kGroup;

// Drives the auction panels through the main window's hooks, the free functions and the windows'
// interface, then reads back what each one shows. A test either fills the auctions' table and lets
// the hook make the panels, or makes them directly in the shared area. A panel takes its state
// before its countdown, because the state decides whether a plus is obeyed; the countdown tests
// move a ManualClock instead of waiting. Countdown times are passed as fractions of a day, so 90
// seconds is 90 / 86400.
constexpr double kSecond = 1.0 / 86400;

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a counter may go out of
    // scope while its widget lives on.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false lets the event travel on to the widget, which paints as usual; true would
    // swallow the paint being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class AucsPanels : public uitest::WidgetTest {
protected:
    // When no trading system can be made, the fatal assertion ends SetUp and gtest skips the test
    // body but still runs TearDown, which therefore has to cope with a half-built fixture.
    void SetUp() override {
        WidgetTest::SetUp();
        xran_create([](const TStoreEvent&) {}, nullptr);
        torg = torgfixtures::MakeTradingSystem(kGroup);
        ASSERT_NE(torg, nullptr);
        // The node text that a record's code has to match: "KRD/FCA/АУК007" is turned away against
        // it, and with it cleared no record gets a panel.
        torg->vyzel = "MSK/EXW/";
        mainWindow.emplace();
        set_cur_torg_system_source([] { return std::string(kGroup); });
        // The area owns this layout, and AreaPanels reads the order of the panels from it.
        new QVBoxLayout(&area);
        TMainWindowHooks& hooks = MainWindowHooks();
        // These hooks are global and capture this fixture, so TearDown has to clear them before
        // the fixture dies.
        hooks.AucsPanelHost = [this] { return &area; };
        hooks.AucsPanelResize = [this] { ++resizes; };
        InstallAucsPanelHooks();
    }
    void TearDown() override {
        MainWindowHooks() = TMainWindowHooks{};
        // Deleting a panel takes it off AucsPanelList, so the loop walks a copy; iterating over
        // the live list would use broken iterators. The panels go while the main window and the
        // store still exist.
        for (TAucsForm* panel : std::vector<TAucsForm*>(AucsPanelList())) delete panel;
        set_cur_torg_system_source(nullptr);
        mainWindow.reset();
        apserv_internal_data_free();
        xran_free();
    }

    struct Row {
        const char* code;
        const char* mode;
        const char* mnem;
        bool locked;
        const char* status;
    };
    // The table of the auctions, active in the store, its rows in key order.
    void AucsTable(std::initializer_list<Row> rows) {
        auto t = MemoryTable("tor_tab_share_aucs",
                             {{"aucs_code", ftString, 20},
                              {"aucs_mode", ftString, 1},
                              {"mnem", ftString, 40},
                              {"z_locked", ftBoolean},
                              {"z_status", ftString, 1}},
                             kGroup, "TOR_REPL");
        // The rows go in first, then the key is set and the table activated, and only then does it
        // join the store, so a walk meets it complete.
        for (const Row& r : rows) AddRow(*t->memoryTable, {r.code, r.mode, r.mnem, r.locked, r.status});
        ActivateWithKey(*t, "aucs_code;aucs_mode");
        tuz_database_xran()->AddTable(t);
    }
    // The area's panels from the top, as "code/mode".
    std::vector<std::string> AreaPanels() {
        // Reads the layout and not AucsPanelList, so the result proves that the panels really
        // stand in the area and in which order. Layout items that are not panels fail the cast and
        // are skipped.
        std::vector<std::string> shown;
        for (int i = 0; i < area.layout()->count(); ++i)
            if (auto* panel = qobject_cast<TAucsForm*>(area.layout()->itemAt(i)->widget()))
                shown.push_back(panel->aucs_code + "/" + panel->aucs_mode);
        return shown;
    }
    // A panel of an open auction of the commodity section in the area.
    TAucsForm* Panel(char status, const std::string& code = "MSK/EXW/АУК001") {
        // The panel is made past the table, in mode 1 and unlocked, so its status alone decides
        // whether it starts with a height.
        const TAucsData data{code, '1', "Пшеница", false, status};
        auto* panel = new TAucsForm(&area, &data);
        aucs_form_refresh(panel);
        return panel;
    }
    static QColor CountdownColour(const TAucsForm* panel) {
        return panel->pnAucsTimeout->palette().color(QPalette::Window);
    }
    // The panel's own background serves as the reference for an uncoloured countdown, so no test
    // depends on the colours of the desktop theme.
    static QColor AreaColour(const TAucsForm* panel) { return panel->pnAucs->palette().color(QPalette::Window); }
    static std::string Shown(const TAucsForm* panel) { return panel->pnAucsTimeout->text().toStdString(); }

    TApserv_internal_data_item* torg = nullptr;
    // Optional so that SetUp and TearDown choose the moment it is made and destroyed: after the
    // trading system, and after the last panel has gone.
    std::optional<uitest::FakeMainWindow> mainWindow;
    const bool app = uitest::WidgetApp();  // before the area, which needs it
    QWidget area;
    int resizes = 0;
};

TEST_F(AucsPanels, OnlyFourteenCharacterCodesOfTheNodeInModesOneAndSixMakeAPanelEach) {
    // No table yet: nothing is made and the window is not fitted.
    MainWindowHooks().CreateAucsPanels();
    EXPECT_TRUE(AucsPanelList().empty());
    EXPECT_EQ(resizes, 0);

    // "MSK/EXW/АУК001" is 14 characters but 17 bytes, so a count of bytes would refuse it. The
    // neighbours with 13 and 15 characters bound the rule from both sides. "MSK/EXW/АУК006  " has
    // 16 characters and qualifies only once its trailing blanks are cut; its name loses its blanks
    // as well.
    AucsTable({
        {"MSK/EXW/АУК001", "1", "Пшеница-1", false, "1"},
        {"MSK/EXW/АУК002", "6", "Ячмень", false, "5"},
        {"MSK/EXW/АУК03", "1", "тринадцать символов", false, "1"},
        {"MSK/EXW/АУК004", "2", "режим 2", false, "1"},
        {"MSK/EXW/АУК0051", "1", "пятнадцать символов", false, "1"},
        {"MSK/EXW/АУК006  ", "6", " Овёс ", true, "0"},
        {"KRD/FCA/АУК007", "1", "чужой узел", false, "1"},
    });
    MainWindowHooks().CreateAucsPanels();
    // Cyrillic letters are two bytes each in memory; the code is counted in characters.
    const std::vector<std::string> expected{"MSK/EXW/АУК001/1", "MSK/EXW/АУК002/6", "MSK/EXW/АУК006/6"};
    EXPECT_EQ(AreaPanels(), expected);
    // The window is fitted once for the whole walk, not once for each of the three panels.
    EXPECT_EQ(resizes, 1);
    TAucsForm* oats = aucs_form_find("MSK/EXW/АУК006", "6");
    ASSERT_NE(oats, nullptr);
    EXPECT_EQ(oats->lblAucsMnem->text().toStdString(), "Овёс");
    // A locked auction still gets a panel, which stays in the layout and in the list at height 0,
    // so a later unlocking only has to give it its height back.
    EXPECT_EQ(oats->height(), 0);  // locked
    EXPECT_EQ(aucs_form_find("MSK/EXW/АУК001", "1")->height(), 32);
    // The mode is part of a panel's identity: the same code in another mode is another auction.
    EXPECT_EQ(aucs_form_find("MSK/EXW/АУК001", "6"), nullptr);

    // A second walk finds every panel made already.
    MainWindowHooks().CreateAucsPanels();
    EXPECT_EQ(AreaPanels(), expected);
    EXPECT_EQ(AucsPanelList().size(), 3u);
    // The walk asks for a fit even when it made nothing new.
    EXPECT_EQ(resizes, 2);

    // Without a node text no record qualifies.
    for (TAucsForm* panel : std::vector<TAucsForm*>(AucsPanelList())) delete panel;
    // Every code begins with an empty text, so a bare comparison of prefixes would let all records
    // through; the empty node has to be refused on its own. The old panels are deleted first,
    // because otherwise they would still fill the list.
    torg->vyzel.clear();
    MainWindowHooks().CreateAucsPanels();
    EXPECT_TRUE(AucsPanelList().empty());
}

TEST_F(AucsPanels, TheStateDecidesTheHeightTheHintsAndTheCountdownColour) {
    TAucsForm* panel = Panel('0');
    EXPECT_EQ(panel->pnAucsZStatus->toolTip().toStdString(), "(0) Ожидают открытия");
    enum class Colour { Area, Red, Grey };
    // The cases run in order on one panel and build on each other. The row with an empty state
    // keeps the '5' of the row before but still takes its lock "0", which brings the height from 0
    // back to 32. Height is 0 when the panel is locked, in state 0 or in an unknown state; the
    // lock leaves the colour alone.
    const struct Case {
        const char* lock;
        const char* state;
        char status;  // what the panel shows afterwards
        int height;
        Colour colour;
        const char* text;
    } cases[] = {
        {"0", "0", '0', 0, Colour::Area, "(0) Ожидают открытия"},
        {"0", "1", '1', 32, Colour::Area, "(1) Аукционы открыты (разрешён ввод заявок заказчика)"},
        {"0", "2", '2', 32, Colour::Red, "(2) Ввод заявок заказчика запрещён"},
        {"0", "3", '3', 32, Colour::Grey, "(3) Ввод встречных заявок разрешён"},
        {"0", "4", '4', 32, Colour::Area, "(4) Ввод встречных заявок запрещён"},
        {"0", "5", '5', 32, Colour::Red, "(5) Ввод заявок заказчика разрешён"},
        {"1", "5", '5', 0, Colour::Red, "(5) Ввод заявок заказчика разрешён"},
        {"0", "", '5', 32, Colour::Red, "(5) Ввод заявок заказчика разрешён"},  // no state: kept
        {"0", "p", 'p', 32, Colour::Area, "(p) Обработка заявок"},
        {"0", "6", '6', 32, Colour::Area, "(6) Завершена обработка заявок"},
        {"0", "x", 'x', 0, Colour::Area, "(?) Статус не определён"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lock) + "/" + c.state);
        // Here the state comes before the lock, while the windows' interface takes the lock before
        // the state. Both are strings, so the compiler does not notice a swap.
        ASSERT_TRUE(aucs_form_set_state(panel, "MSK/EXW/АУК001", "1", c.state, c.lock));
        EXPECT_EQ(panel->z_status, c.status);
        // An unknown state is kept and shown as it came, 'x', and only the hint turns it into
        // "(?)".
        EXPECT_EQ(panel->pnAucsZStatus->text().toStdString(), std::string(1, c.status));
        EXPECT_EQ(panel->height(), c.height);
        const QColor colour = c.colour == Colour::Red    ? ColorToQColor(clRed)
                              : c.colour == Colour::Grey ? ColorToQColor(clGray)
                                                         : AreaColour(panel);
        EXPECT_EQ(CountdownColour(panel), colour);
        EXPECT_EQ(panel->pnAucsZStatus->toolTip().toStdString(), c.text);
        // The area and the name carry a hint of four lines: the title of the mode, code and mode,
        // the name, and the text of the state. It is rebuilt on each change of state, so it has to
        // agree with the status label's own hint.
        const std::string hint = "Стандартные аукционы\r\nMSK/EXW/АУК001/1\r\nПшеница\r\n" + std::string(c.text);
        EXPECT_EQ(panel->pnAucs->toolTip().toStdString(), hint);
        EXPECT_EQ(panel->lblAucsMnem->toolTip().toStdString(), hint);
    }
    // Another pair's notice changes nothing.
    for (const auto& [code, mode] : {std::pair{"MSK/EXW/АУК001", "6"}, std::pair{"MSK/EXW/АУК002", "1"}})
        EXPECT_FALSE(aucs_form_set_state(panel, code, mode, "1", "0"));
    // The refused notices carried state "1", so a panel that matched on code or mode alone would
    // now show '1'.
    EXPECT_EQ(panel->z_status, 'x');
    EXPECT_EQ(AucsModeTitle('6'), "Адресные аукционы");
    // Mode 2 gets the general title, although the walk makes no panel for it.
    EXPECT_EQ(AucsModeTitle('2'), "Аукционы");
}

TEST_F(AucsPanels, APlusStartsTheCountdownOnlyInCountingStatesAndOnlyOnceUnlessForced) {
    ManualClock clock;  // no time passes between the steps
    TAucsForm* panel = Panel('1');
    // Each step starts from what the step before left. The last one needs force because the
    // countdown begun with -5 seconds is still running, at zero, and an unforced plus would be
    // ignored.
    const struct Step {
        const char* state;  // set first; none: as it is
        const char* sign;
        bool force;
        int seconds;
        bool running;
        const char* shown;
        bool shownFlag;
        bool red;
    } steps[] = {
        {nullptr, "+", false, 90, false, "00:00:00", false, false},  // state 1 stops instead
        {"5", "+", false, 90, true, "00:01:30", true, true},
        {nullptr, "+", false, 30, true, "00:01:30", true, true},  // running: ignored
        {nullptr, "+", true, 30, true, "00:00:30", true, true},   // forced: the new time
        {nullptr, "?", true, 10, true, "00:00:30", true, true},   // no sign: nothing
        {nullptr, "-", false, 10, false, "00:00:00", false, false},
        {"3", "+", false, -5, true, "00:00:00", true, false},  // a negative time counts as 0
        {"2", "+", true, 3600, true, "01:00:00", true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.state ? s.state : "") + s.sign + std::to_string(s.seconds));
        if (s.state != nullptr) {
            ASSERT_TRUE(aucs_form_set_state(panel, "MSK/EXW/АУК001", "1", s.state, "0"));
        }
        // True means only that code and mode are this panel's. The first step returns true
        // although state 1 refuses to count, and so does the step with the sign "?", which changes
        // nothing.
        ASSERT_TRUE(aucs_form_set_timer(panel, "MSK/EXW/АУК001", "1", s.force, s.seconds * kSecond, s.sign));
        EXPECT_EQ(panel->CountdownRunning, s.running);
        // The flag and the Qt timer have to move together: a flag without a timer would freeze the
        // display, and a timer without the flag would tick for nothing.
        EXPECT_EQ(panel->tmAucs->isActive(), s.running);
        EXPECT_EQ(Shown(panel), s.shown);
        EXPECT_EQ(panel->CountdownShown(), s.shownFlag);
        if (s.red) {
            EXPECT_EQ(CountdownColour(panel), ColorToQColor(clRed));
        }
    }
    // Ticks come far more often than the text changes, 50 to a second, which is why a tick must
    // not repaint without need.
    EXPECT_EQ(panel->tmAucs->interval(), 20);
    // Force overrides a running countdown but not the check of the pair.
    EXPECT_FALSE(aucs_form_set_timer(panel, "MSK/EXW/АУК001", "6", true, kSecond, "+"));
}

TEST_F(AucsPanels, NinetySecondsCountDownByTheClockAndStayAtZero) {
    for (const bool highRes : {true, false}) {
        SCOPED_TRACE(highRes);
        // A new clock for each pass, declared before the panel, which is deleted at the end of the
        // pass and so never outlives it.
        ManualClock clock;
        TAucsForm* panel = Panel('5', highRes ? "MSK/EXW/АУК001" : "MSK/EXW/АУК002");
        if (!highRes) {
            // Without the high-resolution counter the panel counts whole milliseconds.
            panel->HighResCounter = false;
            // 1000 counts a second makes 30 seconds 30000 counts. It is set before the countdown
            // starts, so that the start and the ticks measure in one unit.
            panel->CounterFrequency = 1000;
        }
        ASSERT_TRUE(aucs_form_set_timer(panel, panel->aucs_code, "1", false, 90 * kSecond, "+"));
        EXPECT_EQ(Shown(panel), "00:01:30");
        clock.Advance(30s);
        // The panel's own timer takes the time off.
        ASSERT_TRUE(pumpFor(60000, [&] { return Shown(panel) == "00:01:00"; }));
        // 30 + 59.5 = 89.5 seconds have gone. The half second left is cut down, not rounded, so
        // the text is already zero while TimeLeft is still positive.
        clock.Advance(59500ms);
        panel->tmAucsTimer();
        EXPECT_EQ(Shown(panel), "00:00:00");
        EXPECT_GT(panel->TimeLeft, 0);
        // Now 99.5 seconds have gone, more than the 90 given: the time left stops at 0 and does
        // not turn negative.
        clock.Advance(10s);
        panel->tmAucsTimer();
        EXPECT_EQ(Shown(panel), "00:00:00");
        EXPECT_EQ(panel->TimeLeft, 0);
        // Reaching zero does not end the countdown. It keeps running and showing 00:00:00 until a
        // minus or a state that does not count stops it.
        EXPECT_TRUE(panel->tmAucs->isActive());
        EXPECT_TRUE(panel->CountdownRunning);
        delete panel;
    }
}

TEST_F(AucsPanels, ATickRepaintsTheCountdownOnlyWhenItsTextChanges) {
    ManualClock clock;
    TAucsForm* panel = Panel('5');
    // Qt sends no paint events to a hidden widget, so without this the counter would stay at 0.
    area.show();
    ASSERT_TRUE(aucs_form_set_timer(panel, panel->aucs_code, "1", false, 90 * kSecond, "+"));
    panel->tmAucs->stop();  // the test ticks
    PaintCounter counter(panel->pnAucsTimeout);
    // Delivers the paints still pending from showing the area and starting the countdown, so that
    // they are not charged to the ticks below.
    ProcessMessages();
    counter.paints = 0;
    for (int i = 0; i < 5; ++i) {
        clock.Advance(20ms);
        panel->tmAucsTimer();
        ProcessMessages();
    }
    // The text turns on the first tick, when 89.98 seconds are left and the fraction is cut off;
    // the other four ticks leave it as it is.
    EXPECT_EQ(Shown(panel), "00:01:29");  // 100 ms gone: the second turned once
    const int afterTurn = counter.paints;
    // Guards the comparison below, which would also hold if no paint event ever arrived.
    EXPECT_GT(afterTurn, 0);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(20ms);
        panel->tmAucsTimer();
        ProcessMessages();
    }
    // Another 100 ms bring the time left to 89.8 seconds, still 00:01:29, so these five ticks must
    // not add a single paint.
    EXPECT_EQ(counter.paints, afterTurn);
}

TEST_F(AucsPanels, BoundWindowsMirrorTheCountdownWhileTheirBindingLives) {
    ManualClock clock;
    TAucsForm* panel = Panel('2');
    std::vector<std::string> quotes;
    int orders = 0;
    {
        // Binding calls the function at once with the present look, so a window opened late does
        // not wait for the next change. The binding has to be kept: its destruction ends the
        // calls.
        TAucsBinding quote = panel->BindQuotes([&](const TAucsTimerLook& look) {
            quotes.push_back(std::string(look.visible ? "shown " : "hidden ") + look.text +
                             (look.colour == ColorToQColor(clRed) ? " red" : ""));
        });
        TAucsBinding order = panel->BindOrders([&] { ++orders; });
        // The colour follows the state even while the countdown is hidden, hence red in state 2
        // before any start.
        EXPECT_EQ(quotes, std::vector<std::string>{"hidden 00:00:00 red"});
        EXPECT_EQ(orders, 1);
        ASSERT_TRUE(aucs_form_set_timer(panel, panel->aucs_code, "1", false, 10 * kSecond, "+"));
        clock.Advance(1s);
        panel->tmAucsTimer();
        ASSERT_TRUE(aucs_form_set_state(panel, panel->aucs_code, "1", "2", "0"));
        // After the binding's own call come one for the start, one for the tick that took a second
        // off, and one for the state notice, which is passed on although state 2 was already set.
        EXPECT_EQ(quotes, (std::vector<std::string>{"hidden 00:00:00 red", "shown 00:00:10 red", "shown 00:00:09 red",
                                                    "shown 00:00:09 red"}));
        // Order windows hear of the state only: one call on binding and one for the state notice,
        // none for the start or the tick.
        EXPECT_EQ(orders, 2);
    }
    // Refreshes every panel after both bindings have left their scope; a callback still held would
    // add to the counts.
    aucs_panels_refresh_all();
    EXPECT_EQ(quotes.size(), 4u);
    EXPECT_EQ(orders, 2);
    // A binding that outlives its panel ends quietly.
    TAucsBinding late = panel->BindOrders([&] { ++orders; });
    delete panel;
    // The panel is already deleted here, so Release has to manage without touching it. The third
    // order call came from the binding itself.
    late.Release();
    EXPECT_EQ(orders, 3);
}

TEST_F(AucsPanels, TheDataModulesNoticesReachThePanelOfTheirPair) {
    ManualClock clock;
    TAucsForm* first = Panel('1', "MSK/EXW/АУК001");
    TAucsForm* second = Panel('1', "MSK/EXW/АУК002");
    TMainTorgClientWindows windows;
    const std::vector<WindowHandle> handles = windows.AucsPanels();
    // The handles come in the order in which the panels were made.
    EXPECT_EQ(handles, (std::vector<WindowHandle>{first->Handle(), second->Handle()}));
    // The data module offers a notice to each panel in turn until one takes it.
    const auto state = [&](const std::string& code, const std::string& lock, const std::string& status) {
        for (WindowHandle h : windows.AucsPanels())
            if (windows.aucs_form_set_state(h, code, "1", lock, status)) return true;
        return false;
    };
    const auto timer = [&](const std::string& code, const std::string& sign, double seconds, bool force) {
        for (WindowHandle h : windows.AucsPanels())
            if (windows.aucs_form_set_timer(h, code, "1", sign, seconds * kSecond, force)) return true;
        return false;
    };
    EXPECT_TRUE(state("MSK/EXW/АУК002", "0", "5"));
    // 2700 seconds are 45 minutes. Sign and force stand in the opposite order to the free
    // function's, where force comes before the time and the sign last.
    EXPECT_TRUE(timer("MSK/EXW/АУК002", "+", 2700, false));
    // No panel has this code, so each one refuses and the notice is left without a taker.
    EXPECT_FALSE(state("MSK/EXW/АУК003", "0", "5"));
    EXPECT_EQ(first->z_status, '1');
    EXPECT_EQ(second->z_status, '5');
    EXPECT_FALSE(first->CountdownRunning);
    EXPECT_EQ(Shown(second), "00:45:00");
    EXPECT_EQ(windows.aucs_form_find("MSK/EXW/АУК002", '1'), second);
    EXPECT_EQ(windows.aucs_form_find("MSK/EXW/АУК002", '6'), nullptr);
    // A handle whose panel has gone takes nothing.
    const WindowHandle gone = second->Handle();
    delete second;
    EXPECT_FALSE(windows.aucs_form_set_state(gone, "MSK/EXW/АУК002", "1", "0", "5"));
    int resized = 0;
    // Replaces the fixture's hook with one that captures a local; TearDown clears the hooks before
    // it deletes the panels, so nothing calls it after the local has gone.
    MainWindowHooks().AucsPanelResize = [&] { ++resized; };
    windows.AucsPanelResize();
    EXPECT_EQ(resized, 1);
}

// A descriptor holding a panel reads the auction period from it while it is open, through the
// windows' interface the main window answers, and from its own row once the panel has gone.
TEST_F(AucsPanels, TheDescriptorsAuctionPeriodFollowsItsPanelWhileItIsOpen) {
    TMainTorgClientWindows windows;
    set_torg_client_windows(&windows);
    // Takes the global pointer back however the test ends. Being declared after the windows, it is
    // destroyed first, so the pointer never refers to a dead object.
    struct Reset {
        ~Reset() { set_torg_client_windows(nullptr); }
    } reset;
    TAucsForm* panel = Panel('2');
    TShareData data;
    // The row's own '1' differs from the panel's '2', so the answer tells which of the two was
    // read.
    data.auc_z_status = '1';
    data.aucs_form = panel;
    EXPECT_EQ(TShareData::GetAucPeriod(&data), '2');
    EXPECT_TRUE(windows.aucs_form_set_state(panel->Handle(), "MSK/EXW/АУК001", "1", "0", "3"));
    EXPECT_EQ(TShareData::GetAucPeriod(&data), '3');
    delete panel;
    // The descriptor still holds the address of the deleted panel. The interface answers with no
    // status for it, and the period falls back on the row's '1'.
    EXPECT_EQ(windows.aucs_form_status(data.aucs_form), std::nullopt);
    EXPECT_EQ(TShareData::GetAucPeriod(&data), '1');
}

TEST_F(AucsPanels, AnInstrumentFindsThePanelOfItsAuctionThroughTheDataModulesInstruments) {
    TAucsForm* panel = Panel('1');
    EXPECT_EQ(GetAucsForm("A", "PSH4"), nullptr);  // no data module
    TdatmodTorgClient module;
    set_torg_data_module(&module);
    struct Reset {
        ~Reset() { set_torg_data_module(nullptr); }
    } reset;
    EXPECT_EQ(GetAucsForm("A", "PSH4"), nullptr);  // its instruments not open
    TClientDataSet& shares = module.cdsShares;
    for (const FieldSpec& f : std::initializer_list<FieldSpec>{{"session", ftString, 1},
                                                               {"share", ftString, 12},
                                                               {"aucs_code", ftString, 20},
                                                               {"aucs_mode", ftString, 1}})
        shares.FieldDefs().Add(f.name, f.type, f.size);
    shares.CreateDataSet();
    // The trailing blank in the code must not keep the row from finding its panel.
    AddRow(shares, {"A", "PSH4", "MSK/EXW/АУК001 ", "1"});
    AddRow(shares, {"A", "YACH", Variant::Null(), Variant::Null()});
    // The same instrument in another session, with mode 6, for which no panel exists: a search by
    // instrument alone, or by auction code alone, would wrongly find one.
    AddRow(shares, {"B", "PSH4", "MSK/EXW/АУК001", "6"});
    const struct Case {
        const char* session;
        const char* share;
        TAucsForm* found;
    } cases[] = {{"A", "PSH4", panel}, {"A", "YACH", nullptr}, {"B", "PSH4", nullptr}, {"C", "PSH4", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(GetAucsForm(c.session, c.share), c.found) << c.session << c.share;

    // A failure is logged under the routine's name and passed on.
    LogLines log;
    // The instruments are rebuilt without the "share" field, so the search itself fails and not
    // merely its result. The set is closed before its field definitions change.
    shares.Close();
    shares.FieldDefs().Clear();
    shares.FieldDefs().Add("session", ftString, 1);
    shares.CreateDataSet();
    AddRow(shares, {"A"});
    EXPECT_THROW(GetAucsForm("A", "PSH4"), std::exception);
    EXPECT_EQ(log.Containing("error|GetAucsForm "), 1);
}

}  // namespace
