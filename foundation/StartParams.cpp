#include "foundation/StartParams.h"

#include "foundation/TextCodec.h"

#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex gStartLock;  // guards the start values below: set at start, read from any thread
std::string gProgramPath;
bool gProgramPathKnown = false;

std::string RunningProgramPath() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace

std::string ProgramPath() {
    std::lock_guard<std::mutex> guard(gStartLock);
    if (!gProgramPathKnown) {
        gProgramPath = RunningProgramPath();
        gProgramPathKnown = true;
    }
    return gProgramPath;
}

void SetProgramPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(gStartLock);
    gProgramPath = path;
    gProgramPathKnown = true;
}

// ---- single instance ----

namespace {

// PENDING-MERGE: replaced by the system utilities' SysErrorText.
std::string SysErrorText(int code) { return std::system_category().message(code); }

std::mutex gInstanceLock;  // guards gInstanceFd: the check and the release may come from any exit path
int gInstanceFd = -1;

// FNV-1a, for lock names too long for a file name.
std::uint64_t NameHash(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string InstanceLockPath() {
    std::string name = AnsiUpperCase(ProgramPath());
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '@';
    name += "@SINGLE@INSTANCE";
    if (name.size() > NAME_MAX) {
        char hashed[32];
        std::snprintf(hashed, sizeof hashed, "@%016llx", static_cast<unsigned long long>(NameHash(name)));
        name = hashed + std::string("@SINGLE@INSTANCE");
    }
    // The user's runtime folder: like the desktop session's namespace of named objects.
    std::string dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    if (dir.empty()) dir = "/tmp";
    return dir + "/" + name;
}

}  // namespace

bool SingleInstanceCheck(std::string& message) {
    message.clear();
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (gInstanceFd >= 0) return true;  // this process holds it already
    const std::string path = InstanceLockPath();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        message = SysErrorText(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        message = error == EWOULDBLOCK ? "Application already running" : SysErrorText(error);
        return false;
    }
    gInstanceFd = fd;
    return true;
}

void SingleInstanceDone() {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (gInstanceFd < 0) return;
    ::flock(gInstanceFd, LOCK_UN);
    ::close(gInstanceFd);
    gInstanceFd = -1;
}
