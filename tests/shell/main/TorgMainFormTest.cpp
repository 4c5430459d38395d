// The main window's core: the state name and the tables-initialised flag that follows it, the
// announcements of that flag, the locked data controls, the registrations and the caption.
#include "shell/main/TorgMainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>

#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "shell/main/client_main.h"
#include "net/TDataTCP.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "shell/monitor/SysMonitor.h"
#include "tests/shell/main/ShownMonitor.h"
#include "ui/controls/ClientState.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/layout/TCInformer.h"

namespace {

// The informer and a record of what it announced; the main window registered while it lives.
class TorgMainFormTest : public ::testing::Test {
protected:
    // The window is a member and so already exists when the informer starts.
    TorgMainFormTest() {
        TCInformerInit();
        // Keeps each announced value in order: 1 when the tables became initialised, 0 when that
        // was lost.
        SharesStoreNotify = [this](WParam state) { announced.push_back(static_cast<int>(state)); };
    }
    // Runs while the window and the record still exist, so no late announcement can reach a
    // destroyed vector.
    ~TorgMainFormTest() override {
        SharesStoreNotify = nullptr;
        TCInformerDone();
    }
    // Delivers what the informer was posted.
    void Deliver() { ProcessMessages(); }

    bool app = uitest::WidgetApp();
    std::vector<int> announced;
    Tfor_TorgClient_main main;
};

TEST_F(TorgMainFormTest, MadeInStateCreatingAppAndRegisteredEverywhere) {
    EXPECT_EQ(main.AppState(), "CreatingApp");
    EXPECT_EQ(main.InstName, "Inst0001");
    EXPECT_EQ(main.StatusPanelText(0), "Wait");
    EXPECT_EQ(torg_client_main(), &main);
    EXPECT_EQ(for_TorgClient_main(), &main);
    EXPECT_TRUE(MainFormExists());
    EXPECT_FALSE(TablesInitialized());
    // This action unlocks the data controls, so it is enabled only while they are locked; a new
    // window has them open.
    EXPECT_FALSE(main.MainActionList.Action("acEnableDSControls")->isEnabled());
    // The program-wide getter follows this member while the window is registered; once the window
    // is gone it answers "?".
    main.TorgSystem = "TORG_COM/MAIN";
    EXPECT_EQ(cur_torg_system_get(), "TORG_COM/MAIN");
    main.SetMainCaption();
    EXPECT_EQ(main.Caption(), "ТоргСист: TORG_COM/MAIN");
}

// The flag rises at Working_Init_Done, falls at working_disc and rises again at WORKING_INIT_DONE.
// Working_Conn and the two closing states leave it as it was.
TEST_F(TorgMainFormTest, TheFlagFollowsTheStatesInAnyCaseAndAnnouncesEachChangeOnce) {
    struct Step {
        const char* state;
        bool initDone;
        bool terminated;
        bool locked;  // the data controls; open at creation, locked from the first loss on
    } steps[] = {
        {"StartingApp", false, false, false},      {"Working_Init_Done", true, false, false},
        {"Working_Conn", true, false, false},  // the next tick keeps the flag
        {"Working_Init_Done", true, false, false}, {"working_disc", false, false, true},
        {"WORKING_INIT_DONE", true, false, false}, {"BeginProgTerm", true, true, false},
        {"ProgTerminated", true, true, false},
    };
    // The counter belongs to the whole program, so only its growth during the test can be checked.
    const std::int32_t counted = init_count.load();
    for (const Step& step : steps) {
        main.SetAppState(step.state);
        // The state is compared without regard to case but kept in the spelling it was given.
        EXPECT_EQ(main.AppState(), step.state);
        EXPECT_EQ(main.TablesInitDone(), step.initDone) << step.state;
        EXPECT_EQ(TablesInitialized(), step.initDone) << step.state;
        EXPECT_EQ(IsProgTerminated(), step.terminated) << step.state;
        EXPECT_EQ(main.MainActionList.Action("acEnableDSControls")->isEnabled(), step.locked) << step.state;
    }
    // Only the two rises count; the repeated Working_Init_Done and the fall add nothing.
    EXPECT_EQ(init_count.load() - counted, 2);
    // Announcements are posted, so the record stays empty until the queue is processed.
    Deliver();
    EXPECT_EQ(announced, (std::vector<int>{1, 0, 1}));
}

TEST_F(TorgMainFormTest, TheSameStateTwiceChangesNothing) {
    // Passing through the lost state first makes the following one a real change, whatever came
    // before; what it announces is then cleared.
    main.SetAppState("Working_Disc");
    main.SetAppState("Working_Init_Done");
    Deliver();
    announced.clear();
    const std::int32_t counted = init_count.load();
    main.SetAppState("Working_Init_Done");
    // The flag's own setter must be as quiet as the state name when the value is already true.
    main.SetTablesInitDone(true);
    Deliver();
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(init_count.load(), counted);
}

// A command the trader gives from a menu, a button or a shortcut becomes the last one, which the
// extra menu's button runs again; the program's own runs (the server-sync timer's, the start's
// connect) leave the trader's last command as it was.
TEST_F(TorgMainFormTest, TheTradersCommandsAreKeptAsTheLastOneWhichTheExtraMenuRunsAgain) {
    TMainActionList& list = main.MainActionList;
    EXPECT_EQ(list.LastAction, nullptr);
    int ran = 0;
    QObject::connect(list.Action("PozList"), &QAction::triggered, [&ran] { ++ran; });
    // With no last command there is nothing to repeat, and the extra menu's button never becomes
    // the last command itself; otherwise it would go on to run itself.
    list.Action("ExtendMenu")->trigger();
    EXPECT_EQ(list.LastAction, nullptr);
    list.Action("PozList")->trigger();
    EXPECT_EQ(list.LastAction, list.Action("PozList"));
    list.Action("ExtendMenu")->trigger();
    EXPECT_EQ(list.LastAction, list.Action("PozList"));
    // OnExecute is the program's own way to run an action, so unlike trigger it does not record
    // it.
    list.OnExecute(list.Action("acGetApServers"));
    EXPECT_EQ(list.LastAction, list.Action("PozList"));
    // The third run of the positions: one by the trader's trigger, one by the button's trigger
    // above, one here.
    list.OnExecute(list.Action("ExtendMenu"));
    EXPECT_EQ(list.LastAction, list.Action("PozList"));
    list.Action("Who_I_am")->setEnabled(false);
    list.OnExecute(list.Action("Who_I_am"));
    EXPECT_EQ(list.LastAction, list.Action("PozList"));
    EXPECT_EQ(ran, 3);  // the extra menu ran the positions again, twice
    EXPECT_EQ(list.Action("acHelp")->text(), "Справка");
    EXPECT_EQ(list.Action("ShareList")->toolTip(), "Торговые инструменты");
    // An unknown name gives null, so a caller that is unsure of a name must check before using the
    // action.
    EXPECT_EQ(list.Action("nonexistent"), nullptr);
}

// Connect does nothing when the state is already connected: no message appears and the form stays
// open. In the other two states the missing host is reported and the form closes.
TEST_F(TorgMainFormTest, ConnectWithoutAHostTellsClosesAndSendsNothing) {
    TRecordedMessageBoxes boxes;
    SetMessageBoxes(&boxes);
    QWidget form;
    main.SetForm(&form);
    form.show();
    const std::int32_t connects = TDataTCP::connectCount.load();
    struct Case {
        const char* state;
        bool asks;
    } cases[] = {{"Working_Conn", false}, {"Before_Connect", true}, {"Working_Disc", true}};
    for (const Case& c : cases) {
        // The case before may have closed the form, so it is shown again for each one.
        form.show();
        main.SetAppState(c.state);
        // The record grows over all cases, so each is judged by the difference.
        const std::size_t before = boxes.Shown().size();
        main.MainActionList.OnExecute(main.MainActionList.Action("Connect"));
        EXPECT_EQ(boxes.Shown().size() - before, c.asks ? 1u : 0u) << c.state;
        EXPECT_EQ(form.isVisible(), !c.asks) << c.state;
        if (c.asks) {
            EXPECT_EQ(boxes.Shown().back().text, "Не задан app_server_HOST");
        }
    }
    // The missing host is noticed before the network is touched, so no attempt is counted.
    EXPECT_EQ(TDataTCP::connectCount.load(), connects);
    EXPECT_EQ(tuz_database_xran(), nullptr);
    // The form and the boxes are locals, so both pointers are withdrawn before they go.
    main.SetForm(nullptr);
    SetMessageBoxes(nullptr);
}

TEST_F(TorgMainFormTest, DisconnectAsksForTheRestartTheCtrlKeyChose) {
    TScriptedMessageDialogs dialogs({mrNo, false});
    SetMessageDialogs(&dialogs);
    struct Case {
        const char* state;
        bool ctrl;
        // A nonzero tag stands in for the trader's answer for a single run and is set back to 0 by
        // it.
        int tag;
        const char* question;  // none: not asked
    } cases[] = {
        {"Working_Conn", true, 0, "Разорвать соединение ?\r\nЖёсткий рестарт"},
        {"Working_Init_Done", false, 0, "Разорвать соединение ?\r\nМягкий рестарт"},
        {"Working_Conn", false, 1, nullptr},  // the tag answers for the trader
        {"Before_Connect", true, 0, nullptr},
        {"Working_Disc", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        main.SetAppState(c.state);
        QAction* action = main.MainActionList.Action("Disconnect");
        action->setData(c.tag);
        const std::size_t before = dialogs.Asked().size();
        main.DisconnectExecute(c.ctrl);
        // The restart kind follows the Ctrl key in each case, even where no question is asked:
        // Ctrl held gives a hard restart, so the soft flag is false.
        EXPECT_EQ(restart_soft.load(), !c.ctrl) << c.state;
        if (c.question) {
            ASSERT_EQ(dialogs.Asked().size(), before + 1) << c.state;
            EXPECT_EQ(dialogs.Asked().back().text, c.question);
        } else {
            EXPECT_EQ(dialogs.Asked().size(), before) << c.state;
        }
        if (c.tag != 0) {
            EXPECT_EQ(action->data().toInt(), 0);
        }
    }
    // The flag is program-wide and would otherwise carry over into later tests.
    restart_soft = false;  // as a program starts
    SetMessageDialogs(nullptr);
}

// A plain test without the fixture, whose own window would stay registered throughout.
TEST(TorgMainFormGone, NothingIsRegisteredAfterTheWindowWent) {
    ASSERT_TRUE(uitest::WidgetApp());
    { Tfor_TorgClient_main main; }
    EXPECT_EQ(torg_client_main(), nullptr);
    EXPECT_EQ(for_TorgClient_main(), nullptr);
    EXPECT_FALSE(MainFormExists());
    EXPECT_EQ(cur_torg_system_get(), "?");
}

TEST(TorgMainFormGone, ANewWindowStartsWithoutTheCloseOfTheOneBefore) {
    ASSERT_TRUE(uitest::WidgetApp());
    {
        Tfor_TorgClient_main first;
        CloseApplication(first);
        ASSERT_TRUE(CloseApplicationDone());
    }
    // Nothing resets the close mark by hand here, so it has to go with the change of windows; if
    // it stayed, the new window's final close step would be skipped.
    Tfor_TorgClient_main second;
    EXPECT_FALSE(CloseApplicationDone());
}

}  // namespace

// A call by the sender flips the visibility, while one without a sender can only show: the fourth
// step finds the monitor visible and leaves it so, and the fifth hides it. The button's check mark
// follows each time.
TEST_F(TorgMainFormTest, TheMonitorButtonFollowsTheMonitorsWindow) {
    ShownMonitor monitor;
    QAction* button = main.MainActionList.Action("SysMonitor");
    // The start shows it without a sender; from then on the trader's button toggles it.
    const struct {
        bool bySender;
        bool visible;
    } steps[] = {{true, true}, {true, false}, {true, true}, {false, true}, {true, false}};
    for (const auto& step : steps) {
        main.SysMonitorExecute(step.bySender);
        EXPECT_EQ(monitor.visible, step.visible);
        EXPECT_EQ(button->isChecked(), step.visible);
    }
    // The monitor is hidden at this point, so a toggle that ignored the disabled button would show
    // it.
    button->setEnabled(false);
    main.SysMonitorExecute(true);
    EXPECT_FALSE(monitor.visible);
}

TEST_F(TorgMainFormTest, ClosingThroughTheSystemMenuClosesTheViewersFirst) {
    bool barSaved = false;
    MainWindowHooks().SaveCoolBarLayout = [&] { barSaved = true; };
    QWidget form;
    main.SetForm(&form);
    form.show();
    // Sent rather than posted, so the command has been handled when the call returns and no queue
    // needs processing.
    SendMessage(main.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    MainWindowHooks().SaveCoolBarLayout = nullptr;
    EXPECT_TRUE(barSaved);
    EXPECT_FALSE(form.isVisible());
    // The command leaves a request to close behind it, after the toolbar layout is saved and the
    // form is closed.
    EXPECT_TRUE(close_requested.load());
}
