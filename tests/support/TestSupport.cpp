#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

extern char** environ;

namespace testsupport {

QCoreApplication& CoreApp() {
    if (auto* app = QCoreApplication::instance()) return *app;
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);  // lives until process exit
    return *app;
}

namespace {

// The whole run's temporary folder: TMPDIR points into it while the tests run, so that what the
// code under test keeps in the user's temporary folder (the PGP seed file, lock files) and every
// TempDir stay inside it. It goes at the process's end, after the function-local statics made
// during the run (test database servers among them) have stopped and freed theirs.
std::filesystem::path gRunFolder;  // set once, on the main thread before any test runs

class RunTempFolder : public ::testing::Environment {
public:
    void SetUp() override { UseRunTempFolder(); }
};

// Registered when the program starts; gtest runs SetUp only when tests run, not when they are listed.
[[maybe_unused]] ::testing::Environment* const kRunTempFolder =
    ::testing::AddGlobalTestEnvironment(new RunTempFolder);  // gtest owns it

}  // namespace

void UseRunTempFolder() {
    if (!gRunFolder.empty()) return;
    std::random_device rd;
    std::ostringstream name;
    name << "torg-run-" << std::hex << rd() << rd();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name.str();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return;
    gRunFolder = folder;
    // The servers of the live tests run as another user and reach their folders through this one.
    std::filesystem::permissions(gRunFolder,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ec);
    setenv("TMPDIR", gRunFolder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gRunFolder, ignored);
    });
}

TempDir::TempDir() {
    std::random_device rd;
    std::ostringstream name;
    name << "torg-test-" << std::hex << rd() << rd();
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s += static_cast<char>(v);
    return s;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char*> ExecArguments(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

void ExecLogged(const std::vector<char*>& args, const std::string& log) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
}

std::string BuildPath(const char* fromThisProgram) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / fromThisProgram).lexically_normal().string();
}

// Started by posix_spawn rather than fork: a sanitized test process is large, and a fork copies
// its page tables and makes it fault on every page it writes afterwards, which cost more than the
// short programs run here (a database client per look at its rows).
int Run(const std::vector<std::string>& argv, const std::string& log, const std::string& input) {
    const std::vector<char*> args = ExecArguments(argv);
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // A program that cannot be started counts as one that could not run its command (127).
    const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[0]);
    if (started && !input.empty() && write(pipeFds[1], input.data(), input.size()) < 0) {
        // The program reads nothing: its status tells.
    }
    close(pipeFds[1]);
    if (!started) return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ClosedPort::ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port_ = ntohs(a.sin_port);
    if (port_ == 0) ADD_FAILURE() << "ClosedPort: no port could be bound on 127.0.0.1";
}

ClosedPort::~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit_ = limit.rlim_cur;
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedLimit_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedSignal_);
}

void OnOneDay(const std::function<std::string()>& day, const std::function<void()>& steps) {
    for (;;) {
        const std::string first = day();
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter hold(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            steps();
        }
        if (day() != first) continue;
        for (int i = 0; i < failures.size(); ++i) {
            const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
            if (f.skipped()) GTEST_SKIP() << f.message();
            ADD_FAILURE_AT(f.file_name() ? f.file_name() : "?", f.line_number()) << f.message();
        }
        return;
    }
}

}  // namespace testsupport
