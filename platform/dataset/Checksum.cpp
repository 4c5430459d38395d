/*
 * Computes CRC-32C with the processor's instruction or with lookup tables, chosen at run time, and
 * both ways agree. Crc32c takes and returns the finished, inverted form, so its result can be
 * passed back in to continue. Pieces builds on it: Add fills one piece after another and folds
 * each finished piece's CRC into an outer one, and Value adds the piece still open without
 * changing any state.
 */
#include "platform/dataset/Checksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace checksum {

namespace {

constexpr std::uint32_t kPoly = 0x82F63B78u;  // Castagnoli, reflected

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][b] = c;
    }
    // Each entry is the previous table's entry pushed through one more zero byte, so k has to run
    // upwards.
    for (std::uint32_t b = 0; b < 256; ++b)
        for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();

// Works on the raw register, without the inversions Crc32c adds. Eight bytes go per step; the 0 to
// 7 left over go singly through table 0.
std::uint32_t RawTables(std::uint32_t c, const unsigned char* p, std::size_t n) {
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= c;  // little-endian: the running CRC meets the first four bytes
        c = kTables[7][w & 0xFF] ^ kTables[6][(w >> 8) & 0xFF] ^ kTables[5][(w >> 16) & 0xFF] ^
            kTables[4][(w >> 24) & 0xFF] ^ kTables[3][(w >> 32) & 0xFF] ^ kTables[2][(w >> 40) & 0xFF] ^
            kTables[1][(w >> 48) & 0xFF] ^ kTables[0][w >> 56];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return c;
}

#if defined(__x86_64__)

// To be called only after HasHardware: the attribute lets this function use SSE4.2 whatever the
// build's flags are.
__attribute__((target("sse4.2"))) std::uint32_t RawHardware(std::uint32_t c, const unsigned char* p, std::size_t n) {
    std::uint64_t c64 = c;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        c64 = _mm_crc32_u64(c64, w);
        p += 8;
        n -= 8;
    }
    c = static_cast<std::uint32_t>(c64);
    while (n-- > 0) c = _mm_crc32_u8(c, *p++);
    return c;
}

// Three whole pieces at once: the instruction takes three cycles but starts one a cycle.
__attribute__((target("sse4.2"))) void ThreeHardware(const unsigned char* p, std::uint32_t out[3]) {
    constexpr std::size_t n = Pieces::kPiece;
    // Started at ~0 and inverted at the end, as Crc32c does from 0, so the results equal three
    // separate calls.
    std::uint64_t a = ~0u, b = ~0u, c = ~0u;
    for (std::size_t k = 0; k < n; k += 8) {
        std::uint64_t x, y, z;
        std::memcpy(&x, p + k, 8);
        std::memcpy(&y, p + n + k, 8);
        std::memcpy(&z, p + 2 * n + k, 8);
        a = _mm_crc32_u64(a, x);
        b = _mm_crc32_u64(b, y);
        c = _mm_crc32_u64(c, z);
    }
    out[0] = ~static_cast<std::uint32_t>(a);
    out[1] = ~static_cast<std::uint32_t>(b);
    out[2] = ~static_cast<std::uint32_t>(c);
}

bool HasHardware() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}

#else

bool HasHardware() { return false; }

#endif

std::uint32_t Raw(std::uint32_t c, const unsigned char* p, std::size_t n) {
#if defined(__x86_64__)
    if (HasHardware()) return RawHardware(c, p, n);
#endif
    return RawTables(c, p, n);
}

}  // namespace

std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size) {
    return ~Raw(~crc, static_cast<const unsigned char*>(data), size);
}

std::uint32_t Crc32cTables(std::uint32_t crc, const void* data, std::size_t size) {
    return ~RawTables(~crc, static_cast<const unsigned char*>(data), size);
}

// Shifts lay the bytes out lowest first: 0x11223344 is fed as 44 33 22 11.
std::uint32_t Pieces::Fold(std::uint32_t outer, std::uint32_t pieceCrc) {
    unsigned char b[4];
    for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(pieceCrc >> (8 * k));
    return Crc32c(outer, b, 4);
}

void Pieces::Add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
#if defined(__x86_64__)
        // The fast way needs a piece boundary and 192 KB at hand.
        if (filled_ == 0 && size >= 3 * kPiece && HasHardware()) {
            std::uint32_t three[3];
            ThreeHardware(p, three);
            for (std::uint32_t c : three) outer_ = Fold(outer_, c);
            p += 3 * kPiece;
            size -= 3 * kPiece;
            continue;
        }
#endif
        // Stops at the piece's end: with 65,000 bytes filled, at most 536 are taken.
        const std::size_t take = size < kPiece - filled_ ? size : kPiece - filled_;
        piece_ = Crc32c(piece_, p, take);
        p += take;
        size -= take;
        filled_ += take;
        if (filled_ == kPiece) {
            outer_ = Fold(outer_, piece_);
            piece_ = 0;
            filled_ = 0;
        }
    }
}

// An open piece counts as a short last one; Add may go on afterwards.
std::uint32_t Pieces::Value() const { return filled_ == 0 ? outer_ : Fold(outer_, piece_); }

}  // namespace checksum
