/*
 * Supplies the handshake state shared by the proxy kinds: Prepare settles credentials and address
 * before the connect, ReadAnswer gathers reply bytes for the stages, and Reset clears that
 * progress.
 */
#include "net/sockets/svBaseProxy.h"

#include "net/sockets/svClientSocket.h"
#include "net/sockets/svCustomSocket.h"

TsvBaseProxy::TsvBaseProxy(TsvBaseSocket* socket, std::uint8_t kind) : ProxyKind(kind), socket_(socket) {}

void TsvBaseProxy::Reset() {
    // The address, the credentials, AuthReady and ConnectRequest are left as they are; only the
    // handshake's progress goes.
    ProxyEstablished = false;
    ProxyStage = 0;
    ProxyResponse.clear();
    RecvCountS2 = 0;
    RecvCountS4 = 0;
    RecvCountS6 = 0;
}

bool TsvBaseProxy::Prepare() {
    AuthReady = UseAuth && !ProxyUser.empty() && !ProxyPassword.empty();
    return ResolveAddress(ProxyPeer, socket_ ? socket_->LocalHostName : std::string(), socket_ && socket_->IsServer);
}

bool TsvBaseProxy::ParseResponse(int& status, std::string& head, std::string& rest) {
    status = 0;
    head.clear();
    rest.clear();
    return false;
}

void TsvBaseProxy::ReadAnswer(TsvClientSocket* client, std::size_t wanted) {
    if (client && wanted > 0) ProxyResponse += client->ReceiveUpTo(wanted);
}
