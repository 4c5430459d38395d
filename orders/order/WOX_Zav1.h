#pragma once
// The order object: one order of the user's participant as the order form, the templates and the
// lists handle it. It reads and checks a row of the local order table tor_tab_zav, takes its
// defaults for a new order, and sends a new or changed order as one signed call of
// "art_sp_zavedit_broc", then waits until the local order table shows the result. Beside it the
// routines on order numbers: the signed deletion, an unsigned administrative call, and the wait
// for the local row itself. Every failure is a Russian text, returned or shown in a warning;
// nothing raises. User-interface thread only: the waits pump the message loop, so a caller that
// can be re-entered guards itself (the order form disables its write action while a send runs).

#include <cstdint>
#include <string>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "session/trading/TorgChar.h"
#include "session/trading/ZavTerms.h"

class TClientDataSet;
class TShareData;

// The order number of an order not yet placed.
inline constexpr char kNewZavNumber[] = "000/000/00000000";

class TWOXZav : public TZavTerms {
public:
    // With the defaults of Clear.
    TWOXZav();
    // Empty number; participant and trader of the main window's trading system; state 'W'; the
    // first own-list client, else the participant itself; type '6', sale; every amount 0; terms
    // "01"; no default clearing account (-1).
    void Clear();
    // Reads the current row of an order dataset (a clone of tor_tab_zav); error is empty on
    // success, otherwise the first check that failed.
    void ReadFromDataSet(TClientDataSet& dataSet, std::string& error);
    // The clearing account of participant, client and session (-1 when none).
    void FindDefaultAccount();
    // Prepares a new order of the instrument: its session and share, the price at the bound of
    // the side cut down to the price step; false without an instrument.
    bool SetFromPresets(const TShareData* share);
    // Places or changes the order; success is a non-empty order number. state is the letter the
    // server answered. Failures are shown in a warning (but the forced end of the request).
    void SendZav(char& stateOut, std::string& zavOut);
    // The 24 values of the order call; false, with the field named in error, when a quoted value
    // holds an apostrophe or a character that code page 1251 lacks.
    bool ArgsText(std::string& text, std::string& error) const;

    std::string zav;
    std::string brocer;
    std::string brocer2;
    std::int32_t trader = 0;
    char state = 'W';
    std::string subclient;
    std::string share;
    TTorgChar session;
    char tip_op = 's';
    Currency kolich;
    Currency summ;
    Currency summ_obr;
    char tip_dop = '6';
    std::string prim;
    std::uint8_t zlocked = 0;
    Currency kolich_ob;
    std::int32_t account = 0;
    std::int32_t defaultAccount = -1;
    Currency rsumm;
    std::int32_t brocer_client = 0;
    Currency summ_cup;
    std::string lots;
    bool nodrob_zav = false;
    std::int32_t shlot_num = 0;
    std::string reserved;  // never set; always sent empty
};

// Signed call of "tor_sp_zavs_broc_delete" for the order, then the wait until its local row is
// withdrawn ('n'). confirm asks the user first; quiet shows no warning. False, with error, on
// failure or refusal.
bool DeleteZavByNum(const std::string& zav, const std::string& priceText, const std::string& quantityText,
                    std::string& error, bool quiet, bool confirm);
// Unsigned call of any named administrative procedure with the argument text; a failure is
// shown in a warning.
bool TraderClientAdminProc(const std::string& name, const std::string& args);
// Waits, a look-up every 100 ms, until the local row of the order shows a change: its updated
// flag (consumed), any row when changeTime is 0, a later change time, or a final state. Then
// changeTime is the row's change time and result "ZS:" and the state for a final one. False
// with result "TOU" after 40 s, when the link is down or the user stops the wait window (shown
// after 5 s); false without a result when there is no order table.
bool SynchroZavData(const std::string& zav, TDateTime& changeTime, std::string& result);
// A deal of the local deal table names the order as seller's or buyer's.
bool ZavHasDeal(const std::string& zav);
// Quotes and apostrophes become the typographic closing double quote, grave accents the opening
// single quote, semicolons commas: the server's argument text cannot carry them.
void ZavTextClean(std::string& text);
