// The terminal without windows: the logon profile from name=value arguments, and the run that
// logs on to the test application server's demo day (with its handshake), loads the replica and
// stops, or tells why it could not.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "session/AutorizeFixtures.h"
#include "session/LocalStoreFixtures.h"
#include "session/TCP_autorisation.h"
#include "shell/HeadlessRun.h"
#include "support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

namespace {

struct ArgsCase {
    std::vector<std::string> args;
    const char* error;  // "" when read
};

TEST(ClientLogon, ReadFromNameValueArguments) {
    const std::vector<ArgsCase> cases = {
        {{"srvhost=h", "srvport=4001", "username=demo", "userpass=p", "srvname=S", "torgsystem=T", "cryptpass=c"}, ""},
        {{"srvport=4001:ssl", "username=demo"}, ""},
        {{"srvport=4001"}, "не задано имя пользователя (username)"},
        {{"username=demo"}, "не задан порт сервера (srvport)"},
        {{"srvport=0", "username=demo"}, "неверный порт сервера: 0"},
        {{"srvport=70000", "username=demo"}, "неверный порт сервера: 70000"},
        {{"srvport=12x", "username=demo"}, "неверный порт сервера: 12x"},
        {{"server=h", "username=demo"}, "неизвестный ключ профиля входа: server"},
        {{"username"}, "ожидается ключ=значение: username"},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        TLogonArguments logon;
        std::string error;
        EXPECT_EQ(ReadLogonArguments(c.args, logon, error), std::string(c.error).empty());
        EXPECT_EQ(error, c.error);
    }
    TLogonArguments logon;
    std::string error;
    ASSERT_TRUE(ReadLogonArguments({"srvport=4001:ssl", "username=demo", "srvhost=h"}, logon, error));
    EXPECT_EQ(logon.srvport, 4001);
    EXPECT_TRUE(logon.ssl);
    EXPECT_EQ(logon.srvhost, "h");
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        autorizefixtures::BindEngine();
        client_outdated = false;
    }
    // The run's output.
    std::string Run(const TLogonArguments& logon, int& result) {
        std::FILE* out = std::tmpfile();
        result = RunHeadless(logon, out, 60);
        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
        std::fclose(out);
        return text;
    }

    const bool app = (testsupport::CoreApp(), true);
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
};

TEST_F(Headless, LogsOnToTheDemoDayAndLoadsTheReplica) {
    appserver::TableModel model;
    model.Load("demo-day/model.list");
    appserver::AppServer server;
    server.Load(appserver::LoadScenario("demo-day/logon"));
    server.AddRule(model.Get1Rule(2));
    server.Start();
    TLogonArguments logon;
    logon.srvport = server.Port();
    logon.username = "demo";
    logon.userpass = "demo";
    int result = -1;
    const std::string out = Run(logon, result);
    EXPECT_EQ(result, 0) << out;
    EXPECT_NE(out.find("Реплика готова: 5 таблиц, 24 строк за "), std::string::npos) << out;
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_EQ(ClientSession(), nullptr);
}

TEST_F(Headless, TellsWhyItCouldNotLogOn) {
    appserver::AppServer server;
    server.Load(appserver::LoadScenario("demo-day/logon"));
    server.Start();
    TLogonArguments logon;
    logon.srvport = server.Port();
    logon.username = "demo";
    logon.userpass = "не тот";
    int result = -1;
    const std::string out = Run(logon, result);
    EXPECT_EQ(result, 1) << out;
    EXPECT_NE(out.find("Ошибка: "), std::string::npos) << out;
}

}  // namespace
