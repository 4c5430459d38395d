#pragma once
// Currency arithmetic of the trading-message handlers. Prices, quantities and sums are
// four-decimal values; a product of two goes through a 128-bit intermediate, so that a large
// price times a large quantity is either the right value or an error, never a wrapped one.

#include "platform/Currency.h"

// a × b rounded to four decimals (ties to even, as the runtime's currency arithmetic); raises
// std::overflow_error when the result leaves the 64-bit range.
Currency CurrMul(Currency a, Currency b);
// a + b; raises std::overflow_error when the sum leaves the 64-bit range.
Currency CurrAdd(Currency a, Currency b);
// A real or a date-time as a currency value (× 10000, rounded); raises std::overflow_error for
// NaN, the infinities and values beyond the range.
Currency CurrFromReal(double value);
