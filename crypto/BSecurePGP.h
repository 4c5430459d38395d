#pragma once
// The security package "PGPSecuPkgA": a private context that owns an OpenPGP context and
// the keys imported into it; password encipherment of OpenPGP messages, the compressed
// CFB message cipher, the RC4 string ciphers behind one wrapper, key import, and clear
// signing and verification of buffers.
//
// Routines answer a result code and never raise. Outputs are std::string values that
// belong to the caller; an output is empty whenever the code is not 0.
//
// Texts and bytes: data are byte strings taken as they are. Passphrases are texts (UTF-8
// in memory) of which the code-page-1251 bytes are used, as every peer and every earlier
// installation derives its keys from them.
//
// One private context must not be used by two threads at once.

#include "crypto/acPGPProcs.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Result codes.
inline constexpr int kSecuPkgOk = 0;
// No context, no data, or a passphrase shorter than 8 characters or with a line break.
inline constexpr int kSecuPkgBadArgument = 10;
// A string cipher or the CFB cipher gave nothing.
inline constexpr int kSecuPkgFirstStepFailed = 11;
// Decoding failed, or (verification) no signature by the key was checked.
inline constexpr int kSecuPkgDecodeFailed = 12;
// Encoding failed or gave nothing, or (verification) the signature does not verify.
inline constexpr int kSecuPkgEncodeFailed = 13;
inline constexpr int kSecuPkgNoCipherRoutine = 20;
inline constexpr int kSecuPkgNotPrivContext = 110;
inline constexpr int kSecuPkgNotOneKey = -12000;
inline constexpr int kSecuPkgHashTooLong = -11998;
inline constexpr int kSecuPkgNotImplemented = -11975;
// The CFB cipher's own failures: empty data, no memory for the output.
inline constexpr int kSecuPkgCFBNoData = -1;
inline constexpr int kSecuPkgCFBNoMemory = -10;
// Any other non-zero code is a PGPError of the binding (acPGPTypes.h), passed through.

inline constexpr char kPrivContextTag[16] = "<<PrivContext>>";

// Keys imported under one key name.
struct TPGPImportedKey {
    std::string name;
    TPGPKeyDB db;  // holds exactly one key
};

struct TPGPPrivContext {
    char tag[16] = {};
    PGPContextRef sdk;
    // Keys by key name, each kind apart; importing under a name replaces that name's key.
    // Signing and verification use the key of the name they are given.
    std::vector<TPGPImportedKey> privateKeys;
    std::vector<TPGPImportedKey> publicKeys;
};
using TPGPPrivContextRef = std::unique_ptr<TPGPPrivContext>;

// A new private context in ctx. A ctx that holds a private context is released first and
// replaced; one whose tag is not "<<PrivContext>>" gives 110 and is left alone. An engine
// error leaves ctx empty and is returned.
int InitSecurePkg(TPGPPrivContextRef& ctx);
// Releases the keys and the OpenPGP context; ctx is cleared. 10 for an empty ctx.
int DoneSecurePkg(TPGPPrivContextRef& ctx);

int SP_GetRandom(TPGPPrivContext* ctx, void* buffer, int length);

// Conventional encryption: compressed, CAST5, ASCII armour for selector 'A' (binary for
// any other selector). The output is at most max(32 x input length, 1 MiB).
int SP_EncryptPsw(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, char selector,
                  std::string& out);
int SP_DecryptPsw(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out);

// A string cipher of mxCompress.h with raw-byte output.
using TSecuStringCipher = std::string (*)(std::string_view data, std::string_view password, bool textForm);
int SP_StringCipher(TPGPPrivContext* ctx, TSecuStringCipher routine, std::string_view passphrase, std::string_view data,
                    std::string& out);
int SP_EncryptRC4(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out);
int SP_DecryptRC4(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out);
int SP_EncryptRC4Mixed(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out);
int SP_DecryptRC4Mixed(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out);

// Message mode 3: zlib level 9, a random byte before every compressed byte, each compressed
// byte XOR 0x88, then CAST5-CFB under the MD5 of the passphrase with kCFBInitVector. The
// output is twice the compressed length.
int SP_EncryptCFB(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out);
int SP_DecryptCFB(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out);

// Imports exported key data that must hold exactly one key (else -12000) under keyName,
// replacing the key of that name and kind; on any failure the name has no key of that kind.
int SP_ImportPrivateKey(TPGPPrivContext* ctx, std::string_view keyName, std::string_view keyData);
int SP_ImportPublicKey(TPGPPrivContext* ctx, std::string_view keyName, std::string_view keyData);

// Clear-signs data with the private key imported under keyName, keyName as comment.
int SP_SignBuffer(TPGPPrivContext* ctx, std::string_view keyName, std::string_view passphrase, std::string_view data,
                  std::string& out);
// Verifies clear-signed data against the public key imported under keyName: 12 when no
// signature by that key was checked, 13 when it does not verify; out is the signed text.
int SP_VerifyBuffer(TPGPPrivContext* ctx, std::string_view keyName, std::string_view data, std::string& out);

// Files are not signed by this package: always -11975.
int SP_SignFile(TPGPPrivContext* ctx, std::string_view keyName, const std::string& inFile, const std::string& outFile);
int SP_VerifyFile(TPGPPrivContext* ctx, std::string_view keyName, const std::string& inFile,
                  const std::string& outFile);
