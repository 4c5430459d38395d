// The names and variant types of the property kinds.

#include "ui/properties/PropKind.h"

#include <array>

#include "platform/TextCodec.h"

namespace {

// Gives each property kind its name, finds a kind by name and tells which variant type its value
// has. The name table is indexed by the kind's number, so its order must follow the enumeration,
// and a new kind needs its name at the same position.
constexpr std::array<std::string_view, pkLast + 1> kNames = {
    "pkUnknown",
    "pkAlias",
    "pkString",
    "pkTablename",
    "pkFile",
    "pkRelativeFile",
    "pkAliasFile",
    "pkAliasRelativeFile",
    "pkFolder",
    "pkRelativeFolder",
    "pkBoolean",
    "pkInteger",
    "pkDouble",
    "pkColor",
    "pkFont",
    "pkFontName",
    "pkFontCharset",
    "pkDate",
    "pkDateX",
    "pkTime",
    "pkTimes",
    "pkAliasField",
    "pkSQuotedAliasField",
    "pkDQuotedAliasField",
    "pkStringField",
    "pkIntegerField",
    "pkDoubleField",
    "pkDateField",
    "pkTimeField",
    "pkDateTimeField",
    "pkCombo",
    "pkAliasCombo",
    "pkLast",
};

}  // namespace

// A number beyond pkLast gives an empty name and does not read past the table.
std::string_view PropKindName(TmxPropKind kind) { return kind <= pkLast ? kNames[kind] : std::string_view{}; }

bool PropKindFromName(std::string_view name, TmxPropKind& kind) {
    // The search covers the whole table, so "pkUnknown" and "pkLast" are accepted as well. For an
    // unknown name kind stays unchanged.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (SameText(name, kNames[i])) {
            kind = static_cast<TmxPropKind>(i);
            return true;
        }
    }
    return false;
}

std::uint16_t PropKindVarType(TmxPropKind kind) {
    switch (kind) {
        case pkUnknown: return varUnknown;
        case pkBoolean: return varBoolean;
        case pkInteger:
        case pkFontCharset: return varInteger;
        case pkDouble: return varDouble;
        case pkColor:
        case pkFont:
        case pkLast: return varAny;
        case pkDate:
        case pkTime:
        case pkTimes: return varDate;
        // File, folder, alias and combo kinds are held as text, and so are pkDateX and the field
        // kinds, pkIntegerField and pkDateField included.
        default: return varString;
    }
}
