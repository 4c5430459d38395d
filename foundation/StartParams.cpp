/*
 * Turns the command line into process-wide start values and keeps a second instance out with a
 * file lock. ReadStartParams stores the parameters, derives service name, version and service mode
 * from them, and then waits or refuses as the times ask. The getters copy out under gStartLock.
 * The service test and the lock file's name both use ProgramPath, so SetProgramPath affects them
 * only when called earlier. SingleInstanceCheck takes gStartLock while holding gInstanceLock; the
 * opposite order elsewhere could deadlock.
 */
#include "foundation/StartParams.h"

#include "foundation/DebugLog.h"

#include "foundation/IntText.h"
#include "platform/TextCodec.h"
#include "foundation/mxDateText.h"
#include "foundation/mxFiles.h"
#include "foundation/mxStrings.h"
#include "foundation/mxUtils.h"
#include "platform/DateTime.h"
#include "platform/Ticks.h"

#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex gStartLock;  // guards the start values below: set at start, read from any thread
std::string gProgramPath;
bool gProgramPathKnown = false;
TStrArray gStartParams;
TStrArray gStartArguments;
std::string gServiceName;
std::string gHoltVersion = "0.0.0.0";
std::atomic<bool> gServiceMode{false};

}  // namespace

std::string ProgramPath() {
    std::lock_guard<std::mutex> guard(gStartLock);
    if (!gProgramPathKnown) {
        gProgramPath = GetModuleLongPath();
        gProgramPathKnown = true;
    }
    return gProgramPath;
}

void SetProgramPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(gStartLock);
    gProgramPath = path;
    gProgramPathKnown = true;
}

TStrArray StartParams() {
    std::lock_guard<std::mutex> guard(gStartLock);
    return gStartParams;
}

TStrArray StartArguments() {
    std::lock_guard<std::mutex> guard(gStartLock);
    return gStartArguments;
}

std::string StartParamValue(std::string_view name) {
    std::lock_guard<std::mutex> guard(gStartLock);
    for (const std::string& entry : gStartParams) {
        // The first match wins: with "service=a" and "SERVICE=b" the answer for "service" is "a".
        // ReadStartParams puts a "=" into every entry it stores, so eq is found here.
        const std::size_t eq = entry.find('=');
        if (SameText(std::string_view(entry).substr(0, eq), name)) return entry.substr(eq + 1);
    }
    return {};
}

std::string ServiceName() {
    std::lock_guard<std::mutex> guard(gStartLock);
    return gServiceName;
}

std::string HoltVersion() {
    std::lock_guard<std::mutex> guard(gStartLock);
    return gHoltVersion;
}

bool ServiceMode() { return gServiceMode.load(); }

void SplitParam(const std::string& text, std::string& name, std::string& value) {
    // Without "=" eq is npos, and substr(0, eq) takes the whole text. "a = b=c" gives the name "a"
    // and the value "b=c".
    const std::size_t eq = text.find('=');
    name = TrimEx(std::string_view(text).substr(0, eq));
    value = eq == std::string::npos ? std::string() : TrimEx(std::string_view(text).substr(eq + 1));
}

bool ReadStartParams(const TStrArray& params) {
    TStrArray entries;
    // 0 stands for not given or not readable and switches the step off. A repeated time or pause
    // replaces the earlier one, whereas StartParamValue returns the first.
    TDateTime startTime = 0, finishTime = 0;
    std::int32_t pauseMs = 0;
    for (const std::string& param : params) {
        std::string name, value;
        SplitParam(param, name, value);
        entries.push_back(name + "=" + value);
        // These names are compared exactly: "Startime" is no start time.
        if (name == "startime")
            startTime = ParseTimeDef(value, 0);
        else if (name == "fintime")
            finishTime = ParseTimeDef(value, 0);
        else if (name == "pause")
            pauseMs = StrToIntDef(value, 0);
    }
    {
        // This block has to end before StartParamValue is called: that function takes gStartLock
        // itself, and one thread must not lock a std::mutex twice.
        std::lock_guard<std::mutex> guard(gStartLock);
        gStartParams = std::move(entries);
        gStartArguments = params;
    }
    const std::string service = StartParamValue("service");
    std::string holtVersion = StartParamValue("holtversion");
    if (holtVersion.empty()) holtVersion = "0.0.0.0";
    {
        std::lock_guard<std::mutex> guard(gStartLock);
        gServiceName = service;
        gHoltVersion = holtVersion;
    }
    // The agent's service runs the agent as token 0 and this program as token 1.
    gServiceMode.store(!service.empty() && SameText(GetServiceCommandLineToken(service, 1), ProgramPath()));

    if (finishTime > 0 && TimeNow() > finishTime) return false;
    if (startTime > 0)
        while (TimeNow() < startTime) SleepMs(1024);
    // The test keeps negative values out of the unsigned conversion, where -1 would become a wait
    // of 4294967295 ms.
    if (pauseMs > 0) SleepMs(static_cast<std::uint32_t>(pauseMs));
    return true;
}

// ---- single instance ----

namespace {

std::mutex gInstanceLock;  // guards gInstanceFd: the check and the release may come from any exit path
int gInstanceFd = -1;

// FNV-1a, for names too long for the system.
std::uint64_t NameHash(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string InstanceLockPath() {
    return NamedObjectFolder() + "/" + NamedObjectName("", AnsiUpperCase(ProgramPath()), "@SINGLE@INSTANCE", NAME_MAX);
}

}  // namespace

bool SingleInstanceCheck(std::string& message) {
    message.clear();
    std::lock_guard<std::mutex> guard(gInstanceLock);
    // flock treats a second open of the file as a rival even within one process, so without this
    // line a repeated check would report the program as already running.
    if (gInstanceFd >= 0) return true;  // this process holds it already
    const std::string path = InstanceLockPath();
    // A file left by an earlier run is no obstacle, since the lock counts and not the file's
    // existence. O_CLOEXEC keeps the descriptor out of executed child programs, which could
    // otherwise hold the lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        message = SysErrorText(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        message = error == EWOULDBLOCK ? "Application already running" : SysErrorText(error);
        return false;
    }
    gInstanceFd = fd;
    return true;
}

std::string NamedObjectName(std::string_view prefix, std::string_view path, std::string_view suffix,
                            std::size_t limit) {
    std::string name(prefix);
    for (const char c : path) name += c == '/' || c == ':' || c == '\\' ? '@' : c;
    name += suffix;
    // The short form below adds 17 characters to prefix and suffix, 33 in all with
    // "@SINGLE@INSTANCE". It is not measured against limit again, so callers must leave that room.
    if (name.size() <= limit) return name;
    char hashed[32];
    std::snprintf(hashed, sizeof hashed, "@%016llx", static_cast<unsigned long long>(NameHash(name)));
    return std::string(prefix) + hashed + std::string(suffix);
}

std::string NamedObjectFolder() {
    // The user's runtime folder: like the desktop session's namespace of named objects.
    std::string dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    return dir.empty() ? "/tmp" : dir;
}

void SingleInstanceDone() {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (gInstanceFd >= 0) AsIs("SingleInstanceDone");
    SafeCloseMutex(gInstanceFd);
}
