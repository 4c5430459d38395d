// The server's answer with the workstation's application servers: any text applies without
// harm, the list stays within its bound, sorted, every server once with a dotted address and
// a port of 1025..65535, and a group that was known stays what it was.
#include "session/client/TApServerList.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/sockets/svSockProcs.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void Check(const TApServerList& list) {
    Require(list.Count() <= TApServerList::kMaxItems);
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TApServerItem& item = *list.GetItem(i);
        Require(NormalizeIPv4(item.host) == item.host);
        Require(item.port >= 1025 && item.port <= 65535);
        Require(list.Find(item.host, item.port) == &item);
        if (i > 0) {
            const TApServerItem& before = *list.GetItem(i - 1);
            Require(before.host < item.host || (before.host == item.host && before.port < item.port));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TApServerList fresh;
    fresh.ParseServers(text);
    Check(fresh);

    TApServerList known;
    known.group = 3;
    known.ParseServers(text);
    Require(known.group == 3);
    Check(known);
    known.SetWeights(1);
    Require(known.UsableCount() == known.Count());
    Require((known.PickRandom() != nullptr) == (known.Count() > 0));
    return 0;
}
