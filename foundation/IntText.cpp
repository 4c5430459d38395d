/*
 * Reads the text in one pass (blanks, sign, radix prefix, digits) into a 64-bit accumulator, and
 * writes the result only when the whole text is accepted.
 */
#include "foundation/IntText.h"

bool TryStrToInt(std::string_view s, std::int32_t& value) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= s.size()) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        // Checked after each digit, so the next multiplication starts from at most 32 bits and
        // cannot wrap. Decimal admits 2147483648 here because its negative fits.
        if (v > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return false;
    }
    if (hex) {
        const auto bits = static_cast<std::uint32_t>(v);
        // "-$1" gives 0u - 1 = 0xFFFFFFFF, which is -1.
        value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    // Without a minus, 2147483648 is one too many.
    if (!negative && v > 0x7FFFFFFFull) return false;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
    return true;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def) {
    std::int32_t v;
    return TryStrToInt(text, v) ? v : def;
}
