#pragma once
// The socket library's own message frame: a 16-byte header of four little-endian 32-bit
// fields (total length including the header, code, two parameters), then the payload.
// Negative codes are the library's control frames.

#include <cstdint>
#include <string>

class TsvBaseSocket;

inline constexpr std::int32_t SV_FRAME_HEADER_SIZE = 16;

// Control codes.
// Server to a new connection: param1 = the connection's client number, no payload.
inline constexpr std::int32_t SV_CODE_CLIENT_NUMBER = -1;
// Peer to server: identification in param1, param2 and the payload text.
inline constexpr std::int32_t SV_CODE_IDENTIFY = -2;
// Server to that peer: the identification echoed back.
inline constexpr std::int32_t SV_CODE_IDENTIFY_ANSWER = -3;

// Largest frame a socket accepts when its own limit is not set: a peer that declares a huge
// length could otherwise make the receive buffer grow until memory runs out, and a server can
// be as hostile to a client as a client to a server.
inline constexpr std::int32_t SV_MAX_FRAME_LENGTH = 16 * 1024 * 1024;

struct TsvMsgHeader {
    std::int32_t Length = 0;
    std::int32_t Code = 0;
    std::int32_t Param1 = 0;
    std::int32_t Param2 = 0;
};

// The header at p (at least 4 bytes for the length alone, 16 for the whole header).
std::int32_t ReadFrameLength(const char* p);
TsvMsgHeader ReadFrameHeader(const char* p);
// Writes the header into the 16 bytes at p.
void WriteFrameHeader(char* p, const TsvMsgHeader& header);
// A whole frame: header with length 16 + payloadLength, then the payload.
std::string BuildFrame(std::int32_t code, std::int32_t param1, std::int32_t param2, const void* payload,
                       std::int32_t payloadLength);

// A parsed frame posted to a message target in place of the socket's OnMessage; the receiver
// of WM_APP_SV_MESSAGE owns it and deletes it. Socket may have been freed by the time the
// message is handled: ask SockList().Contains before using it.
struct TsvPostedFrame {
    TsvBaseSocket* Socket = nullptr;
    std::int32_t Length = 0;
    std::int32_t Code = 0;
    std::int32_t Param1 = 0;
    std::int32_t Param2 = 0;
    std::string Payload;
};
