/*
 * Tests the property kinds without a grid: creation through NewProp, conversion of values, and the
 * texts they show. Two ways in are contrasted: SetValue takes what it is given and falls back to a
 * default when it cannot convert, while SetAsText may refuse and then keeps the old value. A
 * further group checks that a value survives the trip through its own text, on which the filter
 * builder depends. Time parsing, quoted lists, combo items and field selection have tests of their
 * own.
 */
#include "ui/properties/mxProps.h"

#include <gtest/gtest.h>

#include "foundation/FormatSettings.h"
#include "platform/DateTime.h"
#include "ui/controls/VclColors.h"

namespace {

// Caption and field name are fixed because the tests using it look at the value alone. The result
// is null for a kind without a class, so it may be dereferenced only for real kinds.
std::unique_ptr<TmxBaseProp> Make(TmxPropKind kind, const Variant& value = Variant()) {
    return NewProp(kind, nullptr, "Свойство", "NAME", value);
}

// Texts such as "1.25" are read and shown with the current separator, so it is pinned to '.' for
// each test and restored afterwards.
class PropKinds : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = FormatDecimalSeparator();
        SetFormatDecimalSeparator('.');
    }
    void TearDown() override { SetFormatDecimalSeparator(saved_); }

private:
    char saved_ = '.';
};

TEST_F(PropKinds, EveryKindHasItsClassAndVarType) {
    // The type code belongs to the kind and not to the look of the value: pkDateField shares its
    // code with pkAlias, while pkDate shares its own with the time kinds.
    const struct {
        TmxPropKind kind;
        std::uint16_t varType;
    } cases[] = {{pkAlias, 256},     {pkBoolean, 11},    {pkInteger, 3},     {pkDouble, 5}, {pkColor, 257},
                 {pkFont, 257},      {pkFontCharset, 3}, {pkDate, 7},        {pkTime, 7},   {pkTimes, 7},
                 {pkDateField, 256}, {pkCombo, 256},     {pkAliasCombo, 256}};
    for (const auto& c : cases) {
        const auto prop = Make(c.kind);
        ASSERT_TRUE(prop) << PropKindName(c.kind);
        EXPECT_EQ(prop->Kind, c.kind);
        EXPECT_EQ(prop->VarType, c.varType) << PropKindName(c.kind);
    }
    // Walks the whole range of kinds, so one added between pkAlias and pkLast without a class
    // fails here. The two ends, pkUnknown and pkLast, must give null.
    for (int k = pkAlias; k < pkLast; ++k) EXPECT_TRUE(Make(static_cast<TmxPropKind>(k))) << k;
    EXPECT_FALSE(Make(pkUnknown));
    EXPECT_FALSE(Make(pkLast));
    EXPECT_NE(dynamic_cast<TmxFileProp*>(Make(pkAliasRelativeFile).get()), nullptr);
    // The temporary property lives until the end of the full expression, so the raw pointer may be
    // used inside the check but not kept. The two file kinds here share a class and differ in
    // Relative.
    EXPECT_TRUE(static_cast<TmxFileProp*>(Make(pkAliasRelativeFile).get())->Relative);
    EXPECT_FALSE(static_cast<TmxFileProp*>(Make(pkAliasFile).get())->Relative);
    EXPECT_NE(dynamic_cast<TmxFieldBaseProp*>(Make(pkDateTimeField).get()), nullptr);
}

TEST_F(PropKinds, SetValueConvertsOrFallsBack) {
    // Text that does not convert gives the kind's default: 0, false, clBlack or midnight. In times
    // '.' separates like ':', so "7.5" is five past seven, and 25 hours wrap to 1. For pkTimes the
    // fourth number counts milliseconds, so "15.25" ends in .025. Numbers are days: 1.75 as a time
    // keeps 0.75 of 24 hours, 18:00, and 43686.75 as a date loses the fraction. pkDateTimeField
    // leaves out a time of midnight. Quoted lists trim blanks and drop empty items.
    const struct {
        TmxPropKind kind;
        Variant in;
        std::string shown;
    } cases[] = {
        {pkInteger, Variant("abc"), "0"},
        {pkInteger, Variant("$1F"), "31"},
        {pkInteger, Variant(-7), "-7"},
        {pkInteger, Variant(2.5), "0"},  // not a type the kind takes
        {pkBoolean, Variant("TRUE"), "false"},
        {pkBoolean, Variant("true"), "true"},
        {pkBoolean, Variant(true), "true"},
        {pkDouble, Variant("1.25"), "1.25"},
        {pkDouble, Variant("x"), "0"},
        {pkColor, Variant("clRed"), "clRed"},
        {pkColor, Variant("$000000FF"), "clRed"},
        {pkColor, Variant("255"), "clBlack"},
        {pkColor, Variant(0x123456), "$00123456"},
        {pkFontCharset, Variant("RUSSIAN_CHARSET"), "RUSSIAN_CHARSET"},
        {pkFontCharset, Variant(-5), ""},
        {pkFont, Variant("Arial"), "(TFont)"},
        {pkTime, Variant("7"), "07:00:00"},
        {pkTime, Variant("7.5"), "07:05:00"},
        {pkTime, Variant("25:00:00"), "01:00:00"},
        {pkTime, Variant("1:2:3:4"), "00:00:00"},
        {pkTimes, Variant("1:2:3:4"), "01:02:03.004"},
        {pkTimes, Variant("12:30:15.25"), "12:30:15.025"},
        {pkTime, Variant(1.75), "18:00:00"},
        {pkDate, Variant(43686.75), "09.08.2019"},
        {pkDate, Variant("09.08.2019"), "09.08.2019"},
        {pkDateField, Variant("2019-08-09T10:00:00"), "2019-08-09"},
        {pkDateTimeField, Variant(43686.5), "2019-08-09 12:00:00.000"},
        {pkDateTimeField, Variant(43686.0), "2019-08-09"},
        {pkTimeField, Variant("10:20:30.400"), "10:20:30.400"},
        {pkSQuotedAliasField, Variant("a, 'b',,c"), "'a','b','c'"},
        {pkSQuotedAliasField, Variant(""), "''"},
        {pkDQuotedAliasField, Variant("'a',\"b\""), "\"a\",\"b\""},
        {pkString, Variant("Пшеница"), "Пшеница"},
    };
    for (const auto& c : cases) {
        // A new property for each case, so that a fallback cannot be mistaken for a value left by
        // the case before.
        const auto prop = Make(c.kind);
        prop->SetValue(c.in);
        EXPECT_EQ(prop->GetAsString(), c.shown) << PropKindName(c.kind) << " " << c.in.ToString();
    }
}

TEST_F(PropKinds, SetAsTextAcceptsOrKeepsTheValue) {
    // Stricter than SetValue: "abc" is refused for a number or a date instead of becoming 0.
    // pkTime is the exception in this table, taking "xyz" as midnight. A colour given as "255"
    // needs the '$' form. The charset kind refuses 300 but takes -5, whose text is then empty.
    const struct {
        TmxPropKind kind;
        const char* text;
        bool accepted;
        std::string shown;  // after a start value of "start" below
    } cases[] = {
        {pkInteger, "abc", false, "4"},
        {pkInteger, "$1F", true, "31"},
        {pkInteger, "-12", true, "-12"},
        {pkIntegerField, "1.5", false, "4"},
        {pkDouble, "1,5", false, "4"},
        {pkDouble, "2e3", true, "2000"},
        {pkBoolean, "TRUE", false, "true"},
        {pkBoolean, "false", true, "false"},
        {pkColor, "255", false, "$00000004"},
        {pkColor, "clWindow", true, "clWindow"},
        {pkColor, "$000000FF", true, "clRed"},
        {pkFontCharset, "300", false, "4"},
        {pkFontCharset, "-5", true, ""},
        {pkFontCharset, "RUSSIAN_CHARSET", true, "RUSSIAN_CHARSET"},
        {pkTime, "xyz", true, "00:00:00"},
        {pkDate, "abc", false, "04.01.1900"},
        {pkString, "", true, ""},
    };
    for (const auto& c : cases) {
        // Booleans start from true, the other kinds from 4, so a kept value can be told from a
        // default of false or 0.
        const auto prop = Make(c.kind, c.kind == pkBoolean ? Variant(true) : Variant(4));
        if (c.kind == pkFontCharset) prop->SetValue(4);
        // Refused text must leave exactly this behind, whatever form the kind gives its start
        // value.
        const std::string before = prop->GetAsString();
        EXPECT_EQ(prop->SetAsText(c.text), c.accepted) << PropKindName(c.kind) << " " << c.text;
        if (c.kind == pkFontCharset && !c.accepted) {
            // Compared as a number, because the text of a charset can be empty, as for -5, and
            // would then prove little.
            EXPECT_EQ(prop->GetAsInteger(), 4);
        } else {
            EXPECT_EQ(prop->GetAsString(), c.accepted ? c.shown : before) << PropKindName(c.kind) << " " << c.text;
        }
    }
}

// An untouched value read back from its own text stays what it was: the filter builder
// refreshes every value from its text.
TEST_F(PropKinds, ValueToTextReadsBackUnchanged) {
    // Each value is one that the kind's text can hold in full: pkTime gets no milliseconds, as it
    // shows none, while pkTimes gets 25 of them. The colours cover named ones and one that is
    // written as a hex number.
    const struct {
        TmxPropKind kind;
        Variant value;
    } cases[] = {
        {pkBoolean, Variant(true)},
        {pkBoolean, Variant(false)},
        {pkColor, Variant(clRed)},
        {pkColor, Variant(clWindow)},
        {pkColor, Variant(0x00ABCDEF)},
        {pkFontCharset, Variant(204)},
        {pkFontCharset, Variant(-5)},
        {pkFontCharset, Variant(42)},
        {pkTimes, Variant::FromDateTime(EncodeTime(12, 30, 15, 25))},
        {pkTime, Variant::FromDateTime(EncodeTime(7, 5, 0, 0))},
        {pkInteger, Variant(-123)},
        {pkDouble, Variant(0.1)},
        {pkDate, Variant::FromDateTime(EncodeDate(2019, 8, 9))},
        {pkDateField, Variant::FromDateTime(EncodeDate(2019, 8, 9))},
        {pkDateTimeField, Variant::FromDateTime(EncodeDate(2019, 8, 9) + EncodeTime(1, 2, 3, 4))},
        {pkTimeField, Variant::FromDateTime(EncodeTime(1, 2, 3, 4))},
    };
    for (const auto& c : cases) {
        const auto prop = Make(c.kind, c.value);
        // Copied before the write, since the next line replaces the property's value.
        const Variant before = prop->Value;
        prop->SetValue(Variant(prop->Text));
        EXPECT_EQ(prop->Value, before) << PropKindName(c.kind) << " " << prop->Text;
        // Text must also match a fresh conversion of the old value, so that repeated refreshes
        // cannot make the two drift apart.
        EXPECT_EQ(prop->Text, prop->ValueToText(before));
    }
}

TEST_F(PropKinds, ParseTimeCountsTheNumbers) {
    // How many numbers the text holds decides the result: a single one is hours, two are hours and
    // minutes. TmxTimeProp gives 0 for four numbers, as in "12:30:15.25", while TmxTimesProp reads
    // the fourth as milliseconds and gives 0 only from five on. Parts that are not numbers give 0
    // in both.
    const struct {
        const char* text;
        TDateTime time, times;
    } cases[] = {
        {"7", EncodeTime(7, 0, 0, 0), EncodeTime(7, 0, 0, 0)},
        {"7.5", EncodeTime(7, 5, 0, 0), EncodeTime(7, 5, 0, 0)},
        {"25:00:00", EncodeTime(1, 0, 0, 0), EncodeTime(1, 0, 0, 0)},
        {"1:2:3:4", 0, EncodeTime(1, 2, 3, 4)},
        {"12:30:15.25", 0, EncodeTime(12, 30, 15, 25)},
        {"", 0, 0},
        {"a:b", 0, 0},
        {"1:2:3:4:5", 0, 0},
    };
    for (const auto& c : cases) {
        // Times are fractions of a day, so 1e-9 is about 0.09 ms: wide enough for rounding, yet
        // too narrow to hide an error of one millisecond.
        EXPECT_NEAR(TmxTimeProp::ParseTime(c.text), c.time, 1e-9) << c.text;
        EXPECT_NEAR(TmxTimesProp::ParseTime(c.text), c.times, 1e-9) << c.text;
    }
}

TEST_F(PropKinds, QuotedListsAndComboTexts) {
    EXPECT_EQ(QuotedListItems("a, 'b',,c"), (TStrArray{"a", "b", "c"}));
    // A comma inside quotes does not split the item, the other kind of quote is plain text there,
    // and a doubled quote stands for one.
    EXPECT_EQ(QuotedListItems("'a,b', \"O'Neil\", 'O''Neil'"), (TStrArray{"a,b", "O'Neil", "O'Neil"}));
    // Quotes inside an item are doubled, so that the list reads back as it was.
    const auto list = Make(pkSQuotedAliasField, Variant("\"O'Neil\", x"));
    EXPECT_EQ(list->GetAsString(), "'O''Neil','x'");
    // Feeds the list its own output: with the doubled quote read back as one, a second pass must
    // change nothing.
    list->SetValue(Variant(list->GetAsString()));
    EXPECT_EQ(list->GetAsString(), "'O''Neil','x'");
    EXPECT_TRUE(QuotedListItems(" , ").empty());

    const auto prop = Make(pkCombo);
    auto& combo = static_cast<TmxComboProp&>(*prop);
    // Covers the odd item forms: blanks around name and value are trimmed, an item without a name
    // is ignored, and an item with nothing after '=' maps to empty text.
    combo.Items = {"A=1", " b = 2 ", "=3", "Зерно="};
    // Names match without regard to case, in Cyrillic too. An unknown "C" is passed through as it
    // is, while "зерно" is found and gives its empty value. Empty text stays empty and does not
    // pick up the 3 of the nameless item.
    const struct {
        const char* value;
        const char* mapped;
    } cases[] = {{"B", "2"}, {"a", "1"}, {"C", "C"}, {"зерно", ""}, {"", ""}};
    for (const auto& c : cases) {
        combo.SetValue(Variant(c.value));
        EXPECT_EQ(ComboMappedText(combo), c.mapped) << c.value;
    }
    // Starts with an entry of its own to prove that GetValues replaces the contents instead of
    // adding to them.
    TStrArray values{"stale"};
    combo.GetValues(&values);
    EXPECT_EQ(values, (TStrArray{"A", "b", "Зерно"}));
}

TEST_F(PropKinds, CreationAndDisplay) {
    // The part of the caption after '#' becomes CaptionTail, trimmed. The half day added to the
    // date is dropped by pkDate, which is why the ISO text below shows midnight.
    const auto prop = NewProp(pkDate, nullptr, "Дата # от", "DDATE", Variant(EncodeDate(2019, 8, 9) + 0.5));
    EXPECT_EQ(prop->CaptionTail, "от");
    EXPECT_TRUE(prop->HasCaptionTail);
    EXPECT_EQ(prop->GetDisplayText(""), "09.08.2019");
    EXPECT_EQ(prop->GetDisplayText("iso8601"), "2019-08-09T00:00:00.000");
    EXPECT_EQ(prop->GetDisplayText("yyyy mm"), "2019 08");
    EXPECT_EQ(prop->GetAsVarType(), Variant::FromDateTime(EncodeDate(2019, 8, 9)));

    const auto name = Make(pkFontName, Variant("  "));
    // A blank font name is replaced by some name; which one is left open, as it may differ between
    // systems.
    EXPECT_FALSE(name->GetAsString().empty());
    const auto text = Make(pkString, Variant("x"));
    // Text that is not a number reads as zero or false through the typed getters and does not
    // throw.
    EXPECT_EQ(text->GetAsInteger(), 0);
    EXPECT_EQ(text->GetAsFloat(), 0);
    EXPECT_FALSE(text->GetAsBoolean());
    // Never assigned and explicitly null are two different states, and each has its own test
    // method.
    EXPECT_TRUE(Make(pkAlias)->IsEmpty());
    EXPECT_TRUE(Make(pkAlias, Variant::Null())->IsNull());

    const auto field = Make(pkStringField);
    auto& f = static_cast<TmxFieldBaseProp&>(*field);
    // EditField reports whether a value was taken. It needs a select text first; once that is set,
    // OnSelect writes the choice through its reference and returns true, and the property then
    // shows it.
    EXPECT_FALSE(f.EditField());  // no select text
    f.SelectText = "select 1";
    f.OnSelect = [](TmxBaseProp&, Variant& value, bool&) {
        value = Variant("выбрано");
        return true;
    };
    EXPECT_TRUE(f.EditField());
    EXPECT_EQ(f.GetAsString(), "выбрано");
}

}  // namespace
