/*
 * Each reader trims its text and hands it to a converter; the integer reader parses by itself.
 */
#include "session/trading/TorgSoobFields.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"

Currency TorgCurr(std::string_view text) { return TextToCurr(TrimEx(text)); }

double TorgReal(std::string_view text) { return TextToFloat(TrimEx(text)); }

std::int32_t TorgInt(std::string_view text) {
    const std::string s = TrimEx(text);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars stops at the first foreign character, so "12a" leaves end short and is refused.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw std::runtime_error("\"" + s + "\" не является целым числом");
    return value;
}
