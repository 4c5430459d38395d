#pragma once
// The order handlers: letter C (an order of the common quote list) and letter A (an addressed
// order). They keep the quote table tor_tab_cotir, the user's orders tor_tab_zav and the
// addressed orders tor_tab_zavaddr in step with the broadcast, tell the quote books what
// changed, post WM_APP_ZAV_CHANGED when the own-order table was touched and log each message
// with its confidential fields masked. The three tables are taken one after the other, never
// two at once.
//
// Bodies: the first character is the operation ('E' enter or change, 'D' delete), the second is
// skipped, the rest is cut at ";". A number or time that cannot be read raises before any table
// is taken.
//
// User-interface thread only.

#include <string>
#include <string_view>

#include "session/trading/ApServ_client1.h"
#include "session/trading/ApServ_umas_cotir.h"

void ApServ_client1_soob_C(const TTorgSoob& m);
void ApServ_client1_soob_A(const TTorgSoob& m);

// The work of C on its fields text; result: "a" a quote row added, "u" changed, "d" deleted,
// empty when the quote table was not changed. A record not given is a local one.
void ApServ_client1_soob_C_internal_comm(TApserv_internal_data_item& torg, char operation, std::string_view fields,
                                         std::string& result, Tzav_KVR* zavNew, Tzav_KVR* zavOld,
                                         const TApServ_soob_item& soob, const std::string& wservis);
// The work of A; notice: the text of the "mess"/"Z" event, empty when none.
void ApServ_client1_soob_A_internal_comm(TApserv_internal_data_item& torg, char operation, std::string_view fields,
                                         std::string& result, std::string& notice, Tzav_KVR* zavNew, Tzav_KVR* zavOld,
                                         const std::string& wservis);
