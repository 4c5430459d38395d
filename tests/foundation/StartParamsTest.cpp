#include "foundation/StartParams.h"

#include "tests/foundation/FakeSystemctl.h"
#include "platform/TextCodec.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "fintime" tests compare with the clock: they need a moment later than 00:00:01.
bool ClockPastOneSecond() { return TimeNow() > EncodeTime(0, 0, 2, 0); }

// The day of the clock: a table that compares with the time of day runs within one day.
std::string Day() { return std::to_string(static_cast<long>(Now())); }

}  // namespace

TEST(StartParams, SplitParamTable) {
    const struct {
        const char* text;
        const char* name;
        const char* value;
    } cases[] = {
        {"a=b", "a", "b"},    {"  a  =  b = c ", "a", "b = c"},
        {"flag", "flag", ""}, {" flag ", "flag", ""},
        {"=v", "", "v"},      {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string name = "x", value = "y";
        SplitParam(c.text, name, value);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(StartParams, ParametersAreKeptInOrderAndLookedUpWithoutCase) {
    ASSERT_TRUE(
        ReadStartParams({"Service=X", " srvhost = 10.0.0.1 ", "flag", "holtversion=1.2.3.4", "srvhost=second"}));
    EXPECT_EQ(StartParams(),
              (TStrArray{"Service=X", "srvhost=10.0.0.1", "flag=", "holtversion=1.2.3.4", "srvhost=second"}));
    // The command line as given: a start string keeps its form for the logon.
    EXPECT_EQ(StartArguments(),
              (TStrArray{"Service=X", " srvhost = 10.0.0.1 ", "flag", "holtversion=1.2.3.4", "srvhost=second"}));
    EXPECT_EQ(ServiceName(), "X");  // "Service" with a capital S still names the service
    EXPECT_EQ(HoltVersion(), "1.2.3.4");
    EXPECT_EQ(StartParamValue("SRVHOST"), "10.0.0.1");  // the first entry of the name
    EXPECT_EQ(StartParamValue("missing"), "");

    ASSERT_TRUE(ReadStartParams({"holtversion="}));
    EXPECT_EQ(ServiceName(), "");
    EXPECT_EQ(HoltVersion(), "0.0.0.0");
    ASSERT_TRUE(ReadStartParams({}));
    EXPECT_TRUE(StartParams().empty());
    EXPECT_TRUE(StartArguments().empty());
    EXPECT_FALSE(ServiceMode());
}

TEST(StartParams, TimeParameterTable) {
    testsupport::OnOneDay(Day, [] {
        if (!ClockPastOneSecond()) GTEST_SKIP() << "too close to midnight";
        const struct {
            TStrArray params;
            bool starts;
        } cases[] = {
            {{"fintime=00:00:01"}, false},     // every start after one second past midnight
            {{"fintime=23:59:59.999"}, true},  // not yet passed
            {{"Fintime=00:00:01"}, true},      // names of the time parameters count their case
            {{"fintime=abc"}, true},           // unparsable: as if absent
            {{"fintime="}, true},
            {{"startime=00:00:01"}, true},  // already passed: starts at once
            {{"startime=00:00:01", "fintime=00:00:01"}, false},
            {{"pause=abc"}, true},  // not a number: no pause
            {{"pause=-5"}, true},
            {{"pause=1"}, true},
            {{"restartimeout=30"}, true},  // accepted, no effect
        };
        for (const auto& c : cases) EXPECT_EQ(ReadStartParams(c.params), c.starts) << c.params.front();
    });
}

TEST(StartParams, ServiceModeWhenTheServiceRunsThisProgram) {
    FakeSystemctl fake;
    const std::string saved = ProgramPath();
    SetProgramPath("/opt/Torg Client/torgclient");

    fake.Set("unit", "[Service]\nExecStart=/opt/agent/agent \"/OPT/TORG CLIENT/TORGCLIENT\" -x\n");
    ASSERT_TRUE(ReadStartParams({"service=agent"}));
    EXPECT_TRUE(ServiceMode());  // the paths match without regard to case
    EXPECT_EQ(ServiceName(), "agent");

    ASSERT_TRUE(ReadStartParams({"other=1"}));
    EXPECT_FALSE(ServiceMode());

    fake.Set("unit", "[Service]\nExecStart=/opt/agent/agent /opt/other/torgclient\n");
    ASSERT_TRUE(ReadStartParams({"service=agent"}));
    EXPECT_FALSE(ServiceMode());

    fake.Set("unit", "");
    ASSERT_TRUE(ReadStartParams({"service=unknown"}));
    EXPECT_FALSE(ServiceMode());

    ReadStartParams({});
    SetProgramPath(saved);
}

TEST(StartParams, ProgramPathIsTheRunningProgram) {
    const std::string path = ProgramPath();
    EXPECT_NE(path.find("test_foundation"), std::string::npos) << path;
}
