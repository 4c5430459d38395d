#pragma once
// The objects behind the stand-in's handles, shared by its hash and key code.

#include "platform/cryptoapi/CryptoApi.h"

#include <openssl/evp.h>

#include <memory>
#include <string>

struct CryptProvContext {
    std::string provider;
    std::uint32_t type = 0;
    std::string container;  // empty for a verify context
};

namespace cryptoapi_detail {
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
// Fails (false, status set) when a handle is null.
bool CheckHandle(const void* handle);
// Fails with `code` and answers false; for one-line error returns.
bool Fail(std::uint32_t code);
}  // namespace cryptoapi_detail

struct CryptHashObject {
    ALG_ID alg = 0;
    std::unique_ptr<EVP_MD_CTX, cryptoapi_detail::MdCtxFree> ctx;
    bool finished = false;
    std::string value;  // valid once finished
};

// The hash value, finishing the hash on first use.
bool CryptFinishHash(CryptHashObject& hash);

struct CryptKeyObject {
    enum class Chain { Idle, Encrypting, Decrypting };
    ALG_ID alg = 0;
    std::string key;
    std::string iv;
    std::unique_ptr<EVP_CIPHER, cryptoapi_detail::CipherFree> cipher;
    std::unique_ptr<EVP_CIPHER_CTX, cryptoapi_detail::CipherCtxFree> ctx;
    Chain chain = Chain::Idle;
};
