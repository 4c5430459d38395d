/*
 * Turns 64-bit amounts in 1/10000 units into display text. The wrappers read the view preferences
 * and session values, scale the amount to a lot where asked, and pass everything to money_format,
 * which divides in floating point, rounds back to 1/10000 units and builds the main part, the
 * bracketed conventional part or both. The remaining functions stand apart from that path: pieces
 * against units, price steps and account codes.
 */
#include "session/client/money_format.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/CurrencyText.h"
#include "foundation/FormatSettings.h"
#include "foundation/IntText.h"
#include "net/tuz_shared.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/trading/TorgCurrency.h"

namespace {

constexpr std::size_t kAccountChars = 16;
// Zero-based and counted in characters, not bytes: the number starts at the ninth character.
constexpr std::size_t kAccountNumberFrom = 8;
// Values above 10,000 units get their conventional text grouped.
constexpr std::int64_t kConvGroupedAbove = 100'000'000;

// x rounded half away from zero, held to the 64-bit range.
std::int64_t RoundToInt64(double x) {
    // Only NaN differs from itself; it becomes 0.
    if (!(x == x)) return 0;
    // This is 2 to the power 63, the first double beyond the range. The largest 64-bit integer has
    // no exact double, so the limits are tested with >= and <= before llround, whose result is
    // unspecified out of range.
    constexpr double kLimit = 9.2233720368547758e18;
    if (x >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (x <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return std::llround(x);
}

// Kind '2' shows fewer decimals the larger the value, so that long prices stay readable.
std::int32_t CappedDecimals(std::int64_t main, std::int32_t decimals) {
    // Thresholds are in 1/10000 units and run from the largest down, since the first one exceeded
    // decides. A main of 25'000'000 (2,500 units) passes 10'000'000 and gets at most 3 decimals;
    // exactly 10'000 (1 unit) exceeds none and keeps the caller's count.
    struct Cap {
        std::int64_t above;
        std::int32_t most;
    };
    static constexpr Cap kCaps[] = {
        {10'000'000'000, 0}, {1'000'000'000, 1}, {100'000'000, 2}, {10'000'000, 3},
        {1'000'000, 4},      {100'000, 5},       {10'000, 6},
    };
    // Negating in unsigned arithmetic gives the lowest 64-bit value a defined magnitude as well.
    const std::uint64_t size = main < 0 ? 0ull - static_cast<std::uint64_t>(main) : static_cast<std::uint64_t>(main);
    for (const Cap& c : kCaps)
        if (size > static_cast<std::uint64_t>(c.above)) return std::min(decimals, c.most);
    return decimals;
}

// Fills the fraction with zeros up to width digits and never shortens it: with a point as
// separator, "12.5" and width 2 give "12.50".
void Pad(std::string& text, std::int32_t width) {
    const char point = FormatDecimalSeparator();
    std::size_t at = text.find(point);
    if (at == std::string::npos) {
        text.push_back(point);
        at = text.size() - 1;
    }
    const std::size_t want = static_cast<std::size_t>(std::max(width, 0));
    if (text.size() - at - 1 < want) text.append(want - (text.size() - at - 1), '0');
}

double PriceDenominator() { return TorgSessionValues().cen; }

// With per-lot sums off the factor is kScale, that is 1.0, and the amount comes back unchanged.
// With them on, 25'000 (2.5) and a lot of 100'000 (10 pieces) give 250'000 (25).
std::int64_t PerLot(std::int64_t amount, std::int64_t lotSize) {
    const std::int64_t factor = TorgClientParams.summshowlot ? lotSize : Currency::kScale;
    return CurrMul(Currency::FromRaw(amount), Currency::FromRaw(factor)).raw;
}

}  // namespace

std::string money_format(char kind, bool showMain, bool showConv, std::int64_t amount, std::int64_t kopeckLimit,
                         double divisor, std::int32_t decimals, bool pad, double rate) {
    if (amount == 0) return {};
    // Written as a negation so that NaN is replaced too. It must precede the comparison with rate,
    // which needs the divisor really used.
    if (!(divisor > 0)) divisor = 1.0;
    rate = money_rate_get(rate);
    // Equal divisors would print the same value twice, so the conventional part goes. This comes
    // before the next test, so that a caller who asked for that part alone still gets the main
    // one.
    if (rate == divisor) showConv = false;
    if (!showMain && !showConv) showMain = true;
    const double convDivisor = showConv && rate > 0 ? rate : 1.0;

    std::string text;
    if (showMain) {
        const std::int64_t main = RoundToInt64(static_cast<double>(amount) / divisor);
        // The limit is compared with the amount before division. A limit of zero or less keeps the
        // kopecks at every size, and a negative amount is within any positive limit.
        const bool withKopecks = amount <= kopeckLimit || kopeckLimit <= 0;
        std::int32_t padWidth = 0;
        if (kind == '2' && withKopecks) {
            // The cap looks at the divided value: 50'000'000 with divisor 10 is 5'000'000 (500
            // units), so at most 4 decimals remain.
            padWidth = CappedDecimals(main, decimals);
            text = CurrToStrFNoSymbol(TFloatFormat::ffNumber, padWidth, Currency::FromRaw(main));
        } else {
            if (kind != '2') padWidth = 2;
            // The third section serves a main part of zero, which a non-zero amount can still
            // reach: 4 divided by 10 rounds to 0.
            text = FormatCurrNoSymbol(withKopecks && kind != '2' ? ",#.##;;нет" : ",#;;нет", Currency::FromRaw(main));
        }
        // "нет" is a word, not a number to be given decimals.
        if (pad && text != "нет") Pad(text, padWidth);
    }
    if (showConv) {
        // An amount of 900'000'000 at rate 90 gives 10'000'000, or 1,000 units; that is not above
        // the grouping threshold, so it is written ungrouped with two decimals.
        const std::int64_t conv = RoundToInt64(static_cast<double>(amount) / convDivisor);
        const std::string convText = CurrToStrFNoSymbol(
            conv > kConvGroupedAbove ? TFloatFormat::ffNumber : TFloatFormat::ffFixed, 2, Currency::FromRaw(conv));
        text = showMain ? text + " (" + convText + ")" : convText;
    }
    return text;
}

std::string money_to_str(bool pad, std::int64_t amount, double rate) {
    const TTorgClientParams& p = TorgClientParams;
    return money_format('1', p.moneyshowrub, p.moneyshowusd, amount, p.msummext, PriceDenominator(),
                        TorgSessionValues().cen_sdel, pad, rate);
}

std::string money_lot_to_str(std::int64_t amount, std::int64_t lotSize, double rate) {
    return money_to_str(true, PerLot(amount, lotSize), rate);
}

std::string money_lot_denom_to_str(std::int64_t amount, std::int64_t lotSize, double rate, std::int64_t denominator) {
    // A raw denominator of 100'000 divides by 10.0; zero or a negative one falls under
    // money_format's rule and divides by 1.
    const TTorgClientParams& p = TorgClientParams;
    return money_format('1', p.moneyshowrub, p.moneyshowusd, PerLot(amount, lotSize), p.msummext,
                        static_cast<double>(denominator) / Currency::kScale, TorgSessionValues().cen_sdel, true, rate);
}

std::string money_to_str_kind(char kind, bool pad, std::int64_t amount) {
    // The rate of 0 has no effect on the text, because the conventional part is off.
    return money_format(kind, true, false, amount, TorgClientParams.msummext, PriceDenominator(),
                        TorgSessionValues().cen_sdel, pad, 0);
}

double money_rate_get(double rate) {
    if (rate > 0) return rate;
    const TTorgSessionValues& s = TorgSessionValues();
    if (s.ue_curs > 0) return s.ue_curs;
    // Returned unchecked, which is why money_format tests the rate again before dividing by it.
    return s.cen;
}

std::string summ_with_unit_to_str(bool fourDecimals, bool showPlain, bool showDivided, std::int64_t quantity,
                                  std::int64_t unit) {
    if (quantity == 0) return {};
    if (unit <= 0) showDivided = false;
    if (!showPlain && !showDivided) showPlain = true;
    const int digits = fourDecimals ? 4 : 0;
    std::string plain;
    if (showPlain) plain = CurrToStrFNoSymbol(TFloatFormat::ffNumber, digits, Currency::FromRaw(quantity));
    if (!showDivided) return plain;
    // quantity / unit in 1/10000 units, exact in 128 bits and rounded half away from zero.
    const __int128 scaled = static_cast<__int128>(quantity) * Currency::kScale;
    // Half a unit is added away from zero before the truncating division. Quantity 20'000 and unit
    // 30'000: (200'000'000 + 15'000) / 30'000 = 6667, shown as 0.6667 with four decimals.
    const __int128 half = unit / 2;
    const __int128 lots = (scaled >= 0 ? scaled + half : scaled - half) / unit;
    const std::string divided =
        CurrToStrFNoSymbol(TFloatFormat::ffFixed, digits, Currency::FromRaw(static_cast<std::int64_t>(lots)));
    return showPlain ? plain + " (" + divided + ")" : divided;
}

bool price_step_round(std::int64_t price, std::int64_t step, std::int64_t& adjusted) {
    adjusted = 0;
    if (step <= 0) return false;
    // The ratio carries four decimals: price 12'350 and step 500 give 24.7, held as 247'000. Its
    // remainder of 7'000 means no whole multiple, and the adjusted price becomes 500 * 24 =
    // 12'000.
    const std::int64_t ratio = RoundToInt64(static_cast<double>(price) / static_cast<double>(step) * Currency::kScale);
    // A fraction below 0.00001 of a step is below a tenth of the ratio's last place: none at all,
    // or the negative remainder of a negative ratio.
    if (ratio % Currency::kScale <= 0) {
        adjusted = price;
        return true;
    }
    adjusted = step * (ratio / Currency::kScale);
    return false;
}

char schet_code_split(const std::string& code, std::string& text) {
    std::int32_t number = 0;
    if (Utf8Length(code) == kAccountChars) {
        // The offset is in bytes, since characters ahead of the number may take several bytes in
        // UTF-8.
        const std::size_t from = Utf8Offset(code, kAccountNumberFrom);
        // The parsed value is only a test; the text returned comes from tuz_number_part.
        if (TryStrToInt(std::string_view(code).substr(from), number)) {
            text = tuz_number_part(code);
            return 'I';
        }
    }
    text = code;
    return 'E';
}
