/*
 * Checks where the program looks for its CONFIG and LOGs folders, how it names settings and log
 * files, and which old logs it removes. Each test points the process-wide program path at an
 * invented program in a temporary folder and compares the paths derived from it. HeldFile plays
 * another running process by locking a file, and tests with dated names run inside OnToday, which
 * may repeat their steps.
 */
#include "foundation/ConfigPaths.h"

#include "foundation/StartParams.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Runs a test as if the program were the file name in a folder of its own.
class ConfigPathsTest : public ::testing::Test {
protected:
    // The program path is shared by the whole process, so it is saved here and put back in
    // TearDown for the tests that follow.
    void SetUp() override { saved_ = ProgramPath(); }
    void TearDown() override { SetProgramPath(saved_); }
    // Only the folder is made; the program file itself need not exist. The folder is returned with
    // a trailing slash so that expected paths can be built by appending to it.
    std::string Program(const std::string& folder, const std::string& name) {
        const fs::path dir = tmp_.path() / folder;
        fs::remove_all(dir);  // a test run again (see OnToday) starts from an empty folder
        fs::create_directories(dir);
        SetProgramPath((dir / name).string());
        return dir.string() + "/";
    }
    TempDir tmp_;

private:
    std::string saved_;
};

// Holds a file the way a writing process does: open with an exclusive lock.
class HeldFile {
public:
    // A flock lock belongs to the open file, not to the process, so another open of the same path
    // within this test conflicts with it just as a second process would. LOCK_NB keeps the
    // constructor from waiting.
    explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    // Closing the only descriptor also releases the lock.
    ~HeldFile() { ::close(fd_); }

private:
    int fd_;
};

// The quoted hyphens are copied literally, giving texts such as 2019-08-05.
std::string TodayText() { return FormatDateTime("yyyy\"-\"mm\"-\"dd", Now()); }

// Dated names hold the day of the call: a test that checks them runs its steps until one run
// lies within one day, handing them that day's text.
void OnToday(const std::function<void(const std::string& today)>& steps) {
    testsupport::OnOneDay(TodayText, [&] { steps(TodayText()); });
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    // Without an error_code a missing folder throws and so fails the test. The order of a
    // directory listing is unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(ConfigPathsTest, ConfigFolderAndSettingsFilesBesideTheProgram) {
    const std::string dir = Program("bin", "torgclient");
    EXPECT_EQ(ProgramDir(), dir);
    // Asking for a folder also creates it, nested levels included, as the is_directory checks
    // show.
    EXPECT_EQ(GetConfigDir(""), dir + "CONFIG/");
    EXPECT_TRUE(fs::is_directory(dir + "CONFIG"));
    EXPECT_EQ(GetConfigDir("FORMS"), dir + "CONFIG/FORMS/");
    EXPECT_EQ(GetConfigDir("SelectData/Deep"), dir + "CONFIG/SelectData/Deep/");
    EXPECT_TRUE(fs::is_directory(dir + "CONFIG/SelectData/Deep"));
    EXPECT_EQ(GetMainIniName(), dir + "CONFIG/torgclient.INI");
    EXPECT_EQ(GetSqlIniName(), dir + "CONFIG/torgclient.SQL.INI");

    // A new program path gives new names, so names remembered for the first program are not used
    // for the second. The program's extension is dropped: X.exe gives X.INI.
    const std::string other = Program("win", "X.exe");
    EXPECT_EQ(GetMainIniName(), other + "CONFIG/X.INI");
    EXPECT_EQ(GetSqlIniName(), other + "CONFIG/X.SQL.INI");
}

TEST_F(ConfigPathsTest, SettingsFileNamesAreComputedOnce) {
    const std::string dir = Program("once", "prog");
    // Only the main name is asked for while CONFIG can still be made. Calling GetSqlIniName here
    // too would fix its good path and defeat the last check.
    const std::string main = GetMainIniName();
    ASSERT_EQ(main, dir + "CONFIG/prog.INI");
    fs::remove_all(dir + "CONFIG");
    WriteBytes(dir + "CONFIG", "now a file");  // the folder can no longer be made
    EXPECT_EQ(GetConfigDir(""), "./");
    EXPECT_EQ(GetMainIniName(), main);
    EXPECT_EQ(GetSqlIniName(), "./prog.SQL.INI");  // first computed now
}

TEST_F(ConfigPathsTest, LogFolderFallsBackToTheProgramFolder) {
    const std::string dir = Program("logs", "prog");
    EXPECT_EQ(LogDir(), dir + "LOGs/");
    EXPECT_TRUE(fs::is_directory(dir + "LOGs"));

    const std::string blocked = Program("blocked", "prog");
    WriteBytes(blocked + "LOGs", "a file where the folder should be");
    // The fallback is the program folder itself, with its slash, and the log file is then created
    // there.
    EXPECT_EQ(LogDir(), blocked);
    const std::string name = NewDebugLogFile("CC", "", false, 0);
    EXPECT_EQ(name, blocked + "CC.WOXLOG");
    EXPECT_TRUE(fs::exists(name));
}

TEST_F(ConfigPathsTest, DatedNamesAndFilesHeldByAnotherProcess) {
    OnToday([&](const std::string& today) {
        const std::string logs = Program("app", "prog") + "LOGs/";

        const std::string first = NewDebugLogFile("CC", "", true, 0);
        ASSERT_EQ(first, logs + "CC_" + today + ".WOXLOG");
        EXPECT_TRUE(fs::exists(first));
        WriteBytes(first, "earlier lines\n");

        // Not held: reused as it is, for appending.
        EXPECT_EQ(NewDebugLogFile("CC", "", true, 0), first);
        EXPECT_EQ(ReadBytes(first), "earlier lines\n");

        // Held by a running instance: the next free number.
        HeldFile heldFirst(first);
        const std::string second = NewDebugLogFile("CC", "", true, 0);
        EXPECT_EQ(second, logs + "CC_" + today + "_00000001.WOXLOG");
        EXPECT_TRUE(fs::exists(second));
        // heldFirst is still alive here, so both the plain name and number 00000001 are locked and
        // the next call has to move on to 00000002.
        HeldFile heldSecond(second);
        EXPECT_EQ(NewDebugLogFile("CC", "", true, 0), logs + "CC_" + today + "_00000002.WOXLOG");

        // A suffix or a missing date leads to a different file name, so the two locks above do not
        // matter and no number is added.
        EXPECT_EQ(NewDebugLogFile("CC", "night", true, 0), logs + "CC_" + today + "_night.WOXLOG");
        EXPECT_EQ(NewDebugLogFile("RLO", "", false, 0), logs + "RLO.WOXLOG");
    });
}

TEST_F(ConfigPathsTest, KeepsTheNewestFilesOfThePrefixOnly) {
    OnToday([&](const std::string& today) {
        const std::string dir = Program("keep", "prog");
        const std::string logs = dir + "LOGs/";
        fs::create_directories(logs);
        for (const char* name : {"CC_2019-08-05.WOXLOG", "CC_2019-08-06.WOXLOG", "cc_2019-08-07.woxlog",
                                 "CC_2019-08-08.WOXLOG", "CC_2019-08-09.WOXLOG",
                                 // not of the prefix "CC" followed by "_", or not log files:
                                 "CCX_2000-01-01.WOXLOG", "CC.WOXLOG", "CC_2000-01-01.TXT", "ABC_2000-01-01.WOXLOG"})
            WriteBytes(logs + name, "x");

        // The limit of 3 counts the new file. Five old files match, one of them in lower case;
        // with today's that makes six, so the three oldest go and 08-08, 08-09 and today remain.
        const std::string made = NewDebugLogFile("CC", "", true, 3);
        EXPECT_EQ(made, logs + "CC_" + today + ".WOXLOG");
        const std::vector<std::string> expected = {"ABC_2000-01-01.WOXLOG",  "CC.WOXLOG",
                                                   "CCX_2000-01-01.WOXLOG",  "CC_2000-01-01.TXT",
                                                   "CC_2019-08-08.WOXLOG",   "CC_2019-08-09.WOXLOG",
                                                   "CC_" + today + ".WOXLOG"};
        // Plain byte order puts "CCX" before "CC_", unlike the order written above, so the list is
        // sorted the same way as FilesIn sorts.
        auto sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(FilesIn(logs), sorted);
    });
}

TEST_F(ConfigPathsTest, AFileStillWrittenByAnotherProcessIsNotDeleted) {
    OnToday([&](const std::string& today) {
        const std::string logs = Program("held", "prog") + "LOGs/";
        fs::create_directories(logs);
        for (const char* name : {"CC_2019-08-01.WOXLOG", "CC_2019-08-02.WOXLOG", "CC_2019-08-03.WOXLOG"})
            WriteBytes(logs + name, "x");
        // With a limit of 1 only today's file would stay. The oldest one is locked and survives,
        // while 08-02 and 08-03 are still removed, so a held file can leave more files than the
        // limit.
        HeldFile held(logs + "CC_2019-08-01.WOXLOG");
        NewDebugLogFile("CC", "", true, 1);
        EXPECT_EQ(FilesIn(logs), (std::vector<std::string>{"CC_2019-08-01.WOXLOG", "CC_" + today + ".WOXLOG"}));
    });
}

TEST_F(ConfigPathsTest, MakeLogFileNameWithoutCreating) {
    const std::string dir = Program("plain", "prog");
    EXPECT_EQ(MakeLogFileName(dir + "name", ".LOG", false), dir + "name.LOG");
    EXPECT_FALSE(fs::exists(dir + "name.LOG"));
    // A missing folder falls back to the program folder.
    EXPECT_EQ(MakeDatedLogFile(dir + "missing/", ".LOG", "P", "", false, 0), dir + "P.LOG");
    // The folder is passed without its trailing slash; the result must still be a file inside it,
    // not "plainQ.LOG" beside it.
    EXPECT_EQ(MakeDatedLogFile(dir.substr(0, dir.size() - 1), ".LOG", "Q", "", false, 0), dir + "Q.LOG");
}
