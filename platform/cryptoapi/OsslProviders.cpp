// ENGINE is deprecated in OpenSSL 3 but is the only way the GOST package makes keys.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/cryptoapi/OsslProviders.h"

#include "platform/cryptoapi/CryptoApi.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <mutex>

namespace cryptoapi_detail {
namespace {

struct Providers {
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* deflt = nullptr;
    std::string text;
};

// OpenSSL's queued errors as one line, the queue left empty.
std::string DrainErrors() {
    std::string out;
    char buf[256];
    while (unsigned long e = ERR_get_error()) {
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out;
}

const Providers& Loaded() {
    // Held for the life of the process: providers are never unloaded while keys may live.
    static Providers p;
    static std::once_flag once;  // the first caller of any thread loads; the others wait for it
    std::call_once(once, [] {
        p.legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        if (!p.legacy) p.text = "Поставщик OpenSSL \"legacy\" не загружен, RC4 недоступен: " + DrainErrors();
        p.deflt = OSSL_PROVIDER_load(nullptr, "default");
        if (!p.deflt) {
            if (!p.text.empty()) p.text += ". ";
            p.text += "Поставщик OpenSSL \"default\" не загружен, шифрование недоступно: " + DrainErrors();
        }
    });
    return p;
}

struct Gost {
    ENGINE* engine = nullptr;
    std::string text;
};

const Gost& GostLoaded() {
    // Kept for the life of the process, as the providers are.
    static Gost g;
    static std::once_flag once;  // the first caller of any thread loads; the others wait for it
    std::call_once(once, [] {
        Loaded();
        ENGINE* e = ENGINE_by_id("gost");
        if (e && ENGINE_init(e) != 1) {
            ENGINE_free(e);
            e = nullptr;
        }
        // Key blobs of GOST keys are read through the ASN.1 and key methods of the engine.
        if (e && (ENGINE_register_pkey_asn1_meths(e) != 1 || ENGINE_register_pkey_meths(e) != 1)) {
            ENGINE_finish(e);
            ENGINE_free(e);
            e = nullptr;
        }
        if (!e) g.text = DrainErrors();
        g.engine = e;
    });
    return g;
}

thread_local bool gGostOff = false;
thread_local bool gRandomFails = false;

}  // namespace

bool DefaultProviderLoaded() { return Loaded().deflt != nullptr; }
bool LegacyProviderLoaded() { return Loaded().legacy != nullptr; }
std::string ProviderLoadText() { return Loaded().text; }

engine_st* GostEngine() { return gGostOff ? nullptr : GostLoaded().engine; }
std::string GostEngineLoadText() { return GostLoaded().text; }
bool RandomFailsForTest() { return gRandomFails; }

}  // namespace cryptoapi_detail

void CryptSetGostEngineOffForTest(bool off) { cryptoapi_detail::gGostOff = off; }
void CryptSetRandomFailureForTest(bool fail) { cryptoapi_detail::gRandomFails = fail; }
