#pragma once
// The values the session takes over from the chosen trading system and the currency reference
// table when the trader's tables are chosen: the price denominator and decimals that the money
// texts use, the base currency and the rates of the conventional unit and of the base currency.
// One program-wide record, written and read on the user-interface thread only.

#include <cstdint>
#include <string>

struct TTorgSessionValues {
    // The price denominator, the trading system's "cen" (1.0 when that is not positive), and
    // its reciprocal; both 0 until a trading system's values are taken over.
    double cen = 0;
    double cen_reciprocal = 0;
    std::int32_t cen_sdel = 0;  // price decimals of the money texts
    std::int32_t cen_sbor = 0;  // fee-price setting
    std::string BASE_VALUT;
    double ue_curs = 0;    // rate of the conventional unit; 0 when the currency table lacks it
    double base_curs = 0;  // rate of the base currency

    // Takes the trading system's "cen": 1.0 when it is not positive; the reciprocal follows.
    void SetCen(double value);
};

TTorgSessionValues& TorgSessionValues();

// The current trading system's price multiplier, its "cen" (1 until a trading system's values
// are taken over): stored prices and money amounts are shown divided by it.
double cen_value();
// Its reciprocal, the money factor: descriptions and exports multiply stored money by it.
double cen_factor();
