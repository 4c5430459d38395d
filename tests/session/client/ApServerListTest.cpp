// The workstation's list of application servers: the server's answer applied to it, the
// weights from the priorities and the weighted random choice of the link's fail-over.

#include "session/client/TApServerList.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// host:port[:SSL] of every item in list order, with the list's group first.
std::string Listed(const TApServerList& list) {
    std::string text = "G" + std::to_string(list.group);
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TApServerItem& item = *list.GetItem(i);
        text += " " + item.host + ":" + std::to_string(item.port) + (item.SSL ? ":SSL" : "");
    }
    return text;
}

// A generator seeded for the test: the same draws on every run.
TApServerList::TRandom Seeded(std::uint64_t seed) {
    // Shared ownership lets copies of the returned function draw on one sequence instead of each
    // replaying it, and lets the non-mutable lambda advance the generator.
    auto generator = std::make_shared<std::mt19937_64>(seed);
    return [generator](std::uint64_t bound) {
        // The distribution includes both ends, so a bound of 6 draws 0 to 5. The bound must be at
        // least 1, as 0 - 1 would wrap round to the largest 64-bit number.
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(*generator);
    };
}

TEST(ApServerList, ServersAnswerAppliedToTheList) {
    // The first line of an answer is the group and the lines after it are servers. Each case
    // starts from a new list with groupBefore, where -1 stands for unknown, and compares the text
    // from Listed after the last answer.
    struct Case {
        const char* name;
        std::int32_t groupBefore;
        std::vector<std::string> answers;  // applied one after the other
        const char* listed;
    };
    const Case cases[] = {
        {"a group of an unknown list is taken with its lines",
         -1,
         {"3\n10.0.0.2:2030\n10.0.0.1:2031"},
         "G3 10.0.0.1:2031 10.0.0.2:2030"},
        {"'*' applies only to a list whose group is known", -1, {"*3\n10.0.0.1:2030"}, "G-1"},
        {"'*' with the list's group applies", 3, {"*3\n10.0.0.1:2030"}, "G3 10.0.0.1:2030"},
        {"another group leaves the list alone", 3, {"4\n10.0.0.1:2030"}, "G3"},
        {"a group that is not a number applies nothing", -1, {"x\n10.0.0.1:2030"}, "G-1"},
        {"a single line changes nothing", -1, {"3"}, "G-1"},
        {"the TLS sign at either end of the port",
         3,
         {"3\n10.0.0.1:2030s\n10.0.0.2:S2031"},
         "G3 10.0.0.1:2030:SSL 10.0.0.2:2031:SSL"},
        {"addresses are normalised and lines trimmed", 3, {"3\r\n 010.000.000.001 : 2030 \r\n"}, "G3 10.0.0.1:2030"},
        {"'-' removes a server again",
         3,
         {"3\n10.0.0.1:2030s\n10.0.0.2:2031", "3\n-10.0.0.1:2030"},
         "G3 10.0.0.2:2031"},
        {"'!', the en dash and the em dash remove too",
         3,
         {"3\n10.0.0.1:2030\n10.0.0.2:2031\n10.0.0.3:2032",
          "3\n! 10.0.0.1:2030\n\u201310.0.0.2:2031\n\u2014 10.0.0.3:2032"},
         "G3"},
        {"a host name, port 80, a port above 65535 and broken lines are skipped",
         3,
         {"3\nappserver.example:2030\n10.0.0.1:80\n10.0.0.1:65536\n10.0.0.1\n10.0.0.1:2030:x\n10.0.0.2:2030"},
         "G3 10.0.0.2:2030"},
        {"sorted by host, then port",
         3,
         {"3\n10.0.0.2:2031\n10.0.0.10:2030\n10.0.0.2:2030"},
         "G3 10.0.0.10:2030 10.0.0.2:2030 10.0.0.2:2031"},
    };
    for (const Case& c : cases) {
        TApServerList list;
        list.group = c.groupBefore;
        for (const std::string& answer : c.answers) list.ParseServers(answer);
        EXPECT_EQ(Listed(list), c.listed) << c.name;
    }
}

TEST(ApServerList, AnAnsweredServerKeepsItsPriority) {
    TApServerList list;
    // The arguments after the port are priority 4, group 0 and no TLS; the answer must change the
    // last two and leave the priority.
    list.AddServer("10.0.0.1", 2030, 4, 0, false);
    // The result counts the server although it was already listed.
    EXPECT_EQ(list.ParseServers("7\n10.0.0.1:2030s"), 1);
    const TApServerItem& item = *list.GetItem(0);
    EXPECT_EQ(item.priority, 4);
    EXPECT_EQ(item.group, 7);
    EXPECT_TRUE(item.SSL);
}

TEST(ApServerList, TheAnswerIsCutAtTheLargestList) {
    std::string answer = "1";
    for (int i = 0; i < TApServerList::kMaxItems + 5; ++i)
        answer += "\n10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":2030";
    TApServerList list;
    EXPECT_EQ(list.ParseServers(answer), TApServerList::kMaxItems);
}

// With SetWeights(1) the weight is the largest priority minus the item's own, plus 1, so a lower
// number is chosen more often: priorities 0, 1, 2 give 3, 2, 1. With SetWeights(0) the priorities
// are ignored.
TEST(ApServerList, WeightsFollowThePriorities) {
    TApServerList list;
    for (std::int32_t priority : {0, 1, 2})
        list.AddServer("10.0.0." + std::to_string(priority + 1), 2030, priority, 0, false);
    list.SetWeights(1);
    EXPECT_EQ(list.GetItem(0)->weight, 3);
    EXPECT_EQ(list.GetItem(1)->weight, 2);
    EXPECT_EQ(list.GetItem(2)->weight, 1);
    EXPECT_EQ(list.UsableCount(), 3);
    list.SetWeights(0);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetItem(i)->weight, 1);

    // Priorities from a hand-edited file at the ends of their range give no overflow.
    TApServerList extreme;
    // The same rule would give 2147483647 + 2147483648 + 1 = 4294967296 here, beyond 32 bits, so
    // the weight is expected to stop at INT_MAX.
    extreme.AddServer("10.0.0.1", 2030, INT_MIN, 0, false);
    extreme.AddServer("10.0.0.2", 2030, INT_MAX, 0, false);
    extreme.SetWeights(1);
    EXPECT_EQ(extreme.GetItem(0)->weight, INT_MAX);
    EXPECT_EQ(extreme.GetItem(1)->weight, 1);
    // The two weights add up to 2147483648, one more than a signed 32-bit integer holds, and a
    // server must still come out.
    EXPECT_NE(extreme.PickRandom(), nullptr);
}

// Priorities 0, 2, 1 give the weights 3, 1, 2, in all 6, so 60000 draws should split into about
// 30000, 10000 and 20000.
TEST(ApServerList, ChoiceFollowsTheWeightsAndLeavesExcludedHostsOut) {
    TApServerList list;
    list.SetRandom(Seeded(28));
    list.AddServer("10.0.0.1", 2030, 0, 0, false);
    list.AddServer("10.0.0.1", 2031, 2, 0, false);  // the same host, another port
    list.AddServer("10.0.0.2", 2030, 1, 0, false);
    list.SetWeights(1);
    std::map<std::string, int> picks;
    constexpr int kDraws = 60000;
    for (int i = 0; i < kDraws; ++i) {
        const TApServerItem* item = list.PickRandom();
        ASSERT_NE(item, nullptr);
        // Counted by host and port, since two of the items have the same host.
        ++picks[item->host + ":" + std::to_string(item->port)];
    }
    // The margin of 1200 is nearly ten standard deviations (about 122 for a half share), so
    // another seed or another standard library's distribution should pass as well.
    EXPECT_NEAR(picks["10.0.0.1:2030"], kDraws * 3 / 6, kDraws / 50);
    EXPECT_NEAR(picks["10.0.0.2:2030"], kDraws * 2 / 6, kDraws / 50);
    EXPECT_NEAR(picks["10.0.0.1:2031"], kDraws * 1 / 6, kDraws / 50);

    // The host goes with all its ports, whatever its address is written like.
    EXPECT_EQ(list.ExcludeHost("10.000.0.1"), 2);
    EXPECT_EQ(list.UsableCount(), 1);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(list.PickRandom()->host, "10.0.0.2");
    EXPECT_EQ(list.ExcludeHost("10.0.0.2"), 1);
    // With every host excluded the choice gives null, as it does for an empty list, so callers
    // have to check the result.
    EXPECT_EQ(list.PickRandom(), nullptr);
    EXPECT_EQ(TApServerList().PickRandom(), nullptr);
}

TEST(ApServerList, SameServerByNameOrAddress) {
    EXPECT_TRUE(same_app_server_host("AppServer", "appserver"));
    EXPECT_TRUE(same_app_server_host("127.0.0.1", "127.000.000.001"));
    EXPECT_FALSE(same_app_server_host("localhost", "127.0.0.1"));
    TApServerList list;
    list.AddServer("10.0.0.1", 2030, 0, 0, false);
    // Find normalises the host in the same way, but the port has to match exactly.
    EXPECT_EQ(list.Find("010.0.0.1", 2030), list.GetItem(0));
    EXPECT_EQ(list.Find("10.0.0.1", 2031), nullptr);
    // The list holds one item, so 1 is just past its end; an index outside the list gives null on
    // either side.
    EXPECT_EQ(list.GetItem(1), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

}  // namespace
