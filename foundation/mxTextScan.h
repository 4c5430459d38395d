#pragma once
// Low-level scanning shared by the text units (mxStrings, mxNumberText, mxDateText); callers
// elsewhere use the routines of those units instead. Nothing here reads the C locale.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mxtext {

// A blank: up to U+0020 or the no-break space U+00A0.
constexpr bool IsBlank(char32_t c) { return c <= 0x20 || c == 0xA0; }

// The whole text is a decimal integer with an optional sign that fits 32 bits.
bool ParseWholeInt(std::string_view text, std::int32_t& value);

// The C runtime's long-integer parser (strtol) at byte pos: leading white space, an optional
// sign, for base 16 an optional "0x"/"0X", for base 0 the base from the prefix ("0x" 16,
// "0" 8, else 10); bases 2..36 otherwise. The value saturates at the 32-bit limits, as the
// runtime's 32-bit long does. False when no digit follows; else end is the byte after the number.
bool ScanLong(std::string_view text, std::size_t pos, int base, std::int32_t& value, std::size_t& end);

// The C runtime's floating-point parser (strtod with "." as decimal point) at byte pos:
// leading white space, an optional sign, digits with an optional fraction and exponent. Only
// decimal numbers (no "inf", "nan" or hexadecimal forms); a value beyond the double range
// becomes +-infinity or 0 as strtod gives it. False when no number starts there.
bool ScanDouble(std::string_view text, std::size_t pos, double& value, std::size_t& end);

}  // namespace mxtext
