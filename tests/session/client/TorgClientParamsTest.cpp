// The trader's preferences read from and written back to the main settings file.

#include "session/client/TTorgClientParams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/FormatSettings.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/T_system_control.h"
#include "session/logon/ClientLogon.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the load and save of the global TorgClientParams against a settings file in a temporary
// directory, and checks both the values in memory and the text left on disk. A test of the file
// resets the global to its defaults, loads, saves, and reads single keys back through a fresh
// reader. The parameters, session values, logon, start parameters and decimal separator are
// process-wide, so the fixture copies or clears them around the tests. The last two tests leave
// the file alone and check the price figures worked out from the session values.
class TorgClientParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A logon left from before would override the trading system read from the file, so it
        // goes before anything is loaded.
        FreeClientLogon();
        TorgClientParams.iniFileName = Ini();
        DefaultTorgClientParams();
    }
    void TearDown() override {
        FreeClientLogon();
        // Empty start parameters replace those a logon test has passed, so its torgsystem does not
        // stay behind for a later ReadClientLogon().
        ReadStartParams({});
        SetFormatDecimalSeparator(decimal_);
        TorgClientParams = saved_;
        TorgSessionValues() = session_;
    }
    std::string Ini() const { return dir.file("torgclient.INI"); }
    // Settings files are code page 1251 on disk.
    void WriteIni(const std::string& text) const { testsupport::WriteBytes(Ini(), Utf8ToCp1251(text)); }
    // Load and save, as the start does.
    void LoadSave() {
        // Defaults come first, so values an earlier load left in the global cannot pass for loaded
        // ones.
        DefaultTorgClientParams();
        LoadTorgClientParams();
        // ASSERT_TRUE leaves only this helper when the save fails; the calling test still goes on
        // to its own checks.
        ASSERT_TRUE(SaveTorgClientParams());
    }
    std::string Saved(const std::string& section, const std::string& key) const {
        // A new reader for each lookup takes the key from the file, not from TorgClientParams. The
        // "<missing>" fallback keeps an absent key apart from one stored empty, such as
        // retransmslot.
        TSDS_MemIniFile ini(Ini());
        return ini.ReadString(section, key, "<missing>");
    }

    testsupport::TempDir dir;
    LogLines log;

private:
    // The three copies are taken when the fixture is constructed, before SetUp() changes the
    // globals, so TearDown() can put back the state from before the test.
    const char decimal_ = FormatDecimalSeparator();
    const TTorgClientParams saved_ = TorgClientParams;
    const TTorgSessionValues session_ = TorgSessionValues();
};

TEST_F(TorgClientParamsTest, MissingFileGivesDefaultsAndWritesEveryKey) {
    LoadSave();
    const TTorgClientParams& p = TorgClientParams;
    EXPECT_EQ(p.prevusedtorgsystem, "");
    EXPECT_EQ(p.usedtorgsystem, "TORG_COM/MAIN");
    // msummext is held in ten-thousandths: 10^16 in memory stands in the file as 10^12.
    EXPECT_EQ(p.msummext, 10'000'000'000'000'000);
    EXPECT_EQ(p.path_xran, ".\\CRIPTOXRAN");
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    const Key keys[] = {
        {"COMMON", "prevusedtorgsystem", ""},
        {"COMMON", "usedtorgsystem", "TORG_COM/MAIN"},
        {"COMMON", "cotirbestitogonly", "0"},
        {"COMMON", "cotirslims", "1"},
        {"COMMON", "closezavform", "1"},
        {"COMMON", "waitforbackread", "1"},
        {"COMMON", "infoautoactivate", "1"},
        {"COMMON", "autoformsrestore", "1"},
        {"COMMON", "questexit", "0"},
        {"COMMON", "shmonperiod", "60"},
        {"COMMON", "brocshareshow", "1"},
        {"COMMON", "brocnews", "1"},
        {"COMMON", "cofirmzavoper", "0"},
        {"COMMON", "sdelsautoload", "1"},
        {"COMMON", "clearcacheonstart", "1"},
        {"COMMON", "clearcacheonreconnect", "0"},
        {"COMMON", "clearcacheconfirm", "0"},
        {"CRYPTO", "path_xran", ".\\CRIPTOXRAN"},
        {"CRYPTO", "zavdsignkeyident", "P/R/KTarvo/1"},
        {"VIEW", "shareshowkol", "1"},
        {"VIEW", "shareshowlot", "1"},
        {"VIEW", "moneyshowrub", "1"},
        {"VIEW", "moneyshowusd", "1"},
        {"VIEW", "moneyuevalut", "USD.|Доллар США"},
        {"VIEW", "summshowlot", "0"},
        {"VIEW", "msummext", "1000000000000"},
        {"VIEW", "schetprefix", "KVR/001/"},
        {"EXPORT", "retranslatemsgs", "0"},
        {"EXPORT", "retransmslot", ""},
        {"EXPORT", "cashwriteperiod", "0"},
        {"EXPORT", "basdelsexp", "0"},
        {"MISC", "sounddo", "0"},
        {"MISC", "soundgrom", "0"},
        {"MISC", "soundchast", "0"},
        {"MISC", "defdenomcen", "1000"},
        {"FORMS", "formdefcaption", ""},
        {"INTERNET", "mainurl", "https://www.example.org/"},
        {"INTERNET", "terminalurl", "https://www.example.org/terminal/"},
    };
    for (const Key& k : keys) EXPECT_EQ(Saved(k.section, k.key), k.value) << k.section << "/" << k.key;
}

TEST_F(TorgClientParamsTest, SpecialRulesOnLoadAndSave) {
    // loaded inspects the global between load and save, and saved is the text under section and
    // key afterwards. The two can differ, because saving applies a rule of its own to schetprefix.
    struct Case {
        const char* file;
        std::function<void(const TTorgClientParams&)> loaded;
        const char* section;
        const char* key;
        const char* saved;
    };
    // A clearcacheonstart of 0 holds only together with clearcacheconfirm=1; alone it turns into
    // 1. A moneyuevalut without "|" gives way to the default pair. schetprefix is put in capitals
    // on load, Cyrillic included, but "ABC" is still replaced by KVR/001/ on saving, while
    // KVR/002/ stays. An amount may use a comma or a point: 1,5 becomes 1.5 * 10000 = 15000 and
    // goes back as 1.5, while a word gives the default. autoformsrestore=2 stays 2, so it must not
    // be narrowed to a yes/no flag.
    const Case cases[] = {
        {"[COMMON]\nclearcacheonstart=0\n", [](auto& p) { EXPECT_TRUE(p.clearcacheonstart); }, "COMMON",
         "clearcacheonstart", "1"},
        {"[COMMON]\nclearcacheonstart=0\nclearcacheconfirm=1\n", [](auto& p) { EXPECT_FALSE(p.clearcacheonstart); },
         "COMMON", "clearcacheonstart", "0"},
        {"[VIEW]\nmoneyuevalut=EUR\n", [](auto& p) { EXPECT_EQ(p.moneyuevalut, "USD.|Доллар США"); }, "VIEW",
         "moneyuevalut", "USD.|Доллар США"},
        {"[VIEW]\nmoneyuevalut=EUR|Евро\n", [](auto& p) { EXPECT_EQ(p.moneyuevalut, "EUR|Евро"); }, "VIEW",
         "moneyuevalut", "EUR|Евро"},
        {"[VIEW]\nschetprefix=abc\n", [](auto& p) { EXPECT_EQ(p.schetprefix, "ABC"); }, "VIEW", "schetprefix",
         "KVR/001/"},
        {"[VIEW]\nschetprefix=kvr/002/\n", [](auto& p) { EXPECT_EQ(p.schetprefix, "KVR/002/"); }, "VIEW", "schetprefix",
         "KVR/002/"},
        {"[VIEW]\nschetprefix=квр/щёт/\n", [](auto& p) { EXPECT_EQ(p.schetprefix, "КВР/ЩЁТ/"); }, "VIEW", "schetprefix",
         "КВР/ЩЁТ/"},
        {"[VIEW]\nmsummext=1,5\n", [](auto& p) { EXPECT_EQ(p.msummext, 15000); }, "VIEW", "msummext", "1.5"},
        {"[VIEW]\nmsummext=1.5\n", [](auto& p) { EXPECT_EQ(p.msummext, 15000); }, "VIEW", "msummext", "1.5"},
        {"[VIEW]\nmsummext=много\n", [](auto& p) { EXPECT_EQ(p.msummext, 10'000'000'000'000'000); }, "VIEW", "msummext",
         "1000000000000"},
        {"[COMMON]\nprevusedtorgsystem=TORG_X/A\nautoformsrestore=2\n",
         [](auto& p) {
             EXPECT_EQ(p.prevusedtorgsystem, "TORG_X/A");
             EXPECT_EQ(p.autoformsrestore, 2);
         },
         "COMMON", "autoformsrestore", "2"},
        {"[MISC]\ndefdenomcen=2,5\n", [](auto& p) { EXPECT_EQ(p.defdenomcen, 2.5); }, "MISC", "defdenomcen", "2.5"},
    };
    // Both separators run over all the cases, since 1,5 and 1.5 must load alike whichever one the
    // program formats with.
    for (const char separator : {'.', ','}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " with '" + separator + "'");
            SetFormatDecimalSeparator(separator);
            WriteIni(c.file);
            // The global outlives a round: without the reset, clearcacheconfirm=1 from the second
            // case would still be set when the third one starts to load.
            DefaultTorgClientParams();
            LoadTorgClientParams();
            c.loaded(TorgClientParams);
            // The program writes its files with its own '.'.
            SetFormatDecimalSeparator('.');
            ASSERT_TRUE(SaveTorgClientParams());
            EXPECT_EQ(Saved(c.section, c.key), c.saved);
        }
    }
}

TEST_F(TorgClientParamsTest, LogonProfileChoosesTheTradingSystem) {
    WriteIni("[COMMON]\nusedtorgsystem=TORG_COM/MAIN\n");
    // ReadClientLogon() works from these parameters, so they are read first. torgsystem differs
    // from the system in the file, which lets the checks tell the two sources apart.
    ReadStartParams({"srvhost=127.0.0.1", "srvport=2030", "srvname=MAIN", "username=u", "torgsystem=TORG_GRAIN/B"});
    ReadClientLogon();
    ASSERT_NE(ClientLogon(), nullptr);
    LoadSave();
    EXPECT_EQ(TorgClientParams.usedtorgsystem, "TORG_GRAIN/B");
    EXPECT_EQ(Saved("COMMON", "usedtorgsystem"), "TORG_GRAIN/B");
}

TEST_F(TorgClientParamsTest, WorkstationSettingsAndPreferencesShareTheFile) {
    // hand_made, own_key and the ANOTHER section are not among the keys the preferences write.
    // They survive only if saving changes its own keys in place instead of writing the file from
    // scratch.
    WriteIni("[DEPO]\napp_server_comp=10.0.0.7\nhand_made=да\n[COMMON]\nquestexit=1\nown_key=своё\n[ANOTHER]\nx=1\n");
    T_system_control control(Ini());
    control.Load();
    LoadSave();
    // Loading once more makes the check of app_server_comp speak of the file as the save left it,
    // not of the first load.
    control.Load();
    EXPECT_TRUE(TorgClientParams.questexit);
    EXPECT_EQ(control.app_server_comp, "10.0.0.7");
    EXPECT_EQ(Saved("DEPO", "app_server_comp"), "10.0.0.7");
    EXPECT_EQ(Saved("DEPO", "hand_made"), "да");
    EXPECT_EQ(Saved("COMMON", "own_key"), "своё");
    EXPECT_EQ(Saved("COMMON", "questexit"), "1");
    EXPECT_EQ(Saved("ANOTHER", "x"), "1");
}

TEST_F(TorgClientParamsTest, PriceDenominator) {
    struct Case {
        double session, fallback, expected;
    };
    // A session cen above 0 wins (250 over 5), then a fallback above 0 (5), and 1000 covers the
    // rest, so a fallback of 0 or -1 is not handed out as a denominator.
    const Case cases[] = {{250, 5, 250}, {0, 5, 5}, {0, 0, 1000}, {0, -1, 1000}};
    for (const Case& c : cases) {
        // With the 250 of the first case left in the session, the second case would give 250
        // instead of 5.
        TorgSessionValues() = TTorgSessionValues{};
        // Here 0 means that no cen was taken over, so SetCen() is not called at all; SetCen(0) is
        // a case of the next test.
        if (c.session > 0) TorgSessionValues().SetCen(c.session);
        TorgClientParams.defdenomcen = c.fallback;
        EXPECT_EQ(TorgClientParams.denom_cen_get(), c.expected) << c.session << " " << c.fallback;
    }
    // A cen of -3 is stored as 1 and its reciprocal as 1 too, so the two stay a matching pair.
    TorgSessionValues().SetCen(-3);
    EXPECT_EQ(TorgSessionValues().cen, 1.0);
    EXPECT_EQ(TorgSessionValues().cen_reciprocal, 1.0);
}

// The price multiplier and the money factor follow the trading system's "cen", and stay 1 before
// one is taken over, so that nothing is ever divided by 0.
TEST_F(TorgClientParamsTest, PriceMultiplierAndMoneyFactor) {
    // taken separates a session that has not received a cen from one that received 0; both must
    // give 1.
    struct Case {
        bool taken;
        double cen, value, factor;
    };
    // The factor is 1 / value: 100 gives 0.01 and 0.5 gives 2.
    const Case cases[] = {{false, 0, 1, 1}, {true, 100, 100, 0.01}, {true, 0.5, 0.5, 2}, {true, 0, 1, 1}};
    for (const Case& c : cases) {
        TorgSessionValues() = TTorgSessionValues{};
        if (c.taken) TorgSessionValues().SetCen(c.cen);
        EXPECT_DOUBLE_EQ(cen_value(), c.value) << c.taken << " " << c.cen;
        EXPECT_DOUBLE_EQ(cen_factor(), c.factor) << c.taken << " " << c.cen;
    }
    TorgSessionValues() = TTorgSessionValues{};
}

}  // namespace
