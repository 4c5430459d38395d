// Base64Decode must refuse or decode any text without reading out of bounds, and what it
// decodes must come back from Base64Encode as decodable text of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/mxBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (Base64Decode(Base64Encode(input)) != input) std::abort();
    try {
        const std::string bytes = Base64Decode(input);
        if (bytes.size() > size / 4 * 3) std::abort();
        if (Base64Decode(Base64Encode(bytes)) != bytes) std::abort();
    } catch (const std::runtime_error&) {
        // refused: the expected answer to a damaged text
    }
    return 0;
}
