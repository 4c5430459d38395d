/*
 * Reads integers and floating-point numbers from text views by hand. ParseWholeInt demands that
 * the whole text is a decimal number and rejects values out of range. ScanLong and ScanDouble
 * instead start at an offset, skip leading white space, take the longest number they find and
 * report where it ends; ScanLong clamps values out of range. On failure all three return false and
 * leave their outputs untouched, which lets callers preset defaults.
 */
#include "foundation/mxTextScan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace mxtext {

namespace {

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any permitted base, so the test against base fails for characters that are no
    // digits.
    return 99;
}

}  // namespace

bool ParseWholeInt(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    std::int64_t acc = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        acc = acc * 10 + (text[i] - '0');
        // Checked after each digit, so acc stays far from the 64-bit limit however long the text
        // is. The bound is one above the largest positive value to let "-2147483648" through;
        // "2147483648" is refused after the sign is applied.
        if (acc > 2147483648LL) return false;
    }
    if (negative) acc = -acc;
    if (acc > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(acc);
    return true;
}

bool ScanLong(std::string_view text, std::size_t pos, int base, std::int32_t& value, std::size_t& end) {
    if (base != 0 && (base < 2 || base > 36)) return false;
    std::size_t i = pos;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const auto hexPrefixAt = [&](std::size_t at) {
        return at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
               DigitValue(text[at + 2]) < 16;
    };
    if (base == 0) {
        if (hexPrefixAt(i))
            base = 16;
        else if (i < text.size() && text[i] == '0')
            base = 8;
        else
            base = 10;
    }
    // "0x" without a hex digit after it is the number 0 followed by "x", as strtol reads it.
    if (base == 16 && hexPrefixAt(i)) i += 2;
    const std::size_t digitsStart = i;
    std::int64_t acc = 0;
    constexpr std::int64_t kLimit = 2147483648LL;  // beyond every 32-bit magnitude
    while (i < text.size() && DigitValue(text[i]) < base) {
        // Once past the limit acc stops growing, but i still moves on, so end lies behind the
        // whole digit run. "99999999999" gives 2147483647 and true.
        if (acc <= kLimit) acc = acc * base + DigitValue(text[i]);
        ++i;
    }
    if (i == digitsStart) return false;
    if (negative) acc = acc > kLimit ? -kLimit : -acc;
    if (acc > std::numeric_limits<std::int32_t>::max()) acc = std::numeric_limits<std::int32_t>::max();
    if (acc < std::numeric_limits<std::int32_t>::min()) acc = std::numeric_limits<std::int32_t>::min();
    value = static_cast<std::int32_t>(acc);
    end = i;
    return true;
}

bool ScanDouble(std::string_view text, std::size_t pos, double& value, std::size_t& end) {
    std::size_t i = pos;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t numberStart = i;
    // Decimal order of magnitude of the mantissa, to tell overflow from underflow below.
    std::int64_t magnitude = 0;
    bool nonZeroSeen = false;
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
        if (text[i] != '0') nonZeroSeen = true;
        // Counts integer digits from the first non-zero one, and zeros directly after the point
        // count down: "123" gives 3, "0.001" gives -2.
        if (nonZeroSeen) ++magnitude;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
            if (text[i] != '0') nonZeroSeen = true;
            if (!nonZeroSeen) --magnitude;
        }
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // A separate index, so that an "e" without digits is left unread: "2e+" gives 2 with end
        // at the "e".
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) {
            std::int64_t exponent = 0;
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (exponent < 100000000) exponent = exponent * 10 + (text[j] - '0');
            magnitude += expNegative ? -exponent : exponent;
            i = j;
        }
    }
    double v = 0;
    // The sign was taken off before, because from_chars does not accept a leading "+".
    const auto res = std::from_chars(text.data() + numberStart, text.data() + i, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        v = magnitude > 0 ? HUGE_VAL : 0.0;
    else if (res.ec != std::errc() || res.ptr != text.data() + i)
        return false;
    value = negative ? -v : v;
    end = i;
    return true;
}

}  // namespace mxtext
