#pragma once
// What the tests of the crypto-context cache stand on: the OpenPGP engine bound (the package
// "PGPSecuPkgA" needs it), a cache whose item has finished the handshake with a server context
// of its own, and records of every format version with their data where the version puts it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/acPGPCore.h"
#include "net/TTCP_message.h"
#include "session/logon/Tautorize_work_cesh.h"

namespace autorizefixtures {

inline constexpr char kUser[] = "trader";
inline constexpr char kPassword[] = "Пароль-01";
inline constexpr char kServer[] = "APSERV";

inline void BindEngine() {
    PGPSetEngineMissing(false);
    if (!PGPLoaded()) PGPLoadAndInit();
}

// Where the data of a version starts.
inline std::size_t DataAt(int ver) {
    switch (ver) {
        case 2: return msgoff::data2;
        case 3: return msgoff::data3;
        case 4: return msgoff::data4;
        case 6: return msgoff::data6;
        default: return kMsgHeaderLen;
    }
}

// A record of a version with data at its place (`l` set for versions 2, 3 and 6).
inline PMessageRecord Record(int ver, std::string_view data, std::string_view clas = "tabl",
                             std::string_view tip = "get2") {
    const std::size_t at = DataAt(ver);
    PMessageRecord r = create_message(static_cast<int>(at + data.size() - kMsgHeaderLen), clas, tip, ver, 0);
    if (!data.empty()) std::memcpy(r->Data() + at, data.data(), data.size());
    if (ver == 2) r->PutI32(msgoff::l2, static_cast<std::int32_t>(data.size()));
    if (ver == 3 || ver == 6) r->PutI32(msgoff::l3, static_cast<std::int32_t>(data.size()));
    return r;
}

inline std::string Bytes(const TMessageRecord& r) { return std::string(r.Bytes()); }

// A cache with one server item in `slot` that has finished the handshake with `server`, a
// server context that knows the user's password.
struct AuthorisedCache {
    AuthorisedCache() {
        server->UsedSecureParam(kServer, kPassword);
        std::string error;
        slot = cache.begin_user_work(0, 0, 'C', 's', kUser, {}, {}, {}, "?", {}, -1, -1, kPassword, error);
        std::string toServer, toClient;
        std::int32_t step = cache.next_chag(slot, {}, toServer);
        while (step == 0) {
            server->ServerStep(toServer, toClient);
            step = cache.next_chag(slot, toClient, toServer);
        }
        item = cache.get_item(slot);
        item->au_current = true;
        item->au_remoute = true;
        item->au = step == 1;
    }

    // The engine is bound before the first context is made.
    const bool bound = (BindEngine(), true);
    Tautorize_work_cesh cache{'c', kUser};
    std::unique_ptr<TSecurityContext> server = SecurityContextCreate(kPGPSecuPkgA, 'S');
    std::int32_t slot = -1;
    TAutorizeItem item;
};

}  // namespace autorizefixtures
