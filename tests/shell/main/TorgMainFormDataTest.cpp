// The second stage after the pair of start messages, the trading actions, and the close.
#include "shell/main/TorgMainFormData.h"

#include <gtest/gtest.h>

#include <QAction>

#include <string>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "platform/AppMessages.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "shell/main/TorgMainForm.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// The data module as the second stage sees it: InitTables counted, its answer set by the test.
class InitTablesModule : public TTorgDataModule {
public:
    InitTablesModule() { set_torg_data_module(this); }
    ~InitTablesModule() override { set_torg_data_module(nullptr); }
    bool PutGetEvent(char, std::string&, std::string&, std::string&, std::string&, std::string&) override {
        return false;
    }
    bool InitTables(bool) override {
        ++inits;
        return answer;
    }
    void RebindTableWindow(const Tlist_window_show_item&) override {}
    void CloseDealMirrors() override {}

    int inits = 0;
    bool answer = true;
};

// A main window, the module and scripted dialogs; the program-wide flags the close sets are put
// back afterwards.
class TorgMainFormDataTest : public ::testing::Test {
protected:
    TorgMainFormDataTest() {
        ResetTorgMainFormData();
        SetMessageDialogs(&dialogs);
    }
    ~TorgMainFormDataTest() override {
        SetMessageDialogs(nullptr);
        ResetTorgMainFormData();
        TorgClientParams.questexit = false;
        requests_abort = false;
        prog_terminating = false;
    }

    bool app = uitest::WidgetApp();
    TScriptedMessageDialogs dialogs;
    InitTablesModule module;
    Tfor_TorgClient_main main;
};

TEST_F(TorgMainFormDataTest, TheSecondStageRunsOnceForThePairInEitherOrder) {
    const MessageId orders[][2] = {{WM_APP_START_DONE, WM_APP_TORG_SYSTEMS_READY},
                                   {WM_APP_TORG_SYSTEMS_READY, WM_APP_START_DONE}};
    for (const auto& order : orders) {
        ResetTorgMainFormData();
        module.inits = 0;
        main.SetAppState("Wait_Working_Conn");
        PostMessage(main.Handle(), order[0], 0, 0);
        ProcessMessages();
        EXPECT_EQ(module.inits, 0);
        EXPECT_FALSE(AfterConnectDone());
        PostMessage(main.Handle(), order[1], 0, 0);
        PostMessage(main.Handle(), order[1], 0, 0);  // a second system's ready without a new start
        ProcessMessages();
        EXPECT_EQ(module.inits, 1);
        EXPECT_TRUE(AfterConnectDone());
        EXPECT_EQ(main.AppState(), "Working_Conn");
    }
}

TEST_F(TorgMainFormDataTest, AFailedInitTablesIsShownOnceAndLeavesTheState) {
    module.answer = false;
    main.SetAppState("Wait_Working_Conn");
    StartDoneArrived(main);
    TorgSystemsArrived(main);
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0].text, "datmodTorgClient.Init не выполнен");
    EXPECT_EQ(dialogs.Asked()[0].caption, " Сообщение о событии");
    EXPECT_EQ(main.AppState(), "Wait_Working_Conn");
}

TEST_F(TorgMainFormDataTest, TradingActionsOffBeforeTheConnectionAndOnByRights) {
    DisableTradeActions(main);
    for (const char* name : {"ShareList", "ZavsList", "acZavT", "PozList", "acAccDepo", "acServerTimeSynch"})
        EXPECT_FALSE(main.MainActionList.Action(name)->isEnabled()) << name;
    EXPECT_FALSE(main.MainActionList.Action("acShareObjects")->isVisible());
    EXPECT_TRUE(main.MainActionList.Action("Options")->isEnabled());
    // Without a trading system the session counts as information-only, with no rights.
    EnableActionsByRights(main);
    for (const char* name :
         {"ShareList", "ExtendMenu", "MessagesPanel", "acExport", "acTorgTables", "acServerTimeSynch"})
        EXPECT_TRUE(main.MainActionList.Action(name)->isEnabled()) << name;
    for (const char* name : {"ZavsList", "acZavT", "PozList", "acAcc", "AdmTraders", "AdmTraderLimits", "acAccDepo",
                             "acVBSdelList", "acVBSdelEdit", "acShareObjects"})
        EXPECT_FALSE(main.MainActionList.Action(name)->isEnabled()) << name;
}

TEST_F(TorgMainFormDataTest, TheCloseQuestionAndTheShutdownOnce) {
    TorgClientParams.questexit = true;
    main.SetAppState("Working_Conn");
    dialogs.Script({mrNo, false});
    EXPECT_FALSE(CloseQueryApplication(main));
    EXPECT_EQ(main.AppState(), "Working_Conn");
    EXPECT_FALSE(requests_abort);
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0].text, "Закрыть программу ?");

    dialogs.Script({mrYes, false});
    EXPECT_TRUE(CloseQueryApplication(main));
    EXPECT_EQ(main.AppState(), "BeginProgTerm");
    EXPECT_TRUE(requests_abort);
    EXPECT_TRUE(prog_terminating);

    // A second close only allows it.
    TorgClientParams.questexit = false;
    EXPECT_TRUE(CloseQueryApplication(main));
    EXPECT_EQ(main.AppState(), "BeginProgTerm");

    CloseApplication(main);
    EXPECT_TRUE(CloseApplicationDone());
    EXPECT_EQ(main.AppState(), "ProgTerminated");
    main.SetAppState("BeginProgTerm");
    CloseApplication(main);  // the final step runs once
    EXPECT_EQ(main.AppState(), "BeginProgTerm");
}

}  // namespace
