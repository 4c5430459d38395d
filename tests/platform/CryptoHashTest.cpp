// Known answers computed once with `openssl dgst -md5` / `-sha1`.
#include "platform/cryptoapi/CryptoApi.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The bytes are read as unsigned char so that values from 0x80 up give an index of 0 to 15; a
// negative char would index before the table. For example, 0xd4 gives d and then 4.
std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Holds a context for one test and releases it at the end of the scope. A failed open is recorded
// but does not stop the test, because the ASSERT macros return from the function and cannot be
// used in a constructor.
struct Provider {
    HCRYPTPROV prov = nullptr;
    Provider() { EXPECT_TRUE(CryptAcquireContext(prov, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)); }
    ~Provider() { CryptReleaseContext(prov); }
};

// Feeds the pieces in order to one hash object, so their borders must not affect the value. An
// empty list reads the value with no data call at all.
std::string HashHex(HCRYPTPROV prov, ALG_ID alg, const std::vector<std::string>& pieces) {
    HCRYPTHASH h = nullptr;
    EXPECT_TRUE(CryptCreateHash(prov, alg, h));
    for (const std::string& p : pieces) EXPECT_TRUE(CryptHashData(h, p));
    std::string value;
    EXPECT_TRUE(CryptGetHashParam(h, HP_HASHVAL, value));
    CryptDestroyHash(h);
    return ToHex(value);
}

TEST(CryptoHash, KnownAnswers) {
    Provider p;
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    struct Case {
        ALG_ID alg;
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {CALG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {CALG_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {CALG_MD5, fox, "9e107d9d372bb6826bd81d3542a419d6"},
        {CALG_MD5, "Secret", "1e877091092d5fb529c30b7c95c1a264"},
        {CALG_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {CALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {CALG_SHA1, fox, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashHex(p.prov, c.alg, {c.input}), c.hex) << c.alg << " " << c.input;
        // Fed in pieces, the value is the same.
        std::vector<std::string> pieces;
        // The 43 characters of fox make nine pieces, eight of 5 and one of 3. The empty input
        // makes none, which still has to give the known value for no data.
        for (std::size_t i = 0; i < c.input.size(); i += 5) pieces.push_back(c.input.substr(i, 5));
        EXPECT_EQ(HashHex(p.prov, c.alg, pieces), c.hex) << c.alg << " " << c.input;
    }
}

TEST(CryptoHash, ReadingTheValueFinishesTheHash) {
    Provider p;
    HCRYPTHASH h = nullptr;
    ASSERT_TRUE(CryptCreateHash(p.prov, CALG_MD5, h));
    ASSERT_TRUE(CryptHashData(h, "abc"));
    std::string first, second;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, first));
    // Cleared so that the code checked below can only come from the refused call.
    CryptSetLastError(0);
    EXPECT_FALSE(CryptHashData(h, "more"));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_HASH_STATE);
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, second));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(CryptDestroyHash(h));
}

TEST(CryptoHash, RefusesUnknownAlgorithmsAndNullHandles) {
    Provider p;
    HCRYPTHASH h = nullptr;
    // RC4 is a cipher and not a hash, so the provider is valid here and the algorithm is what gets
    // refused; the next call turns this round.
    EXPECT_FALSE(CryptCreateHash(p.prov, CALG_RC4, h));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_ALGID);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(CryptCreateHash(nullptr, CALG_MD5, h));
    EXPECT_EQ(CryptGetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CryptHashData(nullptr, "x"));
    EXPECT_FALSE(CryptDestroyHash(nullptr));
    EXPECT_EQ(CryptGetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
