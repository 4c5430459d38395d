// The single-instance guard between real processes: copies of a small helper program are
// started from temporary folders.
#include "foundation/StartParams.h"

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 30000;

std::string CopyHelper(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    const fs::path target = dir / name;
    fs::copy_file(testsupport::BuildPath(TORG_INSTANCE_GUARD_HELPER), target, fs::copy_options::overwrite_existing);
    return target.string();
}

struct RunResult {
    int exitCode = -1;
    std::string output;
};

RunResult RunOnce(const std::string& program) {
    QProcess p;
    p.start(QString::fromStdString(program), {});
    RunResult r;
    if (!p.waitForFinished(kWaitMs)) return r;
    r.exitCode = p.exitCode();
    r.output = p.readAllStandardOutput().trimmed().toStdString();
    return r;
}

// Starts a copy that keeps the guard until it is killed or its input closes.
class Holder {
public:
    explicit Holder(const std::string& program) {
        process_.start(QString::fromStdString(program), {QStringLiteral("hold")});
        process_.waitForStarted(kWaitMs);
        while (process_.state() == QProcess::Running && !process_.canReadLine()) process_.waitForReadyRead(kWaitMs);
        line_ = process_.readLine().trimmed().toStdString();
    }
    ~Holder() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(kWaitMs)) process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    const std::string& line() const { return line_; }
    void Kill() {
        process_.kill();  // SIGKILL: no chance to release anything itself
        process_.waitForFinished(kWaitMs);
    }

private:
    QProcess process_;
    std::string line_;
};

}  // namespace

TEST(InstanceGuard, SecondInstanceRefusedCopyElsewhereNotAndKilledHolderFreesIt) {
    testsupport::CoreApp();
    testsupport::TempDir dir;
    const std::string first = CopyHelper(dir.path() / "a", "prog");
    const std::string sameUpperCased = CopyHelper(dir.path() / "A", "PROG");
    const std::string elsewhere = CopyHelper(dir.path() / "b", "prog");

    Holder holder(first);
    ASSERT_EQ(holder.line(), "HELD");

    const RunResult second = RunOnce(first);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.output, "REFUSED Application already running");
    // Paths that differ only in letter case name the same program.
    EXPECT_EQ(RunOnce(sameUpperCased).exitCode, 1);
    // The same file name in another folder is another program.
    const RunResult other = RunOnce(elsewhere);
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(other.output, "OK");

    holder.Kill();
    const RunResult after = RunOnce(first);
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.output, "OK");
}

TEST(InstanceGuard, ThisProcessHoldsUntilDone) {
    testsupport::CoreApp();
    testsupport::TempDir dir;
    const std::string copy = CopyHelper(dir.path(), "prog");
    const std::string saved = ProgramPath();
    SetProgramPath(copy);

    std::string message = "stale";
    ASSERT_TRUE(SingleInstanceCheck(message));
    EXPECT_EQ(message, "");
    EXPECT_TRUE(SingleInstanceCheck(message));  // held by this process already
    EXPECT_EQ(RunOnce(copy).exitCode, 1);

    SingleInstanceDone();
    SingleInstanceDone();  // a second call on another exit path does nothing
    EXPECT_EQ(RunOnce(copy).exitCode, 0);
    SetProgramPath(saved);
}
