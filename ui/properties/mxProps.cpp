// The property base class and the conversions of the kind classes.

#include "ui/properties/mxProps.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "foundation/FormatSettings.h"
#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"
#include "foundation/mxStrings.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "ui/properties/PropIdents.h"

namespace {

// Holds the value rules of the property kinds: how a Variant or a typed text becomes the stored
// value, and how that becomes text again. NewProp builds the class for a kind and calls Create,
// which stores the first value through the virtual SetValue. The converting kinds bring their
// input to one type, with a fallback for unusable input, and pass it to TmxBaseProp::SetValue,
// which updates PrevValue, Value and Text together. Typed text enters through SetAsText, where the
// checking kinds refuse bad text first. ApplyText feeds Text back the same way, so ValueToText has
// to produce what SetAsText can read.
bool IsWholeKind(const Variant& v) { return v.Kind() == VarKind::SmallInt || v.Kind() == VarKind::Integer; }

bool IsFloatKind(const Variant& v) {
    return IsWholeKind(v) || v.Kind() == VarKind::Double || v.Kind() == VarKind::Currency;
}

// Whole numbers and doubles count as day numbers. Currency is left out here, unlike in
// IsFloatKind, and Word is admitted by TmxDateProp::SetValue on its own.
bool IsDateKind(const Variant& v) {
    return IsWholeKind(v) || v.Kind() == VarKind::Double || v.Kind() == VarKind::DateTime;
}

// A conversion that must not raise: the fallback when it does.
template <class T, class F>
T Safe(F&& convert, T fallback) {
    // T is named by the caller because the conversion may return another type than the one wanted.
    // Exceptions not derived from std::exception still pass through.
    try {
        return convert();
    } catch (const std::exception&) {
        return fallback;
    }
}

// SetAsText of the kinds that check the text: the value is set from it when accepted.
bool SetWhenAccepted(TmxBaseProp& prop, bool accepted, const std::string& text) {
    // SetValue is virtual and parses the text a second time by the rules of the kind, so the check
    // passed in must use the same parser. A refused text leaves Value, PrevValue and Text as they
    // were.
    if (accepted) prop.SetValue(Variant(text));
    return accepted;
}

// floor and not truncation, so that negative values also land in 0 up to 1: -0.25 gives 0.75, that
// is 18:00 of the day before.
TDateTime DayFraction(double value) { return value - std::floor(value); }

std::string FontFamily() {
    // The application font needs a running GUI application. The cast gives null both without an
    // application and with a console one, and a fixed name is used then.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return "Sans Serif";
    return QGuiApplication::font().family().toStdString();
}

std::string ColorText(const Variant& v) {
    const TColor color = Safe<TColor>([&] { return v.ToInt(); }, 0);
    std::string ident;
    if (ColorToIdent(color, ident)) return ident;
    // Eight digits, padded with zeros: a colour of hex 123456 without an identifier becomes
    // "$00123456", which ParsePropInteger reads back. A negative colour prints as its unsigned
    // 32-bit pattern and returns to the same number.
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%.8X", static_cast<unsigned>(color));
    return hex;
}

std::string TimeTextOf(const Variant& v, bool withMs) {
    return TimeToText(withMs, Safe<TDateTime>([&] { return v.ToDateTime(); }, 0));
}

// Every whole number of the text in order: an optional sign and base-10 digits; each number
// is followed by one separator character that is skipped; any other character separates.
std::vector<long long> WholeNumbers(std::string_view text) {
    std::vector<long long> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        // A sign counts only directly before a digit and not directly after a number, because the
        // character behind a number is skipped as its separator. "12-30" therefore gives 12 and
        // 30, while "12 -30" gives 12 and -30.
        if ((text[i] == '+' || text[i] == '-') && i + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1])))
            ++i;
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        long long n = 0;
        const bool negative = text[start] == '-';
        // from_chars does not accept a plus sign, and the minus is applied afterwards, so both are
        // stepped over here.
        if (text[start] == '+' || negative) ++start;
        std::from_chars(text.data() + start, text.data() + i, n);  // saturates nothing: overflow leaves 0
        numbers.push_back(negative ? -n : n);
        ++i;
    }
    return numbers;
}

std::string QuotedList(std::string_view text, char quote) {
    const TStrArray items = QuotedListItems(text);
    // No items still give a pair of quotes, an empty literal, so that a select text keeps a value
    // at the place of the alias.
    if (items.empty()) return std::string(2, quote);
    // A quote of the kind inside an item is doubled, so that the list reads back as it was
    // and an alias substituted into a select text stays one literal there.
    std::string list;
    for (const std::string& item : items) {
        if (!list.empty()) list += ',';
        list += quote;
        for (const char c : item) list += c == quote ? std::string(2, c) : std::string(1, c);
        list += quote;
    }
    return list;
}

}  // namespace

std::string PropFloatText(double value) {
    char buf[64];
    // to_chars writes the shortest digits that read back to the same double, without regard to the
    // locale, and 64 characters are ample for that. The point is then exchanged for the program's
    // separator, the one ParsePropFloat expects: 1.5 becomes "1,5" where that is a comma.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, res.ptr);
    const std::size_t point = text.find('.');
    if (point != std::string::npos) text[point] = FormatDecimalSeparator();
    return text;
}

bool ParsePropInteger(std::string_view text, std::int32_t& value) {
    const std::string t = TrimEx(text);
    if (t.empty()) return false;
    if (t.front() == '$') {
        // Hex goes through an unsigned number so that all 32 bits can be given: "$FFFFFFFF" is
        // read as -1. A lone "$" and trailing characters are refused.
        std::uint32_t u = 0;
        const auto res = std::from_chars(t.data() + 1, t.data() + t.size(), u, 16);
        if (t.size() < 2 || res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
        value = static_cast<std::int32_t>(u);
        return true;
    }
    // from_chars refuses a leading plus, so it is skipped; the length test below then refuses a
    // lone "+".
    std::size_t start = t.front() == '+' ? 1 : 0;
    // The whole text must be used up. "12x" returns false but has already put 12 into value, so
    // callers must not use value after a failure; ToInteger resets it to 0 for this reason.
    const auto res = std::from_chars(t.data() + start, t.data() + t.size(), value);
    return start < t.size() && res.ec == std::errc() && res.ptr == t.data() + t.size();
}

bool ParseColorText(std::string_view text, std::int32_t& color) {
    if (!text.empty() && text.front() == '$') return ParsePropInteger(text, color);
    return IdentToColor(text, color);
}

bool ParseCharsetText(std::string_view text, int& charset) {
    // Identifiers are tried first; otherwise the text must be a number, and 256 or more is
    // refused.
    if (IdentToCharset(text, charset)) return true;
    std::int32_t n = 0;
    if (!ParsePropInteger(text, n) || n >= 256) return false;
    charset = n;
    return true;
}

bool ParsePropFloat(std::string_view text, double& value) {
    std::string t = TrimEx(text);
    const char sep = FormatDecimalSeparator();
    // With a comma as separator, "1.5" is refused instead of being read with a foreign point, and
    // "1,5" gives 1.5. Two separators, as in "1,2,3", fail further down because from_chars stops
    // at the second one.
    if (sep != '.' && t.find('.') != std::string::npos) return false;
    for (char& c : t)
        if (c == sep) c = '.';
    if (!t.empty() && t.front() == '+') t.erase(0, 1);
    if (t.empty()) return false;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
    // isfinite is needed because from_chars also reads "inf" and "nan". As with ParsePropInteger,
    // value may have been changed although the result is false.
    return res.ec == std::errc() && res.ptr == t.data() + t.size() && std::isfinite(value);
}

// --- TmxBaseProp ---------------------------------------------------------------------------

TmxBaseProp::~TmxBaseProp() = default;

void TmxBaseProp::SetKind(TmxPropKind kind) {
    // Kind and VarType belong together: GetAsVarType picks its conversion by VarType, so a kind
    // assigned without this method would leave the old one in force.
    Kind = kind;
    VarType = PropKindVarType(kind);
}

Variant TmxBaseProp::GetValue() const { return Value; }

void TmxBaseProp::SetValue(const Variant& value) {
    // Overrides convert first and then call this, so Value is in the kind's own type when the
    // virtual ValueToText makes Text from it. PrevValue goes back one call: setting the same value
    // twice makes both equal, which AddProp relies on.
    PrevValue = Value;
    Value = value;
    Text = ValueToText(Value);
}

void TmxBaseProp::Create(TmxPropList* owner, std::string_view caption, std::string_view name, const Variant& value) {
    // Runs after construction, when the virtual SetValue already reaches the class of the kind;
    // from the base constructor it would not. Kind is pkUnknown while the first value is stored
    // and is put back last. DefaultValue is not touched, because the kind's constructor has set it
    // and SetValue may fall back on it.
    Owner = owner;
    const TmxPropKind kind = Kind;
    SetKind(pkUnknown);
    Excluded = false;
    IsMacro = false;
    MacroText.clear();
    Font.reset();
    OnGetText = nullptr;
    SetCaption(caption);
    Name = std::string(name);
    SetValue(value);
    ReadOnly = false;
    SetKind(kind);
}

// The list is left as the caller passed it; kinds with choices replace its contents.
void TmxBaseProp::GetValues(TStrArray*) const {}

// Accepts any text. Kinds that check their input override this and return false for text they
// refuse.
bool TmxBaseProp::SetAsText(const std::string& text) {
    SetValue(Variant(text));
    return true;
}

std::string TmxBaseProp::ValueToText(const Variant& value) const {
    return Safe<std::string>([&] { return value.ToString(); }, {});
}

bool TmxBaseProp::IsNull() const { return Value.IsNull(); }
bool TmxBaseProp::IsEmpty() const { return Value.IsEmpty(); }
bool TmxBaseProp::IsClear() const { return Value.IsEmpty() || Value.IsClear(); }

Variant TmxBaseProp::GetAsVarType() const {
    // A failed conversion gives Null here, so a caller can tell it from a real 0 or false; the
    // single getters below return 0, false or an empty text instead. A VarType outside the list
    // hands out Value unconverted.
    try {
        switch (VarType) {
            case varInteger: return Variant(Value.ToInt());
            case varDouble: return Variant(Value.ToDouble());
            case varDate: return Variant::FromDateTime(Value.ToDateTime());
            case varBoolean: return Variant(Value.ToBool());
            case varString: return Variant(Value.ToString());
            default: return Value;
        }
    } catch (const std::exception&) {
        return Variant::Null();
    }
}

bool TmxBaseProp::GetAsBoolean() const {
    return Safe<bool>([&] { return Value.ToBool(); }, false);
}
std::string TmxBaseProp::GetAsString() const { return ValueToText(Value); }
std::int32_t TmxBaseProp::GetAsInteger() const {
    return Safe<std::int32_t>([&] { return Value.ToInt(); }, 0);
}
std::string TmxBaseProp::GetAsIntText() const { return std::to_string(GetAsInteger()); }
double TmxBaseProp::GetAsFloat() const {
    return Safe<double>([&] { return Value.ToDouble(); }, 0);
}
TDateTime TmxBaseProp::GetAsDate() const {
    return Safe<TDateTime>([&] { return Value.ToDateTime(); }, 0);
}
Currency TmxBaseProp::GetAsCurrency() const {
    return Safe<Currency>([&] { return Value.ToCurrency(); }, Currency{});
}
std::string TmxBaseProp::GetAsFloatText() const { return PropFloatText(GetAsFloat()); }
std::string TmxBaseProp::GetDisplayText(const std::string&) const { return ValueToText(Value); }

void TmxBaseProp::SetCaption(std::string_view caption) {
    Caption = std::string(caption);
    // The tail is what follows the first "#": "Width # mm" gives "mm", while Caption keeps the
    // whole text. A "#" with nothing behind it counts as no tail.
    const std::size_t hash = Caption.find('#');
    CaptionTail = hash == std::string::npos ? std::string() : TrimEx(std::string_view(Caption).substr(hash + 1));
    HasCaptionTail = !CaptionTail.empty();
}

void TmxBaseProp::SetReadOnly(bool readOnly) { ReadOnly = readOnly; }

// Takes over what stands in Text. When the kind refuses it, Value stays and Text is not put back,
// so the refused input remains there.
bool TmxBaseProp::ApplyText() { return SetAsText(Text); }

TDateTime TmxBaseProp::DefaultDate() const {
    return Safe<TDateTime>([&] { return DefaultValue.ToDateTime(); }, 0);
}

std::string GetValueText(TmxBaseProp& prop, bool display) {
    std::string text = prop.GetAsString();
    // The handler runs after the kind's own conversion and gets its text together with the display
    // flag.
    if (prop.OnGetText) prop.OnGetText(prop, text, display);
    return text;
}

// --- Text kinds ----------------------------------------------------------------------------

TmxAliasProp::TmxAliasProp() { SetKind(pkAlias); }
TmxStringProp::TmxStringProp() { SetKind(pkString); }
TmxTablenameProp::TmxTablenameProp() { SetKind(pkTablename); }
TmxDateXProp::TmxDateXProp() { SetKind(pkDateX); }

TmxFileProp::TmxFileProp() { SetKind(pkFile); }
TmxRelativeFileProp::TmxRelativeFileProp() {
    SetKind(pkRelativeFile);
    Relative = true;
}
TmxAliasRelativeFileProp::TmxAliasRelativeFileProp() { SetKind(pkAliasRelativeFile); }
TmxAliasFileProp::TmxAliasFileProp() { SetKind(pkAliasFile); }

TmxFolderProp::TmxFolderProp() { SetKind(pkFolder); }
TmxRelativeFolderProp::TmxRelativeFolderProp() {
    SetKind(pkRelativeFolder);
    Relative = true;
}

// --- pkBoolean -----------------------------------------------------------------------------

TmxBooleanProp::TmxBooleanProp() {
    DefaultValue = false;
    SetKind(pkBoolean);
}

void TmxBooleanProp::SetValue(const Variant& value) {
    // True comes from a Boolean or from exactly "true"; "True", "1" and the number 1 give false.
    // The spelling must match GetValues and ValueToText, or a saved value would read back as
    // false.
    bool b = false;
    if (value.Kind() == VarKind::Boolean)
        b = value.ToBool();
    else if (value.IsText())
        b = value.ToString() == "true";
    TmxBaseProp::SetValue(b);
}

void TmxBooleanProp::GetValues(TStrArray* strings) const {
    if (strings == nullptr) return;
    *strings = {"true", "false"};
}

bool TmxBooleanProp::SetAsText(const std::string& text) {
    return SetWhenAccepted(*this, text == "true" || text == "false", text);
}

// The text SetValue reads back, so that an untouched value survives a refresh from its text.
std::string TmxBooleanProp::ValueToText(const Variant& value) const {
    return Safe<bool>([&] { return value.ToBool(); }, false) ? "true" : "false";
}

std::string TmxBooleanProp::GetAsString() const { return ValueToText(Value); }

// --- pkInteger, pkIntegerField -------------------------------------------------------------

namespace {

Variant ToInteger(const Variant& value) {
    // Shared by pkInteger and pkIntegerField. A Double is not rounded but gives 0, as Null does.
    // The reset after a failed parse matters because "12x" leaves 12 in n.
    std::int32_t n = 0;
    if (IsWholeKind(value))
        n = value.ToInt();
    else if (value.IsText() && !ParsePropInteger(value.ToString(), n))
        n = 0;
    return Variant(n);
}

Variant ToDouble(const Variant& value) {
    // Whole numbers and Currency are taken as well as Double. Text must be readable with the
    // program's separator; after a failure d may hold the part read so far, so it goes back to 0.
    double d = 0;
    if (IsFloatKind(value))
        d = value.ToDouble();
    else if (value.IsText() && !ParsePropFloat(value.ToString(), d))
        d = 0;
    return Variant(d);
}

bool IntegerAccepted(const std::string& text) {
    // Uses the parser of ToInteger, so a text accepted here cannot fall back to 0 when SetValue
    // reads it.
    std::int32_t n = 0;
    return ParsePropInteger(text, n);
}

bool FloatAccepted(const std::string& text) {
    double d = 0;
    return ParsePropFloat(text, d);
}

// Date-time field kinds: numbers and dates kept whole, texts through the ISO reader, the
// default (the time of creation) otherwise.
Variant ToFieldDate(const Variant& value, TDateTime fallback, TDateTime (*reader)(std::string_view)) {
    // A number is taken as days with its fraction, so 1.5 keeps its half day. Text goes to the
    // reader of the kind, not to the fallback, which serves Null, Boolean and other kinds.
    if (IsDateKind(value)) return Variant::FromDateTime(value.ToDouble());
    if (value.IsText()) return Variant::FromDateTime(reader(value.ToString()));
    return Variant::FromDateTime(fallback);
}

}  // namespace

TmxIntegerProp::TmxIntegerProp() {
    DefaultValue = 0;
    SetKind(pkInteger);
}
void TmxIntegerProp::SetValue(const Variant& value) { TmxBaseProp::SetValue(ToInteger(value)); }
bool TmxIntegerProp::SetAsText(const std::string& text) { return SetWhenAccepted(*this, IntegerAccepted(text), text); }
std::string TmxIntegerProp::GetAsString() const { return GetAsIntText(); }

TmxIntegerFieldProp::TmxIntegerFieldProp() {
    DefaultValue = 0;
    SetKind(pkIntegerField);
}
void TmxIntegerFieldProp::SetValue(const Variant& value) { TmxBaseProp::SetValue(ToInteger(value)); }
bool TmxIntegerFieldProp::SetAsText(const std::string& text) {
    return SetWhenAccepted(*this, IntegerAccepted(text), text);
}
std::string TmxIntegerFieldProp::GetAsString() const { return GetAsIntText(); }

// --- pkDouble, pkDoubleField ---------------------------------------------------------------

TmxDoubleProp::TmxDoubleProp() {
    DefaultValue = 0.0;
    SetKind(pkDouble);
}
void TmxDoubleProp::SetValue(const Variant& value) { TmxBaseProp::SetValue(ToDouble(value)); }
bool TmxDoubleProp::SetAsText(const std::string& text) { return SetWhenAccepted(*this, FloatAccepted(text), text); }
// Written with PropFloatText and not the Variant's own conversion, so that the separator is the
// one ParsePropFloat accepts when Text comes back through SetAsText.
std::string TmxDoubleProp::ValueToText(const Variant& value) const {
    return PropFloatText(Safe<double>([&] { return value.ToDouble(); }, 0));
}
std::string TmxDoubleProp::GetAsString() const { return ValueToText(Value); }

TmxDoubleFieldProp::TmxDoubleFieldProp() {
    DefaultValue = 0.0;
    SetKind(pkDoubleField);
}
void TmxDoubleFieldProp::SetValue(const Variant& value) { TmxBaseProp::SetValue(ToDouble(value)); }
bool TmxDoubleFieldProp::SetAsText(const std::string& text) {
    return SetWhenAccepted(*this, FloatAccepted(text), text);
}
std::string TmxDoubleFieldProp::ValueToText(const Variant& value) const {
    return PropFloatText(Safe<double>([&] { return value.ToDouble(); }, 0));
}
std::string TmxDoubleFieldProp::GetAsString() const { return ValueToText(Value); }

// --- pkColor -------------------------------------------------------------------------------

TmxColorProp::TmxColorProp() {
    DefaultValue = 0;
    SetKind(pkColor);
}

void TmxColorProp::SetValue(const Variant& value) {
    // A number is taken as the colour itself, a text as an identifier or "$" with hex digits.
    // Anything else, a Double included, gives 0.
    TColor color = 0;
    if (IsWholeKind(value))
        color = value.ToInt();
    else if (value.IsText() && !ParseColorText(value.ToString(), color))
        color = 0;
    TmxBaseProp::SetValue(Variant(color));
}

void TmxColorProp::GetValues(TStrArray* strings) const {
    if (strings != nullptr) *strings = ColorIdents();
}

bool TmxColorProp::SetAsText(const std::string& text) {
    TColor color = 0;
    return SetWhenAccepted(*this, ParseColorText(text, color), text);
}

// The identifier or "$" and hex digits, which SetValue reads back.
std::string TmxColorProp::ValueToText(const Variant& value) const { return ColorText(value); }
std::string TmxColorProp::GetAsString() const { return ColorText(Value); }

// --- pkFont, pkFontName, pkFontCharset -----------------------------------------------------

TmxFontProp::TmxFontProp() {
    DefaultValue = "(TFont)";
    SetKind(pkFont);
}

// The argument is ignored: Value is just a placeholder text, and the font itself is kept in Font,
// set through SetFont.
void TmxFontProp::SetValue(const Variant&) { TmxBaseProp::SetValue(Variant("(TFont)")); }

// Without a font of its own the property hands out a default-constructed QFont, which is Qt's
// application font.
QFont TmxFontProp::GetFont() const { return Font ? *Font : QFont(); }

// Stores a copy and leaves Value, PrevValue and Text alone, so a changed font cannot be noticed by
// comparing values. Create drops the font again.
void TmxFontProp::SetFont(const QFont& font) { Font = std::make_unique<QFont>(font); }

TmxFontNameProp::TmxFontNameProp() {
    DefaultValue = FontFamily();
    SetKind(pkFontName);
}

void TmxFontNameProp::SetValue(const Variant& value) {
    // Blank text, or a value that cannot become text, is replaced by the default family fixed at
    // construction. Other values are stored as given, with outer blanks.
    const std::string text = Safe<std::string>([&] { return value.ToString(); }, {});
    TmxBaseProp::SetValue(TrimEx(text).empty() ? DefaultValue : value);
}

void TmxFontNameProp::GetValues(TStrArray* strings) const {
    if (strings == nullptr) return;
    strings->clear();
    // The font database needs the GUI application; without one the list stays empty, having been
    // cleared above.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    for (const QString& family : QFontDatabase::families()) strings->push_back(family.toStdString());
}

TmxFontCharsetProp::TmxFontCharsetProp() {
    DefaultValue = DEFAULT_CHARSET;
    SetKind(pkFontCharset);
}

void TmxFontCharsetProp::SetValue(const Variant& value) {
    // Numbers are taken without a range check; the limit below 256 applies to text, in
    // ParseCharsetText. Unreadable text goes back to DEFAULT_CHARSET, since the parser may have
    // touched charset.
    int charset = DEFAULT_CHARSET;
    if (IsWholeKind(value))
        charset = value.ToInt();
    else if (value.IsText() && !ParseCharsetText(value.ToString(), charset))
        charset = DEFAULT_CHARSET;
    TmxBaseProp::SetValue(Variant(charset));
}

void TmxFontCharsetProp::GetValues(TStrArray* strings) const {
    if (strings != nullptr) *strings = CharsetIdents();
}

bool TmxFontCharsetProp::SetAsText(const std::string& text) {
    int charset = 0;
    return SetWhenAccepted(*this, ParseCharsetText(text, charset), text);
}

// The identifier, or the number when the charset has none, so that SetValue reads it back.
std::string TmxFontCharsetProp::ValueToText(const Variant& value) const {
    const int charset = Safe<int>([&] { return value.ToInt(); }, DEFAULT_CHARSET);
    std::string ident;
    return CharsetToIdent(charset, ident) ? ident : std::to_string(charset);
}

std::string TmxFontCharsetProp::GetAsString() const {
    std::string ident;
    return CharsetToIdent(GetAsInteger(), ident) ? ident : std::string();
}

// --- pkDate --------------------------------------------------------------------------------

TmxDateProp::TmxDateProp() {
    DefaultValue = Variant::FromDateTime(0);
    SetKind(pkDate);
}

void TmxDateProp::SetValue(const Variant& value) {
    // The default is set again after a failed parse, because ParseDate may have written to date.
    // The time of day is cut off at the end: 45000.75 is stored as 45000.
    TDateTime date = DefaultDate();
    if (IsDateKind(value) || value.Kind() == VarKind::Word)
        date = value.ToDouble();
    else if (value.IsText() && !ParseDate(value.ToString(), date))
        date = DefaultDate();
    TmxBaseProp::SetValue(Variant::FromDateTime(std::trunc(date)));
}

bool TmxDateProp::SetAsText(const std::string& text) {
    TDateTime date = 0;
    return SetWhenAccepted(*this, ParseDate(text, date), text);
}

std::string TmxDateProp::GetAsString() const { return DateToText(GetAsDate()); }

std::string TmxDateProp::GetDisplayText(const std::string& format) const {
    // "ISO8601" is a name for a fixed form, the ISO date with midnight appended, and is caught
    // before FormatDateTime could read its letters as a pattern.
    if (format.empty()) return GetAsString();
    const TDateTime day = DateOf(GetAsDate());
    if (SameText(format, "ISO8601")) return DateToISO(day) + "T00:00:00.000";
    return FormatDateTime(format, day);
}

// --- pkTime, pkTimes -----------------------------------------------------------------------

namespace {

// Times: a number or date-time gives its time of day, a text its parser's, anything else the default.
Variant ToTime(const Variant& value, TDateTime fallback, TDateTime (*parser)(std::string_view)) {
    // 45000.75 keeps 0.75, that is 18:00. Whole-number Variants are not covered by this test and
    // take the fallback.
    if (value.Kind() == VarKind::Double || value.Kind() == VarKind::DateTime)
        return Variant::FromDateTime(DayFraction(value.ToDouble()));
    if (value.IsText()) return Variant::FromDateTime(parser(value.ToString()));
    return Variant::FromDateTime(fallback);
}

std::string TimeDisplayText(const TmxBaseProp& prop, const std::string& format) {
    if (format.empty()) return prop.GetAsString();
    // TimeOf drops a day part, so the format is applied to the time of day alone.
    return FormatDateTime(format, TimeOf(prop.GetAsDate()));
}

}  // namespace

TmxTimeProp::TmxTimeProp() {
    DefaultValue = Variant::FromDateTime(0);
    SetKind(pkTime);
}

void TmxTimeProp::SetValue(const Variant& value) { TmxBaseProp::SetValue(ToTime(value, DefaultDate(), ParseTime)); }

// The time as text rather than as a date-time, which ParseTime would read as six numbers.
std::string TmxTimeProp::ValueToText(const Variant& value) const { return TimeTextOf(value, false); }
std::string TmxTimeProp::GetAsString() const { return TimeTextOf(Value, false); }
std::string TmxTimeProp::GetDisplayText(const std::string& format) const { return TimeDisplayText(*this, format); }

TDateTime TmxTimeProp::ParseTime(std::string_view text) {
    const std::vector<long long> n = WholeNumbers(text);
    // The count of numbers decides the reading: "6" is hours and gives 0.25, "6:30" gives
    // 390/1440, and three numbers add seconds. No numbers, or more than three, give midnight.
    // Values past a day wrap through DayFraction, so "25" is 01:00 and "-1" is 23:00.
    double day = 0;
    if (n.size() == 1)
        day = n[0] / 24.0;
    else if (n.size() == 2)
        day = (n[0] * 60.0 + n[1]) / 1440.0;
    else if (n.size() == 3)
        day = (n[0] * 3600.0 + n[1] * 60.0 + n[2]) / 86400.0;
    return DayFraction(day);
}

TmxTimesProp::TmxTimesProp() {
    DefaultValue = Variant::FromDateTime(0);
    SetKind(pkTimes);
}

void TmxTimesProp::SetValue(const Variant& value) { TmxBaseProp::SetValue(ToTime(value, DefaultDate(), ParseTime)); }

// With the milliseconds, which a date-time text would lose.
std::string TmxTimesProp::ValueToText(const Variant& value) const { return TimeTextOf(value, true); }
std::string TmxTimesProp::GetAsString() const { return TimeTextOf(Value, true); }
std::string TmxTimesProp::GetDisplayText(const std::string& format) const { return TimeDisplayText(*this, format); }

TDateTime TmxTimesProp::ParseTime(std::string_view text) {
    const std::vector<long long> n = WholeNumbers(text);
    // Exactly four numbers include milliseconds: "1:02:03:004" is 3723004 of the day's 86400000.
    // Other counts follow the rules of TmxTimeProp, so a time without milliseconds is still read.
    if (n.size() != 4) return TmxTimeProp::ParseTime(text);
    return DayFraction((n[0] * 3600000.0 + n[1] * 60000.0 + n[2] * 1000.0 + n[3]) / 86400000.0);
}

// --- Field-bound kinds ---------------------------------------------------------------------

bool TmxFieldBaseProp::EditField() {
    // Without a select text or a handler there is nothing to choose from, and false is returned. A
    // handler that sets assigned has stored the value itself; storing it again here would
    // overwrite PrevValue.
    if (SelectText.empty() || !OnSelect) return false;
    Variant value;
    bool assigned = false;
    const bool chosen = OnSelect(*this, value, assigned);
    if (chosen && !assigned) SetValue(value);
    return chosen;
}

TmxAliasFieldProp::TmxAliasFieldProp() {
    DefaultValue = "";
    SetKind(pkAliasField);
}

TmxSQuotedAliasFieldProp::TmxSQuotedAliasFieldProp() {
    DefaultValue = "";
    SetKind(pkSQuotedAliasField);
}
// The stored value and Text stay unquoted; the quotes are added on the way out. ResolveAliases and
// GetSaveText take this form, so the value a,b enters a select text as 'a','b'.
std::string TmxSQuotedAliasFieldProp::GetAsString() const { return QuotedList(ValueToText(Value), '\''); }

TmxDQuotedAliasFieldProp::TmxDQuotedAliasFieldProp() {
    DefaultValue = "";
    SetKind(pkDQuotedAliasField);
}
std::string TmxDQuotedAliasFieldProp::GetAsString() const { return QuotedList(ValueToText(Value), '"'); }

TmxStringFieldProp::TmxStringFieldProp() {
    DefaultValue = "";
    SetKind(pkStringField);
}

TmxDateFieldProp::TmxDateFieldProp() {
    // The clock is read once, at construction, so the default does not move on when the property
    // lives past midnight. SetValue uses it for Null and other input that is neither date, number
    // nor text.
    DefaultValue = Variant::FromDateTime(DateOf(ClockDateTime()));
    SetKind(pkDateField);
}
void TmxDateFieldProp::SetValue(const Variant& value) {
    TmxBaseProp::SetValue(ToFieldDate(value, DefaultDate(), ISOToDate));
}
// ISO text, because SetValue reads text with ISOToDate; the time and date-time kinds below pair
// their own writer and reader in the same way. A value that cannot be converted is written as day
// 0.
std::string TmxDateFieldProp::ValueToText(const Variant& value) const {
    return DateToISO(Safe<TDateTime>([&] { return value.ToDateTime(); }, 0));
}
std::string TmxDateFieldProp::GetAsString() const { return ValueToText(Value); }

TmxTimeFieldProp::TmxTimeFieldProp() {
    DefaultValue = Variant::FromDateTime(TimeOf(ClockDateTime()));
    SetKind(pkTimeField);
}
void TmxTimeFieldProp::SetValue(const Variant& value) {
    TmxBaseProp::SetValue(ToFieldDate(value, DefaultDate(), ISOToTime));
}
std::string TmxTimeFieldProp::ValueToText(const Variant& value) const {
    return TimeToISO(Safe<TDateTime>([&] { return value.ToDateTime(); }, 0));
}
std::string TmxTimeFieldProp::GetAsString() const { return ValueToText(Value); }

TmxDateTimeFieldProp::TmxDateTimeFieldProp() {
    DefaultValue = Variant::FromDateTime(ClockDateTime());
    SetKind(pkDateTimeField);
}
void TmxDateTimeFieldProp::SetValue(const Variant& value) {
    TmxBaseProp::SetValue(ToFieldDate(value, DefaultDate(), ISOToDateTimeEx));
}
std::string TmxDateTimeFieldProp::ValueToText(const Variant& value) const {
    return DateTimeToISOText(Safe<TDateTime>([&] { return value.ToDateTime(); }, 0));
}
std::string TmxDateTimeFieldProp::GetAsString() const { return ValueToText(Value); }

// --- Combos --------------------------------------------------------------------------------

TmxComboProp::TmxComboProp() { SetKind(pkCombo); }

// Offers the names, not the mapped values: the chosen name is what the property stores, and
// ComboMappedText translates it later.
void TmxComboProp::GetValues(TStrArray* strings) const {
    if (strings == nullptr) return;
    strings->clear();
    for (const std::string& item : Items) {
        std::string name, value;
        SplitComboItem(item, name, value);
        if (!name.empty()) strings->push_back(name);
    }
}

TmxAliasComboProp::TmxAliasComboProp() { SetKind(pkAliasCombo); }

void SplitComboItem(std::string_view item, std::string& name, std::string& value) {
    // The first "=" divides, so "A=B=C" gives A and "B=C". Without one the whole item is the name
    // and value is emptied, which also clears what the caller left in it.
    const std::size_t eq = item.find('=');
    name = TrimEx(item.substr(0, eq));
    value = eq == std::string_view::npos ? std::string() : TrimEx(item.substr(eq + 1));
}

std::string ComboMappedText(const TmxComboProp& prop) {
    // The first item whose name matches wins, so a repeated name further down has no effect. Text
    // that matches no name, such as free input, is returned as it is.
    const std::string text = prop.GetAsString();
    for (const std::string& item : prop.Items) {
        std::string name, value;
        SplitComboItem(item, name, value);
        if (!name.empty() && SameText(name, text)) return value;
    }
    return text;
}

namespace {

// The text between a pair of enclosing quotes when every quote of that kind inside is doubled
// (none at all, or written as the list writes them), undoubled.
bool Unenclosed(const std::string& piece, char quote, std::string& inner) {
    if (piece.size() < 2 || piece.front() != quote || piece.back() != quote) return false;
    inner.clear();
    for (std::size_t i = 1; i + 1 < piece.size(); ++i) {
        // A quote inside must be followed by a second one before the closing quote; the ++i steps
        // onto that second one and a single quote is kept. 'it''s' gives it's, while 'a'' is
        // refused because the inner quote has just the closing one behind it. After a refusal
        // inner may be half filled, so callers must test the result first.
        if (piece[i] == quote && (i + 2 >= piece.size() || piece[++i] != quote)) return false;
        inner += piece[i];
    }
    return true;
}

}  // namespace

TStrArray QuotedListItems(std::string_view text) {
    TStrArray pieces;
    SplitQuoted(text, pieces, ",", true, false, true);
    TStrArray items;
    for (std::string& piece : pieces) {
        std::string inner;
        // Undoes what QuotedList writes, so a list that was saved quoted does not gain another
        // layer of quotes on each load and save. One layer is removed: "'a'" in double quotes
        // keeps its single ones. Pieces that are not properly enclosed are passed on unchanged.
        if (Unenclosed(piece, '\'', inner) || Unenclosed(piece, '"', inner)) piece = inner;
        items.push_back(piece);
    }
    return items;
}

// --- The factory ---------------------------------------------------------------------------

namespace {

// A new kind needs its case here, or NewProp returns null for it and AddProp adds nothing. There
// is no default branch, which lets a compiler warn about a missing enumerator; the return after
// the switch covers values outside the enumeration.
std::unique_ptr<TmxBaseProp> MakeOfKind(TmxPropKind kind) {
    switch (kind) {
        case pkAlias: return std::make_unique<TmxAliasProp>();
        case pkString: return std::make_unique<TmxStringProp>();
        case pkTablename: return std::make_unique<TmxTablenameProp>();
        case pkFile: return std::make_unique<TmxFileProp>();
        case pkRelativeFile: return std::make_unique<TmxRelativeFileProp>();
        case pkAliasFile: return std::make_unique<TmxAliasFileProp>();
        case pkAliasRelativeFile: return std::make_unique<TmxAliasRelativeFileProp>();
        case pkFolder: return std::make_unique<TmxFolderProp>();
        case pkRelativeFolder: return std::make_unique<TmxRelativeFolderProp>();
        case pkBoolean: return std::make_unique<TmxBooleanProp>();
        case pkInteger: return std::make_unique<TmxIntegerProp>();
        case pkDouble: return std::make_unique<TmxDoubleProp>();
        case pkColor: return std::make_unique<TmxColorProp>();
        case pkFont: return std::make_unique<TmxFontProp>();
        case pkFontName: return std::make_unique<TmxFontNameProp>();
        case pkFontCharset: return std::make_unique<TmxFontCharsetProp>();
        case pkDate: return std::make_unique<TmxDateProp>();
        case pkDateX: return std::make_unique<TmxDateXProp>();
        case pkTime: return std::make_unique<TmxTimeProp>();
        case pkTimes: return std::make_unique<TmxTimesProp>();
        case pkAliasField: return std::make_unique<TmxAliasFieldProp>();
        case pkSQuotedAliasField: return std::make_unique<TmxSQuotedAliasFieldProp>();
        case pkDQuotedAliasField: return std::make_unique<TmxDQuotedAliasFieldProp>();
        case pkStringField: return std::make_unique<TmxStringFieldProp>();
        case pkIntegerField: return std::make_unique<TmxIntegerFieldProp>();
        case pkDoubleField: return std::make_unique<TmxDoubleFieldProp>();
        case pkDateField: return std::make_unique<TmxDateFieldProp>();
        case pkTimeField: return std::make_unique<TmxTimeFieldProp>();
        case pkDateTimeField: return std::make_unique<TmxDateTimeFieldProp>();
        case pkCombo: return std::make_unique<TmxComboProp>();
        case pkAliasCombo: return std::make_unique<TmxAliasComboProp>();
        case pkUnknown:
        case pkLast: return nullptr;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<TmxBaseProp> NewProp(TmxPropKind kind, TmxPropList* owner, std::string_view caption,
                                     std::string_view name, const Variant& value) {
    std::unique_ptr<TmxBaseProp> prop = MakeOfKind(kind);
    // Create is called on the finished object so that SetValue is that of the kind. The caller
    // owns the result and must test it, since pkUnknown and pkLast give null.
    if (prop) prop->Create(owner, caption, name, value);
    return prop;
}
