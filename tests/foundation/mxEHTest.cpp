// The crash log: its switches and entries in this process, and real crashes of a helper
// program that crashes on purpose, started from a folder of the test's own.
#include "foundation/mxEH.h"

#include "tests/foundation/FreshLog.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <ucontext.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The sanitizers' own fatal-signal handlers stay out of the helper's way.
constexpr const char* kSanitizerOptions =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:allow_user_segv_handler=1";

// The local date in the form that begins a log entry, for comparing with the day an entry bears.
std::string LocalDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
    return text;
}

// "dd.mm.yyyy hh:nn:ss " at the start of text.
bool IsDateTime(const std::string& text) {
    // A 0 stands for any digit, every other character for itself. The length is 10 for the date, 8
    // for the time and two blanks, which makes the 20 used as an offset into entries below.
    const std::string pattern = "00.00.0000 00:00:00 ";
    if (text.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    return true;
}

// The signal that ended the program; 0 when it exited, -1 when it could not run.
int RunToItsEnd(const std::string& program, const std::string& argument, const std::string& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited copies are dropped, because with two entries of one name it is not settled
        // which one the child would read.
        if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("UBSAN_OPTIONS=", 0) != 0) env.push_back(entry);
    }
    env.push_back(std::string("ASAN_OPTIONS=") + kSanitizerOptions);
    env.push_back(std::string("UBSAN_OPTIONS=") + kSanitizerOptions);
    std::vector<char*> envp;
    // The pointers are taken only once env is complete: another push_back could move the strings
    // and leave the pointers dangling. The list must end with a null pointer.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program, argument};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: standard error is made a copy of standard output after that has been
    // opened on the file. The other way round, errors would go to the parent's output.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn returns an error number, with 0 for success, so after a nonzero result there is
    // no child to wait for.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    // A signal may interrupt the wait, which is then taken up again. Giving up would leave the
    // child unreaped and status at 0, which reads as a normal exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The program's folder is a temporary one while a test runs.
class CrashLog : public FreshLog {
protected:
    void TearDown() override {
        // The switches belong to the process, not to the fixture, so without this a test's
        // settings would carry over into the next one.
        SetEHSwitches(TEHSwitches{});
        FreshLog::TearDown();
    }
    std::string LogText() const { return testsupport::ReadBytes(programDir.file("EH.LOG")); }
};

}  // namespace

TEST_F(CrashLog, WithoutItsFileNothingIsInstalledAndTheEndWritesEveryKey) {
    EHUnitStart();
    const TEHSwitches s = EHSwitches();
    // Without EH.CFG the log as a whole is off while the three other switches are on.
    EXPECT_FALSE(s.Active);
    EXPECT_TRUE(s.SEH && s.VEH && s.VCH);

    struct sigaction before {
    }, after{};
    sigaction(SIGSEGV, nullptr, &before);
    const std::terminate_handler terminateBefore = std::get_terminate();
    // While the log is inactive this must change nothing, which the signal action and the
    // terminate handler read before and after show. On Linux sa_sigaction shares its storage with
    // sa_handler, so comparing it covers a default action too.
    InstallExceptionHandlers();
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(std::get_terminate(), terminateBefore);
    RemoveExceptionHandlers();

    EHUnitEnd();
    TSDS_MemIniFile cfg(programDir.file("EH.CFG"));
    // The fallback "missing" is no switch value, so an absent key fails here instead of passing as
    // a 0 or 1.
    for (const auto& [key, value] : {std::pair{"Active", "0"}, {"SEH", "1"}, {"VEH", "1"}, {"VCH", "1"}})
        EXPECT_EQ(cfg.ReadString("EH", key, "missing"), value) << key;

    // The switches come back from the file at the next start.
    cfg.WriteString("EH", "Active", "1");
    cfg.WriteString("EH", "VEH", "0");
    // The edits above are held in memory; the next start reads the file, so they must be written
    // out first.
    ASSERT_TRUE(cfg.UpdateFile());
    EHUnitStart();
    EXPECT_TRUE(EHSwitches().Active);
    EXPECT_FALSE(EHSwitches().VEH);
    EXPECT_TRUE(EHSwitches().SEH);
}

TEST_F(CrashLog, AFaultSeenAgainIsWrittenByItsNumberOnly) {
    EHUnitStart();
    // The record is filled in by hand and the filter called directly, so no signal is raised and
    // the process lives on to read its log.
    siginfo_t info{};
    info.si_signo = SIGBUS;
    info.si_code = BUS_ADRERR;
    ucontext_t context{};
    // Real registers of this thread give the stack walk a valid place to begin.
    getcontext(&context);
    TExceptionPointers pointers{SIGBUS, &info, &context};
    EXPECT_EQ(SehFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
    // The same record and context again make this the repeated fault. The answer stays the same:
    // the filter logs and leaves the fault to the next handler.
    EXPECT_EQ(SehFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);

    const std::string log = LogText();
    // An entry ends with these four characters. Searching back from size - 5 passes over the final
    // ones, which start at size - 4, and finds the end of the entry before.
    const std::size_t second = log.rfind("\r\n\r\n", log.size() - 5);
    ASSERT_NE(second, std::string::npos) << log;
    const std::string full = log.substr(0, second + 4);
    const std::string again = log.substr(second + 4);
    ASSERT_TRUE(IsDateTime(full)) << log;
    ASSERT_TRUE(IsDateTime(again)) << log;
    const std::size_t close = full.find("] ");
    ASSERT_NE(close, std::string::npos);
    // The length takes in the closing bracket: for "[3] " it stands at 22, and 22 - 20 + 1 gives
    // three characters.
    const std::string number = full.substr(20, close - 20 + 1);  // "[n]", whatever came before
    EXPECT_EQ(again.substr(20), number + "\r\n\r\n");
    const std::string head = full.substr(close + 2, full.find("\r\n") - close - 2);
    // EC carries the signal number and EF the signal's code; on Linux SIGBUS is 7 and BUS_ADRERR
    // is 2. The digits of the address are left out of the comparison.
    EXPECT_EQ(head.rfind("SEH EC: 0x00000007 EF: 0x00000002 EA: 0x", 0), 0u) << head;
    EXPECT_TRUE(head.ends_with(" • SIGBUS")) << head;
    const std::size_t walk = full.find("\r\n• CALL STACK (StackWalk)\r\n");
    const std::size_t trace = full.find("\r\n• CALL STACK (StackBackTrace)\r\n");
    // npos is the largest value, so an absent walk heading fails this check as well.
    ASSERT_LT(walk, trace) << log;
    // The walk shows the faulting instruction of the context; the back-trace, this hook's stack.
    EXPECT_NE(full.find(" 0x", walk), std::string::npos);
    EXPECT_NE(full.find("test_foundation 0x", trace), std::string::npos) << log;
    EXPECT_TRUE(full.ends_with("\r\n\r\n"));
}

TEST_F(CrashLog, EntriesOfMissingPartsAndOfUnnamedSignals) {
    EHUnitStart();
    siginfo_t unnamed{};
    // Signal numbers on x86 and ARM Linux end at 64, so 77 has no name. It appears below in
    // hexadecimal as 0x4d.
    unnamed.si_signo = 77;
    TExceptionPointers noRecord{SIGSEGV, nullptr, nullptr};
    TExceptionPointers unknown{77, &unnamed, nullptr};
    // The three calls each supply one part more: nothing, pointers without a record, then a record
    // without a context. Each must yield an entry instead of following a null pointer.
    SehFilter(nullptr);
    SehFilter(&noRecord);
    SehFilter(&unknown);
    const std::string log = LogText();
    EXPECT_NE(log.find(" SEH ExceptionInfo=nil\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" SEH ExceptionInfo.ExceptionRecord=nil\r\n"), std::string::npos) << log;
    // No context: no faulting instruction, an empty walk; no name for a signal outside the table.
    const std::string head = "] SEH EC: 0x0000004d EF: 0x00000000 EA: 0x00000000 (0x00000000) • ";
    const std::size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    const std::size_t end = log.find("\r\n", at);
    // The head already ends with the bullet before the program's path, so one more on this line
    // would introduce a signal name.
    EXPECT_EQ(log.substr(at + head.size(), end - at - head.size()).find("•"), std::string::npos) << log;
    const std::string stacks = "\r\n• CALL STACK (StackWalk)\r\n• CALL STACK (StackBackTrace)\r\n";
    // The second heading follows directly on the first, which shows that the walk has no frames.
    EXPECT_EQ(log.substr(end, stacks.size()), stacks);
}

TEST(CrashLogOfAProgram, EachCrashIsLoggedAndEndsTheProgramByItsSignal) {
    struct Case {
        const char* mode;
        const char* cfg;
        int signal;
        std::vector<std::string> heads;  // the entries' beginnings, in order
        const char* function;            // named in the walk of the first entry
        bool logDirectory = false;       // "EH.LOG" is a folder
    };
    // A throw gives two entries, first the exception and then the abort that ends the program.
    // With VEH=0 only the abort is left, and it takes number 0.
    const std::vector<Case> cases = {
        {"page", "Active=1", SIGSEGV, {"[0] SEH EC: 0x0000000b "}, "CrashWritePage"},
        {"thread", "Active=1", SIGSEGV, {"[0] SEH EC: 0x0000000b "}, "CrashWritePage"},
        {"trap", "Active=1", SIGILL, {"[0] SEH EC: 0x00000004 "}, "CrashTrap"},
        {"stack", "Active=1", SIGSEGV, {"[0] SEH EC: 0x0000000b "}, "CrashRecurse"},
        {"abort", "Active=1", SIGABRT, {"[0] SEH EC: 0x00000006 "}, "CrashAbort"},
        {"throw", "Active=1", SIGABRT, {"[0] VEH EC: 0x00000000 ", "[1] SEH EC: 0x00000006 "}, "CrashThrow"},
        {"throw", "Active=1\nVEH=0", SIGABRT, {"[0] SEH EC: 0x00000006 "}, "CrashThrow"},
        {"page", "Active=0", SIGSEGV, {}, nullptr},
        {"page", "Active=1", SIGSEGV, {}, nullptr, true},  // the entry is lost, the crash not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.cfg);
        testsupport::TempDir dir;
        const fs::path program = dir.path() / "crash_helper";
        // The helper keeps EH.CFG and EH.LOG beside its own executable, so each case runs a copy
        // in a fresh folder and sees neither settings nor entries of another.
        fs::copy_file(testsupport::BuildPath(TORG_CRASH_HELPER), program);
        testsupport::WriteBytes(dir.file("EH.CFG"), std::string("[EH]\n") + c.cfg + "\n");
        if (c.logDirectory) fs::create_directory(dir.file("EH.LOG"));

        const std::string dayBefore = LocalDay();
        // Logging must not swallow the crash: a 0 here would mean that the program went on to a
        // normal exit.
        EXPECT_EQ(RunToItsEnd(program.string(), c.mode, dir.file("output.txt")), c.signal);
        const std::string dayAfter = LocalDay();
        if (c.logDirectory) {
            EXPECT_TRUE(fs::is_directory(dir.file("EH.LOG")));
            continue;
        }
        const std::string log = testsupport::ReadBytes(dir.file("EH.LOG"));
        if (c.heads.empty()) {
            EXPECT_EQ(log, "");
            continue;
        }
        std::size_t at = 0;
        for (const std::string& head : c.heads) {
            // The search goes on from the entry found last, so the heads must come in the order
            // given.
            at = log.find(head, at);
            ASSERT_NE(at, std::string::npos) << head << "\n" << log;
            ASSERT_GE(at, 20u);
            const std::string day = log.substr(at - 20, 10);
            // A run may cross midnight, so the entry may bear the day before or after it.
            EXPECT_TRUE(day == dayBefore || day == dayAfter) << day;
        }
        // The first headings belong to entry 0, so for a throw with both entries the walk checked
        // is the exception's.
        const std::size_t walk = log.find("• CALL STACK (StackWalk)\r\n");
        const std::size_t trace = log.find("• CALL STACK (StackBackTrace)\r\n");
        ASSERT_LT(walk, trace) << log;
        const std::string walked = log.substr(walk, trace - walk);
        EXPECT_NE(walked.find(std::string(" ") + c.function + "\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("crash_helper 0x"), std::string::npos) << log;  // frame lines name the module
        if (c.signal == SIGSEGV) {
            // The log gives the resolved path, so a temporary folder reached through a symbolic
            // link must be resolved here too.
            EXPECT_NE(log.find("• " + fs::canonical(program).string() + " • SIGSEGV\r\n"), std::string::npos) << log;
        }
        if (c.heads.size() == 2) {
            EXPECT_NE(log.find(" • std::runtime_error: boom\r\n"), std::string::npos) << log;
        }
    }
}
