// Settings-file parser: any bytes load without crashing, and what UpdateFile would write
// parses back to the same text.
#include "foundation/SDSIniFiles.h"

#include "platform/TextCodec.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = FuzzScratchFile("settings.ini");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FuzzStore(path, bytes);
    TSDS_MemIniFile ini(path);
    const std::string text = ini.GetText();

    TStrArray sections;
    ini.ReadSections(sections);
    for (const std::string& s : sections) {
        TStrArray names;
        ini.ReadSection(s, names);
        // Each name goes through every typed reader whatever its value looks like, so the integer
        // and hex readers also meet text that is no number; the results are dropped.
        for (const std::string& n : names) {
            ini.ReadString(s, n, "");
            ini.ReadInteger(s, n, 0);
            ini.ReadHex(s, n, 0);
            ini.ReadDirSlash(s, n, "");
        }
    }
    // Taking the prefix from the input lets it match real section names; inputs under three bytes
    // give a shorter or empty one.
    const std::string prefix = bytes.substr(0, 3);
    ini.ReadSectionsWithPrefix(prefix, sections);

    // The text is UTF-8 here, so it goes back to CP1251 before it is stored over the input.
    FuzzStore(path, Utf8ToCp1251(text));
    TSDS_MemIniFile again(path);
    // Compared with the first parse, not the raw bytes, so loading may normalise the input once
    // but must then be stable.
    if (again.GetText() != text) std::abort();
    return 0;
}
