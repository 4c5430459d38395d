// Feeds the workbook reader a workbook zipped from the input's parts, so that changes reach the
// parts' XML (a change inside a zipped part fails its checksum). The input is a list of parts,
// each a line "@@ " and the part's name, then its text up to the next such line; then the round
// of WorkbookFuzz.h.
#include "tests/export/tables/WorkbookParts.h"
#include "tests/fuzz/WorkbookFuzz.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

workbookparts::Parts SplitParts(std::string_view input) {
    constexpr std::string_view kMark = "@@ ";
    workbookparts::Parts parts;
    std::size_t at = input.starts_with(kMark) ? 0 : input.find("\n@@ ");
    while (at != std::string_view::npos) {
        const std::size_t nameAt = at + (input[at] == '\n' ? 1 : 0) + kMark.size();
        const std::size_t nameEnd = input.find('\n', nameAt);
        if (nameEnd == std::string_view::npos) break;
        const std::size_t next = input.find("\n@@ ", nameEnd);
        const std::size_t textEnd = next == std::string_view::npos ? input.size() : next;
        std::string name(input.substr(nameAt, nameEnd - nameAt));
        // A part whose next mark follows its name at once is empty.
        const std::string_view text =
            textEnd > nameEnd ? input.substr(nameEnd + 1, textEnd - nameEnd - 1) : std::string_view();
        if (!name.empty()) parts.emplace_back(std::move(name), std::string(text));
        at = next;
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 18)) return 0;
    const workbookparts::Parts parts = SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parts.empty()) return 0;
    std::string bytes;
    try {
        bytes = workbookparts::Zip(parts);
    } catch (const std::runtime_error&) {
        return 0;  // names libzip does not take
    }
    ReadSheetsAndWriteBack(std::move(bytes));
    return 0;
}
