// Workstation settings from a hand-edited file: any bytes load, every value comes out in its
// range, and the file that Load leaves behind loads again to the same settings (the repairs
// are done once, and nothing the first load kept is lost by the second).
#include "session/client/T_system_control.h"
#include "tests/fuzz/FuzzLog.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/mxDates.h"
#include "net/sockets/svSockProcs.h"
#include "platform/cryptoapi/CryptoApi.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsMask(const std::string& mask) {
    return mask.size() == kProtMaskLength && mask.find_first_not_of("01") == std::string::npos;
}

void CheckRanges(const T_system_control& s) {
    const auto filter = s.ProtFilter();
    Require(IsMask(filter->prot_display) && IsMask(filter->prot_file));
    Require(filter->file >= 0 && filter->file <= 2 && filter->display >= 0 && filter->display <= 2);
    Require(s.reconnect_delay >= 4 && s.reconnect_timeout >= 1 && s.recall_cycles >= 0);
    Require(s.cripto_pack == 0 || s.cripto_pack == 1);
    Require(s.kol_format <= 2);
    Require(!(s.http_proxy_active && s.socks5_proxy_active));
    Require(s.AutoDCStartTime > 0 && s.AutoDCStopTime > 0);
    for (std::int32_t i = 0; i < s.servers.Count(); ++i) {
        const TApServerItem& item = *s.servers.GetItem(i);
        Require(!item.host.empty() && NormalizeIPv4(item.host) == item.host);
        Require(item.port >= 1025 && item.port <= 65535);
        Require(s.servers.Find(item.host, item.port) == &item);
    }
    for (std::int32_t i = 0; i < s.RLOUsers.Count(); ++i) Require(!s.RLOUsers.GetItem(i)->line.empty());
}

struct Snapshot {
    std::vector<std::string> values;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const T_system_control& s) {
    Snapshot shot;
    const auto filter = s.ProtFilter();
    for (const std::string* text : {&s.app_server_comp, &s.user, &s.prot_path, &s.ADDR, &s.SSLCertFile,
                                    &s.http_proxy_passphrase.text, &filter->prot_display, &filter->prot_file})
        shot.values.push_back(*text);
    for (std::int32_t n :
         {s.app_lport, s.reconnect_delay, s.reconnect_timeout, s.kol_share_len, static_cast<std::int32_t>(s.kol_format),
          s.cripto_pack, s.recall_cycles, filter->mode, filter->file, filter->display, s.PORT})
        shot.values.push_back(std::to_string(n));
    for (TDateTime time : {s.AutoDCStartTime, s.AutoDCStopTime}) shot.values.push_back(TimeToISO(time));
    for (std::int32_t i = 0; i < s.servers.Count(); ++i) {
        const TApServerItem& item = *s.servers.GetItem(i);
        shot.values.push_back(item.host + ":" + std::to_string(item.port) + (item.SSL ? "s=" : "=") +
                              std::to_string(item.priority));
    }
    for (std::int32_t i = 0; i < s.RLOUsers.Count(); ++i) {
        const TRLOServerUser& user = *s.RLOUsers.GetItem(i);
        // The tag may change once ('?' marks a value to encipher): the user may not.
        shot.values.push_back(user.name + "\n" + user.password + "\n" + std::to_string(user.limit));
    }
    return shot;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Load logs what it repairs.
    FuzzQuietLog();
    // The key containers the settings reach stay inside the scratch folder, which goes at the end.
    CryptSetKeyContainerFolder((FuzzScratchFolder() / "csp").string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    static const std::string path = FuzzScratchFile("WORKSTATION.INI");
    FuzzStore(path, std::string(reinterpret_cast<const char*>(data), size));

    T_system_control first(path);
    first.Load();
    CheckRanges(first);

    T_system_control second(path);
    second.Load();
    CheckRanges(second);
    Require(Take(first) == Take(second));
    return 0;
}
