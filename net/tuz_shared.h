#pragma once
// Small routines shared by the link and the session layer: blank tests, the two message boxes,
// a delimiter split and a bit test.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/mxTypes.h"

// Whether s is empty once blanks and control characters are trimmed from both ends.
bool tuz_str_empty(std::string_view s);
// The same for an 18-byte address-name field of a record (a length byte and the characters).
bool tuz_shortstr_empty(std::span<const std::uint8_t> field);
// Trims s in place; answers its new length in characters.
int tuz_trim_len(std::string& s);

// An information box with an OK button (a blank caption becomes "Информация"), logged.
void tuz_info_box(const std::string& caption, const std::string& text);
// A question with Yes and No, logged; true when Yes is chosen.
bool tuz_yes_no_box(const std::string& caption, const std::string& text);

// The pieces of text from the 1-based character position start: each character of delimiters
// ends a piece and is dropped, the last character ends the last piece. Two adjacent delimiters
// give an empty piece, a trailing delimiter gives none. A delimiters of exactly one blank
// means ",".
TStrArray tuz_split(std::string_view text, std::string_view delimiters, int start);
// The number in characters 9 to 16 of text, in decimal; "0" when they are not a number, empty
// for a blank text.
std::string tuz_number_part(std::string_view text);
// Bit n (0..255) of an array of 32-bit words: bit n mod 32 of word n div 32; false for a bit
// that the array does not hold.
bool tuz_bit_test(int n, std::span<const std::uint32_t> words);
