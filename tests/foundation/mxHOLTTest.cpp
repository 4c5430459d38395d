// The agent link. The link is set up once per process, so each case runs it in a helper
// process while the test plays the agent. Each test names its program after a temporary folder
// of its own, so its semaphores and files are its own; every object is removed at the end.
#include "foundation/mxHOLT.h"

#include "foundation/StartParams.h"
#include "tests/foundation/FreshLog.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <semaphore.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 30000;

THoltNames NamesFor(const std::string& programPath) {
    const std::string saved = ProgramPath();
    SetProgramPath(programPath);
    THoltNames names = HoltNames();
    SetProgramPath(saved);
    return names;
}

// A semaphore of the link, opened by name as the agent opens it; nullptr when there is none.
sem_t* OpenEvent(const std::string& name) {
    sem_t* event = sem_open(("/" + name).c_str(), 0);
    return event == SEM_FAILED ? nullptr : event;
}

int EventValue(sem_t* event) {
    int value = -1;
    sem_getvalue(event, &value);
    return value;
}

// A program path of the test's own, with the runtime folder the helper is given.
class HoltLink : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        runtime_ = dir_.path() / "run";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        program_ = (dir_.path() / "Torg Client" / "prog").string();
        names_ = NamesFor(program_);
    }
    void TearDown() override {
        for (const std::string& name : {names_.TerminateEvent, names_.AgentEvent}) sem_unlink(("/" + name).c_str());
    }

    void Start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
        helper_.setProcessEnvironment(env);
        helper_.start(QString::fromStdString(testsupport::BuildPath(TORG_HOLT_HELPER)),
                      {QString::fromStdString(program_)});
        ASSERT_TRUE(helper_.waitForStarted(kWaitMs));
        while (helper_.state() == QProcess::Running && !output_.ends_with("READY\n")) {
            helper_.waitForReadyRead(kWaitMs);
            output_ += helper_.readAllStandardOutput().toStdString();
        }
        ASSERT_TRUE(output_.ends_with("READY\n")) << output_;
    }

    // Waits for the helper's end, after closing its input (which ends it) unless a notify
    // message is to end it; answers every line it printed.
    std::vector<std::string> Finish(bool closeInput = true) {
        if (closeInput) helper_.closeWriteChannel();
        if (!helper_.waitForFinished(kWaitMs)) helper_.kill();
        output_ += helper_.readAllStandardOutput().toStdString();
        EXPECT_EQ(helper_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper_.exitCode(), 0);
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = output_.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(output_.substr(at, end - at));
        return lines;
    }

    void ExpectLinkGone() {
        EXPECT_EQ(OpenEvent(names_.TerminateEvent), nullptr);
        EXPECT_EQ(OpenEvent(names_.AgentEvent), nullptr);
        const int fd = ::open((runtime_ / names_.InstanceMutex).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // the instance mutex is free
        ::close(fd);
    }

    testsupport::TempDir dir_;
    fs::path runtime_;
    std::string program_;
    THoltNames names_;
    QProcess helper_;
    std::string output_;
};

}  // namespace

TEST(HoltNames, SeparatorsCaseAndLongPaths) {
    const THoltNames plain = NamesFor("/opt/Torg:Client\\Bin/prog");
    EXPECT_EQ(plain.InstanceMutex, "APP@IM@@opt@Torg@Client@Bin@prog");
    EXPECT_EQ(plain.TerminateEvent, "APP@TE@@opt@Torg@Client@Bin@prog");
    EXPECT_EQ(plain.AgentEvent, "SVC@TE@@opt@Torg@Client@Bin@prog");

    // A semaphore's name may hold 251 characters (its file is "sem." + name).
    const std::string fits = "/" + std::string(251 - 8, 'a');
    EXPECT_EQ(NamesFor(fits).AgentEvent, "SVC@TE@@" + std::string(243, 'a'));
    const THoltNames hashed = NamesFor(fits + "b");
    const THoltNames other = NamesFor(fits + "c");
    for (const std::string& name : {hashed.InstanceMutex, hashed.TerminateEvent, hashed.AgentEvent}) {
        ASSERT_EQ(name.size(), 7u + 1u + 16u) << name;
        EXPECT_EQ(name[7], '@');
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 8), std::string::npos) << name;
    }
    EXPECT_EQ(hashed.AgentEvent.substr(0, 7), "SVC@TE@");
    EXPECT_NE(hashed.AgentEvent, other.AgentEvent);
    EXPECT_NE(hashed.AgentEvent.substr(7), hashed.TerminateEvent.substr(7));
}

using HoltWriteLogTest = FreshLog;

TEST_F(HoltWriteLogTest, LevelsGoToTheirCategories) {
    MakeReady();
    for (const std::uint8_t level : {1, 2, 3, 0}) HoltWriteLog("level " + std::to_string(level), level);
    EXPECT_EQ(recorder.Dump(), "txt|level 1\ndebug|level 2\nerror|level 3\n|level 0\n");
}

TEST_F(HoltLink, TheAgentsEventPostsOnceAndTheLinkEndsClean) {
    ASSERT_NO_FATAL_FAILURE(Start());
    sem_t* terminate = OpenEvent(names_.TerminateEvent);
    sem_t* agent = OpenEvent(names_.AgentEvent);
    ASSERT_NE(terminate, nullptr);
    ASSERT_NE(agent, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(("/dev/shm/sem." + names_.AgentEvent).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);  // the user's own
    EXPECT_EQ(EventValue(terminate), 0);

    ASSERT_EQ(sem_post(agent), 0);
    const std::vector<std::string> lines = Finish(false);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2 HoltInit",
                         "2 HoltInit.CreateMutex --> " + names_.InstanceMutex,
                         "2 HoltInit.CreateEvent --> " + names_.TerminateEvent,
                         "2 HoltInit.CreateEvent --> " + names_.AgentEvent,
                         "3 HoltInit {} Already initialized",
                         "READY",
                         "HOLT_TE",
                         "2 HoltDone",
                         "POSTS 1",
                     }));
    EXPECT_EQ(EventValue(terminate), 1);  // the program told the agent that it ended
    sem_close(terminate);
    sem_close(agent);
    ExpectLinkGone();
}

TEST_F(HoltLink, AStaleSetEventDoesNotEndANewCopyAndAnUnsignalledEndPostsNothing) {
    // Left set by a copy that died without ending its link.
    sem_t* stale = sem_open(("/" + names_.AgentEvent).c_str(), O_CREAT | O_EXCL, 0600, 1);
    ASSERT_NE(stale, SEM_FAILED);
    ASSERT_NO_FATAL_FAILURE(Start());
    sem_t* current = OpenEvent(names_.AgentEvent);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(EventValue(current), 0);  // replaced: the watcher waits on a fresh event
    EXPECT_EQ(EventValue(stale), 1);
    sem_close(current);
    sem_close(stale);

    const std::vector<std::string> lines = Finish();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "2 HoltDone");
    EXPECT_EQ(lines.back(), "POSTS 0");
    ExpectLinkGone();
}

TEST_F(HoltLink, AnObjectThatCannotBeCreatedIsLoggedAndTheProgramRunsOn) {
    struct Case {
        const char* object;
        std::string blocked;  // where a folder stands in the way
        std::string name;
        std::vector<std::string> created;  // the objects created before the failure
    };
    const std::vector<Case> cases = {
        {"mutex", (runtime_ / names_.InstanceMutex).string(), "HoltInit.CreateMutex --> " + names_.InstanceMutex, {}},
        {"terminate event",
         "/dev/shm/sem." + names_.TerminateEvent,
         "HoltInit.CreateEvent --> " + names_.TerminateEvent,
         {"2 HoltInit.CreateMutex --> " + names_.InstanceMutex}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        fs::create_directory(c.blocked);
        helper_.close();
        output_.clear();
        ASSERT_NO_FATAL_FAILURE(Start());
        const std::vector<std::string> lines = Finish();
        fs::remove(c.blocked);
        ASSERT_GE(lines.size(), 2u + c.created.size());
        EXPECT_EQ(lines[0], "2 HoltInit");
        for (std::size_t i = 0; i < c.created.size(); ++i) EXPECT_EQ(lines[1 + i], c.created[i]);
        const std::string& failure = lines[1 + c.created.size()];
        EXPECT_EQ(failure.rfind("3 " + c.name + " :: ", 0), 0u) << failure;
        EXPECT_GT(failure.size(), c.name.size() + 6);  // the system's text follows
        EXPECT_EQ(lines.back(), "POSTS 0");
        ExpectLinkGone();
    }
}
