#pragma once
// The wiring that session tests share: the user on the test server's APSERV at 127.0.0.1, the
// decoder's services ready on slot 1, the server's "tabl" records (and, when asked, its service
// list) handed to the process's store, and the session installed as the process's one.

#include <string>

#include "tests/session/DecoderFakes.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/store/d_server_thread.h"
#include "session/client/user_message_obrab.h"

inline void WireTestSession(const std::string& userName, T_tuz_shi_user& user, Tclient_full_description& session,
                            decoderfakes::FakeDecoderServices& services, bool serviceList) {
    user.user_name = userName;
    user.app_server = "APSERV";
    user.app_server_comp = "127.0.0.1";
    services.slot = 1;
    services.readySlots = {1};
    session.handlers.d_cl_obrab_message = [](TMessageRecord& record, std::int32_t context, bool enciphered) {
        return d_cl_obrab_message(&record, context, enciphered);
    };
    if (serviceList)
        session.handlers.d_server_input_soob = [](TMessageRecord& r) { d_server_input_soob(tuz_database_xran(), &r); };
    SetClientSession(&session);
}

// The heartbeat's store steps, as the system monitor runs them on its tick: the received
// records, then the store's initialisation or, once it is ready, its worker's requests.
inline void StoreHeartbeatStep(decoderfakes::FakeDecoderServices& services) {
    if (!ClientSession()) return;
    while (user_message_obrab(services)) {}
    if (!cl_is_connected()) return;
    Ttuz_database_xran& store = *tuz_database_xran();
    if (store.get_state() == TStoreState::Ready)
        store.worker()->timer_event();
    else
        store.timer_chag();
}
