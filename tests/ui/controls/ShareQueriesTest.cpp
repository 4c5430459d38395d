/*
 * Checks the queries about traded instruments: whether one may be traded, its fields, lot spreads,
 * quote counts, titles and the export of the day's deals. They read two sources, which the fixture
 * fills separately. Shares and FillShares build the tor_tab_share table in the session's store, so
 * OpenSession has to come first; Module builds the data module with its instruments and own list,
 * on which titles and the export depend. Several tests query before a source exists, to pin down
 * the neutral answers.
 */
#include "ui/controls/ShareQueries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "platform/DateTime.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/trading/TShareData.h"
#include "tests/session/TorgFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/controls/TradeSession.h"

namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
using torgfixtures::kGroup;

// The no-break space is the separator inside lot texts: one between the fields of a lot, two
// between lots.
const std::string kNb = "\u00A0";
// Structured codes: region, basis, goods code, plant, packing.
const char* const kWheat = "MSK-001-PSHEN1-Z01-U01";
// What tells these codes apart is the row FillShares gives them: a passed end, a trading object,
// an auction without or with a mode, no class, or lots.
const char* const kEnded = "MSK-001-PSHEN2-Z01-U01";
const char* const kObject = "MSK-001-OBJEKT-Z01-U01";
const char* const kAucNoMode = "MSK-001-AUKCN1-Z01-U01";
const char* const kAucMode = "MSK-001-AUKCN2-Z01-U01";
const char* const kNoKlas = "MSK-001-BEZKLS-Z01-U01";
const char* const kComplex = "MSK-001-SLOZHN-Z01-U01";
const char* const kComplexOne = "MSK-001-SLOZH1-Z01-U01";
// Session letters; "Т" and "О" are Cyrillic, two bytes each.
constexpr TTorgChar kSessionA = TTorgChar::Ascii('A');
constexpr TTorgChar kSessionC = TTorgChar::Ascii('C');
// Made by torg_first_char because the letter takes two bytes, unlike the Ascii constants above.
const TTorgChar kSessionCyr = torg_first_char("Т");

// Builds a lot text of name, price and quantity 1, with the names numbered from L1. Lots({"10",
// "20"}) gives L1 10 1 and L2 20 1, with two separators between the lots.
std::string Lots(std::initializer_list<std::string> prices) {
    std::string text;
    int n = 0;
    for (const std::string& p : prices)
        text += (text.empty() ? "" : kNb + kNb) + "L" + std::to_string(++n) + kNb + p + kNb + "1";
    return text;
}

// The short form expected from the spread functions: just the numbers, one separator between them.
std::string Short(std::initializer_list<const char*> prices) {
    std::string text;
    for (const char* p : prices) text += (text.empty() ? "" : kNb) + p;
    return text;
}

// Holds the sources the queries read and puts back the global state they go through: the data
// module pointer and the program path.
class ShareQueries : public TradeSession {
protected:
    void SetUp() override {
        TradeSession::SetUp();
        savedProgram = ProgramPath();
    }
    void TearDown() override {
        // The module itself lives until the fixture is destroyed, after TearDown, so the global
        // pointer is dropped here before it could dangle.
        set_torg_data_module(nullptr);
        TradeSession::TearDown();
        SetProgramPath(savedProgram);
    }

    // tor_tab_share with the fields the queries read, and optionally without "auc_mode".
    TClientDataSet& Shares(bool withAucMode = true) {
        std::vector<FieldSpec> fields{
            {"session", ftString, 1},   {"share", ftString, 30},      {"sha_klas", ftString, 1},
            {"dat_end", ftDateTime, 0}, {"razdel_torg", ftString, 1}, {"mnem", ftString, 20},
            {"NDS", ftFloat, 0},        {"lota", ftInteger, 0},       {"slot", ftBoolean, 0},
            {"lots", ftString, 400},    {"auc_mode", ftString, 1}};
        // Drops auc_mode, which therefore has to stay the last field in the list.
        if (!withAucMode) fields.pop_back();
        auto t = std::make_shared<Td_table_description>("tor_tab_share", "TOR_REPL", kGroup);
        t->tip_xran = 1;
        t->memoryTable = std::make_unique<TClientDataSet>();
        // The fields have to be defined before CreateDataSet, which builds the columns from them.
        for (const FieldSpec& f : fields) t->memoryTable->FieldDefs().Add(f.name, f.type, f.size);
        t->memoryTable->SetLogChanges(false);
        t->memoryTable->CreateDataSet();
        ActivateWithKey(*t, "");
        tuz_database_xran()->AddTable(t);
        // The reference points into the table handed to the store, so it is good only while the
        // store keeps that table.
        return *t->memoryTable;
    }

    static void AddShare(TClientDataSet& ds, const char* session, const char* share, const Variant& klas,
                         Variant datEnd, const char* razdel, const Variant& aucMode = Variant::Null(),
                         Variant lota = Variant(10), const Variant& slot = false,
                         const Variant& lots = Variant::Null()) {
        ds.Append();
        ds.FieldByName("session").SetValue(Variant(session));
        ds.FieldByName("share").SetValue(Variant(share));
        ds.FieldByName("sha_klas").SetValue(klas);
        ds.FieldByName("dat_end").SetValue(datEnd);
        ds.FieldByName("razdel_torg").SetValue(Variant(razdel));
        // The ninth character is the first of the goods code, so kWheat gets M_P.
        ds.FieldByName("mnem").SetValue(Variant(std::string("M_") + share[8]));
        ds.FieldByName("NDS").SetValue(Variant(18.0));
        ds.FieldByName("lota").SetValue(lota);
        ds.FieldByName("slot").SetValue(slot);
        ds.FieldByName("lots").SetValue(lots);
        // The table may have been made without auc_mode; the value is then left out.
        if (TField* f = ds.FindField("auc_mode")) f->SetValue(aucMode);
        ds.Post();
    }

    void FillShares(TClientDataSet& ds) {
        // The ends lie ten years ahead or one day back, far enough from now that the run time of a
        // test cannot change a result.
        const Variant future = Variant::FromDateTime(Now() + 3650), past = Variant::FromDateTime(Now() - 1);
        AddShare(ds, "A", kWheat, "g", future, "n");
        AddShare(ds, "A", kEnded, "g", past, "n");
        AddShare(ds, "A", kObject, "o", past, "n");
        AddShare(ds, "A", kAucNoMode, "g", future, "v");
        AddShare(ds, "A", kAucMode, "g", future, "u", "A");
        AddShare(ds, "A", kNoKlas, Variant::Null(), future, "n");
        AddShare(ds, "B", kWheat, "g", Variant::Null(), "n");
        AddShare(ds, "Т", kWheat, "g", future, "n");
        // The two rows with lots differ in lot size, 10 against 1, which is what selects the way
        // of spreading.
        AddShare(ds, "A", kComplex, "g", future, "n", Variant::Null(), 10, true, Lots({"10", "20"}));
        AddShare(ds, "A", kComplexOne, "g", future, "n", Variant::Null(), 1, true, Lots({"1", "2", "3"}));
    }

    // The data module's instruments and own list.
    TdatmodTorgClient& Module() {
        // Makes a new module with empty instrument and own lists and registers it globally. A
        // second call would destroy the first module and every reference to its data sets.
        module = std::make_unique<TdatmodTorgClient>();
        set_torg_data_module(module.get());
        TClientDataSet& shares = module->cdsShares;
        for (const FieldSpec& f : std::initializer_list<FieldSpec>{
                 {"session", ftString, 1},       {"share", ftString, 30},     {"name", ftString, 40},
                 {"mnem", ftString, 1200},       {"valut", ftString, 3},      {"sha_tip", ftString, 20},
                 {"sha_klas", ftString, 1},      {"nominal", ftFloat, 0},     {"dat_end", ftDateTime, 0},
                 {"dat", ftDateTime, 0},         {"datt", ftDateTime, 0},     {"mm_work", ftBoolean, 0},
                 {"mm_zaem_s", ftBoolean, 0},    {"mm_zaem_m", ftBoolean, 0}, {"mm_adr", ftBoolean, 0},
                 {"mm_spred_tip", ftBoolean, 0}, {"lot", ftCurrency, 0},      {"razdel_torg", ftString, 1},
                 {"show_broc", ftString, 1},     {"sdel_kol", ftFloat, 0},    {"sdel_max", ftFloat, 0},
                 {"sdel_min", ftFloat, 0},       {"summt", ftFloat, 0}})
            shares.FieldDefs().Add(f.name, f.type, f.size);
        shares.CreateDataSet();
        TClientDataSet& own = module->cdsOwnShareList;
        own.FieldDefs().Add("Session", ftString, 1);
        own.FieldDefs().Add("Share", ftString, 30);
        own.CreateDataSet();
        return *module;
    }

    // Adds an instrument with fixed deal figures, so the export lines can be written out in full.
    // With own set, its session and code also go to the own list, which selects what is exported.
    static void AddModuleShare(TdatmodTorgClient& m, const char* session, const std::string& share,
                               const std::string& mnem, double kol, bool own, const char* showBroc = "1") {
        TClientDataSet& ds = m.cdsShares;
        ds.Append();
        for (const auto& [field, value] :
             std::initializer_list<std::pair<const char*, Variant>>{{"session", session},
                                                                    {"share", share},
                                                                    {"mnem", mnem},
                                                                    {"sha_tip", "3 класс"},
                                                                    {"sha_klas", "g"},
                                                                    {"lot", Currency::FromInt(10)},
                                                                    {"razdel_torg", "n"},
                                                                    {"show_broc", showBroc},
                                                                    {"sdel_kol", kol},
                                                                    {"sdel_max", 12.5},
                                                                    {"sdel_min", 10.0},
                                                                    {"summt", 1234.56789}})
            ds.FieldByName(field).SetValue(value);
        ds.Post();
        if (own) AddRow(m.cdsOwnShareList, {session, share});
    }

    // Points the program path into a new bin folder, since the export is written beside the
    // program. It has to run before ExportDaySdels; no program file is needed there. The returned
    // path ends with a slash.
    std::string ExportFolder() {
        const std::filesystem::path dir = tmp.path() / "bin";
        std::filesystem::create_directories(dir);
        SetProgramPath((dir / "torgclient").string());
        return dir.string() + "/";
    }

    LogLines log;
    TempDir tmp;
    std::string savedProgram;
    std::unique_ptr<TdatmodTorgClient> module;
};

TEST_F(ShareQueries, TradabilityStopsAtTheFirstFailedStep) {
    // The step tells how far the check came: 0 store, session letter and code, 1 table, 2 rows, 3
    // the instrument, 4 its class, 5 its end, 6 the auction mode. Step 6 alone does not mean
    // tradable, as kAucNoMode shows.
    int step = -1;
    EXPECT_FALSE(CheckShareTradable(kSessionA, kWheat, step));
    EXPECT_EQ(step, 0) << "no store";
    OpenSession();
    EXPECT_FALSE(CheckShareTradable(kSessionA, kWheat, step));
    EXPECT_EQ(step, 1) << "no table";
    TClientDataSet& ds = Shares();
    EXPECT_FALSE(CheckShareTradable(kSessionA, kWheat, step));
    EXPECT_EQ(step, 2) << "empty table";
    FillShares(ds);
    const struct Case {
        const char* session;
        const char* share;
        bool tradable;
        int step;
        char klas;
    } cases[] = {
        {"A", kWheat, true, 6, 'g'},      {"A", "MSK-001-PSHEN", false, 0, 0},  // 13 characters
        {"#", kWheat, false, 0, 0},       {"A", "MSK-001-NOSUCH-Z01-U01", false, 3, 0},
        {"A", kNoKlas, false, 4, 0},      {"A", kEnded, false, 5, 'g'},
        {"B", kWheat, false, 5, 'g'},  // a null end counts as long passed
        {"A", kObject, true, 6, 'o'},  // a trading object outlives its end
        {"A", kAucNoMode, false, 6, 'g'}, {"A", kAucMode, true, 6, 'g'},
        {"Т", kWheat, true, 6, 'g'},  // a Cyrillic session is a session of its own
        {"Ф", kWheat, false, 3, 0},   // whose first byte another Cyrillic letter shares
        {"№", kWheat, false, 0, 0},   // a sign of the code page is no letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.session) + c.share);
        const TTorgChar session = torg_first_char(c.session);
        EXPECT_EQ(CheckShareTradable(session, c.share, step), c.tradable);
        EXPECT_EQ(step, c.step);
        // Starts as a wrong letter: a check that stops before the class is known must set it to
        // zero, while a later failure still reports the class.
        char klas = 'x';
        EXPECT_EQ(IsShareTradableEx(session, c.share, klas), c.tradable);
        EXPECT_EQ(klas, c.klas);
        EXPECT_EQ(IsShareTradableS(c.session, c.share), c.tradable);
    }
    // The text form wants exactly one letter, not one byte: "Т" passes above, while two letters or
    // none are refused.
    EXPECT_FALSE(IsShareTradableS("AB", kWheat));
    EXPECT_FALSE(IsShareTradableS("ТА", kWheat));
    EXPECT_FALSE(IsShareTradableS("", kWheat));
    EXPECT_TRUE(ShareDatEndPassed(kSessionA, kEnded));
    // The end of kObject lies in the past as well, but for a trading object it does not count.
    EXPECT_FALSE(ShareDatEndPassed(kSessionA, kObject));
    EXPECT_FALSE(ShareDatEndPassed(kSessionA, kWheat));
}

TEST_F(ShareQueries, AnAuctionShareOfATableWithoutAuctionModeIsNotTradableAndLogged) {
    OpenSession();
    // Without the field an auction cannot be shown to have a mode, so the answer is no. The class
    // is still returned, and kWheat, which is in no auction, stays tradable.
    FillShares(Shares(false));
    char klas = 0;
    EXPECT_FALSE(IsShareTradableEx(kSessionA, kAucMode, klas));
    EXPECT_EQ(klas, 'g');
    EXPECT_EQ(log.Containing("нет поля auc_mode"), 1);
    EXPECT_TRUE(IsShareTradable(kSessionA, kWheat));
}

TEST_F(ShareQueries, FieldLookupsAndTheirNeutralAnswers) {
    // Before the session opens there is no store: the name is cleared instead of keeping its old
    // text, and the tax is 0.
    std::string mnem = "x";
    GetShareMnem(kSessionA, kWheat, mnem);
    EXPECT_EQ(mnem, "");
    EXPECT_EQ(GetShareNDS(kSessionA, kWheat), 0);
    OpenSession();
    FillShares(Shares());
    GetShareMnem(kSessionA, kWheat, mnem);
    EXPECT_EQ(mnem, "M_P");
    GetShareMnem(kSessionC, kWheat, mnem);
    EXPECT_EQ(mnem, "");
    EXPECT_EQ(GetShareKlas(kSessionA, kObject), 'o');
    EXPECT_EQ(GetShareKlas(kSessionA, kNoKlas), '\0');
    // The table holds 18 as a percentage; the function answers with the fraction.
    EXPECT_DOUBLE_EQ(GetShareNDS(kSessionA, kWheat), 0.18);
    EXPECT_EQ(GetShareLota(kSessionA, kComplexOne), 1);
    EXPECT_EQ(GetShareLota(kSessionA, "MSK-001-NOSUCH-Z01-U01"), 0);
    bool slot = false;
    std::string lots;
    EXPECT_TRUE(GetShareSlotLots(kSessionA, kComplex, slot, lots));
    EXPECT_TRUE(slot);
    EXPECT_EQ(lots, Lots({"10", "20"}));
    EXPECT_FALSE(GetShareSlotLots(kSessionA, "MSK-001-NOSUCH-Z01-U01", slot, lots));
}

TEST_F(ShareQueries, ComplexLotSpreads) {
    // Amounts are in ten-thousandths. The equal way adds the same part to each price: 90 is 0.009,
    // the prices sum to 0.006, and 0.003 / 3 adds 0.001 to each. If that makes the first negative,
    // the amount is split evenly: 0.003 / 3 = 0.001. The other way scales prices by their weight:
    // 1000000 is 100, 10 * 1 + 20 * 2 = 50, so prices double to 20 and 40, and 20 * 1 + 40 * 2 =
    // 100.
    const struct Case {
        const char* name;
        std::string lots;
        bool lotSizeOne;
        std::int64_t amount;
        std::string expect;
    } cases[] = {
        {"equal: difference shared", Lots({"0.001", "0.002", "0.003"}), true, 90, Short({"0.002", "0.003", "0.004"})},
        {"equal: first would go negative", Lots({"0", "0.01", "0.01"}), true, 30, Short({"0.001", "0.001", "0.001"})},
        {"equal: nothing to spread", Lots({"1", "2"}), true, 0, Short({"0", "0"})},
        {"weights: one positive lot", Lots({"0", "5"}), false, 70000, Short({"0", "7"})},
        {"weights: first takes the rest", "A" + kNb + "10" + kNb + "1" + kNb + kNb + "B" + kNb + "20" + kNb + "2",
         false, 1000000, Short({"20", "40"})},
        {"weights: negative amount", Lots({"1", "2"}), false, -5, Short({"0", "0"})},
        {"no lots", "", false, 10, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatLotsQuantity(c.lots, c.lotSizeOne, false, c.amount), c.expect) << c.name;
    // The long form prints a block for each lot with the spread number in place of the price, here
    // 0 and 7, and the lot's own quantity.
    EXPECT_EQ(
        FormatLotsQuantity(Lots({"0", "5"}), false, true, 70000),
        "————————\r\nL1\r\nЦена: 0\r\nКоличество: 1\r\n————————\r\nL2\r\nЦена: 7\r\nКоличество: 1\r\n————————\r\n");
}

TEST_F(ShareQueries, FormatLotQuantityChoosesTheSpreadByTheLotSize) {
    OpenSession();
    FillShares(Shares());
    std::string text = "x";
    // 12 over the prices 1, 2, 3 leaves 6 to share, so each gets 2 more; scaling by weight would
    // give 2, 4, 6.
    FormatLotQuantity(kSessionA, kComplexOne, false, 120000, text);
    EXPECT_EQ(text, Short({"3", "4", "5"}));
    // A lot size of 10 scales instead: 60 against 30 doubles 10 and 20. Equal shares would give 25
    // and 35.
    FormatLotQuantity(kSessionA, kComplex, false, 600000, text);
    EXPECT_EQ(text, Short({"20", "40"}));
    FormatLotQuantity(kSessionA, kWheat, false, 600000, text);
    EXPECT_EQ(text, "");
}

TEST_F(ShareQueries, QuoteCountsTakeCodesAsTheyAre) {
    OpenSession();
    auto cotir =
        AddTable("tor_tab_cotir", {{"session", ftString, 1}, {"share", ftString, 30}, {"tip_dop", ftString, 1}});
    const std::string quoted = "MSK-001-O'NEIL-Z01-U01";
    for (const auto& row : std::vector<std::vector<std::string>>{{"A", kWheat, "1"},
                                                                 {"A", kWheat, "6"},
                                                                 {"A", kWheat, "1"},
                                                                 {"A", kWheat, "2"},
                                                                 {"B", kWheat, "1"},
                                                                 {"A", quoted, "6"}})
        AddRow(*cotir->memoryTable, {row[0], row[1], row[2]});
    std::int32_t tip1 = -1, tip6 = -1;
    // The total counts quotes of every type, the type 2 row included; the two outputs count types
    // 1 and 6. The row of session B stays out.
    EXPECT_EQ(CountShareCotirs(kSessionA, kWheat, tip1, tip6), 4);
    EXPECT_EQ(tip1, 2);
    EXPECT_EQ(tip6, 1);
    EXPECT_EQ(CountShareCotirs(kSessionA, quoted, tip1, tip6), 1);
    EXPECT_EQ(tip6, 1);
    // The quotes in this text must be compared as characters of a code. Read as part of a
    // condition it would match rows or log an error.
    EXPECT_EQ(CountShareCotirs(kSessionA, "' OR ''='", tip1, tip6), 0);
    EXPECT_EQ(log.Containing("error"), 0);
}

TEST_F(ShareQueries, SessionLettersAreDistinctAndOrdered) {
    std::string letters = "x";
    GetSessionLetters(letters);
    EXPECT_EQ(letters, "");
    OpenSession();
    TClientDataSet& ds = Shares();
    // Repeated and out of order on purpose: each letter is expected once, Latin before Cyrillic.
    for (const char* s : {"Т", "B", "A", "B", "Т"}) AddShare(ds, s, kWheat, "g", Variant::Null(), "n");
    GetSessionLetters(letters);
    EXPECT_EQ(letters, "ABТ");
}

TEST_F(ShareQueries, TitlesAndTheDataModulesRows) {
    OpenSession();
    std::string title = "x";
    // No data module is registered yet, so the old title is cleared.
    GetShareTitle(kWheat, kSessionA, title);
    EXPECT_EQ(title, "");
    TdatmodTorgClient& m = Module();
    AddModuleShare(m, "A", kWheat, "ПШЕН", 1, true);
    AddModuleShare(m, "A", kObject, "ОБЪ", 1, false, "6");
    GetShareTitle(kWheat, kSessionA, title);
    EXPECT_EQ(title, std::string("A/") + kWheat + " @ ПШЕН,товар,3 класс,лот:10");
    // The names are appended because the source returns true. Empty ones keep their commas, so the
    // title ends in ", , ".
    SetShareCodeNamesSource([](const std::string&, TShareCodeNames& names) {
        names = {"Москва", "Базис", "", ""};
        return true;
    });
    GetShareTitle(kWheat, kSessionA, title);
    SetShareCodeNamesSource(nullptr);
    EXPECT_EQ(title, std::string("A/") + kWheat + " @ ПШЕН,товар,3 класс,лот:10 @ Москва, Базис, , ");
    // GetDataSetShareTitle reads the current row, so the cursor has to stand on kWheat first.
    m.cdsShares.First();
    std::string fromDataSet;
    GetDataSetShareTitle(&m.cdsShares, fromDataSet);
    EXPECT_EQ(fromDataSet, std::string("A/") + kWheat + " @ ПШЕН,товар,3 класс,лот:10");
    GetShareTitle("MSK-001-NOSUCH-Z01-U01", kSessionA, title);
    EXPECT_EQ(title, "");
    EXPECT_EQ(GetShareRazdel(kSessionA, kWheat), 'n');
    EXPECT_EQ(GetShareShowBroc(kSessionA, kObject), '6');
    EXPECT_TRUE(IsShareBrocVisible(kSessionA, kWheat));
    EXPECT_FALSE(IsShareBrocVisible(kSessionA, kObject));
    EXPECT_EQ(GetShareRazdel(kSessionC, kWheat), '\0');
    // An instrument of a Cyrillic session beside a Latin one of the same code.
    AddModuleShare(m, "Т", kWheat, "ПШЕН-Т", 1, false, "6");
    GetShareTitle(kWheat, kSessionCyr, title);
    EXPECT_EQ(title, std::string("Т/") + kWheat + " @ ПШЕН-Т,товар,3 класс,лот:10");
    EXPECT_EQ(GetShareShowBroc(kSessionCyr, kWheat), '6');
    // "Ф" and "Т" begin with the same byte; a comparison of first bytes would find the row just
    // added.
    EXPECT_EQ(GetShareShowBroc(torg_first_char("Ф"), kWheat), '\0');
}

TEST_F(ShareQueries, CopyShareDataCopiesOrFrees) {
    TShareData source;
    source.mnem = "ПШЕН";
    source.SetKlas('o');
    std::unique_ptr<TShareData> target;
    CopyShareData(&source, target, false);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->mnem, "ПШЕН");
    EXPECT_TRUE(target->is_object);
    const TShareData* before = target.get();
    CopyShareData(&source, target, false);
    // An existing target is filled in place, so pointers to it stay good; a null source frees it.
    EXPECT_EQ(target.get(), before);
    CopyShareData(nullptr, target, false);
    EXPECT_EQ(target, nullptr);
}

TEST_F(ShareQueries, DaySdelsFileHoldsTheOwnSharesInCodePage1251) {
    const std::string dir = ExportFolder();
    const std::string header = "<TICKER>;<VOL>;<HIGH>;<LOW>;<CLOSE>\r\n";
    std::string error = "x";
    ExportDaySdels(error);
    EXPECT_EQ(error, "");
    // Without a module, or with an empty own list, the export still succeeds and writes the header
    // alone.
    EXPECT_EQ(ReadBytes(dir + "DaySdels.exp"), header) << "no data module";
    TdatmodTorgClient& m = Module();
    ExportDaySdels(error);
    EXPECT_EQ(ReadBytes(dir + "DaySdels.exp"), header) << "no own shares";
    AddModuleShare(m, "A", kWheat, "ПШЕН", 3, true);
    AddModuleShare(m, "A", kObject, "NOTOWN", 1, false);
    // Longer than a usual name but within the 1200 characters of the field; it has to be exported
    // uncut.
    const std::string longMnem(1100, 'M');
    AddModuleShare(m, "B", kWheat, longMnem, 2.5, true);
    m.cdsShares.First();
    ExportDaySdels(error);
    EXPECT_EQ(error, "");
    // The line holds the name, quantity, highest, lowest and sum, rounded to four decimals:
    // 1234.56789 becomes 1234.5679. NOTOWN is absent because it is not in the own list.
    EXPECT_EQ(ReadBytes(dir + "DaySdels.exp"), header + "\xCF\xD8\xC5\xCD;3.0000;12.5000;10.0000;1234.5679\r\n" +
                                                   longMnem + ";2.5000;12.5000;10.0000;1234.5679\r\n");
    // The export goes through the same data set the windows show, so it has to return to the row
    // set by First().
    EXPECT_EQ(m.cdsShares.RecNo(), 1) << "the windows' current instrument stays";
}

// What stands in the file's place stays when the new file cannot take it: nothing half-written
// appears, and the user gets the one text.
TEST_F(ShareQueries, AFailedExportLeavesWhatWasThere) {
    const std::string dir = ExportFolder();
    // A folder with a file in it takes the export's name, so no file can be put in its place.
    std::filesystem::create_directories(dir + "DaySdels.exp");
    WriteBytes(dir + "DaySdels.exp/kept", "old");
    Module();
    AddModuleShare(*module, "A", kWheat, "ПШЕН", 3, true);
    std::string error;
    ExportDaySdels(error);
    EXPECT_EQ(error, "Не удалось создать файл экспорта сделок");
    EXPECT_EQ(ReadBytes(dir + "DaySdels.exp/kept"), "old");
    // The listing must show just that folder; a temporary file left by the failed export would
    // appear beside it.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"DaySdels.exp"}) << "no temporary file stays behind";
    EXPECT_EQ(log.Containing("ExportDaySdels"), 1);
}

}  // namespace
