// Signature contexts: key names, keys fetched from a key store, signing with the key that
// was asked for, verification, password encipherment, and the Verba package before its
// engine is opened.
#include "crypto/BSecureDigiSign.h"

#include "crypto/acPGPCore.h"
#include "platform/TextCodec.h"

#include "tests/crypto/PgpTestKeys.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

// The fixture's context seals passphrases with this password and deciphers them again when it
// fetches a key. FindKeyFailures uses a different one to make that step fail.
constexpr char kSigningPassword[] = "Подпись-2024";
// Keys A and B are not protected; the store still keeps a passphrase for each.
constexpr char kAnyPassphrase[] = "unused passphrase";

BSecurityKeyId Id(std::string_view text) { return ParseSecurityKeyId(text); }

// A key store in memory that records what it was asked for.
class MemoryKeyStore : public TSecurityKeyLookup {
public:
    // The request is noted before the lookup, so identifiers that are not found appear in the list
    // as well. A result of 0 means success; a miss returns 12 and leaves both output strings as
    // they were.
    int GetKey(const BSecurityKeyId& id, std::string& passphrase, std::string& keyData) override {
        asked.push_back(FormatSecurityKeyId(id));
        const auto it = keys.find(FormatSecurityKeyId(id));
        if (it == keys.end()) return 12;
        passphrase = it->second.first;
        keyData = it->second.second;
        return 0;
    }
    std::map<std::string, std::pair<std::string, std::string>> keys;  // id text -> (passphrase, key data)
    // Requests are kept in order. A key already registered in the context causes no new entry,
    // which is how the tests prove that it was fetched once.
    std::vector<std::string> asked;
};

// A key store that fails by raising, as one that runs out of memory does.
class RaisingKeyStore : public TSecurityKeyLookup {
public:
    int GetKey(const BSecurityKeyId&, std::string&, std::string&) override {
        throw std::runtime_error("KeyStore.GetKey: хранилище недоступно");
    }
};

// The fixture joins a PGP context to the in-memory store. Tests put records straight into the
// store, and the context must fetch, decipher and import them before it can use a key.
class DigiSign : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is bound before the context is made, because a context constructed without
        // its engine reports an error at once.
        pgptest::BindEngine();
        ctx_ = std::make_unique<TDigiSignContext>(kPGPSecuPkgA);
        ctx_->SetPassword(kSigningPassword);
        // The context keeps the pointer and does not copy the store, so records that a test adds
        // later are found.
        ASSERT_EQ(ctx_->SetKeyStore(&store_), SCTX_OK);
    }
    void TearDown() override {
        // The context is released before the engine is bound again. The new binding also covers
        // ConstructionErrors, which leaves the engine marked as missing.
        ctx_.reset();
        pgptest::BindEngine();
    }

    // Stores the private and public key of a test key under P/R/name/number and P/U/...
    void Store(const std::string& name, int number, const pgptest::TestKey& key, const std::string& passphrase) {
        std::string sealed;
        ASSERT_EQ(ctx_->EncryptWithPassword(passphrase, sealed), SCTX_OK);
        const std::string n = name + "/" + std::to_string(number);
        store_.keys["P/R/" + n] = {sealed, key.secretKey};
        store_.keys["P/U/" + n] = {"", key.publicKey};
    }

    // A failure is reported but does not stop the test; the caller then goes on with whatever text
    // came back.
    std::string Sign(std::string_view text, const char* id) {
        std::string out;
        EXPECT_EQ(ctx_->SignBuff(text, Id(id), out), SCTX_OK) << id;
        return out;
    }

    // The store is declared before the context that points to it, so it is destroyed after it.
    MemoryKeyStore store_;
    std::unique_ptr<TDigiSignContext> ctx_;
};

// A Verba name is built from a name of exactly six characters and a number of at most six digits.
// Number 1234 is padded to 001234 and split around the name, giving 0012 + ABCDEF + 34. Characters
// are counted, not bytes, so six Cyrillic letters pass; a negative number or 1000000 gives
// "*ERROR*".
TEST(DigiSignNames, KeyNames) {
    TDigiSignContext ctx(kVERBASecuPkgA);
    const struct {
        const char* id;
        const char* pgp;
        const char* verba;
    } cases[] = {
        {"P/R/ABC/12", "ABC_12", "*ERROR*"},
        {"P/U/KTarvo/1", "KTarvo_1", "*ERROR*"},
        {"V/R/ABCDEF/1234", "*ERROR*", "0012ABCDEF34"},
        {"V/U/ABCDEF/999999", "*ERROR*", "9999ABCDEF99"},
        {"V/U/ABCDE/1234", "*ERROR*", "*ERROR*"},
        {"V/U/ABCDEF/-5", "*ERROR*", "*ERROR*"},
        {"V/U/ABCDEF/1000000", "*ERROR*", "*ERROR*"},
        {"V/U/ЁЖИКЛМ/7", "*ERROR*", "0000ЁЖИКЛМ07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ctx.KeyName(Id(c.id)), c.pgp) << c.id;
        EXPECT_EQ(ctx.VerbaKeyName(Id(c.id)), c.verba) << c.id;
    }
    // The way back joins the two digit groups and keeps the zeros, so the text has 001234. Parsing
    // drops them, and the identifier equals the one with 1234.
    EXPECT_EQ(ctx.VerbaKeyIdFromName("0012ABCDEF34"), "V/U/ABCDEF/001234");
    EXPECT_EQ(ParseSecurityKeyId(ctx.VerbaKeyIdFromName("0012ABCDEF34")), Id("V/U/ABCDEF/1234"));
    EXPECT_EQ(ctx.VerbaKeyIdFromName("0000ЁЖИКЛМ07"), "V/U/ЁЖИКЛМ/000007");
    EXPECT_EQ(ctx.VerbaKeyIdFromName("0012ABCDEF3"), "*ERROR*");
    EXPECT_EQ(ctx.VerbaKeyIdFromName(""), "*ERROR*");
}

TEST_F(DigiSign, SignsWithTheKeyFromTheStoreFetchedOnce) {
    Store("KA", 1, pgptest::KeyA(), kAnyPassphrase);
    const std::string text = Utf8ToCp1251("Заявка;1;2");
    const std::string first = Sign(text, "P/R/KA/1");
    const std::string second = Sign(text, "P/R/KA/1");
    // Two signings led to one request, so the second used the key registered by the first.
    EXPECT_EQ(store_.asked, std::vector<std::string>{"P/R/KA/1"});
    EXPECT_EQ(first.rfind("BSecurityKeyId(P/R/KA/1)\r\n-----BEGIN PGP SIGNED MESSAGE-----", 0), 0u);
    EXPECT_NE(first.find("Comment: KA_1\n"), std::string::npos);
    // This is checked before verification, which would register the public key as a second entry.
    ASSERT_EQ(ctx_->RegisteredKeys().size(), 1u);
    // The registered key holds the passphrase already deciphered, not the sealed form from the
    // store.
    EXPECT_EQ(ctx_->RegisteredKeys()[0].passphrase, kAnyPassphrase);

    BSecurityKeyId signer;
    std::string out;
    ASSERT_EQ(ctx_->VerifyBuff(second, signer, out), SCTX_OK);
    // The prefix names the private key, P/R/KA/1, but the signer is reported as the matching
    // public key.
    EXPECT_EQ(signer, Id("P/U/KA/1"));
    EXPECT_EQ(out, text + "\n");
}

TEST_F(DigiSign, SignsWithTheKeyAskedForNotTheLastImported) {
    Store("KA", 1, pgptest::KeyA(), kAnyPassphrase);
    // A result of 0 or more means the key was found. The call also imports A now, so that B
    // becomes the later import.
    ASSERT_GE(ctx_->FindKey(Id("P/R/KA/1")), 0);
    // B's private key is imported after A's.
    ASSERT_EQ(ctx_->AddPrivateKey(Id("P/R/KB/1"), pgptest::KeyB().secretKey, kAnyPassphrase), SCTX_OK);
    ASSERT_EQ(ctx_->AddPublicKey(Id("P/U/KB/1"), pgptest::KeyB().publicKey), SCTX_OK);

    const std::string signedByA = Sign("text", "P/R/KA/1");
    std::string out;
    EXPECT_EQ(ctx_->VerifyBuffWithKey(signedByA, Id("P/U/KA/1"), out), SCTX_OK);
    // The check against B's key proves that A really signed. On failure the output is emptied, so
    // the text from the previous call does not remain.
    EXPECT_EQ(ctx_->VerifyBuffWithKey(signedByA, Id("P/U/KB/1"), out), SCTX_NOT_VERIFIED);
    EXPECT_EQ(out, "");
}

TEST_F(DigiSign, TwoKeysUsedAlternately) {
    Store("KA", 1, pgptest::KeyA(), kAnyPassphrase);
    Store("KB", 2, pgptest::KeyB(), kAnyPassphrase);
    const char* order[] = {"P/R/KA/1", "P/R/KB/2", "P/R/KA/1", "P/R/KB/2"};
    for (const char* key : order) {
        const std::string text = std::string("signed by ") + key;
        const std::string signedText = Sign(text, key);
        BSecurityKeyId signer;
        std::string out;
        ASSERT_EQ(ctx_->VerifyBuff(signedText, signer, out), SCTX_OK) << key;
        // Skipping four characters drops "P/R/" and leaves, for instance, "KA/1".
        EXPECT_EQ(FormatSecurityKeyId(signer), "P/U/" + std::string(key + 4)) << key;
        EXPECT_EQ(out, text + "\n");
        const char* other = signer.name == "KA" ? "P/U/KB/2" : "P/U/KA/1";
        EXPECT_EQ(ctx_->VerifyBuffWithKey(signedText, Id(other), out), SCTX_NOT_VERIFIED) << key;
    }
    // Each key was fetched once.
    EXPECT_EQ(store_.asked.size(), 4u);
}

TEST_F(DigiSign, ForeignAndTamperedTextsAreRefused) {
    Store("KA", 1, pgptest::KeyA(), kAnyPassphrase);
    Store("KB", 1, pgptest::KeyB(), kAnyPassphrase);
    const std::string signedByB = Sign("amount=100", "P/R/KB/1");
    // B's signature under A's prefix.
    std::string foreign = signedByB;
    // find gives the offset of the closing bracket, 23 here, so everything before it is replaced
    // while the bracket and the signed part stay as they were.
    foreign.replace(0, foreign.find(')'), "BSecurityKeyId(P/R/KA/1");
    BSecurityKeyId signer;
    std::string out;
    EXPECT_EQ(ctx_->VerifyBuff(foreign, signer, out), SCTX_NOT_VERIFIED);
    // The signer is filled in from the prefix even when verification fails. It tells who is
    // claimed to have signed, so the result code must be checked before it is used.
    EXPECT_EQ(signer, Id("P/U/KA/1"));

    std::string tampered = signedByB;
    // Both texts are 10 characters long, so only one digit changes and the layout of the message
    // stays intact.
    tampered.replace(tampered.find("amount=100"), 10, "amount=900");
    EXPECT_EQ(ctx_->VerifyBuff(tampered, signer, out), SCTX_NOT_VERIFIED);
    EXPECT_EQ(ctx_->VerifyBuffWithKey(tampered, Id("P/U/KB/1"), out), SCTX_NOT_VERIFIED);
    EXPECT_EQ(out, "");
    // The untouched text still verifies, so the refusals above come from the changes and not from
    // a missing key.
    ASSERT_EQ(ctx_->VerifyBuff(signedByB, signer, out), SCTX_OK);
}

TEST_F(DigiSign, PrefixesThatCannotBeRead) {
    BSecurityKeyId signer;
    std::string out;
    EXPECT_EQ(ctx_->VerifyBuff(std::string(29, 'x'), signer, out), SCTX_BAD_IN_DATA);
    // Here the prefix can be read, so the failure moves on to the key lookup and gives a different
    // code. The private identifier in the text is looked up as P/U/ABC/1.
    EXPECT_EQ(ctx_->VerifyBuff("BSecurityKeyId(P/R/ABC/1)\r\n1234", signer, out), SCTX_NOT_FIND_KEY);
    EXPECT_EQ(signer, Id("P/U/ABC/1"));
    // The single entry also shows that the unreadable text before it never reached the store.
    EXPECT_EQ(store_.asked, std::vector<std::string>{"P/U/ABC/1"});
    const char* bad[] = {
        "NotTheWord(P/R/ABC/1)\r\n-----BEGIN PGP SIGNED",
        "BSecurityKeyId P/R/ABC/1\r\n-----BEGIN PGP SIGNED",
        "BSecurityKeyId(P/R/1)\r\n-----BEGIN PGP SIGNED MESSAGE",
        "BSecurityKeyId(P/R/ABC/1\r\n-----BEGIN PGP SIGNED MESSAGE-----",
    };
    // The four texts have a wrong word, no opening bracket, an identifier with a part missing, and
    // no closing bracket. All are refused as bad data before any key is searched for.
    for (const char* text : bad) EXPECT_EQ(ctx_->VerifyBuff(text, signer, out), SCTX_BAD_IN_DATA) << text;
}

TEST_F(DigiSign, LongIdentifiersVerify) {
    // The prefix of a six-character name and a seven-digit number ends past byte 30.
    Store("KTarvo", 1234567, pgptest::KeyA(), kAnyPassphrase);
    // The prefix takes 34 bytes up to and including its closing bracket: 15 for the word and
    // opening bracket, 18 for the identifier and 1 for the bracket.
    const std::string signedText = Sign("text", "P/R/KTarvo/1234567");
    BSecurityKeyId signer;
    std::string out;
    EXPECT_EQ(ctx_->VerifyBuff(signedText, signer, out), SCTX_OK);
    EXPECT_EQ(signer, Id("P/U/KTarvo/1234567"));
}

TEST_F(DigiSign, CyrillicKeyNamesTravelInCodePage1251) {
    Store("Ключ", 3, pgptest::KeyA(), kAnyPassphrase);
    const std::string signedText = Sign("text", "P/R/Ключ/3");
    // Identifiers are UTF-8 in the program but code page 1251 in the signed text. Verification has
    // to convert the name back, or the store lookup for the public key would miss.
    EXPECT_EQ(signedText.rfind(Utf8ToCp1251("BSecurityKeyId(P/R/Ключ/3)\r\n"), 0), 0u);
    EXPECT_NE(signedText.find("Comment: " + Utf8ToCp1251("Ключ_3") + "\n"), std::string::npos);
    BSecurityKeyId signer;
    std::string out;
    EXPECT_EQ(ctx_->VerifyBuff(signedText, signer, out), SCTX_OK);
    EXPECT_EQ(signer, Id("P/U/Ключ/3"));
}

TEST_F(DigiSign, FindKeyFailures) {
    Store("KA", 1, pgptest::KeyA(), kAnyPassphrase);
    store_.keys["P/U/AB/1"] = {"", pgptest::PublicKeysAB()};
    EXPECT_EQ(ctx_->FindKey(Id("P/R/NONE/1")), kFindKeyStoreFailed);
    // A record that is found but cannot be imported has its own code, apart from one the store
    // does not hold.
    EXPECT_EQ(ctx_->FindKey(Id("P/U/AB/1")), kFindKeyImportFailed);

    // Another signing password cannot decipher the stored passphrase.
    TDigiSignContext other(kPGPSecuPkgA);
    other.SetPassword("another password");
    ASSERT_EQ(other.SetKeyStore(&store_), SCTX_OK);
    EXPECT_EQ(other.FindKey(Id("P/R/KA/1")), kFindKeyBadPassphrase);
    std::string out;
    // SignBuff reduces the separate FindKey codes to SCTX_NOT_FIND_KEY. Call FindKey to learn the
    // actual reason.
    EXPECT_EQ(other.SignBuff("text", Id("P/R/KA/1"), out), SCTX_NOT_FIND_KEY);

    TDigiSignContext noStore(kPGPSecuPkgA);
    // Without a store only registered keys count, and the code says so instead of reporting a
    // store failure.
    EXPECT_EQ(noStore.FindKey(Id("P/R/KA/1")), kFindKeyNotRegistered);
    EXPECT_EQ(noStore.SignBuff("text", Id("P/R/KA/1"), out), SCTX_NOT_FIND_KEY);
    EXPECT_EQ(noStore.VerifyBuffWithKey("text", Id("P/U/KA/1"), out), SCTX_NOT_FIND_KEY);
}

TEST_F(DigiSign, AStoreThatRaisesGivesNoKey) {
    Store("KA", 1, pgptest::KeyA(), kAnyPassphrase);
    // The text is signed by the fixture's own context, so that VerifyBuff below gets a readable
    // prefix and goes on to ask the raising store.
    const std::string signedText = Sign("text", "P/R/KA/1");
    RaisingKeyStore raising;
    TDigiSignContext ctx(kPGPSecuPkgA);
    ctx.SetPassword(kSigningPassword);
    ASSERT_EQ(ctx.SetKeyStore(&raising), SCTX_OK);
    // The exception is caught inside FindKey and turned into the import code, not into
    // kFindKeyStoreFailed, which stands for a store that returned an error.
    EXPECT_EQ(ctx.FindKey(Id("P/R/KA/1")), kFindKeyImportFailed);
    // The output starts non-empty to prove that a failed call clears it.
    std::string out = "left over";
    EXPECT_EQ(ctx.SignBuff("text", Id("P/R/KA/1"), out), SCTX_NOT_FIND_KEY);
    EXPECT_EQ(out, "");
    out = "left over";
    EXPECT_EQ(ctx.VerifyBuffWithKey(signedText, Id("P/U/KA/1"), out), SCTX_NOT_FIND_KEY);
    EXPECT_EQ(out, "");
    BSecurityKeyId signer;
    out = "left over";
    EXPECT_EQ(ctx.VerifyBuff(signedText, signer, out), SCTX_NOT_FIND_KEY);
    EXPECT_EQ(out, "");
    // A fetch that failed half way must leave no partial key behind, or a later call would find it
    // as registered.
    EXPECT_TRUE(ctx.RegisteredKeys().empty());
}

TEST_F(DigiSign, ProtectedKeyWithItsStoredPassphrase) {
    Store("KC", 1, pgptest::KeyC(), pgptest::kKeyCPassphrase);
    // This passphrase is sealed correctly but does not fit the key. It deciphers, so the key is
    // found, and the failure comes only at signing: SCTX_GENERAL_ERROR instead of
    // SCTX_NOT_FIND_KEY.
    Store("KW", 1, pgptest::KeyC(), "wrong passphrase");
    const std::string signedText = Sign("text", "P/R/KC/1");
    BSecurityKeyId signer;
    std::string out;
    EXPECT_EQ(ctx_->VerifyBuff(signedText, signer, out), SCTX_OK);
    EXPECT_EQ(ctx_->SignBuff("text", Id("P/R/KW/1"), out), SCTX_GENERAL_ERROR);
    EXPECT_EQ(out, "");
}

TEST_F(DigiSign, PasswordEncipherment) {
    const std::string text = "Фраза ключа";
    std::string sealed, plain;
    ASSERT_EQ(ctx_->EncryptWithPassword(text, sealed), SCTX_OK);
    EXPECT_EQ(sealed.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
    ASSERT_EQ(ctx_->DecryptWithPassword(sealed, plain), SCTX_OK);
    EXPECT_EQ(plain, text);

    TDigiSignContext shortPassword(kPGPSecuPkgA);
    // Seven characters are too few for the engine; the call fails and empties the output, which
    // still held the earlier sealed text.
    shortPassword.SetPassword("1234567");
    EXPECT_EQ(shortPassword.EncryptWithPassword(text, sealed), SCTX_GENERAL_ERROR);
    EXPECT_EQ(sealed, "");
    TDigiSignContext noPassword(kPGPSecuPkgA);
    EXPECT_EQ(noPassword.DecryptWithPassword(text, plain), SCTX_GENERAL_ERROR);
    TDigiSignContext verba(kVERBASecuPkgA);
    // Setting a password does not help here, because encipherment by password fails in a Verba
    // context.
    verba.SetPassword(kSigningPassword);
    EXPECT_EQ(verba.EncryptWithPassword(text, sealed), SCTX_GENERAL_ERROR);
}

TEST_F(DigiSign, VerbaSignsNothingBeforeItsEngineIsOpened) {
    TDigiSignContext verba(kVERBASecuPkgA);
    // Construction reports no error for Verba; the failures start with the first call that needs
    // the engine.
    EXPECT_EQ(verba.ErrorText(), "");
    EXPECT_EQ(verba.InitVerba("/verba/private/", "/verba/public/"), SCTX_GENERAL_ERROR);
    EXPECT_EQ(verba.SetKeyStore(&store_), SCTX_GENERAL_ERROR);
    std::string out = "stale";
    EXPECT_EQ(verba.SignBuff("data", Id("V/R/ABCDEF/1234"), out), SCTX_GENERAL_ERROR);
    EXPECT_EQ(out, "");
    BSecurityKeyId signer;
    EXPECT_EQ(verba.VerifyBuff(std::string(200, 'x'), signer, out), SCTX_GENERAL_ERROR);
    EXPECT_EQ(verba.VerifyBuffWithKey(std::string(200, 'x'), Id("V/U/ABCDEF/1234"), out), SCTX_GENERAL_ERROR);
    // Adding a key returns success but registers nothing, as the next line checks. The result
    // alone does not show that the key can be used.
    EXPECT_EQ(verba.AddPrivateKey(Id("V/R/ABCDEF/1234"), "data", "pass"), SCTX_OK);
    EXPECT_TRUE(verba.RegisteredKeys().empty());
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.file("in.txt"), std::string(100, 'x'));
    EXPECT_EQ(verba.SignFile(dir.file("in.txt"), dir.file("out.txt"), Id("V/R/ABCDEF/1234")), SCTX_GENERAL_ERROR);
    EXPECT_EQ(verba.VerifyFile(dir.file("in.txt"), dir.file("out.txt"), signer), SCTX_GENERAL_ERROR);
    // A PGP context refuses the Verba setup call as well.
    EXPECT_EQ(ctx_->InitVerba("/verba/private/", "/verba/public/"), SCTX_GENERAL_ERROR);
}

TEST_F(DigiSign, FilesAreNotSignedByThePGPPackage) {
    Store("KA", 1, pgptest::KeyA(), kAnyPassphrase);
    testsupport::TempDir dir;
    const std::string in = dir.file("in.txt");
    const std::string out = dir.file("out.txt");
    // For files the identifier stands near the end: 100 bytes, then 26 for the prefix with its
    // line break, then 10 more. VerifyFile finds the signer there, unlike VerifyBuff, which reads
    // it from the beginning.
    testsupport::WriteBytes(in, std::string(100, 'x') + "BSecurityKeyId(P/R/KA/1)\r\n" + std::string(10, 'y'));
    // The key is looked up before the package is asked to sign, so an unknown key and a known one
    // fail with different codes.
    EXPECT_EQ(ctx_->SignFile(in, out, Id("P/R/NONE/1")), SCTX_NOT_FIND_KEY);
    EXPECT_EQ(ctx_->SignFile(in, out, Id("P/R/KA/1")), SCTX_GENERAL_ERROR);
    // An unknown key gives SCTX_GENERAL_ERROR here, whereas VerifyBuffWithKey answers
    // SCTX_NOT_FIND_KEY.
    EXPECT_EQ(ctx_->VerifyFileWithKey(in, out, Id("P/U/NONE/1")), SCTX_GENERAL_ERROR);
    EXPECT_EQ(ctx_->VerifyFileWithKey(in, out, Id("P/U/KA/1")), SCTX_NOT_VERIFIED);
    BSecurityKeyId signer;
    EXPECT_EQ(ctx_->VerifyFile(in, out, signer), SCTX_NOT_VERIFIED);
    EXPECT_EQ(signer, Id("P/U/KA/1"));
    // The 49 bytes contain no identifier. This gives the same code as a file that does not exist.
    testsupport::WriteBytes(in, std::string(49, 'x'));
    EXPECT_EQ(ctx_->VerifyFile(in, out, signer), SCTX_BAD_IN_DATA);
    EXPECT_EQ(ctx_->VerifyFile(dir.file("missing.txt"), out, signer), SCTX_BAD_IN_DATA);
}

TEST_F(DigiSign, ConstructionErrors) {
    EXPECT_EQ(TDigiSignContext("Other").ErrorText(), "Create:'Unknown SecPkgName'");
    // The flag is set first and the engine loaded again after it, so that the context made next
    // finds no engine.
    PGPSetEngineMissing(true);
    PGPLoadAndInit();
    TDigiSignContext ctx(kPGPSecuPkgA);
    EXPECT_EQ(ctx.ErrorText(), "Create:'InitSecurePkg returned ERROR'");
    ctx.SetPassword(kSigningPassword);
    ctx.SetKeyStore(&store_);
    // The record does exist in the store, so the failure below is not caused by a missing entry.
    store_.keys["P/U/KA/1"] = {"", "key data"};
    std::string out;
    EXPECT_EQ(ctx.SignBuff("text", Id("P/U/KA/1"), out), SCTX_NOT_FIND_KEY);
}

}  // namespace
