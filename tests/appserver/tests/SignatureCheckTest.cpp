// The desk's signature check against texts that the terminal's OpenPGP binding signed: the text
// comes back as it was signed, whatever its lines look like, from every key of the trusted file;
// a damaged signature, another key's and a changed text are refused with their faults.
#include "tests/appserver/SignatureCheck.h"

#include "crypto/acPGPProcs.h"
#include "tests/crypto/PgpTestKeys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

std::string SignedBy(const pgptest::TestKey& key, const std::string& text) {
    pgptest::BindEngine();
    PGPContextRef context;
    TPGPKeyDB keys;
    std::string signedText;
    if (PGPNewContext(context) != kPGPError_NoErr || PGPImport(context.get(), key.secretKey, keys) != kPGPError_NoErr ||
        keys.keys.empty() ||
        PGPClearSign(context.get(), text, keys.keys.front(), "", "KTarvo_1", 1 << 20, signedText) != kPGPError_NoErr)
        return {};
    return "BSecurityKeyId(P/R/KTarvo/1)\r\n" + signedText;
}

TEST(SignatureCheck, TheSignedTextComesBackFromEveryTrustedKey) {
    const appserver::SignatureCheck check(pgptest::PublicKeysAB());
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one line", "'0001','DEMO01','PSH4','T','b',1.0000,15000.0000"},
        {"lines", "first\nsecond\n\nfourth"},
        {"lines that begin with dashes", "-----BEGIN PGP SIGNATURE-----\n- x\n--"},
        {"windows line ends", "first\r\nsecond"},
        {"code page 1251", "\xE7\xE0\xFF\xE2\xEA\xE0"},
    };
    for (const pgptest::TestKey* key : {&pgptest::KeyA(), &pgptest::KeyB()})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string signedText = SignedBy(*key, c.text);
            ASSERT_FALSE(signedText.empty());
            std::string text, fault;
            EXPECT_TRUE(check.Verify(signedText, text, fault)) << fault;
            EXPECT_EQ(text, c.text);
        }
}

TEST(SignatureCheck, ASignatureThatIsDamagedChangedOrAnothersIsRefused) {
    const appserver::SignatureCheck check(pgptest::KeyA().publicKey);
    const std::string text = "'0001','DEMO01','PSH4'";
    const std::string good = SignedBy(pgptest::KeyA(), text);
    ASSERT_FALSE(good.empty());
    const auto signatureLine = [&](std::string s) {
        // The armour's first data line: past the empty line that ends the armour headers.
        const std::size_t armour = s.find("-----BEGIN PGP SIGNATURE-----");
        return s.find("\n\n", armour) + 2;
    };
    std::string cut = good;
    cut.erase(signatureLine(cut), 12);
    // A letter of the signature's last number, 20 letters before the armour's checksum line.
    std::string flipped = good;
    std::size_t at = flipped.find("\n=", flipped.find("-----BEGIN PGP SIGNATURE-----"));
    for (int letters = 0; letters < 20;)
        if (std::isalnum(static_cast<unsigned char>(flipped[--at]))) ++letters;
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
    std::string changed = good;
    changed.replace(changed.find("DEMO01"), 6, "DEMO02");
    const struct {
        const char* name;
        std::string signedText;
        const char* fault;
    } cases[] = {
        {"unsigned", text, "текст не подписан"},
        {"cut", cut, "подпись не читается"},
        {"a changed signature", flipped, "подпись неверна"},
        {"a changed text", changed, "подпись неверна"},
        {"another key's", SignedBy(pgptest::KeyB(), text), "текст подписан не доверенным ключом"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, fault;
        EXPECT_FALSE(check.Verify(c.signedText, out, fault));
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(out, "");
    }
}

TEST(SignatureCheck, AFileWithoutAPublicKeyIsRefused) {
    EXPECT_THROW(appserver::SignatureCheck("no key here"), std::runtime_error);
}

}  // namespace
