#pragma once
// OpenSSL 3 providers behind the CryptoAPI stand-in. RC4 lives only in the "legacy"
// provider; loading any provider explicitly switches off the implicit "default" one, so
// both are loaded, once per process, on first use.

#include <string>

namespace cryptoapi_detail {

// Hashes, 3DES and the random generator.
bool DefaultProviderLoaded();
// RC4.
bool LegacyProviderLoaded();
// Empty when both loaded; otherwise what is missing and OpenSSL's reasons.
std::string ProviderLoadText();

}  // namespace cryptoapi_detail
