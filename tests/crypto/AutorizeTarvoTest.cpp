// The signing-key storage: the store kind by name, the settings it reads and writes back, the
// store it opens (or why not), signing with the stored keys, and its settings window.
#include "crypto/autorize_tarvo.h"

#include "crypto/for_autorize_tarvo.h"
#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

#include "tests/crypto/PgpTestKeys.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// WriteStore seals the stored passphrases with this password and the tests open the storage with
// the same one. If the two differed, the passphrases could not be deciphered and the private keys
// would be unusable.
constexpr char kSigningPassword[] = "Подпись-2024";

BSecurityKeyId Id(std::string_view text) { return ParseSecurityKeyId(text); }

// False when an earlier test of the process made a core application without widgets.
bool WidgetApp() {
    // Qt allows one application object per process, so an existing one is reused. QApplication
    // keeps references to argc and argv for as long as it lives, which is why all three are static
    // rather than locals.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
    }
    // The cast gives null when the existing instance is a plain QCoreApplication. Widgets cannot
    // be made then, and the window tests skip themselves.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Top-level widgets include hidden ones, so a count of 0 means the window was destroyed, not
// merely closed from view.
int SettingsWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<Tfor_autorize_tarvo*>(w) ? 1 : 0;
    return n;
}

// The program in a folder of its own, with its settings file and key store folder there.
class AutorizeTarvo : public ::testing::Test {
protected:
    // The old program path is saved before it is replaced. The settings file and a relative store
    // folder are then found under dir_, so a test must build its storage after this point.
    void SetUp() override {
        savedProgram_ = ProgramPath();
        SetProgramPath(dir_.file("torgclient"));
        pgptest::BindEngine();
    }
    // The global storage is freed here because autorize_tarvo_create keeps an existing one, and a
    // storage left over would be handed to the next test. It goes while the program path still
    // points to the temporary folder.
    void TearDown() override {
        autorize_tarvo_free();
        SetProgramPath(savedProgram_);
    }

    // The value goes to the file on disk, where a storage reads it when it is constructed. Call
    // this before making the storage, as a later write is not what the tests expect it to see.
    void WriteSetting(const std::string& key, const std::string& value) {
        TSDS_MemIniFile ini(GetMainIniName());
        ini.WriteString("CRYPTO", key, value);
        ASSERT_TRUE(ini.UpdateFile());
    }
    static std::string Setting(const std::string& key) {
        TSDS_MemIniFile ini(GetMainIniName());
        return ini.ReadString("CRYPTO", key, "<none>");
    }

    // A store file holding the private and public keys of A under KA/1 and of B under KB/1, the
    // passphrases sealed with the signing password.
    void WriteStore(const std::string& path) {
        // The store is written before any storage exists to make its folder, so the folder is made
        // here.
        fs::create_directories(fs::path(path).parent_path());
        TClientDataSet ds;
        // The data set gets its structure first, then its file name, and only then is it opened as
        // a store.
        CreateKeyStoreDataSet(ds);
        ds.SetFileName(path);
        TSecurityKeyStore store;
        ASSERT_EQ(store.OpenStore(&ds), kKeyStoreOk);
        TDigiSignContext sealer(kPGPSecuPkgA);
        sealer.SetPassword(kSigningPassword);
        // Two names with a private and a public record each give four records: P/R/KA/1, P/U/KA/1,
        // P/R/KB/1 and P/U/KB/1. The log line about four records in the converted-store test
        // depends on this count.
        for (const auto& [name, key] : {std::pair{"KA", &pgptest::KeyA()}, std::pair{"KB", &pgptest::KeyB()}}) {
            TSecurityKeyRecord priv;
            // The passphrase must go into the record sealed, since the reader deciphers it with
            // the signing password. The public record below leaves its passphrase empty.
            ASSERT_EQ(sealer.EncryptWithPassword("unused passphrase", priv.passphrase), SCTX_OK);
            priv.keyData = key->secretKey;
            ASSERT_EQ(store.AddKey(Id(std::string("P/R/") + name + "/1"), priv), kKeyStoreOk);
            TSecurityKeyRecord pub;
            pub.keyData = key->publicKey;
            ASSERT_EQ(store.AddKey(Id(std::string("P/U/") + name + "/1"), pub), kKeyStoreOk);
        }
    }

    // The path has no trailing separator, so callers add "/" before a file name.
    std::string Folder() const { return dir_.file("CRIPTOXRAN"); }

    // Members are destroyed after TearDown, so the folder still exists while the global storage is
    // being freed.
    testsupport::TempDir dir_;
    std::string savedProgram_;
    LogLines log_;
};

TEST(AutorizeTarvoKind, ByExtension) {
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"SecuKeyStore.DB", kXranKindParadox}, {"keys.adtg", kXranKindADO},
        {"keys.ADOX", kXranKindADO},           {"keys.cds", kXranKindCDS},
        {"keys.CDSX", kXranKindCDS},           {"keys.CDSX8", kXranKindCDS},
        {"keys.cdsp", kXranKindCDS},           {"keys", kXranKindParadox},
        {"keys.cds.bak", kXranKindParadox},
    };
    // The text after the last dot decides: "keys.cds.bak" ends in "bak" and falls to Paradox, as
    // does "keys" with no extension. The listed names cover both upper and lower case.
    for (const auto& c : cases) EXPECT_EQ(autorize_tarvo_store_kind(c.name), c.kind) << c.name;
}

// An empty path_xran and keys that are absent altogether both end up with defaults, and the
// constructor alone writes them to the file.
TEST_F(AutorizeTarvo, DefaultsAreWrittenBackAsWritten) {
    WriteSetting("path_xran", "");
    const fs::path cwd = fs::current_path();
    Tautorize_tarvo_xran xran(kSigningPassword);
    // The relative default folder is resolved against the program's folder. Construction must not
    // leave the process in another working directory, or relative paths elsewhere would change
    // their meaning.
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_EQ(Setting("path_xran"), ".\\CRIPTOXRAN\\");
    EXPECT_EQ(Setting("name_xran"), "SecuKeyStore.DB");
    EXPECT_EQ(Setting("xran_criptokey"), "");
    EXPECT_EQ(Setting("xran_path_verba_private"), "D:\\verba\\private\\");
    EXPECT_EQ(Setting("xran_path_verba_public"), "D:\\verba\\public\\");
    EXPECT_TRUE(fs::is_directory(Folder()));
    // No converted store beside the old one: nothing opens.
    EXPECT_EQ(xran.status(), '0');
}

TEST_F(AutorizeTarvo, AnOldStoreIsTakenUnderItsConvertedName) {
    // The folder is given without the leading ".\" and the closing separator. The storage writes
    // it back in the full form checked below.
    WriteSetting("path_xran", "CRIPTOXRAN");
    // name_xran is not set, so the storage starts from its default, SecuKeyStore.DB, and has to
    // find this file by the same base name.
    WriteStore(Folder() + "/SecuKeyStore.CDSP");
    // Each old file holds just its own name as bytes. It is enough that the files exist, because
    // they are moved and not parsed.
    for (const char* old : {"/SecuKeyStore.DB", "/SecuKeyStore.PX"}) testsupport::WriteBytes(Folder() + old, old);
    Tautorize_tarvo_xran xran(kSigningPassword);
    EXPECT_EQ(xran.status(), '1') << log_.Dump();
    EXPECT_EQ(xran.StoreKind(), kXranKindCDS);
    EXPECT_EQ(Setting("name_xran"), "SecuKeyStore.CDSP");
    EXPECT_EQ(Setting("path_xran"), ".\\CRIPTOXRAN\\");
    EXPECT_EQ(log_.Count("|Система хранения криптоключей: SecuKeyStore.CDSP <./CRIPTOXRAN/"), 1) << log_.Dump();
    EXPECT_EQ(log_.Count("|Открыта система хранения криптоключей: 4 записи"), 1) << log_.Dump();
    // The old tables, which cannot be read here, went into the folder's backup.
    std::vector<std::string> backedUp;
    // The search is recursive so that the test does not depend on how folders below CACHE are
    // named.
    for (const auto& entry : fs::recursive_directory_iterator(Folder() + "/CACHE"))
        if (entry.is_regular_file()) backedUp.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(backedUp.begin(), backedUp.end());
    EXPECT_EQ(backedUp, (std::vector<std::string>{"SecuKeyStore.DB", "SecuKeyStore.PX"}));
    // The old table is moved into the backup, not copied.
    EXPECT_FALSE(fs::exists(Folder() + "/SecuKeyStore.DB"));
}

TEST_F(AutorizeTarvo, AStoreThatCannotBeOpenedRefusesEverySigning) {
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"keys.cds", "error|не найден файл: "},
        {"keys.adtg", "error|хранилище ADO не читается этой программой: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSetting("name_xran", c.name);
        // This file exists, so the refusal comes from the kind of store and not from a missing
        // file. The first case leaves its file out to get the other reason.
        if (std::string(c.name) == "keys.adtg") testsupport::WriteBytes(Folder() + "/keys.adtg", "ado");
        // Both cases log into the same recorder. Counting from this mark keeps the first case's
        // lines out of the second case's totals.
        const std::size_t mark = log_.Size();
        Tautorize_tarvo_xran xran(kSigningPassword);
        EXPECT_EQ(xran.status(), '0');
        EXPECT_EQ(log_.Containing("error|ошибка при открытии системы хранения криптоключей", mark), 1);
        EXPECT_EQ(log_.Containing(c.reason, mark), 1) << log_.Dump();
        // A refused signing returns an empty string and logs its error on both calls, hence the
        // count of 2 below.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(xran.SignString("text", "P/R/KA/1"), "");
        EXPECT_EQ(log_.Containing("error|Tautorize_tarvo_xran.SignString() Система хранения криптоключей не "
                                  "проинициализирована",
                                  mark),
                  2);
    }
}

TEST_F(AutorizeTarvo, SignsWithEachKeyItsOwnSignature) {
    WriteSetting("name_xran", "keys.cds");
    WriteStore(Folder() + "/keys.cds");
    autorize_tarvo_create(kSigningPassword);
    Tautorize_tarvo_xran* xran = autorize_tarvo();
    ASSERT_NE(xran, nullptr);
    ASSERT_EQ(xran->status(), '1') << log_.Dump();

    // The verifier has no key store, only these two public keys, so its answers do not depend on
    // the storage under test.
    TDigiSignContext verifier(kPGPSecuPkgA);
    ASSERT_EQ(verifier.AddPublicKey(Id("P/U/KA/1"), pgptest::KeyA().publicKey), SCTX_OK);
    ASSERT_EQ(verifier.AddPublicKey(Id("P/U/KB/1"), pgptest::KeyB().publicKey), SCTX_OK);
    const std::string text = "Заявка;покупка;100";
    // The keys alternate so that a storage which went on signing with the first or the latest key
    // would fail on a later round.
    for (const char* key : {"P/R/KA/1", "P/R/KB/1", "P/R/KA/1", "P/R/KB/1"}) {
        SCOPED_TRACE(key);
        const std::string signedText = xran->SignString(text, key);
        // The signed text opens with the identifier of the private key, for example
        // "BSecurityKeyId(P/R/KA/1)" and a line break. rfind with position 0 tests for exactly
        // that beginning.
        ASSERT_EQ(signedText.rfind(std::string("BSecurityKeyId(") + key + ")\r\n", 0), 0u) << log_.Dump();
        BSecurityKeyId signer;
        std::string out;
        // SignString takes and returns UTF-8, but the signature covers the code page 1251 bytes.
        // The text must be converted back before verification, or the Cyrillic letters would not
        // match.
        ASSERT_EQ(verifier.VerifyBuff(Utf8ToCp1251(signedText), signer, out), SCTX_OK);
        EXPECT_EQ(signer.name, Id(key).name);
        // Verification returns the text with one line feed added at its end.
        EXPECT_EQ(out, Utf8ToCp1251(text) + "\n");
        // The same signed text is tried against the other public key, which shows that the two
        // signatures really differ by key.
        const BSecurityKeyId other = Id(std::string(key) == "P/R/KA/1" ? "P/U/KB/1" : "P/U/KA/1");
        EXPECT_EQ(verifier.VerifyBuffWithKey(Utf8ToCp1251(signedText), other, out), SCTX_NOT_VERIFIED);
    }
    // A key the store does not hold signs nothing.
    EXPECT_EQ(xran->SignString(text, "P/R/KC/1"), "");
    EXPECT_EQ(log_.Containing("error|Tautorize_tarvo_xran.SignString() SCTX_NOT_FIND_KEY P/R/KC/1"), 1);
}

TEST_F(AutorizeTarvo, AVerbaKeyMakesOneContextAndWithoutItsEngineSignsNothing) {
    WriteSetting("name_xran", "keys.cds");
    WriteSetting("xran_path_verba_private", "verba\\нет\\");
    WriteStore(Folder() + "/keys.cds");
    Tautorize_tarvo_xran xran(kSigningPassword);
    ASSERT_EQ(xran.status(), '1');
    // The Verba context is made on the first request for a "V/" key, so there is none right after
    // construction.
    EXPECT_EQ(xran.VerbaContext(), nullptr);
    EXPECT_EQ(xran.SignString("text", "V/R/ABCDEF/1"), "");
    const TDigiSignContext* verba = xran.VerbaContext();
    ASSERT_NE(verba, nullptr);
    EXPECT_EQ(xran.SignString("text", "V/R/ABCDEF/1"), "");
    // The context is kept although signing failed. The same pointer and the single log line below
    // show that the second attempt does not build another one, while the error is logged both
    // times.
    EXPECT_EQ(xran.VerbaContext(), verba);
    EXPECT_EQ(log_.Count("|Проинициализирована система хранения криптоключей для вербы"), 1);
    EXPECT_EQ(log_.Count("error|Tautorize_tarvo_xran.SignString() SCTX_GENERAL_ERROR V/R/ABCDEF/1"), 2);
}

TEST_F(AutorizeTarvo, TheWindowShowsAndSavesTheFiveValues) {
    if (!WidgetApp()) GTEST_SKIP() << "an earlier test made a core application; run this one alone";
    // The other settings are left to their defaults, so the window is checked with one stored
    // value and one default.
    WriteSetting("xran_criptokey", "P/R/KTarvo/1");
    Tautorize_tarvo_xran xran(kSigningPassword);
    // The window works on the storage given to it, so the storage is declared first and destroyed
    // last.
    Tfor_autorize_tarvo window(xran);
    window.show();
    EXPECT_EQ(window.windowTitle().toStdString(), "Упраление системой закрытия информации");
    EXPECT_EQ(window.ed_xran_path->text().toStdString(), ".\\CRIPTOXRAN\\");
    EXPECT_EQ(window.ed_xran_criptokey->text().toStdString(), "P/R/KTarvo/1");

    // The three arrays run in parallel: values[i] is typed into edits[i] and expected under
    // keys[i]. Keep their order the same when adding a setting.
    const char* values[] = {"D:\\keys\\", "keys.cds", "P/R/KA/1", "/home/v/private/", "/home/v/public/"};
    QLineEdit* edits[] = {window.ed_xran_path, window.ed_xran_name, window.ed_xran_criptokey,
                          window.ed_xran_path_verba_private, window.ed_xran_path_verba_public};
    const char* keys[] = {"path_xran", "name_xran", "xran_criptokey", "xran_path_verba_private",
                          "xran_path_verba_public"};
    for (int i = 0; i < 5; ++i) edits[i]->setText(QString::fromStdString(values[i]));
    window.btnSave->click();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Setting(keys[i]), values[i]) << keys[i];
    // Saving updates the live storage object as well as the file.
    EXPECT_EQ(xran.Settings().name_xran, "keys.cds");

    // Leaving by the exit button saves too.
    window.ed_xran_name->setText("other.cds");
    window.btnExit->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Setting("name_xran"), "other.cds");
}

TEST_F(AutorizeTarvo, TheGlobalStorageHasOneWindowThatGoesWithIt) {
    if (!WidgetApp()) GTEST_SKIP() << "an earlier test made a core application; run this one alone";
    // With no global storage, the call opens no window and does not fail.
    autorize_tarvo_show();
    EXPECT_EQ(SettingsWindows(), 0);
    autorize_tarvo_create(kSigningPassword);
    Tautorize_tarvo_xran* first = autorize_tarvo();
    // A second create is ignored, even with a different password. To change the password, the
    // storage has to be freed first.
    autorize_tarvo_create("другой пароль");
    EXPECT_EQ(autorize_tarvo(), first);
    autorize_tarvo_show();
    // The second call reuses the window made by the first, so the count stays at 1.
    autorize_tarvo_show();
    EXPECT_EQ(SettingsWindows(), 1);
    // Freeing the storage destroys its window too. TearDown frees once more, so a call with
    // nothing to free has to be harmless.
    autorize_tarvo_free();
    EXPECT_EQ(autorize_tarvo(), nullptr);
    EXPECT_EQ(SettingsWindows(), 0);
}

}  // namespace
