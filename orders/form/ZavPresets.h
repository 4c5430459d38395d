#pragma once
// What a window that opens the order form hands it: the instrument, the operation and type and
// the amounts and terms of the order to start from. The quote windows, the lists, the
// instruments windows and the order templates fill it; the form copies it at opening.

#include <cstdint>
#include <string>

#include "platform/Currency.h"
#include "session/trading/TorgChar.h"
#include "session/trading/ZavTerms.h"

struct TZavPresets : TZavTerms {
    // A new order's terms.
    TZavPresets() : TZavTerms(NewZavTerms()) {}

    TTorgChar session;  // the instrument's session letter
    std::string share;  // empty: no instrument preset
    char tip_op = 's';
    char tip_dop = '6';
    Currency kolich;
    Currency summ;             // taken only when positive
    Currency summ_obr;         // taken only when positive
    std::string brocer2;       // taken only when not empty
    std::int32_t account = 0;  // taken when not negative
    Currency summ_cup;         // taken when not negative
    std::string lots;
    bool nodrob_zav = false;
    std::int32_t reserved = 0;  // carried for the callers; the form does not read it
};

// Back to the defaults above.
void ZavPresetsInit(TZavPresets& presets);
