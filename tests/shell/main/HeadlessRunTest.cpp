// The terminal without windows: the run that
// logs on to the test application server's demo day (with its handshake), loads the replica and
// stops, or tells why it could not.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "session/logon/TCP_autorisation.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/HeadlessRun.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

namespace {

// The demo day's trader on the test server's port.
TClientLogon DemoLogon(int port, const std::string& password) {
    return TClientLogon{"127.0.0.1", port, false, "APSERV", "demo", password, "TORG_COM/MAIN", ""};
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        autorizefixtures::BindEngine();
        client_outdated = false;
    }
    // The run's output.
    std::string Run(const TClientLogon& logon, int& result, const THeadlessReadyStep& ready = nullptr) {
        std::FILE* out = std::tmpfile();
        result = RunHeadless(logon, out, 60, ready);
        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
        std::fclose(out);
        return text;
    }

    // Starts the test server on the demo day, its tables answered by the day's model.
    void StartDemoDay() {
        model.Load("demo-day/model.list");
        server.Load(appserver::LoadScenario("demo-day/logon"));
        server.AddRule(model.Get1Rule(2));
        server.Start();
    }

    const bool app = (testsupport::CoreApp(), true);
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
};

TEST_F(Headless, LogsOnToTheDemoDayAndLoadsTheReplica) {
    StartDemoDay();
    const TClientLogon logon = DemoLogon(server.Port(), "demo");
    int result = -1;
    const std::string out = Run(logon, result);
    EXPECT_EQ(result, 0) << out;
    EXPECT_NE(out.find("Реплика готова: 51 таблиц, 265 строк за "), std::string::npos) << out;
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_EQ(ClientSession(), nullptr);
}

TEST_F(Headless, OnceTheTablesAreReadyTheServerListIsAskedForAndTheSettingsSaved) {
    LogKindsKept kinds;
    StartDemoDay();
    const std::string ini = folder.file("torgclient.INI");
    T_system_control settings(ini);
    SetSystemControl(&settings);
    int result = -1;
    const std::string out = Run(DemoLogon(server.Port(), "demo"), result);
    SetSystemControl(nullptr);
    EXPECT_EQ(result, 0) << out;
    EXPECT_TRUE(settings.serversLogged);
    EXPECT_TRUE(std::filesystem::exists(ini));
}

// What a ready step saw of the session when it ran.
struct StepSeen {
    int runs = 0;
    bool replicaReady = false;
    bool linkUp = false;
    std::string outSoFar;
};

TEST_F(Headless, TheReadyStepRunsOnceWithTheReplicaReadyAndTheLinkUp) {
    StartDemoDay();
    struct Case {
        int answer;  // the step's; the run answers it
    } cases[] = {{0}, {3}};
    for (const Case& c : cases) {
        StepSeen seen;
        int result = -1;
        const std::string out = Run(DemoLogon(server.Port(), "demo"), result, [&] {
            ++seen.runs;
            Ttuz_database_xran* store = tuz_database_xran();
            seen.replicaReady = store && store->get_state() == TStoreState::Ready;
            seen.linkUp = cl_is_connected();
            return c.answer;
        });
        EXPECT_EQ(result, c.answer) << out;
        EXPECT_EQ(seen.runs, 1) << out;
        EXPECT_TRUE(seen.replicaReady) << out;
        EXPECT_TRUE(seen.linkUp) << out;
        EXPECT_NE(out.find("Реплика готова: 51 таблиц, 265 строк за "), std::string::npos) << out;
        EXPECT_EQ(tuz_database_xran(), nullptr);  // stopped after the step
    }
}

// The demo day's users of other rights get their own trading parameters; every user has both
// trading systems, the commodity section's clock synchronised every 10 minutes.
TEST_F(Headless, EachDemoUserHasItsRightsInBothTradingSystems) {
    StartDemoDay();
    struct Rights {
        std::string brocer;
        bool cotirall = false, cotirbest = false, inform = false;
        std::string adminClient, adminMoney;
        std::int32_t syncPeriod = -1;
        bool grain = false;  // the second trading system authorised
    };
    const struct Case {
        const char* user;
        Rights rights;
    } cases[] = {
        {"demo", {"DEMO01", true, true, false, "n", "n", 10, true}},
        {"noquotes", {"DEMO02", false, false, false, "n", "n", 10, true}},
        {"bestonly", {"DEMO03", false, true, false, "n", "n", 10, true}},
        {"admin", {"DEMO04", true, true, false, "y", "y", 10, true}},
        {"inform", {"DEMO05", true, true, true, "n", "n", 10, true}},
    };
    for (const Case& c : cases) {
        TClientLogon logon = DemoLogon(server.Port(), "demo");
        logon.username = c.user;
        Rights seen;
        int result = -1;
        const std::string out = Run(logon, result, [&] {
            if (const TApserv_internal_data_item* torg = get_torg("TORG_COM/MAIN"))
                seen = {torg->brocer,       torg->cotirall,    torg->cotirbest,      torg->s_inform,
                        torg->admin_client, torg->admin_money, torg->CS_SYNC_PERIOD, false};
            const TApserv_internal_data_item* grain = get_torg("TORG_GRN/MAIN");
            seen.grain = grain && grain->authorised && grain->brocer == "DEMO01";
            return 0;
        });
        EXPECT_EQ(result, 0) << c.user << out;
        EXPECT_EQ(seen.brocer, c.rights.brocer) << c.user;
        EXPECT_EQ(seen.cotirall, c.rights.cotirall) << c.user;
        EXPECT_EQ(seen.cotirbest, c.rights.cotirbest) << c.user;
        EXPECT_EQ(seen.inform, c.rights.inform) << c.user;
        EXPECT_EQ(seen.adminClient, c.rights.adminClient) << c.user;
        EXPECT_EQ(seen.adminMoney, c.rights.adminMoney) << c.user;
        EXPECT_EQ(seen.syncPeriod, c.rights.syncPeriod) << c.user;
        EXPECT_EQ(seen.grain, c.rights.grain) << c.user;
    }
}

TEST_F(Headless, TellsWhyItCouldNotLogOn) {
    server.Load(appserver::LoadScenario("demo-day/logon"));
    server.Start();
    const TClientLogon logon = DemoLogon(server.Port(), "не тот");
    int result = -1;
    int steps = 0;
    const std::string out = Run(logon, result, [&] { return ++steps, 0; });
    EXPECT_EQ(result, 1) << out;
    EXPECT_EQ(steps, 0) << "no replica, no ready step";
    EXPECT_NE(out.find("Ошибка: "), std::string::npos) << out;
}

}  // namespace
