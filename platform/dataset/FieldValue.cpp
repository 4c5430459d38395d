/*
 * Converts values between the outside world and the cells of a field, with the field's definition
 * deciding the form. The From functions hand over to one another until a value reaches the one
 * that knows the target: text is parsed, then range-checked as a number, and dates end in
 * DateCell. A value that does not fit is refused with an exception naming the calling place and
 * the field. ToVariant and ToText go the other way, and the scaling functions at the end multiply
 * a value and try the result against a target field.
 */
#include "platform/dataset/FieldValue.h"

#include "platform/TextCodec.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace fieldvalue {

namespace {

// The message starts with place, which FromVariant relies on to recognise a refusal that already
// names the field.
[[noreturn]] void Refuse(const char* place, const TFieldDef& def, const std::string& what) {
    throw std::runtime_error(std::string(place) + ": поле '" + def.name + "': " + what);
}

Cell Value(std::int64_t i) {
    Cell c;
    c.null = false;
    c.i = i;
    return c;
}

Cell ValueD(double d) {
    Cell c;
    c.null = false;
    c.d = d;
    return c;
}

Cell ValueS(std::string s) {
    Cell c;
    c.null = false;
    c.s = std::move(s);
    return c;
}

void IntRange(TFieldType t, std::int64_t& lo, std::int64_t& hi) {
    switch (t) {
        case ftSmallint:
            lo = -32768;
            hi = 32767;
            return;
        case ftWord:
            lo = 0;
            hi = 65535;
            return;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
            lo = std::numeric_limits<std::int32_t>::min();
            hi = std::numeric_limits<std::int32_t>::max();
            return;
        default:
            lo = std::numeric_limits<std::int64_t>::min();
            hi = std::numeric_limits<std::int64_t>::max();
            return;
    }
}

// The sign is dropped because the fraction of a date-time counts forward within its day even when
// the day is negative: -1.25 is 06:00 of day -1, or 21,600,000 ms. The remainder turns a fraction
// that rounds up to a full day into 0, keeping the result below one day.
std::int64_t MsOfDay(TDateTime v) {
    const double frac = std::fabs(v - std::trunc(v));
    auto ms = static_cast<std::int64_t>(std::llround(frac * kMSecsPerDay));
    return ms % static_cast<std::int64_t>(kMSecsPerDay);
}

// One date-time gives three cells: 2.75 becomes day 2 in a date field, 64,800,000 ms in a time
// field, and stays 2.75 in a date-time field.
Cell DateCell(const TFieldDef& def, TDateTime v, const char* place) {
    // Has to come before the range test, which a NaN would pass since every comparison with it is
    // false.
    if (!std::isfinite(v)) Refuse(place, def, "неверная дата");
    switch (def.dataType) {
        case ftDate: {
            const double days = std::trunc(v);
            if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max())
                Refuse(place, def, "дата вне допустимого диапазона");
            return Value(static_cast<std::int64_t>(days));
        }
        case ftTime: return Value(MsOfDay(v));
        default: return ValueD(v);
    }
}

}  // namespace

Cell FromInt64(const TFieldDef& def, std::int64_t v, const char* place) {
    switch (def.dataType) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return FromText(def, std::to_string(v), place);
        case ftBoolean: return Value(v != 0);
        case ftFloat: return ValueD(static_cast<double>(v));
        case ftCurrency:
        case ftBCD:
            // Tested by division before multiplying, because the product itself could overflow.
            // Money cells count ten-thousandths, so 5 is stored as 50000.
            if (v > INT64_MAX / Currency::kScale || v < INT64_MIN / Currency::kScale)
                Refuse(place, def, "значение " + std::to_string(v) + " вне допустимого диапазона");
            return Value(v * Currency::kScale);
        // A whole number is a day count, so a time field receives midnight, 0.
        case ftDate:
        case ftTime:
        case ftDateTime: return DateCell(def, static_cast<double>(v), place);
        default: {
            std::int64_t lo, hi;
            IntRange(def.dataType, lo, hi);
            if (v < lo || v > hi) Refuse(place, def, "значение " + std::to_string(v) + " вне допустимого диапазона");
            return Value(v);
        }
    }
}

// Integer fields get the nearest whole number, with halves going to the even one in the default
// rounding mode: 2.5 gives 2 and 3.5 gives 4. The type's own range is then checked by FromInt64.
Cell FromDouble(const TFieldDef& def, double v, const char* place) {
    switch (def.dataType) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return FromText(def, vartext::FormatDouble(v), place);
        case ftFloat: return ValueD(v);
        case ftBoolean: return Value(v != 0);
        case ftCurrency:
        case ftBCD: {
            auto c = Currency::FromDouble(v);
            if (!c) Refuse(place, def, "значение " + vartext::FormatDouble(v) + " вне допустимого диапазона");
            return Value(c->raw);
        }
        case ftDate:
        case ftTime:
        case ftDateTime: return DateCell(def, v, place);
        default: {
            const double r = std::nearbyint(v);
            // The limit is 2^63, which a double holds exactly but an int64 does not, hence >=
            // above and only < below. Casting a value outside these bounds would be undefined
            // behaviour.
            if (!std::isfinite(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
                Refuse(place, def, "значение " + vartext::FormatDouble(v) + " вне допустимого диапазона");
            return FromInt64(def, static_cast<std::int64_t>(r), place);
        }
    }
}

// Money to money copies the raw count, so no digit passes through a double.
Cell FromCurrency(const TFieldDef& def, Currency v, const char* place) {
    switch (def.dataType) {
        case ftCurrency:
        case ftBCD: return Value(v.raw);
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return FromText(def, vartext::FormatCurrency(v), place);
        case ftFloat:
        case ftDate:
        case ftTime:
        case ftDateTime: return FromDouble(def, v.ToDouble(), place);
        default: return FromInt64(def, Variant(v).ToInt64(), place);
    }
}

Cell FromBool(const TFieldDef& def, bool v, const char* place) {
    switch (def.dataType) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return FromText(def, v ? "True" : "False", place);
        case ftDate:
        case ftTime:
        case ftDateTime: Refuse(place, def, "логическое значение нельзя записать в поле даты");
        // Numeric fields store 1 or 0 as a quantity, so True in a currency field is a raw 10000.
        default: return FromInt64(def, v ? 1 : 0, place);
    }
}

Cell FromDateTime(const TFieldDef& def, TDateTime v, const char* place) {
    switch (def.dataType) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return FromText(def, vartext::FormatDateTimeText(v), place);
        case ftBoolean: Refuse(place, def, "дату нельзя записать в логическое поле");
        // An integer field gets the day rounded, not cut: 2.75 becomes 3 there, while a date field
        // keeps day 2.
        default: return FromDouble(def, v, place);
    }
}

// Text fields keep whatever they are given, so an empty string stays a present, empty value. For
// the other types a text of nothing but spaces and tabs means null. Parsed integers go on to
// FromInt64, which refuses "70000" for a smallint.
Cell FromText(const TFieldDef& def, std::string_view text, const char* place) {
    switch (def.dataType) {
        case ftString:
        case ftWideString:
            // No more bytes than the size allows characters: nothing to cut.
            if (text.size() <= static_cast<std::size_t>(def.size)) return ValueS(std::string(text));
            return ValueS(Utf8Left(text, static_cast<std::size_t>(def.size)));
        case ftMemo:
        case ftBlob: return ValueS(std::string(text));
        default: break;
    }
    bool blank = true;
    for (char ch : text) blank = blank && (ch == ' ' || ch == '\t');
    if (blank) return Cell{};
    const std::string shown(text);
    switch (def.dataType) {
        case ftFloat:
            if (auto d = vartext::ParseDouble(text)) return ValueD(*d);
            // Refuse does not return, so control cannot fall into the next case.
            Refuse(place, def, "'" + shown + "' не является числом");
        case ftCurrency:
        case ftBCD:
            if (auto c = vartext::ParseCurrency(text)) return Value(c->raw);
            Refuse(place, def, "'" + shown + "' не является числом");
        case ftBoolean:
            if (auto b = vartext::ParseBool(text)) return Value(*b ? 1 : 0);
            Refuse(place, def, "'" + shown + "' не является логическим значением");
        case ftDate:
        case ftTime:
        case ftDateTime:
            if (auto d = vartext::ParseDateTime(text)) return DateCell(def, *d, place);
            Refuse(place, def, "'" + shown + "' не является датой или временем");
        default:
            if (auto v = vartext::ParseInt(text)) return FromInt64(def, *v, place);
            Refuse(place, def, "'" + shown + "' не является целым числом");
    }
}

// A blank variant makes a null cell for every type, text fields included.
Cell FromVariant(const TFieldDef& def, const Variant& v, const char* place) {
    if (v.IsBlank()) return Cell{};
    try {
        switch (def.dataType) {
            case ftString:
            case ftWideString:
            case ftMemo:
            case ftBlob: return FromText(def, v.ToString(), place);
            case ftFloat: return ValueD(v.ToDouble());
            case ftCurrency:
            case ftBCD: return Value(v.ToCurrency().raw);
            case ftBoolean: return Value(v.ToBool() ? 1 : 0);
            case ftDate:
            case ftTime:
            case ftDateTime: return DateCell(def, v.ToDateTime(), place);
            default:
                // Text has to be parsed under the field's rules, and fractional kinds go through
                // FromDouble for its rounding and overflow test. What remains is taken as an
                // integer.
                if (v.IsText()) return FromText(def, v.ToString(), place);
                if (v.Kind() == VarKind::Double || v.Kind() == VarKind::DateTime)
                    return FromDouble(def, v.ToDouble(), place);
                return FromInt64(def, v.ToInt64(), place);
        }
    } catch (const std::runtime_error& e) {
        const std::string msg = e.what();
        // A refusal made by the functions above already begins with place and passes on unchanged.
        // Other runtime errors, such as those of the variant's own conversions, say nothing of the
        // field and are worded anew. An empty place matches every message, so nothing would be
        // reworded.
        if (msg.rfind(place, 0) == 0) throw;
        Refuse(place, def, msg);
    }
}

// The narrowing casts lose nothing for cells made by FromInt64, which keeps them within the type's
// range. Times turn from milliseconds back into a fraction of a day: 64,800,000 gives 0.75.
Variant ToVariant(const TFieldDef& def, const Cell& c) {
    if (c.null) return Variant::Null();
    switch (def.dataType) {
        case ftString:
        case ftMemo: return Variant(c.s);
        case ftWideString: return Variant::FromWideString(c.s);
        case ftBlob: return Variant::FromBytes(c.s);
        case ftSmallint: return Variant::FromSmallInt(static_cast<std::int16_t>(c.i));
        case ftWord: return Variant::FromWord(static_cast<std::uint16_t>(c.i));
        case ftInteger:
        case ftAutoInc: return Variant(static_cast<int>(c.i));
        case ftLargeint: return Variant(static_cast<long long>(c.i));
        case ftBoolean: return Variant(c.i != 0);
        case ftFloat: return Variant(c.d);
        case ftCurrency:
        case ftBCD: return Variant(Currency::FromRaw(c.i));
        case ftDate: return Variant::FromDateTime(static_cast<double>(c.i));
        case ftTime: return Variant::FromDateTime(static_cast<double>(c.i) / kMSecsPerDay);
        case ftDateTime: return Variant::FromDateTime(c.d);
        default: return Variant::Null();
    }
}

std::string ToText(const TFieldDef& def, const Cell& c) {
    // Null and an empty text both come out as an empty string, so a caller that must tell them
    // apart has to look at the cell.
    if (c.null) return {};
    switch (def.dataType) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return c.s;
        case ftBoolean: return c.i ? "True" : "False";
        case ftFloat: return vartext::FormatDouble(c.d);
        case ftCurrency:
        case ftBCD: return vartext::FormatCurrency(Currency::FromRaw(c.i));
        case ftDate: return FormatDateTime("dd.mm.yyyy", static_cast<double>(c.i));
        case ftTime: return FormatDateTime("hh:nn:ss", static_cast<double>(c.i) / kMSecsPerDay);
        case ftDateTime: return vartext::FormatDateTimeText(c.d);
        default: return std::to_string(c.i);
    }
}

// Types whose value is a quantity; booleans, dates and texts are left out because a factor means
// nothing to them.
bool Scalable(TFieldType type) {
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint: return true;
        default: return false;
    }
}

// The product is rounded to the four decimals of a Currency, and the result is empty when it does
// not fit one. A money source is first read as Currency, so it is exact to its ten-thousandths
// before the factor applies.
std::optional<Currency> ScaledMoney(const Variant& value, TFieldType source, double factor) {
    const double v =
        (source == ftCurrency || source == ftBCD ? value.ToCurrency().ToDouble() : value.ToDouble()) * factor;
    return Currency::FromDouble(v);
}

// Answers the original value, unscaled, whenever the product does not fit: 30000 times 2 for a
// smallint target gives back 30000. Float targets also carry the rounding to four decimals, so 1
// times 0.33333 gives 0.3333.
Variant Scaled(const Variant& value, TFieldType source, const TFieldDef& target, double factor) {
    const std::optional<Currency> v = ScaledMoney(value, source, factor);
    if (!v) return value;
    Variant made;
    switch (target.dataType) {
        case ftCurrency:
        case ftBCD: made = *v; break;
        case ftFloat: made = v->ToDouble(); break;
        // Halves go away from zero here, so 5 times 0.5 makes 3, unlike the rounding in
        // FromDouble.
        default: made = static_cast<long long>(std::llround(v->ToDouble()));
    }
    try {
        // Called only for its range check; the cell it makes is dropped.
        FromVariant(target, made, "Scaled");
    } catch (const std::exception&) {
        return value;  // out of the target's range
    }
    return made;
}

}  // namespace fieldvalue
