// Hash objects of the CryptoAPI stand-in: MD5 and SHA-1 through OpenSSL's EVP digests.
#include "platform/cryptoapi/CryptObjects.h"

using cryptoapi_detail::CheckHandle;
using cryptoapi_detail::Fail;

namespace {
const char* DigestName(ALG_ID alg) {
    switch (alg) {
        case CALG_MD5: return "MD5";
        case CALG_SHA1: return "SHA1";
    }
    return nullptr;
}
}  // namespace

bool CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH& hash) {
    hash = nullptr;
    if (!CheckHandle(prov)) return false;
    const char* name = DigestName(alg);
    if (!name) return Fail(NTE_BAD_ALGID);
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) return Fail(NTE_PROV_DLL_NOT_FOUND);
    auto h = std::make_unique<CryptHashObject>();
    h->alg = alg;
    h->ctx.reset(EVP_MD_CTX_new());
    const bool ok = h->ctx && EVP_DigestInit_ex2(h->ctx.get(), md, nullptr) == 1;
    EVP_MD_free(md);
    if (!ok) return Fail(NTE_FAIL);
    hash = h.release();
    return true;
}

bool CryptHashData(HCRYPTHASH hash, std::string_view data) {
    if (!CheckHandle(hash)) return false;
    if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
    if (EVP_DigestUpdate(hash->ctx.get(), data.data(), data.size()) != 1) return Fail(NTE_FAIL);
    return true;
}

bool CryptFinishHash(CryptHashObject& hash) {
    if (hash.finished) return true;
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(hash.ctx.get(), buf, &len) != 1) return Fail(NTE_FAIL);
    hash.value.assign(reinterpret_cast<const char*>(buf), len);
    hash.finished = true;
    return true;
}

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
