/*
 * Checks that a client dataset behaves the same whether values reach it as Variants or through
 * typed setters and key writers. The first test writes each value in both forms into a fresh
 * record and compares what was stored or raised. The next two look rows up through an index, with
 * the writer filling the key fields of the order in force, so that order has to be set before any
 * search. The last edits one stored text and reads the change count to see whether the post
 * noticed a difference.
 */
#include "platform/dataset/ClientDataSet.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

// The SetValue setters take a value of a known kind without a Variant, and the key writer of
// FindKey fills the key fields through the fields' setters: both must do exactly what the
// Variant forms do, including where those differ from the SetAs setters.

namespace {

// The short string size matters: "abcdefgh" is longer than the five characters of s, so the tests
// also compare how each form treats a text that does not fit.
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
    // Each write gets its own new record, which Cancel drops again. The two calls being compared
    // therefore start from the same empty field and no rows pile up.
    ds.Append();
    TField& f = ds.FieldByName(field);
    std::string out;
    try {
        write(f);
        out = f.IsNull() ? "<null>" : f.AsString();
    } catch (const std::runtime_error& e) {
        // The message becomes part of the outcome, so two forms agree only if they raise the same
        // text. Exceptions other than runtime_error are not caught here and fail the test.
        out = std::string("raised: ") + e.what();
    }
    ds.Cancel();
    return out;
}

// Both members must describe the same value, because the test compares their effects with each
// other and not with a fixed expectation.
struct Case {
    const char* name;
    Variant value;
    std::function<void(TField&)> typed;
};

TEST(DatasetValueSetters, TakeEveryKindIntoEveryFieldAsSetValueOfItsVariant) {
    // The values are picked to strain conversions: 70000 exceeds a 16-bit smallint, raw currency
    // 123456 is 12.3456 and 4000 is 0.4, 45000.75 carries a time of 18:00, and date 0 is a real
    // day that must not be confused with null.
    const std::vector<Case> cases = {
        {"text", Variant("12,5"), [](TField& f) { f.SetValueText("12,5"); }},
        {"empty text", Variant(""), [](TField& f) { f.SetValueText(""); }},
        {"long text", Variant("abcdefgh"), [](TField& f) { f.SetValueText("abcdefgh"); }},
        {"word", Variant("True"), [](TField& f) { f.SetValueText("True"); }},
        {"date text", Variant("02.01.2024 10:30:00"), [](TField& f) { f.SetValueText("02.01.2024 10:30:00"); }},
        {"integer", Variant(70000), [](TField& f) { f.SetValueInteger(70000); }},
        {"negative", Variant(-3), [](TField& f) { f.SetValueInteger(-3); }},
        {"currency", Variant(Currency::FromRaw(123456)),
         [](TField& f) { f.SetValueCurrency(Currency::FromRaw(123456)); }},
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
            // Thirteen values into eleven fields give 143 comparisons. A conversion that fails is
            // fine as long as both forms fail alike.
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
    // Six rows result, all with session "O": A, B and C, each with summ 1 and 2, posted already in
    // index order.
    for (const char* share : {"A", "B", "C"})
        for (int summ : {1, 2}) {
            ds.Append();
            ds.FieldByName("session").SetAsString("O");
            ds.FieldByName("share").SetAsString(share);
            ds.FieldByName("summ").SetAsCurrency(Currency::FromInt(summ));
            ds.Post();
        }
    // The key may hold fewer values than the index has fields. The search then matches on the
    // leading fields and lands on the first such row, so "O", "C" gives summ 1.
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
        // Going back to the first row before each lookup keeps the position left by the previous
        // search from passing as a result.
        ds.First();
        // The writer is called with the position of a key field and the field itself, so k picks
        // the matching Variant from the same key that the second form receives whole.
        EXPECT_EQ(ds.FindKey(s.key.size(), [&](std::size_t k, TField& f) { f.SetValue(s.key[k]); }), s.found);
        EXPECT_EQ(ds.State(), dsBrowse);
        ds.First();
        EXPECT_EQ(ds.FindKey(s.key), s.found);
        if (s.found) {
            EXPECT_EQ(ds.FieldByName("share").AsString(), s.share);
            EXPECT_EQ(ds.FieldByName("summ").AsCurrency(), Currency::FromInt(s.summ));
        }
    }
    // Four values are asked of an index with three fields, so the call raises, and the dataset
    // must not stay in a key-editing state afterwards.
    const auto written = [](std::size_t, TField& f) { f.SetValueText("x"); };
    EXPECT_THROW(ds.FindKey(4, written), std::runtime_error);
    EXPECT_EQ(ds.State(), dsBrowse);
    // The first two fields accept "O", then the text for summ cannot become a currency. The
    // failure comes halfway through filling the key, and the state must still return to browsing.
    EXPECT_THROW(ds.FindKey(3, [](std::size_t k, TField& f) { f.SetValueText(k == 2 ? "много" : "O"); }),
                 std::runtime_error);
    EXPECT_EQ(ds.State(), dsBrowse);
}

// The key fields are resolved when the order changes: every way of changing it must leave the
// fields of the order in force, which FindKey with a writer then fills in.
TEST(DatasetValueSetters, IndexFieldsFollowEveryChangeOfTheOrder) {
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftString, 4);
    ds.FieldDefs().Add("b", ftString, 4);
    ds.FieldDefs().Add("c", ftInteger);
    // This index is defined before the dataset is created and the other two are added once it is
    // open, so both ways of making an index are covered.
    ds.IndexDefs().Add("by_ab", "a;b");
    ds.CreateDataSet();
    ds.AddIndex("by_b", "b");
    ds.AddIndex("by_cb", "c;b");
    // The two rows differ in every column, so one value is enough to identify row y whichever
    // field leads the key.
    for (const auto& [a, b, c] : {std::tuple{"x", "q", 2}, std::tuple{"y", "p", 1}}) {
        ds.Append();
        ds.FieldByName("a").SetAsString(a);
        ds.FieldByName("b").SetAsString(b);
        ds.FieldByName("c").SetAsInteger(c);
        ds.Post();
    }
    // Joins the field names in key order, so "a;b" reads "ab" and the insertion order gives an
    // empty string.
    const auto names = [&] {
        std::string out;
        for (const TField* f : ds.IndexFields()) out += f->FieldName();
        return out;
    };
    // Steps run one after another on the same dataset, each starting from the order the previous
    // one left.
    struct Step {
        const char* name;
        std::function<void()> change;
        const char* fields;
    };
    const std::vector<Step> steps = {
        {"named index", [&] { ds.SetIndexName("by_ab"); }, "ab"},
        {"another named index", [&] { ds.SetIndexName("by_b"); }, "b"},
        {"field names", [&] { ds.SetIndexFieldNames("c;a"); }, "ca"},
        {"cursor's own index",
         [&] {
             ds.SetCursorIndex(TIndexDef{"own", "b;c", "", "", 0});
         },
         "bc"},
        {"insertion order", [&] { ds.SetIndexName(""); }, ""},
        {"index deleted under the cursor",
         [&] {
             // The index is put in force first, so deleting it takes the order away from under the
             // cursor, which falls back to no key fields.
             ds.SetIndexName("by_cb");
             ds.DeleteIndex("by_cb");
         },
         ""},
        {"closed",
         [&] {
             ds.SetIndexName("by_b");
             ds.Close();
         },
         ""},
        {"opened again",
         [&] {
             // The name is set while the dataset is closed, so its fields can only be resolved
             // when Open runs.
             ds.SetIndexName("by_ab");
             ds.Open();
         },
         "ab"},
    };
    const testsupport::TempDir dir;
    // The file is saved before any step runs, so that the dataset has rows to come back with when
    // it is reopened after Close.
    ds.SetFileName(dir.file("index_fields.cds"));
    ds.SaveToFile(ds.FileName());
    // Each first key field's value of the row y.
    const auto ofRowY = [](std::size_t, TField& f) {
        f.SetValueText(f.FieldName() == "a" ? "y" : f.FieldName() == "b" ? "p" : "1");
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(names(), step.fields);
        // Without key fields there is nothing for FindKey to fill, so only the empty list is
        // checked.
        if (ds.IndexFields().empty()) continue;
        ds.First();
        EXPECT_TRUE(ds.FindKey(1, ofRowY));
        EXPECT_EQ(ds.FieldByName("a").AsString(), "y");
    }
}

// A post finds which fields it changes by comparing each written text with the row's; texts
// kept in the row's slot are compared as eight bytes, longer ones in full.
TEST(DatasetValueSetters, PostCountsATextAsChangedOnlyWhenItDiffers) {
    // The written text is a std::string because it may contain a zero character, which a plain
    // pointer could not carry past its end.
    struct Case {
        const char* stored;
        std::string written;
        bool changed;
    };
    // The lengths sit around the eight-byte limit: three, eight, nine and ten characters. "abc"
    // against "abc" plus a zero character shows that length counts even where padding bytes could
    // look equal.
    const std::vector<Case> cases = {
        {"", "", false},
        {"", "a", true},
        {"abc", "abc", false},
        {"abc", "abd", true},
        {"abc", "ab", true},
        {"abc", std::string("abc\0", 4), true},
        {"abcdefgh", "abcdefgh", false},
        {"abcdefgh", "abcdefgi", true},
        {"abcdefgh", "abcdefghi", true},
        {"abcdefghij", "abcdefghij", false},
        {"abcdefghij", "abcdefgh", true},
        {"abcdefghij", "abcdefghik", true},
        {"a\0b", std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " <- " + c.written);
        TClientDataSet ds;
        ds.FieldDefs().Add("s", ftMemo);
        ds.CreateDataSet();
        ds.Append();
        // Only a pointer is passed, so reading stops at the first zero character: the last case
        // stores "a", and writing all three characters is a change.
        ds.FieldByName("s").SetAsString(c.stored);
        ds.Post();
        // Clears the logged insert, so the count below reflects the edit alone: 0 for an equal
        // text, 1 for a different one.
        ds.MergeChangeLog();
        ds.Edit();
        ds.FieldByName("s").SetAsString(c.written);
        ds.Post();
        EXPECT_EQ(ds.ChangeCount(), c.changed ? 1 : 0);
        EXPECT_EQ(ds.FieldByName("s").AsString(), c.changed ? c.written : std::string(c.stored));
    }
}

}  // namespace
