#include "net/ecm/ecmProtocol.h"

#include "crypto/ecm/ecmProviders.h"
#include "crypto/ecm/mxDataPacket.h"
#include "net/sockets/svCustomSocket.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

bool AddFields(T_TransportDataPacket& packet, std::initializer_list<const char*> names) {
    packet.ClearFields();
    for (const char* name : names)
        if (!packet.AddField(name)) return false;
    return true;
}

// A client socket tells by Connected; a server's accepted connection (a plain socket) by its
// handle.
bool StillConnected(const TsvBaseSocket* socket) {
    if (const auto* custom = dynamic_cast<const TsvCustomSocket*>(socket)) return custom->Connected.load();
    return socket->IsConnected();
}

}  // namespace

bool MakeEcmPacket(TEcmPacketTemplate kind, T_TransportDataPacket& packet) {
    switch (kind) {
        case TEcmPacketTemplate::AuthRequest:
            return AddFields(packet, {"user", "svc", "s_csp", "c_csp", "p", "g", "x", "s"});
        case TEcmPacketTemplate::AuthRequestReply:
        case TEcmPacketTemplate::KeyExchange: return AddFields(packet, {"userid", "p", "g", "x"});
        case TEcmPacketTemplate::ConnectionTest: return AddFields(packet, {"userid", "pin", "data", "sign"});
        case TEcmPacketTemplate::Responce: return AddFields(packet, {"userid", "action", "requid", "data"});
    }
    return false;
}

std::string EcmLengthsText(const std::string& p, const std::string& g, const std::string& x) {
    char text[64];
    std::snprintf(text, sizeof text, " P:%zu G:%zu X:%zu", p.size(), g.size(), x.size());
    return text;
}

std::string EcmUnsupportedProviderText(std::int32_t providerId) {
    return "Неподдерживаемый тип криптопровайдера: " + ProviderShortName(providerId, "");
}

bool SendEcmParts(TsvBaseSocket* socket, std::int32_t messageId, const std::string& message, std::int32_t partSize,
                  bool stopWhenClosed) {
    if (message.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const std::size_t step = static_cast<std::size_t>(std::max(partSize, 1));
    const auto total = static_cast<std::int32_t>(message.size());
    for (std::size_t pos = 0; pos < message.size(); pos += step) {
        const std::size_t length = std::min(step, message.size() - pos);
        socket->SendBinMsg(kEcmDataCode, messageId, static_cast<std::int32_t>(length), message.data() + pos,
                           pos == 0 ? total : 0);
        if (stopWhenClosed && !StillConnected(socket)) return false;
    }
    return true;
}
