#pragma once
// OpenSSL 3 providers behind the CryptoAPI stand-in. RC4 lives only in the "legacy"
// provider; loading any provider explicitly switches off the implicit "default" one, so
// both are loaded, once per process, on first use. The GOST algorithms come from the
// engine "gost" (Debian package libengine-gost-openssl1.1), loaded on first use too: its
// provider "gostprov" alone cannot make keys.

#include <string>

struct engine_st;

namespace cryptoapi_detail {

inline constexpr char kGostPackage[] = "libengine-gost-openssl1.1";

// Hashes, 3DES and the random generator.
bool DefaultProviderLoaded();
// RC4.
bool LegacyProviderLoaded();
// Empty when both loaded; otherwise what is missing and OpenSSL's reasons.
std::string ProviderLoadText();

// The GOST engine, initialised; null when it cannot be loaded or is switched off for the
// calling thread.
engine_st* GostEngine();
// Empty when the engine loaded; otherwise OpenSSL's reasons.
std::string GostEngineLoadText();
// The thread's random-failure test switch.
bool RandomFailsForTest();

}  // namespace cryptoapi_detail
