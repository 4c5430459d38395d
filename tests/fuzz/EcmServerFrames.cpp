// Feeds the secure socket protocol's server a connection's frames made from the input: its
// handshake handlers and the collector of session data, on a connection that starts without a
// provider set, or with one that has passed its test, without or with a session key (RC4 from
// the password "fuzz"). Nothing may crash or read out of bounds, and the messages in collection never go
// beyond their limits.
//
// Input: one byte of mode (bit 0: start with a tested set; bit 1: the set has the session key),
// then frames, each a selector
// byte (bit 7: session data, code -13; else code -12; the low three bits: param1), param2 (4
// bytes, little-endian), the payload's length (2 bytes) and the payload.

#include "crypto/ecm/ecmCSP.h"
#include "net/ecm/ecmProtocol.h"
#include "net/ecm/ecmServerSocket.h"
#include "net/ecm/ecmSocketMessages.h"
#include "tests/fuzz/FuzzLog.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr std::int32_t kLimit = 1 << 20;

TecmServerSocket& Server() {
    // Never opened: it only runs the handlers, and sends nothing.
    static TecmServerSocket* server = [] {
        auto* s = new TecmServerSocket({"server", 0, {}});
        s->MessageLimit = kLimit;
        return s;
    }();
    return *server;
}

void TestedSet(TsvBaseSocket* connection, bool keyed) {
    auto* set = new TecmSocketCSP(&Server());
    connection->SecureContext = set;
    set->Messages->MaxTotal = kLimit;
    MutexLock<TAC_CriticalSection> g(set->Lock);
    set->Tested = true;
    if (!keyed) return;
    set->CrypCSP =
        TCSPBaseContext::Create<TecmCrypCSP>("", MS_STRONG_PROV, PROV_RSA_FULL, AT_KEYEXCHANGE, "", false, true);
    set->CrypCSP->ProviderId = -1;
    set->CrypCSP->GenSessionKey("fuzz");
    set->Context = set->CrypCSP.get();
    set->CCsp = -1;
}

void CheckLimits(TsvBaseSocket* connection) {
    TecmSocketCSP* set = SocketCSP(connection);
    if (!set) return;
    if (set->Messages->Collecting() > kEcmMaxMessagesInCollection ||
        set->Messages->CollectingBytes() > set->Messages->MaxTotal.load())
        __builtin_trap();
}

std::uint32_t Le(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

struct ConnectionDeleter {
    void operator()(TsvBaseSocket* connection) const {
        Server().DoneClient(connection);
        connection->Free();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzQuietLog();
    if (size < 1) return 0;
    TecmServerSocket& server = Server();
    std::unique_ptr<TsvBaseSocket, ConnectionDeleter> connection(new TsvBaseSocket);
    server.InitClient(connection.get());
    if (data[0] & 1) TestedSet(connection.get(), data[0] & 2);
    std::size_t at = 1;
    while (at + 7 <= size) {
        const std::uint8_t selector = data[at];
        TsvMsgHeader header;
        header.Code = selector & 0x80 ? kEcmDataCode : kEcmControlCode;
        header.Param1 = selector & 7;
        header.Param2 = static_cast<std::int32_t>(Le(data + at + 1, 4));
        const std::size_t length = std::min<std::size_t>(Le(data + at + 5, 2), size - at - 7);
        header.Length = static_cast<std::int32_t>(SV_FRAME_HEADER_SIZE + length);
        at += 7;
        // The payload in a buffer of its own size, so that a read beyond it is seen.
        std::unique_ptr<char[]> payload(length ? new char[length] : nullptr);
        if (length) std::memcpy(payload.get(), data + at, length);
        at += length;
        bool accepted = true;
        server.CheckHeader(connection.get(), header, accepted);
        if (!accepted) continue;
        MutexLock<TAC_CriticalSection> handler(server.Lock);
        server.OnMessage(connection.get(), header, static_cast<std::int32_t>(length), payload.get());
        CheckLimits(connection.get());
    }
    return 0;
}
