// The client layout file, damaged or hand-made: its reading stays within the bytes, and the
// windows read from it, written out again, read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/main/ClientLayout.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

const std::string kName = "torgclientLayout.dat";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // As read, and with the header in front as every file the program writes has it.
    for (const std::string& file : {std::string(bytes), kName + std::string(bytes)}) {
        const auto entries = ParseClientLayout(file, kName);
        if (!entries) continue;
        std::string names;
        for (const TClientLayoutEntry& entry : *entries) names += entry.ClassName + "~" + entry.InstanceName + "~";
        Require(ParseClientLayout(ClientLayoutBytes(kName, names), kName) == entries);
    }
    return 0;
}
