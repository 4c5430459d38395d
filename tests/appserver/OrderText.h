#pragma once
// The argument texts of the order procedures as the test server reads them, apart from the
// terminal's writer: values joined by ",", texts and letters in apostrophes (an apostrophe inside
// is not doubled, so a text runs to the next one), numbers plain with '.' before the decimals.
//
// The placing or change of an order carries 24 values, in this order and of these kinds
// (t text, c amount with up to four decimals, i integer):
//
//   zav t, subclient t, share t, session t, tip_op t, kolich c, rsumm c, tip_dop t, prim t,
//   zlocked i, summ_obr c, brocer2 t, account i, brocer_client i, summ_cup c, c_reg t,
//   c_st_pos t, c_st_opl t, c_dop t, c_sr_pos i, c_sr_opl i, lots t, nodrob_zav i, reserved t
//
// The deletion carries one: the order's number as a text. Faults are Russian texts for the
// caller's answer.

#include "tests/appserver/OrderBook.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

// The order number of an order that is not placed yet.
inline constexpr char kNewOrderNumber[] = "000/000/00000000";

struct OrderText {
    std::string zav;
    std::string subclient;
    std::string share;
    std::string session;
    std::string tip_op;
    Amount kolich = 0;
    Amount rsumm = 0;
    std::string tip_dop;
    std::string prim;
    std::int64_t zlocked = 0;
    Amount summ_obr = 0;
    std::string brocer2;
    std::int64_t account = 0;
    std::int64_t brocer_client = 0;
    Amount summ_cup = 0;
    std::string c_reg;
    std::string c_st_pos;
    std::string c_st_opl;
    std::string c_dop;
    std::int64_t c_sr_pos = 0;
    std::int64_t c_sr_opl = 0;
    std::string lots;
    std::int64_t nodrob_zav = 0;
    std::string reserved;
};

// False, with the fault, for a text that is not 24 values of their kinds.
bool ParseOrderText(std::string_view text, OrderText& order, std::string& fault);
// False, with the fault, for a text that is not one text value.
bool ParseDeleteText(std::string_view text, std::string& zav, std::string& fault);

// The values of a text of the kinds given, one letter each ('t' text, 'c' amount, 'i' integer),
// each as its text (amounts as AmountText); false, with the fault naming the value by its place,
// for a text of other values. The off-exchange deals' procedures carry:
//
//   registration (23): sdel t, vdoc t, sale_name t, csale_name t, csale_inn t, bsale_name t,
//     bsale_inn t, share t, c_bazz t, c_zavz t, c_gruz t, valut t, c_unit t, kolich c, summ c,
//     summ_zg c, summ_gb c, c_sr_pos i, num_dog t, s_dat_dog t, num_dop t, s_dat_dop t,
//     s_c_dt_pos t
//   cancellation (3): sdel t, num_can t, s_dat_can t
//   deletion (1): sdel t
bool ParseValues(std::string_view text, std::string_view kinds, std::vector<std::string>& values, std::string& fault);

// "-12.5" and the like, up to four decimals; false for anything else.
bool ParseAmount(std::string_view text, Amount& amount);
// The shortest decimal text of an amount: "100", "99.5", "-0.0001".
std::string AmountText(Amount amount);

}  // namespace appserver
