#pragma once
// Numbers as text: scanning integers and floats out of a text, decimal-separator
// normalisation, text to float and currency, and the "port with TLS letter" form of the
// server lists. Locale-independent: the only separator consulted is the program's own
// (FormatDecimalSeparator); the C locale is never read. Positions are 0-based (start) or
// 1-based (reported) BYTE offsets, as the header mxStrings.h explains.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/mxTypes.h"
#include "platform/Currency.h"

// Decimal text of an integer.
std::string IntToText(std::int64_t value);

// Every integer found scanning from the 0-based byte position start with the C runtime's
// long-integer rules in base (leading white space, sign, "0x" for base 16, base 0 decides by
// prefix; values saturate at the 32-bit limits). After a number the next character is
// skipped; a position where no number starts is skipped. Resets the array; answers the count.
int ParseInts(std::string_view text, TIntArray& values, int base, int start);
// The first two numbers found the same way with the C runtime's floating-point rules
// (decimal point "."); answers 0, 1 or 2. Outputs not found are 0.
int ParseFloats(std::string_view text, double& first, double& second, int start);

// Every "." and "," replaced by the program's decimal separator.
std::string NormalizeDecimalSeparator(std::string_view text);
// Text to number with either "." or "," as decimal separator (leading and trailing blanks
// allowed, optional exponent). Raise std::runtime_error on a text that is no number.
double TextToFloat(std::string_view text);
// Exact decimal conversion to four decimals (further digits rounded half to even).
Currency TextToCurr(std::string_view text);
// The same, def for a text that is no currency value.
Currency TextToCurrDef(std::string_view text, Currency def);

// Prepares a number text from a settings file: drops blanks (up to U+0020 and U+00A0), turns
// "," and "." into the program's decimal separator, Latin or Cyrillic е into "e" and Latin or
// Cyrillic Е into "E". Reports the 1-based byte positions of the first separator and the
// first exponent letter in the result (0 when none).
void NormalizeNumberText(std::string& text, int& separatorPos, int& exponentPos);

// A port with an optional TLS letter "S"/"s" as its last or else its first character
// ("443s", "S443"); the rest, trimmed, must be a decimal integer. True only for a port of
// 1 to 65535; otherwise port 0 and ssl false.
bool ParsePortSSL(std::string_view text, int& port, bool& ssl);
