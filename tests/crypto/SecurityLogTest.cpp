// What the OpenPGP binding and the security routines write to the debug log: the binding's
// error texts for LogPGPError, engine failures, and never a token, password or passphrase.
#include "crypto/BSecureDigiSign.h"
#include "crypto/BSecurePackage.h"
#include "crypto/acPGPCore.h"
#include "crypto/acPGPProcs.h"
#include "foundation/DebugLog.h"
#include "foundation/UnitInitialisation.h"

#include "tests/crypto/PgpTestKeys.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

class SecurityLog : public ::testing::Test {
protected:
    void SetUp() override {
        pgptest::BindEngine();
        DropWaitingLines();
        InstallLogState(
            std::make_unique<TTuz_global_var>([this](int, int, const std::string& text, const std::string& category) {
                std::lock_guard guard(lock_);
                lines_.push_back(category + "|" + text);
            }));
        SetLogReady();
    }
    void TearDown() override {
        InstallLogState(nullptr);
        pgptest::BindEngine();
    }
    // Lines that earlier tests of the process wrote while no log was ready wait for the first
    // ready state: one that keeps nothing takes them, so that the recorder gets this test's only.
    static void DropWaitingLines() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        WriteLog(0, 0, "", "");
    }
    std::vector<std::string> Lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;  // lines may come from any thread that writes to the log
    std::vector<std::string> lines_;
};

TEST_F(SecurityLog, LogPGPErrorUsesTheBindingsTexts) {
    errno = kPGPError_BadPassphrase;
    EXPECT_TRUE(LogPGPError("Tautorize_tarvo_xran.SignString().Dsign.SignBuff"));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0],
              "error|Tautorize_tarvo_xran.SignString().Dsign.SignBuff : PGP ERROR (-13004) Неверная парольная фраза");
    // Without the binding there is no text to add.
    PGPCleanup();
    errno = kPGPError_BadPassphrase;
    EXPECT_TRUE(LogPGPError("X"));
    EXPECT_EQ(Lines().back(), "error|X : PGP ERROR (-13004) ");
}

TEST_F(SecurityLog, ContextWithoutAKeyHomeIsLogged) {
    const char* saved = std::getenv("TMPDIR");
    const std::string keep = saved ? saved : "";
    ::setenv("TMPDIR", "/nonexistent/folder", 1);
    PGPContextRef ctx;
    EXPECT_EQ(PGPNewContext(ctx), kPGPError_FileOpFailed);
    if (saved)
        ::setenv("TMPDIR", keep.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], "error|PGPNewContext: не создана папка ключей во временной папке");
}

TEST_F(SecurityLog, NoTokenPasswordOrPassphraseReachesTheLog) {
    const std::string password = "Секретный-пароль-1";
    const std::string passphrase = "passphrase-of-key-C";
    auto client = SecurityContextCreate(kPGPSecuPkgA, 'C');
    auto server = SecurityContextCreate(kPGPSecuPkgA, 'S');
    client->UsedSecureParam("trader", password);
    server->UsedSecureParam("trader", "other password");
    std::string token, answer;
    client->ClientStep("", token);
    server->ServerStep(token, answer);
    client->ClientStep("SERVER_SCTX_STATE_S1;trader;" + password + "x;", answer);
    std::string out;
    client->EncryptMessage("data", (3u << 24) + 4, "", out);
    client->DecryptMessage("not a message", 13, "0123456789ABCDEF0123456789ABCDEF", out);

    TDigiSignContext sign(kPGPSecuPkgA);
    sign.SetPassword(password);
    sign.AddPrivateKey(ParseSecurityKeyId("P/R/KC/1"), pgptest::KeyC().secretKey, passphrase);
    sign.SignBuff("text", ParseSecurityKeyId("P/R/KC/1"), out);
    sign.DecryptWithPassword("-----BEGIN PGP MESSAGE-----\n\nAAAA\n-----END PGP MESSAGE-----\n", out);

    for (const std::string& line : Lines())
        for (const std::string& secret :
             {password, passphrase, std::string("SCTX_STATE"), std::string("0123456789ABCDEF")})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(PGPBindingUnit, StartsAndEndsWithTheProgramsModules) {
    PGPSetEngineMissing(false);
    PGPCleanup();
    TUnitRegistry registry;
    RegisterPGPBindingUnit(registry);
    registry.StartUnits();
    EXPECT_TRUE(PGPLoaded());
    registry.EndUnits();
    EXPECT_FALSE(PGPLoaded());
    pgptest::BindEngine();
}

}  // namespace
