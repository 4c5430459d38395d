/*
 * Turns the text "kind/type/name/number" into a key identifier and back. Parsing first splits the
 * text, then checks the kind, type and name, and reads the number last; a failed check gives the
 * all-zero identifier, so no half-filled one comes back. Formatting writes the fields as they are
 * without checking them, and the validity test applies the parser's conditions to an identifier
 * made elsewhere.
 */
#include "crypto/BSecurityKeyId.h"

#include "platform/TextCodec.h"

#include <charconv>

namespace {

constexpr std::size_t kNameChars = 6;

// A blank is any character up to code 32 or the no-break space.
std::size_t FirstBlank(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = pos;
        const char32_t cp = Utf8Next(s, pos);
        if (cp <= 32 || cp == 0xA0) return at;
    }
    return s.size();
}

// Decimal with an optional sign; -1 for anything else, as the store has always read it.
std::int32_t ReadNumber(std::string_view s) {
    // from_chars takes a leading '-' but not a '+', so the plus is removed here; "+-5" is refused,
    // since it would otherwise read as -5.
    const bool plus = !s.empty() && s[0] == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty() || (plus && s[0] == '-')) return -1;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() ? v : -1;
}

}  // namespace

BSecurityKeyId ParseSecurityKeyId(std::string_view text) {
    std::string_view fields[4];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) return {};
        fields[i] = text.substr(start, slash - start);
        start = slash + 1;
    }
    // The last field is all the remaining text, so "P/R/KTarvo/1/2" leaves "1/2", which reads as
    // -1 and is kept as the number.
    fields[3] = text.substr(start);
    fields[3] = fields[3].substr(0, FirstBlank(fields[3]));

    BSecurityKeyId id;
    if (fields[0].empty() || (fields[0][0] != 'P' && fields[0][0] != 'V')) return {};
    if (fields[1].empty() || (fields[1][0] != 'R' && fields[1][0] != 'U')) return {};
    if (fields[2].empty()) return {};
    id.kind = fields[0][0];
    id.type = fields[1][0];
    id.name = Utf8Left(fields[2], kNameChars);
    id.number = ReadNumber(fields[3]);
    if (id.number == 0) return {};
    return id;
}

std::string FormatSecurityKeyId(const BSecurityKeyId& id) {
    std::string out;
    if (id.kind) out += id.kind;
    out += '/';
    if (id.type) out += id.type;
    out += '/';
    out += id.name;
    out += '/';
    out += std::to_string(id.number);
    return out;
}

bool IsValidSecurityKeyId(const BSecurityKeyId& id) {
    return (id.kind == 'P' || id.kind == 'V') && (id.type == 'R' || id.type == 'U') && !id.name.empty() &&
           id.number != 0;
}
