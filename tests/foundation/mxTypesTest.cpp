/*
 * Checks the basic helpers: splitting a command line into tokens, a timeout built on the 32-bit
 * tick counter, control of services through systemctl, event reports and the text of the last
 * system error. The service tests set the answers of a fake systemctl and then look at the calls
 * it recorded, so no real service is touched. The timeout tests change the timer's fields directly
 * to imitate elapsed time without waiting.
 */
#include "foundation/mxTypes.h"

#include "tests/foundation/FakeSystemctl.h"
#include "tests/foundation/FreshLog.h"
#include "platform/Ticks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>

TEST(CommandLineToken, TokenTable) {
    // Tokens count from 0, and an index outside the line gives an empty text. Quotes are removed
    // and join what they touch: a"b c"d is the one token "ab cd". A quote left open runs to the
    // end of the line.
    const struct {
        const char* line;
        int index;
        const char* token;
    } cases[] = {
        {"prog a b", 0, "prog"},
        {"prog a b", 2, "b"},
        {"prog a b", 3, ""},
        {"prog a b", -1, ""},
        {"  \t prog   second  ", 1, "second"},
        {"\"/opt/My Programs/agent\" \"/opt/x y/prog\" -v", 0, "/opt/My Programs/agent"},
        {"\"/opt/My Programs/agent\" \"/opt/x y/prog\" -v", 1, "/opt/x y/prog"},
        {"\"/opt/My Programs/agent\" \"/opt/x y/prog\" -v", 2, "-v"},
        {"agent '/opt/x y/prog' z", 1, "/opt/x y/prog"},
        {"a\"b c\"d e", 0, "ab cd"},
        {"a\"b c\"d e", 1, "e"},
        {"\"\" '' first", 0, "first"},  // pairs of equal quotes are skipped
        {"first \"unterminated stretch", 1, "unterminated stretch"},
        {"\"Программа\" параметр", 1, "параметр"},
        {"", 0, ""},
        {"   ", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineToken(c.line, c.index), c.token) << c.line << " #" << c.index;
}

TEST(TickTimeout, StartsCountsAndExpires) {
    TTickTimeout t;
    // The leftover value shows that initialising also resets a timer that was used before.
    t.elapsed = 99;
    TickTimeoutInit(t, 50);
    EXPECT_EQ(t.started, 0u);
    EXPECT_EQ(t.elapsed, 0u);
    EXPECT_EQ(t.limit, 50u);

    bool expired = true;
    EXPECT_EQ(TickTimeoutElapsed(t, expired), 0u);  // the first call only starts it
    EXPECT_FALSE(expired);
    EXPECT_EQ(t.started, 1u);

    // Moving the last check back by 1000 ticks makes the next call add at least 1000, well over
    // the limit of 50.
    t.lastTick -= 1000;  // as if a second had passed since the last check
    const std::uint64_t e = TickTimeoutElapsed(t, expired);
    EXPECT_GE(e, 1000u);
    EXPECT_TRUE(expired);
    EXPECT_EQ(t.started, 2u);

    // After a restart the timer counts as already started, so the next call measures time and does
    // not merely start it.
    TickTimeoutRestart(t);
    EXPECT_EQ(t.started, 1u);
    EXPECT_EQ(t.elapsed, 0u);
    EXPECT_EQ(t.startTick, t.lastTick);
}

TEST(TickTimeout, AddsTheModularDifferenceAcrossTheWrap) {
    TTickTimeout t;
    TickTimeoutInit(t, 0);
    // With 0 here the next call would only start the timer and return 0, and the difference across
    // the wrap would not be tested.
    t.started = 1;
    t.elapsed = 5;
    t.lastTick = 0xFFFFFF00u;  // 256 ms before the counter wraps
    // The tick read inside the call lies between these two readings, which gives bounds for any
    // clock value. If the counter were at 0x10, the unsigned difference to 0xFFFFFF00 would be
    // 0x110, or 272, and the result at least 277.
    const std::uint32_t before = GetTickCount32();
    bool expired = true;
    const std::uint64_t e = TickTimeoutElapsed(t, expired);
    const std::uint32_t after = GetTickCount32();
    EXPECT_GE(e, 5u + static_cast<std::uint32_t>(before - 0xFFFFFF00u));
    EXPECT_LE(e, 5u + static_cast<std::uint32_t>(after - 0xFFFFFF00u));
    EXPECT_LT(e, 0x100000000ull);
    EXPECT_FALSE(expired);  // limit 0 never expires

    // This is one more than the limit below, and its low 32 bits are zero. A comparison of the low
    // word alone would not see it as expired.
    t.elapsed = 0x100000000ull;  // the high word alone expires a limited one
    t.limit = 0xFFFFFFFFu;
    TickTimeoutElapsed(t, expired);
    EXPECT_TRUE(expired);
}

TEST(ServiceHelpers, CommandLineTokenOfTheServiceConfiguration) {
    FakeSystemctl fake;
    EXPECT_EQ(GetServiceCommandLineToken("agent", 1), "");  // the service cannot be reached
    // The answer holds a unit followed by an override. The empty ExecStart= discards the earlier
    // command, so /usr/bin/old must not appear, and the "-" before the path is a systemd prefix,
    // not part of the program name.
    fake.Set("unit",
             "# /etc/systemd/system/agent.service\n[Service]\nExecStart=/usr/bin/old\n"
             "# /etc/systemd/system/agent.service.d/override.conf\n[Service]\nExecStart=\n"
             "ExecStart=-\"/opt/Agent Dir/agent\" \"/opt/Torg Client/torgclient\" --watch\n");
    EXPECT_EQ(GetServiceCommandLineToken("agent", 0), "/opt/Agent Dir/agent");
    EXPECT_EQ(GetServiceCommandLineToken("agent", 1), "/opt/Torg Client/torgclient");
    EXPECT_EQ(GetServiceCommandLineToken("agent", 3), "");
    EXPECT_EQ(GetServiceCommandLineToken("", 0), "");
    // The "--" ends the options, so a service name that starts with a dash is not taken for one.
    EXPECT_NE(fake.Calls().find("cat -- agent"), std::string::npos);
}

TEST(ServiceHelpers, StopServiceOnlyStopsARunningService) {
    FakeSystemctl fake;
    std::int32_t state = -1;
    EXPECT_FALSE(StopService("agent", state));  // no answer from the manager
    EXPECT_EQ(state, SERVICE_STATE_UNKNOWN);

    fake.Set("show", "LoadState=not-found\nActiveState=inactive\n");
    EXPECT_FALSE(StopService("agent", state));

    fake.Set("show", "LoadState=loaded\nActiveState=inactive\n");
    EXPECT_FALSE(StopService("agent", state));
    EXPECT_EQ(state, SERVICE_STATE_STOPPED);
    // So far nothing was running, so no stop command may have been sent. This must be checked
    // before the running case below adds one.
    EXPECT_EQ(fake.Calls().find("stop"), std::string::npos);

    fake.Set("show", "LoadState=loaded\nActiveState=active\n");
    EXPECT_TRUE(StopService("agent", state));
    // The state is the one found before stopping. With --no-block the command does not wait, so
    // true means that the stop was requested, not that the service has ended.
    EXPECT_EQ(state, SERVICE_STATE_RUNNING);
    EXPECT_NE(fake.Calls().find("stop --no-block -- agent"), std::string::npos);

    // The service still counts as running here, so false comes from the failed stop command
    // itself.
    fake.Set("stop-fails", "");
    EXPECT_FALSE(StopService("agent"));
}

class ServiceHelpersLog : public FreshLog {};

TEST_F(ServiceHelpersLog, WithoutServiceManagerNothingIsReachedAndItIsLogged) {
    MakeReady();
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // With an empty directory as the only search path, systemctl cannot be found.
    testsupport::TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    std::int32_t state = -1;
    EXPECT_FALSE(StopService("agent", state));
    EXPECT_EQ(GetServiceCommandLineToken("agent", 0), "");
    ::setenv("PATH", oldPath.c_str(), 1);
    // The search path is already restored at this point, because a failing ASSERT leaves the test
    // at once and would otherwise pass the empty path on to later tests.
    const auto lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category, "error");
    EXPECT_NE(lines[0].text.find("systemctl"), std::string::npos);
}

TEST(EventLog, ReportsNeverFail) {
    // There is nothing to compare: the calls only have to return without throwing, also with an
    // empty source name.
    ReportInfoEvent("torg-test", "APP • информация");
    ReportErrorEvent("", "APP • ошибка");
    ReportEventText("torg-test", "warning", EVENT_TYPE_WARNING);
}

TEST(LastErrorText, CodeAndText) {
    // The code is set directly before the call, since library calls in between could change errno.
    // ENOENT is 2 on Linux, which the text shows as eight hexadecimal digits and then in decimal.
    errno = ENOENT;
    std::uint32_t code = 0;
    const std::string text = LastErrorText(code);
    EXPECT_EQ(code, static_cast<std::uint32_t>(ENOENT));
    EXPECT_NE(text.find(" [0x00000002:2]"), std::string::npos);
}
