// Auction list and scheduler files: any bytes as either file read without crashing; a list that
// reads gives only keys without "=", each read by the fixed columns or refused for its length, and
// a refused one says why in Russian; every scheduler entry read is written back as a line that
// reads again as the same line.

#include "orders/templates/ZavTAucList.h"
#include "orders/templates/ZavTSheTypes.h"
#include "tests/fuzz/FuzzLog.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzQuietLog();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string list = FuzzScratchFile("list.AUC");
    FuzzStore(list, bytes);
    std::vector<std::string> keys;
    std::string error;
    if (ReadAucListKeys(list, keys, error)) {
        if (!error.empty()) std::abort();
        for (const std::string& key : keys) {
            if (key.find('=') != std::string::npos) std::abort();
            TTorgChar session;
            std::string code;
            bool active = false;
            char mode = 0, kind = 0;
            if (ParseAucLine(key, session, code, active, mode, kind) && code.empty()) std::abort();
        }
    } else if (error.find("аукционов") == std::string::npos) {
        std::abort();
    }

    const std::string cfg = FuzzScratchFile("she.CFG");
    FuzzStore(cfg, bytes);
    TZavTSheItems items;
    if (!items.LoadFromFile(cfg)) return 0;
    for (int i = 0; i < items.Count(); ++i) {
        const std::string line = TZavTSheItems::LineOf(*items.GetItem(i));
        TZavTSheItems again;
        if (!again.AddFromLine(line) || TZavTSheItems::LineOf(*again.GetItem(0)) != line) std::abort();
    }
    return 0;
}
