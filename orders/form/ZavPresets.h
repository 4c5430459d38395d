#pragma once
// What a window that opens the order form hands it: the instrument, the operation and type and
// the amounts and terms of the order to start from. The quote windows, the lists, the
// instruments windows and the order templates fill it; the form copies it at opening.

#include <cstdint>
#include <string>

#include "platform/Currency.h"
#include "session/trading/TorgChar.h"

struct TZavPresets {
    TTorgChar session;  // the instrument's session letter
    std::string share;  // empty: no instrument preset
    char tip_op = 's';
    char tip_dop = '6';
    Currency kolich;
    Currency summ;      // taken only when positive
    Currency summ_obr;  // taken only when positive
    std::string brocer2;  // taken only when not empty
    std::int32_t account = 0;  // taken when not negative
    Currency summ_cup;         // taken when not negative
    std::string c_reg;
    std::string c_st_pos = "01";
    std::string c_st_opl = "01";
    std::int32_t c_sr_pos = 0;
    std::int32_t c_sr_opl = 0;
    std::string c_dop;
    std::string lots;
    bool nodrob_zav = false;
    std::int32_t reserved = 0;  // carried for the callers; the form does not read it
};

// Back to the defaults above.
void ZavPresetsInit(TZavPresets& presets);
