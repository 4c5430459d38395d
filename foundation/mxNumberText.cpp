/*
 * Converts text to integers, floats, Currency and ports, and tidies number texts before
 * conversion. ParseInts and ParseFloats search a text and step over what is no number, whereas
 * TextToFloat, the currency routines and ParsePortSSL require the whole text to fit. Floats and
 * integers rely on the mxtext scanners; currency goes through ParseCurrency, which uses integer
 * arithmetic throughout so that no binary rounding creeps in. PointForm lets TextToFloat and
 * ParseCurrency accept a comma as decimal separator.
 */
#include "foundation/mxNumberText.h"

#include <stdexcept>

#include "foundation/FormatSettings.h"
#include "platform/TextCodec.h"
#include "foundation/mxStrings.h"
#include "foundation/mxTextScan.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text with "." and "," both turned into ".", trimmed: the form the scanners read.
std::string PointForm(std::string_view text) {
    // Thousands separators are not understood: "1,234.5" becomes "1.234.5", which both callers
    // refuse.
    std::string s = TrimEx(text);
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

// Exact decimal text to ten-thousandths: sign, digits, optional point and digits, optional
// exponent. Digits past the fourth decimal are rounded half to even.
bool ParseCurrency(std::string_view text, Currency& out) {
    const std::string s = PointForm(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string digits;  // significant digits, leading zeros dropped
    std::int64_t fractionDigits = 0;
    // Counts zeros too, so that "000" is accepted as a number although digits stays empty.
    std::size_t digitCount = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++digitCount)
        if (!digits.empty() || s[i] != '0') digits.push_back(s[i]);
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i, ++digitCount, ++fractionDigits)
            if (!digits.empty() || s[i] != '0') digits.push_back(s[i]);
    }
    if (digitCount == 0) return false;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
        if (i >= s.size() || !IsDigit(s[i])) return false;
        // Growth stops once the exponent reaches 100000, so it never exceeds 999999 and a long run
        // of digits cannot overflow it.
        for (; i < s.size() && IsDigit(s[i]); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        if (expNegative) exponent = -exponent;
    }
    if (i != s.size()) return false;
    // Zero stays zero whatever the sign or exponent.
    if (digits.empty()) {
        out = Currency{};
        return true;
    }
    // Value = digits * 10^shift ten-thousandths.
    const std::int64_t shift = exponent - fractionDigits + 4;
    const auto length = static_cast<std::int64_t>(digits.size());
    // Example: "0.05" has digits "5" and two fraction digits, so shift is 2, keep is 3 and the
    // magnitude becomes 500, that is 0.0500.
    const std::int64_t keep = length + shift;  // digits left of the ten-thousandths' point
    // digits has no leading zero, so 20 or more kept digits are beyond 64 bits. The check also
    // bounds the loop below.
    if (keep > 19) return false;
    unsigned __int128 magnitude = 0;
    for (std::int64_t k = 0; k < keep; ++k) magnitude = magnitude * 10 + (k < length ? digits[k] - '0' : 0);
    // "1.00005" keeps 10000 and drops an exact half: 10000 is even and stays. "1.00015" keeps
    // 10001, which is odd and becomes 10002. With a negative keep the value is under a tenth of a
    // unit and stays 0.
    if (keep >= 0 && keep < length) {
        const int firstDropped = digits[keep] - '0';
        const bool restNonZero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        if (firstDropped > 5 || (firstDropped == 5 && (restNonZero || magnitude % 2 == 1))) ++magnitude;
    }
    // The negative range reaches one further, to -2^63; the negation below is done in 128 bits
    // because 2^63 itself does not fit in 64.
    const unsigned __int128 limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (magnitude > limit) return false;
    out.raw =
        negative ? static_cast<std::int64_t>(-static_cast<__int128>(magnitude)) : static_cast<std::int64_t>(magnitude);
    return true;
}

}  // namespace

std::string IntToText(std::int64_t value) { return std::to_string(value); }

int ParseInts(std::string_view text, TIntArray& values, int base, int start) {
    values.clear();
    std::size_t pos = start < 0 ? 0 : static_cast<std::size_t>(start);
    while (pos < text.size()) {
        std::int32_t v = 0;
        std::size_t end = 0;
        if (mxtext::ScanLong(text, pos, base, v, end)) {
            values.push_back(v);
            // Skipping one character passes the separator, which may be a sign: in base 10 "12-5"
            // gives 12 and 5, not -5.
            pos = end + 1;
        } else {
            ++pos;
        }
    }
    return static_cast<int>(values.size());
}

int ParseFloats(std::string_view text, double& first, double& second, int start) {
    first = second = 0;
    double* outs[] = {&first, &second};
    int found = 0;
    std::size_t pos = start < 0 ? 0 : static_cast<std::size_t>(start);
    while (pos < text.size() && found < 2) {
        std::size_t end = 0;
        // The text is scanned as it stands, so a comma separates numbers here: "1,5" yields 1 and
        // 5.
        if (mxtext::ScanDouble(text, pos, *outs[found], end)) {
            ++found;
            pos = end + 1;
        } else {
            ++pos;
        }
    }
    return found;
}

std::string NormalizeDecimalSeparator(std::string_view text) {
    std::string out(text);
    const char separator = FormatDecimalSeparator();
    for (char& c : out)
        if (c == '.' || c == ',') c = separator;
    return out;
}

double TextToFloat(std::string_view text) {
    const std::string s = PointForm(text);
    double value = 0;
    std::size_t end = 0;
    // The second test rejects trailing text, as in "12abc".
    if (!mxtext::ScanDouble(s, 0, value, end) || end != s.size())
        throw std::runtime_error("TextToFloat: \"" + std::string(text) + "\" не является числом");
    return value;
}

Currency TextToCurr(std::string_view text) {
    Currency value;
    if (!ParseCurrency(text, value))
        throw std::runtime_error("TextToCurr: \"" + std::string(text) + "\" не является денежным значением");
    return value;
}

Currency TextToCurrDef(std::string_view text, Currency def) {
    Currency value;
    return ParseCurrency(text, value) ? value : def;
}

void NormalizeNumberText(std::string& text, int& separatorPos, int& exponentPos) {
    const char separator = FormatDecimalSeparator();
    separatorPos = exponentPos = 0;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Remembers where the character begins, since Utf8Next moves pos past it and a Cyrillic
        // letter takes two bytes.
        const std::size_t at = pos;
        char32_t c = Utf8Next(text, pos);
        if (mxtext::IsBlank(c)) continue;
        if (c == U'\u0435')
            c = U'e';  // Cyrillic е
        else if (c == U'\u0415')
            c = U'E';  // Cyrillic Е
        if (c == U'.' || c == U',') {
            // Taken before the append, so it is the 1-based place in the result, with dropped
            // blanks not counted: "1 234,5e3" reports separator 5 and exponent 7.
            if (separatorPos == 0) separatorPos = static_cast<int>(out.size()) + 1;
            out.push_back(separator);
        } else if (c == U'e' || c == U'E') {
            if (exponentPos == 0) exponentPos = static_cast<int>(out.size()) + 1;
            out.push_back(static_cast<char>(c));
        } else {
            out.append(text, at, pos - at);  // as it was, malformed bytes included
        }
    }
    text = std::move(out);
}

bool ParsePortSSL(std::string_view text, int& port, bool& ssl) {
    port = 0;
    ssl = false;
    std::string_view number = text;
    bool tls = false;
    // Just one letter is removed, the last having priority: "S443S" leaves "S443", which is no
    // integer. Blanks are trimmed only afterwards, so "443 s" passes but "443s " does not.
    if (!text.empty() && (text.back() == 'S' || text.back() == 's')) {
        tls = true;
        number = text.substr(0, text.size() - 1);
    } else if (!text.empty() && (text.front() == 'S' || text.front() == 's')) {
        tls = true;
        number = text.substr(1);
    }
    std::int32_t value = 0;
    // Port 0 or one beyond 16 bits names no service: refuse it rather than report success.
    if (!mxtext::ParseWholeInt(TrimEx(number), value) || value < 1 || value > 65535) return false;
    // Both outputs are set only after the checks, so a refused text leaves 0 and false.
    port = value;
    ssl = tls;
    return true;
}
