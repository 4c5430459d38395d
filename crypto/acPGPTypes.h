#pragma once
// Types and codes of the OpenPGP binding: result codes, algorithm numbers and the key
// references that the binding hands out. The binding is the program's own interface to
// OpenPGP; GnuPG (through GPGME) and OpenSSL serve it.

#include <cstdint>
#include <string>
#include <vector>

// 0 is success; every other value is one of the codes below.
using PGPError = std::int32_t;

inline constexpr PGPError kPGPError_NoErr = 0;
// No OpenPGP engine is bound: the binding is not loaded, or the machine has none.
inline constexpr PGPError kPGPError_EngineMissing = -13000;
inline constexpr PGPError kPGPError_BadParams = -13001;
inline constexpr PGPError kPGPError_OutOfMemory = -13002;
// The result would be longer than the caller's limit.
inline constexpr PGPError kPGPError_OutputTooLarge = -13003;
inline constexpr PGPError kPGPError_BadPassphrase = -13004;
// The key is not in the context, or (signing) its private part is not.
inline constexpr PGPError kPGPError_KeyNotFound = -13005;
// The input is not OpenPGP data of the expected kind, or it is damaged.
inline constexpr PGPError kPGPError_CorruptData = -13006;
// The engine failed for another reason; PGPErrorText gives its own words.
inline constexpr PGPError kPGPError_EngineFailed = -13007;
inline constexpr PGPError kPGPError_UnknownAlgorithm = -13008;
inline constexpr PGPError kPGPError_FileOpFailed = -13009;

// Algorithms in the OpenPGP numbering.
inline constexpr int kPGPCipherAlgorithm_3DES = 2;
inline constexpr int kPGPCipherAlgorithm_CAST5 = 3;
inline constexpr int kPGPHashAlgorithm_MD5 = 1;
inline constexpr int kPGPHashAlgorithm_SHA1 = 2;

// One key of a context's key ring, named by the fingerprints of its primary key and of
// each of its subkeys (a signature names the subkey that made it).
struct TPGPKey {
    std::string fingerprint;                   // of the primary key, upper-case hexadecimal
    std::vector<std::string> keyFingerprints;  // primary first, then the subkeys
};

// The keys that one import brought into a context: the binding's key database. It holds
// no engine resources; the keys stay in the context's key ring until the context ends.
struct TPGPKeyDB {
    std::vector<TPGPKey> keys;
};

// What verification learned of a signature. checked: a signature was found and its key is
// one of the keys that the caller trusts for it; verified: that signature is good.
struct TPGPSignatureEvent {
    bool checked = false;
    bool verified = false;
    std::string signer;  // the key id or fingerprint named by the signature; empty without one
};
