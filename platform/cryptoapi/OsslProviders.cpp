#include "platform/cryptoapi/OsslProviders.h"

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

}  // namespace

bool DefaultProviderLoaded() { return Loaded().deflt != nullptr; }
bool LegacyProviderLoaded() { return Loaded().legacy != nullptr; }
std::string ProviderLoadText() { return Loaded().text; }

}  // namespace cryptoapi_detail
