/*
 * Checks the Base64 encoder and decoder against known pairs, by round trips over binary data, and
 * with damaged texts that the decoder must refuse with one fixed message.
 */
#include "foundation/mxBase64.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// RFC 4648, section 10.
TEST(Base64, Rfc4648TestVectors) {
    const struct {
        std::string bytes, text;
    } vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(Base64Encode(v.bytes), v.text) << v.bytes;
        EXPECT_EQ(Base64Decode(v.text), v.bytes) << v.text;
    }
}

TEST(Base64, OneByteGivesTwoCharactersAndTwoPads) {
    // The eight one bits split into 111111 and 110000, that is 63 and 48, giving "/" and "w". A
    // byte above 0x7F also shows up sign extension where char is signed.
    const std::string text = Base64Encode(std::string(1, '\xFF'));
    EXPECT_EQ(text, "/w==");
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // 37 leaves a remainder of 1 by 3, so the lengths 0, 37 and 74 need no pad, two pads and one
    // pad in turn.
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const std::string part = all.substr(0, n);
        EXPECT_EQ(Base64Decode(Base64Encode(part)), part);
    }
    // These 24 bits split into 62, 63, 62, 63, the two values whose characters differ in the
    // URL-safe alphabet.
    EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
}

TEST(Base64, RefusesDamagedTexts) {
    const char* bad[] = {
        "Zg=",  // length not a multiple of 4
        "Zm9",
        "Zm9v!A==",  // character outside the alphabet
        "Zm 9",     "Zm9\n",
        "Zg==Zm9v",  // padding inside the text
        "=Zm9",     "Z===",       "====", "Zm=v",
        "Zm9-",  // URL-safe alphabet is another alphabet
        "Zm9_",     "Zg\xC3\xA9",
    };
    for (const char* text : bad) {
        try {
            Base64Decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format") << text;
        }
    }
}

}  // namespace
