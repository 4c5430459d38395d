#pragma once
// The fixed table of the twelve CryptoAPI providers that the secure socket protocol
// supports, and the look-ups over it. A disabled row is invisible to every look-up. A
// negative id denotes a provider used without stored keys: its keys are made for each
// session.

#include <array>
#include <cstdint>
#include <string>

struct TecmCSPKeyLength {
    std::int32_t Bits = 0;
    std::uint8_t Allowed = 0;
    std::uint8_t Default = 0;
};

struct TecmCSPObject {
    std::uint8_t Enabled = 0;
    // Left out of the presence check.
    std::uint8_t SkipCheck = 0;
    std::int32_t Id = 0;
    const char* ShortName = "";
    const char* ProviderName = "";
    std::int32_t ProviderType = 0;
    // Carried for completeness; no look-up reads them.
    std::array<TecmCSPKeyLength, 5> SignKeys{};
    std::array<TecmCSPKeyLength, 5> CrypKeys{};
};

const std::array<TecmCSPObject, 12>& EcmProviderTable();

// Logs every enabled, checked provider that opens here ("CSP: name • type").
void CheckProviders();
// The short name of the enabled row with the id, else def.
std::string ProviderShortName(std::int32_t id, const std::string& def);
// The enabled row with the id.
bool FindProviderById(std::int32_t id, std::string& providerName, std::uint32_t& providerType);
// "user:short name" ("?" for an unknown id).
std::string ProviderLabel(const std::string& user, std::int32_t id);
// "user:short name" when both ids are equal, else "user:sign:cryp".
std::string ProviderLabel(const std::string& user, std::int32_t signId, std::int32_t crypId);
// n, or 4096 when n lies outside 1024..65536.
std::int32_t ClampPartSize(std::int32_t n);
