#pragma once
// The program's variant: one value of a dataset field's kind, or one of three blank
// states. Empty is "unassigned" (a variable never given a value); Null is a database
// null; Clear is a reference kind holding nothing (an unset interface), blank like the
// other two but neither Null nor Empty.
//
// Conversions follow the desktop runtime's variant rules where the program relies on
// them: Empty reads as 0, false and the empty text; Null and Clear read as the empty
// text but refuse every other conversion; texts are parsed with '.' or ',' as decimal
// separator. A conversion that cannot be made raises std::runtime_error.

#include "platform/Currency.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class VarKind : std::uint8_t {
    Empty,
    Null,
    Clear,
    Boolean,
    SmallInt,
    Word,
    Integer,
    LargeInt,
    Double,
    Currency,
    DateTime,
    String,
    WideString,  // held as UTF-8 like String; the kind tells wide-text properties apart
    Bytes,       // a blob's bytes
};

class Variant {
public:
    Variant() = default;  // Empty
    Variant(bool v) : kind_(VarKind::Boolean), i_(v ? 1 : 0) {}
    Variant(int v) : kind_(VarKind::Integer), i_(v) {}
    Variant(long v) : kind_(VarKind::LargeInt), i_(v) {}
    Variant(long long v) : kind_(VarKind::LargeInt), i_(v) {}
    Variant(double v) : kind_(VarKind::Double), d_(v) {}
    Variant(Currency v) : kind_(VarKind::Currency), i_(v.raw) {}
    Variant(const char* v) : kind_(VarKind::String), s_(v ? v : "") {}
    Variant(std::string v) : kind_(VarKind::String), s_(std::move(v)) {}
    Variant(std::string_view v) : kind_(VarKind::String), s_(v) {}

    static Variant Null();
    static Variant Clear();
    static Variant FromSmallInt(std::int16_t v);
    static Variant FromWord(std::uint16_t v);
    static Variant FromDateTime(TDateTime v);
    static Variant FromWideString(std::string utf8);
    static Variant FromBytes(std::string bytes);

    VarKind Kind() const { return kind_; }
    bool IsEmpty() const { return kind_ == VarKind::Empty; }
    bool IsNull() const { return kind_ == VarKind::Null; }
    bool IsClear() const { return kind_ == VarKind::Clear; }
    bool IsBlank() const { return IsEmpty() || IsNull() || IsClear(); }
    bool IsNumeric() const;  // Boolean excluded
    bool IsText() const { return kind_ == VarKind::String || kind_ == VarKind::WideString; }

    bool ToBool() const;
    std::int32_t ToInt() const;
    std::int64_t ToInt64() const;
    double ToDouble() const;
    Currency ToCurrency() const;
    TDateTime ToDateTime() const;
    std::string ToString() const;

    // Same kind and same value (texts byte for byte).
    bool operator==(const Variant& other) const;

private:
    // A value of the kind, held where that kind keeps it.
    explicit Variant(VarKind kind) : kind_(kind) {}
    Variant(VarKind kind, std::int64_t i) : kind_(kind), i_(i) {}
    Variant(VarKind kind, double d) : kind_(kind), d_(d) {}
    Variant(VarKind kind, std::string s) : kind_(kind), s_(std::move(s)) {}

    VarKind kind_ = VarKind::Empty;
    std::int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
};

// Text forms shared by the variant and the dataset fields.
namespace vartext {

// Decimal text of a double with 15 significant digits, '.' as separator.
std::string FormatDouble(double v);
// Currency with up to four decimals and no trailing zeros ("12.5", "-3", "0.0001").
std::string FormatCurrency(Currency v);
// "dd.mm.yyyy", followed by " hh:nn:ss" when the value has a time of day.
std::string FormatDateTimeText(TDateTime v);

// Parsers: surrounding blanks are ignored; nothing when the text is not of that kind.
std::optional<std::int64_t> ParseInt(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);  // '.' or ','
// Exact decimal reading, rounded to four decimals (ties to even).
std::optional<Currency> ParseCurrency(std::string_view text);
// "dd.mm.yyyy", "yyyy-mm-dd", either followed by a blank or 'T' and "hh:nn[:ss[.zzz]]",
// or a time alone.
std::optional<TDateTime> ParseDateTime(std::string_view text);
// "true"/"false" in any case, or a number (true when not 0).
std::optional<bool> ParseBool(std::string_view text);

}  // namespace vartext
