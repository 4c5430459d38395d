// The workstation's list of application servers as the server gives it: the answer of
// "sys_sp_get_servers" applied to the list, each failure logged with the list left as it was,
// the list as one text, and the once-per-run logging that saves the list with the settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/SDSIniFiles.h"
#include "platform/AppMessages.h"
#include "tests/session/ServerSessionFixtures.h"
#include "session/client/TApServerList.h"
#include "session/client/T_system_control.h"

namespace {

// Runs a scripted server, connects the session to it, and checks where the answer to the
// server-list request ends up: in a TApServerList, in the log, in the list's text and in the
// settings file. Start comes first in each test, because it registers the procedure's table, fills
// the two ports into the scenario and waits for the link that the request needs. The failure cases
// take the same path with a list that already holds an entry, so a change to it would show. The
// ports are kept in the fixture because both the scenario and the expectations use them.
constexpr const char* kNoBreak2 = "\u00A0\u00A0";

// Counts the status repaints it is told of.
class RepaintCounter : public MessageTarget {
public:
    // The test hands this handle to nobody: owning one is enough for the repaint notice to reach
    // the object.
    RepaintCounter() { CreateHandle(); }
    ~RepaintCounter() override { DestroyHandle(); }
    int count = 0;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == WM_APP_STATUS_REPAINT) ++count;
        return 0;
    }
};

class ApServerRequest : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        auto groups = NewDataSet({{"servis", ftString, 20}, {"wservis", ftString, 20}, {"tip", ftString, 20}});
        AddRow(*groups, {"", "SYSTEM_A/MAIN", "APSERV"});
        Store().read_service_list(nullptr, *groups);
        set_request_pause_lookup([](const std::string&) { return 0; });
    }
    void TearDown() override {
        // The last test installs a settings object that is local to its body and already destroyed
        // here, so the pointer is cleared before the base class tears down the session.
        SetSystemControl(nullptr);
        set_request_pause_lookup(nullptr);
        ServerSession::TearDown();
    }

    // The server answers the list with the scenario's rules, its own port and a closed one
    // filled in; the store describes the procedure unless told not to.
    void Start(const char* scenario, bool described = true) {
        if (described) {
            auto t = std::make_shared<Td_table_description>("sys_sp_get_servers", "SYS_A_REPL", "SYSTEM_A/MAIN");
            t->tip_table = 1;
            t->tip_rep = "r0";
            Store().AddTable(t);
        }
        // The port can be put into the rules and the user record once the server has started, and
        // both must be in place before cl_connect.
        server.Start();
        port1 = std::to_string(server.Port());
        port2 = std::to_string(closed.port());
        for (appserver::Rule& rule : appserver::LoadScenario(scenario, {{"{port1}", port1}, {"{port2}", port2}}).rules)
            server.AddRule(std::move(rule));
        user.port = server.Port();
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        // A true result from cl_connect is not yet a usable link; messages have to be pumped until
        // the session reports itself connected.
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
    }

    std::size_t Requests() const { return server.Snapshot().requests.size(); }

    LogKindsKept kinds;
    testsupport::ClosedPort closed;
    std::string port1, port2;
    testsupport::TempDir folder;
};

TEST_F(ApServerRequest, TheAnswerSetsTheGroupAndTheServers) {
    Start("server-list/get-servers");
    TApServerList list;
    bool isFloat = false;
    EXPECT_EQ(GetApServers(isFloat, &list), 2) << log.Dump();
    EXPECT_TRUE(isFloat);
    EXPECT_EQ(list.group, 5);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->host, "127.0.0.1");
    // Sorted by port as numbers: which port the system gave each server decides the order.
    const TApServerItem* plain = list.Find("127.0.0.1", server.Port());
    const TApServerItem* tls = list.Find("127.0.0.1", closed.port());
    ASSERT_TRUE(plain && tls);
    EXPECT_FALSE(plain->SSL);
    EXPECT_TRUE(tls->SSL);
    EXPECT_EQ(plain->group, 5);
    // Asked with the address the link reaches the server at.
    const std::vector<appserver::RequestFields> requests = server.Snapshot().requests;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param, "'127.0.0.1'");

    std::string text;
    ApServerListText(text);
    const auto entry = [](const TApServerItem* item) {
        return std::string(kNoBreak2) + "127.0.0.1:" + std::to_string(item->port) + (item->SSL ? ":SSL" : "");
    };
    const bool plainFirst = server.Port() < closed.port();
    EXPECT_EQ(text, "G#5" + (plainFirst ? entry(plain) + entry(tls) : entry(tls) + entry(plain)) + kNoBreak2);
}

struct Failure {
    const char* scenario;
    bool described;
    const char* line;
};

class ApServerRequestFailure : public ApServerRequest, public ::testing::WithParamInterface<Failure> {};

TEST_P(ApServerRequestFailure, IsLoggedAndLeavesTheListAlone) {
    Start(GetParam().scenario, GetParam().described);
    TApServerList list;
    list.group = 7;
    list.AddServer("10.0.0.1", 2030, 3, 7, false);
    // Starts as true because a failed request still writes the flag: it comes back false, while
    // the list keeps its group 7 and its entry.
    bool isFloat = true;
    EXPECT_EQ(GetApServers(isFloat, &list), 0);
    EXPECT_FALSE(isFloat);
    EXPECT_EQ(log.Count(GetParam().line), 1) << log.Dump();
    EXPECT_EQ(list.group, 7);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0)->priority, 3);
    std::string text = "x";
    // The call is given no list, so the entry added above cannot appear in the text; the "x" shows
    // that the old content is replaced by nothing.
    ApServerListText(text);
    EXPECT_EQ(text, "");
}

INSTANTIATE_TEST_SUITE_P(Answers, ApServerRequestFailure,
                         ::testing::Values(Failure{"server-list/get-servers-error", true,
                                                   "error|GetApServers: нет прав на список серверов"},
                                           Failure{"server-list/get-servers", false,
                                                   "error|GetApServers: Не найдена таблица (sys_sp_get_servers)"},
                                           Failure{"server-list/get-servers-refused", true,
                                                   "error|GetApServers: d_server_zapros_get()=-1"}));

TEST_F(ApServerRequest, TheListIsLoggedAndSavedOncePerRun) {
    Start("server-list/get-servers");
    RepaintCounter window;
    const std::string ini = folder.file("torgclient.INI");
    T_system_control settings(ini);
    SetSystemControl(&settings);
    LogApServers();
    LogApServers();
    // The repaint notice is counted when messages are processed, so this must come before the
    // check of window.count.
    ProcessMessages();
    EXPECT_EQ(Requests(), 1u);
    EXPECT_EQ(log.Containing(std::string("|Список доступных серверов:") + kNoBreak2 + "G#5" + kNoBreak2 + "127.0.0.1:"),
              1)
        << log.Dump();
    EXPECT_EQ(window.count, 1);
    TSDS_MemIniFile saved(ini);
    TStrArray lines;
    saved.GetSectionLines("SERVERS", lines);
    std::erase(lines, std::string());  // the blank line that ends the section
    std::sort(lines.begin(), lines.end());
    TStrArray expected{"127.0.0.1:" + port1 + "=0", "127.0.0.1:" + port2 + "s=0"};
    // Both sides are sorted as text, which can differ from the order by port number: "10000" comes
    // before "9000" here.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(saved.ReadString("DEPO", "app_server", ""), "MAIN");
}

}  // namespace
