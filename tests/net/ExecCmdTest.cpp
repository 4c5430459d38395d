/*
 * Runs real Unix commands through ExecCmd and checks both its result and the list of lines it
 * fills. The first entry holds the rule and the command line, the whole output follows as one
 * entry, and the closing entries tell whether the command finished or which step failed. The
 * result says whether the command ran to its end within the limit, so the tests compare it
 * together with the list.
 */
#include "net/ExecCmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

const std::string kRule(79, '-');

class ExecCmdTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::CoreApp(); }
};

TEST_F(ExecCmdTest, QuickCommandGivesItsOutputAndFinish) {
    TStrArray lines;
    EXPECT_TRUE(ExecCmd("echo", {"hello", "world"}, &lines));
    EXPECT_EQ(lines, (TStrArray{kRule + "\necho hello world", "hello world", "FINISH", ""}));
}

TEST_F(ExecCmdTest, CommandWithoutOutputGivesNoData) {
    TStrArray lines;
    EXPECT_TRUE(ExecCmd("true", {}, &lines));
    EXPECT_EQ(lines, (TStrArray{kRule + "\ntrue", "NO DATA", "FINISH", ""}));
}

TEST_F(ExecCmdTest, CommandOverTheTimeLimitIsStopped) {
    TStrArray lines;
    // The command needs 30 seconds and the limit is 300 ms. The stopped run leaves neither NO DATA
    // nor FINISH, only the two messages of the stop.
    EXPECT_FALSE(ExecCmd("sleep", {"30"}, &lines, 300));
    EXPECT_EQ(lines, (TStrArray{kRule + "\nsleep 30", "ExecCmd: WaitForSingleObject() <> WAIT_OBJECT_0",
                                "ExecCmd: TerminateProcess()"}));
}

// The command prints, then leaves a mark that it has printed, then outlasts the limit. A loaded
// machine may not let it print within the limit: then it runs again with twice the limit.
TEST_F(ExecCmdTest, OutputBeforeTheTimeLimitIsKept) {
    const testsupport::TempDir dir;
    const std::string printed = dir.file("printed");
    TStrArray lines;
    // The limits run 1500, 3000, 6000 and so on up to 48000, six runs at most.
    for (int limitMs = 1500; limitMs <= 48000 && !std::filesystem::exists(printed); limitMs *= 2) {
        lines.clear();
        // The shell takes the argument after the script as $0, the path of the mark. With exec the
        // sleep replaces the shell, so stopping the process stops the sleep itself.
        EXPECT_FALSE(ExecCmd("sh", {"-c", "echo started; : > \"$0\"; exec sleep 300", printed}, &lines, limitMs));
    }
    ASSERT_TRUE(std::filesystem::exists(printed));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "started");
    EXPECT_EQ(lines[3], "ExecCmd: TerminateProcess()");
}

TEST_F(ExecCmdTest, ArgumentsReachTheProgramUnread) {
    TStrArray lines;
    // A shell would run id and expand the star; echo must get each argument as it stands and join
    // them with blanks.
    EXPECT_TRUE(ExecCmd("echo", {"a; echo injected", "$(id)", "`id`", "*"}, &lines));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "a; echo injected $(id) `id` *");
}

TEST_F(ExecCmdTest, ErrorOutputIsShownToo) {
    TStrArray lines;
    // Exit status 3 still gives true: the result does not carry the program's own status.
    EXPECT_TRUE(ExecCmd("sh", {"-c", "echo out; echo oops >&2; exit 3"}, &lines));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "out\noops");
}

TEST_F(ExecCmdTest, OutputLargerThanAPipeDoesNotBlock) {
    TStrArray lines;
    // The numbers take 588895 bytes, more than a pipe's usual 64 KiB. Waiting for the end before
    // reading would leave both sides waiting for each other.
    EXPECT_TRUE(ExecCmd("seq", {"1", "100000"}, &lines));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 4), "1\n2\n");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 7), "\n100000");
}

TEST_F(ExecCmdTest, MissingProgramIsReported) {
    TStrArray lines;
    EXPECT_FALSE(ExecCmd("/nonexistent/program", {"x"}, &lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kRule + "\n/nonexistent/program x");
    // Only the beginning is compared, since the rest of the message is not fixed here.
    EXPECT_EQ(lines[1].rfind("ExecCmd: CreateProcess() ", 0), 0u) << lines[1];
}

TEST_F(ExecCmdTest, NoListNoRun) { EXPECT_FALSE(ExecCmd("true", {}, nullptr)); }

}  // namespace
