/*
 * Answers whether a provider can be opened, groups provider type codes, frees CryptoAPI handles
 * and decodes encoded texts. The provider test opens a trial context and gives it back through the
 * same release helper that callers use, and the Base64 decoder goes through the general text
 * decoder.
 */
#include "crypto/CryptHelpers.h"

#include "platform/TextCodec.h"

bool CryptProviderAvailable(std::string_view name, std::uint32_t type) {
    std::uint32_t provType = 0;
    std::string provName;
    for (std::uint32_t i = 0; CryptEnumProviders(i, provType, provName); ++i) {
        if (provType != type || !SameText(provName, name)) continue;
        HCRYPTPROV prov = nullptr;
        // A verify context needs no stored key container, and the silent flag keeps the provider
        // from showing a dialogue.
        const bool ok = CryptAcquireContext(prov, "", provName, provType, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
        SafeCryptReleaseContext(prov);
        return ok;
    }
    return false;
}

int CryptProvTypeFamily(int code) {
    switch (code) {
        case 1:
        case -1: return 1;
        case 2:
        case -2: return 2;
        case 10:
        case 11:
        case 12: return 10;
        case 20:
        case 21:
        case 22: return 20;
        case 30:
        case 31: return 30;
        case 40:
        case 41: return 40;
    }
    return -1;
}

bool CryptProvTypeIs(int code, int family) { return CryptProvTypeFamily(code) == family; }

void SafeCryptReleaseContext(HCRYPTPROV& prov) {
    // The variable is cleared before the release, so a repeated call finds null and does nothing.
    HCRYPTPROV p = prov;
    prov = nullptr;
    if (p) CryptReleaseContext(p);
}

void SafeCryptDestroyHash(HCRYPTHASH& hash) {
    HCRYPTHASH h = hash;
    hash = nullptr;
    if (h) CryptDestroyHash(h);
}

void SafeCryptDestroyKey(HCRYPTKEY& key) {
    HCRYPTKEY k = key;
    key = nullptr;
    if (k) CryptDestroyKey(k);
}

bool CryptStringToBinaryText(std::string_view text, std::uint32_t flags, std::string& out) {
    // Cleared before the empty test, so a refused text leaves no bytes of an earlier result.
    out.clear();
    if (text.empty()) return false;
    return CryptStringToBinary(text, flags, out);
}

bool CryptBase64ToBinary(std::string_view text, std::string& out) {
    return CryptStringToBinaryText(text, CRYPT_STRING_BASE64, out);
}
