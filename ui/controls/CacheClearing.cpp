#include "ui/controls/CacheClearing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxFiles.h"
#include "foundation/mxUtils.h"
#include "session/client/TTorgClientParams.h"
#include "session/store/d_server.h"
#include "ui/controls/ExceptionLog.h"

namespace {

constexpr mode_t kOwnerAll = S_IRWXU;

void LogFailure(const char* call, const std::string& path) {
    LogLastOSError(std::string("Windows.") + call + " (" + path + ")", "", true);
}

// The entries of the open folder but "." and "..", read before any is deleted.
std::vector<std::string> EntryNames(int folder) {
    std::vector<std::string> names;
    const int walk = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (walk < 0) return names;
    DIR* dir = ::fdopendir(walk);
    if (!dir) {
        ::close(walk);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Gives the folder entry owner read, write and search when it lacks any of them.
void GrantOwner(int folder, const std::string& name, const struct stat& st, const std::string& path) {
    if ((st.st_mode & kOwnerAll) == kOwnerAll) return;
    if (::fchmodat(folder, name.c_str(), (st.st_mode | kOwnerAll) & 07777, 0) != 0)
        LogFailure("SetFileAttributes", path);
}

void DeleteFileEntry(int folder, const std::string& name, const struct stat& st, const std::string& path) {
    // The probe's own lock is kept until the name is gone, so that no copy of the program takes
    // the file in between; a lock that another description holds means the file is in use.
    FileDescriptor probe(
        S_ISREG(st.st_mode) ? ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    if (probe.ok() && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return;
    if (::unlinkat(folder, name.c_str(), 0) != 0) LogFailure("DeleteFile", path);
}

void DeleteEntries(int folder, const std::string& path) {
    for (const std::string& name : EntryNames(folder)) {
        const std::string entry = path + "/" + name;
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (!S_ISDIR(st.st_mode)) {
            DeleteFileEntry(folder, name, st, entry);
            continue;
        }
        GrantOwner(folder, name, st, entry);
        const FileDescriptor sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.ok()) DeleteEntries(sub.get(), entry);
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) LogFailure("RemoveDirectory", entry);
    }
}

// Empties the store's folders that pick chooses; false without a store or on an exception.
template <class Pick>
bool ClearStoreFolders(const char* where, Pick pick) {
    const Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return false;
    try {
        for (const std::string& folder : pick(*store)) DeleteDirTree(folder);
        return true;
    } catch (const std::exception& e) {
        LogException(where, e, true);
        return false;
    }
}

}  // namespace

void DeleteDirTree(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path real =
        folder.empty() ? std::filesystem::path() : std::filesystem::canonical(folder, ec);
    if (folder.empty() || (!ec && real == real.root_path())) {
        WriteLog(1, 1,
                 "DeleteDirTree: папка не задана или это корень файловой системы, ничего не удаляется (" + folder + ")",
                 "error");
        return;
    }
    if (ec || !std::filesystem::is_directory(real, ec)) return;
    const std::string path = StripTrailingSlash(folder);
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0) GrantOwner(AT_FDCWD, real.string(), st, path);
    const FileDescriptor top(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.ok()) DeleteEntries(top.get(), path);
}

bool ClearCacheData() {
    return ClearStoreFolders("ClearCacheData", [](const Ttuz_database_xran& store) {
        return std::vector<std::string>{store.workDir, store.masterDir};
    });
}

bool ClearCacheData_CDS() {
    return ClearStoreFolders("ClearCacheData_CDS",
                             [](const Ttuz_database_xran& store) { return std::vector<std::string>{store.masterDir}; });
}

void AskClearCache() {
    if (!TorgClientParams.clearcacheonstart) return;
    bool checked = true;
    // Quiet: in service mode the answer is OK, not Yes, and the box keeps its state.
    if (MessageDlgCheckQuiet("Удалить локальные таблицы ?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0,
                             "Удалять таблицы при следующем запуске программы", true, checked) == mrYes)
        ClearCacheData();
    if (checked == TorgClientParams.clearcacheonstart) return;
    TorgClientParams.clearcacheonstart = checked;
    SaveTorgClientParams();
}
