// Known answers computed once with the openssl command line: the RC4 key is the MD5 of the
// password's 1251 bytes, the 3DES key the two-pad construction over it (see the platform's
// key tests), the vectors those of crypto/CryptoConstants.h; compressed bodies are zlib
// level 9 of the data.
#include "crypto/mxCompress.h"

#include "platform/cryptoapi/CryptoApi.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

const std::string kFox = "The quick brown fox jumps over the lazy dog";
const std::string kHello = "Привет, мир";  // UTF-8 bytes, enciphered as they are
const std::string kParol = "пароль";       // a password: its 1251 bytes make the key

// Two digits make one byte, so "743c" gives 0x74 0x3C. The bound i + 1 < size leaves out a last
// odd digit, and std::stoi throws when a pair does not start with a hex digit.
std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Fixed 3DES answers are possible only with prefix length 0, as a longer prefix is random; the
// other lengths are covered by round trips.
TEST(StrCipher, KnownAnswers) {
    EXPECT_EQ(StrEncryptRC4(kFox, "Secret", true),
              "dDyppnCW1LFY603FQlGP2vALO3a2Jh30AY6u9wwqSHT2lULLgVv23KMh8jSvrCK2DKu=");
    // The same bytes as the text form above before Base64: "dDyg" decodes to 74 3c a0.
    EXPECT_EQ(
        StrEncryptRC4(kFox, "Secret", false),
        FromHex(
            "743ca07ee4c1d57359f3ce0d59b156da21c21fccbc32cd3614beb2f31bf1003677752382c1887bf12268f3041e9585b9017c"));
    EXPECT_EQ(StrEncryptRC4(kHello, kParol, true), "EXzVfpyEsf4riQJkJT1q6/LGvogC4QTvc60kLX5ITw==");
    // 3DES enciphers the data uncompressed: the 43 bytes of kFox are padded to 48, which make 64
    // Base64 characters.
    EXPECT_EQ(StrEncrypt3DES(kFox, "Secret", 0, false, true),
              "Yqm9JLUZQVN5hPvp/N0wf2KpOKVpT736PuPR8T6uOUXfwD0/6G++bFqi7vd4BuxH");
    EXPECT_EQ(StrEncrypt3DES(kHello, kParol, 0, true, true), "ZlAFzDPm0SnCVj33tj9TBaZKoiiZP8JC");

    EXPECT_EQ(StrDecryptRC4("dDyppnCW1LFY603FQlGP2vALO3a2Jh30AY6u9wwqSHT2lULLgVv23KMh8jSvrCK2DKu=", "Secret", true),
              kFox);
    EXPECT_EQ(StrDecryptRC4("EXzVfpyEsf4riQJkJT1q6/LGvogC4QTvc60kLX5ITw==", kParol, true), kHello);
    EXPECT_EQ(StrDecrypt3DES("ZlAFzDPm0SnCVj33tj9TBaZKoiiZP8JC", kParol, 0, true, true), kHello);
    // Mixed: filler byte (i*7+3) before every compressed byte, then RC4; the text is longer
    // than one Base64 line, so line breaks were removed from it.
    EXPECT_EQ(
        StrDecryptRC4Mixed("D56hbb2f5ZaL9yYOPLOo2dVcFUtarFVKjtvEj7YUJzRWklibp+Slb4djgfOAXXpPpWsKTgYfPkrywq/WPVVtKqP8h"
                           "dpByDbW8VI27UICN0xCcR3EZAs32y+wBWR/ejCAT+g/Aw==",
                           "Secret", true),
        kFox);
}

// Gives every cipher one call shape of data, password and text flag, so that one loop can test
// them all. A true flag means that the sealed form is Base64 text.
struct Cipher {
    const char* name;
    std::function<std::string(std::string_view, std::string_view, bool)> encrypt;
    std::function<std::string(std::string_view, std::string_view, bool)> decrypt;
};

std::vector<Cipher> Ciphers() {
    std::vector<Cipher> all = {
        {"RC4", StrEncryptRC4, StrDecryptRC4},
        {"RC4Mixed", StrEncryptRC4Mixed, StrDecryptRC4Mixed},
    };
    // The prefix lengths stand for none, less than one 8-byte block, exactly one block and several
    // blocks. With both IV settings they add eight ciphers to the two RC4 forms. The lambdas
    // capture n and iv by value because they outlive the loop.
    for (int n : {0, 1, 8, 32})
        for (bool iv : {false, true})
            all.push_back(
                {"3DES",
                 [n, iv](std::string_view d, std::string_view p, bool t) { return StrEncrypt3DES(d, p, n, iv, t); },
                 [n, iv](std::string_view d, std::string_view p, bool t) { return StrDecrypt3DES(d, p, n, iv, t); }});
    return all;
}

TEST(StrCipher, EveryCipherRoundTrips) {
    std::string binary;
    // 131 is odd, so i * 131 + 7 runs through all 256 byte values before it repeats; zero bytes
    // and bytes above 127 are thus included.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 131 + 7) & 255);
    const std::string data[] = {"a", kFox, kHello, binary, std::string(100000, 'x')};
    for (const Cipher& c : Ciphers()) {
        for (const std::string& d : data) {
            for (const std::string& password : {std::string("Secret"), kParol}) {
                for (bool text : {false, true}) {
                    const std::string sealed = c.encrypt(d, password, text);
                    ASSERT_FALSE(sealed.empty()) << c.name;
                    if (text) {
                        EXPECT_EQ(sealed.find_first_of("\r\n"), std::string::npos) << c.name;
                    }
                    EXPECT_EQ(c.decrypt(sealed, password, text), d) << c.name << " " << d.size();
                    // A wrong password may give nothing or garbage; the test asks only that the
                    // data does not come back.
                    EXPECT_NE(c.decrypt(sealed, password + "x", text), d) << c.name;
                }
            }
        }
        // Empty data or an empty password give nothing either way.
        EXPECT_EQ(c.encrypt("", "Secret", true), "") << c.name;
        EXPECT_EQ(c.encrypt(kFox, "", true), "") << c.name;
        EXPECT_EQ(c.decrypt("", "Secret", true), "") << c.name;
        // The sealed data is genuine here, so the empty result is due to the empty password alone.
        EXPECT_EQ(c.decrypt(c.encrypt(kFox, "Secret", false), "", false), "") << c.name;
        // Texts that are not Base64 give nothing.
        EXPECT_EQ(c.decrypt("%%%%", "Secret", true), "") << c.name;
    }
}

TEST(StrCipher, RandomPartsMakeEveryCiphertextNew) {
    EXPECT_NE(StrEncryptRC4Mixed(kFox, "Secret", false), StrEncryptRC4Mixed(kFox, "Secret", false));
    // One filler byte goes before each compressed byte, so the size doubles: the 50 compressed
    // bytes of kFox, as in the RC4 answer above, become 100.
    EXPECT_EQ(StrEncryptRC4Mixed(kFox, "Secret", false).size(), 2 * CompressStrTo(kFox, 0).size());
    EXPECT_NE(StrEncrypt3DES(kFox, "Secret", 8, false, false), StrEncrypt3DES(kFox, "Secret", 8, false, false));
    // Without a prefix nothing random goes in, and equal input gives equal output.
    EXPECT_EQ(StrEncrypt3DES(kFox, "Secret", 0, false, false), StrEncrypt3DES(kFox, "Secret", 0, false, false));
}

// In block chaining the IV is mixed into the first block. When enciphering, the change also runs
// on into later blocks, so only the first 8 bytes are compared there. When deciphering, a
// different IV spoils the first 8 bytes alone, and the other 35 of kFox come back intact.
TEST(StrCipher, TheIvFlagChangesTheFirstBlockOnly) {
    const std::string off = StrEncrypt3DES(kFox, "Secret", 0, false, false);
    const std::string on = StrEncrypt3DES(kFox, "Secret", 0, true, false);
    EXPECT_NE(off.substr(0, 8), on.substr(0, 8));
    const std::string crossed = StrDecrypt3DES(off, "Secret", 0, true, false);
    EXPECT_NE(crossed.substr(0, 8), kFox.substr(0, 8));
    EXPECT_EQ(crossed.substr(8), kFox.substr(8));
}

// Deciphering drops the given number of leading bytes. Of "12345678", dropping 8 leaves nothing,
// 20 reaches past the end and must also give nothing, and 7 leaves "8".
TEST(StrCipher, PlainTextOfOnlyThePrefixGivesNothing) {
    const std::string eight = StrEncrypt3DES("12345678", "Secret", 0, false, false);
    EXPECT_EQ(StrDecrypt3DES(eight, "Secret", 8, false, false), "");
    EXPECT_EQ(StrDecrypt3DES(eight, "Secret", 20, false, false), "");
    EXPECT_EQ(StrDecrypt3DES(eight, "Secret", 7, false, false), "8");
}

TEST(StrCipher, ProviderKeepsAContainerOfItsOwnUntilDone) {
    testsupport::TempDir dir;
    CryptDoneProvider();  // the folder is changed only while no container is open
    CryptSetKeyContainerFolder(dir.file("csp"));
    ASSERT_TRUE(CryptInitProvider());
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("csp")))
        files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    // "1-{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.csp": a new GUID text for each opening.
    EXPECT_EQ(files[0].size(), 2 + 38 + 4) << files[0];
    EXPECT_EQ(files[0].substr(0, 3), "1-{");
    EXPECT_EQ(StrDecryptRC4(StrEncryptRC4(kFox, "Secret", true), "Secret", true), kFox);

    // A second start without a close in between must replace the container: there is still one
    // file, but under a new name.
    ASSERT_TRUE(CryptInitProvider());
    std::vector<std::string> again;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("csp")))
        again.push_back(e.path().filename().string());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], files[0]);

    CryptDoneProvider();
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("csp")));
    // The folder setting outlives this test and would otherwise still name its temporary folder.
    CryptSetKeyContainerFolder("");
}

// The container path lies under a regular file, so the folder cannot be created whatever rights
// the user has. The provider must still start and the ciphers must still work.
TEST(StrCipher, WorksWithoutAWritableContainerFolder) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.file("plain-file"), "x");
    CryptDoneProvider();
    CryptSetKeyContainerFolder(dir.file("plain-file") + "/csp");
    EXPECT_TRUE(CryptInitProvider());
    EXPECT_EQ(StrDecrypt3DES(StrEncrypt3DES(kFox, "Secret", 8, false, true), "Secret", 8, false, true), kFox);
    CryptDoneProvider();
    CryptSetKeyContainerFolder("");
}

}  // namespace
