#pragma once
// Conversions of one field's value between its cell, the variant, texts and the plain
// C++ types, with the range of each field type checked. Failures raise
// std::runtime_error led by the given place.

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "platform/dataset/FieldDefs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fieldvalue {

Cell FromVariant(const TFieldDef& def, const Variant& v, const char* place);
// Texts are cut to a string field's size; an empty text makes other types null.
Cell FromText(const TFieldDef& def, std::string_view text, const char* place);
Cell FromInt64(const TFieldDef& def, std::int64_t v, const char* place);
Cell FromDouble(const TFieldDef& def, double v, const char* place);
Cell FromCurrency(const TFieldDef& def, Currency v, const char* place);
Cell FromBool(const TFieldDef& def, bool v, const char* place);
Cell FromDateTime(const TFieldDef& def, TDateTime v, const char* place);

Variant ToVariant(const TFieldDef& def, const Cell& c);
// The field's text: numbers with '.', dates as dd.mm.yyyy, times as hh:nn:ss.
std::string ToText(const TFieldDef& def, const Cell& c);

// Whether a field of the type holds a number that Scaled multiplies.
bool Scalable(TFieldType type);
// A value (not null) of a number field of type source times factor, kept to money's four
// decimals; nothing when that does not compute.
std::optional<Currency> ScaledMoney(const Variant& value, TFieldType source, double factor);
// The same as a value for a field target: money in its kind, rounded for integers; the value as
// it is when it does not compute or does not fit target.
Variant Scaled(const Variant& value, TFieldType source, const TFieldDef& target, double factor);

}  // namespace fieldvalue
