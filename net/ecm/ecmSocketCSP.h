#pragma once
// The provider set of one connection of the secure socket protocol: its signing and
// encryption contexts, the context whose session key enciphers the session's data, who and
// what the set was made for, and the connection's messages in collection.
//
// A connection's sockets keep their set in their SecureContext. A client's set lives as long
// as the client socket; a server makes one per connection on every authorisation request and
// frees it with the connection.
//
// Threads: the socket's event thread (handlers) and the caller's thread (configuring and
// sending) use one set at once, so the set's Lock guards its contexts and its state, and the
// session key that one thread encrypts with while the other decrypts. The lock comes after the
// socket library's locks and nothing is sent under it.

#include "crypto/ecm/ecmCSP.h"
#include "foundation/ThreadSafety.h"
#include "foundation/acSyncObjs.h"
#include "net/sockets/svBaseSocket.h"

#include <cstdint>
#include <memory>
#include <string>

class TecmSocketMessages;

class TecmSocketCSP {
public:
    // Id is the next value of the process-wide set counter; Messages is made with the set.
    explicit TecmSocketCSP(TsvBaseSocket* owner);
    // Frees Messages, then clears.
    ~TecmSocketCSP();
    TecmSocketCSP(const TecmSocketCSP&) = delete;
    TecmSocketCSP& operator=(const TecmSocketCSP&) = delete;

    // Not Ready, no Context, both contexts freed.
    void Clear() REQUIRES(Lock);
    // The context exists, is bound to its user and has its user key.
    static bool Usable(const TCSPBaseContext* context);

    // The connection's lock (see the top of this file). Recursive.
    mutable TAC_CriticalSection Lock{"EcmConnection", LockRank::EcmConnection};

    bool Ready GUARDED_BY(Lock) = false;
    const std::int32_t Id;
    std::unique_ptr<TecmSignCSP> SignCSP GUARDED_BY(Lock);
    std::unique_ptr<TecmCrypCSP> CrypCSP GUARDED_BY(Lock);
    // CrypCSP, or SignCSP when the encryption provider has no usable key, or none.
    TCSPCrypContext* Context GUARDED_BY(Lock) = nullptr;
    std::string User GUARDED_BY(Lock);
    std::int32_t Svc GUARDED_BY(Lock) = -1;
    std::int32_t SCsp GUARDED_BY(Lock) = -3;
    std::int32_t CCsp GUARDED_BY(Lock) = -3;
    // On a server: the connection's test passed, so its session data is taken.
    bool Tested GUARDED_BY(Lock) = false;
    // The socket that made the set: the client socket, or the server of the connection.
    TsvBaseSocket* const Owner;
    const std::unique_ptr<TecmSocketMessages> Messages;
};

// The set that socket's SecureContext holds; nullptr when it holds none.
inline TecmSocketCSP* SocketCSP(const TsvBaseSocket* socket) {
    return socket ? static_cast<TecmSocketCSP*>(socket->SecureContext) : nullptr;
}
