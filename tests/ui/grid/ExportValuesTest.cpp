// Values and names on their way out: field values scaled by the flagged columns, blank values
// left empty, texts that are no number kept, and dotted names split at their first run of dots.

#include "ui/grid/DottedName.h"
#include "ui/grid/ScaledFieldValues.h"

#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// n = 5, c = 1.5, t = "abc", blank: null.
void Values(TClientDataSet& ds) {
    // The order of these four fields gives the field numbers 0 to 3 that the cases below use.
    ds.FieldDefs().Add("n", ftInteger);
    ds.FieldDefs().Add("c", ftCurrency);
    ds.FieldDefs().Add("t", ftString, 10);
    ds.FieldDefs().Add("blank", ftInteger);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("n").SetAsInteger(5);
    ds.FieldByName("c").SetAsString("1.5");
    ds.FieldByName("t").SetAsString("abc");
    ds.Post();
}

TEST(ScaledFieldValues, FlaggedNumbersAreScaledAndBlankValuesStayEmpty) {
    TClientDataSet source;
    Values(source);
    const TBooleanArray flagged = {true, true, true, true};
    const TBooleanArray unflagged = {false, false, false, false};
    // Shorter than the row on purpose: field 1 lies past its end and counts as not flagged, so 1.5
    // stays "1.5".
    const TBooleanArray shortFlags = {true};
    struct Case {
        int field;
        const TBooleanArray* flags;
        const char* text;    // FieldTextScaled
        const char* copied;  // SetFieldScaled, '-' for null
    };
    // With the factor 1000 a flagged 5 becomes "5000" and 1.5 becomes "1500"; a null list of flags
    // scales nothing. Field 7 does not exist and reads as empty text.
    const Case cases[] = {
        {0, &flagged, "5000", "5000"}, {0, &unflagged, "5", "5"},      {0, nullptr, "5", "5"},
        {1, &flagged, "1500", "1500"}, {1, &shortFlags, "1.5", "1.5"}, {2, &flagged, "abc", "abc"},
        {3, &flagged, "", "-"},        {7, &flagged, "", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Filled beforehand, so that an empty result shows the call cleared the text.
        std::string text = "before";
        FieldTextScaled(&source, c.field, c.flags, 1000, text);
        EXPECT_EQ(text, c.text);

        TClientDataSet target;
        Values(target);
        target.Edit();
        SetFieldScaled(&target, &source, c.field, c.flags, 1000);
        target.Post();
        // The target has no field 7 either, so for that case the call need only return without
        // harm and the comparison is left out.
        const TField* f = c.field < target.FieldCount() ? &target.Fields(c.field) : nullptr;
        if (f) {
            EXPECT_EQ(f->IsNull() ? std::string("-") : f->AsString(), c.copied);
        }
    }
    std::string text = "before";
    FieldTextScaled(nullptr, 0, &flagged, 2, text);
    EXPECT_EQ(text, "");
}

TEST(DottedName, TheFirstRunOfDotsSplitsTheName) {
    // A run of dots counts as one separator: "a..b" gives "a" and "b". Later dots stay in the
    // rest, as in "a.b.c", and a name without dots goes whole into the rest with the first part
    // emptied.
    const struct {
        const char* name;
        const char* first;
        const char* rest;
    } cases[] = {
        {"Table", "", "Table"}, {"dbo.Table", "dbo", "Table"}, {"a..b", "a", "b"},
        {".x", "", "x"},        {"a.b.c", "a", "b.c"},         {"a.", "a", ""},
    };
    for (const auto& c : cases) {
        std::string first = "old", rest = "old";
        SplitDottedName(c.name, first, rest);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(rest, c.rest) << c.name;
    }
}

}  // namespace
