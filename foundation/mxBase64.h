#pragma once
// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, pad "="), for keys, credentials and binary
// settings carried in texts. Bytes are held in std::string.

#include <string>
#include <string_view>

// Four characters per started group of three bytes, padded with "=".
std::string Base64Encode(std::string_view bytes);
// The bytes of a Base64 text; empty text gives no bytes. Raises std::runtime_error
// "Base64: Incorrect string format" when the length is not a multiple of 4, on a character
// outside the alphabet and on "=" anywhere but as the last one or two characters: a damaged
// key or credential must not decode into other bytes.
std::string Base64Decode(std::string_view text);
