// Hash objects of the CryptoAPI stand-in: MD5 and SHA-1 through OpenSSL's EVP digests,
// GOST R 34.11-94 through the GOST engine.
#define OPENSSL_SUPPRESS_DEPRECATED  // ENGINE: the GOST engine's digest

#include "platform/cryptoapi/CryptObjects.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/engine.h>
#include <openssl/obj_mac.h>

using cryptoapi_detail::CheckHandle;
using cryptoapi_detail::Fail;

namespace {
// Null means the caller must refuse the algorithm. GOST never gets here, because InitDigest
// handles it first through the engine.
const char* DigestName(ALG_ID alg) {
    switch (alg) {
        case CALG_MD5: return "MD5";
        case CALG_SHA1: return "SHA1";
    }
    return nullptr;
}

bool InitDigest(HCRYPTPROV prov, ALG_ID alg, EVP_MD_CTX* ctx) {
    if (alg == CALG_GR3411) {
        // The GOST digest is offered only to contexts of the GOST provider type; with others the
        // algorithm counts as unknown.
        if (prov->type != PROV_GOST_INFOTECS) return Fail(NTE_BAD_ALGID);
        ENGINE* e = cryptoapi_detail::GostEngine();
        if (!e) return Fail(NTE_PROVIDER_DLL_FAIL);
        const EVP_MD* md = ENGINE_get_digest(e, NID_id_GostR3411_94);
        if (!md) return Fail(NTE_PROVIDER_DLL_FAIL);
        return EVP_DigestInit_ex(ctx, md, e) == 1 ? true : Fail(NTE_FAIL);
    }
    const char* name = DigestName(alg);
    if (!name) return Fail(NTE_BAD_ALGID);
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) return Fail(NTE_PROV_DLL_NOT_FOUND);
    const bool ok = EVP_DigestInit_ex2(ctx, md, nullptr) == 1;
    // The context took its own reference to the digest during init, so this one can be dropped
    // whether or not init succeeded.
    EVP_MD_free(md);
    return ok ? true : Fail(NTE_FAIL);
}
}  // namespace

// The handle stays null on every failure. On success the caller owns the object and gives it back
// through CryptDestroyHash.
bool CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH& hash) {
    hash = nullptr;
    if (!CheckHandle(prov)) return false;
    auto h = std::make_unique<CryptHashObject>();
    h->alg = alg;
    // Shares the context's key slots instead of copying them, so a pair generated or loaded after
    // this call is visible to the hash too.
    h->keys = prov->keys;
    h->ctx.reset(EVP_MD_CTX_new());
    if (!h->ctx) return Fail(NTE_FAIL);
    if (!InitDigest(prov, alg, h->ctx.get())) return false;
    hash = h.release();
    return true;
}

bool CryptHashData(HCRYPTHASH hash, std::string_view data) {
    if (!CheckHandle(hash)) return false;
    if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
    if (EVP_DigestUpdate(hash->ctx.get(), data.data(), data.size()) != 1) return Fail(NTE_FAIL);
    return true;
}

// Safe to call repeatedly: OpenSSL can finalise a context only once, so the first call stores the
// digest and later ones return at once.
bool CryptFinishHash(CryptHashObject& hash) {
    if (hash.finished) return true;
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(hash.ctx.get(), buf, &len) != 1) return Fail(NTE_FAIL);
    hash.value.assign(reinterpret_cast<const char*>(buf), len);
    hash.finished = true;
    return true;
}

// Reading the value ends the hash. From then on CryptHashData answers NTE_BAD_HASH_STATE, while
// further reads return the same stored bytes.
bool CryptGetHashParam(HCRYPTHASH hash, std::uint32_t param, std::string& value) {
    value.clear();
    if (!CheckHandle(hash)) return false;
    if (param != HP_HASHVAL) return Fail(NTE_BAD_TYPE);
    if (!CryptFinishHash(*hash)) return false;
    value = hash->value;
    return true;
}

bool CryptDestroyHash(HCRYPTHASH hash) {
    if (!CheckHandle(hash)) return false;
    delete hash;
    return true;
}
