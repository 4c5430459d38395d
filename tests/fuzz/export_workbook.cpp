// Feeds arbitrary bytes to the workbook reader as an .xlsx archive: a workbook that loads has
// each of its sheets read and one written back, and what was written must load again.
#include "tests/fuzz/WorkbookFuzz.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 18)) return 0;
    ReadSheetsAndWriteBack(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
