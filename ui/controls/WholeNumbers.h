#pragma once
// Quantities, amounts, rates and lots as a trader reads them: the whole value, never cut to a few
// significant digits nor put in exponent form (a package of 1 575 000 is not "1.575e+06", 1 234 567
// keeps its last digits), the integer part grouped in threes by the program's thousands separator,
// the decimals after the program's decimal separator, trailing zeros dropped.

#include <string>

#include "platform/Currency.h"

// Up to the value's four decimals.
std::string WholeNumberText(Currency value);
// Up to 15 significant digits, as many as a double carries, so that what a computation adds
// below them (10 % read as 10.000000000000002) is not shown; empty for a value that is not finite.
std::string WholeNumberText(double value);
