#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The SetValue setters take a value of a known kind without a Variant, and the key writer of
// FindKey fills the key fields through the fields' setters: both must do exactly what the
// Variant forms do, including where those differ from the SetAs setters.

namespace {

void MakeFields(TClientDataSet& ds) {
    ds.FieldDefs().Add("s", ftString, 5);
    ds.FieldDefs().Add("memo", ftMemo);
    ds.FieldDefs().Add("i", ftInteger);
    ds.FieldDefs().Add("small", ftSmallint);
    ds.FieldDefs().Add("big", ftLargeint);
    ds.FieldDefs().Add("f", ftFloat);
    ds.FieldDefs().Add("c", ftCurrency);
    ds.FieldDefs().Add("b", ftBoolean);
    ds.FieldDefs().Add("d", ftDate);
    ds.FieldDefs().Add("t", ftTime);
    ds.FieldDefs().Add("dt", ftDateTime);
    ds.CreateDataSet();
}

// What a write left in the field: its value as text with a null mark, or the error raised.
std::string Outcome(TClientDataSet& ds, const std::string& field, const std::function<void(TField&)>& write) {
    ds.Append();
    TField& f = ds.FieldByName(field);
    std::string out;
    try {
        write(f);
        out = f.IsNull() ? "<null>" : f.AsString();
    } catch (const std::runtime_error& e) {
        out = std::string("raised: ") + e.what();
    }
    ds.Cancel();
    return out;
}

struct Case {
    const char* name;
    Variant value;
    std::function<void(TField&)> typed;
};

TEST(DatasetValueSetters, TakeEveryKindIntoEveryFieldAsSetValueOfItsVariant) {
    const std::vector<Case> cases = {
        {"text", Variant("12,5"), [](TField& f) { f.SetValueText("12,5"); }},
        {"empty text", Variant(""), [](TField& f) { f.SetValueText(""); }},
        {"long text", Variant("abcdefgh"), [](TField& f) { f.SetValueText("abcdefgh"); }},
        {"word", Variant("True"), [](TField& f) { f.SetValueText("True"); }},
        {"date text", Variant("02.01.2024 10:30:00"), [](TField& f) { f.SetValueText("02.01.2024 10:30:00"); }},
        {"integer", Variant(70000), [](TField& f) { f.SetValueInteger(70000); }},
        {"negative", Variant(-3), [](TField& f) { f.SetValueInteger(-3); }},
        {"currency", Variant(Currency::FromRaw(123456)), [](TField& f) { f.SetValueCurrency(Currency::FromRaw(123456)); }},
        {"fraction", Variant(Currency::FromRaw(4000)), [](TField& f) { f.SetValueCurrency(Currency::FromRaw(4000)); }},
        {"true", Variant(true), [](TField& f) { f.SetValueBoolean(true); }},
        {"false", Variant(false), [](TField& f) { f.SetValueBoolean(false); }},
        {"date", Variant::FromDateTime(45000.75), [](TField& f) { f.SetValueDateTime(45000.75); }},
        {"zero date", Variant::FromDateTime(0), [](TField& f) { f.SetValueDateTime(0); }},
    };
    TClientDataSet ds;
    MakeFields(ds);
    for (const Case& c : cases)
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const std::string field = ds.Fields(i).FieldName();
            SCOPED_TRACE(std::string(c.name) + " into " + field);
            EXPECT_EQ(Outcome(ds, field, c.typed), Outcome(ds, field, [&](TField& f) { f.SetValue(c.value); }));
        }
}

TEST(DatasetValueSetters, KeyWriterFindsWhatTheValuesFindAndLeavesBrowsingWhenRefused) {
    TClientDataSet ds;
    ds.FieldDefs().Add("session", ftString, 4);
    ds.FieldDefs().Add("share", ftString, 10);
    ds.FieldDefs().Add("summ", ftCurrency);
    ds.CreateDataSet();
    ds.AddIndex("key", "session;share;summ");
    ds.SetIndexName("key");
    for (const char* share : {"A", "B", "C"})
        for (int summ : {1, 2}) {
            ds.Append();
            ds.FieldByName("session").SetAsString("O");
            ds.FieldByName("share").SetAsString(share);
            ds.FieldByName("summ").SetAsCurrency(Currency::FromInt(summ));
            ds.Post();
        }
    struct Search {
        std::vector<Variant> key;
        bool found;
        const char* share;
        int summ;
    };
    const std::vector<Search> searches = {
        {{Variant("O"), Variant("B"), Variant(Currency::FromInt(2))}, true, "B", 2},
        {{Variant("O"), Variant("C")}, true, "C", 1},
        {{Variant("O")}, true, "A", 1},
        {{Variant("O"), Variant("D")}, false, "", 0},
        {{Variant("X")}, false, "", 0},
    };
    for (const Search& s : searches) {
        SCOPED_TRACE(s.key.size());
        ds.First();
        EXPECT_EQ(ds.FindKey(s.key.size(), [&](std::size_t k, TField& f) { f.SetValue(s.key[k]); }), s.found);
        EXPECT_EQ(ds.State(), dsBrowse);
        ds.First();
        EXPECT_EQ(ds.FindKey(s.key), s.found);
        if (s.found) {
            EXPECT_EQ(ds.FieldByName("share").AsString(), s.share);
            EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromInt(s.summ));
        }
    }
    const auto written = [](std::size_t, TField& f) { f.SetValueText("x"); };
    EXPECT_THROW(ds.FindKey(4, written), std::runtime_error);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_THROW(ds.FindKey(3, [](std::size_t k, TField& f) { f.SetValueText(k == 2 ? "много" : "O"); }),
                 std::runtime_error);
    EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace
