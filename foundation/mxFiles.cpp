/*
 * Reduces POSIX calls and std::filesystem to single-call operations that keep no state between
 * calls. Descriptors opened here sit in a FileDescriptor, so an early return still closes them.
 * Both writing routines pass through WriteAll, the whole-file readers end in ReadFileText, and
 * paths are made canonical by Resolved, which asks the file system and so needs an existing
 * target. MakeRelativePath, by contrast, works on the text of the paths alone. Version numbers
 * come from the TORG_VERSION macro at compile time, while the program's date is read from its file
 * on disk.
 */
#include "foundation/mxFiles.h"

#include "platform/DateTime.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidNameChars = "\"*/:<>\\|";

// Writes all of text; answers the bytes written before a failure or a write of nothing.
std::int64_t WriteAll(int fd, std::string_view text) {
    std::int64_t total = 0;
    while (static_cast<std::size_t>(total) < text.size()) {
        const ssize_t n = write(fd, text.data() + total, text.size() - static_cast<std::size_t>(total));
        // A signal before any byte went out leaves total unchanged, so the same slice is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing could repeat forever, so it ends the loop like an error;
        // callers recognise both by a count below text.size().
        if (n <= 0) break;
        total += n;
    }
    return total;
}

// known tells a build without a version from one whose version really is 0.0.0.0.
struct VersionParts {
    unsigned major = 0, minor = 0, release = 0, build = 0;
    bool known = false;
};

VersionParts ProgramVersion() {
    VersionParts v;
#ifdef TORG_VERSION
    // Fields fill from the left and one is enough: "2.5" gives major 2, minor 5, release and build
    // 0, and known true.
    v.known = std::sscanf(TORG_VERSION, "%u.%u.%u.%u", &v.major, &v.minor, &v.release, &v.build) >= 1;
#endif
    return v;
}

std::string Resolved(const std::string& path) {
    if (path.empty()) return {};
    // With a null second argument realpath allocates the result itself, so it must be released
    // with free.
    char* full = realpath(path.c_str(), nullptr);
    if (!full) return {};
    std::string out(full);
    std::free(full);
    return out;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
}

std::string MakeValidFileName(std::string_view text, char replacement) {
    std::string out(text);
    FixFileNameChars(out, replacement);
    return out;
}

void FixFileNameChars(std::string& text, char replacement) {
    for (char& c : text)
        if (kInvalidNameChars.find(c) != std::string_view::npos) c = replacement;
}

std::int64_t GetFileSize64(const std::string& path) {
    if (path.empty()) return 0;
    std::string first = path;
    if (path.find_first_of("*?") != std::string::npos) {
        glob_t found{};
        // GLOB_NOESCAPE keeps a backslash an ordinary character. Matches come back sorted, so the
        // first is the first in name order, not the newest.
        const bool matched = glob(path.c_str(), GLOB_NOESCAPE, nullptr, &found) == 0 && found.gl_pathc > 0;
        // The name is copied because globfree releases the strings in found.
        first = matched ? found.gl_pathv[0] : "";
        globfree(&found);
        if (!matched) return 0;
    }
    struct stat st {};
    if (stat(first.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

// Also true for a folder or a device, whose size GetFileSize64 reports as 0.
bool FileMissingOrEmpty(const std::string& path) { return GetFileSize64(path) == 0; }

bool EnsureFileExists(const std::string& path) {
    struct stat st {};
    // An existing regular file must return here: CreateEmptyFile would wipe its contents.
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    return CreateEmptyFile(path);
}

bool CreateEmptyFile(const std::string& path) {
    if (path.empty()) return false;
    FileDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd.ok();
}

bool TruncateFile(const std::string& path) {
    if (path.empty()) return false;
    // Without O_CREAT a missing file stays missing and the answer is false.
    FileDescriptor fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    return fd.ok() && ftruncate(fd.get(), 0) == 0;
}

bool FileCopy(const std::string& source, const std::string& destination, bool failIfExists) {
    std::error_code ec;
    const auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
    if (source.empty() || destination.empty() || !fs::copy_file(source, destination, options, ec) || ec) return false;
    // The time is carried over on a best-effort basis: once the contents are copied the answer is
    // true, even if the time cannot be read or set.
    const auto modified = fs::last_write_time(source, ec);
    if (!ec) fs::last_write_time(destination, modified, ec);
    return true;
}

std::int64_t WriteTextFile(const std::string& path, std::string_view text) {
    if (path.empty()) return 0;
    FileDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.ok()) return 0;
    // The old contents went at open, so a count below text.size() means the file now holds just
    // the beginning of text.
    return WriteAll(fd.get(), text);
}

std::int64_t AppendToHandle(int handle, std::string_view text, bool flush) {
    if (handle < 0 || text.empty()) return 0;
    lseek(handle, 0, SEEK_END);  // fails harmlessly on pipes and terminals
    const std::int64_t written = WriteAll(handle, text);
    if (flush) fsync(handle);
    return written;
}

std::string LongPathName(const std::string& path) { return Resolved(path); }

std::wstring LongPathNameW(const std::wstring& path) {
    return QString::fromStdString(Resolved(QString::fromStdWString(path).toStdString())).toStdWString();
}

std::string GetModuleLongPath(const void* addressInModule) {
    // /proc/self/exe is a link to the running program's file; resolving it gives the real path.
    if (!addressInModule) return Resolved("/proc/self/exe");
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname) return {};
    return Resolved(info.dli_fname);
}

std::string GetShortPathText(const std::string& path, int& length) {
    length = static_cast<int>(std::min<std::size_t>(path.size(), INT_MAX));
    return path;
}

// Example: base "/a/b" and destination "/a/c/d.txt" give "../c/d.txt", one climb. With maxUp 0 the
// answer is "/a/c/d.txt" instead; a negative maxUp sets no limit.
std::string MakeRelativePath(const std::string& base, const std::string& destination, int maxUp) {
    auto normal = [](std::string s) {
        std::replace(s.begin(), s.end(), '\\', '/');
        return fs::path(s).lexically_normal();
    };
    const fs::path from = normal(base);
    const fs::path to = normal(destination);
    std::string result;
    if (from.is_absolute() == to.is_absolute()) {
        // Compares path components without touching the disk, so links are not followed. The
        // result is empty when base cannot be climbed out of by name, as with base ".." and
        // destination "a"; the normalised destination then stands in.
        const fs::path relative = to.lexically_relative(from);
        result = relative.empty() ? to.generic_string() : relative.generic_string();
    } else {
        result = to.generic_string();  // no common root: nothing to be relative to
    }
    if (result.empty() || result == ".") return "./";
    if (result.front() == '/') return result;

    int climbs = 0;
    std::string_view rest = result;
    // The slash is part of the test so that a name such as "..x" is not counted as a climb. A
    // final ".." has two characters, hence the min when removing three.
    while (rest == ".." || rest.substr(0, 3) == "../") {
        ++climbs;
        rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
    }
    if (maxUp >= 0 && climbs > maxUp) return destination;
    return climbs > 0 ? result : "./" + result;
}

void GetAppVersionInfoEx(std::string& date, std::string& version, std::string& comments, std::uint32_t& build) {
    date.clear();
    version.clear();
    comments.clear();
    build = 0;
    const std::string program = GetModuleLongPath();
    struct stat st {};
    // Date and version are independent: a failed stat leaves date empty and the version is still
    // filled in.
    if (!program.empty() && stat(program.c_str(), &st) == 0) {
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec)));
        date = FormatDateTime("dd\"-\"mm\"-\"yyyy hh\":\"nn", SystemClockToDateTime(modified));
    }
    const VersionParts v = ProgramVersion();
    if (!v.known) return;
    char text[64];
    // Four 32-bit numbers of at most 10 digits, three dots and the terminator need 44 bytes, so 64
    // are enough.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v.major, v.minor, v.release, v.build);
    version = text;
    build = v.build;
}

void GetAppVersionInfo(std::string& date, std::string& version, std::string& comments) {
    std::uint32_t build = 0;
    GetAppVersionInfoEx(date, version, comments, build);
}

void GetFileVersionNumbers(const std::string& path, std::uint32_t& high, std::uint32_t& low) {
    high = low = 0;
    const std::string file = Resolved(path);
    const VersionParts v = ProgramVersion();
    // Both sides are canonical, so a link to the running program also matches.
    if (file.empty() || !v.known || file != GetModuleLongPath()) return;
    high = (v.major & 0xFFFFu) << 16 | (v.minor & 0xFFFFu);
    low = (v.release & 0xFFFFu) << 16 | (v.build & 0xFFFFu);
}

void ReadFileText(const std::string& path, std::string& text) {
    text.clear();
    if (path.empty()) return;
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Files that report size 0 although they have contents, as many under /proc do, therefore read
    // as empty.
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || st.st_size <= 0) return;
    std::string buffer;
    try {
        buffer.resize(static_cast<std::size_t>(st.st_size));
    } catch (...) {
        return;  // larger than the memory we can have: unreadable
    }
    std::size_t total = 0;
    while (total < buffer.size()) {
        // Reading stops at the size seen by fstat; bytes appended meanwhile are not picked up.
        const ssize_t n = read(fd.get(), buffer.data() + total, buffer.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    // A file that shrank while being read keeps only the bytes that were there.
    buffer.resize(total);
    // text is filled only here, so a read error midway leaves it empty rather than partial.
    text = std::move(buffer);
}

void ReadWholeFile(const std::string& path, std::string& text) { ReadFileText(path, text); }

std::string LoadTextFile(const std::string& path) {
    std::string text;
    ReadFileText(path, text);
    return text;
}
