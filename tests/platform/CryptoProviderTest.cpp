/*
 * Checks the CryptoAPI-style layer from the outside: provider enumeration, contexts with and
 * without key containers, random bytes, key derivation and error texts. Most tests follow one
 * path: CryptAcquireContext fills a handle, the calls under test use it, and CryptReleaseContext
 * ends it. A refusal shows as a false return, with the reason then read from CryptGetLastError, so
 * the code has to be read before another call can replace it. The container folder, OpenSSL's RAND
 * method and the loaded providers outlast a single context, so tests that change them restore them
 * or run in a process of their own.
 */
#include "platform/cryptoapi/CryptoApi.h"

#include "tests/support/TestSupport.h"

#define OPENSSL_SUPPRESS_DEPRECATED  // the failing generator below replaces the RAND method
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(CryptoProvider, EnumeratesTheRsaDiffieHellmanAndGostProviders) {
    std::uint32_t type = 0;
    std::string name;
    ASSERT_TRUE(CryptEnumProviders(0, type, name));
    EXPECT_EQ(type, PROV_RSA_FULL);
    EXPECT_EQ(name, "Microsoft Strong Cryptographic Provider");
    ASSERT_TRUE(CryptEnumProviders(1, type, name));
    EXPECT_EQ(type, PROV_DSS_DH);
    EXPECT_EQ(name, "Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider");
    ASSERT_TRUE(CryptEnumProviders(2, type, name));
    EXPECT_EQ(type, PROV_GOST_INFOTECS);
    EXPECT_EQ(name, "Infotecs Cryptographic Service Provider");
    // Indexes run from 0 without gaps, so index 3, one past the last provider, ends the
    // enumeration with its own code rather than a general failure.
    EXPECT_FALSE(CryptEnumProviders(3, type, name));
    EXPECT_EQ(CryptGetLastError(), ERROR_NO_MORE_ITEMS);
}

TEST(CryptoProvider, VerifyContextsByTypeAndName) {
    struct Case {
        std::string name;
        std::uint32_t type;
        std::uint32_t error;  // 0: opens
    };
    // Names match whatever their case, and an empty name leaves the choice to the type. A known
    // name under the wrong type gives NTE_KEYSET_NOT_DEF, while type 75, which no listed provider
    // has, gives NTE_PROV_TYPE_NOT_DEF.
    const Case cases[] = {
        {"Microsoft Strong Cryptographic Provider", PROV_RSA_FULL, 0},
        {"MICROSOFT STRONG cryptographic provider", PROV_RSA_FULL, 0},
        {"", PROV_RSA_FULL, 0},
        {"Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider", PROV_DSS_DH, 0},
        {"Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider", PROV_RSA_FULL, NTE_KEYSET_NOT_DEF},
        {"Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 75, NTE_PROV_TYPE_NOT_DEF},
        {"Infotecs Cryptographic Service Provider", 2, 0},
    };
    for (const Case& c : cases) {
        HCRYPTPROV prov = nullptr;
        const bool ok = CryptAcquireContext(prov, "", c.name, c.type, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
        EXPECT_EQ(ok, c.error == 0) << c.name;
        if (ok) {
            EXPECT_TRUE(CryptReleaseContext(prov));
        } else {
            EXPECT_EQ(CryptGetLastError(), c.error) << c.name;
        }
    }
    // Creating and deleting a container in one call contradict each other, so the flags themselves
    // are refused.
    HCRYPTPROV prov = nullptr;
    EXPECT_FALSE(CryptAcquireContext(prov, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_FLAGS);
}

TEST(CryptoProvider, KeyContainersAreFilesInTheGivenFolder) {
    testsupport::TempDir dir;
    const std::string folder = dir.file("csp");
    CryptSetKeyContainerFolder(folder);
    const std::string name = "{0D1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8}";
    HCRYPTPROV prov = nullptr;

    // Without CRYPT_NEWKEYSET a container that does not exist is an error; opening does not create
    // it.
    EXPECT_FALSE(CryptAcquireContext(prov, name, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_SILENT));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEYSET);

    ASSERT_TRUE(CryptAcquireContext(prov, name, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_SILENT));
    CryptReleaseContext(prov);
    EXPECT_TRUE(std::filesystem::exists(folder + "/1-" + name + ".csp"));
    // Masking with perms::all drops the file type, leaving exactly 0700: the owner has full
    // access, group and others none.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    EXPECT_FALSE(CryptAcquireContext(prov, name, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(CryptGetLastError(), NTE_EXISTS);
    // Containers belong to a provider type.
    EXPECT_FALSE(CryptAcquireContext(prov, name, MS_ENH_DSS_DH_PROV, PROV_DSS_DH, 0));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEYSET);

    ASSERT_TRUE(CryptAcquireContext(prov, name, MS_STRONG_PROV, PROV_RSA_FULL, 0));
    CryptReleaseContext(prov);
    // Deletion succeeds without opening a context: the handle comes back null, so there is nothing
    // to release.
    EXPECT_TRUE(CryptAcquireContext(prov, name, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(prov, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder + "/1-" + name + ".csp"));
    EXPECT_FALSE(CryptAcquireContext(prov, name, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEYSET);

    // A name with path characters stays a file inside the folder.
    ASSERT_TRUE(CryptAcquireContext(prov, "../../x/y", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    CryptReleaseContext(prov);
    // Each slash becomes %2F while dots stay, so "../../x/y" turns into the single file name part
    // "..%2F..%2Fx%2Fy".
    EXPECT_TRUE(std::filesystem::exists(folder + "/1-..%2F..%2Fx%2Fy.csp"));
    EXPECT_TRUE(CryptAcquireContext(prov, "../../x/y", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_DELETEKEYSET));

    // An empty container name is accepted above only together with CRYPT_VERIFYCONTEXT; without
    // that flag it is a bad parameter, not a missing container.
    EXPECT_FALSE(CryptAcquireContext(prov, "", MS_STRONG_PROV, PROV_RSA_FULL, 0));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEYSET_PARAM);
    // The folder is set apart from any context, so it is reset here for the tests that run later
    // in this process.
    CryptSetKeyContainerFolder("");
}

TEST(CryptoProvider, RandomBytes) {
    HCRYPTPROV prov = nullptr;
    ASSERT_TRUE(CryptAcquireContext(prov, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    std::string a, b;
    ASSERT_TRUE(CryptGenRandom(prov, 32, a));
    ASSERT_TRUE(CryptGenRandom(prov, 32, b));
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 random bytes have a chance of 1 in 2^256, so equality means the
    // generator repeats itself.
    EXPECT_NE(a, b);
    // Asking for zero bytes succeeds and still replaces the output, which held 32 bytes until now.
    EXPECT_TRUE(CryptGenRandom(prov, 0, a));
    EXPECT_TRUE(a.empty());
    EXPECT_FALSE(CryptGenRandom(nullptr, 4, a));
    EXPECT_EQ(CryptGetLastError(), ERROR_INVALID_HANDLE);
    CryptReleaseContext(prov);
}

// OpenSSL reads 1 as success from these callbacks, so returning 0 reports that no bytes were
// produced.
int FailingBytes(unsigned char*, int) { return 0; }
int FailingStatus() { return 0; }

TEST(CryptoProvider, AFailingGeneratorIsAFailure) {
    HCRYPTPROV prov = nullptr;
    ASSERT_TRUE(CryptAcquireContext(prov, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    // Static because OpenSSL keeps the pointer, not a copy, while the method is installed.
    static const RAND_METHOD failing = {nullptr, FailingBytes, nullptr, nullptr, FailingBytes, FailingStatus};
    ASSERT_EQ(RAND_set_rand_method(&failing), 1);
    std::string out = "old";
    const bool ok = CryptGenRandom(prov, 16, out);
    // The result and its code are stored first, so the normal generator is back before any check
    // runs.
    const std::uint32_t error = CryptGetLastError();
    RAND_set_rand_method(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, NTE_FAIL);
    // The earlier "old" must not survive a failure, or a caller could take stale text for random
    // bytes.
    EXPECT_TRUE(out.empty());
    // The same context works again once the generator does: a failure does not spoil the handle.
    EXPECT_TRUE(CryptGenRandom(prov, 16, out));
    CryptReleaseContext(prov);
}

// Without OpenSSL's legacy provider RC4 is refused with a code and a text that says why,
// while the rest goes on. Run in a fresh process: the providers load once per process.
TEST(CryptoProviderDeathTest, MissingLegacyProviderRefusesRc4Clearly) {
    // This style runs the test binary anew for the child, whereas the fast style forks and would
    // inherit providers already loaded by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The changed environment stays in the child, and its checks reach the parent only as the exit
    // code, hence the single flag. 3DES is derived after RC4 is refused, from the same hash, to
    // show that both context and hash remain usable.
    EXPECT_EXIT(
        {
            ::setenv("OPENSSL_MODULES", "/nonexistent-openssl-modules", 1);
            HCRYPTPROV prov = nullptr;
            HCRYPTHASH hash = nullptr;
            HCRYPTKEY key = nullptr;
            bool good = CryptAcquireContext(prov, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
                        CryptCreateHash(prov, CALG_MD5, hash) && CryptHashData(hash, "Secret");
            good =
                good && !CryptDeriveKey(prov, CALG_RC4, hash, 0, key) && CryptGetLastError() == NTE_PROV_DLL_NOT_FOUND;
            good = good && CryptProviderLoadText().find("legacy") != std::string::npos;
            good = good && CryptDeriveKey(prov, CALG_3DES, hash, 0, key);
            std::exit(good ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The counterpart of the test above: with the providers found, the load text is empty.
TEST(CryptoProvider, ProvidersLoadedHere) { EXPECT_EQ(CryptProviderLoadText(), ""); }

TEST(CryptoProvider, ErrorTexts) {
    EXPECT_EQ(CryptErrorText(NTE_BAD_KEYSET), "Набор ключей не существует.");
    // A code without a text of its own falls back to its hexadecimal form, so the number is not
    // lost.
    EXPECT_EQ(CryptErrorText(0x80091234), "Ошибка 0x80091234");
}

}  // namespace
