#pragma once
// Fixtures shared by the test programs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QCoreApplication;

namespace testsupport {

// The process's Qt core application, created on first use (never in main or a static
// initialiser: test discovery runs the program too).
QCoreApplication& CoreApp();

// Makes the whole run's temporary folder and points TMPDIR into it, once; the folder goes at the
// process's end. Run before the tests by itself; whatever comes before them and may keep files in
// the temporary folder (the application object's runtime folder) calls it first.
void UseRunTempFolder();

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The bytes of values, each cut to a byte.
std::string Bytes(std::initializer_list<int> values);

// Whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// argv as execvp takes it, made before a fork (the strings stay argv's).
std::vector<char*> ExecArguments(const std::vector<std::string>& argv);
// In a forked child, where nothing may allocate: runs args (from ExecArguments, a program on
// the PATH) with its output appended to log; ends the child with status 127 when it cannot run.
[[noreturn]] void ExecLogged(const std::vector<char*>& args, const std::string& log);
// Runs a program to its end; its exit status (-1 when it could not run). Output goes to log.
int Run(const std::vector<std::string>& argv, const std::string& log = "/dev/null", const std::string& input = {});

// A program or folder of the build, named by its path from this test program's own folder (as
// the build defines them: tests/CMakeLists.txt), made absolute.
std::string BuildPath(const char* fromThisProgram);

// A TCP port on 127.0.0.1 that refuses every connection while the object lives: a socket is
// bound to it and never listens. Without SO_REUSEADDR no other socket can bind the port
// meanwhile, so a listener of a test running beside this one cannot take it.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// While it lives, writes that would make a file of this process larger than bytes fail (EFBIG,
// the signal SIGXFSZ ignored): a disk that fills up, also for root, whom no permission stops.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t savedLimit_ = 0;
    void (*savedSignal_)(int) = nullptr;
};

// For tests that read the calendar: runs steps, holding back their failures, until a run ends
// with day() giving what it gave at the run's start (a run across midnight sees two days and
// is run again); then reports that run's failures. Steps make their files afresh each run.
void OnOneDay(const std::function<std::string()>& day, const std::function<void()>& steps);

}  // namespace testsupport
