/*
 * Builds and reads the protocol's packets and cuts session messages into frames. Each handshake
 * step has a template of field names: a sender lays it down with MakeEcmPacket and fills the
 * fields by name, and a receiver loads the bytes and reads them back the same way. Session data is
 * enciphered whole by MakeEcmSessionMessage before SendEcmParts divides it, so a single part
 * cannot be deciphered as a message. No state is kept here; the context, packet and socket are the
 * caller's, along with any lock they need.
 */
#include "net/ecm/ecmProtocol.h"

#include "crypto/acCryptClasses.h"
#include "crypto/ecm/ecmLog.h"
#include "crypto/ecm/ecmProviders.h"
#include "crypto/ecm/mxDataPacket.h"
#include "net/sockets/svCustomSocket.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

bool AddFields(T_TransportDataPacket& packet, std::initializer_list<const char*> names) {
    // A packet used before loses its old fields, so it holds just the names of the template.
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
    // Reached only by a value outside the cases above; the callers treat it like a failed field.
    return false;
}

bool LoadEcmPacket(T_TransportDataPacket& packet, std::int32_t length, const char* payload) {
    if (packet.Load(payload, static_cast<std::uint32_t>(length), 4)) return true;
    EcmLogError("Ошибка обработки данных: T_TransportDataPacket.Load");
    return false;
}

// The image is left unenciphered: the caller passes it to SendData, which enciphers it as a
// session message.
bool MakeEcmResponce(std::int32_t userId, std::int32_t action, std::int32_t requid, const std::string& data,
                     std::string& stream) {
    T_TransportDataPacket packet;
    if (!MakeEcmPacket(TEcmPacketTemplate::Responce, packet)) {
        EcmLogError("Ошибка формирования запроса Responce");
        return false;
    }
    packet.SetInteger("userid", userId);
    packet.SetInteger("action", action);
    packet.SetInteger("requid", requid);
    packet.SetFieldString("data", data);
    if (packet.SaveToStream(&stream)) return true;
    EcmLogError("Ошибка обработки данных: T_TransportDataPacket.SaveToStream");
    return false;
}

void ReadEcmKeyFields(const T_TransportDataPacket& packet, std::string& p, std::string& g, std::string& x) {
    packet.GetFieldToStream("p", &p);
    packet.GetFieldToStream("g", &g);
    packet.GetFieldToStream("x", &x);
}

bool ReadEcmKeyExchange(const TCSPCrypContext* context, std::int32_t userId, std::int32_t length, const char* payload,
                        std::string& p, std::string& g, std::string& x) {
    // Without encryption there is no key to change. The callers also count on a true result to
    // mean that the context is not null.
    if (!context) {
        EcmLog("Ключи шифрования не используются");
        return false;
    }
    T_TransportDataPacket packet;
    if (!LoadEcmPacket(packet, length, payload)) return false;
    const std::int32_t received = packet.GetInteger("userid", 0);
    // Compared before the key fields are read, so a mismatch leaves p, g and x untouched. Holding
    // 7 and receiving 9 logs "7!=9".
    if (received != userId) {
        EcmLogError(EcmBadUserIdText(userId, received));
        return false;
    }
    ReadEcmKeyFields(packet, p, g, x);
    return true;
}

// count must not be negative, since it would become a huge unsigned size; SendData checks that
// first. Without a context the bytes pass through unchanged.
bool MakeEcmSessionMessage(TCSPCrypContext* context, const void* bytes, std::int32_t count, std::string& message) {
    if (!context) {
        message.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
        return true;
    }
    if (context->EncryptSessionData(bytes, count, message)) return true;
    EcmLogError("EncryptSessionData: " + context->LastErrorText);
    return false;
}

// The result is false in all cases, so a caller can log and leave in one statement.
bool EcmFailed(const TCSPBaseContext& context) {
    if (!context.LastErrorText.empty()) EcmLogError(context.LastErrorText);
    return false;
}

std::string EcmBadUserIdText(std::int32_t expected, std::int32_t received) {
    return "Плохие данные (UserID) " + std::to_string(expected) + "!=" + std::to_string(received);
}

std::string EcmLengthsText(const std::string& p, const std::string& g, const std::string& x) {
    char text[64];
    std::snprintf(text, sizeof text, " P:%zu G:%zu X:%zu", p.size(), g.size(), x.size());
    return text;
}

std::string EcmUnsupportedProviderText(std::int32_t providerId) {
    return "Неподдерживаемый тип криптопровайдера: " + ProviderShortName(providerId, "");
}

// Sends the message in order, with its total in the first frame and 0 in the rest. With 10000
// bytes and a part size of 4096 the frames hold 4096, 4096 and 1808 bytes, and their last
// parameter is 10000, 0 and 0. An empty message sends no frame and still returns true.
bool SendEcmParts(TsvBaseSocket* socket, std::int32_t messageId, const std::string& message, std::int32_t partSize,
                  bool stopWhenClosed) {
    // The total travels as a signed 32-bit number, so a longer message is refused before anything
    // is sent.
    if (message.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    // At least 1: a step of 0 would never move pos, and the loop would not end.
    const std::size_t step = static_cast<std::size_t>(std::max(partSize, 1));
    const auto total = static_cast<std::int32_t>(message.size());
    for (std::size_t pos = 0; pos < message.size(); pos += step) {
        const std::size_t length = std::min(step, message.size() - pos);
        socket->SendBinMsg(kEcmDataCode, messageId, static_cast<std::int32_t>(length), message.data() + pos,
                           pos == 0 ? total : 0);
        // Tested after each frame, the last one included, so a link lost at the very end also
        // gives false.
        if (stopWhenClosed && !StillConnected(socket)) return false;
    }
    return true;
}
