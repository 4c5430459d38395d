#include "crypto/ecm/ecmKeyTable.h"

#include "tests/crypto/KeyTableWriter.h"
#include "crypto/ecm/ecmCSP.h"
#include "crypto/ecm/ecmProviders.h"
#include "foundation/ConfigPaths.h"
#include "foundation/StartParams.h"
#include "platform/dataset/ClientDataSet.h"
#include "crypto/ecm/ecmLog.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A key table in a folder of its own, and the program placed in that folder too.
class KeyTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram_ = ProgramPath();
        SetProgramPath(dir_.file("prog/torgclient"));
        fs::create_directories(dir_.file("prog"));
    }
    void TearDown() override {
        ReleaseMaterialisedKeys();
        SetProgramPath(savedProgram_);
    }
    TEcmSecureContext Context(const std::string& user, int csp, const std::string& password = "secret") const {
        TEcmSecureContext c;
        c.User = user;
        c.Svc = 7;
        c.Csp = csp;
        c.StoreKind = 1;
        c.StoreFile = table_;
        c.StorePassword = password;
        return c;
    }
    static KeyTableRow Row(const std::string& user, int csp) {
        KeyTableRow r;
        r.user = user;
        r.svc = 7;
        r.csp = csp;
        r.status = "A";
        r.storePassword = "secret";
        r.signGuid = "{11111111-2222-3333-4444-555555555555}";
        r.crypGuid = "{66666666-7777-8888-9999-000000000000}";
        return r;
    }

    testsupport::TempDir dir_;
    std::string table_ = dir_.file("keys.db");
    std::string savedProgram_;
};

TEST_F(KeyTableTest, ACyrillicUsersRecordAndTheStorePassword) {
    KeyTableRow row = Row("Иванов И.И.", 1);
    const KeyBlobs sign = MakeKeyBlobs(PROV_RSA_FULL, AT_SIGNATURE, 512);
    row.signPu = sign.pub;
    row.signPr = sign.priv;
    row.signPin = "1234";
    WriteKeyTable(table_, {Row("Петров", 1), row});

    TecmCSPTable rec;
    ASSERT_TRUE(ReadKeyRecordFromStore(Context("Иванов И.И.", 1), rec, true, true));
    EXPECT_EQ(rec.User, "Иванов И.И.");
    EXPECT_EQ(rec.Svc, 7);
    EXPECT_EQ(rec.Csp, 1);
    EXPECT_EQ(rec.Status, 'A');
    EXPECT_EQ(rec.Sign.Guid, row.signGuid);
    EXPECT_EQ(rec.Sign.Pu, sign.pub);
    EXPECT_EQ(rec.Sign.Pr, sign.priv);
    EXPECT_EQ(rec.Sign.Pin, "1234");
    EXPECT_TRUE(rec.Cryp.Pr.empty());

    // A wrong store password fails the private half only.
    EXPECT_FALSE(ReadKeyRecordFromStore(Context("Иванов И.И.", 1, "wrong"), rec, true, true));
    ASSERT_TRUE(ReadKeyRecordFromStore(Context("Иванов И.И.", 1, "wrong"), rec, false, true));
    EXPECT_EQ(rec.Sign.Pu, sign.pub);
    EXPECT_TRUE(rec.Sign.Pr.empty());
    // Another user, service or provider has no row.
    EXPECT_FALSE(ReadKeyRecordFromStore(Context("Иванов", 1), rec, false, true));
    EXPECT_FALSE(ReadKeyRecordFromStore(Context("Иванов И.И.", 2), rec, false, true));
}

TEST_F(KeyTableTest, TablesThatCannotBeReadGiveNoRecord) {
    TecmCSPTable rec;
    EXPECT_FALSE(ReadKeyRecordFromStore(Context("u", 1), rec, false, true));  // no file
    testsupport::WriteBytes(table_, "not a key table at all, just bytes");
    EXPECT_FALSE(ReadKeyRecordFromStore(Context("u", 1), rec, false, true));
    TClientDataSet ds;
    EXPECT_FALSE(LoadKeyTable(ds, table_));
    TEcmSecureContext other = Context("u", 1);
    other.StoreKind = 0;
    EXPECT_FALSE(ReadKeyRecordFromStore(other, rec, false, true));
}

TEST_F(KeyTableTest, AQuoteInANameStaysInsideTheFilter) {
    WriteKeyTable(table_, {Row("O'Brien", 1), Row("other", 1)});
    EXPECT_EQ(KeyTableFilter(Context("O'Brien", 1)), "user='O''Brien' AND svc=7 AND csp=1");
    TecmCSPTable rec;
    ASSERT_TRUE(ReadKeyRecordFromStore(Context("O'Brien", 1), rec, false, true));
    EXPECT_EQ(rec.User, "O'Brien");
    EXPECT_FALSE(ReadKeyRecordFromStore(Context("x' OR user='other", 1), rec, false, true));
}

TEST_F(KeyTableTest, FindProviderByIdAndTable) {
    WriteKeyTable(table_, {Row("u", 1), Row("u", 11)});
    struct Case {
        int csp;
        int storeKind;
        bool found;
        std::uint32_t type;
    };
    const Case cases[] = {
        {-1, 0, true, 1}, {-2, 0, true, 13}, {-10, 0, false, 0}, {0, 1, false, 0},
        {1, 0, false, 0}, {1, 1, true, 1},   {2, 1, false, 0},   {11, 1, false, 0},  // row 11 is disabled
    };
    for (const Case& c : cases) {
        TEcmSecureContext ctx = Context("u", c.csp);
        ctx.StoreKind = c.storeKind;
        std::string name;
        std::uint32_t type = 99;
        EXPECT_EQ(FindProvider(ctx, name, type), c.found) << c.csp << "/" << c.storeKind;
        if (c.found) {
            EXPECT_EQ(type, c.type);
        }
    }
}

TEST(EcmProviders, ShortNamesLabelsAndPartSizes) {
    EXPECT_EQ(ProviderShortName(11, "?"), "?");
    EXPECT_EQ(ProviderShortName(20, "?"), "CP/2001");
    EXPECT_EQ(ProviderShortName(-2, "?"), "DSS/DH/RT");
    EXPECT_EQ(ProviderLabel("u", 20, 20), "u:CP/2001");
    EXPECT_EQ(ProviderLabel("u", 20, 10), "u:CP/2001:VPN");
    EXPECT_EQ(ProviderLabel("u", 5), "u:?");
    EXPECT_EQ(ProviderLabel("u", 1, 5), "u:RSA:?");
    const std::pair<int, int> sizes[] = {{1023, 4096}, {1024, 1024}, {65536, 65536}, {65537, 4096}, {-1, 4096}};
    for (const auto& [in, out] : sizes) EXPECT_EQ(ClampPartSize(in), out) << in;
    int enabled = 0;
    for (const TecmCSPObject& row : EcmProviderTable()) enabled += row.Enabled;
    EXPECT_EQ(enabled, 7);
}

TEST(EcmProviders, TheCheckLogsTheProvidersThatOpen) {
    LogLines log;
    CheckProviders();
    EcmLogError("e");
    EcmLogText("t");
    EcmLogDebug("d");
    EXPECT_EQ(log.Count("|Проверка криптопровайдеров"), 1) << log.Dump();
    // The RSA and DSS/DH rows are not checked; Crypto-Pro and Validata are not here.
    EXPECT_EQ(log.Count("|CSP: Infotecs Cryptographic Service Provider • 2"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("|CSP: "), 1);
    EXPECT_EQ(log.Count("error|e") + log.Count("txt|t") + log.Count("debug|d"), 3);
}

TEST_F(KeyTableTest, KeySpecsAndContainersBySide) {
    WriteKeyTable(table_, {Row("u", 1), Row("u", 2), Row("u", 20)});
    struct Case {
        int csp;
        bool signing;
        std::uint32_t spec;
        std::string container;
    };
    const Case cases[] = {
        {1, true, AT_SIGNATURE, ""},
        {1, false, AT_KEYEXCHANGE, ""},
        {2, false, CALG_DH_EPHEM, ""},
        {-2, false, CALG_DH_EPHEM, ""},
        {-1, false, AT_KEYEXCHANGE, ""},
        {20, true, AT_SIGNATURE, "\\\\.\\REGISTRY\\u-{11111111-2222-3333-4444-555555555555}"},
    };
    for (const Case& c : cases) {
        TEcmProviderLocation loc;
        ASSERT_TRUE(LocateProvider(c.signing, true, Context("u", c.csp), loc)) << c.csp << " " << loc.ErrorText;
        EXPECT_EQ(loc.KeySpec, c.spec) << c.csp;
        EXPECT_EQ(loc.Container, c.container) << c.csp;
        EXPECT_TRUE(loc.KeyFromData) << c.csp;
    }
    TEcmProviderLocation loc;
    EXPECT_FALSE(LocateProvider(true, true, Context("nobody", 1), loc));
    EXPECT_EQ(loc.ErrorText, "Не найден криптопровайдер nobody:7:1");
    EXPECT_FALSE(LocateProvider(true, false, Context("u", 1, "wrong"), loc));
    EXPECT_EQ(loc.ErrorText, "Ошибка доступа к базе данных keys.db");
    // Crypto-Pro keeps its containers in the registry, which is not here: no provider.
    std::string error;
    EXPECT_EQ(CreateSignCSP(true, Context("u", 20), error), nullptr);
    EXPECT_EQ(error, "CryptAcquireContext: " + CryptErrorText(NTE_PROV_TYPE_NOT_DEF));
}

TEST_F(KeyTableTest, InfotecsContainerFilesArePrivateAndGoAtTheEnd) {
    KeyTableRow row = Row("u", 10);
    row.crypCon = MakeGostContainer(dir_.path().string());
    row.signCon = row.crypCon;
    WriteKeyTable(table_, {row});
    const std::string base = ProgramDir() + "CSP/u-";
    const std::string cryp = base + row.crypGuid + ".CSP", sign = base + row.signGuid + ".CSP";
    fs::create_directories(ProgramDir() + "CSP");
    testsupport::WriteBytes(sign, row.signCon);  // an existing one is neither replaced nor removed

    std::string error;
    auto crypCSP = CreateCrypCSP(false, Context("u", 10), error);
    ASSERT_NE(crypCSP, nullptr) << error;
    EXPECT_FALSE(crypCSP->KeyFromData);
    ASSERT_TRUE(crypCSP->PrepareUserKey(crypCSP->Record.Cryp.Pr)) << crypCSP->LastErrorText;
    EXPECT_FALSE(crypCSP->PublicKeyBlob.empty());
    struct stat st {};
    ASSERT_EQ(::stat(cryp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto signCSP = CreateSignCSP(false, Context("u", 10), error);
    ASSERT_NE(signCSP, nullptr) << error;
    EXPECT_EQ(EcmWrittenContainerFiles(), std::vector<std::string>{cryp});

    ReleaseMaterialisedKeys();
    EXPECT_FALSE(fs::exists(cryp));
    EXPECT_TRUE(fs::exists(sign));
    EXPECT_TRUE(EcmWrittenContainerFiles().empty());
}

TEST_F(KeyTableTest, AContainerNameThatLeavesItsFolderIsRefused) {
    KeyTableRow row = Row("../../evil", 10);
    row.crypCon = "data";
    WriteKeyTable(table_, {row});
    TEcmProviderLocation loc;
    EXPECT_FALSE(LocateProvider(false, false, Context("../../evil", 10), loc));
    EXPECT_NE(loc.ErrorText.find("недопустимое имя контейнера"), std::string::npos);
    EXPECT_TRUE(EcmWrittenContainerFiles().empty());
}

}  // namespace
