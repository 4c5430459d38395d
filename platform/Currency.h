#pragma once
// Fixed-point money: a 64-bit count of ten-thousandths, as prices, sums and quantities
// are kept everywhere in the program (four decimals).

#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>

struct Currency {
    std::int64_t raw = 0;  // value * 10000

    static constexpr std::int64_t kScale = 10000;

    static constexpr Currency FromRaw(std::int64_t r) { return Currency{r}; }
    static constexpr Currency FromInt(std::int64_t units) { return Currency{units * kScale}; }
    // Rounds to the nearest ten-thousandth (ties to even, as the runtime's conversion);
    // nothing for NaN, infinities and values outside the 64-bit range.
    static std::optional<Currency> FromDouble(double v) {
        const double scaled = std::nearbyint(v * kScale);
        if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18)
            return std::nullopt;
        return Currency{static_cast<std::int64_t>(scaled)};
    }
    constexpr double ToDouble() const { return static_cast<double>(raw) / kScale; }

    constexpr auto operator<=>(const Currency&) const = default;
};
