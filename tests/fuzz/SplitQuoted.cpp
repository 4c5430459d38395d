// SplitQuoted over any bytes: the first byte chooses the flags, the next up to four bytes
// the delimiter, the rest is the text. Pieces never hold more than the text did.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/mxStrings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t delimiterSize = std::min<std::size_t>(flags >> 5, size - 1) % 5;
    const std::string_view delimiter(reinterpret_cast<const char*>(data) + 1, delimiterSize);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1 + delimiterSize, size - 1 - delimiterSize);
    TStrArray items;
    const int count = SplitQuoted(text, items, delimiter, flags & 1, flags & 2, flags & 4);
    if (count != static_cast<int>(items.size())) std::abort();
    std::size_t total = 0;
    for (const std::string& item : items) total += item.size();
    if (total > text.size()) std::abort();
    return 0;
}
