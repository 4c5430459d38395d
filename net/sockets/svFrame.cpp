/*
 * Converts frame headers between memory and their 16 bytes on the wire, shifting byte by byte so
 * that neither byte order nor alignment matters. The readers check no size: the caller must hold
 * enough bytes first.
 */
#include "net/sockets/svFrame.h"

#include <cstring>

namespace {

std::int32_t ReadLE32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Unsigned bytes keep values from 0x80 up from spilling sign bits upwards: FE FF FF FF reads
    // as -2.
    const std::uint32_t v =
        std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    return static_cast<std::int32_t>(v);
}

void WriteLE32(char* p, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}

}  // namespace

std::int32_t ReadFrameLength(const char* p) { return ReadLE32(p); }

TsvMsgHeader ReadFrameHeader(const char* p) {
    return {ReadLE32(p), ReadLE32(p + 4), ReadLE32(p + 8), ReadLE32(p + 12)};
}

void WriteFrameHeader(char* p, const TsvMsgHeader& header) {
    WriteLE32(p, header.Length);
    WriteLE32(p + 4, header.Code);
    WriteLE32(p + 8, header.Param1);
    WriteLE32(p + 12, header.Param2);
}

std::string BuildFrame(std::int32_t code, std::int32_t param1, std::int32_t param2, const void* payload,
                       std::int32_t payloadLength) {
    // A negative payload length counts as 0; 5 payload bytes give a frame and length field of 21.
    const std::int32_t length = payloadLength > 0 ? payloadLength : 0;
    std::string frame(static_cast<std::size_t>(SV_FRAME_HEADER_SIZE) + static_cast<std::size_t>(length), '\0');
    WriteFrameHeader(frame.data(), {SV_FRAME_HEADER_SIZE + length, code, param1, param2});
    // A null payload with a positive length leaves zero bytes.
    if (payload && length > 0)
        std::memcpy(frame.data() + SV_FRAME_HEADER_SIZE, payload, static_cast<std::size_t>(length));
    return frame;
}
