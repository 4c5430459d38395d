// Copies of datasets by field name: the structure test position by position, and a dataset made
// with one dataset's structure and another's rows, matched by name.

#include "foundation/DataSetCopy.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/ClientDataSet.h"

namespace {

// Returns an open dataset without rows. Each entry is a field name with its type and size, where
// the size is 0 for types that need none.
std::unique_ptr<TClientDataSet> Fields(
    std::initializer_list<std::pair<const char*, std::pair<TFieldType, int>>> fields) {
    auto ds = std::make_unique<TClientDataSet>();
    // CreateDataSet builds the fields from these definitions, so they have to be added before it
    // is called.
    for (const auto& [name, type] : fields) ds->FieldDefs().Add(name, type.first, type.second);
    ds->CreateDataSet();
    return ds;
}

TEST(DataSetCopy, StructuresAreEqualByCountTypeAndSizeAtEachPosition) {
    struct Case {
        const char* name;
        std::unique_ptr<TClientDataSet> a, b;
        bool equal;
    };
    // The "same" pair has different field names on purpose: only count, type and size are
    // compared. Two datasets without fields do not count as equal.
    Case cases[] = {
        {"same", Fields({{"a", {ftString, 20}}, {"b", {ftInteger, 0}}}),
         Fields({{"x", {ftString, 20}}, {"y", {ftInteger, 0}}}), true},
        {"no fields", std::make_unique<TClientDataSet>(), std::make_unique<TClientDataSet>(), false},
        {"string sizes", Fields({{"a", {ftString, 20}}}), Fields({{"a", {ftString, 30}}}), false},
        {"types", Fields({{"a", {ftInteger, 0}}}), Fields({{"a", {ftSmallint, 0}}}), false},
        {"count", Fields({{"a", {ftInteger, 0}}}), Fields({{"a", {ftInteger, 0}}, {"b", {ftInteger, 0}}}), false},
    };
    for (Case& c : cases) EXPECT_EQ(CopyDSEquals(c.a.get(), c.b.get()), c.equal) << c.name;
    EXPECT_FALSE(CopyDSEquals(nullptr, cases[0].b.get()));
}

TEST(DataSetCopy, AStructureTakesTheRowsOfAnotherByName) {
    // "gone" exists only in the rows and "added" only in the structure, and the shared fields
    // stand at different positions, so a copy by position would fail here.
    auto rows = Fields({{"k", {ftInteger, 0}}, {"text", {ftString, 10}}, {"gone", {ftInteger, 0}}});
    // The index is defined but not selected, so the rows keep the order in which they are
    // appended, 2 before 1, and the result is expected in that order.
    rows->AddIndex("by_k", "k", ixPrimary);
    for (int k : {2, 1}) {
        rows->Append();
        rows->FieldByName("k").SetAsInteger(k);
        rows->FieldByName("text").SetAsString("t" + std::to_string(k));
        rows->Post();
    }
    // A row of nulls only is a row too.
    rows->Append();
    rows->Post();
    auto structure = Fields({{"text", {ftString, 40}}, {"added", {ftInteger, 0}}, {"k", {ftInteger, 0}}});
    // The structure is handed over closed, with an index definition added after closing. The
    // result must still have its fields, its size of 40 for "text" and that index.
    structure->Close();
    structure->IndexDefs().Add("by_text", "text", 0);

    const std::unique_ptr<TClientDataSet> cooked = Cook_DataSetOnStructureAndData(structure.get(), rows.get());
    ASSERT_TRUE(cooked);
    EXPECT_EQ(cooked->FieldCount(), 3);
    EXPECT_EQ(cooked->FieldByName("text").Size(), 40);
    ASSERT_TRUE(cooked->IndexDefs().Find("by_text"));
    std::vector<std::string> got;
    for (cooked->First(); !cooked->Eof(); cooked->Next())
        got.push_back(cooked->FieldByName("k").AsString() + "/" + cooked->FieldByName("text").AsString() + "/" +
                      (cooked->FieldByName("added").IsNull() ? "null" : "value"));
    // "gone" is left out and "added" stays null in each row. A null reads as empty text, so the
    // row of nulls becomes "//null".
    EXPECT_EQ(got, (std::vector<std::string>{"2/t2/null", "1/t1/null", "//null"}));
    EXPECT_FALSE(Cook_DataSetOnStructureAndData(nullptr, rows.get()));
}

TEST(DataSetCopy, ARowThatFailsHalfWayIsDroppedAndTheTargetBrowsesTheWholeRows) {
    // The target's "n" cannot take the third row's text; "text" comes first, so that row is
    // half-filled when the copy fails.
    auto source = Fields({{"text", {ftString, 10}}, {"n", {ftString, 10}}});
    // "abc" does not convert to the integer field "n". The good row after it shows whether the
    // copy goes on past the failure.
    for (const char* n : {"1", "2", "abc", "4"}) {
        source->Append();
        source->FieldByName("text").SetAsString(std::string("t") + n);
        source->FieldByName("n").SetAsString(n);
        source->Post();
    }
    auto target = Fields({{"text", {ftString, 10}}, {"n", {ftInteger, 0}}});

    EXPECT_FALSE(Cook_CopyDS(source.get(), target.get()));
    EXPECT_EQ(target->State(), dsBrowse);
    // A later move or post writes nothing more.
    target->First();
    // CheckBrowseMode posts a row that is still being edited or inserted. If the half-filled row
    // were still pending, it would now turn up in the listing as a third entry.
    target->CheckBrowseMode();
    std::vector<std::string> got;
    for (target->First(); !target->Eof(); target->Next())
        got.push_back(target->FieldByName("text").AsString() + "/" + target->FieldByName("n").AsString());
    // Rows copied before the failure stay in the target. The copy ends at the bad row, so "t4" is
    // missing although its number is valid.
    EXPECT_EQ(got, (std::vector<std::string>{"t1/1", "t2/2"}));
}

}  // namespace
