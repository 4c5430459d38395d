#include "foundation/mxHOLT.h"

#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "foundation/ThreadSafety.h"
#include "foundation/mxUtils.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A semaphore lives in the shared-memory folder as "sem." + its name: four characters fewer.
constexpr std::size_t kObjectNameMax = NAME_MAX - 4;
// The watcher's wait round: HoltDone waits at most this long for the watcher to see the
// terminate event. (A semaphore wait cannot take two semaphores at once.)
constexpr long kWatchRoundNs = 100'000'000;

struct HoltState {
    bool initialised = false;
    bool done = false;
    THoltNames names;
    int instanceMutex = -1;
    sem_t* terminateEvent = nullptr;
    sem_t* agentEvent = nullptr;
    std::unique_ptr<THoltThread> watcher;
    WindowHandle window = 0;
    MessageId message = 0;
    THoltLogProc hook = nullptr;
};

Mutex gHoltLock;  // the link state: HoltInit and HoltDone may come from several exit paths
HoltState gHolt GUARDED_BY(gHoltLock);

void Log(const HoltState& s, const std::string& text, std::uint8_t level) {
    if (s.hook) s.hook(text, level);
}

bool EventIsSet(sem_t* event) {
    int value = 0;
    return event && sem_getvalue(event, &value) == 0 && value > 0;
}

void SetEvent(sem_t* event) {
    if (event && !EventIsSet(event)) sem_post(event);
}

// A new event, not set, owner-only. One of the name left behind by a copy that died without
// HoltDone goes first: the instance mutex, held by now, proves that no running copy uses it.
sem_t* CreateEvent(const std::string& name, int& error) {
    const std::string semName = "/" + name;
    sem_unlink(semName.c_str());
    sem_t* event = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (event != SEM_FAILED) return event;
    error = errno;
    return nullptr;
}

void CloseEvent(sem_t*& variable, const std::string& name) {
    sem_t* event = variable;
    variable = nullptr;
    if (!event) return;
    sem_close(event);
    sem_unlink(("/" + name).c_str());
}

void HoltDoneLocked(HoltState& s) REQUIRES(gHoltLock) {
    if (s.done) return;
    s.done = true;
    try {
        Log(s, "HoltDone", 2);
        SetEvent(s.terminateEvent);
        s.watcher.reset();  // joins: the watcher waits on the events closed below
        CloseEvent(s.agentEvent, s.names.AgentEvent);
        CloseEvent(s.terminateEvent, s.names.TerminateEvent);
        SafeCloseMutex(s.instanceMutex);
    } catch (...) {}
}

}  // namespace

void HoltWriteLog(const std::string& text, std::uint8_t level) {
    switch (level) {
        case 1: WriteLog(1, 1, text, "txt"); break;
        case 2: WriteLog(1, 1, text, "debug"); break;
        case 3: WriteLog(1, 1, text, "error"); break;
        default: WriteLog(1, 1, text); break;
    }
}

THoltNames HoltNames() {
    const std::string path = ProgramPath();
    return THoltNames{NamedObjectName("APP@IM@", path, "", kObjectNameMax),
                      NamedObjectName("APP@TE@", path, "", kObjectNameMax),
                      NamedObjectName("SVC@TE@", path, "", kObjectNameMax)};
}

void HoltInit(WindowHandle window, MessageId message, THoltLogProc hook) {
    MutexLock<Mutex> guard(gHoltLock);
    HoltState& s = gHolt;
    if (s.initialised) {
        if (hook) hook("HoltInit {} Already initialized", 3);
        return;
    }
    s.initialised = true;
    s.window = window;
    s.message = message;
    s.hook = hook;
    Log(s, "HoltInit", 2);
    s.names = HoltNames();

    const std::string lockPath = NamedObjectFolder() + "/" + s.names.InstanceMutex;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        Log(s, "HoltInit.CreateMutex --> " + s.names.InstanceMutex + " :: " + SysErrorText(error), 3);
        return;
    }
    s.instanceMutex = fd;
    Log(s, "HoltInit.CreateMutex --> " + s.names.InstanceMutex, 2);

    bool failed = false;
    for (auto [event, name] :
         {std::pair{&s.terminateEvent, &s.names.TerminateEvent}, std::pair{&s.agentEvent, &s.names.AgentEvent}}) {
        int error = 0;
        *event = CreateEvent(*name, error);
        if (*event) {
            Log(s, "HoltInit.CreateEvent --> " + *name, 2);
        } else {
            failed = true;
            Log(s, "HoltInit.CreateEvent --> " + *name + " :: " + SysErrorText(error), 3);
        }
    }
    if (failed) {
        HoltDoneLocked(s);
        return;
    }
    s.watcher = std::make_unique<THoltThread>(s.terminateEvent, s.agentEvent, window, message);
    s.watcher->Start();
}

void HoltDone() {
    MutexLock<Mutex> guard(gHoltLock);
    HoltDoneLocked(gHolt);
}

THoltThread::THoltThread(sem_t* terminateEvent, sem_t* agentEvent, WindowHandle window, MessageId message)
    : terminateEvent_(terminateEvent), agentEvent_(agentEvent), window_(window), message_(message) {}

THoltThread::~THoltThread() {
    if (thread_.joinable()) thread_.join();
}

void THoltThread::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void THoltThread::Execute() {
    bool agentAsked = false;
    while (!EventIsSet(terminateEvent_)) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += kWatchRoundNs;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000;
        }
        if (sem_clockwait(agentEvent_, CLOCK_MONOTONIC, &deadline) == 0) {
            sem_post(agentEvent_);  // the event stays set
            agentAsked = !EventIsSet(terminateEvent_);
            break;
        }
        if (errno != ETIMEDOUT && errno != EINTR) break;  // the wait itself failed: no request
    }
    if (!agentAsked || window_ == 0 || message_ == 0) return;
    try {
        PostMessage(window_, message_, 0, 0);
    } catch (...) {}
}
