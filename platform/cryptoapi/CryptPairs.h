#pragma once
// Key pairs of the CryptoAPI stand-in: the fixed groups of Diffie-Hellman and DSS, making
// and reading pairs, their parameters, RSA encipherment, and what the blob and signature
// code shares.

#include "platform/cryptoapi/CryptObjects.h"

#include <openssl/bn.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptoapi_detail {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// One of the stand-in's fixed groups.
struct FfcGroup {
    std::uint32_t bits = 0;
    const char* name = nullptr;  // OpenSSL's name of the group
    BnPtr p, q, g;
};
// The Diffie-Hellman group of a size (0: the default), or null.
const FfcGroup* DhGroup(std::uint32_t bits);
// The DSS group of a size (0: the default), or null.
const FfcGroup* DssGroup(std::uint32_t bits);
// The Diffie-Hellman group with this P and G, or null.
const FfcGroup* DhGroupOf(const BIGNUM* p, const BIGNUM* g);
// Whether a DSS key's P, Q, G are those of the DSS group.
bool IsDssGroup(const EVP_PKEY* pkey);

// A pair made from a group's name and its private value (the public one computed), or a
// public key from the public value alone.
PkeyPtr DhKeyFrom(const FfcGroup& group, const BIGNUM* priv, const BIGNUM* pub);
// The bits of a pair as KP_KEYLEN gives them.
std::uint32_t PairBits(const AsymKey& a);
// A number as little-endian bytes of len (false when it does not fit), and back.
bool BnToLe(const BIGNUM* n, std::size_t len, std::string& out);
BnPtr LeToBn(std::string_view bytes);
// A named number of a key (OSSL_PKEY_PARAM_...), or null.
BnPtr KeyNumber(const EVP_PKEY* pkey, const char* name);

// Two-call hand-out of bytes (see CryptExportKey); the bytes are wiped.
bool HandOut(std::string bytes, std::string* out, std::uint32_t& size);

// Makes the pair the context's key of its specification, and its container's when it has one.
bool AdoptPair(CryptProvContext& prov, const std::shared_ptr<AsymKey>& pair);

// Key parameters of pairs (see CryptSetKeyParam / CryptGetKeyParam).
bool SetPairParam(CryptKeyObject& k, std::uint32_t param, std::string_view value);
bool SetAgreedAlg(CryptKeyObject& k, ALG_ID alg);
bool GetPairParam(const AsymKey& a, std::uint32_t param, std::uint32_t& value);
bool GetPairBytes(const AsymKey& a, std::uint32_t param, std::string& out);

// RSA PKCS#1 v1.5 with the platform's byte order; the block size.
bool RsaTransform(const AsymKey& a, bool encrypt, std::string& io);
bool RsaBlockSize(const AsymKey& a, std::uint32_t& len);

// Blobs (CryptBlobs.cpp): a pair or public key of a PUBLICKEYBLOB or PRIVATEKEYBLOB, and
// the blobs of a key.
bool ReadKeyBlob(const CryptProvContext& prov, std::string_view blob, std::shared_ptr<AsymKey>& out);
bool WriteKeyBlob(const AsymKey& a, std::uint32_t blobType, std::string& out);

}  // namespace cryptoapi_detail
