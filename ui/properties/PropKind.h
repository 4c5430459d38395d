#pragma once
// The kinds of a typed property: their names as the property-list files write them, and the
// variant type code that each kind's value is converted to when a caller asks for it.

#include <cstdint>
#include <string_view>

enum TmxPropKind : std::uint8_t {
    pkUnknown,
    pkAlias,
    pkString,
    pkTablename,
    pkFile,
    pkRelativeFile,
    pkAliasFile,
    pkAliasRelativeFile,
    pkFolder,
    pkRelativeFolder,
    pkBoolean,
    pkInteger,
    pkDouble,
    pkColor,
    pkFont,
    pkFontName,
    pkFontCharset,
    pkDate,
    pkDateX,
    pkTime,
    pkTimes,
    pkAliasField,
    pkSQuotedAliasField,
    pkDQuotedAliasField,
    pkStringField,
    pkIntegerField,
    pkDoubleField,
    pkDateField,
    pkTimeField,
    pkDateTimeField,
    pkCombo,
    pkAliasCombo,
    pkLast,
};

// Variant type codes of the kinds' values.
constexpr std::uint16_t varInteger = 3;
constexpr std::uint16_t varDouble = 5;
constexpr std::uint16_t varDate = 7;
constexpr std::uint16_t varBoolean = 11;
constexpr std::uint16_t varUnknown = 13;
constexpr std::uint16_t varString = 256;
constexpr std::uint16_t varAny = 257;

// "pkString" for pkString; empty for a value outside the enumeration.
std::string_view PropKindName(TmxPropKind kind);
// The kind of a name, without regard to case; false when the name is none of them.
bool PropKindFromName(std::string_view name, TmxPropKind& kind);
std::uint16_t PropKindVarType(TmxPropKind kind);

// The field-bound kinds pkAliasField .. pkDateTimeField.
constexpr bool IsFieldKind(TmxPropKind kind) { return kind >= pkAliasField && kind <= pkDateTimeField; }
constexpr bool IsComboKind(TmxPropKind kind) { return kind == pkCombo || kind == pkAliasCombo; }
