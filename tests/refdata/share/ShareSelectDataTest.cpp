// The instruments filter and the row rules of the instruments window: which rows the filter lets
// through, expiry, tradability, the side of a new order, the row colours' precedence, and the
// filter file.
#include "refdata/share/ShareSelectData.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "foundation/SDSIniFiles.h"
#include "refdata/share/ShareList.h"

namespace {

// A structured code: region KRD, basis 001, goods 000123, plant ZV1, packing MES.
constexpr const char* kCode = "KRD/001/000123/ZV1/MES01";

// The starting row passes when nothing is asked of it: class "t" is no trading object, and its one
// deal satisfies activeOnly. Each case changes just what it tests.
TShareRow Row(const char* share = kCode) {
    TShareRow r;
    r.session = "T";
    r.share = share;
    r.sha_klas = "t";
    r.c_section = "1";
    r.c_group = "12";
    r.razdel_torg = "n";
    r.kol_sdel = 1;
    return r;
}

// Mode 0 applies the criteria in all, mode 1 those in own. Every criterion starts switched off.
TShareSelectData Active(int mode = 0) {
    TShareSelectData d;
    d.active = true;
    d.mode = mode;
    return d;
}

// The last three values of a case are activeOnly, sectionZ and the expected answer. Pairs of cases
// differ in one thing, so a failure points at one rule.
TEST(ShareFilter, DecisionTable) {
    const struct Case {
        const char* name;
        TShareRow row;
        TShareSelectData filter;
        bool activeOnly, sectionZ, passes;
    } cases[] = {
        {"inactive filter lets a row through", Row(), {}, false, false, true},
        {"a trading object never",
         [] {
             auto r = Row();
             // The class is checked even though the filter is inactive, so switching the filter
             // off does not bring trading objects back.
             r.sha_klas = "o";
             return r;
         }(),
         {},
         false,
         false,
         false},
        {"active filter wants a structured code", Row("PSH4"), Active(), false, false, false},
        {"region matches", Row(),
         [] {
             auto d = Active();
             // The region is the first part of the code, KRD in KRD/001/000123/ZV1/MES01.
             d.all[scRegion] = {true, "KRD"};
             return d;
         }(),
         false, false, true},
        {"region differs", Row(),
         [] {
             auto d = Active();
             d.all[scRegion] = {true, "MSK"};
             return d;
         }(),
         false, false, false},
        {"a region of the wrong length is ignored", Row(),
         [] {
             auto d = Active();
             // A region has three characters, so "MS" can't be a whole one. It is treated as not
             // given, and the KRD row passes although it would match no such region.
             d.all[scRegion] = {true, "MS"};
             return d;
         }(),
         false, false, true},
        {"a criterion switched off is ignored", Row(),
         [] {
             auto d = Active();
             // MSK would refuse the row; the false in front makes the value count for nothing.
             d.all[scRegion] = {false, "MSK"};
             return d;
         }(),
         false, false, true},
        {"goods code", Row(),
         [] {
             auto d = Active();
             // The row's goods part is 000123, so one differing digit is enough to hide it.
             d.all[scShare] = {true, "000124"};
             return d;
         }(),
         false, false, false},
        {"plant and packing", Row(),
         [] {
             auto d = Active();
             d.all[scZavod] = {true, "ZV1"};
             // The row's last part is MES01 and still matches MES: the first three characters are
             // compared, and what follows them is ignored.
             d.all[scUpack] = {true, "MES"};
             return d;
         }(),
         false, false, true},
        {"section and group", Row(),
         [] {
             auto d = Active();
             d.all[scCSection] = {true, "1"};
             // The section matches, but the row's group is 12. One failed criterion hides the row,
             // whatever the others say.
             d.all[scCGroup] = {true, "13"};
             return d;
         }(),
         false, false, false},
        {"own mode hides a row outside the own list", Row(), Active(1), false, false, false},
        {"own mode shows an own row",
         [] {
             auto r = Row();
             // own is what mode 1 asks for first; the case before has the same filter and is
             // refused because the flag is not set.
             r.own = true;
             return r;
         }(),
         Active(1), false, false, true},
        {"own mode ignores the goods code",
         [] {
             auto r = Row();
             r.own = true;
             return r;
         }(),
         [] {
             auto d = Active(1);
             // No part of the code is 999999, so the row would be hidden if the goods code counted
             // in this mode. Being in the own list already settles the goods.
             d.own[scShare] = {true, "999999"};
             return d;
         }(),
         false, false, true},
        {"own mode applies its own region",
         [] {
             auto r = Row();
             r.own = true;
             return r;
         }(),
         [] {
             auto d = Active(1);
             // Region, unlike the goods code, does count in own mode: KRD is not MSK, so even an
             // own row is hidden.
             d.own[scRegion] = {true, "MSK"};
             return d;
         }(),
         false, false, false},
        {"all mode ignores the own list's criteria", Row(),
         [] {
             auto d = Active(0);
             // The counterpart of the case before: the same criterion in own has no effect while
             // mode is 0.
             d.own[scRegion] = {true, "MSK"};
             return d;
         }(),
         false, false, true},
        {"session letter allowed", Row(),
         [] {
             auto d = Active();
             // The text is a set of letters, and the row passes when its session is one of them.
             d.session = {true, "ТT"};
             return d;
         }(),
         false, false, true},
        {"session letter not allowed", Row(),
         [] {
             auto d = Active();
             d.session = {true, "A"};
             return d;
         }(),
         false, false, false},
        {"an empty session text hides every row", Row(),
         [] {
             auto d = Active();
             d.session = {true, ""};
             return d;
         }(),
         false, false, false},
        {"active only hides a row without quotes or deals",
         [] {
             auto r = Row();
             // Row() sets one deal, so it has to be taken away here; with no quote either, nothing
             // marks the row as active.
             r.kol_sdel = 0;
             return r;
         }(),
         {},
         true,
         false,
         false},
        {"active only keeps a row with deals alone", Row(), {}, true, false, true},
        {"active only keeps a row with a sale quote",
         [] {
             auto r = Row();
             r.kol_sdel = 0;
             // One sale quote is enough without a deal, as one deal is enough without a quote in
             // the case before.
             r.cot_s_sum = 5;
             return r;
         }(),
         {},
         true,
         false,
         true},
        {"the non-competitive chooser wants section z", Row(), {}, false, true, false},
        {"section z passes there",
         [] {
             auto r = Row();
             // The section condition works without an active filter; the default "n" is refused in
             // the case before.
             r.razdel_torg = "z";
             return r;
         }(),
         {},
         false,
         true,
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareRowPasses(c.row, c.filter, c.activeOnly, c.sectionZ), c.passes) << c.name;
}

TEST(ShareRules, ExpiredTradableAndTheSideOfANewOrder) {
    // Noon, not midnight, so an end date of the same day lies in the past. An instrument ending on
    // the 14th is thus expired for the whole of the 14th.
    const TDateTime today = EncodeDate(2026, 12, 14) + 0.5;
    const TDateTime tomorrow = EncodeDate(2026, 12, 15);
    // An end date of 0 means there is none. Class "t" then never expires, while for the trading
    // object below the same 0 counts as expired.
    EXPECT_FALSE(ShareIsExpired(true, "t", 0, today)) << "no end date";
    EXPECT_FALSE(ShareIsExpired(true, "t", tomorrow, today));
    EXPECT_TRUE(ShareIsExpired(true, "t", EncodeDate(2026, 12, 14), today)) << "ends today";
    EXPECT_TRUE(ShareIsExpired(true, "o", 0, today)) << "a trading object without end date";
    EXPECT_FALSE(ShareIsExpired(true, "o", tomorrow, today));
    // Without a class field the end date is not looked at: tomorrow would otherwise still be
    // valid.
    EXPECT_TRUE(ShareIsExpired(false, "", tomorrow, today)) << "no class field";

    EXPECT_TRUE(ShareIsTradable("n", true));
    EXPECT_FALSE(ShareIsTradable("u", true));
    EXPECT_FALSE(ShareIsTradable("v", true));
    // The flag decides for sections "u" and "v": with true they are refused, with false "u" passes
    // like the rest.
    EXPECT_TRUE(ShareIsTradable("u", false));

    // In "u" an emitter flag of 0 gives a buy and 1 a sale; in "v" it is the other way round. The
    // two other sections listed give a sale with either value tried.
    const struct {
        const char* razdel;
        int brEmit;
        char side;
    } sides[] = {{"u", 0, 'b'}, {"u", 1, 's'}, {"v", 1, 'b'}, {"v", 0, 's'}, {"n", 0, 's'}, {"z", 1, 's'}};
    for (const auto& s : sides) EXPECT_EQ(ShareNewOrderSide(s.razdel, s.brEmit), s.side) << s.razdel << s.brEmit;
}

TEST(ShareRules, RowColourPrecedence) {
    const TDateTime now = EncodeDate(2026, 12, 14) + 0.5;
    // A TDateTime counts days, so 10.0 / 24 / 60 is ten minutes and 2.0 / 24 is two hours. Against
    // the limit of 60 passed below, the first change is recent and the second, at 120 minutes, is
    // too old.
    const TDateTime recent = now - 10.0 / 24 / 60;
    const TDateTime old = now - 2.0 / 24;
    const struct Case {
        const char* name;
        // Fields not named in an initializer keep their defaults, so a case lists just the values
        // that matter. A fall is summt1 below summt, 1 after 2; a rise is the reverse.
        TShareRowPrices row;
        // -1 in both places means no colour of its own. Cases with several reasons fix the order:
        // blocked beats a quote, and a quote outside the range beats a recent change. In the last
        // case the deal at 1 is below min_sum 2 and wins over the buy quote 9 above max_sum 5.
        std::pair<int, int> colours;
    } cases[] = {
        {"nothing to tell", {}, {-1, -1}},
        {"blocked wins over everything",
         {.blocked = true, .summt = 2, .summt1 = 1, .datt = recent, .cot_b_sum = 9, .max_sum = 5},
         {4, -2}},
        {"a recent fall", {.summt = 2, .summt1 = 1, .datt = recent}, {0, 2}},
        {"a recent rise", {.summt = 1, .summt1 = 2, .datt = recent}, {1, 3}},
        {"an old change tells nothing", {.summt = 1, .summt1 = 2, .datt = old}, {-1, -1}},
        {"a buy quote above the range wins over a change",
         {.summt = 2, .summt1 = 1, .datt = recent, .cot_b_sum = 9, .max_sum = 5, .min_sum = 1},
         {5, 6}},
        {"a sale quote below the range", {.cot_s_sum = 1, .max_sum = 9, .min_sum = 2}, {7, 8}},
        {"a deal below the range wins over a buy quote above it",
         {.cot_b_sum = 9, .max_sum = 5, .min_sum = 2, .sdel_max = 1},
         {7, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(ShareRowColourIndexes(c.row, now, 60), c.colours) << c.name;
}

TEST(ShareFilterFile, RoundTripDropsTheOldSectionAndReadsABadModeAsAll) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("SHARE.INI").toStdString();
    {
        // The inner block closes the stream, so the text is on disk before it is loaded.
        std::ofstream out(file);
        out << "[COMMON]\nActive=1\nMode=5\n[ONE]\nUseRegion=1\nRegion=MSK\nKeep=1\n";
    }
    TShareSelectData read;
    LoadShareSelectData(file, read);
    EXPECT_TRUE(read.active);
    // The file says 5, which is no known mode, so it is read as 0; Active from the same section is
    // still taken.
    EXPECT_EQ(read.mode, 0);

    // Saved over the same file on purpose: its [ONE] section has to be there for the checks at the
    // end.
    TShareSelectData data = Active(1);
    data.session = {true, "TО"};
    data.all[scShare] = {true, "000123"};
    // Switched off but with a value: the "12" must survive the round trip too, so that the
    // criterion can be switched on again later.
    data.all[scCGroup] = {false, "12"};
    data.own[scRegion] = {true, "KRD"};
    // ASSERT stops the test here, since after a failed save the checks below would read the old
    // file.
    ASSERT_TRUE(SaveShareSelectData(file, data));
    TShareSelectData back;
    LoadShareSelectData(file, back);
    EXPECT_EQ(back, data);
    // Opened after the save, so it sees the new contents. The default "-" stands for a missing
    // key: Region and UseRegion were in the file before and must now be gone.
    TSDS_MemIniFile ini(file);
    EXPECT_EQ(ini.ReadString("ONE", "Region", "-"), "-");
    EXPECT_EQ(ini.ReadString("ONE", "UseRegion", "-"), "-");
    EXPECT_EQ(ini.ReadString("ONE", "Keep", "-"), "1") << "keys of other names stay";
}

}  // namespace
