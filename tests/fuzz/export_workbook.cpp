// Feeds arbitrary bytes to the workbook reader as an .xlsx archive: a workbook that loads has
// each of its sheets read and one written back, and what was written must load again.
#include "export/tables/XlsxWorkbook.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 18)) return 0;
    TXlsxWorkbook book;
    std::string why;
    if (!book.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), why)) return 0;
    bool readAny = false;
    for (int i = 0; i < book.SheetCount(); ++i) {
        try {
            TXlsxSheet& sheet = book.Sheet(i);
            (void)sheet.Text(1, 1);
            readAny = true;
        } catch (const std::runtime_error&) {
            // a damaged sheet part: refused
        }
    }
    if (!readAny) return 0;
    const std::string path = FuzzScratchFile("fuzz.xlsx");
    try {
        book.SaveToFile(path);
    } catch (const std::runtime_error&) {
        return 0;  // a part list the archive cannot take
    }
    TXlsxWorkbook again;
    if (!again.LoadFromFile(path, why)) __builtin_trap();
    return 0;
}
