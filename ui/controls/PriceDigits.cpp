/*
 * Derives the number of decimals from the size that one unit of the last place has after
 * conversion; the rate comes from a replaceable source.
 */
#include "ui/controls/PriceDigits.h"

#include <cmath>
#include <utility>

#include "session/client/TTorgSessionValues.h"

namespace {

std::function<double(double)>& RubUsdSource() {
    static std::function<double(double)> source;
    return source;
}

}  // namespace

std::int32_t PriceDigits(std::int32_t d, double rate) {
    const double scaled = std::pow(10.0, -static_cast<double>(d)) * rate;
    // log10 of 0, of a negative value or of infinity has no whole part to take.
    if (!std::isfinite(scaled) || !(scaled > 0)) return d;
    // For d 2 and rate 0.5, log10(0.005) is about -2.3, cut to -2, so k is 3. For d 0 and rate
    // 100, k is -1 and d is returned.
    const std::int32_t k = 1 - static_cast<std::int32_t>(std::trunc(std::log10(scaled)));
    return k > 0 ? k : d;
}

std::int32_t PriceDigitsRub(std::int32_t d) {
    const double cen = TorgSessionValues().cen;
    if (!(cen > 0)) return d;
    // A source rate of 0 makes the quotient infinite, for which PriceDigits returns d.
    return PriceDigits(d, cen / GetRubUsd(1));
}

double GetRubUsd(double defaultRate) {
    const auto& source = RubUsdSource();
    return source ? source(defaultRate) : defaultRate;
}

void SetRubUsdSource(std::function<double(double)> source) { RubUsdSource() = std::move(source); }
