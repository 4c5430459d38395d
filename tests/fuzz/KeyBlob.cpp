// Feeds arbitrary bytes to CryptImportKey as a key blob. The first byte chooses the
// provider (RSA, DSS/Diffie-Hellman or GOST) and how the blob is imported: alone, under the
// provider's own pair (a peer's Diffie-Hellman or GOST public key), or under a GOST
// agreement key (a wrapped session key). What imports is exported again.

#include "platform/cryptoapi/CryptoApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Provider {
    HCRYPTPROV prov = nullptr;
    HCRYPTKEY own = nullptr;     // the own exchange pair
    HCRYPTKEY agreed = nullptr;  // GOST: an agreement key with a second pair
};

Provider Open(std::uint32_t type, const char* name) {
    Provider p;
    if (!CryptAcquireContext(p.prov, "", name, type, CRYPT_VERIFYCONTEXT)) std::abort();
    const ALG_ID alg = type == PROV_DSS_DH ? CALG_DH_EPHEM : AT_KEYEXCHANGE;
    const std::uint32_t bits = type == PROV_RSA_FULL ? 512 : type == PROV_DSS_DH ? 1024 : 0;
    if (!CryptGenKey(p.prov, alg, bits << 16, p.own)) std::abort();
    if (type == PROV_GOST_INFOTECS) {
        HCRYPTPROV other = nullptr;
        HCRYPTKEY pair = nullptr;
        std::uint32_t size = 0;
        std::string blob;
        if (!CryptAcquireContext(other, "", name, type, CRYPT_VERIFYCONTEXT) ||
            !CryptGenKey(other, AT_KEYEXCHANGE, 0, pair) ||
            !CryptExportKey(pair, nullptr, PUBLICKEYBLOB, 0, nullptr, size) ||
            !CryptExportKey(pair, nullptr, PUBLICKEYBLOB, 0, &blob, size) ||
            !CryptImportKey(p.prov, blob, p.own, 0, p.agreed) || !CryptSetKeyParam(p.agreed, KP_ALGID, CALG_PRO_EXPORT))
            std::abort();
        CryptDestroyKey(pair);
        CryptReleaseContext(other);
    }
    return p;
}

const Provider& Get(int which) {
    static const Provider providers[3] = {Open(PROV_RSA_FULL, MS_STRONG_PROV), Open(PROV_DSS_DH, MS_ENH_DSS_DH_PROV),
                                          Open(PROV_GOST_INFOTECS, INFOTECS_GOST_PROV)};
    return providers[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Provider& p = Get(data[0] % 3);
    const int how = data[0] / 3 % 3;
    const std::string blob(reinterpret_cast<const char*>(data) + 1, size - 1);
    HCRYPTKEY under = how == 1 ? p.own : how == 2 ? p.agreed : nullptr;
    HCRYPTKEY key = nullptr;
    if (how == 2 && !under) return 0;
    if (!CryptImportKey(p.prov, blob, under, CRYPT_EXPORTABLE, key)) return 0;
    std::uint32_t len = 0;
    std::string out;
    for (std::uint32_t type : {PUBLICKEYBLOB, PRIVATEKEYBLOB})
        if (CryptExportKey(key, nullptr, type, 0, nullptr, len)) CryptExportKey(key, nullptr, type, 0, &out, len);
    CryptSetKeyParam(key, KP_ALGID, CALG_RC4);
    CryptDestroyKey(key);
    return 0;
}
