/*
 * Converts a tagged value between its kinds and to and from text. A Variant keeps its value in one
 * of three members chosen by its kind: i_ for integers, Boolean and raw currency, d_ for doubles
 * and dates, s_ for texts and bytes. The conversions mostly switch on that storage class, hand
 * texts to the vartext parsers, and throw std::runtime_error when no value can be given. The
 * parsers never throw for bad text but answer nullopt, which leaves the choice of a fallback or an
 * error to the caller.
 */
#include "platform/Variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

const char* KindName(VarKind k) {
    switch (k) {
        case VarKind::Empty: return "Empty";
        case VarKind::Null: return "Null";
        case VarKind::Clear: return "Clear";
        case VarKind::Boolean: return "Boolean";
        case VarKind::SmallInt: return "SmallInt";
        case VarKind::Word: return "Word";
        case VarKind::Integer: return "Integer";
        case VarKind::LargeInt: return "LargeInt";
        case VarKind::Double: return "Double";
        case VarKind::Currency: return "Currency";
        case VarKind::DateTime: return "DateTime";
        case VarKind::String: return "String";
        case VarKind::WideString: return "WideString";
        case VarKind::Bytes: return "Bytes";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind is missing.
    return "?";
}

// Being noreturn, it lets the conversions end in a call to it without a return value. The message
// names the source kind; RefuseText quotes the offending text instead.
[[noreturn]] void Refuse(const char* place, VarKind from, const char* to) {
    throw std::runtime_error(std::string("Variant.") + place + ": значение типа " + KindName(from) +
                             " нельзя преобразовать в " + to);
}

[[noreturn]] void RefuseText(const char* place, const std::string& text, const char* to) {
    throw std::runtime_error(std::string("Variant.") + place + ": текст '" + text + "' не является " + to);
}

// Where a kind keeps its value, which is what the conversions go by.
enum class Held : std::uint8_t { Nothing, Integer, Money, Real, Text, Other };

// Empty stands apart from Null, Clear and Bytes: the numeric conversions turn Nothing into zero
// but refuse Other.
Held HeldAs(VarKind k) {
    switch (k) {
        case VarKind::Empty: return Held::Nothing;
        case VarKind::Boolean:
        case VarKind::SmallInt:
        case VarKind::Word:
        case VarKind::Integer:
        case VarKind::LargeInt: return Held::Integer;
        case VarKind::Currency: return Held::Money;
        case VarKind::Double:
        case VarKind::DateTime: return Held::Real;
        case VarKind::String:
        case VarKind::WideString: return Held::Text;
        case VarKind::Null:
        case VarKind::Clear:
        case VarKind::Bytes: return Held::Other;
    }
    return Held::Other;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result points into the caller's storage and is valid only as long as that is.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

// Rounds to the nearest integer, ties to even, refusing what a 64-bit integer cannot hold.
std::optional<std::int64_t> RoundToInt64(double v) {
    // nearbyint follows the current rounding mode, whose default is ties to even: 2.5 gives 2 and
    // 3.5 gives 4.
    const double r = std::nearbyint(v);
    // The bound is 2^63, which a double holds exactly while INT64_MAX does not; hence >= at the
    // top, yet -2^63 itself is accepted. The test must precede the cast, which is undefined for
    // values out of range.
    if (!std::isfinite(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Reads at most maxDigits digits; false when there is none.
bool ReadDigits(std::string_view s, std::size_t& pos, int maxDigits, int& value) {
    const std::size_t start = pos;
    value = 0;
    // Stops at maxDigits and leaves any further digit unread, so the caller's check for a
    // separator or the end rejects it: in "123:00" the hour reads 12 and then meets '3'. The limit
    // also keeps value from overflowing.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && static_cast<int>(pos - start) < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// In a negative TDateTime the fraction still counts forward through the day, so it is subtracted:
// day -1 at 06:00 is -1 - 0.25 = -1.25.
TDateTime Compose(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

// "hh:nn[:ss[.zzz]]" from pos to the end of s.
std::optional<TDateTime> ParseTimePart(std::string_view s) {
    std::size_t pos = 0;
    int h = 0, n = 0, sec = 0, ms = 0;
    if (!ReadDigits(s, pos, 2, h) || pos >= s.size() || s[pos] != ':') return std::nullopt;
    ++pos;
    if (!ReadDigits(s, pos, 2, n)) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!ReadDigits(s, pos, 2, sec)) return std::nullopt;
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            const std::size_t start = pos;
            if (!ReadDigits(s, pos, 3, ms)) return std::nullopt;
            // Scales a short fraction to milliseconds: ".5" reads as 5 with one digit and is
            // multiplied by ten twice, giving 500.
            for (std::size_t k = pos - start; k < 3; ++k) ms *= 10;
        }
    }
    // Trailing characters, a fourth fraction digit among them, make the whole text invalid.
    if (pos != s.size()) return std::nullopt;
    TDateTime t = 0;
    if (!TryEncodeTime(h, n, sec, ms, t)) return std::nullopt;
    return t;
}

// Accepts three numbers with the same separator ('.', '-' or '/') in both places. Four digits in
// the first field mean year first, otherwise day first: "2024-05-03" and "03.05.2024" both encode
// year 2024, month 5, day 3. A short year is handed on as it stands.
std::optional<TDateTime> ParseDatePart(std::string_view s) {
    std::size_t pos = 0;
    int a = 0, b = 0, c = 0;
    if (!ReadDigits(s, pos, 4, a) || pos >= s.size()) return std::nullopt;
    const char sep = s[pos];
    if (sep != '.' && sep != '-' && sep != '/') return std::nullopt;
    // Has to be taken before pos moves past the separator, while it still equals the number of
    // digits read.
    const bool isoOrder = pos == 4;  // yyyy-mm-dd
    ++pos;
    if (!ReadDigits(s, pos, 2, b) || pos >= s.size() || s[pos] != sep) return std::nullopt;
    ++pos;
    if (!ReadDigits(s, pos, 4, c) || pos != s.size()) return std::nullopt;
    TDateTime d = 0;
    const bool ok = isoOrder ? TryEncodeDate(a, b, c, d) : TryEncodeDate(c, b, a, d);
    if (!ok) return std::nullopt;
    return d;
}

}  // namespace

Variant Variant::Null() { return Variant(VarKind::Null); }
Variant Variant::Clear() { return Variant(VarKind::Clear); }
Variant Variant::FromSmallInt(std::int16_t x) { return {VarKind::SmallInt, std::int64_t{x}}; }
Variant Variant::FromWord(std::uint16_t x) { return {VarKind::Word, std::int64_t{x}}; }
Variant Variant::FromDateTime(TDateTime x) { return {VarKind::DateTime, x}; }
// Kept in s_ exactly as a String is; only the kind differs, but that is enough to make the two
// unequal in operator==.
Variant Variant::FromWideString(std::string utf8) { return {VarKind::WideString, std::move(utf8)}; }
Variant Variant::FromBytes(std::string bytes) { return {VarKind::Bytes, std::move(bytes)}; }

// Goes by kind alone: Boolean and DateTime are not numeric although they convert to numbers, nor
// is a text that spells one.
bool Variant::IsNumeric() const {
    switch (kind_) {
        case VarKind::SmallInt:
        case VarKind::Word:
        case VarKind::Integer:
        case VarKind::LargeInt:
        case VarKind::Double:
        case VarKind::Currency: return true;
        default: return false;
    }
}

bool Variant::ToBool() const {
    switch (HeldAs(kind_)) {
        case Held::Nothing: return false;
        case Held::Integer:
        // Currency is tested on its raw ten-thousandths, so 0.0001 is already true.
        case Held::Money: return i_ != 0;
        case Held::Real: return d_ != 0;
        case Held::Text:
            if (auto b = vartext::ParseBool(s_)) return *b;
            RefuseText("ToBool", s_, "логическим значением");
        case Held::Other: break;
    }
    Refuse("ToBool", kind_, "Boolean");
}

std::int64_t Variant::ToInt64() const {
    switch (HeldAs(kind_)) {
        case Held::Nothing: return 0;
        case Held::Integer: return i_;
        case Held::Money: {
            // Ten-thousandths to units, ties to even like every other rounding here.
            const std::int64_t q = i_ / Currency::kScale, r = i_ % Currency::kScale;
            // Division truncates toward zero, so r carries the sign of the amount even when q is
            // 0.
            const std::int64_t absR = r < 0 ? -r : r;
            std::int64_t out = q;
            // Raw 25000 gives q = 2, r = 5000: an exact half with q even, so 2 stays. Raw 35000
            // gives q = 3, which is odd, so 4; -35000 likewise gives -4. The step takes its sign
            // from r because -6000 has q = 0 and must become -1.
            if (absR > Currency::kScale / 2 || (absR == Currency::kScale / 2 && (q % 2 != 0))) out += r < 0 ? -1 : 1;
            return out;
        }
        case Held::Real:
            // A double that is not finite or does not fit leaves the switch and is refused below.
            if (auto v = RoundToInt64(d_)) return *v;
            break;
        case Held::Text:
            // Whole numbers are tried first to stay exact: "9223372036854775807" read as a double
            // would become 2^63 and be refused. Texts such as "2.5" or "1e3" then go through the
            // double and are rounded.
            if (auto v = vartext::ParseInt(s_)) return *v;
            if (auto d = vartext::ParseDouble(s_))
                if (auto v = RoundToInt64(*d)) return *v;
            RefuseText("ToInt64", s_, "целым числом");
        case Held::Other: break;
    }
    Refuse("ToInt64", kind_, "LargeInt");
}

// Rounding comes before the range check, so 2147483647.4 still fits.
std::int32_t Variant::ToInt() const {
    const std::int64_t v = ToInt64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Variant.ToInt: значение " + std::to_string(v) + " вне диапазона Integer");
    return static_cast<std::int32_t>(v);
}

double Variant::ToDouble() const {
    switch (HeldAs(kind_)) {
        case Held::Nothing: return 0;
        // Integers beyond 2^53 in magnitude may lose their low digits here.
        case Held::Integer: return static_cast<double>(i_);
        case Held::Money: return Currency::FromRaw(i_).ToDouble();
        case Held::Real: return d_;
        case Held::Text:
            if (auto d = vartext::ParseDouble(s_)) return *d;
            RefuseText("ToDouble", s_, "числом");
        case Held::Other: break;
    }
    Refuse("ToDouble", kind_, "Double");
}

Currency Variant::ToCurrency() const {
    switch (HeldAs(kind_)) {
        case Held::Nothing: return Currency{};
        case Held::Integer:
            // Tested before scaling by kScale, which would otherwise overflow; an integer outside
            // the range is refused below.
            if (i_ > INT64_MAX / Currency::kScale || i_ < INT64_MIN / Currency::kScale) break;
            return Currency::FromInt(i_);
        case Held::Money: return Currency::FromRaw(i_);
        case Held::Real:
            if (auto c = Currency::FromDouble(d_)) return *c;
            break;
        case Held::Text:
            if (auto c = vartext::ParseCurrency(s_)) return *c;
            RefuseText("ToCurrency", s_, "денежным значением");
        case Held::Other: break;
    }
    Refuse("ToCurrency", kind_, "Currency");
}

// Switches on the kind itself, since by storage a Boolean would pass as an integer. Numbers are
// taken as day counts, and so is a text that is no date: "12.05" lacks a third field and becomes
// 12.05 days.
TDateTime Variant::ToDateTime() const {
    switch (kind_) {
        case VarKind::Empty: return 0;
        case VarKind::String:
        case VarKind::WideString: {
            if (auto d = vartext::ParseDateTime(s_)) return *d;
            if (auto d = vartext::ParseDouble(s_)) return *d;
            RefuseText("ToDateTime", s_, "датой");
        }
        case VarKind::Boolean:
        case VarKind::Null:
        case VarKind::Clear:
        case VarKind::Bytes: Refuse("ToDateTime", kind_, "DateTime");
        default: return ToDouble();
    }
}

// Gives a text for every kind and refuses none. Null and Clear look the same as an empty string
// afterwards, and Bytes come back unconverted, so they need not be UTF-8.
std::string Variant::ToString() const {
    switch (kind_) {
        case VarKind::Empty:
        case VarKind::Null:
        case VarKind::Clear: return {};
        case VarKind::Boolean: return i_ ? "True" : "False";
        case VarKind::SmallInt:
        case VarKind::Word:
        case VarKind::Integer:
        case VarKind::LargeInt: return std::to_string(i_);
        case VarKind::Double: return vartext::FormatDouble(d_);
        case VarKind::Currency: return vartext::FormatCurrency(Currency::FromRaw(i_));
        case VarKind::DateTime: return vartext::FormatDateTimeText(d_);
        case VarKind::String:
        case VarKind::WideString:
        case VarKind::Bytes: return s_;
    }
    return {};
}

// No conversion takes place: an Integer 1 differs from a LargeInt 1. Two Nulls are equal, unlike
// in SQL, while a Double holding NaN does not equal itself.
bool Variant::operator==(const Variant& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case VarKind::Empty:
        case VarKind::Null:
        case VarKind::Clear: return true;
        case VarKind::Double:
        case VarKind::DateTime: return d_ == o.d_;
        case VarKind::String:
        case VarKind::WideString:
        case VarKind::Bytes: return s_ == o.s_;
        // Boolean, the integer kinds and Currency; the last compares raw amounts, hence exactly.
        default: return i_ == o.i_;
    }
}

namespace vartext {

std::string FormatDouble(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // Fifteen significant digits hide binary noise (0.1 + 0.2 prints as 0.3) at the price of an
    // exact round trip. The point does not depend on the locale, and the longest result is far
    // shorter than buf.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, res.ptr);
}

// Raw -12500 has magnitude 12500: the whole part is 1, frac 2500 loses its trailing zeros, and the
// text is "-1.25".
std::string FormatCurrency(Currency c) {
    const bool neg = c.raw < 0;
    // The magnitude as unsigned, so that the smallest value does not overflow.
    const std::uint64_t mag = neg ? (~static_cast<std::uint64_t>(c.raw) + 1) : static_cast<std::uint64_t>(c.raw);
    std::string out = neg ? "-" : "";
    out += std::to_string(mag / Currency::kScale);
    std::uint64_t frac = mag % Currency::kScale;
    if (frac != 0) {
        char digits[5] = {};
        // Filled from the right, so leading zeros survive: a frac of 5 becomes "0005".
        for (int k = 3; k >= 0; --k) {
            digits[k] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        // Trimming zeros ends at a digit in any case, because frac was not 0.
        int len = 4;
        while (digits[len - 1] == '0') --len;
        out += '.';
        out.append(digits, len);
    }
    return out;
}

std::string FormatDateTimeText(TDateTime v) {
    // A value at exactly midnight is shown as a bare date.
    if (TimeOf(v) == 0) return FormatDateTime("dd.mm.yyyy", v);
    return FormatDateTime("dd.mm.yyyy hh:nn:ss", v);
}

std::optional<std::int64_t> ParseInt(std::string_view text) {
    std::string_view s = Trim(text);
    // from_chars takes a minus but no plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed, so "12x" fails, as does a number beyond 64 bits.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> ParseDouble(std::string_view text) {
    // A copy, because the decimal comma is replaced in place. A comma is never a thousands
    // separator: "1,234" is 1.234, and "1,234.5" fails at the second point.
    std::string s(Trim(text));
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    for (char& c : s)
        if (c == ',') c = '.';
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Works on decimal digits without passing through double, so amounts keep all four decimals
// exactly. ".5" and "5." are accepted, a lone "." is not, and neither is an exponent.
std::optional<Currency> ParseCurrency(std::string_view text) {
    std::string_view s = Trim(text);
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Whole part, up to four decimals, and the rest of the decimals for rounding.
    unsigned __int128 units = 0;
    std::size_t pos = 0;
    bool anyDigit = false;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        units = units * 10 + static_cast<unsigned>(s[pos] - '0');
        // Checked at each digit so that units cannot overflow however long the text is; four more
        // decimals fit easily in 128 bits.
        if (units > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
        anyDigit = true;
        ++pos;
    }
    int decimals = 0;
    int roundDigit = -1;
    bool stickyNonZero = false;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            const int d = s[pos] - '0';
            if (decimals < 4) {
                units = units * 10 + static_cast<unsigned>(d);
                ++decimals;
            } else if (roundDigit < 0) {
                // The fifth decimal decides the rounding; later ones matter only for being
                // nonzero, which turns an exact half into more than a half.
                roundDigit = d;
            } else if (d != 0) {
                stickyNonZero = true;
            }
            anyDigit = true;
            ++pos;
        }
    }
    if (!anyDigit || pos != s.size()) return std::nullopt;
    // Brings units to ten-thousandths: "1.5" has units 15 after one decimal and becomes 15000.
    for (; decimals < 4; ++decimals) units *= 10;
    // Ties to even on the magnitude: "1.23455" has units 12345, odd, and becomes 12346; "1.23445"
    // stays 12344, but "1.234451" goes up to 12345.
    if (roundDigit > 5 || (roundDigit == 5 && (stickyNonZero || (units & 1)))) ++units;
    // The negative side reaches one unit further. Rounding may have added one, so the limit is
    // tested after it, and the sign is applied in 128 bits because 2^63 has no positive 64-bit
    // form.
    const unsigned __int128 limit = neg ? static_cast<unsigned __int128>(INT64_MAX) + 1 : INT64_MAX;
    if (units > limit) return std::nullopt;
    const std::int64_t raw =
        neg ? static_cast<std::int64_t>(-static_cast<__int128>(units)) : static_cast<std::int64_t>(units);
    return Currency::FromRaw(raw);
}

// The first space or 'T' parts date from time. Without either, a colon marks a time alone, which
// gives just the fraction of a day. "2024-05-03T06:00" is its date plus 0.25; when a separator is
// present, both halves must parse.
std::optional<TDateTime> ParseDateTime(std::string_view text) {
    std::string_view s = Trim(text);
    if (s.empty()) return std::nullopt;
    const std::size_t split = s.find_first_of(" T");
    if (split == std::string_view::npos) {
        if (s.find(':') != std::string_view::npos) return ParseTimePart(s);
        return ParseDatePart(s);
    }
    auto date = ParseDatePart(s.substr(0, split));
    auto time = ParseTimePart(Trim(s.substr(split + 1)));
    if (!date || !time) return std::nullopt;
    return Compose(*date, *time);
}

std::optional<bool> ParseBool(std::string_view text) {
    const std::string_view s = Trim(text);
    // word must be lower-case ASCII letters: setting bit 0x20 folds 'T' to 't', and for a letter
    // only its two cases give that value.
    auto same = [&](std::string_view word) {
        if (s.size() != word.size()) return false;
        for (std::size_t k = 0; k < s.size(); ++k)
            if ((s[k] | 0x20) != word[k]) return false;
        return true;
    };
    if (same("true")) return true;
    if (same("false")) return false;
    // Any number serves as well: "0" and "0,0" are false, "2" is true. Empty text is no number and
    // gives nullopt.
    if (auto d = ParseDouble(s)) return *d != 0;
    return std::nullopt;
}

}  // namespace vartext
