/*
 * Finds the trading system by the decoder's service name and acts on the record's tip: a reload is
 * called directly, a restart is only put in the client command queue. The lookup stands apart from
 * the work, so the second function can also be called with an item already in hand. Refusals and
 * caught exceptions both come back as false.
 */
#include "session/trading/ApServ_client1_tor1.h"

#include <exception>
#include <string>

#include "foundation/DebugLog.h"
#include "net/TTCP_message.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/TTCP_message_obrab.h"
#include "session/client/Tclient_command_mas.h"

namespace {

// The record as the dispatcher writes an unhandled one.
std::string InLine(const TTCP_message_obrab& decoder) {
    const TMessageRecord* record = decoder.record();
    return std::string("---: ") + " IN::" + tuz_message_header_text(record) +
           " :: " + TTCP_message::get_message_text(record);
}

}  // namespace

bool ApServ_client1_tor1(TTCP_message_obrab& decoder) {
    if (!decoder.record()) return false;
    TApserv_internal_data_item* item = get_torg(decoder.wservis);
    if (!item) {
        WriteLog(1, 1, "ApServ_client1_tor1: не найдена торговая система по сервису " + decoder.wservis, "error");
        WriteLog(1, 1, InLine(decoder), "error");
        return false;
    }
    return ApServ_client1_tor1_internal(decoder, item);
}

bool ApServ_client1_tor1_internal(TTCP_message_obrab& decoder, TApserv_internal_data_item* item) {
    try {
        if (!item || !item->authorised) return false;
        // The record is used here without a null test: ApServ_client1_tor1 has made it, and a
        // direct caller has to make it first.
        const std::string tip = decoder.record()->tip();
        if (tip == "rec1" || tip == "rec2") {
            torg_reinit(item, tip == "rec1" ? 1 : 2);
            return true;
        }
        if (tip == "rec3") {
            Tclient_command_mas* queue = ClientCommandMas();
            if (!queue) return false;
            queue->add("HardRest", "");
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("ApServ_client1_tor1_internal: ") + e.what(), "error");
        WriteLog(1, 1, InLine(decoder), "error");
        return false;
    }
}
