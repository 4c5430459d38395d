// A complex lot's text through the lot model and both spreads of an order amount: the first
// eight bytes are the amount, the ninth chooses the spread and the rendering, the rest is the
// lots text. No input may crash, and a spread keeps the number of lots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/trading/CBSLotsTypes.h"
#include "ui/controls/ShareQueries.h"

namespace {
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9 || size > 8192) return 0;
    std::int64_t amount = 0;
    std::memcpy(&amount, data, sizeof amount);
    const std::uint8_t flags = data[8];
    const std::string text(reinterpret_cast<const char*>(data) + 9, size - 9);
    std::size_t lots = 0;
    try {
        TCBSLotObjects complex(text);
        lots = static_cast<std::size_t>(complex.Count());
        if (complex.GetText().empty() != (lots == 0)) std::abort();
        complex.GetListText();
        complex.GetShortText();
    } catch (const std::exception&) {
        return 0;  // an amount beyond the 64-bit range: refused, nothing more to spread
    }
    const std::string full = FormatLotsQuantity(text, flags & 1, true, amount);
    if (!full.empty() && Count(full, "\r\nЦена: ") < lots) std::abort();
    FormatLotsQuantity(text, flags & 2, false, amount);
    CBSLotsText(text);
    return 0;
}
