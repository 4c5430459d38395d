// Export parts as a server might send them: any list of kinds, dates, names, part numbers and
// texts goes through sorting, joining, the name check and the write into a folder of its own.
// Nothing may appear outside that folder, nothing but plain files directly in it, and only under
// names that the check allows.
//
// Input: one part per line, fields split by tabs: kind, day number, name, part number, data.
#include "session/trading/TorgExport.h"
#include "tests/fuzz/FuzzLog.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxInput = 1 << 16;
constexpr int kMaxParts = 256;

void Require(bool condition) {
    if (!condition) std::abort();
}

// base/out is the export folder; base must hold nothing else.
const fs::path& Base() {
    static const fs::path base = [] {
        fs::path p = FuzzScratchFolder() / "export";
        fs::create_directories(p / "out");
        return p;
    }();
    return base;
}

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

long Number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzQuietLog();
    if (size > kMaxInput) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TTorgExportItems items;
    for (const std::string& line : Split(input, '\n')) {
        if (items.Count() >= kMaxParts) break;
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() < 5) continue;
        items.Add(f[0], static_cast<double>(Number(f[1]) % 100000), f[2], static_cast<std::int32_t>(Number(f[3])),
                  f[4]);
    }
    const fs::path out = Base() / "out";
    const int written = torg_export_save_files(items, out.string());

    int found = 0;
    for (const auto& entry : fs::directory_iterator(Base())) Require(entry.path().filename() == "out");
    for (const auto& entry : fs::directory_iterator(out)) {
        Require(entry.is_regular_file() && !entry.is_symlink());
        Require(torg_export_name_allowed(entry.path().filename().string()));
        ++found;
    }
    Require(found <= written && written <= items.Count());
    for (const auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
    return 0;
}
