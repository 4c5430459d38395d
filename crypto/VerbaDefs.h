#pragma once
// The entry points of the Verba signature engine, through which the signature context signs
// and verifies with keys of kind 'V'. The engine signs with GOST R 34.10-2012 (256-bit) keys
// over the data's GOST R 34.11-2012 (256) hash, through OpenSSL's GOST engine
// (crypto/VerbaGost.h), and writes the signature as a 98-byte block after the data (layout in
// crypto/CryptoConstants.h).
//
// VerbaInit opens one engine for the process with a folder of private and one of public key
// files; a key name names a file in each. A signature block names its signer, whose public
// key is looked up in the public folder. Every entry point but VerbaFreeResult fails before
// VerbaInit and after VerbaDone. Keys are read once per opening. The entry points may be
// called from any thread; failures are logged in Russian under "error".

#include "crypto/CryptoConstants.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Results: 0 is success.
inline constexpr std::int16_t kVerbaOk = 0;
inline constexpr std::int16_t kVerbaNoEngine = -1;      // OpenSSL's GOST engine cannot be loaded
inline constexpr std::int16_t kVerbaNotOpen = -2;       // before VerbaInit or after VerbaDone
inline constexpr std::int16_t kVerbaAlreadyOpen = -3;   // VerbaInit twice without VerbaDone
inline constexpr std::int16_t kVerbaBadArgument = -4;   // a folder, key name, length or limit that cannot be
inline constexpr std::int16_t kVerbaKeyUnusable = -5;   // the private key is missing or refused
inline constexpr std::int16_t kVerbaNoSignature = -6;   // strip: no readable signature block at the end
inline constexpr std::int16_t kVerbaFileFailed = -7;    // a file cannot be read or replaced
inline constexpr std::int16_t kVerbaEngineFailed = -8;  // OpenSSL failed to sign

// The limit given to the strip entries: the most signatures removed (a block holds one).
inline constexpr int kVerbaStripLimit = 255;

// The state byte of a result record.
inline constexpr std::uint8_t kVerbaStateGood = 0;
inline constexpr std::uint8_t kVerbaStateBad = 1;    // the block is unreadable or the signature does not verify
inline constexpr std::uint8_t kVerbaStateNoKey = 2;  // the signer's public key is not in the public folder
inline constexpr std::size_t kVerbaResultStateAt = 135;

// What verification tells of one signature.
struct TVerbaSignResult {
    // The signer's key name in code page 1251, zero-terminated; empty when the block could not be read.
    char keyName[kVerbaKeyNameField] = {};
    std::uint8_t reserved[kVerbaResultStateAt - kVerbaKeyNameField] = {};
    std::uint8_t state = kVerbaStateBad;
};
static_assert(offsetof(TVerbaSignResult, state) == kVerbaResultStateAt);

// Opens the engine with the two key folders, which must exist.
std::int16_t VerbaInit(const std::string& privatePath, const std::string& publicPath);
std::int16_t VerbaDone();
// Signs the file in place: its content followed by the signature block.
std::int16_t VerbaSignFile(const std::string& fileName, int reserved, const std::string& keyName);
// result: a record for VerbaFreeResult, count: the signatures found (1 when the file could be
// read; the record's state tells whether the signature is good).
std::int16_t VerbaVerifyFile(const std::string& fileName, int reserved, TVerbaSignResult*& result, std::uint8_t& count);
// Removes the signature block from the end of the file.
std::int16_t VerbaStripFile(const std::string& fileName, int limit);
// buffer: the data (dataLength bytes) followed by kVerbaSignatureSize bytes that receive the
// signature block; on failure the buffer is left as it was.
std::int16_t VerbaSignBuffer(std::string& buffer, std::size_t dataLength, const std::string& keyName);
// As VerbaVerifyFile for the buffer's bytes.
std::int16_t VerbaVerifyBuffer(std::string_view buffer, std::uint8_t& count, TVerbaSignResult*& result);
// Removes the signature block that ends the first length bytes: buffer and length then hold
// the data alone.
std::int16_t VerbaStripBuffer(std::string& buffer, std::size_t& length, int limit);
void VerbaFreeResult(TVerbaSignResult*& result);
