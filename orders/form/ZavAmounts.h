#pragma once
// The order form's units: the form shows quantities in lots, prices divided by the trading
// system's price multiplier (per lot when the trader asks for it and the instrument is a good)
// and in a second currency, while the order holds currency values in the trading system's
// internal units. These routines convert between the two, find the decimals the price edits
// need, test a price against the instrument's step and say how far one arrow press moves.
// They read nothing but their arguments.

#include <QChar>

#include <cstdint>
#include <optional>

#include "platform/Currency.h"

class TShareData;

// The instrument as the conversions see it; the default is "no instrument".
struct TZavUnits {
    bool hasShare = false;
    bool isObject = false;  // a trading object: its quantity is always 1
    bool perLot = false;    // prices shown per lot
    bool flot = false;      // the quantity counts in lots (4 decimals in the edit)
    Currency lot;
    double multiplier = 1;  // cen_value
    double step = 0;        // c_chag, in internal units
};

// The units of an instrument (none for nullptr): prices per lot when summshowlot is on and the
// instrument is a good; a multiplier that is not positive counts as 1.
TZavUnits ZavUnitsOf(const TShareData* share, bool summshowlot, double multiplier);

// The quantity edit's value: lots; 1 for a trading object; without an instrument the raw value.
double ZavShownKolich(const TZavUnits& u, Currency kolich);
// kolich of lots typed; nothing when it leaves the currency range or the lot is not positive.
std::optional<Currency> ZavKolichFromShown(const TZavUnits& u, double lots);
// The price edit's value of a price (the reverse price converts alike).
double ZavShownSumm(const TZavUnits& u, Currency summ);
// The price of a value typed; nothing when it leaves the currency range.
std::optional<Currency> ZavSummFromShown(const TZavUnits& u, double shown);

// The step in 1/10000 units; 0 or less means the instrument sets no step.
std::int64_t ZavStepRaw(const TZavUnits& u);
// True when summ lies on the step, or the instrument has none. Otherwise false and corrected
// the next lower multiple of the step.
bool ZavPriceOnStep(const TZavUnits& u, Currency summ, Currency& corrected);
// How far one price arrow moves the price edit: one step (times the lot per lot) divided by the
// multiplier; without a step one hundredth.
double ZavShownPriceStep(const TZavUnits& u);

// Decimals of the price edits: the places of the shown step written with six decimals up to
// its last non-zero one; 2 without an instrument.
int ZavPriceDigits(const TZavUnits& u);
// The decimals an opening gives the price edits before the order is shown: the integer part of
// -log10(step / multiplier) (plus 1/10000), 0 when that logarithm is positive; none without a
// step.
std::optional<int> ZavLoadPriceDigits(const TZavUnits& u);

// A key typed into the note or the extra terms: '"' and '\'' become '`'; with the trading
// system's message-quote characters (quotes set) either of them is dropped; otherwise ';'
// becomes ','. A dropped key is QChar().
void ZavTextKeyPress(QChar& key, bool quotes, char32_t opening, char32_t closing);
