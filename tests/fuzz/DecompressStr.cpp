// Inflating hostile compressed strings: the first byte is the prefix length N (0..15),
// the rest the value. Nothing may crash, read out of bounds or exceed the output limit.
#include "crypto/mxCompress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int n = data[0] % 16;
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string out = DecompressStrTo(value, n);
    if (out.size() > kDecompressLimit) std::abort();
    // Both forms agree; a refusal leaves the variable as it was.
    std::string inPlace = value;
    const bool ok = DecompressStr(inPlace, n);
    if (ok ? inPlace != out : (!out.empty() || inPlace != value)) std::abort();
    return 0;
}
