/*
 * Edits one number, money amount, date or time as text in a QLineEdit. A format of kind, width,
 * decimals and picture decides the input mask, how a value is laid out and how the text is read
 * back. The text is the only store of the value: setters convert to the kind's own form and write
 * text, getters parse it and raise on what they can't read. Setting a format rebuilds the mask and
 * resets the value, so it has to come before the value. Leaving the field reads and rewrites the
 * text in normal form, then tells the form through OnChange_Exit.
 */
#include "ui/controls/Tu_ed1.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "foundation/FormatSettings.h"
#include "foundation/IntText.h"
#include "ui/controls/Sound.h"

namespace {

constexpr char kDateSeparator = '.';  // FormatDateTime's '/'

// Control characters count as blanks too. The cast keeps the bytes of non-ASCII text, negative
// where char is signed, from being taken for blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// Raises with the reading method's name and the offending text, so callers need no return value
// for the failing path.
[[noreturn]] void RaiseInteger(const char* place, const std::string& text) {
    throw std::runtime_error(std::string(place) + ": '" + text + "' не является правильным целым значением");
}

[[noreturn]] void RaiseFloat(const char* place, const std::string& text) {
    throw std::runtime_error(std::string(place) + ": '" + text +
                             "' не является правильным значением с плавающей точкой");
}

// A decimal 64-bit integer: an optional sign, then digits; nothing may follow.
std::int64_t ReadInt64(const char* place, const std::string& text) {
    std::string_view t = text;
    // from_chars accepts a leading minus but no plus, so the plus is taken off first. An empty
    // text raises here; the getters answer 0 for it before they call.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) RaiseInteger(place, text);
    return value;
}

// A number with the program's decimal separator (or '.'), optionally with an exponent.
double ReadDouble(const char* place, const std::string& text) {
    std::string t = text;
    const char ds = FormatDecimalSeparator();
    // from_chars knows only '.', whatever the locale, so the program's separator is turned into it
    // before parsing.
    std::replace(t.begin(), t.end(), ds, '.');
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // from_chars also reads words such as "inf" and "nan"; the finite test refuses them along with
    // trailing characters and overflow.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value)) RaiseFloat(place, text);
    return value;
}

// Half away from zero, raising outside the 64-bit range.
std::int64_t RoundToInt64(const char* place, double value) {
    const double r = std::round(value);
    // The bound is 2^63 as a double. The upper test is >= because 2^63 itself no longer fits, the
    // lower one is < because -2^63 does.
    if (!std::isfinite(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        throw std::runtime_error(std::string(place) + ": значение вне диапазона");
    return static_cast<std::int64_t>(r);
}

// Needs a positive divisor. The division truncates toward zero and the remainder decides the step
// outwards: 25000 / 10000 gives 2 with remainder 5000, so 3; -25000 gives -3.
std::int64_t DivRoundHalfAway(std::int64_t value, std::int64_t divisor) {
    const std::int64_t q = value / divisor, r = value % divisor;
    if (2 * (r < 0 ? -r : r) >= divisor) return value < 0 ? q - 1 : q + 1;
    return q;
}

// Puts the group separator before every third place from the right when more follow.
std::string Group(const std::string& text) {
    std::string out;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += text[i];
        // Counts the places still to come, so blanks and a sign count as places as well. Padded
        // texts and '#' masks of equal width therefore get their separators at the same positions.
        const std::size_t rest = n - 1 - i;
        if (rest > 0 && rest % 3 == 0) out += TTuz_edit_number::kGroupSeparator;
    }
    return out;
}

// Text already as wide as the field or wider is returned whole, never cut.
std::string PadLeft(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// The fixed-point text of sign, integer digits and decimals.
std::string JoinFixed(bool negative, const std::string& intDigits, const std::string& decimals) {
    std::string out;
    // The sign is written only when some digit isn't zero, so -0.001 with two decimals reads
    // "0.00" and not "-0.00".
    if (negative &&
        (intDigits.find_first_not_of('0') != std::string::npos || decimals.find_first_not_of('0') != std::string::npos))
        out += '-';
    out += intDigits.empty() ? "0" : intDigits;
    if (!decimals.empty()) {
        out += FormatDecimalSeparator();
        out += decimals;
    }
    return out;
}

// The value with dec decimals, rounded half away from zero on its decimal digits (the value
// is first taken to 15 significant digits, so that 12.345 shows as 12.35).
std::string FixedText(double value, int dec) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    dec = std::clamp(dec, 0, 18);
    const bool negative = std::signbit(value);
    char buf[64];
    // Fifteen significant digits drop the binary noise of the double. 12.345 gives the digits
    // 123450000000000 and exponent 1, so the point stands after two digits and, for two decimals,
    // four digits are kept.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // buf: d.dddddddddddddde[+-]xx
    std::string digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // value = 0.digits * 10^(exponent + 1); the integer part has exponent + 1 digits.
    int pointAt = exponent + 1;
    const int keep = pointAt + dec;  // digits kept
    // Even the first digit lies beyond the place that decides the rounding: 0.0004 with two
    // decimals gives keep = -1, hence plain zero.
    if (keep < 0) return JoinFixed(false, "0", std::string(static_cast<std::size_t>(dec), '0'));
    if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        // Carries the rounding through trailing nines. 9.996 with two decimals keeps 999, which
        // becomes 000 with i below 0; a 1 goes in front and the point moves right, giving 10.00.
        // With keep = 0 the loop doesn't run, and 0.005 becomes 0.01 the same way.
        if (up) {
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (digits[static_cast<std::size_t>(i)] == '9') {
                    digits[static_cast<std::size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<std::size_t>(i)];
                    break;
                }
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++pointAt;
            }
        }
    }
    // Large values have more places than the digits at hand; zeros fill up to the last decimal so
    // that the substr calls below stay in range.
    if (static_cast<int>(digits.size()) < pointAt + dec)
        digits.append(static_cast<std::size_t>(pointAt + dec) - digits.size(), '0');
    std::string intDigits, decimals;
    if (pointAt > 0) {
        intDigits = digits.substr(0, static_cast<std::size_t>(pointAt));
        decimals = digits.substr(static_cast<std::size_t>(pointAt), static_cast<std::size_t>(dec));
    } else {
        // The value is below 1: the places between the point and the first digit are zeros,
        // -pointAt of them.
        decimals = std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
        decimals.resize(static_cast<std::size_t>(dec), '0');
    }
    const std::size_t firstDigit = intDigits.find_first_not_of('0');
    intDigits = firstDigit == std::string::npos ? "0" : intDigits.substr(firstDigit);
    return JoinFixed(negative, intDigits, decimals);
}

// The currency value with dec decimals, exactly (rounded half away from zero below four).
std::string CurrencyText(Currency value, int dec) {
    dec = std::clamp(dec, 0, TTuz_edit_number::kMaxLen);
    const bool negative = value.raw < 0;
    // Negated in 128 bits because the smallest 64-bit raw value has no positive counterpart in 64
    // bits.
    unsigned __int128 units = negative ? static_cast<unsigned __int128>(-(static_cast<__int128>(value.raw)))
                                       : static_cast<unsigned __int128>(value.raw);
    int scale = 4;
    if (dec < 4) {
        unsigned __int128 divisor = 1;
        for (int i = dec; i < 4; ++i) divisor *= 10;
        // Works on the magnitude, so adding half the divisor rounds away from zero for both signs:
        // raw 123456 (12.3456) with two decimals is (123456 + 50) / 100 = 1235, shown as 12.35.
        units = (units + divisor / 2) / divisor;
        scale = dec;
    }
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(units % 10)));
        units /= 10;
    } while (units != 0);
    // Ensures at least one integer digit in front of the decimals: raw 5 with scale 4 becomes
    // "00005", which splits into "0" and "0005".
    if (static_cast<int>(digits.size()) <= scale)
        digits.insert(0, static_cast<std::size_t>(scale + 1) - digits.size(), '0');
    std::string intDigits = digits.substr(0, digits.size() - static_cast<std::size_t>(scale));
    std::string decimals = digits.substr(digits.size() - static_cast<std::size_t>(scale));
    if (dec > scale) decimals.append(static_cast<std::size_t>(dec - scale), '0');
    return JoinFixed(negative, intDigits, decimals);
}

// The exponent form: precision significant digits (at most 18) and at least digits exponent
// digits (0 to 4): "1.2345E+003".
std::string ExponentText(double value, int precision, int digits) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 4);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
    std::string text = buf;
    const std::size_t e = text.find('E');
    std::string mantissa = text.substr(0, e);
    const char sign = text[e + 1];
    std::string exp = text.substr(e + 2);
    // printf pads the exponent to at least two digits. The zeros are stripped first and then
    // refilled to the wanted count: 1234.5 with precision 5 and three exponent digits goes from
    // "1.2345E+03" to "1.2345E+003".
    const std::size_t nz = exp.find_first_not_of('0');
    exp = nz == std::string::npos ? "" : exp.substr(nz);
    if (static_cast<int>(exp.size()) < digits) exp.insert(0, static_cast<std::size_t>(digits) - exp.size(), '0');
    std::replace(mantissa.begin(), mantissa.end(), '.', FormatDecimalSeparator());
    return mantissa + 'E' + sign + exp;
}

// Quoted, so that the date formatter copies the separator as a literal character.
std::string TimeSeparatorLiteral() { return std::string("\"") + FormatTimeSeparator() + "\""; }

}  // namespace

// Reads hours and minutes with optional seconds, split at the time separator: "9:30" gives 9, 30,
// 0. Each part may have blanks around it but must be an integer, and fewer than two parts raise.
// Reading stops after the third part.
TDateTime tuz_StrToTime(const char* place, const std::string& text) {
    const char ts = FormatTimeSeparator();
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t start = 0;
    while (count < 3) {
        const std::size_t end = text.find(ts, start);
        const std::string part = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        std::int32_t v = 0;
        if (!TryStrToInt(part, v)) RaiseInteger(place, part);
        parts[count++] = v;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (count < 2) throw std::runtime_error(std::string(place) + ": '" + text + "' не является правильным временем");
    return EncodeTime(parts[0], parts[1], parts[2], 0);
}

// Reads day, month and year split at '.', raising when a separator or a number is missing. The
// year ends at the first blank, so a time behind the date is ignored.
TDateTime tuz_StrToDate(std::string_view text) {
    const std::string t = Trim(text);
    // An unfilled mask trims to ".  .", and like a very short text or a day of "00" it means no
    // date, which is 0 and not an error.
    if (t == ".  ." || t.size() <= 3 || t.rfind("00", 0) == 0) return 0;
    const std::size_t first = t.find(kDateSeparator);
    if (first == std::string::npos || first < 1) throw std::runtime_error("tuz_StrToDate: неверна дата day");
    const std::size_t second = t.find(kDateSeparator, first + 1);
    if (second == std::string::npos || second < first + 2)
        throw std::runtime_error("tuz_StrToDate: неверна дата month");
    const std::string dayText = Trim(t.substr(0, first));
    const std::string monthText = Trim(t.substr(first + 1, second - first - 1));
    std::string yearText = t.substr(second + 1);
    yearText = Trim(yearText.substr(0, yearText.find(' ')));
    std::int32_t day = 0, month = 0, year = 0;
    if (!TryStrToInt(dayText, day)) RaiseInteger("tuz_StrToDate", dayText);
    if (!TryStrToInt(monthText, month)) RaiseInteger("tuz_StrToDate", monthText);
    if (!TryStrToInt(yearText, year)) RaiseInteger("tuz_StrToDate", yearText);
    // Years below 1000 are taken as short: 35 and up belong to 1900, up to 34 to 2000. So 34
    // becomes 2034 and 35 becomes 1935.
    if (year < 1000) year += year > 34 ? 1900 : 2000;
    return EncodeDate(year, month, day);
}

// Translates a toolkit mask into Qt's mask language character by character; an empty result means
// no mask.
QString QtEditMask(std::string_view partMask) {
    QString out;
    for (std::size_t i = 0; i < partMask.size(); ++i) {
        const char c = partMask[i];
        if (c == ';') break;  // saved literals and the blank character: the toolkit's own
        switch (c) {
            case '!': break;
            // The two mask languages use these digits the opposite way round: the toolkit's '9' is
            // an optional digit, which is '0' in Qt, and its required '0' is Qt's '9'.
            case '9': out += QLatin1Char('0'); break;
            case '0': out += QLatin1Char('9'); break;
            case '#': out += QLatin1Char('#'); break;
            case '/': out += QLatin1Char(kDateSeparator); break;
            case ':':
                out += QLatin1Char('\\');
                out += QLatin1Char(FormatTimeSeparator());
                break;
            case '\\':
                if (i + 1 < partMask.size()) {
                    out += QLatin1Char('\\');
                    out += QLatin1Char(partMask[++i]);
                }
                break;
            default:
                // Every other character of the toolkit's mask that these masks hold is a
                // literal: escaped, so that Qt takes none for a mask character of its own.
                out += QLatin1Char('\\');
                out += QChar::fromLatin1(c);
                break;
        }
    }
    return out;
}

// Text set by the control's own code runs under settingText_ and so doesn't count as a user's
// edit, but OnChange is emitted for both.
TTuz_edit_number::TTuz_edit_number(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!settingText_) modified_ = true;
        emit OnChange();
    });
}

void TTuz_edit_number::SetFormat(TTuz_edit_number_tip tip, int len, int dec) { SetFormatEx(tip, len, tfo_No, dec); }

// The meaning of len and dec follows the kind: total places and decimals for fixed and currency
// values, significant digits and exponent digits for ted_Float.
void TTuz_edit_number::SetFormatEx(TTuz_edit_number_tip tip, int len, TTuz_edit_number_formats picfin, int dec) {
    tip_ = tip;
    len_ = len;
    picfin_ = picfin;
    dec_ = dec;
    BuildMask();
}

// The toolkit mask for the current format, or empty where the text is edited freely (ted_Float,
// and numbers with tfo_Say). Relies on BuildMask having brought len_ and dec_ into range.
std::string TTuz_edit_number::PartMask() const {
    const std::string ds(1, FormatDecimalSeparator());
    switch (tip_) {
        case ted_Float: return {};
        case ted_Fixed:
        case ted_Currency: {
            // One place goes to the separator: width 10 with 2 decimals leaves 7 integer places,
            // "#######" plus the separator and "##".
            const int places = dec_ > 0 ? len_ - dec_ - 1 : len_;
            const std::string tail = dec_ > 0 ? ds + std::string(static_cast<std::size_t>(dec_), '#') : std::string();
            const std::string intPlaces(static_cast<std::size_t>(std::max(places, 0)), '#');
            switch (picfin_) {
                case tfo_No: return intPlaces + tail;
                case tfo_Say: return {};
                case tfo_Get: return Group(intPlaces) + tail;
            }
            return {};
        }
        case ted_Integer:
        case ted_Int64: {
            const std::string places(static_cast<std::size_t>(len_), '#');
            switch (picfin_) {
                case tfo_No: return places;
                case tfo_Say: return {};
                case tfo_Get: return Group(places);
            }
            return {};
        }
        case ted_DateTime: return "!99/99/9999 90:00;1";
        case ted_Date:
        case ted_DateL: return "!99/99/9999;1";
        case ted_Time: return "!99:99;1";
    }
    return {};
}

// Brings width and decimals into range, applies the mask and puts the kind's zero or empty value
// in, so a former content is lost. A width of 0 or less leaves mask and text as they were.
void TTuz_edit_number::BuildMask() {
    if (len_ <= 0) return;
    len_ = std::min(len_, kMaxLen);
    // Widens a field too narrow for its decimals to one integer place, the separator and the
    // decimals: width 3 with 4 decimals becomes 6.
    if (len_ - 1 < dec_) len_ = dec_ + 2;
    if (dec_ < 0) dec_ = 0;
    mask_ = PartMask();
    setAlignment(IsDateKind() ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    ApplyMask(mask_);
    switch (tip_) {
        case ted_Integer: SetAsInteger(0); break;
        case ted_Int64: SetAsInt64(0); break;
        case ted_Currency: SetAsCurrency(Currency{}); break;
        case ted_Float:
        case ted_Fixed: SetAsFloat(0); break;
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: SetAsDateTime(0); break;
    }
    updateGeometry();
}

void TTuz_edit_number::ApplyMask(const std::string& partMask) {
    // The former flag is restored rather than cleared, so that a call made while another own text
    // change is under way doesn't end that one's protection. Setting a mask can change the text
    // and so raise textChanged.
    const bool was = settingText_;
    settingText_ = true;
    const QString qtMask = QtEditMask(partMask);
    setInputMask(qtMask);
    // A mask ties the longest text to its own length; without one the limit goes back to Qt's
    // default.
    if (qtMask.isEmpty()) setMaxLength(32767);
    settingText_ = was;
}

// With a mask, text() leaves out the unfilled places, which would shift the characters behind
// them. displayText() keeps every place, and the date getters judge a text by its length.
QString TTuz_edit_number::Text() const { return inputMask().isEmpty() ? text() : displayText(); }

// tfo_Say groups only while the field is not being edited, so the same value is laid out
// differently with and without focus.
bool TTuz_edit_number::Grouped() const { return picfin_ == tfo_Get || (picfin_ == tfo_Say && !hasFocus()); }

void TTuz_edit_number::SetOwnText(const std::string& text) {
    const bool was = settingText_;
    settingText_ = true;
    setText(QString::fromStdString(text));
    settingText_ = was;
}

// Padding comes before grouping so that the separators fall where the mask has them: 1234 in width
// 8 is four blanks and 1234, with separators after the second and fifth place.
void TTuz_edit_number::ShowInteger(std::int64_t value) {
    const std::string text = PadLeft(std::to_string(value), len_);
    SetOwnText(Grouped() ? Group(text) : text);
}

// Lays out a finished fixed-point text. While a tfo_Say field has focus it stays plain and
// unpadded for free editing.
void TTuz_edit_number::ShowFixedText(const std::string& fixed) {
    if (picfin_ == tfo_Say && hasFocus()) {
        SetOwnText(fixed);
        return;
    }
    if (!Grouped()) {
        SetOwnText(PadLeft(fixed, len_));
        return;
    }
    // Only the integer part is padded and grouped; the separator and decimals are put back behind
    // it. With width 10 and 2 decimals, "1234.50" pads "1234" to 7 places first.
    const std::size_t at = dec_ > 0 ? fixed.find(FormatDecimalSeparator()) : std::string::npos;
    const std::string intPart = fixed.substr(0, at);
    const std::string tail = at == std::string::npos ? std::string() : fixed.substr(at);
    SetOwnText(Group(PadLeft(intPart, dec_ > 0 ? len_ - dec_ - 1 : len_)) + tail);
}

void TTuz_edit_number::SetAsInteger(std::int32_t value) { SetAsInt64(value); }

// Each setter accepts any kind and passes the value on until it reaches the setter that writes
// that kind's text. Each of them leaves modified_ false, as the value now comes from the program.
void TTuz_edit_number::SetAsInt64(std::int64_t value) {
    switch (tip_) {
        case ted_Integer:
        case ted_Int64:
            modified_ = false;
            ShowInteger(value);
            return;
        case ted_Currency:
            // FromInt scales the value up, which would overflow beyond these bounds; such values
            // go through double instead.
            if (value > INT64_MAX / Currency::kScale || value < INT64_MIN / Currency::kScale)
                SetAsFloat(static_cast<double>(value));
            else
                SetAsCurrency(Currency::FromInt(value));
            return;
        case ted_Float:
        case ted_Fixed: SetAsFloat(static_cast<double>(value)); return;
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: SetAsDateTime(static_cast<double>(value)); return;
    }
}

void TTuz_edit_number::SetAsFloat(double value) {
    modified_ = false;
    switch (tip_) {
        case ted_Integer:
        case ted_Int64: {
            const double r = std::round(value);
            // A value no 64-bit integer can hold is still shown, as a fixed text without decimals.
            if (std::isfinite(r) && r < 9.2233720368547758e18 && r >= -9.2233720368547758e18)
                ShowInteger(static_cast<std::int64_t>(r));
            else
                SetOwnText(FixedText(value, 0));
            return;
        }
        case ted_Currency:
            // An empty answer means the value doesn't fit the currency type; it is then shown from
            // the double itself.
            if (const auto c = Currency::FromDouble(value))
                SetAsCurrency(*c);
            else
                ShowFixedText(FixedText(value, dec_));
            return;
        case ted_Fixed: ShowFixedText(FixedText(value, dec_)); return;
        case ted_Float: SetOwnText(ExponentText(value, len_, dec_)); return;
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: SetAsDateTime(value); return;
    }
}

void TTuz_edit_number::SetAsCurrency(Currency value) {
    modified_ = false;
    switch (tip_) {
        case ted_Integer:
        case ted_Int64: ShowInteger(DivRoundHalfAway(value.raw, Currency::kScale)); return;
        case ted_Currency: ShowFixedText(CurrencyText(value, dec_)); return;
        case ted_Fixed:
        case ted_Float:
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: SetAsFloat(value.ToDouble()); return;
    }
}

void TTuz_edit_number::SetAsDateTime(TDateTime value) {
    modified_ = false;
    if (!IsDateKind()) {
        SetAsFloat(value);
        return;
    }
    // 0 stands for no date and empties the field, so a time field shows midnight as empty too.
    if (value == 0 || !std::isfinite(value)) {
        SetOwnText({});
        return;
    }
    const std::string ts = TimeSeparatorLiteral();
    switch (tip_) {
        case ted_DateTime: SetOwnText(FormatDateTime("dd/mm/yyyy hh" + ts + "nn", value)); return;
        case ted_Time: SetOwnText(FormatDateTime("hh" + ts + "nn", value)); return;
        default: SetOwnText(FormatDateTime("dd/mm/yyyy", value)); return;
    }
}

// The text as a number parser needs it. The group separators go before the cut at the first blank,
// so that grouping can't end the number early; after that only the part up to a blank counts, "12
// 34" reading as 12.
std::string TTuz_edit_number::NumberText() const {
    std::string t = Trim(Text().toStdString());
    if (picfin_ != tfo_No) std::erase(t, kGroupSeparator);
    return t.substr(0, t.find(' '));
}

// Cuts surplus decimals without rounding and drops a separator left bare: with two decimals
// "12.3456" becomes "12.34" and "12." becomes "12". A lone separator becomes empty, which the
// getters read as 0.
std::string TTuz_edit_number::CutDecimals(std::string text) const {
    const std::size_t at = text.find(FormatDecimalSeparator());
    if (at == std::string::npos) return text;
    if (text.size() - at - 1 > static_cast<std::size_t>(dec_)) text.resize(at + 1 + static_cast<std::size_t>(dec_));
    if (text.size() == at + 1) text.resize(at);
    return text;
}

// Unlike the other getters this one clears modified_, and does so before reading, so also when the
// text then fails to convert.
std::int32_t TTuz_edit_number::GetAsInteger() {
    modified_ = false;
    const std::int64_t v = GetAsInt64();
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        RaiseInteger("TTuz_edit_number.GetAsInteger", NumberText());
    return static_cast<std::int32_t>(v);
}

std::int64_t TTuz_edit_number::GetAsInt64() const {
    constexpr const char* place = "TTuz_edit_number.GetAsInt64";
    switch (tip_) {
        case ted_Integer:
        case ted_Int64: {
            const std::string t = NumberText();
            return t.empty() ? 0 : ReadInt64(place, t);
        }
        // Goes through the exact currency value instead of a double, and rounds halves away from
        // zero: 12.5 gives 13.
        case ted_Currency: return DivRoundHalfAway(GetAsCurrency().raw, Currency::kScale);
        case ted_Float:
        case ted_Fixed: return RoundToInt64(place, GetAsFloat());
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: return RoundToInt64(place, GetAsDateTime());
    }
    return 0;
}

double TTuz_edit_number::GetAsFloat() const {
    constexpr const char* place = "TTuz_edit_number.GetAsFloat";
    switch (tip_) {
        case ted_Integer:
        case ted_Int64: return static_cast<double>(GetAsInt64());
        case ted_Fixed:
        case ted_Currency: {
            const std::string t = CutDecimals(NumberText());
            return t.empty() ? 0 : ReadDouble(place, t);
        }
        case ted_Float: {
            const std::string t = NumberText();
            return t.empty() ? 0 : ReadDouble(place, t);
        }
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: return GetAsDateTime();
    }
    return 0;
}

Currency TTuz_edit_number::GetAsCurrency() const {
    constexpr const char* place = "TTuz_edit_number.GetAsCurrency";
    switch (tip_) {
        case ted_Integer:
        case ted_Int64: {
            const std::int64_t v = GetAsInt64();
            // Checked before FromInt, whose scaling would otherwise overflow.
            if (v > INT64_MAX / Currency::kScale || v < INT64_MIN / Currency::kScale)
                throw std::runtime_error(std::string(place) + ": значение вне диапазона");
            return Currency::FromInt(v);
        }
        case ted_Currency: {
            const std::string t = CutDecimals(NumberText());
            if (t.empty()) return {};
            // Exact decimal reading: an integer part and up to four decimals (more are rounded).
            std::string n = t;
            const char ds = FormatDecimalSeparator();
            std::replace(n.begin(), n.end(), ds, '.');
            bool negative = false;
            std::string_view v = n;
            if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
                negative = v.front() == '-';
                v.remove_prefix(1);
            }
            const std::size_t dot = v.find('.');
            const std::string_view whole = v.substr(0, dot);
            std::string decimals = dot == std::string_view::npos ? std::string() : std::string(v.substr(dot + 1));
            const auto digitsOnly = [](std::string_view s) {
                return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
            };
            // At least one digit is needed on either side of the point: "-.5" passes, a lone "-"
            // raises.
            if ((whole.empty() && decimals.empty()) || !digitsOnly(whole) || !digitsOnly(decimals))
                RaiseFloat(place, t);
            // Collects the digits in 1/10000 units in 128 bits, never through a double. 12.34567
            // in a field with five decimals gives 123456 and, for the fifth decimal 7, one more:
            // 123457.
            __int128 raw = 0;
            for (const char c : whole) {
                raw = raw * 10 + (c - '0');
                // Tested after every digit, so that a long run of digits can't overflow even the
                // 128-bit sum.
                if (raw > static_cast<__int128>(INT64_MAX)) RaiseFloat(place, t);
            }
            bool roundUp = false;
            if (decimals.size() > 4) {
                roundUp = decimals[4] >= '5';
                decimals.resize(4);
            }
            // Fills short decimals up to four places, so that "5" counts as 5000 units and not as
            // 5.
            decimals.resize(4, '0');
            for (const char c : decimals) raw = raw * 10 + (c - '0');
            if (roundUp) ++raw;
            if (raw > static_cast<__int128>(INT64_MAX)) RaiseFloat(place, t);
            return Currency::FromRaw(static_cast<std::int64_t>(negative ? -raw : raw));
        }
        case ted_Float:
        case ted_Fixed:
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: {
            const double v = GetAsFloat();
            if (const auto c = Currency::FromDouble(v)) return *c;
            throw std::runtime_error(std::string(place) + ": значение вне диапазона");
        }
    }
    return {};
}

// Unfilled or partly filled dates and times read as 0 by their length after trimming; a text of
// the right length that holds no valid numbers raises.
TDateTime TTuz_edit_number::GetAsDateTime() const {
    if (!IsDateKind()) return GetAsFloat();
    const std::string t = Trim(Text().toStdString());
    if (t.empty()) return 0;
    const char ts = FormatTimeSeparator();
    switch (tip_) {
        case ted_DateTime: {
            // A complete "dd.mm.yyyy hh:nn" has 16 characters. Seconds are added behind it so that
            // the time part always has three fields.
            if (t.size() != 16) return 0;
            const std::string full = t + ts + "00";
            const std::size_t space = full.find(' ');
            const TDateTime date = tuz_StrToDate(full.substr(0, space));
            const std::string rest = space == std::string::npos ? std::string() : Trim(full.substr(space + 1));
            if (rest.empty() || rest == std::string(1, ts)) return date;
            const TDateTime time = tuz_StrToTime("TTuz_edit_number.GetAsDateTime", rest);
            // In a TDateTime before day 0 the fraction still counts forward in the day, away from
            // zero: day -1 at 06:00 is -1.25, so the time is subtracted.
            return date < 0 ? date - time : date + time;
        }
        case ted_Date:
        case ted_DateL:
            if (t.size() < 8 || t.size() > 10) return 0;
            return tuz_StrToDate(t);
        case ted_Time:
            if (t.size() != 5) return 0;
            return tuz_StrToTime("TTuz_edit_number.GetAsDateTime", t);
        default: return 0;
    }
}

// Reads the text by the kind's own getter and writes it back in normal layout. The getter runs
// first, so a text that doesn't convert raises and stays untouched; on success modified_ ends up
// false.
void TTuz_edit_number::ReshowValue() {
    switch (tip_) {
        case ted_Integer:
        case ted_Int64: SetAsInt64(GetAsInt64()); return;
        case ted_Currency: SetAsCurrency(GetAsCurrency()); return;
        case ted_Float:
        case ted_Fixed: SetAsFloat(GetAsFloat()); return;
        case ted_DateTime:
        case ted_Date:
        case ted_Time:
        case ted_DateL: SetAsDateTime(GetAsDateTime()); return;
    }
}

void TTuz_edit_number::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Keys without a character (moves, deletes, shortcuts) are the edit's own; the filter sees
    // the characters, backspace and Enter as the toolkit's key-press notification does.
    const bool isChar =
        text.size() == 1 && (text[0].unicode() >= 0x20 || text[0] == QLatin1Char('\b') || text[0] == QLatin1Char('\r'));
    if (!isChar || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QChar key = text[0];
    // An installed handler replaces the built-in filter entirely, including the change of ',' and
    // '.' into the decimal separator and the jump into the decimals.
    if (onKeyPress_) {
        onKeyPress_(key);
    } else {
        const QChar ds = QLatin1Char(FormatDecimalSeparator());
        if (key == QLatin1Char(',') || key == QLatin1Char('.')) key = ds;
        const bool digitOrControl = key.isDigit() || key == QLatin1Char('\b') || key == QLatin1Char('\r');
        bool allowed = digitOrControl;
        switch (tip_) {
            case ted_Integer:
            case ted_Int64: allowed = allowed || key == QLatin1Char('-'); break;
            case ted_Float:
                allowed = allowed || key == QLatin1Char('+') || key == QLatin1Char('-') || key == QLatin1Char('E') ||
                          key == QLatin1Char('e') || key == ds;
                break;
            case ted_Fixed:
            case ted_Currency: allowed = allowed || key == QLatin1Char('-') || key == ds; break;
            case ted_DateTime:
            case ted_Date:
            case ted_Time:
            case ted_DateL: allowed = true; break;
        }
        if (!allowed) {
            MessageBeep(MB_OK);
            return;
        }
        // The separator already stands in the mask as a literal, so typing it moves the cursor
        // behind it instead of inserting a character.
        if ((tip_ == ted_Fixed || tip_ == ted_Currency) && dec_ >= 1 && picfin_ == tfo_No && key == ds &&
            !inputMask().isEmpty()) {
            // The value in normal form, and the cursor into the decimal places behind the
            // separator of the mask.
            try {
                ReshowValue();
            } catch (const std::exception&) {
                // A text that does not read stays as it is; the cursor still moves.
            }
            const int at = displayText().indexOf(ds);
            if (at >= 0) {
                setCursorPosition(at + 1);
                return;
            }
        }
    }
    // The filter above never yields a null character, so this is the handler's way to swallow the
    // key.
    if (key.isNull()) return;
    // The key may have been replaced, so the edit gets a new event with the same code and
    // modifiers but the new text.
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(key), event->isAutoRepeat(),
                      static_cast<ushort>(event->count()));
    QLineEdit::keyPressEvent(&changed);
}

// For tfo_Say the grouped number is rewritten in its plain form now that the field has focus.
// Dates and ted_Float keep the text they have.
void TTuz_edit_number::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (picfin_ != tfo_Say) return;
    ApplyMask(mask_);
    if (IsDateKind() || tip_ == ted_Float) return;
    // ReshowValue clears the flag, but this is no commit. An edit kept over a switch to another
    // window, which doesn't run Exit, must still count as one when the field is really left.
    const bool wasModified = modified_;
    try {
        ReshowValue();
    } catch (const std::exception&) {
        // A text that does not read is left for the user to mend.
    }
    modified_ = wasModified;
}

void TTuz_edit_number::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A pop-up (a menu) or another window taking the focus does not leave the control.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    // An installed handler takes the place of Exit, so no reading, rewriting or OnChange_Exit
    // happens here unless the handler brings it about.
    if (onExit_) {
        onExit_();
        return;
    }
    Exit();
}

void TTuz_edit_number::Exit() {
    // An untouched field has nothing to do, except with tfo_Say, where the grouping has to come
    // back after editing. OnChange_Exit is therefore emitted for tfo_Say without an edit too.
    if (!modified_ && picfin_ != tfo_Say) return;
    if (picfin_ == tfo_Say) ApplyMask({});
    try {
        ReshowValue();
    } catch (const std::exception&) {
        // The text does not convert: it stays for the user to mend, with a beep; the form
        // hears of no change. (Raising here would leave Qt's event handler.)
        MessageBeep(MB_OK);
        return;
    }
    emit OnChange_Exit();
}

QSize TTuz_edit_number::sizeHint() const {
    const QSize base = QLineEdit::sizeHint();
    const QFontMetrics fm(font());
    // The shown text is counted as well because group separators make it longer than len_. Width
    // 10 without separators gives 10 + 2 = 12 digits' room, and fields narrower than 4 are sized
    // as 4.
    const int places = std::max(std::max(len_, static_cast<int>(displayText().size())), 4) + 2;
    // QLineEdit's own hint is 17 'x' wide plus its margins and frame.
    const int extra = base.width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
    const int width = fm.horizontalAdvance(QString(places, QLatin1Char('0'))) + std::max(extra, 8);
    return {width, base.height()};
}

// The same as the preferred size, so that a layout doesn't squeeze the field below the width of
// its value.
QSize TTuz_edit_number::minimumSizeHint() const { return sizeHint(); }
