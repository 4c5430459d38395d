// The program's run until its main window exists: the application's objects log on with the
// profile to the test application server's demo day (with its handshake), run the start sequence,
// load the replica and end through the exit command, or tell why they could not.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ConfigPaths.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/ClientLogon.h"
#include "session/logon/TCP_autorisation.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/HeadlessRun.h"
#include "shell/main/TorgMainForm.h"
#include "tests/appserver/AppServer.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class Headless : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        autorizefixtures::BindEngine();
        client_outdated = false;
        // Nothing is shown: every question and box answers at once.
        SetMessageDialogs(&dialogs);
        SetMessageBoxes(&boxes);
    }
    void TearDown() override {
        SetMessageBoxes(nullptr);
        SetMessageDialogs(nullptr);
        FreeClientLogon();
        ReadStartParams({});
    }
    // The run of a demo user with a password; its output.
    std::string Run(const std::string& user, const std::string& password, int& result,
                    const THeadlessReadyStep& ready = nullptr) {
        demoday::ReadProfile(server.Port(), user, password);
        // Every run is a program of its own: nothing of an earlier one's end is left.
        prog_terminating = false;
        std::FILE* out = std::tmpfile();
        {
            TApplicationObjects objects;
            result = RunHeadless(objects, out, 60, ready);
            state = objects.Main().AppState();
        }
        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
        std::fclose(out);
        return text;
    }

    // Starts the test server on the demo day, its tables answered by the day's model.
    void StartDemoDay() { demoday::StartServer(model, server); }

    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
    TScriptedMessageDialogs dialogs{{mrOk, false}};
    TRecordedMessageBoxes boxes;
    std::string state;  // the main window's last
};

TEST_F(Headless, LogsOnLoadsTheReplicaAndEndsThroughTheExitCommandWithTheServerListKept) {
    StartDemoDay();
    int result = -1;
    const std::string out = Run("demo", "demo", result);
    EXPECT_EQ(result, 0) << out;
    // The lines in their order: the logon, the start's end, the replica.
    const std::size_t logon = out.find("Вход пользователя demo на 127.0.0.1:");
    const std::size_t working = out.find("Состояние: Working_");
    const std::size_t ready = out.find("Реплика готова: 56 таблиц, 492 строк за ");
    ASSERT_NE(ready, std::string::npos) << out;
    EXPECT_LT(logon, working) << out;
    EXPECT_LT(working, ready) << out;
    EXPECT_EQ(state, "ProgTerminated");
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_EQ(ClientSession(), nullptr);
    // The workstation settings the client made got the server list once the second stage ended.
    ASSERT_NE(SystemControl(), nullptr);
    EXPECT_TRUE(SystemControl()->serversLogged);
    EXPECT_TRUE(std::filesystem::exists(GetMainIniName()));
}

// What a ready step saw of the session when it ran.
struct StepSeen {
    int runs = 0;
    bool replicaReady = false;
    bool linkUp = false;
    std::string state;
};

TEST_F(Headless, TheReadyStepRunsOnceWithTheReplicaReadyAndTheLinkUpAndItsAnswerIsTheRunsStatus) {
    StartDemoDay();
    for (const int answer : {0, 3}) {
        StepSeen seen;
        int result = -1;
        const std::string out = Run("demo", "demo", result, [&] {
            ++seen.runs;
            Ttuz_database_xran* store = tuz_database_xran();
            seen.replicaReady = store && store->get_state() == TStoreState::Ready;
            seen.linkUp = cl_is_connected();
            seen.state = for_TorgClient_main()->AppState();
            return answer;
        });
        EXPECT_EQ(result, answer) << out;
        EXPECT_EQ(seen.runs, 1) << out;
        EXPECT_TRUE(seen.replicaReady) << out;
        EXPECT_TRUE(seen.linkUp) << out;
        EXPECT_TRUE(seen.state == "Working_Conn" || seen.state == "Working_Init_Done") << seen.state;
        EXPECT_EQ(tuz_database_xran(), nullptr);  // stopped after the step
    }
}

// The run's ready step sees the rights of the demo day's users whose start reaches work (the
// start sequence's tests check every user's at the connection).
TEST_F(Headless, TheReadyStepSeesTheUsersRightsInBothTradingSystems) {
    StartDemoDay();
    const struct Case {
        const char* user;
        demoday::TradingRights rights;
    } cases[] = {
        {"demo", {"DEMO01", true, true, false, "n", "n", 10, true}},
        {"inform", {"DEMO05", true, true, true, "n", "n", 10, true}},
    };
    for (const Case& c : cases) {
        demoday::TradingRights seen;
        int result = -1;
        const std::string out = Run(c.user, "demo", result, [&] {
            seen = demoday::RightsSeen();
            return 0;
        });
        EXPECT_EQ(result, 0) << c.user << out;
        EXPECT_EQ(seen, c.rights) << c.user;
    }
}

TEST_F(Headless, AStartEndedShortIsToldWithItsReasonAndNoReadyStep) {
    StartDemoDay();
    const struct Case {
        const char* user;
        const char* password;
        const char* told;
    } cases[] = {
        {"demo", "не тот", "Ошибка: "},
        {"noquotes", "demo", "Ошибка: начало работы не завершено (состояние "},
    };
    for (const Case& c : cases) {
        int result = -1;
        int steps = 0;
        const std::string out = Run(c.user, c.password, result, [&] { return ++steps, 0; });
        EXPECT_EQ(result, 1) << out;
        EXPECT_EQ(steps, 0) << "no replica, no ready step";
        EXPECT_NE(out.find(c.told), std::string::npos) << out;
        EXPECT_EQ(out.find("Реплика готова"), std::string::npos) << out;
        EXPECT_EQ(state, "ProgTerminated") << out;
        EXPECT_EQ(ClientSession(), nullptr);
    }
}

}  // namespace
