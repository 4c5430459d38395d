#pragma once
// Reading the "~" fields of a trading message's body: numbers are decimal text, with '.' or ','
// as the decimal separator; a text that is no number raises, naming it, and the dispatch logs
// the failure.

#include <cstdint>
#include <string_view>

#include "platform/Currency.h"

// Four-decimal value; raises for a text that is none.
Currency TorgCurr(std::string_view text);
// Floating point; raises for a text that is none.
double TorgReal(std::string_view text);
// A whole decimal number; raises for a text that is none.
std::int32_t TorgInt(std::string_view text);
