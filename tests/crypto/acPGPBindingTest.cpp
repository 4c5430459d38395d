// The OpenPGP binding: finding the engine, the version it reports, key homes, the engine
// switched off, keys made and exported, and the OpenSSL ciphers and hashes. CFB known answers
// were computed once with `openssl enc -cast5-cfb` / `-des-ede3-cfb` over the same key, vector
// and text.
#include "crypto/acPGPCore.h"
#include "crypto/acPGPProcs.h"
#include "crypto/acPGPUtils.h"

#include "platform/TextCodec.h"
#include "tests/crypto/PgpTestKeys.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

class PGPBinding : public ::testing::Test {
protected:
    void SetUp() override { pgptest::BindEngine(); }
    void TearDown() override { pgptest::BindEngine(); }
};

TEST(PGPBindingVersion, SdkCodeTable) {
    const struct {
        unsigned major, minor;
        int code;
    } cases[] = {{1, 7, 1},  {2, 0, 2},  {3, 0, 3},  {3, 2, 4},   {3, 5, 5},   {3, 7, 6},
                 {3, 8, 7},  {3, 9, 8},  {3, 10, 9}, {3, 11, 10}, {3, 12, 11}, {4, 0, 12},
                 {4, 2, 13}, {4, 4, 15}, {4, 1, 0},  {4, 3, 0},   {0, 0, 0},   {5, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(PGPSdkCode(c.major * 256 + c.minor), c.code) << c.major << "." << c.minor;
}

TEST_F(PGPBinding, EngineFoundReportsTheVersionOfMessageModeThree) {
    PGPCleanup();
    PGPLoadAndInit();
    ASSERT_TRUE(PGPLoaded());
    const TPGPLibraryData& d = PGPData();
    EXPECT_TRUE(std::filesystem::exists(d.path));
    EXPECT_FALSE(d.engineVersion.empty());
    EXPECT_TRUE(std::filesystem::exists(d.gpgconfPath));
    EXPECT_EQ(d.versionText, "4.4.0.0");
    EXPECT_EQ(d.major, 4u);
    EXPECT_EQ(d.combined, 1028u);
    EXPECT_EQ(d.sdkCode, 15);
}

TEST_F(PGPBinding, PathThatDoesNotLoadFallsBackToTheSystemEngine) {
    const std::string system = PGPData().path;
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.file("gpg"), "not a program");
    ASSERT_TRUE(PGPBindFunctions(dir.file("gpg")));
    EXPECT_EQ(PGPData().path, system);
    ASSERT_TRUE(PGPBindFunctions("/nonexistent/gpg"));
    EXPECT_EQ(PGPData().path, system);
    EXPECT_FALSE(PGPLoadLibrary(dir.path().string()));
}

TEST_F(PGPBinding, WithoutEngineVersionIsZeroAndEveryOperationFailsSoftly) {
    const std::string key = pgptest::KeyA().publicKey;
    PGPContextRef before;
    ASSERT_EQ(PGPNewContext(before), kPGPError_NoErr);

    PGPSetEngineMissing(true);
    PGPCleanup();
    PGPLoadAndInit();
    EXPECT_FALSE(PGPLoaded());
    EXPECT_EQ(PGPData().versionText, "");
    EXPECT_EQ(PGPData().sdkCode, 0);
    EXPECT_EQ(PGPData().major, 0u);

    PGPContextRef ctx;
    EXPECT_EQ(PGPNewContext(ctx), kPGPError_EngineMissing);
    EXPECT_EQ(ctx, nullptr);
    // A context made before the engine went away fails too, and is still released cleanly.
    const std::string home = PGPContextHome(before.get());
    std::string out;
    TPGPKeyDB db;
    EXPECT_EQ(PGPImport(before.get(), key, db), kPGPError_EngineMissing);
    EXPECT_EQ(PGPEncryptConventional(before.get(), "data", "passphrase", kPGPCipherAlgorithm_CAST5, true, 1 << 20, out),
              kPGPError_EngineMissing);
    EXPECT_EQ(PGPDecryptConventional(before.get(), "data", "passphrase", 1 << 20, out), kPGPError_EngineMissing);
    char random[4];
    EXPECT_EQ(PGPContextGetRandomBytes(before.get(), random, sizeof random), kPGPError_EngineMissing);
    PGPHashRef hash;
    EXPECT_EQ(PGPNewHashContext(before.get(), kPGPHashAlgorithm_MD5, hash), kPGPError_EngineMissing);
    PGPSymmetricCipherRef cipher;
    EXPECT_EQ(PGPNewSymmetricCipherContext(before.get(), kPGPCipherAlgorithm_CAST5, cipher), kPGPError_EngineMissing);
    TPGPKey made;
    EXPECT_EQ(PGPGenerateKey(before.get(), "Ключ", "passphrase", made), kPGPError_EngineMissing);
    TPGPKey known;
    known.fingerprint = pgptest::KeyA().fingerprint;
    EXPECT_EQ(PGPExport(before.get(), known, false, {}, 1 << 20, out), kPGPError_EngineMissing);
    std::string seed;
    EXPECT_EQ(PGPGetRandSeedPath(seed), kPGPError_EngineMissing);
    before.reset();
    EXPECT_FALSE(std::filesystem::exists(home));
}

TEST_F(PGPBinding, ContextHomeIsPrivateAndEndsWithItsAgent) {
    PGPContextRef ctx;
    ASSERT_EQ(PGPNewContext(ctx), kPGPError_NoErr);
    const std::string home = PGPContextHome(ctx.get());
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Importing a private key starts the engine's agent for the home.
    TPGPKeyDB db;
    ASSERT_EQ(PGPImport(ctx.get(), pgptest::KeyA().secretKey, db), kPGPError_NoErr);
    ASSERT_EQ(db.keys.size(), 1u);
    EXPECT_EQ(db.keys[0].fingerprint, pgptest::KeyA().fingerprint);
    EXPECT_TRUE(pgptest::ProcessUsesHome(home));

    ctx.reset();
    EXPECT_FALSE(std::filesystem::exists(home));
    // The agent has been told to end; it may take a moment to go (the limit only ends a hang).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pgptest::ProcessUsesHome(home) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(pgptest::ProcessUsesHome(home));
}

TEST_F(PGPBinding, ImportListsEachKeyOnce) {
    PGPContextRef ctx;
    ASSERT_EQ(PGPNewContext(ctx), kPGPError_NoErr);
    TPGPKeyDB db;
    ASSERT_EQ(PGPImport(ctx.get(), pgptest::PublicKeysAB(), db), kPGPError_NoErr);
    ASSERT_EQ(db.keys.size(), 2u);
    // Importing again reports the keys as well, though the ring already holds them.
    ASSERT_EQ(PGPImport(ctx.get(), pgptest::KeyA().publicKey, db), kPGPError_NoErr);
    ASSERT_EQ(db.keys.size(), 1u);
    EXPECT_EQ(db.keys[0].keyFingerprints.front(), pgptest::KeyA().fingerprint);
    EXPECT_EQ(PGPImport(ctx.get(), "", db), kPGPError_BadParams);
}

TEST_F(PGPBinding, AGeneratedKeySignsAndTravelsInItsExports) {
    for (const char* passphrase : {"Пароль нового ключа", ""}) {
        SCOPED_TRACE(passphrase);
        const bool protectedKey = *passphrase != '\0';
        PGPContextRef maker;
        ASSERT_EQ(PGPNewContext(maker), kPGPError_NoErr);
        TPGPKey key;
        ASSERT_EQ(PGPGenerateKey(maker.get(), "Трейдер <trader@localhost>", passphrase, key), kPGPError_NoErr);
        ASSERT_EQ(key.fingerprint.size(), 40u);
        ASSERT_FALSE(key.keyFingerprints.empty());
        EXPECT_EQ(key.keyFingerprints.front(), key.fingerprint);

        std::string publicKey, privateKey;
        ASSERT_EQ(PGPExport(maker.get(), key, false, {}, 1 << 20, publicKey), kPGPError_NoErr);
        EXPECT_EQ(publicKey.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);
        if (protectedKey) {
            EXPECT_EQ(PGPExport(maker.get(), key, true, "другой пароль", 1 << 20, privateKey), kPGPError_BadPassphrase);
            EXPECT_EQ(privateKey, "");
        }
        ASSERT_EQ(PGPExport(maker.get(), key, true, passphrase, 1 << 20, privateKey), kPGPError_NoErr);
        EXPECT_EQ(privateKey.rfind("-----BEGIN PGP PRIVATE KEY BLOCK-----", 0), 0u);
        maker.reset();

        // The private export signs elsewhere, under the same protection; the public one checks.
        PGPContextRef signer;
        ASSERT_EQ(PGPNewContext(signer), kPGPError_NoErr);
        TPGPKeyDB imported;
        ASSERT_EQ(PGPImport(signer.get(), privateKey, imported), kPGPError_NoErr);
        ASSERT_EQ(imported.keys.size(), 1u);
        EXPECT_EQ(imported.keys[0].fingerprint, key.fingerprint);
        std::string signedText;
        if (protectedKey) {
            EXPECT_EQ(PGPClearSign(signer.get(), "заявка", key, "другой пароль", {}, 1 << 20, signedText),
                      kPGPError_BadPassphrase);
        }
        ASSERT_EQ(PGPClearSign(signer.get(), "заявка", key, passphrase, {}, 1 << 20, signedText), kPGPError_NoErr);

        PGPContextRef checker;
        ASSERT_EQ(PGPNewContext(checker), kPGPError_NoErr);
        TPGPKeyDB trusted;
        ASSERT_EQ(PGPImport(checker.get(), publicKey, trusted), kPGPError_NoErr);
        std::string text;
        TPGPSignatureEvent event;
        ASSERT_EQ(PGPVerifyClearSigned(checker.get(), signedText, trusted, 1 << 20, text, event), kPGPError_NoErr);
        EXPECT_TRUE(event.checked);
        EXPECT_TRUE(event.verified);
        EXPECT_EQ(text, "заявка\n");
        // A key that the ring does not hold exports nothing.
        TPGPKey absent;
        absent.fingerprint = pgptest::KeyA().fingerprint;
        EXPECT_EQ(PGPExport(checker.get(), absent, false, {}, 1 << 20, text), kPGPError_KeyNotFound);
        EXPECT_EQ(PGPGenerateKey(checker.get(), "", passphrase, key), kPGPError_BadParams);
    }
}

// The engine program runs once for each further signature with the same key: the key is looked
// up once per context, and again only after the key ring changed or a signature failed. Every
// run of the engine is counted by a program bound in its place that notes its arguments and
// hands over to the engine.
TEST_F(PGPBinding, FurtherSignaturesWithTheSameKeyRunTheEngineOnceEach) {
    const std::string engine = PGPData().path;
    testsupport::TempDir dir;
    const std::string runs = dir.file("runs");
    testsupport::WriteBytes(dir.file("gpg"),
                            "#!/bin/sh\necho \"$*\" >> '" + runs + "'\nexec '" + engine + "' \"$@\"\n");
    ASSERT_EQ(::chmod(dir.file("gpg").c_str(), 0700), 0);
    struct Rebind {
        ~Rebind() { PGPBindFunctions(""); }
    } rebind;
    ASSERT_TRUE(PGPBindFunctions(dir.file("gpg")));
    ASSERT_EQ(PGPData().path, dir.file("gpg"));
    const auto runCount = [&] {
        const std::string text = testsupport::ReadBytes(runs);
        return std::count(text.begin(), text.end(), '\n');
    };

    const pgptest::TestKey& c = pgptest::KeyC();
    TPGPKey key;
    key.fingerprint = c.fingerprint;
    PGPContextRef ctx;
    ASSERT_EQ(PGPNewContext(ctx), kPGPError_NoErr);
    TPGPKeyDB imported;
    ASSERT_EQ(PGPImport(ctx.get(), c.secretKey, imported), kPGPError_NoErr);
    const std::string passphrase = Utf8ToCp1251(pgptest::kKeyCPassphrase);
    std::string signedText;
    const auto sign = [&](const char* pass) {
        return PGPClearSign(ctx.get(), "заявка", key, pass, {}, 1 << 20, signedText);
    };

    ASSERT_EQ(sign(passphrase.c_str()), kPGPError_NoErr);
    ASSERT_GT(runCount(), 0);
    for (int i = 0; i < 3; ++i) {
        const auto before = runCount();
        ASSERT_EQ(sign(passphrase.c_str()), kPGPError_NoErr);
        EXPECT_EQ(runCount() - before, 1) << "signature " << i + 2;
    }
    // A failed signature looks the key up again before the next one; so does one after an import.
    EXPECT_EQ(sign("другой пароль"), kPGPError_BadPassphrase);
    auto before = runCount();
    ASSERT_EQ(sign(passphrase.c_str()), kPGPError_NoErr);
    EXPECT_GT(runCount() - before, 1);
    ASSERT_EQ(PGPImport(ctx.get(), pgptest::KeyA().publicKey, imported), kPGPError_NoErr);
    before = runCount();
    ASSERT_EQ(sign(passphrase.c_str()), kPGPError_NoErr);
    EXPECT_GT(runCount() - before, 1);
}

TEST_F(PGPBinding, OutputLimitRefusesLongerResults) {
    PGPContextRef ctx;
    ASSERT_EQ(PGPNewContext(ctx), kPGPError_NoErr);
    const std::string text(4000, 'x');
    std::string message;
    ASSERT_EQ(PGPEncryptConventional(ctx.get(), text, "passphrase", kPGPCipherAlgorithm_CAST5, false, 1 << 20, message),
              kPGPError_NoErr);
    std::string out;
    EXPECT_EQ(PGPDecryptConventional(ctx.get(), message, "passphrase", 100, out), kPGPError_OutputTooLarge);
    EXPECT_EQ(out, "");
    EXPECT_EQ(PGPDecryptConventional(ctx.get(), message, "passphrase", 4000, out), kPGPError_NoErr);
    EXPECT_EQ(out, text);
    EXPECT_EQ(PGPEncryptConventional(ctx.get(), text, "passphrase", kPGPCipherAlgorithm_3DES, false, 1 << 20, out),
              kPGPError_UnknownAlgorithm);
}

TEST_F(PGPBinding, CFBKnownAnswers) {
    PGPContextRef ctx;
    ASSERT_EQ(PGPNewContext(ctx), kPGPError_NoErr);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    const std::string key = FromHex("0123456789abcdeffedcba98765432100011223344556677");
    const std::string iv = FromHex("5ac319e7428db60f");
    const struct {
        int algorithm;
        std::size_t keySize;
        const char* answer;
    } cases[] = {
        {kPGPCipherAlgorithm_CAST5, 16,
         "27dcd464b741afc939fb4ff02b15888c9a30e88c8c6040b49d8d9b1932efaaf288b145dec2e154ae54b21d"},
        {kPGPCipherAlgorithm_3DES, 24,
         "121b0ed5e499c64adabc07a94cc5a6a19bcfab55fc8f2c6395a3fe20da4ce574f1c5462f4c5ee7da61edb1"},
    };
    for (const auto& c : cases) {
        PGPSymmetricCipherRef cipher;
        ASSERT_EQ(PGPNewSymmetricCipherContext(ctx.get(), c.algorithm, cipher), kPGPError_NoErr);
        std::size_t keySize = 0, blockSize = 0;
        ASSERT_EQ(PGPGetSymmetricCipherSizes(cipher.get(), keySize, blockSize), kPGPError_NoErr);
        EXPECT_EQ(keySize, c.keySize);
        EXPECT_EQ(blockSize, 8u);
        PGPCFBRef cfb;
        ASSERT_EQ(PGPNewCFBContext(cipher.get(), 1, cfb), kPGPError_NoErr);
        ASSERT_EQ(PGPInitCFB(cfb.get(), key.data(), iv.data()), kPGPError_NoErr);
        // Chunks of the block size and odd chunks continue one stream.
        std::string out(fox.size(), '\0');
        for (std::size_t pos = 0, n = 8; pos < fox.size(); pos += n, n = n == 8 ? 5 : 8)
            ASSERT_EQ(PGPCFBEncrypt(cfb.get(), fox.data() + pos, std::min(n, fox.size() - pos), out.data() + pos),
                      kPGPError_NoErr);
        EXPECT_EQ(out, FromHex(c.answer)) << c.algorithm;
        // One direction per initialisation.
        EXPECT_EQ(PGPCFBDecrypt(cfb.get(), out.data(), 1, out.data()), kPGPError_BadParams);
        ASSERT_EQ(PGPInitCFB(cfb.get(), key.data(), iv.data()), kPGPError_NoErr);
        ASSERT_EQ(PGPCFBDecrypt(cfb.get(), out.data(), out.size(), out.data()), kPGPError_NoErr);
        EXPECT_EQ(out, fox);
    }
    PGPSymmetricCipherRef none;
    EXPECT_EQ(PGPNewSymmetricCipherContext(ctx.get(), 1, none), kPGPError_UnknownAlgorithm);
    PGPCFBRef cfb;
    EXPECT_EQ(PGPNewCFBContext(nullptr, 1, cfb), kPGPError_BadParams);
}

TEST_F(PGPBinding, Hashes) {
    PGPContextRef ctx;
    ASSERT_EQ(PGPNewContext(ctx), kPGPError_NoErr);
    const struct {
        int algorithm;
        const char* answer;
    } cases[] = {{kPGPHashAlgorithm_MD5, "900150983cd24fb0d6963f7d28e17f72"},
                 {kPGPHashAlgorithm_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"}};
    for (const auto& c : cases) {
        PGPHashRef hash;
        ASSERT_EQ(PGPNewHashContext(ctx.get(), c.algorithm, hash), kPGPError_NoErr);
        const std::string expected = FromHex(c.answer);
        ASSERT_EQ(PGPGetHashSize(hash.get()), expected.size());
        std::string out(expected.size(), '\0');
        ASSERT_EQ(PGPContinueHash(hash.get(), "a", 1), kPGPError_NoErr);
        ASSERT_EQ(PGPContinueHash(hash.get(), "bc", 2), kPGPError_NoErr);
        ASSERT_EQ(PGPFinalizeHash(hash.get(), out.data()), kPGPError_NoErr);
        EXPECT_EQ(out, expected);
    }
    PGPHashRef none;
    EXPECT_EQ(PGPNewHashContext(ctx.get(), 99, none), kPGPError_UnknownAlgorithm);
}

TEST_F(PGPBinding, RandomSeedFile) {
    testsupport::TempDir dir;
    const std::string file = dir.file("randseed.bin");
    std::string path;
    ASSERT_EQ(PGPGetRandSeedPath(path), kPGPError_NoErr);
    EXPECT_FALSE(path.empty());
    ASSERT_EQ(PGPSetRandSeedPath(file), kPGPError_NoErr);
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    ASSERT_EQ(PGPGetRandSeedPath(path), kPGPError_NoErr);
    EXPECT_EQ(path, file);
    EXPECT_EQ(PGPSetRandSeedPath(dir.file("missing/folder/seed")), kPGPError_FileOpFailed);
    EXPECT_EQ(PGPSetRandSeedPath(""), kPGPError_BadParams);
}

TEST(PGPBindingTexts, ErrorTexts) {
    EXPECT_EQ(PGPErrorText(kPGPError_BadPassphrase), "Неверная парольная фраза");
    EXPECT_EQ(PGPErrorText(kPGPError_EngineMissing), "Программа OpenPGP не найдена");
    PGPSetEngineErrorText("General error");
    EXPECT_EQ(PGPErrorText(kPGPError_EngineFailed), "Ошибка программы OpenPGP: General error");
    EXPECT_EQ(PGPErrorText(0), "");
    EXPECT_EQ(PGPErrorText(-1), "");
}

}  // namespace
