// The demo day's signing key (torg_demo_key, which `make run` runs before the terminal): made
// into the folder of a program's copy, it is the key that the terminal's trader preferences
// name, its store opens with the profile's signing password, and the terminal's signing path
// signs with it texts that the exported public key verifies; the same preferences keep the
// messages window in its place on a new message.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "crypto/BSecureDigiSign.h"
#include "crypto/autorize_tarvo.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "ui/controls/SignKeyCheck.h"

namespace {

constexpr char kSigningPassword[] = "Подпись-демо";

class DemoKey : public ::testing::Test {
protected:
    void SetUp() override { autorizefixtures::BindEngine(); }
    void TearDown() override { TorgClientParams = TTorgClientParams{}; }

    // The key program run on the program's copy; its exit status, its output kept for a failure.
    int MakeKey(const std::string& password) {
        return testsupport::Run(
            {testsupport::BuildPath(TORG_DEMO_KEY_PROGRAM), folder.file("torgclient"), password, publicKeyFile},
            folder.file("demo_key.log"));
    }
    std::string KeyLog() const { return testsupport::ReadBytes(folder.file("demo_key.log")); }

    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    const std::string publicKeyFile = folder.file("demo-key.asc");
    LogLines log;
};

TEST_F(DemoKey, TheTerminalSignsWithTheNamedKeyWhatThePublicKeyFileVerifies) {
    ASSERT_EQ(MakeKey(kSigningPassword), 0) << KeyLog();

    // The terminal's start: its trader preferences, then the store opened with the profile's
    // signing password.
    InitTorgClientParams();
    EXPECT_TRUE(CheckSignKey(false));
    // The market's deals leave the messages window where the trader put it.
    EXPECT_FALSE(TorgClientParams.infoautoactivate);
    const std::string keyId = TorgClientParams.zavdsignkeyident;
    Tautorize_tarvo_xran store(kSigningPassword);
    ASSERT_EQ(store.status(), '1') << log.Dump();

    TDigiSignContext verifier(kPGPSecuPkgA);
    BSecurityKeyId publicId = ParseSecurityKeyId(keyId);
    publicId.type = 'U';
    ASSERT_EQ(verifier.AddPublicKey(publicId, testsupport::ReadBytes(publicKeyFile)), SCTX_OK);
    for (const std::string text : {"Заявка;покупка;100", "Заявка;продажа;7"}) {
        SCOPED_TRACE(text);
        const std::string signedText = store.SignString(text, keyId);
        ASSERT_EQ(signedText.rfind("BSecurityKeyId(" + keyId + ")\r\n", 0), 0u) << log.Dump();
        BSecurityKeyId signer;
        std::string out;
        ASSERT_EQ(verifier.VerifyBuff(Utf8ToCp1251(signedText), signer, out), SCTX_OK);
        EXPECT_EQ(signer, publicId);
        EXPECT_EQ(out, Utf8ToCp1251(text) + "\n");
    }
}

TEST_F(DemoKey, AnotherSigningPasswordCannotSignWithIt) {
    ASSERT_EQ(MakeKey(kSigningPassword), 0) << KeyLog();
    InitTorgClientParams();
    // The store opens, but the key's passphrase is sealed with the profile's password.
    Tautorize_tarvo_xran store("Другой пароль");
    ASSERT_EQ(store.status(), '1') << log.Dump();
    EXPECT_EQ(store.SignString("Заявка", TorgClientParams.zavdsignkeyident), "");
    EXPECT_EQ(log.Containing("error|Tautorize_tarvo_xran.SignString() SCTX_NOT_FIND_KEY"), 1) << log.Dump();
}

TEST_F(DemoKey, ARunThatCannotMakeAUsableKeyFailsNamingWhy) {
    // A password too short to seal the key's passphrase with.
    EXPECT_EQ(MakeKey("short"), 1);
    EXPECT_NE(KeyLog().find("нужно не меньше 8 знаков"), std::string::npos) << KeyLog();
    EXPECT_FALSE(std::filesystem::exists(publicKeyFile));
    // A store that is there already is kept, not replaced.
    ASSERT_EQ(MakeKey(kSigningPassword), 0) << KeyLog();
    const std::string store = testsupport::ReadBytes(folder.file("CRIPTOXRAN/SecuKeyStore.CDS"));
    EXPECT_EQ(MakeKey(kSigningPassword), 1);
    EXPECT_NE(KeyLog().find("хранилище ключей уже есть"), std::string::npos) << KeyLog();
    EXPECT_EQ(testsupport::ReadBytes(folder.file("CRIPTOXRAN/SecuKeyStore.CDS")), store);
}

}  // namespace
