#pragma once
// The runtime's text-to-integer conversion, as settings values and command-line numbers
// are written: optional leading blanks and sign, then decimal digits, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X"; nothing may follow. Decimal values must fit
// 32 bits; hexadecimal ones may use all 32 bits (two's complement: "$FFFFFFFF" is -1).

#include <cstdint>
#include <string_view>

bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
