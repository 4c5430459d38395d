#pragma once
// Texts of amounts, prices and quantities held as 64-bit integers in 1/10000 units, following the
// trader's view preferences and the values the session took over from its trading system: the
// price denominator, the price decimals and the rate of the conventional unit. The preferences
// and session values are read at each call (user-interface thread); money_format itself reads
// only the rate fallback and the program's separators.

#include <cstdint>
#include <string>

// The core: kind '1' (two decimals within the kopeck limit, none above) or '2' (the caller's
// decimals, fewer for large values); the main part is amount / divisor, the conventional part
// amount / rate, shown in brackets after the main one when both are on. A divisor that is not
// positive counts as 1. Empty for a zero amount.
std::string money_format(char kind, bool showMain, bool showConv, std::int64_t amount, std::int64_t kopeckLimit,
                         double divisor, std::int32_t decimals, bool pad, double rate);
// The amount as the preferences ask, divided by the session's price denominator.
std::string money_to_str(bool pad, std::int64_t amount, double rate);
// A per-unit amount as per lot (lotSize in 1/10000 units) when the preferences show sums per lot;
// raises std::overflow_error when the product leaves the 64-bit range.
std::string money_lot_to_str(std::int64_t amount, std::int64_t lotSize, double rate);
// As money_lot_to_str, divided by denominator (1/10000 units) instead of the session's.
std::string money_lot_denom_to_str(std::int64_t amount, std::int64_t lotSize, double rate, std::int64_t denominator);
// The main part only, in the given kind.
std::string money_to_str_kind(char kind, bool pad, std::int64_t amount);
// rate when positive, else the conventional unit's rate when positive, else the price denominator.
double money_rate_get(double rate);
// A quantity in pieces (quantity / 10000, grouped) and in units of unit (quantity / unit), either
// or both; with neither flag the pieces. A unit that is not positive shows the pieces alone.
std::string summ_with_unit_to_str(bool fourDecimals, bool showPlain, bool showDivided, std::int64_t quantity,
                                  std::int64_t unit);
// True when price is a whole multiple of step (a negative ratio counts as one), adjusted then
// being the price; otherwise false and adjusted the multiple of step below the price, or 0 for a
// step that is not positive.
bool price_step_round(std::int64_t price, std::int64_t step, std::int64_t& adjusted);
// 'I' and the number in characters 9 to 16 of a 16-character code whose last eight characters
// form an integer; 'E' and the code unchanged otherwise.
char schet_code_split(const std::string& code, std::string& text);
