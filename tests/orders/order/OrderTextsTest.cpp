// The argument texts the server reads: the order's 24 values, the instruction's typed values, the
// refusal of a quoted value that would end its quote or cannot be written in code page 1251, and
// numbers with '.' whatever separator the user's settings give.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FormatSettings.h"
#include "orders/order/ServerInstruction.h"
#include "orders/order/WOX_Zav1.h"

namespace {

// A new order of 10 PSH4 at 99.5 bought for DEMO01 on account 101.
TWOXZav NewOrder() {
    TWOXZav z;
    z.zav = kNewZavNumber;
    z.subclient = "DEMO01";
    z.share = "PSH4";
    z.session = torg_first_char("T");
    z.tip_op = 'b';
    z.tip_dop = '1';
    z.kolich = Currency::FromInt(10);
    // Raw currency counts ten-thousandths, so 995000 is 99.5 and appears in the argument text as
    // 99.5000.
    z.rsumm = Currency::FromRaw(995000);
    z.summ_obr = Currency::FromRaw(995000);
    z.account = 101;
    return z;
}

// The same order placed and changed, with every optional term set.
TWOXZav ChangedOrder() {
    TWOXZav z = NewOrder();
    z.zav = "001/001/00000007";
    // It looks like the Latin T of NewOrder but is another character, and takes two bytes in
    // UTF-8, so the session cannot be held as a single char.
    z.session = torg_first_char("Т");  // a Cyrillic session letter
    z.prim = "срочно";
    z.zlocked = 1;
    z.brocer2 = "DEMO03";
    z.brocer_client = 42;
    z.summ_cup = Currency::FromRaw(-12500);
    z.c_reg = "Москва";
    z.c_st_pos = "02";
    z.c_st_opl = "03";
    z.c_dop = "без НДС";
    z.c_sr_pos = 5;
    z.c_sr_opl = 10;
    z.lots = "А:1";
    z.nodrob_zav = true;
    return z;
}

// Sets the decimal separator for one scope and puts the earlier one back on leaving it, also when
// a failed assertion returns early. The setting outlives the test, so without this a comma would
// carry over into later tests.
class SeparatorGuard {
public:
    explicit SeparatorGuard(char separator) : previous_(FormatDecimalSeparator()) {
        SetFormatDecimalSeparator(separator);
    }
    ~SeparatorGuard() { SetFormatDecimalSeparator(previous_); }

private:
    char previous_;
};

// A comma also parts the arguments, so a price written as 99,5000 would reach the server as two
// values and shift all that follow. Amounts keep four decimals even when whole, as in 10.0000, and
// flags become 0 or 1. NewOrder never sets c_st_pos and c_st_opl, and their defaults still go out
// as '01','01'.
TEST(OrderTexts, TheOrderCallCarriesItsTwentyFourValuesWithPointDecimalsWhateverTheSeparator) {
    struct Case {
        const char* name;
        TWOXZav order;
        const char* text;
    };
    const Case cases[] = {
        {"new", NewOrder(),
         "'000/000/00000000','DEMO01','PSH4','T','b',10.0000,99.5000,'1','',0,99.5000,'',101,0,0.0000,'','01','01','',"
         "0,0,'',0,''"},
        {"changed", ChangedOrder(),
         "'001/001/00000007','DEMO01','PSH4','Т','b',10.0000,99.5000,'1','срочно',1,99.5000,'DEMO03',101,42,-1.2500,"
         "'Москва','02','03','без НДС',5,10,'А:1',1,''"},
    };
    for (const char separator : {'.', ','}) {
        // Made inside the loop, so each separator holds for one pass over the cases.
        SeparatorGuard guard(separator);
        for (const Case& c : cases) {
            std::string text, error;
            EXPECT_TRUE(c.order.ArgsText(text, error)) << c.name << ": " << error;
            EXPECT_EQ(text, c.text) << c.name << " with separator " << separator;
        }
    }
}

TEST(OrderTexts, AQuotedValueWithAnApostropheOrACharacterBeyondCodePage1251IsRefusedNamingItsField) {
    struct Case {
        const char* field;
        void (*set)(TWOXZav&, const std::string&);
    };
    // One setter for each quoted text field that a caller can fill freely. The session keeps just
    // the first character of its value, which is why the bad values below begin with the offending
    // character.
    const Case cases[] = {
        {"zav", [](TWOXZav& z, const std::string& v) { z.zav = v; }},
        {"subclient", [](TWOXZav& z, const std::string& v) { z.subclient = v; }},
        {"share", [](TWOXZav& z, const std::string& v) { z.share = v; }},
        {"session", [](TWOXZav& z, const std::string& v) { z.session = torg_first_char(v); }},
        {"prim", [](TWOXZav& z, const std::string& v) { z.prim = v; }},
        {"brocer2", [](TWOXZav& z, const std::string& v) { z.brocer2 = v; }},
        {"c_reg", [](TWOXZav& z, const std::string& v) { z.c_reg = v; }},
        {"c_st_pos", [](TWOXZav& z, const std::string& v) { z.c_st_pos = v; }},
        {"c_st_opl", [](TWOXZav& z, const std::string& v) { z.c_st_opl = v; }},
        {"c_dop", [](TWOXZav& z, const std::string& v) { z.c_dop = v; }},
        {"lots", [](TWOXZav& z, const std::string& v) { z.lots = v; }},
    };
    for (const Case& c : cases) {
        // An apostrophe would end the quote; the CJK character is not in code page 1251.
        for (const auto& [value, why] : {std::pair<std::string, const char*>{"'b", "апостроф"}, {"\u4E2D", "1251"}}) {
            // Starts from an order that passes, so the refusal can come only from the one field
            // changed.
            TWOXZav z = ChangedOrder();
            c.set(z, value);
            std::string text, error;
            EXPECT_FALSE(z.ArgsText(text, error)) << c.field << " " << value;
            // The message has to name the field as the table above spells it, for example "поля
            // c_reg:", so that the user can find the value to correct.
            EXPECT_NE(error.find(std::string("поля ") + c.field + ":"), std::string::npos) << error;
            EXPECT_NE(error.find(why), std::string::npos) << error;
        }
    }
    // The euro sign is in code page 1251.
    TWOXZav euro = ChangedOrder();
    euro.prim = "10 €";
    std::string text, error;
    EXPECT_TRUE(euro.ArgsText(text, error)) << error;
}

// The text is changed in place. Double quote and apostrophe both become U+201D, the backtick
// becomes U+2018 and the semicolon a comma. No apostrophe is left to end a quoted value, and both
// curly quotes exist in code page 1251, so the cleaned text passes the checks tested above.
TEST(OrderTexts, CleaningTurnsQuotesAccentsAndSemicolonsIntoWhatTheServerCanRead) {
    std::string text = "a\"b'c`d;e";
    ZavTextClean(text);
    EXPECT_EQ(text, "a\u201Db\u201Dc\u2018d,e");
}

// The C++ type of a value decides its form. A std::string or TInstrChar is quoted, while a string
// inside a Variant goes out bare, as x does here. Currency drops its trailing zeros, 2.5 and not
// 2.5000, unlike in the order call. The high argument is the last index used, counted from 0: with
// three values and high 1 the text is "1,2", and -1 gives an empty text. A skipped value uses up
// its index but leaves no comma behind.
TEST(InstructionTexts, TypedValuesBecomeTheArgumentText) {
    const Variant blank;
    struct Case {
        const char* name;
        std::vector<TInstrValue> values;
        int high;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"kinds", {std::string("a"), std::int32_t{5}, Currency::FromRaw(25000), true}, 3, "'a',5,2.5,1"},
        {"every kind",
         {std::int64_t{-7}, false, 0.125, Variant(3), Variant(std::string("x")), TInstrChar{"Ж"}, Currency::FromInt(2)},
         6,
         "-7,0,0.125,3,x,'Ж',2"},
        {"a nil object leaves no trace",
         {TInstrSkipped{}, std::int32_t{1}, TInstrSkipped{}, std::int32_t{2}},
         3,
         "1,2"},
        {"the highest index ends the text", {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}}, 1, "1,2"},
        {"nothing", {}, -1, ""},
        {"unconvertible number", {std::int32_t{1}, std::nan("")}, 1, kInvalidInstrArgs},
        {"bytes", {Variant::FromBytes("\x01")}, 0, kInvalidInstrArgs},
        {"apostrophe", {std::string("it's")}, 0, kInvalidInstrArgs},
        {"apostrophe character", {TInstrChar{"'"}}, 0, kInvalidInstrArgs},
        {"beyond code page 1251", {std::string("\u4E2D")}, 0, kInvalidInstrArgs},
    };
    for (const char separator : {'.', ','}) {
        SeparatorGuard guard(separator);
        for (const Case& c : cases) {
            // A leftover text shows whether the call replaces the output, also where the result is
            // empty.
            std::string text = "previous";
            InstructionArgsText(c.values, c.high, text);
            EXPECT_EQ(text, c.text) << c.name << " with separator " << separator;
        }
    }
    std::string text, fault;
    // The fault counts values from 0: index 1 is the second value, "it's".
    InstructionArgsText({std::int32_t{1}, std::string("it's")}, 1, text, &fault);
    EXPECT_EQ(fault, "значение 1: апостроф внутри значения");
}

}  // namespace
