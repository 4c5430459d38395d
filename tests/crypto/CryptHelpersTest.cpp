/*
 * Exercises the small helpers around the CryptoAPI calls: provider lookup, grouping of provider
 * type codes, release of handles and Base64 decoding. The lookups are table driven and need no
 * state. The release test builds a real chain of provider, hash and derived key, then takes it
 * down in reverse. The decoding test reuses one output string, so each call also shows what
 * happens to the previous content.
 */
#include "crypto/CryptHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(CryptHelpers, ProviderAvailability) {
    struct Case {
        const char* name;
        std::uint32_t type;
        bool available;
    };
    // The name is matched without regard to case, and the type has to belong to that name: the
    // strong provider is found under 1 but not under 13.
    const Case cases[] = {
        {"Microsoft Strong Cryptographic Provider", 1, true},
        {"microsoft strong cryptographic provider", 1, true},
        {"Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider", 13, true},
        {"Microsoft Strong Cryptographic Provider", 13, false},
        {"Infotecs Cryptographic Service Provider", 2, true},
        {"Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 75, false},
        {"Validata GOST R 34.10-2001 CSP", 75, false},
        {"", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CryptProviderAvailable(c.name, c.type), c.available) << c.name << " " << c.type;
}

TEST(CryptHelpers, ProviderTypeFamilies) {
    // The sign of a code is dropped and neighbouring codes fold into the first of their group, so
    // -2 gives 2 and 12 gives 10. Codes outside the groups, such as 0, -3 or 23, give -1.
    const std::pair<int, int> cases[] = {
        {1, 1},   {-1, 1},  {2, 2},   {-2, 2},  {10, 10}, {11, 10}, {12, 10}, {20, 20}, {21, 20}, {22, 20},
        {30, 30}, {31, 30}, {40, 40}, {41, 40}, {13, -1}, {0, -1},  {-3, -1}, {9, -1},  {23, -1}, {42, -1},
    };
    for (auto [code, family] : cases) {
        EXPECT_EQ(CryptProvTypeFamily(code), family) << code;
        // This also runs for the pairs with family -1, so an unknown code has to count as a member
        // of family -1.
        EXPECT_TRUE(CryptProvTypeIs(code, family)) << code;
    }
    EXPECT_FALSE(CryptProvTypeIs(2, 1));
}

TEST(CryptHelpers, SafeReleaseLeavesNullBehind) {
    HCRYPTPROV prov = nullptr;
    // The assertions end the test at the first failure, so no later step works on a handle that
    // was never made.
    ASSERT_TRUE(CryptAcquireContext(prov, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    HCRYPTHASH hash = nullptr;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, hash));
    HCRYPTKEY key = nullptr;
    ASSERT_TRUE(CryptDeriveKey(prov, CALG_3DES, hash, 0, key));
    // Key and hash belong to the provider context, so they go before it.
    SafeCryptDestroyKey(key);
    SafeCryptDestroyHash(hash);
    SafeCryptReleaseContext(prov);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(prov, nullptr);
    // Twice is harmless.
    SafeCryptDestroyKey(key);
    SafeCryptDestroyHash(hash);
    SafeCryptReleaseContext(prov);
}

TEST(CryptHelpers, Base64ToBinary) {
    std::string out = "old";
    // The line break inside the text is skipped: Zm9v gives foo and YmFy gives bar.
    EXPECT_TRUE(CryptBase64ToBinary("Zm9v\r\nYmFy", out));
    EXPECT_EQ(out, "foobar");
    // Empty input counts as failure, and the output is cleared rather than left at foobar.
    EXPECT_FALSE(CryptBase64ToBinary("", out));
    EXPECT_EQ(out, "");
    // One bad character fails the whole text; the foo decoded from the valid first group must not
    // be left in the output.
    EXPECT_FALSE(CryptBase64ToBinary("Zm9v!", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(CryptStringToBinaryText("Zg==", CRYPT_STRING_BASE64, out));
    EXPECT_EQ(out, "f");
}

}  // namespace
