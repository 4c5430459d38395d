// The second stage after the pair of start messages, the trading actions, and the close.
#include "shell/main/TorgMainFormData.h"

#include <gtest/gtest.h>

#include <QAction>

#include <optional>
#include <stdexcept>

#include <string>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "platform/AppMessages.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "shell/main/MainWindowHooks.h"
#include "ui/controls/Sound.h"
#include "shell/main/TorgMainForm.h"
#include "tests/foundation/FakeSystemctl.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// The data module as the second stage sees it: InitTables counted, its answer set by the test.
class InitTablesModule : public TTorgDataModule {
public:
    // The module registers itself on construction and takes itself out on destruction. The fixture
    // declares it before the main window, so it is in place before that window is made and
    // outlasts it.
    InitTablesModule() { set_torg_data_module(this); }
    ~InitTablesModule() override { set_torg_data_module(nullptr); }
    bool PutGetEvent(char, std::string&, std::string&, std::string&, std::string&, std::string&) override {
        return false;
    }
    // The count rises before the answer is given, so a refused initialisation is counted too.
    bool InitTables(bool) override {
        ++inits;
        return answer;
    }
    void RebindTableWindow(const Tlist_window_show_item&) override {}
    void CloseDealMirrors() override {}
    void ResetShareCache() override {}
    // Counted only, so that the shutdown test can tell that the timer was stopped exactly once.
    void StopMainTimer() override { ++timerStops; }
    void DebugDump(const std::string&, const std::string&) override {}

    int inits = 0;
    int timerStops = 0;
    bool answer = true;
};

// A main window, the module and scripted dialogs; the program-wide flags the close sets are put
// back afterwards.
class TorgMainFormDataTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the window already exists when the stage and
    // close marks left by an earlier test are cleared and the scripted dialogs go in.
    TorgMainFormDataTest() {
        ResetTorgMainFormData();
        SetMessageDialogs(&dialogs);
    }
    // This body runs before the members are destroyed, so the dialogs pointer is withdrawn while
    // its object still lives.
    ~TorgMainFormDataTest() override {
        SetMessageDialogs(nullptr);
        ResetTorgMainFormData();
        TorgClientParams.questexit = false;
        requests_abort = false;
        prog_terminating = false;
    }

    // Declared first because members are built in order and the window below needs the widget
    // application.
    bool app = uitest::WidgetApp();
    TScriptedMessageDialogs dialogs;
    InitTablesModule module;
    Tfor_TorgClient_main main;
};

// A current code that matches an offered one in any case is returned in the offered spelling
// without a question: "torg_com/second" gives "TORG_COM/SECOND" with no input asked. An unknown
// code such as "GONE" leads to the input dialog, or in service mode straight to the first offered
// code.
TEST_F(TorgMainFormDataTest, TheTradingSystemIsChosenAmongTheOfferedOnesInTheirSpelling) {
    const std::vector<std::string> codes{"TORG_COM/MAIN", "TORG_COM/SECOND"};
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::string current;
        bool serviceMode;
        std::vector<std::optional<std::string>> answers;
        // Empty when the user gave up, which a cancelled input and an empty answer both mean.
        std::optional<std::string> chosen;
        std::size_t asked;
    } cases[] = {
        {"remembered, anywhere in the list", "TORG_COM/SECOND", false, {}, "TORG_COM/SECOND", 0},
        {"other case adopts the offered spelling", "torg_com/second", false, {}, "TORG_COM/SECOND", 0},
        {"service mode takes the first silently", "GONE", true, {}, "TORG_COM/MAIN", 0},
        {"wrong then right, typed in other case", "GONE", false, {"NOPE", "torg_com/main"}, "TORG_COM/MAIN", 2},
        {"cancel", "GONE", false, {none}, none, 1},
        {"empty answer", "GONE", false, {""}, none, 1},
    };
    for (const Case& c : cases) {
        // Fresh dialogs for each case keep the questions of one case out of the count of the next.
        TScriptedMessageDialogs scripted;
        SetMessageDialogs(&scripted);
        for (const std::optional<std::string>& answer : c.answers) scripted.ScriptInput(answer);
        // In the fourth case "NOPE" is not among the codes, so the question comes again;
        // "torg_com/main" then matches and two inputs have been asked.
        EXPECT_EQ(ChooseTorgSystem(codes, c.current, c.serviceMode), c.chosen) << c.name;
        const auto asked = scripted.InputsAsked();
        ASSERT_EQ(asked.size(), c.asked) << c.name;
        for (const auto& question : asked) {
            EXPECT_EQ(question.caption, "Выберите торговую систему");
            EXPECT_EQ(question.prompt, "TORG_COM/MAIN\nTORG_COM/SECOND");
            // The proposed value is the first offered code, not the unknown current one, and it
            // stays so after a wrong answer.
            EXPECT_EQ(question.value, "TORG_COM/MAIN");
        }
    }
    // The last case's dialogs went with the loop, so the fixture's own must be installed again.
    SetMessageDialogs(&dialogs);
}

// The state moves on before the wait looks for a store, so it shows how far the start came.
TEST_F(TorgMainFormDataTest, WithoutAStoreTheWaitStopsInTheWaitingState) {
    main.SetAppState("Before_Connect");
    main.WaitForConnect();
    EXPECT_EQ(main.AppState(), "Wait_Working_Conn");
}

TEST_F(TorgMainFormDataTest, TheSecondStageRunsOnceForThePairInEitherOrder) {
    const MessageId orders[][2] = {{WM_APP_START_DONE, WM_APP_TORG_SYSTEMS_READY},
                                   {WM_APP_TORG_SYSTEMS_READY, WM_APP_START_DONE}};
    for (const auto& order : orders) {
        // Forgets the pair of the previous order; the second pass has to begin with neither
        // message received.
        ResetTorgMainFormData();
        module.inits = 0;
        main.SetAppState("Wait_Working_Conn");
        // Posted messages wait in the queue until ProcessMessages delivers them, so the checks
        // below must follow it.
        PostMessage(main.Handle(), order[0], 0, 0);
        ProcessMessages();
        // One half of the pair is not enough, whichever half it is.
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
    // Both arrivals are called directly here, so no message has to be pumped.
    StartDoneArrived(main);
    TorgSystemsArrived(main);
    // An assertion rather than an expectation, since the next lines index the first question.
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0].text, "datmodTorgClient.Init не выполнен");
    EXPECT_EQ(dialogs.Asked()[0].caption, " Сообщение о событии");
    EXPECT_EQ(main.AppState(), "Wait_Working_Conn");
}

TEST_F(TorgMainFormDataTest, TradingActionsOffBeforeTheConnectionAndOnByRights) {
    DisableTradeActions(main);
    for (const char* name : {"ShareList", "ZavsList", "acZavT", "PozList", "acAccDepo", "acServerTimeSynch"})
        EXPECT_FALSE(main.MainActionList.Action(name)->isEnabled()) << name;
    // This action is hidden as well, not merely greyed like those above.
    EXPECT_FALSE(main.MainActionList.Action("acShareObjects")->isVisible());
    // The settings stay reachable before any connection is made.
    EXPECT_TRUE(main.MainActionList.Action("Options")->isEnabled());
    // Without a trading system the session counts as information-only, with no rights.
    EnableActionsByRights(main);
    // ShareList and acServerTimeSynch were switched off above and come back even without rights.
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
    // A refusal must leave no trace: the state stays and no request is told to abort, so work
    // simply goes on.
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
    // The state is already BeginProgTerm, so the shutdown steps are not due again and the answer
    // is just yes.
    EXPECT_TRUE(CloseQueryApplication(main));
    EXPECT_EQ(main.AppState(), "BeginProgTerm");

    CloseApplication(main);
    EXPECT_TRUE(CloseApplicationDone());
    EXPECT_EQ(main.AppState(), "ProgTerminated");
    // Set back by hand so that a repeated final step would show as a change to ProgTerminated.
    main.SetAppState("BeginProgTerm");
    CloseApplication(main);  // the final step runs once
    EXPECT_EQ(main.AppState(), "BeginProgTerm");
}

TEST_F(TorgMainFormDataTest, InServiceModeTheCloseQuestionIsSkippedSoTheAgentCanEndTheProgram) {
    const std::string savedPath = ProgramPath();
    FakeSystemctl systemctl;
    SetProgramPath("/opt/torg/torgclient");
    systemctl.Set("unit", "[Service]\nExecStart=/opt/agent/agent /opt/torg/torgclient\n");
    // The result is kept, not asserted at once, because a failed assertion would return before the
    // start parameters and the program path are put back.
    const bool serviceMode = ReadStartParams({"service=agent"}) && ServiceMode();
    TorgClientParams.questexit = true;
    main.SetAppState("Working_Conn");
    const bool closes = CloseQueryApplication(main);
    ReadStartParams({});
    SetProgramPath(savedPath);
    // If service mode was not recognised, the expectations below would say nothing about it.
    ASSERT_TRUE(serviceMode);
    EXPECT_TRUE(closes);
    EXPECT_EQ(main.AppState(), "BeginProgTerm");
    // Nothing was asked although questexit is set, so service mode outweighs the trader's setting.
    EXPECT_TRUE(dialogs.Asked().empty());
}

}  // namespace

TEST_F(TorgMainFormDataTest, TheLogonDialogsSettingsButtonOpensThePreferences) {
    std::vector<int> pages;
    MainWindowHooks().ShowAtPage = [&](int page) {
        pages.push_back(page);
        return 0;
    };
    main.MainActionList.Action("Options")->setData(2);  // a positive tag opens the first page
    // All three codes are answered with true, yet only one page is recorded in the end, so just
    // one of them opens the preferences.
    for (const char code : {'B', 'I', 'F'}) EXPECT_TRUE(LogonDialogHostCallback(code)) << code;
    // The hook holds a reference to the local list and must not outlive this test.
    MainWindowHooks().ShowAtPage = nullptr;
    EXPECT_EQ(pages, (std::vector<int>{0}));
}

TEST_F(TorgMainFormDataTest, TheShutdownClosesInItsOrderAndGoesOnPastAFailingKeyStore) {
    std::vector<std::string> steps;
    TMainWindowHooks& hooks = MainWindowHooks();
    // Makes a hook that only notes its name, so the finished list shows the order in which the
    // close called them.
    const auto record = [&](const char* name) { return [&steps, name] { steps.push_back(name); }; };
    // Notes its step before throwing; the names that follow it in the list prove that the
    // exception did not stop the shutdown.
    hooks.CloseSignKeyStore = [&] {
        steps.push_back("keys");
        throw std::runtime_error("хранилище занято");
    };
    hooks.SharesStoreSetClosing = record("shares closing");
    hooks.StopZavTemplates = record("templates stopped");
    hooks.CloseZavTemplates = record("templates");
    hooks.CloseMassDelete = record("mass deletion");
    hooks.CloseShareInfo = record("share info");
    hooks.CloseMessages = record("messages");
    hooks.SharesStoreCloseAll = record("share windows");
    std::vector<TSound> sounds;
    SetSoundRecorder([&](const TSound& sound) { sounds.push_back(sound); });
    main.SetAppState("Working_Conn");
    const bool closes = CloseQueryApplication(main);
    SetSoundRecorder(nullptr);
    // Replaces the whole program-wide set with empty hooks, since those above refer to locals of
    // this test.
    hooks = TMainWindowHooks{};
    EXPECT_TRUE(closes);
    EXPECT_EQ(module.timerStops, 1);
    // The share store hears of the closing early, while its windows are closed last, after
    // everything else here.
    EXPECT_EQ(steps, (std::vector<std::string>{"keys", "shares closing", "templates stopped", "templates",
                                               "mass deletion", "share info", "messages", "share windows"}));
    EXPECT_EQ(sounds, (std::vector<TSound>{TSound{TSound::Kind::Tone, 1000, 300, 0}}));
    EXPECT_EQ(main.AppState(), "BeginProgTerm");
}
