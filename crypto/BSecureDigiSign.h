#pragma once
// The digital-signature context: signs and verifies buffers (and, with the Verba engine,
// files) with keys named by a key identifier, for one package: "PGPSecuPkgA" or
// "VERBASecuPkgA". A PGP key is looked up among the registered keys first and, when
// missing, fetched from the attached key store, imported and registered; the passphrase of
// a private key is stored enciphered with the user's signing password.
//
// Bytes: data to sign are taken as they are (the signing-key store hands over code-page-1251
// bytes, which is what peers verify). The prefix that signing puts in front of the signed
// text, "BSecurityKeyId(kind/type/name/number)" CR LF, is written in code page 1251 too.
//
// Used on the user-interface thread only. Nothing here raises; results are TSecCtxStatus
// codes (9 SCTX_OK).

#include "crypto/BSecurePackage.h"
#include "crypto/BSecurityKeyId.h"
#include "crypto/VerbaDefs.h"

#include <string>
#include <string_view>
#include <vector>

// What the signature context needs of the key store: one look-up by identifier.
class TSecurityKeyLookup {
public:
    virtual ~TSecurityKeyLookup() = default;
    // 0 with the stored passphrase (enciphered with the signing password; empty for a
    // public key) and the exported key; any other code when the key cannot be given.
    virtual int GetKey(const BSecurityKeyId& id, std::string& passphrase, std::string& keyData) = 0;
};

struct TRegdDigiSignKeys {
    BSecurityKeyId id;
    std::string passphrase;  // deciphered; empty for a public key
};

// FindKey's negative answers.
inline constexpr int kFindKeyNotRegistered = -1;  // and no key store attached
inline constexpr int kFindKeyStoreFailed = -10;
inline constexpr int kFindKeyBadPassphrase = -11;
inline constexpr int kFindKeyImportFailed = -12;

// The name under which an error marks a key identifier that has no name of that kind.
inline constexpr char kDigiSignKeyNameError[] = "*ERROR*";

class TDigiSignContext {
public:
    explicit TDigiSignContext(std::string_view packageName);
    ~TDigiSignContext();
    TDigiSignContext(const TDigiSignContext&) = delete;
    TDigiSignContext& operator=(const TDigiSignContext&) = delete;

    // "name_number" for kind 'P', else "*ERROR*".
    std::string KeyName(const BSecurityKeyId& id) const;
    // Kind 'V', a name of exactly 6 characters and a number 0..999999: the number as six
    // digits, its first four, the name, its last two; else "*ERROR*".
    std::string VerbaKeyName(const BSecurityKeyId& id) const;
    // The inverse for a name of 12 characters: "V/U/" + characters 5..10 + "/" + characters
    // 1..4 + 11..12; else "*ERROR*".
    std::string VerbaKeyIdFromName(std::string_view name) const;

    // Index of the registered key, fetching and importing it from the key store when it is
    // not registered yet; a negative kFindKey* code when it cannot be had.
    int FindKey(const BSecurityKeyId& id);
    int RegisterKey(const BSecurityKeyId& id, std::string_view passphrase);
    // The store is not owned and must outlive its use here; 9, or 0 for the Verba package.
    TSecCtxStatus SetKeyStore(TSecurityKeyLookup* store);
    // Verba package only: (re)starts the Verba engine with its key folders; 9 or 0.
    TSecCtxStatus InitVerba(const std::string& privatePath, const std::string& publicPath);
    void SetPassword(std::string_view password);

    // Conventional encryption of the text's code-page-1251 bytes under the signing password,
    // as ASCII armour, and back (PGP package, a password of 8 or more characters); 9 or 0.
    TSecCtxStatus EncryptWithPassword(std::string_view text, std::string& out);
    TSecCtxStatus DecryptWithPassword(std::string_view text, std::string& out);

    // Imports and registers a key that is not known yet; 9, or 0 when the import fails.
    TSecCtxStatus AddPrivateKey(const BSecurityKeyId& id, std::string_view keyData, std::string_view passphrase);
    TSecCtxStatus AddPublicKey(const BSecurityKeyId& id, std::string_view keyData);

    // PGP: the prefix followed by the data clear-signed with the key that id names (7 when
    // it cannot be found, 0 when signing fails). Verba: the data and the engine's signature.
    TSecCtxStatus SignBuff(std::string_view data, const BSecurityKeyId& id, std::string& out);
    // The signed text without its signature when the key that id names signed it: 9; 7 when
    // the key cannot be found; 8 when the signature is not that key's or does not verify.
    TSecCtxStatus VerifyBuffWithKey(std::string_view data, const BSecurityKeyId& id, std::string& out);
    // As above with the key named by the data's prefix, its type taken as 'U', returned in
    // id; 6 when the data carry no readable prefix.
    TSecCtxStatus VerifyBuff(std::string_view data, BSecurityKeyId& id, std::string& out);

    // Files: with the Verba engine only; the PGP package does not sign files.
    TSecCtxStatus SignFile(const std::string& inFile, const std::string& outFile, const BSecurityKeyId& id);
    TSecCtxStatus VerifyFileWithKey(const std::string& inFile, const std::string& outFile, const BSecurityKeyId& id);
    TSecCtxStatus VerifyFile(const std::string& inFile, const std::string& outFile, BSecurityKeyId& id);

    const std::string& PackageName() const { return packageName_; }
    const std::string& ErrorText() const { return errorText_; }
    const std::vector<TRegdDigiSignKeys>& RegisteredKeys() const { return keys_; }

private:
    bool IsPGP() const;
    bool IsVerba() const;
    TSecCtxStatus VerbaCheck(const TVerbaSignResult* result, std::uint8_t count, BSecurityKeyId& signer);
    // Verification of a Verba-signed file, the data written to outFile; a signer other than
    // wanted (when given) gives 8 and writes nothing.
    TSecCtxStatus VerbaVerifyFile(const std::string& inFile, const std::string& outFile, const BSecurityKeyId* wanted,
                                  BSecurityKeyId& signer);
    // FindKey's fetch and import of a key that is not registered yet.
    int ImportStoredKey(const BSecurityKeyId& id);

    std::string packageName_;
    TPGPPrivContextRef package_;
    TSecurityKeyLookup* store_ = nullptr;
    std::string errorText_;
    std::vector<TRegdDigiSignKeys> keys_;
    std::string password_;
    std::string verbaPrivatePath_;
    std::string verbaPublicPath_;
};
