#pragma once
// The objects behind the stand-in's handles, shared by its provider, hash and key code.

#include "platform/cryptoapi/CryptoApi.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace cryptoapi_detail {
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
    // Engine ciphers are static: EVP_CIPHER_free leaves all but fetched ones alone.
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyPtr = std::shared_ptr<EVP_PKEY>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
// Takes ownership of an OpenSSL key (null stays null).
inline PkeyPtr OwnPkey(EVP_PKEY* k) { return k ? PkeyPtr(k, EVP_PKEY_free) : PkeyPtr(); }

// Fails (false, status set) when a handle is null.
bool CheckHandle(const void* handle);
// Fails with `code` and answers false; for one-line error returns.
bool Fail(std::uint32_t code);
// Overwrites a secret before its memory is given back.
inline void Wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}
}  // namespace cryptoapi_detail

enum class KeyFamily : std::uint8_t { Rsa, Dss, Dh, Gost };

// A key pair, a peer's public key, or a Diffie-Hellman key still waiting for its group.
struct AsymKey {
    KeyFamily family = KeyFamily::Rsa;
    ALG_ID alg = 0;
    std::uint32_t spec = 0;          // AT_KEYEXCHANGE or AT_SIGNATURE
    cryptoapi_detail::PkeyPtr pkey;  // null while prepared
    bool hasPrivate = false;
    bool exportable = false;
    // Prepared Diffie-Hellman key: the size asked for (0 any) and P, G as set, big-endian.
    std::uint32_t bits = 0;
    std::string p, g;
};

// A context's pairs by specification; hashes keep them for signing.
struct ContextKeys {
    std::shared_ptr<AsymKey> exchange, signature;
    std::shared_ptr<AsymKey>& Slot(std::uint32_t spec) { return spec == AT_SIGNATURE ? signature : exchange; }
};

struct CryptProvContext {
    std::string provider;
    std::uint32_t type = 0;
    std::string container;  // empty for a verify context
    std::string containerFile;
    std::shared_ptr<ContextKeys> keys = std::make_shared<ContextKeys>();
};

struct CryptHashObject {
    ALG_ID alg = 0;
    std::unique_ptr<EVP_MD_CTX, cryptoapi_detail::MdCtxFree> ctx;
    bool finished = false;
    std::string value;  // valid once finished
    std::shared_ptr<ContextKeys> keys;
};

// The hash value, finishing the hash on first use.
bool CryptFinishHash(CryptHashObject& hash);

struct CryptKeyObject {
    enum class Chain { Idle, Encrypting, Decrypting };
    CryptKeyObject() = default;
    CryptKeyObject(const CryptKeyObject&) = delete;
    CryptKeyObject& operator=(const CryptKeyObject&) = delete;
    ~CryptKeyObject() {
        cryptoapi_detail::Wipe(key);
        cryptoapi_detail::Wipe(secret);
    }

    ALG_ID alg = 0;
    // Session keys.
    std::string key;
    std::string iv;
    std::unique_ptr<EVP_CIPHER, cryptoapi_detail::CipherFree> cipher;
    std::unique_ptr<EVP_CIPHER_CTX, cryptoapi_detail::CipherCtxFree> ctx;
    Chain chain = Chain::Idle;
    // Pairs and public keys.
    std::shared_ptr<AsymKey> asym;
    // Agreed keys: the Diffie-Hellman secret, or the GOST pair and peer key from which
    // each wrapped session key's key-encryption key is made.
    std::string secret;
    cryptoapi_detail::PkeyPtr own, peer;
};

namespace cryptoapi_detail {
// A session key object of alg over the key bytes (CALG_RC4, CALG_3DES, CALG_G28147);
// null with the status set when the cipher is missing.
std::unique_ptr<CryptKeyObject> MakeSessionKey(ALG_ID alg, std::string keyBytes);
// The PRIVATEKEYBLOB of a container's pair of spec (NTE_NO_KEY when it has none), and the
// container rewritten with it.
bool LoadContainerKey(const CryptProvContext& prov, std::uint32_t spec, std::string& blob);
bool StoreContainerKey(const CryptProvContext& prov, std::uint32_t spec, const std::string& blob);
// A key handle over a pair or public key.
HCRYPTKEY AsymHandle(std::shared_ptr<AsymKey> asym);
}  // namespace cryptoapi_detail
