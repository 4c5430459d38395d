#pragma once
// Small CryptoAPI helpers of the key store's unit, used by the password cipher and by the
// provider contexts of the secure socket protocol. None of them raises.

#include "platform/cryptoapi/CryptoApi.h"

#include <cstdint>
#include <string>
#include <string_view>

// Whether the first installed provider of the type whose name equals name (ignoring
// case) opens a verify context.
bool CryptProviderAvailable(std::string_view name, std::uint32_t type);

// Provider-id groups: 1/-1 -> 1 (RSA), 2/-2 -> 2 (DSS/DH), 10..12 -> 10, 20..22 -> 20,
// 30/31 -> 30, 40/41 -> 40 (the GOST families); anything else -1.
int CryptProvTypeFamily(int code);
bool CryptProvTypeIs(int code, int family);

// Take the handle out of its variable (null left behind) and release or destroy it;
// failures are ignored.
void SafeCryptReleaseContext(HCRYPTPROV& prov);
void SafeCryptDestroyHash(HCRYPTHASH& hash);
void SafeCryptDestroyKey(HCRYPTKEY& key);

// The bytes that a text encodes (flags as CryptStringToBinary); false for an empty text.
bool CryptStringToBinaryText(std::string_view text, std::uint32_t flags, std::string& out);
bool CryptBase64ToBinary(std::string_view text, std::string& out);
