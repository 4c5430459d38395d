#pragma once
// Operations of the OpenPGP binding. A context owns a key home of its own: a private
// folder (mode 0700) under the system temporary folder in which the engine keeps the
// context's key ring; the folder, and the agent that the engine starts for it, end with the
// context. Passphrases go to the engine through a callback, never through a prompt, and
// the agent keeps none of them between operations.
//
// Every call answers a PGPError and never raises. Without a bound engine (acPGPCore.h)
// each call answers kPGPError_EngineMissing. One context must not be used by two threads
// at once; different contexts may be.
//
// Passphrases are passed as the bytes that the engine is to use; the callers choose them.

#include "crypto/acPGPTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct TPGPContext;
struct TPGPContextRelease {
    void operator()(TPGPContext* context) const;
};
// Releasing (reset) stops the engine's agent of the home and removes the home.
using PGPContextRef = std::unique_ptr<TPGPContext, TPGPContextRelease>;

PGPError PGPNewContext(PGPContextRef& context);
// The context's key home (empty for null).
std::string PGPContextHome(const TPGPContext* context);
PGPError PGPContextGetRandomBytes(TPGPContext* context, void* buffer, std::size_t length);

// Imports exported keys (public, or private with their public part) into the context's
// key ring; db lists the keys of this import, empty when the data held none.
PGPError PGPImport(TPGPContext* context, std::string_view keyData, TPGPKeyDB& db);

// A new signing key of the context's key ring: an ed25519 primary key that signs and never
// expires, under the user id (UTF-8), its private part protected by passphrase (unprotected
// when that is empty). key names it.
PGPError PGPGenerateKey(TPGPContext* context, std::string_view userId, std::string_view passphrase, TPGPKey& key);
// The key in ASCII armour as the engine exports it: its public part, or with exportPrivate
// its private part with the public one, still under the protection that passphrase unlocks.
PGPError PGPExport(TPGPContext* context, const TPGPKey& key, bool exportPrivate, std::string_view passphrase,
                   std::size_t outputLimit, std::string& output);

// Conventional encryption under a passphrase, compressed, into an OpenPGP message;
// ASCII armour when armor is set. The cipher must be kPGPCipherAlgorithm_CAST5, the one
// that a context's home is set up for.
PGPError PGPEncryptConventional(TPGPContext* context, std::string_view input, std::string_view passphrase,
                                int cipherAlgorithm, bool armor, std::size_t outputLimit, std::string& output);
PGPError PGPDecryptConventional(TPGPContext* context, std::string_view input, std::string_view passphrase,
                                std::size_t outputLimit, std::string& output);

// The input clear-signed with the private part of key, unlocked by passphrase; a non-empty
// comment goes into a "Comment:" line of the signature block.
PGPError PGPClearSign(TPGPContext* context, std::string_view input, const TPGPKey& key, std::string_view passphrase,
                      std::string_view comment, std::size_t outputLimit, std::string& output);
// Verifies a clear-signed text (text before its first armour line is passed over) against
// the keys of db: output is the signed text as the signature covers it (line ends as
// signed, trailing blanks of each line removed, a final line end); event says whether a
// signature by one of those keys was found and whether it is good. A text with no
// signature at all answers kPGPError_CorruptData.
PGPError PGPVerifyClearSigned(TPGPContext* context, std::string_view input, const TPGPKeyDB& db,
                              std::size_t outputLimit, std::string& output, TPGPSignatureEvent& event);

// Block ciphers (kPGPCipherAlgorithm_CAST5, kPGPCipherAlgorithm_3DES) in CFB mode with
// whole-block feedback, and hashes (kPGPHashAlgorithm_MD5, kPGPHashAlgorithm_SHA1).
struct TPGPSymmetricCipher;
struct TPGPCFB;
struct TPGPHash;
struct TPGPCipherRelease {
    void operator()(TPGPSymmetricCipher* cipher) const;
    void operator()(TPGPCFB* cfb) const;
    void operator()(TPGPHash* hash) const;
};
using PGPSymmetricCipherRef = std::unique_ptr<TPGPSymmetricCipher, TPGPCipherRelease>;
using PGPCFBRef = std::unique_ptr<TPGPCFB, TPGPCipherRelease>;
using PGPHashRef = std::unique_ptr<TPGPHash, TPGPCipherRelease>;

PGPError PGPNewSymmetricCipherContext(TPGPContext* context, int algorithm, PGPSymmetricCipherRef& cipher);
PGPError PGPGetSymmetricCipherSizes(const TPGPSymmetricCipher* cipher, std::size_t& keySize, std::size_t& blockSize);
// Interleave 1 only. The CFB context refers to the cipher, which must outlive it.
PGPError PGPNewCFBContext(const TPGPSymmetricCipher* cipher, int interleave, PGPCFBRef& cfb);
// key: the cipher's key size in bytes; iv: one block.
PGPError PGPInitCFB(TPGPCFB* cfb, const void* key, const void* iv);
// Continue the stream: calls of any length, one direction per initialisation.
PGPError PGPCFBEncrypt(TPGPCFB* cfb, const void* in, std::size_t length, void* out);
PGPError PGPCFBDecrypt(TPGPCFB* cfb, const void* in, std::size_t length, void* out);

PGPError PGPNewHashContext(TPGPContext* context, int algorithm, PGPHashRef& hash);
std::size_t PGPGetHashSize(const TPGPHash* hash);
PGPError PGPContinueHash(TPGPHash* hash, const void* data, std::size_t length);
// Writes PGPGetHashSize bytes to out; the hash then starts afresh.
PGPError PGPFinalizeHash(TPGPHash* hash, void* out);
