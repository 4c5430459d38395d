// Signatures of the CryptoAPI stand-in over a finished hash: RSA PKCS#1 v1.5 and DSS as
// the platform writes them (little-endian; DSS as r then s), GOST R 34.10-2001 as the
// GOST engine writes it.
#define OPENSSL_SUPPRESS_DEPRECATED  // ENGINE: the GOST engine's digest

#include "platform/cryptoapi/CryptPairs.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/dsa.h>
#include <openssl/engine.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace cryptoapi_detail {
namespace {

// Bytes of r and of s, so a platform DSS signature is exactly 40 bytes.
constexpr std::size_t kDssHalf = 20;

struct DsaSigFree {
    void operator()(DSA_SIG* s) const { DSA_SIG_free(s); }
};

// The digest that the key signs; null with the status set when the hash does not suit it.
const EVP_MD* SigningDigest(const AsymKey& a, ALG_ID hashAlg, EVP_MD*& fetched) {
    fetched = nullptr;
    if (a.family == KeyFamily::Gost) {
        ENGINE* e = GostEngine();
        if (!e) return Fail(NTE_PROVIDER_DLL_FAIL), nullptr;
        return hashAlg == CALG_GR3411 ? ENGINE_get_digest(e, NID_id_GostR3411_94) : (Fail(NTE_BAD_ALGID), nullptr);
    }
    // SHA-1 suits RSA and DSS, MD5 only RSA: a DSS key with MD5 gives NTE_BAD_ALGID. A
    // Diffie-Hellman key cannot sign at all and gives NTE_BAD_KEY whatever the hash.
    const bool ok = hashAlg == CALG_SHA1 || (hashAlg == CALG_MD5 && a.family == KeyFamily::Rsa);
    if (!ok || a.family == KeyFamily::Dh) return Fail(a.family == KeyFamily::Dh ? NTE_BAD_KEY : NTE_BAD_ALGID), nullptr;
    fetched = EVP_MD_fetch(nullptr, hashAlg == CALG_SHA1 ? "SHA1" : "MD5", nullptr);
    return fetched ? fetched : (Fail(NTE_PROV_DLL_NOT_FOUND), nullptr);
}

// An OpenSSL key context ready to sign or verify with the digest's algorithm.
PkeyCtxPtr SignatureContext(const AsymKey& a, const EVP_MD* md, bool sign) {
    ENGINE* e = a.family == KeyFamily::Gost ? GostEngine() : nullptr;
    // A GOST key needs a context bound to the engine that implements it; the others use the
    // providers of the default library context.
    PkeyCtxPtr ctx(e ? EVP_PKEY_CTX_new(a.pkey.get(), e) : EVP_PKEY_CTX_new_from_pkey(nullptr, a.pkey.get(), nullptr));
    if (!ctx || (sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) != 1) return nullptr;
    if (a.family == KeyFamily::Rsa && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return nullptr;
    // The digest must be named because the context gets a finished hash value, not data: for RSA
    // it decides the algorithm identifier placed before the value in the padded block.
    if (EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1) return nullptr;
    return ctx;
}

// OpenSSL's DER form of a DSS signature as r and s, little-endian, 20 bytes each, and back.
bool DssToPlatform(const std::string& der, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<DSA_SIG, DsaSigFree> sig(d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    if (!sig) return false;
    const BIGNUM *r = nullptr, *s = nullptr;
    // r and s still belong to sig and must not be freed here.
    DSA_SIG_get0(sig.get(), &r, &s);
    std::string rs, ss;
    if (!BnToLe(r, kDssHalf, rs) || !BnToLe(s, kDssHalf, ss)) return false;
    out = rs + ss;
    return true;
}

bool DssFromPlatform(std::string_view sig, std::string& der) {
    if (sig.size() != 2 * kDssHalf) return false;
    std::unique_ptr<DSA_SIG, DsaSigFree> s(DSA_SIG_new());
    BnPtr r = LeToBn(sig.substr(0, kDssHalf)), v = LeToBn(sig.substr(kDssHalf));
    // DSA_SIG_set0 takes over both numbers only when it succeeds. Hence the release calls come
    // after it; on failure the BnPtrs still free them.
    if (!s || !r || !v || DSA_SIG_set0(s.get(), r.get(), v.get()) != 1) return false;
    r.release();
    v.release();
    unsigned char* buf = nullptr;
    // With buf null, i2d_DSA_SIG allocates the buffer itself, so it has to go back through
    // OPENSSL_free.
    const int len = i2d_DSA_SIG(s.get(), &buf);
    if (len <= 0) return false;
    der.assign(reinterpret_cast<char*>(buf), static_cast<std::size_t>(len));
    OPENSSL_free(buf);
    return true;
}

bool Sign(const AsymKey& a, CryptHashObject& hash, std::string& out) {
    EVP_MD* fetched = nullptr;
    const EVP_MD* md = SigningDigest(a, hash.alg, fetched);
    if (!md) return false;
    PkeyCtxPtr ctx = SignatureContext(a, md, true);
    // Does nothing for GOST, where fetched is null.
    EVP_MD_free(fetched);
    // The hash is finished only once the key and context are known to work; finishing it earlier
    // would close it to further data even when the key does not suit it.
    if (!ctx || !CryptFinishHash(hash)) return ctx ? false : Fail(NTE_FAIL);
    const auto* digest = reinterpret_cast<const unsigned char*>(hash.value.data());
    std::size_t len = 0;
    // The first call gives only an upper bound. For DSS the DER form may be up to 48 bytes but
    // often comes out as 46 or so, hence the resize after the second call.
    if (EVP_PKEY_sign(ctx.get(), nullptr, &len, digest, hash.value.size()) != 1) return Fail(NTE_FAIL);
    std::string sig(len, '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, digest, hash.value.size()) != 1)
        return Fail(NTE_FAIL);
    sig.resize(len);
    switch (a.family) {
        // OpenSSL writes the RSA number big-endian; reversing the whole block gives the platform's
        // order.
        case KeyFamily::Rsa: std::reverse(sig.begin(), sig.end()); break;
        case KeyFamily::Dss:
            if (!DssToPlatform(sig, sig)) return Fail(NTE_FAIL);
            break;
        default: break;
    }
    out = std::move(sig);
    return true;
}

}  // namespace
}  // namespace cryptoapi_detail

using cryptoapi_detail::CheckHandle;
using cryptoapi_detail::Fail;

bool CryptSignHash(HCRYPTHASH hash, std::uint32_t keySpec, std::string* signature, std::uint32_t& size) {
    if (!CheckHandle(hash)) return false;
    if (keySpec != AT_SIGNATURE && keySpec != AT_KEYEXCHANGE) return Fail(NTE_BAD_KEY);
    // The pair is found through the hash, so no provider handle is needed here.
    const std::shared_ptr<AsymKey> pair = hash->keys ? hash->keys->Slot(keySpec) : nullptr;
    if (!pair || !pair->hasPrivate) return Fail(NTE_NO_KEY);
    std::string sig;
    // A size query signs too, and so already finishes the hash. The later call signs again: a DSS
    // signature may then differ, but its size stays 40 bytes.
    if (!cryptoapi_detail::Sign(*pair, *hash, sig)) return false;
    return cryptoapi_detail::HandOut(std::move(sig), signature, size);
}

bool CryptVerifySignature(HCRYPTHASH hash, std::string_view signature, HCRYPTKEY pubKey) {
    if (!CheckHandle(hash) || !CheckHandle(pubKey)) return false;
    // Session keys have no pair and are refused with NTE_BAD_KEY.
    const AsymKey* a = pubKey->asym.get();
    if (!a || !a->pkey) return Fail(NTE_BAD_KEY);
    EVP_MD* fetched = nullptr;
    const EVP_MD* md = cryptoapi_detail::SigningDigest(*a, hash->alg, fetched);
    if (!md) return false;
    cryptoapi_detail::PkeyCtxPtr ctx = cryptoapi_detail::SignatureContext(*a, md, false);
    EVP_MD_free(fetched);
    if (!ctx) return Fail(NTE_FAIL);
    if (!CryptFinishHash(*hash)) return false;
    std::string sig(signature);
    // A DSS signature that cannot be converted, such as one not 40 bytes long, skips the verify
    // call and ends as NTE_BAD_SIGNATURE like a wrong one.
    bool shaped = true;
    if (a->family == KeyFamily::Rsa)
        std::reverse(sig.begin(), sig.end());
    else if (a->family == KeyFamily::Dss)
        shaped = cryptoapi_detail::DssFromPlatform(signature, sig);
    // EVP_PKEY_verify gives 1 only for a match; 0 and negative error results both count as a bad
    // signature.
    const bool ok =
        shaped && EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                  reinterpret_cast<const unsigned char*>(hash->value.data()), hash->value.size()) == 1;
    return ok ? true : Fail(NTE_BAD_SIGNATURE);
}
