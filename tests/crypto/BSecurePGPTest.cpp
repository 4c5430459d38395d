// The PGP security package. The CFB known answer was made once outside the program: zlib
// level 9 of the text, filler byte (i*7+3) before every compressed byte XOR 0x88, then
// `openssl enc -cast5-cfb` under the MD5 of the passphrase with the program's vector.
#include "crypto/BSecurePGP.h"

#include "crypto/acPGPCore.h"
#include "crypto/mxCompress.h"

#include "tests/crypto/PgpTestKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// 32 characters. Tests for a wrong passphrase change just the last one, so a comparison or
// derivation that ignored the tail would be noticed.
constexpr char kKey32[] = "0123456789ABCDEF0123456789ABCDEF";

// Takes two digits at a time, so "eb30" gives the bytes 0xEB and 0x30. An odd last digit is
// dropped, and std::stoi throws if a pair does not begin with a hex digit.
std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

class SecurePGP : public ::testing::Test {
protected:
    // The engine has to be bound first, as InitSecurePkg fails without one.
    void SetUp() override {
        pgptest::BindEngine();
        ASSERT_EQ(InitSecurePkg(ctx_), kSecuPkgOk);
    }
    // The context is released before the engine is bound again. The second step matters after
    // tests that declare the engine missing: without it the tests that follow would find none. A
    // test may have released the context itself; the call then just returns an error code, which
    // is ignored.
    void TearDown() override {
        DoneSecurePkg(ctx_);
        pgptest::BindEngine();
    }
    TPGPPrivContextRef ctx_;
};

TEST_F(SecurePGP, InitReplacesAContextAndRefusesForeignBlocks) {
    TPGPPrivContext* first = ctx_.get();
    // Copied as a string, since the next call destroys the context it was read from.
    const std::string home = PGPContextHome(first->sdk.get());
    ASSERT_EQ(InitSecurePkg(ctx_), kSecuPkgOk);
    // A new context gets a home directory of its own, and replacing the old context also deletes
    // the old directory from the disk.
    EXPECT_NE(PGPContextHome(ctx_->sdk.get()), home);
    EXPECT_FALSE(std::filesystem::exists(home));
    // The tag is 15 characters, so comparing 16 bytes includes the closing zero.
    EXPECT_EQ(std::memcmp(ctx_->tag, "<<PrivContext>>", 16), 0);

    auto foreign = std::make_unique<TPGPPrivContext>();
    // The foreign tag is just as long as the real one, so its content and not its length must give
    // it away.
    std::memcpy(foreign->tag, "<<OtherBlock>>>", 16);
    TPGPPrivContext* kept = foreign.get();
    EXPECT_EQ(InitSecurePkg(foreign), kSecuPkgNotPrivContext);
    // A refused block stays with its owner: it is neither freed nor replaced.
    EXPECT_EQ(foreign.get(), kept);

    TPGPPrivContextRef none;
    EXPECT_EQ(DoneSecurePkg(none), kSecuPkgBadArgument);
    EXPECT_EQ(DoneSecurePkg(ctx_), kSecuPkgOk);
    // Releasing also clears the caller's pointer, which is why TearDown may call DoneSecurePkg
    // once more.
    EXPECT_EQ(ctx_, nullptr);
}

TEST_F(SecurePGP, InitWithoutEngineLeavesNoContext) {
    PGPSetEngineMissing(true);
    // Loads again so that the missing engine takes effect; SetUp had already bound a working one.
    PGPLoadAndInit();
    TPGPPrivContextRef ctx;
    EXPECT_EQ(InitSecurePkg(ctx), kPGPError_EngineMissing);
    EXPECT_EQ(ctx, nullptr);
}

TEST_F(SecurePGP, PasswordEncipherment) {
    const std::string data = "Сообщение серверу";  // bytes as they are
    std::string armoured, binary, plain;
    ASSERT_EQ(SP_EncryptPsw(ctx_.get(), kKey32, data, 'A', armoured), kSecuPkgOk);
    EXPECT_EQ(armoured.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
    ASSERT_EQ(SP_EncryptPsw(ctx_.get(), kKey32, data, 'B', binary), kSecuPkgOk);
    // Binary: a symmetric-key packet (tag 3, version 4) naming cipher 3, CAST5.
    ASSERT_GE(binary.size(), 4u);
    // 0x8C is binary 10 0011 00: an old-format header, tag 3, and a length of one byte. The length
    // is therefore at index 1, the version at 2 and the cipher at 3.
    EXPECT_EQ(static_cast<unsigned char>(binary[0]), 0x8C);
    EXPECT_EQ(binary[2], 4);
    EXPECT_EQ(binary[3], 3);
    for (const std::string& message : {armoured, binary}) {
        // Decryption is not told which form it gets; it has to tell armoured and binary messages
        // apart by itself.
        ASSERT_EQ(SP_DecryptPsw(ctx_.get(), kKey32, message, plain), kSecuPkgOk);
        EXPECT_EQ(plain, data);
    }
    // The engine keeps no passphrase: a wrong one fails right after the right one worked.
    EXPECT_EQ(SP_DecryptPsw(ctx_.get(), "0123456789ABCDEF0123456789ABCDEX", binary, plain), kSecuPkgDecodeFailed);
    // The variable still held the plaintext of the loop above, so the empty string shows that a
    // failure clears the output.
    EXPECT_EQ(plain, "");
    EXPECT_EQ(SP_DecryptPsw(ctx_.get(), kKey32, "not a message", plain), kSecuPkgDecodeFailed);
}

TEST_F(SecurePGP, ShortPassphraseIsRefusedBeforeTheEngine) {
    std::string out;
    // With the engine gone, only arguments refused before it answer 10.
    PGPSetEngineMissing(true);
    PGPCleanup();
    EXPECT_EQ(SP_EncryptPsw(ctx_.get(), "1234567", "data", 'A', out), kSecuPkgBadArgument);
    // Eight characters pass the length check and reach the missing engine, hence the other code.
    // This fixes the minimum at exactly eight.
    EXPECT_EQ(SP_EncryptPsw(ctx_.get(), "12345678", "data", 'A', out), kSecuPkgEncodeFailed);
    EXPECT_EQ(SP_DecryptPsw(ctx_.get(), "1234567", "data", out), kSecuPkgBadArgument);
    // Seven Cyrillic letters are seven characters, though fourteen bytes.
    EXPECT_EQ(SP_EncryptPsw(ctx_.get(), "пароль7", "data", 'A', out), kSecuPkgBadArgument);
    // Line breaks cannot reach the engine, which reads a passphrase as one line.
    EXPECT_EQ(SP_EncryptPsw(ctx_.get(), "12345678\n9", "data", 'A', out), kSecuPkgBadArgument);
    // A missing context and empty data are refused in the same early check, before the engine is
    // needed.
    EXPECT_EQ(SP_EncryptPsw(nullptr, "12345678", "data", 'A', out), kSecuPkgBadArgument);
    EXPECT_EQ(SP_EncryptPsw(ctx_.get(), "12345678", "", 'A', out), kSecuPkgBadArgument);
}

TEST_F(SecurePGP, StringCipherWrappers) {
    const std::string data = "payload of the message";
    // The three pairs share one signature, so a single loop holds them to the same rules; a new
    // cipher needs one more row.
    const struct {
        const char* name;
        int (*encrypt)(TPGPPrivContext*, std::string_view, std::string_view, std::string&);
        int (*decrypt)(TPGPPrivContext*, std::string_view, std::string_view, std::string&);
    } cases[] = {{"RC4", SP_EncryptRC4, SP_DecryptRC4},
                 {"RC4Mixed", SP_EncryptRC4Mixed, SP_DecryptRC4Mixed},
                 {"CFB", SP_EncryptCFB, SP_DecryptCFB}};
    for (const auto& c : cases) {
        std::string sealed, plain;
        ASSERT_EQ(c.encrypt(ctx_.get(), kKey32, data, sealed), kSecuPkgOk) << c.name;
        EXPECT_NE(sealed, data);
        ASSERT_EQ(c.decrypt(ctx_.get(), kKey32, sealed, plain), kSecuPkgOk) << c.name;
        EXPECT_EQ(plain, data) << c.name;
        // Any failure will do here: the test demands that a wrong key is noticed, without fixing
        // the code that each cipher answers with.
        EXPECT_NE(c.decrypt(ctx_.get(), "0123456789ABCDEF0123456789ABCDEX", sealed, plain), kSecuPkgOk) << c.name;
        EXPECT_EQ(c.encrypt(ctx_.get(), "short", data, sealed), kSecuPkgBadArgument) << c.name;
        EXPECT_EQ(c.encrypt(nullptr, kKey32, data, sealed), kSecuPkgBadArgument) << c.name;
    }
    std::string out;
    // The context, key and data are good, so the code comes from the null routine alone.
    EXPECT_EQ(SP_StringCipher(ctx_.get(), nullptr, kKey32, data, out), kSecuPkgNoCipherRoutine);
}

TEST_F(SecurePGP, CFBDoublesTheCompressedLength) {
    const std::string data = "0123456789";
    std::string sealed, plain;
    ASSERT_EQ(SP_EncryptCFB(ctx_.get(), kKey32, data, sealed), kSecuPkgOk);
    // One filler byte goes before each compressed byte, hence the factor of two. The length is
    // measured against the compressor and not written as a number, so it holds whatever the
    // compressor makes of the text.
    EXPECT_EQ(sealed.size(), 2 * CompressStrTo(data, 0).size());
    ASSERT_EQ(SP_DecryptCFB(ctx_.get(), kKey32, sealed, plain), kSecuPkgOk);
    EXPECT_EQ(plain, data);
}

TEST_F(SecurePGP, CFBKnownAnswer) {
    // The 62 bytes hold 31 compressed bytes and as many fillers. A round trip alone would still
    // pass if both directions changed together; fixed ciphertext fails in that case and so
    // protects messages from other programs.
    const std::string sealed = FromHex(
        "eb30771a9264d22265a1f56ce00b17959a39d8c910bcf6aaa688a38c72c987cddaf553e60c245c680c28e427c47cb8230da696e6840ee7"
        "80bd538813d672");
    std::string plain;
    ASSERT_EQ(SP_DecryptCFB(ctx_.get(), kKey32, sealed, plain), kSecuPkgOk);
    EXPECT_EQ(plain, "Hello, CFB message mode");
    // Damaged streams give nothing, whatever their length.
    EXPECT_EQ(SP_DecryptCFB(ctx_.get(), kKey32, sealed.substr(0, 9), plain), kSecuPkgFirstStepFailed);
    EXPECT_EQ(SP_DecryptCFB(ctx_.get(), kKey32, "x", plain), kSecuPkgFirstStepFailed);
}

TEST_F(SecurePGP, ImportNeedsExactlyOneKey) {
    ASSERT_EQ(SP_ImportPrivateKey(ctx_.get(), "A_1", pgptest::KeyA().secretKey), kSecuPkgOk);
    // Data with two keys leaves the name without a key of that kind.
    EXPECT_EQ(SP_ImportPrivateKey(ctx_.get(), "A_1", pgptest::PublicKeysAB()), kSecuPkgNotOneKey);
    std::string out;
    // The first import had worked, so this shows that a failed import also removes the private key
    // stored earlier under the name. Callers cannot count on the old key after an error.
    EXPECT_EQ(SP_SignBuffer(ctx_.get(), "A_1", "", "text", out), kPGPError_KeyNotFound);
    EXPECT_EQ(SP_ImportPublicKey(ctx_.get(), "AB_1", pgptest::PublicKeysAB()), kSecuPkgNotOneKey);
    // The block has an armour header but no usable key. None and two give the same code, as the
    // rule is exactly one.
    EXPECT_EQ(SP_ImportPublicKey(ctx_.get(), "X_1", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nAAAA\n"),
              kSecuPkgNotOneKey);
    EXPECT_EQ(SP_ImportPublicKey(nullptr, "X_1", pgptest::KeyA().publicKey), kSecuPkgBadArgument);
}

TEST_F(SecurePGP, SignAndVerify) {
    ASSERT_EQ(SP_ImportPrivateKey(ctx_.get(), "A_1", pgptest::KeyA().secretKey), kSecuPkgOk);
    // The private and the public key share the name A_1; signing picks the one and verifying the
    // other.
    ASSERT_EQ(SP_ImportPublicKey(ctx_.get(), "A_1", pgptest::KeyA().publicKey), kSecuPkgOk);
    ASSERT_EQ(SP_ImportPublicKey(ctx_.get(), "B_1", pgptest::KeyB().publicKey), kSecuPkgOk);
    const std::string text = "order;1;2;3\r\nsecond line";
    std::string signedText;
    ASSERT_EQ(SP_SignBuffer(ctx_.get(), "A_1", "", text, signedText), kSecuPkgOk);
    EXPECT_EQ(signedText.rfind("-----BEGIN PGP SIGNED MESSAGE-----", 0), 0u);
    // The name of the signing key travels as the comment line of the signature.
    EXPECT_NE(signedText.find("-----BEGIN PGP SIGNATURE-----\nComment: A_1\n"), std::string::npos);

    std::string out;
    ASSERT_EQ(SP_VerifyBuffer(ctx_.get(), "A_1", signedText, out), kSecuPkgOk);
    // The text comes back with a line break added, so callers must not expect it to be identical
    // to what they signed.
    EXPECT_EQ(out, text + "\n");
    // Another key's name: no signature by that key was checked.
    EXPECT_EQ(SP_VerifyBuffer(ctx_.get(), "B_1", signedText, out), kSecuPkgDecodeFailed);
    EXPECT_EQ(SP_VerifyBuffer(ctx_.get(), "none", signedText, out), kSecuPkgDecodeFailed);
    std::string tampered = signedText;
    // The replacement has the same seven characters in length, so just the content differs and the
    // signature check itself must catch it.
    tampered.replace(tampered.find("order;1"), 7, "order;9");
    // A changed text has a code of its own, which tells it apart from a message in which no
    // signature by the named key was checked.
    EXPECT_EQ(SP_VerifyBuffer(ctx_.get(), "A_1", tampered, out), kSecuPkgEncodeFailed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(SP_VerifyBuffer(ctx_.get(), "A_1", "no signature here", out), kSecuPkgDecodeFailed);
    EXPECT_EQ(SP_VerifyBuffer(ctx_.get(), "A_1", "", out), kSecuPkgBadArgument);
}

TEST_F(SecurePGP, ProtectedKeyNeedsItsPassphraseEveryTime) {
    ASSERT_EQ(SP_ImportPrivateKey(ctx_.get(), "C_1", pgptest::KeyC().secretKey), kSecuPkgOk);
    std::string out;
    // The right passphrase comes first on purpose: its success must not leave the key unlocked for
    // the wrong one on the next line.
    EXPECT_EQ(SP_SignBuffer(ctx_.get(), "C_1", pgptest::kKeyCPassphrase, "text", out), kSecuPkgOk);
    EXPECT_EQ(SP_SignBuffer(ctx_.get(), "C_1", "wrong passphrase", "text", out), kPGPError_BadPassphrase);
    EXPECT_EQ(out, "");
}

TEST_F(SecurePGP, FilesAreNotSigned) {
    // No key was imported here, so the answer does not depend on the key or the files.
    EXPECT_EQ(SP_SignFile(ctx_.get(), "A_1", "in", "out"), kSecuPkgNotImplemented);
    EXPECT_EQ(SP_VerifyFile(ctx_.get(), "A_1", "in", "out"), kSecuPkgNotImplemented);
}

TEST_F(SecurePGP, RandomBytes) {
    unsigned char a[16] = {}, b[16] = {};
    ASSERT_EQ(SP_GetRandom(ctx_.get(), a, sizeof a), kSecuPkgOk);
    ASSERT_EQ(SP_GetRandom(ctx_.get(), b, sizeof b), kSecuPkgOk);
    // Two honest draws of 16 bytes are equal with a chance of one in 2^128, so equality means that
    // the generator repeats itself or writes nothing into the zeroed arrays.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    // A length of zero is refused rather than treated as a request that is already met.
    EXPECT_EQ(SP_GetRandom(ctx_.get(), a, 0), kSecuPkgBadArgument);
    EXPECT_EQ(SP_GetRandom(nullptr, a, 4), kSecuPkgBadArgument);
}

}  // namespace
