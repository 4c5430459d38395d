/*
 * Copies records between small datasets and checks what lands in the target. The parameterized
 * test works its expectation out instead of writing it down: one target gets the record through
 * CopyRecordFrom, a twin of the same layout gets it field by field through SetValue, and the two
 * are compared. The plain tests add an explicit field map and a copy into a record under edit. A
 * target is put into an insert or edit state before the copy and posted after it.
 */
#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

// A table's load copies each received record with CopyRecordFrom, which takes stored values as
// they are between fields of one type and size: these tests pin that every pair of fields ends
// as SetValue of the source's value would leave it, nulls and conversions included.

namespace {

struct FieldPair {
    const char* name;
    TFieldType fromType;
    int fromSize;
    TFieldType toType;
    int toSize;
    const char* value;  // written to the source field as text; nullptr leaves it null
};

// Names must stay distinct once everything but letters and digits is dropped, because the test
// names are built from them. Some values sit at an edge: 9007199254740993 is 2^53 + 1, which a
// double cannot hold, so a copy passing through floating point would show.
const FieldPair kPairs[] = {
    {"same text", ftString, 12, ftString, 12, "Пшеница 3 кл"},
    {"same text, empty", ftString, 12, ftString, 12, ""},
    {"same text, null", ftString, 12, ftString, 12, nullptr},
    {"wider text", ftString, 8, ftString, 20, "ABCDEFGH"},
    {"same integer", ftInteger, 0, ftInteger, 0, "-2147483648"},
    {"same large integer", ftLargeint, 0, ftLargeint, 0, "9007199254740993"},
    {"same float", ftFloat, 0, ftFloat, 0, "0.1"},
    {"same currency", ftCurrency, 0, ftCurrency, 0, "-12345.6789"},
    {"same boolean", ftBoolean, 0, ftBoolean, 0, "True"},
    {"same date-time", ftDateTime, 0, ftDateTime, 0, "14.12.2026 10:59:13"},
    {"same date-time, null", ftDateTime, 0, ftDateTime, 0, nullptr},
    {"integer into large integer", ftInteger, 0, ftLargeint, 0, "77"},
    {"text into integer", ftString, 10, ftInteger, 0, "42"},
    {"integer into text", ftInteger, 0, ftString, 10, "-5"},
    {"small integer", ftSmallint, 0, ftSmallint, 0, "-300"},
    {"date", ftDate, 0, ftDate, 0, "01.03.2026"},
};

// Source and targets get the same names at the same positions, so a copy without a map has just
// one way to pair the fields.
void Make(TClientDataSet& ds, TFieldType type, int size) {
    ds.FieldDefs().Add("key", ftInteger);
    ds.FieldDefs().Add("v", type, size);
    ds.CreateDataSet();
}

class DatasetCopyRecord : public testing::TestWithParam<FieldPair> {};

TEST_P(DatasetCopyRecord, AppendedRecordTakesWhatSetValueWouldWrite) {
    const FieldPair& p = GetParam();
    TClientDataSet source;
    Make(source, p.fromType, p.fromSize);
    source.Append();
    source.Fields(0).SetAsInteger(1);
    // A field left unwritten in a new record stays null. The empty string is still written, which
    // keeps the empty and the null text apart as cases.
    if (p.value) source.Fields(1).SetAsString(p.value);
    source.Post();

    TClientDataSet copied, expected;
    Make(copied, p.toType, p.toSize);
    Make(expected, p.toType, p.toSize);
    copied.Append();
    copied.CopyRecordFrom(source);
    copied.Post();
    expected.Append();
    for (int i = 0; i < 2; ++i) expected.Fields(i).SetValue(source.Fields(i).Value());
    expected.Post();

    // Nullness is compared by itself, since a null text also reads as "".
    EXPECT_EQ(copied.Fields(1).IsNull(), expected.Fields(1).IsNull());
    EXPECT_EQ(copied.Fields(1).AsString(), expected.Fields(1).AsString());
    EXPECT_EQ(copied.Fields(1).Value(), expected.Fields(1).Value());
    EXPECT_EQ(copied.Fields(0).AsInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DatasetCopyRecord, testing::ValuesIn(kPairs),
                         [](const testing::TestParamInfo<FieldPair>& info) {
                             // gtest accepts only letters, digits and underscores here, so "same
                             // text, null" becomes "sametextnull".
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST(DatasetCopyRecordMap, MappedFieldsTakeTheirSourcesAndUnmappedOnesStayAsTheyWere) {
    TClientDataSet source;
    source.FieldDefs().Add("b", ftString, 10);
    source.FieldDefs().Add("a", ftInteger);
    source.CreateDataSet();
    source.Append();
    source.Fields(0).SetAsString("bee");
    source.Fields(1).SetAsInteger(7);
    source.Post();

    TClientDataSet table;
    table.FieldDefs().Add("a", ftInteger);
    table.FieldDefs().Add("b", ftString, 10);
    table.FieldDefs().Add("c", ftString, 10);
    table.CreateDataSet();
    // Indexed by the target's field and holding the source's: a takes source field 1 (7), b takes
    // source field 0 ("bee"), and -1 leaves c alone.
    const std::vector<int> map = {1, 0, -1};
    table.Append();
    table.Fields(2).SetAsString("kept");
    table.CopyRecordFrom(source, &map);
    table.Post();
    EXPECT_EQ(table.Fields(0).AsInteger(), 7);
    EXPECT_EQ(table.Fields(1).AsString(), "bee");
    EXPECT_EQ(table.Fields(2).AsString(), "kept");

    // One entry for a table of three fields: the copy throws, and cancelling the new record keeps
    // the count at 1.
    const std::vector<int> shortMap = {1};
    table.Append();
    EXPECT_THROW(table.CopyRecordFrom(source, &shortMap), std::runtime_error);
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 1);
}

// An edited record takes the values too (a changed row of a loaded table), and a source that
// is itself being edited gives its buffer's values; the index follows the changed key.
TEST(DatasetCopyRecordMap, EditedRecordTakesTheSourceBufferAndItsIndexFollows) {
    TClientDataSet table;
    table.FieldDefs().Add("k", ftString, 10);
    table.FieldDefs().Add("n", ftInteger);
    table.IndexDefs().Add("byK", "k", {});
    table.CreateDataSet();
    table.SetIndexName("byK");
    for (const char* k : {"A", "C"}) {
        table.Append();
        table.Fields(0).SetAsString(k);
        table.Fields(1).SetAsInteger(1);
        table.Post();
    }
    TClientDataSet source;
    source.FieldDefs().Add("k", ftString, 10);
    source.FieldDefs().Add("n", ftInteger);
    source.CreateDataSet();
    source.Append();
    source.Fields(0).SetAsString("D");
    source.Fields(1).SetAsInteger(5);
    source.Post();
    // The source stays unposted: its stored row still holds D and 5, its buffer B and null. Taking
    // the stored row would end in "C1", "D5".
    source.Edit();
    source.Fields(0).SetAsString("B");
    source.Fields(1).Clear();

    table.First();
    table.Edit();
    table.CopyRecordFrom(source);
    table.Post();
    std::vector<std::string> keys;
    for (table.First(); !table.Eof(); table.Next())
        keys.push_back(table.Fields(0).AsString() + (table.Fields(1).IsNull() ? "-" : table.Fields(1).AsString()));
    EXPECT_EQ(keys, (std::vector<std::string>{"B-", "C1"}));
}

}  // namespace
