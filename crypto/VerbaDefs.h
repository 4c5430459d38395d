#pragma once
// The entry points of the Verba signature engine, through which the signature context
// signs and verifies with keys of kind 'V'. No Verba engine exists on this system: every
// entry point answers kVerbaNoEngine and leaves its outputs empty, so nothing is ever
// signed or verified with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Results: 0 is success.
inline constexpr std::int16_t kVerbaOk = 0;
inline constexpr std::int16_t kVerbaNoEngine = -1;

// The signature that the engine writes after the data of a signed buffer.
inline constexpr std::size_t kVerbaSignatureSize = 98;
// The limit given to the strip entries.
inline constexpr int kVerbaStripLimit = 255;

// What verification tells of one signature.
struct TVerbaSignResult {
    std::string keyName;     // the signer's Verba key name (12 characters)
    std::uint8_t state = 0;  // 2: the signer's key not found; 1: the signature does not verify; else good
};

std::int16_t VerbaInit(const std::string& privatePath, const std::string& publicPath);
std::int16_t VerbaDone();
// Signs the file in place.
std::int16_t VerbaSignFile(const std::string& fileName, int reserved, const std::string& keyName);
// result: a record for VerbaFreeResult, count: the signatures found.
std::int16_t VerbaVerifyFile(const std::string& fileName, int reserved, TVerbaSignResult*& result, std::uint8_t& count);
std::int16_t VerbaStripFile(const std::string& fileName, int limit);
// buffer: the data followed by kVerbaSignatureSize bytes that receive the signature.
std::int16_t VerbaSignBuffer(std::string& buffer, std::size_t dataLength, const std::string& keyName);
std::int16_t VerbaVerifyBuffer(std::string_view buffer, std::uint8_t& count, TVerbaSignResult*& result);
// Removes the signature: buffer and length then describe the data alone.
std::int16_t VerbaStripBuffer(std::string& buffer, std::size_t& length, int limit);
void VerbaFreeResult(TVerbaSignResult*& result);
