// The hand-edited sections of the workstation settings: the application servers ("SERVERS")
// and the remote-log users ("RLOUsers"), read, refused with a logged line and written back.

#include "session/client/T_system_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/SDSIniFiles.h"
#include "platform/TextCodec.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks how hand-edited server and remote-log user lines become lists in memory and lines on disk
// again. Most tests write a settings file into the fixture's temporary folder, load it and compare
// the lists; some then load the rewritten file through a second object, so that the file alone
// carries the values across. A refused line is logged as an error and must still be in the file
// afterwards.
class SystemControlSectionsTest : public ::testing::Test {
protected:
    std::string Ini() const { return dir.file("torgclient.INI"); }
    // Settings files are code page 1251 on disk.
    void WriteIni(const std::string& text) const { testsupport::WriteBytes(Ini(), Utf8ToCp1251(text)); }
    // Empty lines at the end of the section are dropped, so they do not decide a comparison; empty
    // lines between others would still show.
    TStrArray SectionLines(const std::string& section) const {
        TSDS_MemIniFile ini(Ini());
        TStrArray lines;
        ini.GetSectionLines(section, lines);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    testsupport::TempDir dir;
    LogLines log;
};

struct Server {
    std::string host;
    std::int32_t port;
    bool ssl;
    std::int32_t priority;
    bool operator==(const Server&) const = default;
};

// Expects group INT32_MAX too, the group that servers read from the file get. A list holding a
// server added with another group, such as the 0 used further down, would fail here.
std::vector<Server> Servers(const TApServerList& list) {
    std::vector<Server> servers;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TApServerItem& item = *list.GetItem(i);
        EXPECT_EQ(item.group, INT32_MAX);
        servers.push_back({item.host, item.port, item.SSL, item.priority});
    }
    return servers;
}

TEST_F(SystemControlSectionsTest, ServerLinesAreTakenOrRefused) {
    struct Case {
        std::string line;
        std::vector<Server> servers;  // empty: refused
    };
    const std::vector<Case> cases{
        {"10.1.2.3:2030s=5", {{"10.1.2.3", 2030, true, 5}}},
        {"10.1.2.3:S2031=первый", {{"10.1.2.3", 2031, true, 0}}},
        {" 010.001.002.003 : 65535 = 7 ", {{"10.1.2.3", 65535, false, 7}}},
        {"10.1.2.3:1025", {{"10.1.2.3", 1025, false, 0}}},
        {"appserver.example:2030=1", {}},
        {"10.1.2.3:1024=1", {}},
        {"10.1.2.3:65536=1", {}},
        {"10.1.2.3=1", {}},
        {"10.1.2.3:2030:1=1", {}},
        {"10.1.2.3:20x0=1", {}},
        {":2030=1", {}},
        {"10.1.2.3:2030=" + std::string(2000, '1'), {}},
    };
    for (const Case& c : cases) {
        // The log is shared by the whole loop, so the count below starts here and sees this case
        // alone.
        const std::size_t mark = log.Size();
        WriteIni("[SERVERS]\r\n" + c.line + "\r\n");
        TSDS_MemIniFile ini(Ini());
        T_system_control settings(Ini());
        settings.LoadServers(ini);
        EXPECT_EQ(Servers(settings.servers), c.servers) << c.line;
        EXPECT_EQ(log.Containing("error|T_system_control.LoadServers: строка оставлена как есть", mark),
                  c.servers.empty() ? 1 : 0)
            << c.line;
    }
}

TEST_F(SystemControlSectionsTest, ServersRoundTripAndKeepWhatWasRefused) {
    WriteIni(
        "[DEPO]\r\nuser=trader\r\n"
        "[SERVERS]\r\n; резервные серверы\r\n10.0.0.2:2030=3\r\nappserver.example:2030=1\r\n10.0.0.1:S2031=x\r\n"
        "10.0.0.2:2030s=4\r\n");
    T_system_control settings(Ini());
    settings.Load();
    // A server listed twice keeps its first priority and takes the later TLS flag.
    const std::vector<Server> loaded{{"10.0.0.2", 2030, true, 3}, {"10.0.0.1", 2031, true, 0}};
    EXPECT_EQ(Servers(settings.servers), loaded);

    ASSERT_TRUE(settings.SaveServers());
    // The comment and the refused line come first, then the servers in list order and in one
    // spelling: S2031=x is written as 2031s=0.
    const TStrArray written{"; резервные серверы", "appserver.example:2030=1", "10.0.0.2:2030s=3", "10.0.0.1:2031s=0"};
    EXPECT_EQ(SectionLines("SERVERS"), written);
    T_system_control again(Ini());
    again.Load();
    EXPECT_EQ(Servers(again.servers), loaded);
    EXPECT_EQ(again.user, "trader");

    // A server that the list now holds replaces the refused line that named it.
    settings.servers.AddServer("APPSERVER.example", 2030, 6, 0, false);
    ASSERT_TRUE(settings.SaveServers());
    // Names match without regard to case, so the refused line gives way to the new entry, which
    // stands last with its own spelling.
    const TStrArray replaced{"; резервные серверы", "10.0.0.2:2030s=3", "10.0.0.1:2031s=0", "APPSERVER.example:2030=6"};
    EXPECT_EQ(SectionLines("SERVERS"), replaced);

    settings.servers.Clear();
    ASSERT_TRUE(settings.SaveServers());
    EXPECT_EQ(SectionLines("SERVERS"), TStrArray{"; резервные серверы"});
}

TEST_F(SystemControlSectionsTest, ServerListFindsTheSameServerByAddressOrName) {
    TApServerList list;
    TApServerItem* first = list.AddServer("10.0.0.1", 2030, 2, 5, false);
    first->weight = 3;
    // The same address with leading zeros is no new server: the existing item comes back, keeps
    // priority 2 and weight 3, and takes the later group 7 and TLS flag.
    EXPECT_EQ(list.AddServer("010.0.0.001", 2030, 9, 7, true), first);
    EXPECT_EQ(first->priority, 2);
    EXPECT_EQ(first->weight, 3);
    EXPECT_EQ(first->group, 7);
    EXPECT_TRUE(first->SSL);
    EXPECT_NE(list.AddServer("10.0.0.1", 2031, 0, 0, false), first);
    const TApServerItem* named = list.AddServer("Сервер", 2030, 0, 0, false);
    EXPECT_EQ(list.Find("сервер", 2030), named);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Find("10.0.0.2", 2030), nullptr);
    // With three items the last index is 2; an index outside the list gives null.
    EXPECT_EQ(list.GetItem(3), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(SystemControlSectionsTest, RemoteLogUsersRoundTrip) {
    // The key is the user's limit; the value is an option character, then name and password parted
    // at the first colon, so pass:word keeps its own colon.
    WriteIni(
        "[RLOUsers]\r\n; читатели протокола\r\n3=|reader:pass:word\r\n1=|second:\r\n5=|reader:pass:word\r\n"
        "без значения\r\nx=|third:pw\r\n");
    T_system_control settings(Ini());
    settings.Load();

    struct User {
        std::string name, password;
        std::int32_t limit;
        char option;
        bool operator==(const User&) const = default;
    };
    const auto users = [](const TRLOServerUsers& list) {
        std::vector<User> all;
        for (std::int32_t i = 0; i < list.Count(); ++i) {
            const TRLOServerUser& u = *list.GetItem(i);
            all.push_back({u.name, u.password, u.limit, u.option});
        }
        return all;
    };
    // The repeated user keeps its first limit, 3 and not 5, and the unreadable limit x becomes 0.
    const std::vector<User> expected{{"reader", "pass:word", 3, '|'}, {"second", "", 1, '|'}, {"third", "pw", 0, '|'}};
    EXPECT_EQ(users(settings.RLOUsers), expected);
    // Lines are numbered from 1 with the comment line included, so 5=|reader is the fourth.
    EXPECT_EQ(log.Containing("error|T_system_control.LoadRLOUsers: строка 4 повторяет пользователя"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("error|T_system_control.LoadRLOUsers: строка 5 оставлена как есть"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("pass:word"), 0);

    // Load has already rewritten the section; no Save is called here.
    const TStrArray written{"; читатели протокола", "без значения", "3=|reader:pass:word", "1=|second:", "0=|third:pw"};
    EXPECT_EQ(SectionLines("RLOUsers"), written);
    T_system_control again(Ini());
    again.Load();
    EXPECT_EQ(users(again.RLOUsers), expected);
}

TEST_F(SystemControlSectionsTest, EncipheredUsersStayEnciphered) {
    WriteIni("[RLOUsers]\r\n");
    T_system_control settings(Ini());
    settings.Load();
    // Option 0 has the user stored enciphered, where | leaves the password readable; 2 is the
    // limit, which stays readable as the line's key.
    settings.RLOUsers.Add("читатель", "секрет", 0, 2);
    ASSERT_TRUE(settings.Save());
    const TStrArray lines = SectionLines("RLOUsers");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("2="));
    EXPECT_EQ(lines[0].find("секрет"), std::string::npos);

    T_system_control again(Ini());
    again.Load();
    ASSERT_EQ(again.RLOUsers.Count(), 1);
    EXPECT_TRUE(again.RLOUsers.Exists("читатель", "секрет"));
    EXPECT_FALSE(again.RLOUsers.Exists("читатель", "Секрет"));
    EXPECT_EQ(again.RLOUsers.GetItem(0)->limit, 2);
}

}  // namespace
