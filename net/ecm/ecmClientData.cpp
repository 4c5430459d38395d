/*
 * Passes each request on to the one socket held here, which does the real work and owns the
 * protocol state. Connected decides what happens: opening an open link or closing a closed one
 * only writes a log line, and the reconnecting calls close first and then take the ordinary
 * connecting path. Nothing here waits for the authorisation, which runs later in the socket's
 * events.
 */
#include "net/ecm/ecmClientData.h"

#include "crypto/ecm/ecmLog.h"
#include "crypto/ecm/ecmProviders.h"
#include "net/sockets/svHTTPProxy.h"

TEcmClientBaseData::TEcmClientBaseData() : socket_(new TecmClientSocket) {}

TEcmClientBaseData::~TEcmClientBaseData() = default;

void TEcmClientBaseData::SetServer(const std::string& host, std::uint16_t port, const TLinkProxy& proxy) {
    socket_->SetHost(host);
    socket_->SetPort(port);
    ApplyLinkProxy(proxy, *socket_->HTTPProxy);
}

bool TEcmClientBaseData::SetCrypto(const TEcmClientSettings& settings, const TEcmSecureContext& signContext,
                                   const TEcmSecureContext& cryptContext) {
    CheckProviders();
    return socket_->SetCrypto(settings, false, false, signContext, cryptContext);
}

void TEcmClientBaseData::Connect() {
    if (socket_->Connected.load()) {
        EcmLog("Соединение уже установлено");
        return;
    }
    socket_->Open();
}

void TEcmClientBaseData::ConnectWith(const TEcmClientSettings& settings, const TEcmSecureContext& signContext,
                                     const TEcmSecureContext& cryptContext) {
    if (socket_->Connected.load()) {
        EcmLog("Соединение уже установлено");
        return;
    }
    // Before Open, so that the providers are in place when the connect event asks for the
    // authorisation request.
    socket_->SetCrypto(settings, false, false, signContext, cryptContext);
    socket_->Open();
}

void TEcmClientBaseData::Disconnect() {
    if (!socket_->Connected.load()) {
        EcmLog("Соединение уже разорвано");
        return;
    }
    socket_->Close();
}

void TEcmClientBaseData::Reconnect() {
    if (socket_->Connected.load()) socket_->Close();
    // Connect reads Connected again, so a new link opens only once Close has cleared it.
    Connect();
}

void TEcmClientBaseData::ReconnectWith(const TEcmClientSettings& settings, const TEcmSecureContext& signContext,
                                       const TEcmSecureContext& cryptContext) {
    if (socket_->Connected.load()) socket_->Close();
    ConnectWith(settings, signContext, cryptContext);
}
