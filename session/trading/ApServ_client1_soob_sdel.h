#pragma once
// The deal handler (letter S): the deal goes into the deal table its message type names; a deal
// of the user's own goes into the own-deal mirror tor_tab_sdel once (the counterparty's side
// removed unless the type keeps both), and deals of types '1' and '6' update the instrument's
// deal statistics in tor_tab_share. Tables are taken one after another, never two at once.
//
// User-interface thread only.

#include <string>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "session/trading/ApServ_client1.h"

// One deal as read from its message.
struct Tlocsdel_KVR {
    std::string sdel;  // deal number
    std::string share;
    TTorgChar session = TTorgChar::Ascii(' ');  // its first character; a blank when blank
    std::string mnem;
    Currency summ;  // price
    std::string valut;
    Currency kolich;                        // quantity
    Currency summp;                         // summ × kolich
    TTorgChar tip = TTorgChar::Ascii(' ');  // deal type: the first character; a blank when blank
    TDateTime dat = 0;
    Currency summ_cup;
    std::string zsale, bsale, csale;  // seller's order, participant, client
    std::string zbuy, bbuy, cbuy;     // buyer's
};

void ApServ_client1_soob_S(const TTorgSoob& m);
void ApServ_client1_soob_S_int_comm(const std::string& service, const TApServ_soob_item& soob, const std::string& body,
                                    TApserv_internal_data_item& torg);
