#pragma once
// The one codec between the program's UTF-8 texts and the single-byte code pages of
// the wire and of the shared files: 1251 (ANSI) and 866 (OEM). Tables are our own;
// no process-wide locale state is read or changed.

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of code page 1251 to UTF-8. The one byte that 1251 leaves undefined (0x98)
// becomes U+0098, so that every byte string round-trips.
std::string Cp1251ToUtf8(std::string_view bytes);
// UTF-8 to code page 1251; a character the code page lacks becomes '?'.
std::string Utf8ToCp1251(std::string_view text);
// The same pair for the OEM code page 866.
std::string Cp866ToUtf8(std::string_view bytes);
std::string Utf8ToCp866(std::string_view text);

// Whether every character of text exists in code page 1251.
bool FitsCp1251(std::string_view text);

// UTF-8 walking. Utf8Next decodes the code point at pos and moves pos past it; a
// malformed sequence yields U+FFFD and moves one byte, so a walk always ends.
char32_t Utf8Next(std::string_view text, std::size_t& pos);
void Utf8Append(std::string& out, char32_t cp);
std::string Utf8Encode(char32_t cp);
// Number of characters (code points) in text.
std::size_t Utf8Length(std::string_view text);
// Byte offset of the character with the 0-based index chars (text.size() past the end).
std::size_t Utf8Offset(std::string_view text, std::size_t chars);
// The first maxChars characters of text, never cutting a character in two.
std::string Utf8Left(std::string_view text, std::size_t maxChars);

// Case mapping of ASCII and of the Cyrillic letters of code page 1251.
char32_t CharUpper(char32_t cp);
char32_t CharLower(char32_t cp);
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Comparison without regard to case: <0, 0, >0 by upper-cased code points.
int AnsiCompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
