#pragma once
// GOST R 34.10-2012 (256-bit) keys and signatures of the Verba engine, through OpenSSL's GOST
// engine (the process's one loader, platform/cryptoapi/OsslProviders.h). A key pair lives in
// two PEM files named after the key: "<name>.key" (PKCS#8, readable by its owner only) in the
// private folder and "<name>.pub" in the public one. Signatures are over the data's
// GOST R 34.11-2012 (256) hash, 64 bytes as the engine writes them, so that
// `openssl dgst -engine gost -md_gost12_256 -verify` accepts them.
//
// Key texts never leave these routines: errors name files and reasons, not contents.

#include "platform/cryptoapi/CryptObjects.h"

#include <string>
#include <string_view>

using VerbaKeyPtr = cryptoapi_detail::PkeyPtr;

// Empty when the GOST engine can be used on the calling thread; otherwise why not, in Russian,
// naming the package that brings the engine.
std::string VerbaGostMissingText();

// Empty when keyName can name a key: 1 to 12 characters of code page 1251 (the block keeps
// it in 13 bytes with its closing zero), no control character, no path separator, no "..";
// otherwise why not, in Russian.
std::string VerbaKeyNameError(std::string_view keyName);

// The key files of a name that VerbaKeyNameError accepts.
std::string VerbaPrivateKeyFile(const std::string& folder, std::string_view keyName);
std::string VerbaPublicKeyFile(const std::string& folder, std::string_view keyName);

enum class VerbaKeyRead { Ok, Missing, Refused };
// A GOST R 34.10-2012 (256) key of a file; Missing when there is no file, Refused (with the
// Russian reason in error) when it cannot be used: a private key file that others may read,
// a text that is no such key.
VerbaKeyRead VerbaReadPrivateKey(const std::string& file, VerbaKeyPtr& key, std::string& error);
VerbaKeyRead VerbaReadPublicKey(const std::string& file, VerbaKeyPtr& key, std::string& error);

// The 64-byte signature of data; false when the engine fails.
bool VerbaGostSign(EVP_PKEY* key, std::string_view data, unsigned char* signature);
// Whether signature (64 bytes) is the key's over data.
bool VerbaGostVerify(EVP_PKEY* key, std::string_view data, const unsigned char* signature);

// Makes a new pair under keyName: the private file (mode 0600) and the public one (0644),
// neither of which may exist yet. False with the Russian reason in error; nothing is left
// behind then.
bool VerbaMakeKeyPair(const std::string& privateFolder, const std::string& publicFolder, std::string_view keyName,
                      std::string& error);
