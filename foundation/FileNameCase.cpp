/*
 * Finds the on-disk spelling of a path by walking it from the root one component at a time,
 * scanning a folder for a caseless match only where the component as written does not exist.
 */
#include "foundation/FileNameCase.h"

#include "platform/TextCodec.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Looks at the link itself and not its target, so a dangling symbolic link counts as existing.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::optional<std::string> EntryWithoutCase(const fs::path& folder, const std::string& name) {
    std::optional<std::string> best;
    std::error_code ec;
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (SameText(entry, name) && (!best || entry < *best)) best = entry;
    }
    return best;
}

}  // namespace

std::string MatchFileNameCase(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    const fs::path original(path);
    fs::path result = original.root_path();
    const fs::path relative = original.relative_path();
    auto part = relative.begin();
    const auto end = relative.end();
    for (; part != end; ++part) {
        const std::string name = part->string();
        if (name.empty() || name == "." || name == ".." || Exists(result / name)) {
            result /= name;
            continue;
        }
        const auto match = EntryWithoutCase(result, name);
        // With only "/data" on disk, "/Data/Log" gives "/data" first; Log then matches nothing,
        // and part still points at it for the loop below.
        if (!match) break;
        result /= *match;
    }
    for (; part != end; ++part) result /= *part;
    return result.string();
}
