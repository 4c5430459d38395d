// Settings-file parser: any bytes load without crashing, and what UpdateFile would write
// parses back to the same text.
#include "foundation/SDSIniFiles.h"

#include "platform/TextCodec.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string ScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-sdsini-" + std::to_string(::getpid()) + ".ini";
}

void Store(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchFile();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Store(path, bytes);
    TSDS_MemIniFile ini(path);
    const std::string text = ini.GetText();

    TStrArray sections;
    ini.ReadSections(sections);
    for (const std::string& s : sections) {
        TStrArray names;
        ini.ReadSection(s, names);
        for (const std::string& n : names) {
            ini.ReadString(s, n, "");
            ini.ReadInteger(s, n, 0);
            ini.ReadHex(s, n, 0);
            ini.ReadDirSlash(s, n, "");
        }
    }
    const std::string prefix = bytes.substr(0, 3);
    ini.ReadSectionsWithPrefix(prefix, sections);

    Store(path, Utf8ToCp1251(text));
    TSDS_MemIniFile again(path);
    if (again.GetText() != text) std::abort();
    ::unlink(path.c_str());
    return 0;
}
