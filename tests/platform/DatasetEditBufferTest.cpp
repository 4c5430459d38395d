#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldValue.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// An edit reads the row's values in place and keeps only the fields it writes: these tests pin
// what a reader of the edit, a post and a cancel see, and what the indexes make of it.

namespace {

void MakeOrders(TClientDataSet& ds) {
    ds.FieldDefs().Add("zav", ftString, 10, true);
    ds.FieldDefs().Add("share", ftString, 10);
    ds.FieldDefs().Add("kolich", ftInteger);
    ds.FieldDefs().Add("summ", ftCurrency);
    ds.FieldDefs().Add("vdat", ftDateTime);
    ds.CreateDataSet();
}

void AddOrder(TClientDataSet& ds, const std::string& zav, const std::string& share, int kolich) {
    ds.Append();
    ds.FieldByName("zav").SetAsString(zav);
    ds.FieldByName("share").SetAsString(share);
    ds.FieldByName("kolich").SetAsInteger(kolich);
    ds.FieldByName("summ").SetAsCurrency(Currency::FromInt(100));
    ds.Post();
}

// Every field of the current record as text.
std::vector<std::string> Row(TClientDataSet& ds) {
    std::vector<std::string> out;
    for (int i = 0; i < ds.FieldCount(); ++i) out.push_back(ds.Fields(i).AsString());
    return out;
}

std::vector<std::string> Column(TClientDataSet& ds, const char* field) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field).AsString());
    return out;
}

TEST(DatasetEditBuffer, FieldsReadTheRowUntilWrittenAndCancelLeavesItAsItWas) {
    TClientDataSet ds;
    MakeOrders(ds);
    AddOrder(ds, "Z1", "S1", 5);
    const std::vector<std::string> before = Row(ds);
    ds.Edit();
    EXPECT_EQ(Row(ds), before);
    ds.FieldByName("kolich").SetAsInteger(7);
    ds.FieldByName("share").Clear();
    EXPECT_EQ(ds.FieldByName("kolich").AsInteger(), 7);
    EXPECT_TRUE(ds.FieldByName("share").IsNull());
    EXPECT_EQ(ds.FieldByName("zav").AsString(), "Z1");
    EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromInt(100));
    EXPECT_TRUE(ds.Modified());
    ds.Cancel();
    EXPECT_EQ(Row(ds), before);
    // The next edit starts from the row again, not from what the cancelled one wrote.
    ds.Edit();
    EXPECT_EQ(Row(ds), before);
    ds.FieldByName("summ").SetAsString("12");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromInt(12));
    EXPECT_EQ(ds.FieldByName("kolich").AsInteger(), 5);
    EXPECT_EQ(ds.FieldByName("share").AsString(), "S1");
}

// An edit that another cursor's post overtakes keeps reading the values it began with, and its
// own post writes only its fields over the other's.
TEST(DatasetEditBuffer, AnEditKeepsItsValuesWhenAnotherCursorChangesTheRow) {
    TClientDataSet ds;
    MakeOrders(ds);
    AddOrder(ds, "Z1", "S1", 5);
    TClientDataSet other;
    other.CloneCursor(ds, true);
    ds.Edit();
    ds.FieldByName("kolich").SetAsInteger(9);
    other.First();
    other.Edit();
    other.FieldByName("share").SetAsString("S2");
    other.FieldByName("kolich").SetAsInteger(1);
    other.Post();
    EXPECT_EQ(ds.FieldByName("share").AsString(), "S1");
    EXPECT_EQ(ds.FieldByName("kolich").AsInteger(), 9);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("share").AsString(), "S2");
    EXPECT_EQ(ds.FieldByName("kolich").AsInteger(), 9);
    other.First();
    EXPECT_EQ(other.FieldByName("kolich").AsInteger(), 9);
}

// A post checks a required field the edit did not write by the row's value.
TEST(DatasetEditBuffer, RequiredFieldsAreCheckedWhetherWrittenOrNot) {
    TClientDataSet ds;
    MakeOrders(ds);
    AddOrder(ds, "Z1", "S1", 5);
    ds.Edit();
    ds.FieldByName("kolich").SetAsInteger(6);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("kolich").AsInteger(), 6);
    ds.Edit();
    ds.FieldByName("zav").Clear();
    EXPECT_THROW(ds.Post(), std::runtime_error);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("zav").AsString(), "Z1");
}

// Whatever fields an edit writes, each index holds the row by its key afterwards, and a unique
// index compares the whole key, the fields the edit left alone included.
TEST(DatasetEditBuffer, IndexesFollowTheWrittenKeyFieldsOnly) {
    struct Case {
        const char* name;
        const char* field;  // written in the edit of the row "Z2"
        const char* value;
        bool refused;
        std::vector<std::string> byShare;  // zav in the order of share;kolich after the post
    };
    const Case cases[] = {
        {"a field of no index", "summ", "7", false, {"Z1", "Z2", "Z3"}},
        {"the key's last field moves the row", "kolich", "9", false, {"Z1", "Z3", "Z2"}},
        {"the key's first field moves the row", "share", "S0", false, {"Z2", "Z1", "Z3"}},
        {"a unique clash through the unwritten field", "kolich", "3", true, {"Z1", "Z2", "Z3"}},
        {"the same value again", "share", "S1", false, {"Z1", "Z2", "Z3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TClientDataSet ds;
        MakeOrders(ds);
        ds.AddIndex("pk", "zav", ixPrimary);
        ds.AddIndex("book", "share;kolich", ixUnique);
        AddOrder(ds, "Z1", "S1", 1);
        AddOrder(ds, "Z2", "S1", 2);
        AddOrder(ds, "Z3", "S1", 3);
        ds.SetIndexName("pk");
        ASSERT_TRUE(ds.FindKey({Variant("Z2")}));
        ds.Edit();
        ds.FieldByName(c.field).SetAsString(c.value);
        if (c.refused) {
            EXPECT_THROW(ds.Post(), std::runtime_error);
            ds.Cancel();
        } else {
            ds.Post();
        }
        EXPECT_EQ(ds.FieldByName("zav").AsString(), "Z2");
        ds.SetIndexName("book");
        EXPECT_EQ(Column(ds, "zav"), c.byShare);
        ds.SetIndexName("pk");
        EXPECT_EQ(Column(ds, "zav"), (std::vector<std::string>{"Z1", "Z2", "Z3"}));
        EXPECT_TRUE(ds.FindKey({Variant("Z2")}));
    }
}

// Field look-ups find a field by its exact name or in another case, one after another and
// from clones, and refuse an unknown one.
TEST(DatasetEditBuffer, FieldLookupsByAnyCase) {
    TClientDataSet ds;
    MakeOrders(ds);
    AddOrder(ds, "Z1", "S1", 5);
    TClientDataSet clone;
    clone.CloneCursor(ds, true);
    clone.First();
    for (int round = 0; round < 3; ++round)
        for (TClientDataSet* d : {&ds, &clone}) {
            EXPECT_EQ(d->FieldByName("zav").Index(), 0);
            EXPECT_EQ(d->FieldByName("ZAV").Index(), 0);
            EXPECT_EQ(d->FieldByName("share").Index(), 1);
            EXPECT_EQ(d->FieldByName("Summ").Index(), 3);
            EXPECT_EQ(d->FieldByName(std::string("kolich")).AsInteger(), 5);
            EXPECT_EQ(d->FindField("kolic"), nullptr);
            EXPECT_EQ(d->FindField("kolich2"), nullptr);
            EXPECT_THROW(d->FieldByName("vdat2"), std::runtime_error);
        }
}

}  // namespace

// SetValue writes a value of the field's own kind straight into the edit buffer and converts
// the rest: either way the row gets what the conversion gives, an edit writing the stored
// value again changes nothing, and a value the field cannot take is refused at SetValue.
TEST(DatasetEditBuffer, SetValueWritesWhatTheConversionGivesAndTheSameValueChangesNothing) {
    struct Case {
        const char* name;
        TFieldType type;
        int size;
        Variant value;
    };
    const std::vector<Case> cases = {
        {"text into a text", ftString, 6, Variant("abc")},
        {"text cut to the size", ftString, 6, Variant("абвгдеёжз")},
        {"empty text", ftString, 6, Variant("")},
        {"wide text", ftWideString, 8, Variant::FromWideString("широкий")},
        {"bytes into a blob", ftBlob, 0, Variant::FromBytes(std::string("\0\1\2", 3))},
        {"text into a memo", ftMemo, 0, Variant(std::string(40, 'm'))},
        {"text into an integer", ftInteger, 0, Variant("42")},
        {"currency into a currency", ftCurrency, 0, Variant(Currency::FromRaw(-123456))},
        {"currency into a BCD", ftBCD, 0, Variant(Currency::FromRaw(99))},
        {"currency into a float", ftFloat, 0, Variant(Currency::FromRaw(15000))},
        {"date-time into a date-time", ftDateTime, 0, Variant::FromDateTime(45000.25)},
        {"date-time into a date", ftDate, 0, Variant::FromDateTime(45000.75)},
        {"boolean into a boolean", ftBoolean, 0, Variant(true)},
        {"boolean into an integer", ftInteger, 0, Variant(true)},
        {"integer into an integer", ftInteger, 0, Variant(-7)},
        {"integer into an auto-increment", ftAutoInc, 0, Variant(12)},
        {"integer into a large integer", ftLargeint, 0, Variant(2147483647)},
        {"integer into a small integer", ftSmallint, 0, Variant(-300)},
        {"integer into a currency", ftCurrency, 0, Variant(5)},
        {"null", ftInteger, 0, Variant::Null()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TClientDataSet ds;
        ds.FieldDefs().Add("v", c.type, c.size);
        ds.CreateDataSet();
        ds.Append();
        ds.Post();
        ds.MergeChangeLog();
        const TFieldDef def = ds.FieldDefs()[0];
        const Variant expected = fieldvalue::ToVariant(def, fieldvalue::FromVariant(def, c.value, "test"));
        ds.Edit();
        ds.Fields(0).SetValue(c.value);
        EXPECT_TRUE(ds.Fields(0).Value() == expected);
        ds.Post();
        EXPECT_TRUE(ds.Fields(0).Value() == expected);
        EXPECT_EQ(ds.ChangeCount(), expected.IsNull() ? 0 : 1);
        ds.Edit();
        ds.Fields(0).SetValue(c.value);
        ds.Post();
        EXPECT_EQ(ds.ChangeCount(), expected.IsNull() ? 0 : 1);
    }
    // Refusals name SetValue, as the conversions do.
    struct Refusal {
        TFieldType type;
        Variant value;
    };
    const std::vector<Refusal> refused = {
        {ftDateTime, Variant::FromDateTime(std::numeric_limits<double>::infinity())},
        {ftInteger, Variant("x")},
        {ftCurrency, Variant(" ")},
        {ftSmallint, Variant(40000)},
    };
    for (const Refusal& r : refused) {
        TClientDataSet ds;
        ds.FieldDefs().Add("v", r.type);
        ds.CreateDataSet();
        ds.Append();
        try {
            ds.Fields(0).SetValue(r.value);
            ADD_FAILURE() << "accepted " << r.value.ToString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("TField.SetValue", 0), 0u) << e.what();
        }
        EXPECT_TRUE(ds.Fields(0).IsNull());
    }
    // Outside an edit nothing is written, whatever the kind.
    TClientDataSet ds;
    ds.FieldDefs().Add("v", ftCurrency);
    ds.CreateDataSet();
    EXPECT_THROW(ds.Fields(0).SetValue(Variant(Currency::FromInt(1))), std::runtime_error);
}
