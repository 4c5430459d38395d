#pragma once
// How many decimals an amount needs after conversion at a rate, so that the order window's
// amount edits show the converted amount to its last significant place; and the rate of the
// trading system's currency to the conventional unit, which the trade tables know and hand in
// through a source set at start. User-interface thread only.

#include <cstdint>
#include <functional>

// k := 1 - trunc(log10(10^-d * rate)): k when positive, otherwise d. A rate that is 0,
// negative or not finite (no logarithm exists) gives d.
std::int32_t PriceDigits(std::int32_t d, double rate);
// PriceDigits at the session's price denominator over GetRubUsd(1); d while the denominator
// is not positive.
std::int32_t PriceDigitsRub(std::int32_t d);

// The current trading system's rate to the conventional unit, or defaultRate when there is
// none; defaultRate until a source is set.
double GetRubUsd(double defaultRate);
// The unit that knows the trading systems sets the source; an empty one takes it away.
void SetRubUsdSource(std::function<double(double defaultRate)> source);
