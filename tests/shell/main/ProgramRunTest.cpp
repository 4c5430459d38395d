// The terminal program itself, run from a copy in a temporary folder against the test
// application server's demo day: its start parameters, its single-instance guard, its profile
// check and its end by a signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "platform/MessageLoop.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/shell/main/ProgramProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using programtest::kHungMs;
using Terminal = programtest::ProgramProcess;

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The server's side of the handshake enciphers through the OpenPGP engine.
        autorizefixtures::BindEngine();
        std::filesystem::copy_file(testsupport::BuildPath(TORG_CLIENT_PROGRAM), program);
        model.Load("demo-day/model.list");
    }
    // The demo day, after the rules given, which answer first.
    void Start(const std::vector<appserver::Rule>& first = {}) {
        for (const appserver::Rule& rule : first) server.AddRule(rule);
        server.Load(appserver::LoadScenario("demo-day/logon"));
        server.AddRule(model.Get1Rule(2));
        server.Start();
    }
    std::vector<std::string> Profile() const {
        return {"srvhost=127.0.0.1", "srvport=" + std::to_string(server.Port()),
                "srvname=MAIN",      "username=demo",
                "userpass=demo",     "torgsystem=TORG_COM/MAIN"};
    }

    // The store's folders of users in the program's folder.
    std::vector<std::filesystem::path> UserFolders() const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "DATA", error))
            if (entry.path().extension() == ".DDD") found.push_back(entry.path());
        return found;
    }

    const bool app = uitest::WidgetApp();
    testsupport::TempDir folder;
    const std::string program = folder.file("torgclient");
    appserver::TableModel model;
    appserver::AppServer server;
};

TEST_F(ProgramRun, AStartThatMustNotRunEndsAtOnceNamingWhy) {
    Start();
    const struct Case {
        std::vector<std::string> arguments;  // beside the profile's
        std::vector<std::string> drop;       // the profile's keys left out
        int status;
        const char* told;
    } cases[] = {
        {{"fintime=00:00:00.001"}, {}, 0, "Время окончания работы прошло: программа завершает работу"},
        {{}, {"srvport", "username"}, 2, "Ошибка: профиль входа не полон: нет srvport, username"},
        {{},
         {"srvhost", "srvname", "torgsystem"},
         2,
         "Ошибка: профиль входа не полон: нет srvhost, srvname, torgsystem"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (const std::string& entry : Profile()) {
            bool dropped = false;
            for (const std::string& key : c.drop) dropped = dropped || entry.rfind(key + "=", 0) == 0;
            if (!dropped) arguments.push_back(entry);
        }
        Terminal terminal(program, arguments);
        EXPECT_EQ(terminal.Finish(), c.status) << terminal.Output();
        EXPECT_TRUE(terminal.Has(c.told)) << terminal.Output();
        EXPECT_FALSE(terminal.Has("Вход пользователя")) << terminal.Output();
    }
    EXPECT_TRUE(server.Snapshot().connections.empty());
    // Nothing was claimed: no store's folder exists.
    EXPECT_FALSE(std::filesystem::exists(folder.file("DATA")));
}

TEST_F(ProgramRun, ASecondCopyEndsAtOnceClaimingNothing) {
    Start();
    // This process holds the program copy's guard, as a first copy would.
    const std::string saved = ProgramPath();
    SetProgramPath(program);
    std::string message;
    ASSERT_TRUE(SingleInstanceCheck(message)) << message;
    Terminal second(program, Profile());
    const int status = second.Finish();
    SingleInstanceDone();
    SetProgramPath(saved);
    EXPECT_EQ(status, 1) << second.Output();
    EXPECT_TRUE(second.Has("Ошибка: Application already running")) << second.Output();
    EXPECT_FALSE(second.Has("Вход пользователя")) << second.Output();
    EXPECT_TRUE(server.Snapshot().connections.empty());
    EXPECT_TRUE(UserFolders().empty());
}

TEST_F(ProgramRun, ASignalEndsTheRunInOrder) {
    // The server takes the second stage's question for its time and never answers: the run waits
    // there with the replica loaded, and the signal comes while it does, so that the signal, not
    // the run's own end, closes the program.
    appserver::Rule silentClock;
    silentClock.clas = "tabl";
    silentClock.tip = "get2";
    silentClock.name = "art_sp_get_server_time";
    silentClock.wservis = "TORG_COM/MAIN";
    silentClock.respond = appserver::Reply({});
    Start({silentClock});
    const auto asked = [](const appserver::Journal& journal) {
        return std::count_if(journal.requests.begin(), journal.requests.end(),
                             [](const appserver::RequestFields& r) { return r.table == "art_sp_get_server_time"; });
    };
    for (const int signal : {SIGTERM, SIGINT}) {
        const auto before = asked(server.Snapshot());
        Terminal terminal(program, Profile());
        ASSERT_TRUE(server.WaitUntil([&](const appserver::Journal& j) { return asked(j) > before; },
                                     std::chrono::milliseconds(kHungMs)))
            << terminal.Output();
        terminal.Signal(signal);
        // The signal ends the run as the agent's end does: the exit command, then the close in
        // its order.
        EXPECT_EQ(terminal.Finish(), 0) << terminal.Output();
        EXPECT_TRUE(terminal.Has("Завершение работы по сигналу")) << terminal.Output();
        EXPECT_FALSE(terminal.Has("Реплика готова")) << terminal.Output();
        EXPECT_FALSE(terminal.Has("Ошибка")) << terminal.Output();
        // The stop saved the store's tables into the user's folder and let the folder go: the
        // next run takes the same one.
        ASSERT_EQ(UserFolders().size(), 1u);
        std::vector<std::string> saved;
        for (const auto& entry : std::filesystem::directory_iterator(UserFolders().front()))
            if (entry.path().extension() == ".CDS") saved.push_back(entry.path().filename().string());
        EXPECT_FALSE(saved.empty());
    }
}

}  // namespace
