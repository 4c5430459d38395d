// The signature context with keys of kind 'V': signing through the Verba engine, and the
// other side verifying with public keys only.
#include "crypto/BSecureDigiSign.h"

#include "platform/TextCodec.h"

#include "tests/crypto/VerbaTestKeys.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using verbatest::KeyFolders;

BSecurityKeyId Id(std::string_view text) { return ParseSecurityKeyId(text); }

// V/R/ABCDEF/1234 and V/R/ЖУКОВА/7.
constexpr char kKeyA[] = "0012ABCDEF34";
// The number of an identifier is split over both ends of the name: the first four digits, then the
// last two. So 0012 and 34 read as 1234, and 0000 and 07 read as 7.
constexpr char kKeyB[] = "0000ЖУКОВА07";

TEST(VerbaDigiSign, SignedTextVerifiesOnTheOtherSideWithThePublicKeyOnly) {
    KeyFolders signerKeys;
    ASSERT_TRUE(signerKeys.Make(kKeyA));
    const std::string text = Utf8ToCp1251("Заявка;купить;ГАЗП;10;165,40");
    std::string signedText;
    {
        // The block ends the signer's life here, which frees the engine; InitVerba of the verifier
        // below would fail while it was held.
        TDigiSignContext signer(kVERBASecuPkgA);
        ASSERT_EQ(signer.InitVerba(signerKeys.privateDir(), signerKeys.publicDir()), SCTX_OK);
        ASSERT_EQ(signer.SignBuff(text, Id("V/R/ABCDEF/1234"), signedText), SCTX_OK);
    }
    // The signature follows the text, so the first byte of signedText is still the first byte of
    // the text; the change made below relies on that.
    ASSERT_EQ(signedText.size(), text.size() + kVerbaSignatureSize);

    // The other side holds the signer's public key and no private key at all.
    KeyFolders otherSide;
    std::filesystem::copy_file(signerKeys.PublicKey(kKeyA), otherSide.PublicKey(kKeyA));
    TDigiSignContext verifier(kVERBASecuPkgA);
    ASSERT_EQ(verifier.InitVerba(otherSide.privateDir(), otherSide.publicDir()), SCTX_OK);
    BSecurityKeyId signer;
    std::string out;
    ASSERT_EQ(verifier.VerifyBuff(signedText, signer, out), SCTX_OK);
    // Signing asks for type R, the private key, while the reported signer is of type U with the
    // same name and number.
    EXPECT_EQ(signer, Id("V/U/ABCDEF/1234"));
    EXPECT_TRUE(out == text);
    EXPECT_EQ(verifier.VerifyBuffWithKey(signedText, Id("V/U/ABCDEF/1234"), out), SCTX_OK);
    EXPECT_TRUE(out == text);

    std::string changed = signedText;
    // З is 0xC7 in CP1251 and becomes 0xE7, the small з: one letter changes its case and the
    // length stays the same.
    changed[0] = static_cast<char>(changed[0] ^ 0x20);
    const struct {
        const char* what;
        std::string data;
        const char* key;
    } refusals[] = {
        {"another key asked for", signedText, "V/U/ABCDEF/1235"},
        {"the text changed", changed, "V/U/ABCDEF/1234"},
        {"no signature", text, "V/U/ABCDEF/1234"},
    };
    for (const auto& r : refusals) {
        // A non-empty value beforehand shows that a refusal empties the output and does not just
        // leave it unwritten.
        out = "stale";
        EXPECT_EQ(verifier.VerifyBuffWithKey(r.data, Id(r.key), out), SCTX_NOT_VERIFIED) << r.what;
        EXPECT_EQ(out, "") << r.what;
    }
    out = "stale";
    // The context is open, but its private folder is empty, so there is no key to sign with.
    EXPECT_EQ(verifier.SignBuff(text, Id("V/R/ABCDEF/1234"), out), SCTX_GENERAL_ERROR);
    EXPECT_EQ(out, "");

    // The engine is one per process: a second context cannot open it while the first holds it.
    TDigiSignContext second(kVERBASecuPkgA);
    EXPECT_EQ(second.InitVerba(signerKeys.privateDir(), signerKeys.publicDir()), SCTX_GENERAL_ERROR);

    // Without the signer's public key (keys are read once per opening: the context opens anew).
    std::filesystem::remove(otherSide.PublicKey(kKeyA));
    // A context that is already open may open again, unlike the second one above; the result below
    // tells a missing key from a signature that does not match.
    ASSERT_EQ(verifier.InitVerba(otherSide.privateDir(), otherSide.publicDir()), SCTX_OK);
    EXPECT_EQ(verifier.VerifyBuff(signedText, signer, out), SCTX_NOT_FIND_KEY);
}

TEST(VerbaDigiSign, TwoKeysSignAlternatelyEachWithItsOwn) {
    KeyFolders keys;
    ASSERT_TRUE(keys.Make(kKeyA));
    ASSERT_TRUE(keys.Make(kKeyB));
    TDigiSignContext ctx(kVERBASecuPkgA);
    ASSERT_EQ(ctx.InitVerba(keys.privateDir(), keys.publicDir()), SCTX_OK);
    // The signing key changes on every row, so a private key kept from the row before would show
    // up as the wrong signer.
    const char* order[][2] = {{"V/R/ABCDEF/1234", "V/U/ЖУКОВА/7"},
                              {"V/R/ЖУКОВА/7", "V/U/ABCDEF/1234"},
                              {"V/R/ABCDEF/1234", "V/U/ЖУКОВА/7"},
                              {"V/R/ЖУКОВА/7", "V/U/ABCDEF/1234"}};
    for (const auto& [key, other] : order) {
        SCOPED_TRACE(key);
        const std::string text = Utf8ToCp1251(std::string("Подписано ключом ") + key);
        std::string signedText;
        ASSERT_EQ(ctx.SignBuff(text, Id(key), signedText), SCTX_OK);
        BSecurityKeyId signer;
        std::string out;
        ASSERT_EQ(ctx.VerifyBuff(signedText, signer, out), SCTX_OK);
        BSecurityKeyId expected = Id(key);
        expected.type = 'U';
        EXPECT_EQ(signer, expected);
        EXPECT_TRUE(out == text);
        // Here the other public key is in the folder, so the refusal comes from the signer not
        // being the one asked for, not from a key that cannot be found.
        EXPECT_EQ(ctx.VerifyBuffWithKey(signedText, Id(other), out), SCTX_NOT_VERIFIED);
    }
}

TEST(VerbaDigiSign, ASignerWithoutAKeyIdentifierIsNotAccepted) {
    // The engine signs with any key name; only names of twelve characters give an identifier.
    KeyFolders keys;
    ASSERT_TRUE(keys.Make("ABCDEF"));
    TDigiSignContext ctx(kVERBASecuPkgA);
    ASSERT_EQ(ctx.InitVerba(keys.privateDir(), keys.publicDir()), SCTX_OK);
    // The buffer needs room for the signature behind the text; the 4 passed below counts the text
    // alone.
    std::string buffer = "text" + std::string(kVerbaSignatureSize, '\0');
    ASSERT_EQ(VerbaSignBuffer(buffer, 4, "ABCDEF"), kVerbaOk);
    BSecurityKeyId signer;
    std::string out = "stale";
    // The key files exist and the signature was just made with them, so the six-character name is
    // what causes the refusal.
    EXPECT_EQ(ctx.VerifyBuff(buffer, signer, out), SCTX_NOT_VERIFIED);
    EXPECT_EQ(out, "");
}

TEST(VerbaDigiSign, FilesSignedInPlaceAndVerifiedIntoAnother) {
    KeyFolders keys;
    ASSERT_TRUE(keys.Make(kKeyA));
    TDigiSignContext ctx(kVERBASecuPkgA);
    ASSERT_EQ(ctx.InitVerba(keys.privateDir(), keys.publicDir()), SCTX_OK);
    const std::string in = keys.file("orders.txt");
    const std::string out = keys.file("orders.out");
    const std::string text = Utf8ToCp1251("Список заявок\r\n1;ГАЗП;10\r\n");
    testsupport::WriteBytes(in, text);
    ASSERT_EQ(ctx.SignFile(in, in, Id("V/R/ABCDEF/1234")), SCTX_OK);
    const std::string signedFile = testsupport::ReadBytes(in);
    EXPECT_EQ(signedFile.size(), text.size() + kVerbaSignatureSize);

    BSecurityKeyId signer;
    ASSERT_EQ(ctx.VerifyFile(in, out, signer), SCTX_OK);
    EXPECT_EQ(signer, Id("V/U/ABCDEF/1234"));
    EXPECT_TRUE(testsupport::ReadBytes(out) == text);
    EXPECT_TRUE(testsupport::ReadBytes(in) == signedFile);
    // Another signer asked for: the file keeps its signature.
    EXPECT_EQ(ctx.VerifyFileWithKey(in, in, Id("V/U/ABCDEF/1235")), SCTX_NOT_VERIFIED);
    EXPECT_TRUE(testsupport::ReadBytes(in) == signedFile);
    // With the right key the file is written back without its signature, the reverse of SignFile
    // in place.
    ASSERT_EQ(ctx.VerifyFileWithKey(in, in, Id("V/U/ABCDEF/1234")), SCTX_OK);
    EXPECT_TRUE(testsupport::ReadBytes(in) == text);
}

TEST(VerbaDigiSign, WithoutTheGostEngineNothingIsSigned) {
    KeyFolders keys;
    ASSERT_TRUE(keys.Make(kKeyA));
    TDigiSignContext ctx(kVERBASecuPkgA);
    {
        // The engine is off only for the opening. SignBuff below runs with it on again and still
        // fails, because the context was never opened.
        verbatest::GostEngineOff off;
        EXPECT_EQ(ctx.InitVerba(keys.privateDir(), keys.publicDir()), SCTX_GENERAL_ERROR);
    }
    std::string out = "stale";
    EXPECT_EQ(ctx.SignBuff("text", Id("V/R/ABCDEF/1234"), out), SCTX_GENERAL_ERROR);
    EXPECT_EQ(out, "");
}

}  // namespace
