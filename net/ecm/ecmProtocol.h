#pragma once
// The frames and packets of the secure socket protocol, which its client and server share.
//
// Frames are the socket library's (svFrame.h). Control frames have code -12 and their kind in
// param1; session data travels in code -13 frames, param1 the message id, param2 the message's
// total length in its first part and 0 in the others. The packets are named-field packets
// (mxDataPacket.h) made from fixed templates.

#include "net/sockets/svFrame.h"

#include <cstdint>
#include <string>

class T_TransportDataPacket;
class TCSPBaseContext;
class TCSPCrypContext;
class TsvBaseSocket;

inline constexpr std::int32_t kEcmControlCode = -12;
inline constexpr std::int32_t kEcmDataCode = -13;

// Kinds of control frames (param1 of code -12).
inline constexpr std::int32_t kEcmAuthRequest = 1;
inline constexpr std::int32_t kEcmAuthRequestReply = 2;
inline constexpr std::int32_t kEcmKeyChangeRequest = 3;
inline constexpr std::int32_t kEcmKeyExchangeReply = 4;
inline constexpr std::int32_t kEcmConnectionTest = 5;
inline constexpr std::int32_t kEcmTestResult = 6;

// The largest part a sender cuts a message into, and so the largest legal frame of either
// side: the handshake's frames are far smaller. A peer that announces more is cut off by the
// frame parser before its bytes are buffered.
inline constexpr std::int32_t kEcmMaxPartSize = 65536;
inline constexpr std::int32_t kEcmMaxFrameLength = SV_FRAME_HEADER_SIZE + kEcmMaxPartSize;

// The packet templates: each makes all its fields, empty, in this order.
//   AuthRequest       user, svc, s_csp, c_csp, p, g, x, s
//   AuthRequestReply  userid, p, g, x
//   KeyExchange       userid, p, g, x (the key-change request and its reply)
//   ConnectionTest    userid, pin, data, sign
//   Responce          userid, action, requid, data
enum class TEcmPacketTemplate { AuthRequest, AuthRequestReply, KeyExchange, ConnectionTest, Responce };
// The packet emptied and made anew from the template; false when a field cannot be made.
bool MakeEcmPacket(TEcmPacketTemplate kind, T_TransportDataPacket& packet);

// The packet read from a control frame's payload after its 4-byte lead; false, logged, when it
// cannot be read.
bool LoadEcmPacket(T_TransportDataPacket& packet, std::int32_t length, const char* payload);
// A Responce packet's image; false, logged, when the packet cannot be made or saved.
bool MakeEcmResponce(std::int32_t userId, std::int32_t action, std::int32_t requid, const std::string& data,
                     std::string& stream);
// The key fields p, g and x of a packet.
void ReadEcmKeyFields(const T_TransportDataPacket& packet, std::string& p, std::string& g, std::string& x);
// The key fields of a key-change request or of its reply. False, logged, when the connection
// has no context whose session key could change, the packet cannot be read, or it names a user
// other than userId.
bool ReadEcmKeyExchange(const TCSPCrypContext* context, std::int32_t userId, std::int32_t length, const char* payload,
                        std::string& p, std::string& g, std::string& x);
// A session message of count bytes as it travels: enciphered with the context's session key, or
// the bytes themselves without a context; false, logged, when the encipherment fails.
bool MakeEcmSessionMessage(TCSPCrypContext* context, const void* bytes, std::int32_t count, std::string& message);

// Logs a failed step's text; a step that failed without one is still a failure (false).
bool EcmFailed(const TCSPBaseContext& context);
// "Плохие данные (UserID) expected!=received".
std::string EcmBadUserIdText(std::int32_t expected, std::int32_t received);

// " P:%d G:%d X:%d" with the three lengths, as the handshake's log lines show them (lengths
// only: key material never reaches the log).
std::string EcmLengthsText(const std::string& p, const std::string& g, const std::string& x);

// "Неподдерживаемый тип криптопровайдера: " and the provider's short name.
std::string EcmUnsupportedProviderText(std::int32_t providerId);

// Sends one session message in parts of partSize bytes (the last one shorter) as code -13
// frames of messageId, the first carrying the total length. With stopWhenClosed the loop ends
// with false once the socket is no longer connected. True also for an empty message, which
// sends no part; false for one whose length a frame cannot announce.
bool SendEcmParts(TsvBaseSocket* socket, std::int32_t messageId, const std::string& message, std::int32_t partSize,
                  bool stopWhenClosed);
