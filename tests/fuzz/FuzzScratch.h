#pragma once
// The one temporary folder of a fuzz target's process: made on first use under TMPDIR (or /tmp)
// and removed with all it holds when the fuzzer ends the run, so that a run of `make fuzz`
// leaves nothing behind in the temporary folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

inline void FuzzStore(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
