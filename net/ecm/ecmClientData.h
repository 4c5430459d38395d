#pragma once
// The data module of the terminal's one secure-protocol client: it owns the client socket
// and offers configure, connect and disconnect. The application shell creates it at start-up
// among its data modules (idle: nothing connects until it is asked to) and frees it at the
// end; nothing else in the terminal calls it.
//
// Threads: its operations run on the caller's thread (the user-interface thread); the
// socket's handlers on the socket's own.

#include "crypto/ecm/ecmKeyTable.h"
#include "net/TLinkSession.h"
#include "net/ecm/ecmClientSocket.h"

#include <cstdint>
#include <string>

class TEcmClientBaseData {
public:
    TEcmClientBaseData();
    virtual ~TEcmClientBaseData();
    TEcmClientBaseData(const TEcmClientBaseData&) = delete;
    TEcmClientBaseData& operator=(const TEcmClientBaseData&) = delete;

    // The server's host and port, and the HTTP proxy to reach it through.
    virtual void SetServer(const std::string& host, std::uint16_t port, const TLinkProxy& proxy);
    // The provider check, then the socket's SetCrypto.
    virtual bool SetCrypto(const TEcmClientSettings& settings, const TEcmSecureContext& signContext,
                           const TEcmSecureContext& cryptContext);
    virtual void Connect();
    // Configures and opens an unconnected socket.
    virtual void ConnectWith(const TEcmClientSettings& settings, const TEcmSecureContext& signContext,
                             const TEcmSecureContext& cryptContext);
    virtual void Disconnect();
    virtual void Reconnect();
    virtual void ReconnectWith(const TEcmClientSettings& settings, const TEcmSecureContext& signContext,
                               const TEcmSecureContext& cryptContext);

    TecmClientSocket& Socket() const { return *socket_; }

private:
    TsvSocketPtr<TecmClientSocket> socket_;
};
