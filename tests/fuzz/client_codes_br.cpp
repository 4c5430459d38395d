// Any bytes as a broker-client code through the parser, the display text and the builder: the
// first byte chooses the participant prefix (Latin or Cyrillic), the rest is the code; the code
// cut at the fuzzer's choice of byte is also built from its two halves. No input may crash or read
// out of bounds; a code that parses with a number above 0 builds back to its prefix and number,
// and is shown as its number; a code that is built parses back to what it was built of.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/client/TTorgClientParams.h"
#include "ui/controls/BrClientCodes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    static const char* const kPrefixes[] = {"KVR/001/", "СЧЁТ/01/", "Щ/Ё/0001", "KVR/001"};
    TorgClientParams.schetprefix = kPrefixes[data[0] % 4];
    const std::string code(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::string prefix, number, shown;
    int digits = -1;
    const bool parsed = BrClientParseEx(code, prefix, number, digits);
    BrClientDisplay(code, shown);
    if (parsed) {
        if (prefix.empty() || number.empty() || digits <= 0 || shown != number) std::abort();
        std::int32_t value = 0;
        if (!BrClientNumberValue(number, value)) std::abort();
        std::string built;
        // The exchange's form is never built; the participant's is, from a number above 0.
        const bool builds = BrClientFormat(prefix, number, built);
        if (digits == 8 && value > 0 && (!builds || built != prefix + number)) std::abort();
    } else if (!prefix.empty() || !number.empty() || digits != 0 || shown != (code == "*" ? "(*)" : "")) {
        std::abort();
    }

    // Any split of the bytes as a prefix and a number text.
    const std::size_t cut = data[1] % (code.size() + 1);
    std::string built;
    if (BrClientFormat(std::string_view(code).substr(0, cut), std::string_view(code).substr(cut), built)) {
        std::string again, againNumber;
        if (built.size() == cut + 8 && (!BrClientParse(built, again, againNumber) || again != code.substr(0, cut)))
            std::abort();
    }
    return 0;
}
