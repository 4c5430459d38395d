/*
 * Multiplies, adds and converts four-decimal money held as scaled 64-bit integers, throwing
 * std::overflow_error instead of returning a wrapped or cut-off amount.
 */
#include "session/trading/TorgCurrency.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

Currency CurrMul(Currency a, Currency b) {
    const __int128 product = static_cast<__int128>(a.raw) * b.raw;
    __int128 quotient = product / Currency::kScale;
    const __int128 remainder = product % Currency::kScale;
    const __int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
    // Only an odd quotient moves on a tie: raw 3 × 5000 = 15000 gives 1 and becomes 2, while raw 1
    // × 5000 stays 0. The sign is taken from product, since a quotient of 0 has lost it.
    if (twice > Currency::kScale || (twice == Currency::kScale && (quotient & 1) != 0))
        quotient += product < 0 ? -1 : 1;
    if (quotient > std::numeric_limits<std::int64_t>::max() || quotient < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("переполнение денежной величины при умножении");
    return Currency::FromRaw(static_cast<std::int64_t>(quotient));
}

Currency CurrAdd(Currency a, Currency b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a.raw, b.raw, &sum))
        throw std::overflow_error("переполнение денежной величины при сложении");
    return Currency::FromRaw(sum);
}

Currency CurrFromReal(double value) {
    const std::optional<Currency> c = Currency::FromDouble(value);
    if (!c) throw std::overflow_error("число вне диапазона денежной величины");
    return *c;
}
