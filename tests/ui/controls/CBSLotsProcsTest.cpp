/*
 * Checks the look-ups that turn an instrument's code into the names of its parts and its table row
 * into a full description, against reference lists and instruments built in memory. Ready opens
 * the session, then Spis fills the lists and Shares the instruments; tests change the state of
 * those tables to see answers disappear. Codes are measured in characters, and the lengths at
 * which plant and packing appear differ between the routines, which is why each has its own table
 * of cases. Results are mostly prefilled with "x", so that an answer of nothing has to be written
 * and not just left out.
 */
#include "ui/controls/CBSLotsProcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FormatSettings.h"
#include "platform/Currency.h"
#include "session/client/TTorgSessionValues.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/trading/CBSLotsTypes.h"
#include "session/trading/TShareData.h"
#include "tests/session/TorgFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/controls/TradeSession.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using torgfixtures::kGroup;

const std::string kNb = "\u00A0";
const TTorgChar kT = TTorgChar::Ascii('T');
const TTorgChar kCyrT = torg_first_char("Т");  // the Cyrillic letter, two bytes

// Structured codes by their length in characters: region, basis, goods, plant, packing.
const char* const k13 = "KRD-FCA-PSH30";
// Fourteen characters is the first length with a whole goods part: region in 1 to 3, basis in 5 to
// 7, goods in 9 to 14. In longer codes the plant takes 16 to 18 and the packing starts at 20.
const char* const k14 = "KRD-FCA-PSH301";
const char* const k21 = "KRD-FCA-PSH301-EL1-NA";
const char* const k22 = "KRD-FCA-PSH301-EL1-NAV";
const char* const k24 = "KRD-FCA-PSH301-EL1-MSH01";
const char* const kSkipped = "KVR-001-PSH301-EL1-NAV01";  // region and basis that name no place
const char* const kSkippedTrg = "TRG-TRG-PSH301-EL1-NAV01";
// Well formed at 24 characters, but none of its parts is in the lists; it separates "the code has
// the right form" from "a name was found".
const char* const kUnknown = "ZZZ-YYY-PSH301-QQQ-WWW01";
const char* const kComplex = "KRD-FCA-KOMPL1-EL1-NAV";
const char* const kFutures = "KRD-FCA-FUTUR1-EL1-NAV";
// Cyrillic codes: two bytes a letter, so that their bytes pass every threshold.
const char* const kCyr13 = "КРД-FCA-ПШЕН0";
// 21 characters but 32 bytes: a length taken in bytes would pass the limits of 22 and 24 and give
// a plant and a packing that the code is too short for.
const char* const kCyr21 = "КРД-FCA-ПШЕН01-ЭЛ1-НА";
const char* const kCyr22 = "КРД-FCA-ПШЕН01-ЭЛ1-НАВ";
const char* const kCyr24 = "КРД-FCA-ПШЕН01-ЭЛ1-НАВ01";

const char* const kLots = "A\u00A0100.5\u00A02\u00A0\u00A0B\u00A050";

// Adds two reference tables, a log recorder and the optional data module to the trade session. The
// tables are made on demand by Ready, not by SetUp.
class CBSLotsProcs : public TradeSession {
protected:
    // With a money factor of 1 the prices appear as stored; the test of the price range sets its
    // own factor.
    void SetUp() override {
        TradeSession::SetUp();
        TorgSessionValues().SetCen(1);
    }
    // The names source and the data module are reached through globals, so both are unhooked here,
    // before the fixture's members are destroyed; otherwise the module pointer would dangle. The
    // session values, changed by SetUp and by one test, go back last.
    void TearDown() override {
        SetShareCodeNamesSource(nullptr);
        set_torg_data_module(nullptr);
        TradeSession::TearDown();
        TorgSessionValues() = savedValues;
    }

    // The reference lists: names padded where the descriptions trim them, a list code and an
    // item code in lower case, an item without a name, and Cyrillic item codes.
    void Spis() {
        spis = AddTable("sys_tab_spis30", {{"spis", ftString, 4}, {"kod", ftString, 10}, {"name", ftString, 80}});
        // The first column picks the list: REGZ regions, BAZZ bases, ZAVZ plants, CUPA packings,
        // CDEP sections, CGRP groups, CUNT units, CREG the regions known by number. The code "01"
        // or "TRG" therefore means something only together with its list.
        for (const std::vector<Variant>& row : std::vector<std::vector<Variant>>{
                 {"REGZ", "KRD", "Краснодарский край"},
                 {"REGZ", "KVR", "Регион KVR"},
                 {"REGZ", "TRG", "Регион TRG"},
                 {"REGZ", "КРД", "Кубань"},
                 {"BAZZ", "FCA", " Франко-перевозчик "},
                 {"BAZZ", "001", "Базис 001"},
                 {"BAZZ", "TRG", "Базис TRG"},
                 {"ZAVZ", "EL1", "Элеватор № 1"},
                 {"ZAVZ", "ЭЛ1", "Элеватор Кубани"},
                 {"cupa", "NAV", "Навалом"},
                 {"CUPA", "msh", "В мешках"},
                 {"CUPA", "НАВ", "Навалом, кир."},
                 {"CDEP", "01", "Зерновые "},
                 {"CGRP", "0101", "Пшеница"},
                 {"CUNT", "T", "тонна"},
                 {"CUNT", "X", Variant::Null()},
                 {"CREG", "23", "Краснодарский край, код 23"},
             }) {
            TClientDataSet& ds = *spis->memoryTable;
            ds.Append();
            // Values go in by position, so a row must keep the order list, code, name.
            for (int i = 0; i < 3; ++i) ds.Fields(i).SetValue(row[static_cast<std::size_t>(i)]);
            ds.Post();
        }
    }

    // One row for each form of code, in two sessions whose letters look alike: the Latin T and the
    // Cyrillic Т. Only the complex instrument has the slot flag and a lots text, and only the
    // futures one has class "f".
    void Shares() {
        shares = AddTable("tor_tab_share", {{"session", ftString, 1},
                                            {"share", ftString, 30},
                                            {"name", ftString, 60},
                                            {"c_descr", ftString, 200},
                                            {"c_section", ftString, 4},
                                            {"c_group", ftString, 4},
                                            {"c_unit", ftString, 4},
                                            {"min_sum", ftCurrency},
                                            {"max_sum", ftCurrency},
                                            {"c_chag", ftFloat},
                                            {"valut", ftString, 3},
                                            {"sha_klas", ftString, 1},
                                            {"slot", ftBoolean},
                                            {"lots", ftString, 200}});
        for (const char* code : {k13, k14, k21, k22, k24, kSkipped, kSkippedTrg, kUnknown})
            Share("T", code, "t", false, Variant::Null());
        // The session here is the Cyrillic letter; under the Latin one these codes must not be
        // found.
        Share("Т", kCyr13, "t", false, Variant::Null());
        Share("Т", kCyr21, "t", false, Variant::Null());
        Share("Т", kCyr22, "t", false, Variant::Null());
        Share("T", kComplex, "t", true, kLots);
        Share("T", kFutures, "f", false, Variant::Null());
    }

    // The name and the description are padded with blanks to show the trimming. The unknown code
    // gets section "99", which the list lacks, and unit "X", whose name is null. Currency keeps
    // four decimals, so the raw 165000700 is 16500.07.
    void Share(const char* session, const char* code, const char* klas, bool slot, const Variant& lots) {
        const bool unknown = std::string(code) == kUnknown;
        AddRow(*shares->memoryTable, {session, code, std::string(" Товар ") + code + " ", " ГОСТ 9353 ",
                                      unknown ? "99" : "01", "0101", unknown ? "X" : "T", Currency::FromInt(14000),
                                      Currency::FromRaw(165000700), 50.0, "RUB", klas, slot, lots});
    }

    // Called by the tests themselves, because two of them first ask for answers while no store is
    // open.
    void Ready() {
        OpenSession();
        Spis();
        Shares();
    }

    LogLines log;
    // Copied when the fixture is constructed, so before SetUp changes the money factor.
    TTorgSessionValues savedValues = TorgSessionValues();
    // Kept so that a test can close a table or change its state after the look-ups have worked
    // once.
    std::shared_ptr<Td_table_description> spis, shares;
    // Owned here, while the global set by set_torg_data_module only points to it; stays empty
    // except in the test of the base goods.
    std::unique_ptr<TdatmodTorgClient> module;
};

// Fourteen characters give region, basis and goods; plant and packing come only from 24. The
// packing is three characters long, so "MSH01" gives "MSH". A shorter code returns false and
// clears all five parts.
TEST_F(CBSLotsProcs, CodePartsAreCutByCharacters) {
    const struct Case {
        const char* code;
        bool structured;
        TShareCodeParts parts;
    } cases[] = {
        {k13, false, {}},
        {k14, true, {"KRD", "FCA", "PSH301", "", ""}},
        {k22, true, {"KRD", "FCA", "PSH301", "", ""}},  // plant and packing need 24 here
        {k24, true, {"KRD", "FCA", "PSH301", "EL1", "MSH"}},
        {kCyr13, false, {}},
        {kCyr22, true, {"КРД", "FCA", "ПШЕН01", "", ""}},
        {kCyr24, true, {"КРД", "FCA", "ПШЕН01", "ЭЛ1", "НАВ"}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TShareCodeParts parts{"x", "x", "x", "x", "x"};
        EXPECT_EQ(ShareCodeParts(c.code, parts), c.structured);
        EXPECT_EQ(parts.region, c.parts.region);
        EXPECT_EQ(parts.basis, c.parts.basis);
        EXPECT_EQ(parts.goods, c.parts.goods);
        EXPECT_EQ(parts.plant, c.parts.plant);
        EXPECT_EQ(parts.packing, c.parts.packing);
    }
}

// A single-part look-up needs only its own characters: 13 are enough for the region and the basis,
// 21 for the plant, 22 for the packing. The combined ShareCodeNames is stricter: nothing below 14,
// region and basis from 14, all four from 24. Names keep their blanks here, as in "
// Франко-перевозчик ".
TEST_F(CBSLotsProcs, SinglePartLookUpsAndTheCodesNames) {
    Ready();
    const struct Case {
        const char* code;
        const char* region;
        const char* basis;
        const char* zavod;
        const char* upack;
        // Tells that the code has the structured form, not that a name was found: the unknown code
        // gives true with four empty names.
        bool named;
        TShareCodeNames names;
    } cases[] = {
        {k13, "Краснодарский край", " Франко-перевозчик ", "", "", false, {}},
        {k14,
         "Краснодарский край",
         " Франко-перевозчик ",
         "",
         "",
         true,
         {"Краснодарский край", " Франко-перевозчик ", "", ""}},
        {k21,
         "Краснодарский край",
         " Франко-перевозчик ",
         "Элеватор № 1",
         "",
         true,
         {"Краснодарский край", " Франко-перевозчик ", "", ""}},
        {k22,
         "Краснодарский край",
         " Франко-перевозчик ",
         "Элеватор № 1",
         "Навалом",
         true,
         {"Краснодарский край", " Франко-перевозчик ", "", ""}},
        {k24,
         "Краснодарский край",
         " Франко-перевозчик ",
         "Элеватор № 1",
         "В мешках",
         true,
         {"Краснодарский край", " Франко-перевозчик ", "Элеватор № 1", "В мешках"}},
        {kSkipped, "", "", "Элеватор № 1", "Навалом", true, {"", "", "Элеватор № 1", "Навалом"}},
        {kSkippedTrg, "", "", "Элеватор № 1", "Навалом", true, {"", "", "Элеватор № 1", "Навалом"}},
        {kUnknown, "", "", "", "", true, {}},
        {kCyr13, "Кубань", " Франко-перевозчик ", "", "", false, {}},
        {kCyr21,
         "Кубань",
         " Франко-перевозчик ",
         "Элеватор Кубани",
         "",
         true,
         {"Кубань", " Франко-перевозчик ", "", ""}},
        {kCyr24,
         "Кубань",
         " Франко-перевозчик ",
         "Элеватор Кубани",
         "Навалом, кир.",
         true,
         {"Кубань", " Франко-перевозчик ", "Элеватор Кубани", "Навалом, кир."}},
        {"KR", "", "", "", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The regions KVR and TRG and the bases 001 and TRG are in the lists, yet these look-ups
        // answer them with nothing. The packing of k24 is found although its list row holds "msh",
        // so case does not matter here.
        EXPECT_EQ(SpisRegionName(c.code), c.region);
        EXPECT_EQ(SpisBasisName(c.code), c.basis);
        EXPECT_EQ(SpisZavodName(c.code), c.zavod);
        EXPECT_EQ(SpisUpackName(c.code), c.upack);
        TShareCodeNames names{"x", "x", "x", "x"};
        EXPECT_EQ(ShareCodeNames(c.code, names), c.named);
        EXPECT_EQ(names.region, c.names.region);
        EXPECT_EQ(names.basis, c.names.basis);
        EXPECT_EQ(names.plant, c.names.plant);
        EXPECT_EQ(names.packing, c.names.packing);
    }
    // Takes the code of a region itself, not an instrument's code, and reads the CREG list; "KRD"
    // exists only under REGZ.
    EXPECT_EQ(SpisCRegName("23"), "Краснодарский край, код 23");
    EXPECT_EQ(SpisCRegName("KRD"), "") << "a region of the other list";
    EXPECT_EQ(SpisCRegName(""), "");
}

// Unlike the single-part look-ups, a description starts from the instrument's row and trims every
// text it gives. Plant and packing appear from 22 characters, not 24, so k22 has both here while
// ShareCodeNames gives neither.
TEST_F(CBSLotsProcs, DescriptionsNameEveryPlaceFromTheInstrumentsRow) {
    Ready();
    TShareDescr d;
    ShareDescr(kT, k22, false, d);
    // Lowest price, highest price, step and currency: whole prices lose their decimals, while the
    // step of 50 keeps two.
    EXPECT_EQ(d.cen, "14000 — 16500.07 / 50.00 RUB");
    EXPECT_EQ(d.unit, "тонна");
    EXPECT_EQ(d.descr, "ГОСТ 9353");
    EXPECT_EQ(d.name, std::string("Товар ") + k22);
    EXPECT_EQ(d.group, "Пшеница");
    EXPECT_EQ(d.section, "Зерновые");
    EXPECT_EQ(d.upack, "Навалом");
    EXPECT_EQ(d.zavod, "Элеватор № 1");
    EXPECT_EQ(d.basis, "Франко-перевозчик");
    EXPECT_EQ(d.region, "Краснодарский край");
    EXPECT_TRUE(d.klas.is('t'));
    // The same record is filled again, so the class must change from "t" to "f".
    ShareDescr(kT, kFutures, false, d);
    EXPECT_TRUE(d.klas.is('f'));

    // A row alone is not enough: k13 is in the table, but its 13 characters give an empty
    // description. The session letter is found in either case, so "t" reaches the rows of "T".
    const struct Case {
        TTorgChar session;
        const char* code;
        bool found;
        TShareCodeNames places;
    } cases[] = {
        {kT, k13, false, {}},
        {kT, k14, true, {"Краснодарский край", "Франко-перевозчик", "", ""}},
        {kT, k21, true, {"Краснодарский край", "Франко-перевозчик", "", ""}},  // plant and packing need 22 here
        {kT, k22, true, {"Краснодарский край", "Франко-перевозчик", "Элеватор № 1", "Навалом"}},
        {kT, k24, true, {"Краснодарский край", "Франко-перевозчик", "Элеватор № 1", "В мешках"}},
        // The descriptions name a region and a basis that the single-part look-ups skip.
        {kT, kSkipped, true, {"Регион KVR", "Базис 001", "Элеватор № 1", "Навалом"}},
        {kT, kSkippedTrg, true, {"Регион TRG", "Базис TRG", "Элеватор № 1", "Навалом"}},
        {kT, kUnknown, true, {}},
        {TTorgChar::Ascii('t'), k22, true, {"Краснодарский край", "Франко-перевозчик", "Элеватор № 1", "Навалом"}},
        {kT, "KRD-FCA-NETTAK-EL1-NAV", false, {}},
        {TTorgChar::Ascii('#'), k22, false, {}},
        {TTorgChar(), k22, false, {}},
        {kCyrT, kCyr13, false, {}},
        {kCyrT, kCyr21, true, {"Кубань", "Франко-перевозчик", "", ""}},
        {kCyrT, kCyr22, true, {"Кубань", "Франко-перевозчик", "Элеватор Кубани", "Навалом, кир."}},
        {kT, kCyr22, false, {}},  // the Latin letter is another session
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session.str() + " " + c.code);
        ShareDescr(c.session, c.code, true, d);
        // The name and the price text are filled for every row of these instruments, so their
        // being empty shows that nothing was found.
        EXPECT_EQ(d.name.empty(), !c.found);
        EXPECT_EQ(d.cen.empty(), !c.found);
        EXPECT_EQ(d.region, c.places.region);
        EXPECT_EQ(d.basis, c.places.basis);
        EXPECT_EQ(d.zavod, c.places.plant);
        EXPECT_EQ(d.upack, c.places.packing);
        // The parts routine must give the same four places as the full description, or clear them
        // when there is no row.
        TShareCodeNames parts{"x", "x", "x", "x"};
        ShareDescrParts(c.session, c.code, parts);
        EXPECT_EQ(parts.region, c.places.region);
        EXPECT_EQ(parts.basis, c.places.basis);
        EXPECT_EQ(parts.plant, c.places.plant);
        EXPECT_EQ(parts.packing, c.places.packing);
        EXPECT_EQ(ShareObjDescr(c.session, c.code), c.found ? "ГОСТ 9353" : "");
    }
    ShareDescr(kT, kUnknown, false, d);
    EXPECT_EQ(d.section, "") << "a section the list lacks";
    EXPECT_EQ(d.unit, "") << "a unit without a name";
    // Codes missing from the lists and a null name are ordinary data and must not be logged as
    // errors.
    EXPECT_EQ(log.Containing("error"), 0);
}

// The stored money is divided by the factor: 14000 / 100 is 140, 16500.07 / 100 is 165.0007 and
// the step 50 / 100 is 0.50. The comma set as the decimal separator must not reach the text.
TEST_F(CBSLotsProcs, ThePriceRangeIsInTheMoneyFactorWithADot) {
    Ready();
    TorgSessionValues().SetCen(100);
    const char previous = FormatDecimalSeparator();
    SetFormatDecimalSeparator(',');
    TShareDescr d;
    ShareDescr(kT, k22, false, d);
    // The separator is global to the process, so it is put back as soon as the text is made.
    SetFormatDecimalSeparator(previous);
    EXPECT_EQ(d.cen, "140 — 165.0007 / 0.50 RUB");
}

// The third argument asks for the structure, but it is added only where the instrument has a
// complex lot: k22 gives the plain description even with true.
TEST_F(CBSLotsProcs, TheComplexLotsStructureFollowsTheDescriptionWhenAskedFor) {
    Ready();
    TShareDescr d;
    ShareDescr(kT, kComplex, true, d);
    EXPECT_EQ(d.descr, "ГОСТ 9353\r\n\r\nСтруктура сложного лота\r\n" + CBSLotsText(kLots));
    // The expected text above is built with CBSLotsText itself, so this line makes sure that it
    // really contains the price of the first lot.
    EXPECT_NE(d.descr.find("Цена: 100.5"), std::string::npos) << d.descr;
    ShareDescr(kT, kComplex, false, d);
    EXPECT_EQ(d.descr, "ГОСТ 9353");
    ShareDescr(kT, k22, true, d);
    EXPECT_EQ(d.descr, "ГОСТ 9353") << "an instrument without a complex lot";
    EXPECT_EQ(ShareObjDescr(kT, kComplex), "ГОСТ 9353");
}

// Session and code are read from the data set's current row, and the description then comes from
// the instruments table. Both result types, the full record and the texts alone, go through the
// same steps.
TEST_F(CBSLotsProcs, DescriptionsOfADataSetsCurrentRow) {
    Ready();
    auto rows = NewDataSet({{"session", ftString, 1}, {"share", ftString, 30}});
    AddRow(*rows, {"T", k22});
    AddRow(*rows, {"Т", kCyr22});
    // The cursor is set to the Latin row explicitly, so the check does not depend on where the
    // appends left it.
    rows->First();
    TShareDescr d;
    ShareDescrFromDataSet(rows.get(), false, d);
    EXPECT_EQ(d.region, "Краснодарский край");
    EXPECT_TRUE(d.klas.is('t'));
    rows->Next();
    TShareDescrTexts texts;
    ShareDescrFromDataSet(rows.get(), false, texts);
    EXPECT_EQ(texts.region, "Кубань");
    EXPECT_EQ(texts.upack, "Навалом, кир.");

    auto noSession = NewDataSet({{"share", ftString, 30}});
    AddRow(*noSession, {k22});
    auto empty = NewDataSet({{"session", ftString, 1}, {"share", ftString, 30}});
    // A set without the session field, a set without rows and no set at all must each clear the
    // result. The cast is needed because a braced list in a range loop must have elements of one
    // type, and a bare nullptr has another.
    for (TClientDataSet* ds : {noSession.get(), empty.get(), static_cast<TClientDataSet*>(nullptr)}) {
        // Set again on every pass; otherwise the second and third sets would pass on what the
        // first had cleared.
        d.region = texts.region = "x";
        ShareDescrFromDataSet(ds, true, d);
        ShareDescrFromDataSet(ds, true, texts);
        EXPECT_EQ(d.region, "");
        EXPECT_EQ(texts.region, "");
    }
}

// Each routine gives nothing while the store, the main window or a table is missing.
TEST_F(CBSLotsProcs, EveryAnswerIsEmptyUntilTheTablesAreReady) {
    // Repeats the same questions for each missing piece. With listsMissing false it stops after
    // the descriptions, since the look-ups by code alone can still answer from the lists.
    const auto expectEmpty = [](const std::string& when, bool listsMissing) {
        SCOPED_TRACE(when);
        TShareDescr d;
        d.name = d.region = "x";
        ShareDescr(kT, k24, true, d);
        EXPECT_EQ(d.name, "");
        EXPECT_EQ(d.region, "");
        EXPECT_TRUE(d.klas.empty());
        EXPECT_EQ(ShareObjDescr(kT, k24), "");
        TShareCodeNames names{"x", "x", "x", "x"};
        ShareDescrParts(kT, k24, names);
        EXPECT_EQ(names.region, "");
        EXPECT_EQ(names.plant, "");
        if (!listsMissing) return;
        names = {"x", "x", "x", "x"};
        EXPECT_FALSE(ShareCodeNames(k24, names));
        EXPECT_EQ(names.region, "");
        EXPECT_EQ(SpisRegionName(k24), "");
        EXPECT_EQ(SpisBasisName(k24), "");
        EXPECT_EQ(SpisZavodName(k24), "");
        EXPECT_EQ(SpisUpackName(k24), "");
        EXPECT_EQ(SpisCRegName("23"), "");
    };
    expectEmpty("no store", true);
    Ready();
    mainWindow.reset();
    expectEmpty("no main window", true);
    // The window returns before the next step, so that each check has a single cause.
    mainWindow.emplace();
    // The rows are still there; the state alone must keep the descriptions from reading a table
    // that is being loaded.
    shares->state.store(TTableState::Loading);
    expectEmpty("the instruments loading", false);
    EXPECT_EQ(SpisRegionName(k24), "Краснодарский край") << "the lists alone answer";
    shares->state.store(TTableState::Active);
    // The instruments are active again, yet the descriptions stay empty, even the name that comes
    // from the row itself: they need both tables.
    spis->memoryTable->Close();
    expectEmpty("the lists closed", true);
    TShareCodeParts parts;
    EXPECT_TRUE(ShareCodeParts(k24, parts)) << "the code alone needs no table";
}

// Base goods are read from a data set of the data module, not from the store, but an open store is
// still required. The code must match in full and in case, while the section, group and unit names
// come from the lists.
TEST_F(CBSLotsProcs, BaseGoodsAreFoundByTheirExactCode) {
    module = std::make_unique<TdatmodTorgClient>();
    set_torg_data_module(module.get());
    TClientDataSet& bases = module->adoBaseShares;
    for (const FieldSpec& f : std::initializer_list<FieldSpec>{{"c_section", ftString, 4},
                                                               {"c_group", ftString, 4},
                                                               {"share", ftString, 14},
                                                               {"name", ftString, 60},
                                                               {"c_descr", ftString, 200},
                                                               {"c_unit", ftString, 4}})
        bases.FieldDefs().Add(f.name, f.type, f.size);
    // Creates the set from the definitions added above, so they have to be complete by now; rows
    // can be added only afterwards.
    bases.CreateDataSet();
    AddRow(bases, {"01", "0101", "DEMO0001PSH301", " Пшеница 3 кл. ", " ГОСТ ", "T"});
    AddRow(bases, {"01", "grp9", "DEMO0001YACH01", "Ячмень", Variant::Null(), "t"});
    TBaseShareDescr d;
    EXPECT_FALSE(BaseShareDescr("DEMO0001PSH301", d)) << "no store";
    Ready();
    // Puts the cursor on row 1, so that the check after the loop can tell whether finding the
    // second row moved it.
    bases.First();
    const struct Case {
        const char* code;
        bool found;
        TBaseShareDescr descr;
    } cases[] = {
        {"DEMO0001PSH301", true, {"Пшеница 3 кл.", "ГОСТ", "Зерновые", "Пшеница", "тонна"}},
        // Codes of the lists compare exactly here: "t" is not the unit "T".
        {"DEMO0001YACH01", true, {"Ячмень", "", "Зерновые", "", ""}},
        {"demo0001psh301", false, {}},
        {"DEMO0001PSH30", false, {}},
        {"DEMO0001PSH3011", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Filled anew for each case, so that a code that is not found has to clear all five texts.
        d = {"x", "x", "x", "x", "x"};
        EXPECT_EQ(BaseShareDescr(c.code, d), c.found);
        EXPECT_EQ(d.name, c.descr.name);
        EXPECT_EQ(d.descr, c.descr.descr);
        EXPECT_EQ(d.section, c.descr.section);
        EXPECT_EQ(d.group, c.descr.group);
        EXPECT_EQ(d.unit, c.descr.unit);
    }
    EXPECT_EQ(bases.RecNo(), 1) << "the windows' row of the base goods stays";
    // With the lists closed the row is still found and only the list names are empty, unlike
    // ShareDescr, which then gives nothing at all.
    spis->memoryTable->Close();
    EXPECT_TRUE(BaseShareDescr("DEMO0001PSH301", d)) << "found, whatever the names give";
    EXPECT_EQ(d.name, "Пшеница 3 кл.");
    EXPECT_EQ(d.section, "");
}

// TShareData gets the names through a source that has to be set first, and joins them with ", ".
// Only the code counts: "KRD-001-PSH301-EL1-NAV01" is not among the instruments and still gives
// its names.
TEST_F(CBSLotsProcs, TheDescriptorsCodePartsComeFromTheCodesNames) {
    Ready();
    SetShareCodeNamesSource(ShareCodeNames);
    // An empty name keeps its separators as long as the region or the basis has one: k22, too
    // short for plant and packing, ends in ", , ". The names are not trimmed, which explains the
    // doubled blank before the basis.
    const struct Case {
        const char* code;
        const char* parts;
    } cases[] = {
        {"KRD-001-PSH301-EL1-NAV01", "Краснодарский край, , Элеватор № 1, Навалом"},  // a skipped basis
        {kSkipped, "Элеватор № 1, Навалом"},  // nothing before the plant: no separator
        {k22, "Краснодарский край,  Франко-перевозчик , , "},
        {k13, ""},
    };
    for (const Case& c : cases) {
        TShareData data;
        data.share = c.code;
        EXPECT_EQ(data.GetCodeParts(), c.parts) << c.code;
    }
}

}  // namespace
