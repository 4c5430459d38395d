#pragma once
// CryptoAPI provider contexts: one provider context each, with one user key, an optional
// session key and the state of the last operation's error.
//
//   TCSPBaseContext      context, user key, key parameters, asymmetric encryption, hashing
//   TCSPBaseCrypContext  + asymmetric decryption
//   TCSPCrypContext      + the session key (from a password, by Diffie-Hellman or GOST
//                          agreement) and session encryption
//   TCSPSignContext      + signing and verification
//
// No operation raises: each answers false (or an empty result, or 0) and leaves LastError
// and LastErrorText saying why; every operation but GetKeySize clears them first. A failing
// provider call sets LastErrorText to its label ("CryptGenKey: ", ...) and the provider's
// text of its code; an error raised inside an operation (out of memory) sets it to the
// operation's prefix ("CreateUserKey: ", ...) and the error's message.
//
// Byte strings (blobs, streams, signatures, cipher texts) are std::string of raw bytes;
// a stream argument given by pointer may be absent. One context is used by one session at
// a time, on its thread: contexts take no lock.

#include "platform/cryptoapi/CryptoApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TCSPBaseContext {
public:
    // The virtual constructor: a context of class T with the names and numbers given,
    // InitDefaults, and CreateContext. A failed acquisition still gives the object
    // (HasContext tells).
    template <class T>
    static std::unique_ptr<T> Create(std::string container, std::string providerName, std::uint32_t providerType,
                                     std::uint32_t keySpec, std::string_view pin, bool deleteFirst, bool silent) {
        std::unique_ptr<T> c(new T());
        c->Container = std::move(container);
        c->ProviderName = std::move(providerName);
        c->ProviderType = providerType;
        c->KeySpec = keySpec;
        c->InitDefaults();
        c->ClearError();
        c->CreateContext(pin, deleteFirst, silent);
        return c;
    }
    TCSPBaseContext() = default;
    virtual ~TCSPBaseContext();
    TCSPBaseContext(const TCSPBaseContext&) = delete;
    TCSPBaseContext& operator=(const TCSPBaseContext&) = delete;

    // Every descendant overrides it, calling the inherited one first.
    virtual void InitDefaults();
    bool CreateContext(std::string_view pin, bool deleteFirst, bool silent);

    bool HasContext() const { return prov_ != nullptr; }
    bool HasUserKey() const { return userKey_ != nullptr; }
    std::string GetPublicKeyBlob() const { return PublicKeyBlob; }
    std::string GetUserName() const { return UserName; }

    // An empty PIN, or one NUL character, is not passed to the provider.
    bool SetPin(std::string_view pin);
    // bits 0: the provider's default size.
    bool CreateUserKey(std::uint32_t bits);
    // A Diffie-Hellman key whose P and G are still to be set (it has no public blob yet).
    bool GenEmptyKey(std::uint32_t bits);
    bool GetUserKey();
    // 0 on failure; keeps the error state of earlier operations.
    std::uint32_t GetKeySize();
    // An empty blob gives false with an empty LastErrorText.
    bool ImportKeyFromData(std::string_view blob);
    bool GetKeyPValue(std::string* stream);
    bool GetKeyGValue(std::string* stream);
    bool GetKeyPublicKey(std::string* stream);
    bool SetKeyPValue(std::string_view stream);
    bool SetKeyGValue(std::string_view stream);
    // Makes the private value of a prepared Diffie-Hellman key.
    bool AssignKeyXValue();
    // Feeds the text to the hash in one call (chunk <= 0) or in pieces of chunk bytes.
    bool HashData(HCRYPTHASH hash, std::string_view text, int chunk);
    // count bytes of the provider's generator; on its failure false and no bytes.
    bool GenRandom(std::size_t count, std::string& out);
    // One byte of the generator (0-255); -1 when it fails.
    int RandomByte();
    // Without a stored key (ProviderId <= 0) a new pair; else the key record's blob when
    // KeyFromData, else the container's key.
    bool PrepareUserKey(std::string_view keyBlob);
    // As above, but without a stored key the fallback blob is imported.
    bool PrepareUserKey(std::string_view keyBlob, std::string_view fallbackBlob);
    // The text enciphered with the user key in pieces of half a block, each giving a block.
    bool EncryptData(std::string_view text, std::string& out);

    // The PUBLICKEYBLOB of the current user key; empty without one or when it cannot be
    // exported (the error is then recorded).
    std::string PublicKeyBlob;
    // Empty: an ephemeral context without a container.
    std::string Container;
    std::string ProviderName;
    std::uint32_t ProviderType = 0;
    // AT_KEYEXCHANGE, AT_SIGNATURE, or CALG_DH_EPHEM for the Diffie-Hellman exchange pair.
    std::uint32_t KeySpec = 0;
    std::uint32_t LastError = 0;
    std::string LastErrorText;
    // Set when the context is bound to a user.
    bool Assigned = false;
    // The user key comes from a key record instead of the container.
    bool KeyFromData = true;
    std::string UserName;
    std::int32_t Service = -1;
    std::int32_t ProviderId = -3;

protected:
    void ClearError();
    // LastError from the provider's last status, LastErrorText = label + its text; false.
    bool ApiFailed(const char* label);
    // Runs an operation, turning an error it raises into the error state with prefix.
    template <class Body>
    bool Guarded(const char* prefix, Body&& body);
    void DropUserKey();
    // PublicKeyBlob from the user key.
    void RefreshPublicKeyBlob();
    bool ExportPublicKey(std::string& out);
    // The user key's KP_P or KP_G into the stream.
    bool GetKeyNumber(std::uint32_t param, std::string* stream, const char* sizeLabel, const char* label);
    // The blocks of EncryptData / DecryptData.
    bool TransformPieces(std::string_view text, std::string& out, bool encrypt);

    HCRYPTPROV prov_ = nullptr;
    HCRYPTKEY userKey_ = nullptr;
};

class TCSPBaseCrypContext : public TCSPBaseContext {
public:
    void InitDefaults() override;
    // The inverse of EncryptData: pieces of one block, each deciphered separately.
    bool DecryptData(std::string_view text, std::string& out);
};

class TCSPCrypContext : public TCSPBaseCrypContext {
public:
    ~TCSPCrypContext() override;
    void InitDefaults() override;

    bool HasSessionKey() const { return sessionKey_ != nullptr; }
    // Session key from the password: HashAlg over its bytes, derived for CipherAlg.
    bool GenSessionKey(std::string_view password);
    // Session key agreed with the peer's Diffie-Hellman public blob under the user key.
    bool GenDHSessionKey(const std::string* peerPublicBlob);
    // GOST: with wrappedKey the session key is unwrapped from it; without it a new one is
    // made and its SIMPLEBLOB replaces peerKey's content, for the peer.
    bool GenGOSTSessionKey(std::string* peerKey, const std::string* wrappedKey);

    bool EncryptSessionData(const void* bytes, std::int32_t count, std::string& out);
    bool EncryptSessionData(std::string_view text, std::string& out);
    // Replaces the stream's content by its encryption.
    bool EncryptSessionStream(std::string* stream);
    bool DecryptSessionData(const void* bytes, std::int32_t count, std::string& out);
    bool DecryptSessionData(std::string_view text, std::string& out);
    // Replace the stream's content only on success.
    bool DecryptSessionToStream(const void* bytes, std::int32_t count, std::string* stream);
    bool DecryptSessionStream(const std::string* source, std::string* stream);

    // Block mode: a random block before the data and random padding to whole blocks, one
    // lead byte in front telling the padding's length; otherwise the cipher's own output.
    bool BlockMode = false;
    std::uint32_t BlockSize = 8;
    ALG_ID HashAlg = 0;
    ALG_ID CipherAlg = 0;
    // The fixed values in use; null when none is configured.
    const unsigned char* InitVector = nullptr;  // 8 bytes
    const std::uint32_t* CipherMode = nullptr;
    const ALG_ID* ExportAlg = nullptr;
    // Bytes and calls of session encryption and decryption that succeeded.
    std::uint32_t TotalBytes = 0;
    std::uint32_t Operations = 0;

protected:
    void DropSessionKey();
    bool SessionEncrypt(const void* bytes, std::int32_t count, std::string& out);
    bool SessionDecrypt(const void* bytes, std::int32_t count, std::string& out);
    // What both directions check first: out cleared, count above 0; data then views the bytes.
    bool SessionInput(const void* bytes, std::int32_t count, std::string& out, std::string_view& data);
    // Stream mode: the cipher's own output.
    bool SessionStream(std::string_view data, std::string& out, bool encrypt);
    // The session calls count bytes in 32 bits: a longer text is refused as bad data.
    bool FitsSessionCount(std::size_t size);
    bool SetBadData(const char* format, long long a, long long b = 0);
    void Count(std::size_t bytes);

    HCRYPTKEY sessionKey_ = nullptr;
};

class TCSPSignContext : public TCSPCrypContext {
public:
    void InitDefaults() override;
    // The provider's signature (AT_SIGNATURE pair) over SignHashAlg of the text.
    bool SignData(std::string_view text, std::string& out);
    // Whether the signature over the text verifies with the user key.
    bool VerifyData(std::string_view text, std::string_view signature);

    ALG_ID SignHashAlg = 0;
};
