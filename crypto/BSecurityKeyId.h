#pragma once
// Identifier of a signing key in the key store: kind, type, name and number, with the
// text form "kind/type/name/number" (for example "P/R/KTarvo/1").

#include <cstdint>
#include <string>
#include <string_view>

struct BSecurityKeyId {
    char kind = 0;            // 'P' PGP key, 'V' Verba key; 0 in the all-zero identifier
    char type = 0;            // 'R' private key, 'U' public key
    std::string name;         // at most 6 characters (the store's Group column)
    std::int32_t number = 0;  // the store's Nid column

    bool operator==(const BSecurityKeyId&) const = default;
};

// The text split at '/' into kind, type, name and number. The number ends at the text's
// end or at a blank and is -1 when it is not a number; the name is cut to 6 characters.
// A wrong kind or type, an empty name, fewer than four fields or the number 0 give the
// all-zero identifier.
BSecurityKeyId ParseSecurityKeyId(std::string_view text);
// "%s/%s/%s/%d"; the all-zero identifier gives "///0".
std::string FormatSecurityKeyId(const BSecurityKeyId& id);
// Kind 'P' or 'V', type 'R' or 'U', a name and a non-zero number.
bool IsValidSecurityKeyId(const BSecurityKeyId& id);
