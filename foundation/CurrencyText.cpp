#include "foundation/CurrencyText.h"

#include "foundation/FormatSettings.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxDigits = 18;

std::uint64_t Pow10(int n) {
    std::uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// A currency value cut to a number of decimals, as digit texts.
struct DecimalDigits {
    bool negative = false;
    std::string whole;     // without leading zeros; empty for zero
    std::string fraction;  // exactly the asked number of digits
    bool IsZero() const {
        return whole.empty() && std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; });
    }
};

// Rounds half away from zero, as the runtime's decimal conversion does.
DecimalDigits ToDigits(Currency value, int digits) {
    digits = std::clamp(digits, 0, kMaxDigits);
    DecimalDigits d;
    d.negative = value.raw < 0;
    const std::uint64_t magnitude =
        d.negative ? 0ull - static_cast<std::uint64_t>(value.raw) : static_cast<std::uint64_t>(value.raw);
    std::uint64_t whole;
    std::uint64_t fraction;
    int width;
    if (digits < 4) {
        const std::uint64_t divisor = Pow10(4 - digits);
        std::uint64_t q = magnitude / divisor;
        if ((magnitude % divisor) * 2 >= divisor) ++q;
        whole = q / Pow10(digits);
        fraction = q % Pow10(digits);
        width = digits;
    } else {
        whole = magnitude / Currency::kScale;
        fraction = magnitude % Currency::kScale;
        width = 4;
    }
    if (whole) d.whole = std::to_string(whole);
    if (width > 0) {
        std::string f = std::to_string(fraction);
        d.fraction = std::string(width - f.size(), '0') + f;
    }
    d.fraction.append(digits - width, '0');
    if (d.IsZero()) d.negative = false;
    return d;
}

std::string Grouped(const std::string& whole, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        out.push_back(whole[i]);
        const std::size_t left = whole.size() - i - 1;
        if (left > 0 && left % 3 == 0) out += separator;
    }
    return out;
}

// One section of a format mask and what its placeholders ask for.
struct MaskSection {
    std::string_view text;
    int wholePlaces = 0;
    int firstWholeZero = -1;  // index among the whole-part places of the first '0'
    int fractionPlaces = 0;
    int lastFractionZero = -1;
    bool thousands = false;
    bool hasPoint = false;
};

std::size_t SkipQuoted(std::string_view s, std::size_t i) {
    const char quote = s[i];
    const std::size_t end = s.find(quote, i + 1);
    return end == std::string_view::npos ? s.size() : end + 1;
}

std::vector<std::string_view> SplitSections(std::string_view mask) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    for (std::size_t i = 0; i < mask.size();) {
        if (mask[i] == '"' || mask[i] == '\'') {
            i = SkipQuoted(mask, i);
        } else if (mask[i] == ';') {
            sections.push_back(mask.substr(start, i - start));
            start = ++i;
        } else {
            ++i;
        }
    }
    sections.push_back(mask.substr(start));
    if (sections.size() > 3) sections.resize(3);
    return sections;
}

MaskSection ParseSection(std::string_view text) {
    MaskSection s;
    s.text = text;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = SkipQuoted(text, i);
            continue;
        }
        if (c == '0' || c == '#') {
            if (!s.hasPoint) {
                if (c == '0' && s.firstWholeZero < 0) s.firstWholeZero = s.wholePlaces;
                ++s.wholePlaces;
            } else {
                if (c == '0') s.lastFractionZero = s.fractionPlaces;
                ++s.fractionPlaces;
            }
        } else if (c == '.') {
            s.hasPoint = true;
        } else if (c == ',') {
            s.thousands = true;
        }
        ++i;
    }
    return s;
}

std::string FormatSection(const MaskSection& s, const DecimalDigits& d, bool withSign) {
    std::string whole = d.whole;
    const int minWhole = s.firstWholeZero < 0 ? 0 : s.wholePlaces - s.firstWholeZero;
    if (static_cast<int>(whole.size()) < minWhole) whole.insert(0, minWhole - whole.size(), '0');
    std::string fraction = d.fraction;
    const std::size_t minFraction = static_cast<std::size_t>(s.lastFractionZero + 1);
    while (fraction.size() > minFraction && fraction.back() == '0') fraction.pop_back();

    const std::string separator = s.thousands ? FormatThousandSeparator() : std::string();
    std::string out = withSign ? "-" : "";
    auto emitWhole = [&](std::size_t pos) {
        out.push_back(whole[pos]);
        const std::size_t left = whole.size() - pos - 1;
        if (s.thousands && left > 0 && left % 3 == 0) out += separator;
    };
    // Digits beyond the whole-part places all go to the first of them.
    const std::int64_t offset = static_cast<std::int64_t>(whole.size()) - s.wholePlaces;
    int wholeIndex = 0;
    int fractionIndex = 0;
    bool pointSeen = false;
    const std::string_view t = s.text;
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = t.find(c, i + 1);
            const std::size_t stop = close == std::string_view::npos ? t.size() : close;
            out.append(t.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        if ((c == '0' || c == '#') && !pointSeen) {
            if (wholeIndex == 0)
                for (std::int64_t p = 0; p < offset; ++p) emitWhole(static_cast<std::size_t>(p));
            const std::int64_t pos = wholeIndex + offset;
            if (pos >= 0) emitWhole(static_cast<std::size_t>(pos));
            ++wholeIndex;
        } else if (c == '0' || c == '#') {
            if (static_cast<std::size_t>(fractionIndex) < fraction.size()) out.push_back(fraction[fractionIndex]);
            ++fractionIndex;
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
            if (s.wholePlaces == 0)
                for (std::size_t p = 0; p < whole.size(); ++p) emitWhole(p);
            if (!fraction.empty()) out.push_back(FormatDecimalSeparator());
        } else if (c != ',') {
            out.push_back(c);
        }
        ++i;
    }
    return out;
}

// The shortest text: up to four decimals, trailing zeros dropped.
std::string GeneralText(Currency value, char separator) {
    DecimalDigits d = ToDigits(value, 4);
    while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
    std::string out = d.negative ? "-" : "";
    out += d.whole.empty() ? "0" : d.whole;
    if (!d.fraction.empty()) {
        out.push_back(separator);
        out += d.fraction;
    }
    return out;
}

}  // namespace

std::string CurrToStrFNoSymbol(TFloatFormat format, int digits, Currency value) {
    if (format == TFloatFormat::ffGeneral) return CurrToStrNoSymbol(value);
    const DecimalDigits d = ToDigits(value, digits);
    std::string out = d.negative ? "-" : "";
    const std::string whole = d.whole.empty() ? "0" : d.whole;
    out += format == TFloatFormat::ffNumber ? Grouped(whole, FormatThousandSeparator()) : whole;
    if (!d.fraction.empty()) {
        out.push_back(FormatDecimalSeparator());
        out += d.fraction;
    }
    return out;
}

std::string CurrToStrNoSymbol(Currency value) { return GeneralText(value, FormatDecimalSeparator()); }

std::string CurrToStrDot(Currency value) { return GeneralText(value, '.'); }

std::string FormatCurrNoSymbol(std::string_view mask, Currency value) {
    if (mask.empty()) return CurrToStrNoSymbol(value);
    const std::vector<std::string_view> sections = SplitSections(mask);
    const MaskSection positive = ParseSection(sections[0]);
    const bool hasNegative = sections.size() > 1 && !sections[1].empty();
    const bool hasZero = sections.size() > 2 && !sections[2].empty();

    const MaskSection chosen = (value.raw < 0 && hasNegative) ? ParseSection(sections[1]) : positive;
    const DecimalDigits d = ToDigits(value, chosen.fractionPlaces);
    if (d.IsZero() && hasZero) {
        const MaskSection zero = ParseSection(sections[2]);
        return FormatSection(zero, ToDigits(Currency{}, zero.fractionPlaces), false);
    }
    return FormatSection(chosen, d, d.negative && !hasNegative);
}

Currency StrToCurrDefault(std::string_view text, Currency defaultValue) {
    std::size_t i = 0;
    std::size_t end = text.size();
    while (i < end && text[i] == ' ') ++i;
    while (end > i && text[end - 1] == ' ') --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string digits;         // significant digits of the mantissa
    std::int64_t exponent = 0;  // value = digits * 10^exponent
    bool anyDigit = false;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        if (!digits.empty() || text[i] != '0') digits.push_back(text[i]);
    }
    if (i < end && text[i] == FormatDecimalSeparator()) {
        for (++i; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
            anyDigit = true;
            if (!digits.empty() || text[i] != '0') digits.push_back(text[i]);
            --exponent;
        }
    }
    if (!anyDigit) return defaultValue;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        if (i >= end || text[i] < '0' || text[i] > '9') return defaultValue;
        std::int64_t e = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
            e = std::min<std::int64_t>(e * 10 + (text[i] - '0'), 100000);
        exponent += expNegative ? -e : e;
    }
    if (i != end) return defaultValue;
    if (digits.empty()) return Currency{};

    // Scale to ten-thousandths exactly, then round the cut digits half to even.
    const std::int64_t shift = exponent + 4;
    const std::int64_t keep = static_cast<std::int64_t>(digits.size()) + shift;
    if (keep > 19) return defaultValue;
    unsigned __int128 magnitude = 0;
    for (std::int64_t k = 0; k < keep; ++k)
        magnitude = magnitude * 10 + (k < static_cast<std::int64_t>(digits.size()) ? digits[k] - '0' : 0);
    // With keep < 0 even the first cut digit lies below half of the last place: zero.
    if (keep >= 0 && keep < static_cast<std::int64_t>(digits.size())) {
        const std::size_t cut = static_cast<std::size_t>(keep);
        const char first = digits[cut];
        const bool restNonZero = digits.find_first_not_of('0', cut + 1) != std::string::npos;
        if (first > '5' || (first == '5' && (restNonZero || (magnitude & 1)))) ++magnitude;
    }
    const unsigned __int128 limit =
        negative ? (static_cast<unsigned __int128>(1) << 63) : (static_cast<unsigned __int128>(1) << 63) - 1;
    if (magnitude > limit) return defaultValue;
    const std::uint64_t m = static_cast<std::uint64_t>(magnitude);
    return Currency::FromRaw(negative ? static_cast<std::int64_t>(0ull - m) : static_cast<std::int64_t>(m));
}
