// Key derivation and encipherment against answers computed once with the openssl command
// line: the expected key bytes were built by hand with `openssl dgst` (the first 16 bytes
// of MD5 for RC4; for 3DES the start of md5(H ^ 0x36 pad) || md5(H ^ 0x5C pad) over 64
// bytes with odd parity), and the ciphertexts with `openssl enc -rc4` / `-des-ede3-cbc`
// under those keys. A matching ciphertext therefore proves the derived key.
#include "platform/cryptoapi/CryptoApi.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const std::string kFox = "The quick brown fox jumps over the lazy dog";
// "пароль" in code page 1251.
const std::string kParolCp1251 = "\xEF\xE0\xF0\xEE\xEB\xFC";

class CryptoKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CryptAcquireContext(prov_, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    }
    void TearDown() override {
        for (HCRYPTKEY k : keys_) CryptDestroyKey(k);
        CryptReleaseContext(prov_);
    }
    HCRYPTKEY Derive(ALG_ID alg, const std::string& password, ALG_ID hashAlg = CALG_MD5,
                     std::uint32_t flags = CRYPT_EXPORTABLE) {
        HCRYPTHASH h = nullptr;
        EXPECT_TRUE(CryptCreateHash(prov_, hashAlg, h));
        EXPECT_TRUE(CryptHashData(h, password));
        HCRYPTKEY k = nullptr;
        const bool ok = CryptDeriveKey(prov_, alg, h, flags, k);
        CryptDestroyHash(h);
        if (ok) keys_.push_back(k);
        return k;
    }
    std::string Encrypt(HCRYPTKEY k, std::string data, bool final = true) {
        EXPECT_TRUE(CryptEncrypt(k, final, data));
        return data;
    }
    HCRYPTPROV prov_ = nullptr;
    std::vector<HCRYPTKEY> keys_;
};

TEST_F(CryptoKey, Rc4KeyIsTheMd5OfThePassword) {
    struct Case {
        std::string password;
        const char* cipherHex;  // openssl enc -rc4 -K <md5 of password>
    };
    const Case cases[] = {
        {"Secret", "588ece97dde1943cff9f62297eecf2d588fe2f277917686caab3f5d3b6ac6b6f4d3802a447d654846ca370"},
        {kParolCp1251, "3dceb14aed1a274ddf78e0c6f29ab61b217844844844d54fb85ccbcb05373b168c17bf7c544d90810fa433"},
    };
    for (const Case& c : cases) {
        HCRYPTKEY k = Derive(CALG_RC4, c.password);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(ToHex(Encrypt(k, kFox)), c.cipherHex);
        std::uint32_t bits = 0;
        EXPECT_TRUE(CryptGetKeyParam(k, KP_KEYLEN, bits));
        EXPECT_EQ(bits, 128u);
        std::string back = FromHex(c.cipherHex);
        EXPECT_TRUE(CryptDecrypt(k, true, back));
        EXPECT_EQ(back, kFox);
    }
}

TEST_F(CryptoKey, TripleDesKeyComesFromTheTwoPadConstruction) {
    // Keys (hand-built, parity set): Secret/MD5 865d54d34fc73e7c859ead46abab7acbe9b55d6d0d6d3286,
    // Secret/SHA-1 2954f2e616c4430b3d0b29cdea624aa1731994a43edf5779.
    struct Case {
        std::string password;
        ALG_ID hash;
        std::string iv;  // empty: the key's default, all zero
        std::string plain;
        const char* cipherHex;
    };
    const Case cases[] = {
        {"Secret", CALG_MD5, "", kFox,
         "f4a3daaa7cf95457edf8e7b39234ca27d32bf779fc7d0721b5620c836c829de4fa3737f96dbe6d2e63cef4010355f30c"},
        {"Secret", CALG_MD5, FromHex("11381c33ece2ed78"), kFox,
         "62a9bd24b51941537984fbe9fcdd307f62a938a5694fbdfa3ee3d1f13eae3945dfc03d3fe86fbe6c5aa2eef77806ec47"},
        {"Secret", CALG_MD5, FromHex("ccb86844df46fe51"), kFox,
         "f2788f333d7f64de739d6be12d730aacf21e8f69e6d336b6acc47740779bd0d94b7e2274183ef26ce9ccadb484ce6680"},
        // A whole block still gets a block of padding; nothing at all is one padding block.
        {"Secret", CALG_MD5, FromHex("11381c33ece2ed78"), "12345678", "6ab0ea154518947fe37327e20f522e14"},
        {"Secret", CALG_MD5, "", "", "d99c1f396f24ac6b"},
        {"Secret", CALG_SHA1, "", kFox,
         "e3f1feacb857c54a8504f17ff63abd2e03aeac269df7167ca2ed15108c07ae2c04207bd276b08808447dc89feff0f25c"},
        {kParolCp1251, CALG_MD5, FromHex("11381c33ece2ed78"),
         "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0" /* "Привет, мир" in 1251 */, "4da5e7398542fcb0111c598feccaefb2"},
    };
    for (const Case& c : cases) {
        HCRYPTKEY k = Derive(CALG_3DES, c.password, c.hash);
        ASSERT_NE(k, nullptr);
        if (!c.iv.empty()) {
            EXPECT_TRUE(CryptSetKeyParam(k, KP_MODE, CRYPT_MODE_CBC));
            EXPECT_TRUE(CryptSetKeyParam(k, KP_IV, c.iv));
        }
        EXPECT_EQ(ToHex(Encrypt(k, c.plain)), c.cipherHex) << c.password << " " << c.plain;
        std::string back = FromHex(c.cipherHex);
        EXPECT_TRUE(CryptDecrypt(k, true, back));
        EXPECT_EQ(back, c.plain);
    }
}

TEST_F(CryptoKey, KeyParameters) {
    HCRYPTKEY des = Derive(CALG_3DES, "Secret");
    HCRYPTKEY rc4 = Derive(CALG_RC4, "Secret");
    std::uint32_t v = 0;
    EXPECT_TRUE(CryptGetKeyParam(des, KP_ALGID, v));
    EXPECT_EQ(v, CALG_3DES);
    EXPECT_TRUE(CryptGetKeyParam(des, KP_KEYLEN, v));
    EXPECT_EQ(v, 192u);
    EXPECT_TRUE(CryptGetKeyParam(des, KP_BLOCKLEN, v));
    EXPECT_EQ(v, 64u);
    EXPECT_TRUE(CryptGetKeyParam(des, KP_MODE, v));
    EXPECT_EQ(v, CRYPT_MODE_CBC);
    EXPECT_TRUE(CryptGetKeyParam(rc4, KP_BLOCKLEN, v));
    EXPECT_EQ(v, 0u);

    EXPECT_FALSE(CryptSetKeyParam(des, KP_MODE, 2u));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    EXPECT_FALSE(CryptSetKeyParam(des, KP_IV, std::string("short")));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    EXPECT_FALSE(CryptSetKeyParam(rc4, KP_MODE, CRYPT_MODE_CBC));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_TYPE);
    // RC4 keeps a vector without using it: a stream key is set up the same way as a block key.
    EXPECT_TRUE(CryptSetKeyParam(rc4, KP_IV, FromHex("11381c33ece2ed78")));
    EXPECT_EQ(ToHex(Encrypt(rc4, kFox)),
              "588ece97dde1943cff9f62297eecf2d588fe2f277917686caab3f5d3b6ac6b6f4d3802a447d654846ca370");
}

TEST_F(CryptoKey, OnlyTheProvidersKeyLengthsAreDerived) {
    EXPECT_NE(Derive(CALG_RC4, "Secret", CALG_MD5, CRYPT_EXPORTABLE | (128u << 16)), nullptr);
    EXPECT_NE(Derive(CALG_3DES, "Secret", CALG_MD5, 192u << 16), nullptr);
    EXPECT_EQ(Derive(CALG_RC4, "Secret", CALG_MD5, CRYPT_EXPORTABLE | (40u << 16)), nullptr);
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_FLAGS);
    EXPECT_EQ(Derive(CALG_MD5, "Secret"), nullptr);
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_ALGID);
}

TEST_F(CryptoKey, AKeyCarriesItsChainUntilTheFinalCall) {
    // 3DES: 16 bytes non-final then the rest final equals one call over everything.
    HCRYPTKEY des = Derive(CALG_3DES, "Secret");
    const std::string whole = Encrypt(des, kFox);
    std::string part = Encrypt(des, kFox.substr(0, 16), false);
    EXPECT_EQ(ToHex(part), "f4a3daaa7cf95457edf8e7b39234ca27");
    part += Encrypt(des, kFox.substr(16), true);
    EXPECT_EQ(part, whole);
    // After the final call the key starts again.
    EXPECT_EQ(Encrypt(des, kFox), whole);

    HCRYPTKEY rc4 = Derive(CALG_RC4, "Secret");
    const std::string stream = Encrypt(rc4, kFox);
    std::string pieces = Encrypt(rc4, kFox.substr(0, 7), false);
    pieces += Encrypt(rc4, kFox.substr(7), true);
    EXPECT_EQ(pieces, stream);
    EXPECT_EQ(Encrypt(rc4, kFox), stream);
}

TEST_F(CryptoKey, BadBlocksAndPaddingFailAndLeaveTheDataAsItWas) {
    HCRYPTKEY des = Derive(CALG_3DES, "Secret");
    HCRYPTKEY other = Derive(CALG_3DES, "Other");
    std::string partial = "seven b";
    EXPECT_FALSE(CryptEncrypt(des, false, partial));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    EXPECT_EQ(partial, "seven b");

    const std::string cipher = Encrypt(des, kFox);
    std::string wrongKey = cipher;
    EXPECT_FALSE(CryptDecrypt(other, true, wrongKey));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    EXPECT_EQ(wrongKey, cipher);

    std::string cut = cipher.substr(0, cipher.size() - 1);
    EXPECT_FALSE(CryptDecrypt(des, true, cut));
    std::string empty;
    EXPECT_FALSE(CryptDecrypt(des, true, empty));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    // The key is still good afterwards.
    std::string back = cipher;
    EXPECT_TRUE(CryptDecrypt(des, true, back));
    EXPECT_EQ(back, kFox);
}

}  // namespace
