#pragma once
// The one temporary folder of a fuzz target's process: made on first use under TMPDIR (or /tmp)
// and removed with all it holds when the fuzzer ends the run, so that a run of `make fuzz`
// leaves nothing behind in the temporary folder.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& FuzzScratchFolder() {
    // Never destroyed: the clean-up registered below runs after the destructors of statics made
    // later, this one included, and must still find the name.
    static const std::filesystem::path& folder = *new std::filesystem::path([] {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz.XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzScratchFolder(), ec);
        });
        return name;
    }());
    return folder;
}

// A file of the scratch folder, rewritten with each input.
inline std::string FuzzScratchFile(const std::string& name) { return (FuzzScratchFolder() / name).string(); }

// Straight through the system calls: a file stream would take and free a buffer of its own for
// every input. The file is written over and then cut to its new length: one emptied as it is
// opened is written out to the disk when it is closed (ext4 takes it for a file being replaced),
// and every input would wait for that.
inline void FuzzStore(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        at += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) std::abort();
    ::close(fd);
}
