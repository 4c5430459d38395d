/*
 * Checks Base64 text in both directions: encoding against exact expected strings, decoding against
 * accepted and refused texts, then both chained over byte strings of growing length. Encoded text
 * comes in lines ended by CR LF. The decoder skips white space but is exact about alphabet and
 * padding.
 */
#include "platform/cryptoapi/CryptoApi.h"

#include <gtest/gtest.h>

namespace {

TEST(CryptoBase64, WritesLinesOfSixtyFourWithCrLf) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""}, {"f", "Zg==\r\n"}, {"fo", "Zm8=\r\n"}, {"foo", "Zm9v\r\n"}, {"foobar", "Zm9vYmFy\r\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(CryptBinaryToString(c.bytes, CRYPT_STRING_BASE64, text));
        EXPECT_EQ(text, c.text) << c.bytes;
    }
    std::string text;
    // 48 bytes encode to exactly 64 characters, so the text is one full line and its CR LF, with
    // no empty second line.
    ASSERT_TRUE(CryptBinaryToString(std::string(48, 'a'), CRYPT_STRING_BASE64, text));
    EXPECT_EQ(text.size(), 66u);
    EXPECT_EQ(text.substr(64), "\r\n");
    // The 49th byte opens a second line: 64 + 2 for the first, then YQ== and its CR LF, which
    // start at offset 66.
    ASSERT_TRUE(CryptBinaryToString(std::string(49, 'a'), CRYPT_STRING_BASE64, text));
    EXPECT_EQ(text.size(), 64u + 2 + 4 + 2);
    EXPECT_EQ(text.substr(66), "YQ==\r\n");
}

TEST(CryptoBase64, ReadsStrictly) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"", true, ""},
        {"Zg==", true, "f"},
        {"Zm8=", true, "fo"},
        {"Zm9v\r\nYmFy\r\n", true, "foobar"},
        {" Zm9v\tYmE= ", true, "fooba"},
        {"Zg=", false, ""},
        {"Zg===", false, ""},
        {"Z===", false, ""},
        {"Zm9", false, ""},
        {"Zm9v!", false, ""},
        {"Zh==", false, ""},  // bits cut off by the padding are not zero
        {"Zm9=", false, ""},
        {"Zg==Zg==", false, ""},
        {"=Zg=", false, ""},
        {"Zm-v", false, ""},
    };
    for (const Case& c : cases) {
        // The old content must be gone even when decoding fails, since the refused cases expect
        // empty bytes.
        std::string bytes = "old";
        EXPECT_EQ(CryptStringToBinary(c.text, CRYPT_STRING_BASE64, bytes), c.ok) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
        if (!c.ok) {
            EXPECT_EQ(CryptGetLastError(), ERROR_INVALID_DATA) << c.text;
        }
    }
}

TEST(CryptoBase64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // 37 leaves 1 when divided by 3, so the lengths 0, 37 and 74 leave zero, one and two bytes
    // over and reach each form of padding.
    for (std::size_t len = 0; len <= all.size(); len += 37) {
        std::string text, back;
        ASSERT_TRUE(CryptBinaryToString(all.substr(0, len), CRYPT_STRING_BASE64, text));
        ASSERT_TRUE(CryptStringToBinary(text, CRYPT_STRING_BASE64, back));
        EXPECT_EQ(back, all.substr(0, len));
    }
}

}  // namespace
