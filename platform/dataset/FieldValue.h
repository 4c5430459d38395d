#pragma once
// Conversions of one field's value between its cell, the variant, texts and the plain
// C++ types, with the range of each field type checked. Failures raise
// std::runtime_error led by the given place.

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "platform/dataset/FieldDefs.h"

#include <cstdint>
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

}  // namespace fieldvalue
