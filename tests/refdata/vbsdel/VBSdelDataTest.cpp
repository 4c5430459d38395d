// The off-exchange deal record: the registration's argument text, the free texts made fit for a
// signed text, the server's two-line answer, and the template kept in a settings file.
#include "refdata/vbsdel/VBSdelData.h"

#include <gtest/gtest.h>

#include "foundation/SDSIniFiles.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

namespace {

// A deal as the registration window sends it: a new number, a party with quotes, amounts with
// decimals, a term of delivery held from the row it came from, dates of the day only.
TVBSdelData FixtureDeal() {
    TVBSdelData d;
    d.sdel = kNewVBSdelNumber;
    d.vdoc = "1";
    d.sale_name = "ООО «Демо Агро»";
    d.csale_name = "ООО \"Поле\"";
    d.csale_inn = "2310000001";
    d.share = "MSK/EXW/PSH301";
    d.c_bazz = "Краснодар";
    d.valut = "RUB";
    d.c_unit = "Т";
    d.kolich = Currency::FromInt(150);
    // Raw amounts count ten-thousandths: 123455000 is 12345.5 and the 10001 below is 1.0001, the
    // smallest step that must survive into the text.
    d.summ = Currency::FromRaw(123455000);
    d.summ_zg = Currency::FromRaw(10001);
    d.c_sr_pos = 7;
    d.num_dog = "Д-1";
    d.s_dat_dog = "2026-12-10T00:00:00.000";
    // The zero day of the date type. It is sent as it stands, whereas a date text left empty goes
    // out as ''.
    d.s_dat_dop = "1899-12-30T00:00:00.000";
    d.s_c_dt_pos = "2026-12-20T00:00:00.000";
    return d;
}

TEST(VBSdelData, TheRegistrationSendsItsTwentyThreeValuesInOrder) {
    TVBSdelData d = FixtureDeal();
    std::string refusal;
    // Cleaning comes before the arguments are built, since straight quotes are replaced there:
    // "Поле" is sent with typographic quotes, while « and » pass unchanged.
    ASSERT_TRUE(CleanVBSdelTexts(d, kVBSdelRegisterTexts, refusal)) << refusal;
    std::string text;
    std::string fault;
    InstructionArgsText(VBSdelArgs(d), 22, text, &fault);
    EXPECT_EQ(text,
              "'000/000/00000000','1','ООО «Демо Агро»','ООО \u201DПоле\u201D','2310000001','','','MSK/EXW/PSH301',"
              "'Краснодар','','','RUB','Т',150,12345.5,1.0001,0,7,'Д-1','2026-12-10T00:00:00.000','',"
              "'1899-12-30T00:00:00.000','2026-12-20T00:00:00.000'")
        << fault;
}

TEST(VBSdelData, FreeTextsAreCleanedAndACharacterOutsideCodePage1251IsRefusedByItsField) {
    struct Case {
        std::string TVBSdelData::*field;
        std::string typed;
        std::string sent;  // empty: refused
        std::string named;
    } cases[] = {
        {&TVBSdelData::sale_name, "O'Brien; сын", "O\u201DBrien, сын", ""},
        {&TVBSdelData::num_dog, "№ 5 `А`", "№ 5 \u2018А\u2018", ""},
        {&TVBSdelData::csale_name, "Поле \u4E2D", "", "Наименование лица, отчуждающего товар"},
        {&TVBSdelData::c_gruz, "Порт \U0001F6A2", "", "Место отгрузки товара"},
    };
    for (const Case& c : cases) {
        // Each case starts from a deal that passes, so a refusal can only come from the one field
        // changed.
        TVBSdelData d = FixtureDeal();
        d.*c.field = c.typed;
        std::string refusal;
        const bool fits = CleanVBSdelTexts(d, kVBSdelRegisterTexts, refusal);
        // A case that names no field is expected to fit; otherwise the refusal must hold the
        // field's caption in quotes.
        EXPECT_EQ(fits, c.named.empty()) << c.typed;
        if (fits)
            EXPECT_EQ(d.*c.field, c.sent);
        else
            EXPECT_NE(refusal.find("\"" + c.named + "\""), std::string::npos) << refusal;
    }
}

TEST(VBSdelData, AnAnswerGivesNumberAndStatusOnlyWhenItHasExactlyTwoLines) {
    struct Case {
        std::string result, sdel, status;
    } cases[] = {
        {"001/001/00000001\r\no", "001/001/00000001", "o"},
        {"001/001/00000001\no\r\n", "001/001/00000001", "o"},
        {"001/001/00000001", "", ""},
        {"a\r\nb\r\nc", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that an answer of one, three or no lines clears both values
        // and does not leave the old ones.
        std::string sdel = "x", status = "y";
        SplitVBSdelResult(c.result, sdel, status);
        EXPECT_EQ(sdel, c.sdel) << c.result;
        EXPECT_EQ(status, c.status) << c.result;
    }
}

TEST(VBSdelData, TheTemplateComesBackAsWrittenAndAMissingKeyLeavesItsFieldEmpty) {
    testsupport::TempDir folder;
    TVBSdelData d = FixtureDeal();
    d.dat_dog = EncodeDate(2026, 12, 10);
    // Equals 150 × 12345.5 = 1851825, in ten-thousandths.
    d.summp = Currency::FromRaw(18518250000);
    d.trader = 3;
    {
        // Written and read through separate objects, so the values below have to come from the
        // file.
        TSDS_MemIniFile ini(folder.file("VBSdelEdit.ini"));
        WriteVBSdelTemplate(ini, "DATA:NORMAL", d);
        // Stands for a template that lacks the key.
        ini.DeleteKey("DATA:NORMAL", "csale_inn");
        // Puts the changes held in memory on disk; the reader opened below sees nothing without
        // it.
        ini.UpdateFile();
    }
    TSDS_MemIniFile ini(folder.file("VBSdelEdit.ini"));
    TVBSdelData back;
    // A value already in the field must be overwritten with an empty text, so a reused record
    // cannot keep the previous deal's number.
    back.csale_inn = "kept?";
    ReadVBSdelTemplate(ini, "DATA:NORMAL", back);
    EXPECT_EQ(back.sale_name, d.sale_name);
    EXPECT_EQ(back.csale_inn, "");
    // Raw amounts are compared as whole numbers, so a loss in the last decimal place on the way
    // through text would show.
    EXPECT_EQ(back.summ.raw, d.summ.raw);
    EXPECT_EQ(back.summ_zg.raw, d.summ_zg.raw);
    EXPECT_EQ(back.summp.raw, d.summp.raw);
    EXPECT_EQ(back.dat_dog, d.dat_dog);
    EXPECT_EQ(back.c_sr_pos, 7);
    EXPECT_EQ(back.trader, 3);
    EXPECT_EQ(back.s_c_dt_pos, d.s_c_dt_pos);
}

}  // namespace
