// Files of the scratch folder are not synced to the disk. They live for one run, and none is read
// after a crash of the machine, while a sync makes the input that wrote the file wait for the
// disk: a settings file is replaced through a temporary file synced at every save, an export
// file is synced before it is renamed into place. These fsync and fdatasync take the place of
// the C library's in the process of every fuzz target; a file elsewhere is synced as ever.
#include "tests/fuzz/FuzzScratch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

bool InScratchFolder(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    const std::string_view file(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    return file.starts_with(FuzzScratchFolder().string() + "/");
}

}  // namespace

extern "C" int fsync(int fd) { return InScratchFolder(fd) ? 0 : static_cast<int>(::syscall(SYS_fsync, fd)); }

extern "C" int fdatasync(int fd) { return InScratchFolder(fd) ? 0 : static_cast<int>(::syscall(SYS_fdatasync, fd)); }
