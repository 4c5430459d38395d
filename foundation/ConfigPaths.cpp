#include "foundation/ConfigPaths.h"

#include "foundation/StartParams.h"
#include "platform/TextCodec.h"
#include "foundation/mxFiles.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxLogNumber = 99999999;

std::mutex gPathsLock;  // guards gPaths: settings and logs are named from more than one thread

// Everything derived from one program path; forgotten when the program path changes.
struct DerivedPaths {
    std::string programPath;
    std::string programDir;
    std::string logDir;
    TAPPMainConfigFile mainConfig;
    TAPPSQLConfigFile sqlConfig;
};
DerivedPaths gPaths;

// The caller holds gPathsLock.
DerivedPaths& CurrentPaths() {
    const std::string path = ProgramPath();
    if (path != gPaths.programPath || gPaths.programDir.empty()) {
        gPaths = DerivedPaths{};
        gPaths.programPath = path;
        const std::string dir = fs::path(path).parent_path().string();
        gPaths.programDir = dir.empty() ? "./" : dir + "/";
    }
    return gPaths;
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool MakeDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return IsDirectory(path);
}

std::string ConfigDirOf(const std::string& programDir, const std::string& name) {
    std::string dir = programDir + "CONFIG/";
    if (!name.empty()) dir += name + "/";
    return MakeDirectories(dir) ? dir : "./";
}

// The program's file name with its extension (from the last ".") replaced.
std::string ProgramFileWithExt(const std::string& programPath, const std::string& ext) {
    std::string name = fs::path(programPath).filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ext;
}

// The program's settings file with the extension, in the settings folder; found once per
// program path. The caller holds gPathsLock.
template <class File>
std::string ConfigFileName(File DerivedPaths::*file, const std::string& ext) {
    DerivedPaths& paths = CurrentPaths();
    File& config = paths.*file;
    if (!config.known) {
        config.path = ConfigDirOf(paths.programDir, "") + ProgramFileWithExt(paths.programPath, ext);
        config.known = true;
    }
    return config.path;
}

// Whether this process could open the file to read and write alongside others: not when
// another process holds an exclusive lock on it (or it cannot be opened at all).
bool OpenableShared(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void DeleteOldLogFiles(const std::string& dir, const std::string& ext, const std::string& prefix, std::int32_t keep) {
    // Only this prefix followed by "_": "CC" must not take "CCX_..." files with it.
    const std::string head = prefix + "_";
    const std::size_t headChars = Utf8Length(head), extChars = Utf8Length(ext);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t chars = Utf8Length(name);
        if (chars < headChars + extChars) continue;
        if (!SameText(Utf8Left(name, headChars), head)) continue;
        if (!SameText(name.substr(Utf8Offset(name, chars - extChars)), ext)) continue;
        names.push_back(name);
    }
    if (names.size() <= static_cast<std::size_t>(keep)) return;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    const std::string folder = (fs::path(dir) / "").string();
    for (std::size_t i = 0; i < names.size() - static_cast<std::size_t>(keep); ++i) {
        const std::string path = folder + names[i];
        if (!OpenableShared(path)) continue;  // still written by another process: keep it
        fs::remove(path, ec);
    }
}

}  // namespace

std::string GetConfigDir(const std::string& name) {
    std::lock_guard<std::mutex> guard(gPathsLock);
    return ConfigDirOf(CurrentPaths().programDir, name);
}

std::string GetMainIniName() {
    std::lock_guard<std::mutex> guard(gPathsLock);
    return ConfigFileName(&DerivedPaths::mainConfig, ".INI");
}

std::string GetSqlIniName() {
    std::lock_guard<std::mutex> guard(gPathsLock);
    return ConfigFileName(&DerivedPaths::sqlConfig, ".SQL.INI");
}

void InitLogDir() {
    std::lock_guard<std::mutex> guard(gPathsLock);
    DerivedPaths& paths = CurrentPaths();
    if (paths.logDir.empty()) {
        const std::string dir = paths.programDir + "LOGs/";
        paths.logDir = MakeDirectories(dir) ? dir : paths.programDir;
    }
}

std::string ProgramDir() {
    std::lock_guard<std::mutex> guard(gPathsLock);
    return CurrentPaths().programDir;
}

std::string LogDir() {
    InitLogDir();
    std::lock_guard<std::mutex> guard(gPathsLock);
    return CurrentPaths().logDir;
}

std::string MakeLogFileName(const std::string& base, const std::string& ext, bool create) {
    std::string candidate = base + ext;
    if (Exists(candidate) && !OpenableShared(candidate)) {
        bool found = false;
        for (std::uint32_t n = 1; n <= kMaxLogNumber && !found; ++n) {
            char number[16];
            std::snprintf(number, sizeof number, "_%.8u", n);
            candidate = base + number + ext;
            found = !Exists(candidate) || OpenableShared(candidate);
        }
        if (!found) return {};
    }
    if (create && !Exists(candidate)) CreateEmptyFile(candidate);
    return candidate;
}

std::string MakeDatedLogFile(const std::string& dir, const std::string& ext, const std::string& prefix,
                             const std::string& suffix, bool dated, std::int32_t keep) {
    InitLogDir();
    std::string folder = IsDirectory(dir) ? (fs::path(dir) / "").string() : ProgramDir();
    std::string base = folder + prefix;
    if (dated) base += "_" + FormatDateTime("yyyy\"-\"mm\"-\"dd", Now());
    if (!suffix.empty()) base += "_" + suffix;
    const std::string result = MakeLogFileName(base, ext, true);
    if (keep > 0) DeleteOldLogFiles(folder, ext, prefix, keep);
    return result;
}

std::string NewDebugLogFile(const std::string& prefix, const std::string& suffix, bool dated, std::int32_t keep) {
    return MakeDatedLogFile(LogDir(), kLogFileExt, prefix, suffix, dated, keep);
}

std::string GetShortPath(const std::string& path, int& length) { return GetShortPathText(path, length); }
