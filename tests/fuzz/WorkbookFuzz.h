#pragma once
// The workbook fuzz targets' common round: a workbook that loads has each of its sheets read and
// one written back, and what was written must load again.
#include "export/tables/XlsxWorkbook.h"
#include "tests/fuzz/FuzzScratch.h"

#include <stdexcept>
#include <string>

inline void ReadSheetsAndWriteBack(std::string bytes) {
    TXlsxWorkbook book;
    std::string why;
    if (!book.LoadFromBytes(std::move(bytes), why)) return;
    bool readAny = false;
    for (int i = 0; i < book.SheetCount(); ++i) {
        try {
            (void)book.Sheet(i).Text(1, 1);
            readAny = true;
        } catch (const std::runtime_error&) {
            // a damaged sheet part, or one beyond the limits: refused
        }
    }
    if (!readAny) return;
    const std::string path = FuzzScratchFile("fuzz.xlsx");
    try {
        book.SaveToFile(path);
    } catch (const std::runtime_error&) {
        return;  // a part list the archive cannot take
    }
    TXlsxWorkbook again;
    if (!again.LoadFromFile(path, why)) __builtin_trap();
}
