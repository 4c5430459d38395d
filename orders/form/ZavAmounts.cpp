/*
 * Converts amounts between the order's internal units and the order form's edits. Prices pass
 * through one factor, PriceScale, in both directions, so showing and reading a price undo each
 * other; quantities go through the lot instead. The step routines work on whole 1/10000 units to
 * keep the step test free of binary fractions, and the decimals of the edits are derived from the
 * step as shown.
 */
#include "orders/form/ZavAmounts.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "session/client/money_format.h"
#include "session/trading/TShareData.h"

TZavUnits ZavUnitsOf(const TShareData* share, bool summshowlot, double multiplier) {
    TZavUnits u;
    u.multiplier = multiplier > 0 ? multiplier : 1;
    if (share == nullptr) return u;
    u.hasShare = true;
    u.isObject = share->is_object;
    u.perLot = summshowlot && !share->is_object;
    u.flot = share->flot;
    u.lot = share->lot;
    u.step = share->c_chag;
    return u;
}

namespace {

double LotUnits(const TZavUnits& u) { return u.lot.ToDouble(); }

// The factor between a price per unit in internal units and the edit's value.
double PriceScale(const TZavUnits& u) {
    // Multiplied when a price is shown, divided when it is read. With a lot of 10 and a multiplier
    // of 100, per lot, the factor is 0.1: a price of 500 shows as 50, and 50 typed gives 500
    // again.
    if (!u.hasShare) return 1;
    return (u.perLot ? LotUnits(u) : 1.0) / u.multiplier;
}

}  // namespace

double ZavShownKolich(const TZavUnits& u, Currency kolich) {
    if (!u.hasShare) return kolich.ToDouble();
    if (u.isObject) return 1;
    if (u.lot.raw <= 0) return 0;
    return kolich.ToDouble() / LotUnits(u);
}

std::optional<Currency> ZavKolichFromShown(const TZavUnits& u, double lots) {
    if (!u.hasShare) return Currency::FromDouble(lots);
    if (u.isObject) return Currency::FromInt(1);
    if (u.lot.raw <= 0) return std::nullopt;
    return Currency::FromDouble(lots * LotUnits(u));
}

double ZavShownSumm(const TZavUnits& u, Currency summ) { return summ.ToDouble() * PriceScale(u); }

std::optional<Currency> ZavSummFromShown(const TZavUnits& u, double shown) {
    const double scale = PriceScale(u);
    // A lot of zero makes the per-lot factor zero, and the division below would not give a price.
    if (scale <= 0) return std::nullopt;
    return Currency::FromDouble(shown / scale);
}

std::int64_t ZavStepRaw(const TZavUnits& u) {
    if (!u.hasShare || !std::isfinite(u.step)) return 0;
    // Rounded, not cut: a step of 0.05 becomes 500 even if the product falls just below it.
    return std::llround(u.step * Currency::kScale);
}

bool ZavPriceOnStep(const TZavUnits& u, Currency summ, Currency& corrected) {
    corrected = summ;
    const std::int64_t step = ZavStepRaw(u);
    if (step <= 0) return true;  // an instrument without a step constrains no price
    std::int64_t adjusted = 0;
    const bool on = price_step_round(summ.raw, step, adjusted);
    corrected = Currency::FromRaw(adjusted);
    return on;
}

double ZavShownPriceStep(const TZavUnits& u) {
    const std::int64_t step = ZavStepRaw(u);
    // Without a step the arrows move by a hundredth of the multiplier in internal units.
    if (step <= 0) return u.multiplier / 100 * PriceScale(u);
    return static_cast<double>(step) / Currency::kScale * PriceScale(u);
}

int ZavPriceDigits(const TZavUnits& u) {
    if (!u.hasShare) return 2;
    const std::int64_t step = ZavStepRaw(u);
    if (step <= 0) return 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", ZavShownPriceStep(u));
    const std::string s = text;
    const std::size_t dot = s.find('.');
    if (dot == std::string::npos) return 0;
    const std::size_t last = s.find_last_not_of('0');
    // A shown step of 0.25 is written "0.250000": the point is at index 1, the last non-zero digit
    // at 3, so two decimals. A step of 5 leaves the point itself last and gives none.
    return last == std::string::npos || last <= dot ? 0 : static_cast<int>(last - dot);
}

std::optional<int> ZavLoadPriceDigits(const TZavUnits& u) {
    const std::int64_t step = ZavStepRaw(u);
    if (step <= 0) return std::nullopt;
    const double lg = std::log10(static_cast<double>(step) / Currency::kScale / u.multiplier);
    if (lg > 0) return 0;
    // The small addend keeps a logarithm that comes out just under a whole number from losing a
    // decimal: 1.99999 still gives 2. A step of 0.05 at multiplier 1 gives -log10 of about 1.3 and
    // so 1.
    return static_cast<int>(-lg + 1e-4);
}

void ZavTextKeyPress(QChar& key, bool quotes, char32_t opening, char32_t closing) {
    if (key == QChar('"') || key == QChar('\'')) {
        key = QChar('`');
        return;
    }
    if (quotes) {
        if (key.unicode() == opening || key.unicode() == closing) key = QChar();
        return;
    }
    if (key == QChar(';')) key = QChar(',');
}
