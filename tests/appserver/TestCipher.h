#pragma once
// The reversible cipher of the link's tests: every byte after the 15-byte header is flipped and
// the whole-record flag tells which way the record stands. The test server enciphers with it and
// the link's stand-in crypto cache deciphers with it, so both sides agree by construction.

#include <cstddef>
#include <cstdint>

namespace testcipher {

constexpr std::size_t kHeaderBytes = 15;
constexpr std::uint8_t kWholeFlag = 0x80;

// One pass enciphers, a second deciphers; the header stays readable. Bytes are any 8-bit type.
template <typename Byte>
void FlipAfterHeader(Byte* bytes, std::size_t size) {
    for (std::size_t i = kHeaderBytes; i < size; ++i) bytes[i] = static_cast<Byte>(bytes[i] ^ 0xFF);
}

}  // namespace testcipher
