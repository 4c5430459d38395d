// Copies of client datasets as tables: the structure and rows at the same positions, rows
// appended by field name, a BCD field's definition and value, the rows a copy leaves after
// the target is saved and loaded again, and a row that fails half-way.

#include "ui/grid/DataSetRowCopy.h"

#include "platform/dataset/ClientDataSet.h"
#include "ui/grid/ClientDataSets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// id, name, price (BCD(12,2)), qty; three rows, the cursor on the second.
std::unique_ptr<TClientDataSet> Source() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("id", ftInteger);
    ds->FieldDefs().Add("name", ftString, 10, true);
    // The definition is changed through the reference Add returns, before CreateDataSet builds the
    // dataset from it: the size gives two decimals, the precision twelve digits.
    TFieldDef& price = ds->FieldDefs().Add("price", ftBCD, 2);
    price.precision = 12;
    ds->FieldDefs().Add("qty", ftInteger);
    ds->CreateDataSet();
    const struct {
        int id;
        const char* name;
        const char* price;
        int qty;
    } rows[] = {{1, "a", "10.25", 3}, {2, "b", "2.5", 0}, {3, "c", "12345678.99", 7}};
    for (const auto& r : rows) {
        ds->Append();
        ds->FieldByName("id").SetAsInteger(r.id);
        ds->FieldByName("name").SetAsString(r.name);
        ds->FieldByName("price").SetAsString(r.price);
        // A zero qty is left unset, so row 2 carries a null there, which Rows shows as '-'; the
        // copies have to bring it over as a null and not as 0.
        if (r.qty) ds->FieldByName("qty").SetAsInteger(r.qty);
        ds->Post();
    }
    // The cases that copy only the current row expect the row of "b", and all cases but the one by
    // position check that the cursor still stands here afterwards.
    ds->SetRecNo(2);
    return ds;
}

// A target whose fields stand in another order than the source's, with one the source lacks.
std::unique_ptr<TClientDataSet> ByNameTarget() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("price", ftBCD, 2);
    ds->FieldDefs().Add("extra", ftString, 5);
    ds->FieldDefs().Add("name", ftString, 10);
    ds->FieldDefs().Add("qty", ftInteger);
    ds->CreateDataSet();
    return ds;
}

// Each row as its fields' texts joined by '|', a null as '-'.
std::vector<std::string> Rows(TClientDataSet& ds) {
    std::vector<std::string> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string row;
        for (int i = 0; i < ds.FieldCount(); ++i)
            row += (i ? "|" : "") + (ds.Fields(i).IsNull() ? std::string("-") : ds.Fields(i).AsString());
        rows.push_back(row);
    }
    return rows;
}

// The dataset saved and loaded again into a fresh one.
std::unique_ptr<TClientDataSet> Reopened(TClientDataSet& ds) {
    std::ostringstream out;
    ds.SaveToStream(out);
    const std::string packet = out.str();
    auto again = std::make_unique<TClientDataSet>();
    EXPECT_TRUE(LoadClientDataSetFromMemory(again.get(), packet.data(), static_cast<std::int64_t>(packet.size())));
    return again;
}

TEST(DataSetRowCopy, CopiesAsATableKeepTheRowsTheyTakeAndTheSourcesPosition) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TClientDataSet>()> target;
        std::function<void(TClientDataSet*, TClientDataSet*)> copy;
        std::vector<std::string> rows;
        // The source's record number after the copy, with 0 for a source left at its end. Only the
        // copy by position leaves it there.
        int sourceRecNo;
    };
    const auto fresh = [] { return std::make_unique<TClientDataSet>(); };
    const std::vector<std::string> all = {"1|a|10.25|3", "2|b|2.5|-", "3|c|12345678.99|7"};
    // The target of the copy by position is itself a Source(), so its own three rows stand before
    // the three copied ones. By name, the source's id is dropped and extra stays null: row 2
    // becomes price 2.5, '-', "b", '-'.
    const Case cases[] = {
        {"table, current row", fresh, [](auto* t, auto* s) { CopyClientDataSet(t, s, true, true); }, {"2|b|2.5|-"}, 2},
        {"table, every row", fresh, [](auto* t, auto* s) { CopyClientDataSet(t, s, false, true); }, all, 2},
        {"table, structure only", fresh, [](auto* t, auto* s) { CopyClientDataSet(t, s, false, false); }, {}, 2},
        {"by position, every row",
         Source,
         [](auto* t, auto* s) { CopyRowsByIndex(t, s, false); },
         {"1|a|10.25|3", "2|b|2.5|-", "3|c|12345678.99|7", "1|a|10.25|3", "2|b|2.5|-", "3|c|12345678.99|7"},
         0},
        {"by name, current row",
         ByNameTarget,
         [](auto* t, auto* s) { AppendDataSetRows(t, s, true); },
         {"2.5|-|b|-"},
         2},
        {"by name, every row",
         ByNameTarget,
         [](auto* t, auto* s) { AppendDataSetRows(t, s, false); },
         {"10.25|-|a|3", "2.5|-|b|-", "12345678.99|-|c|7"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Source();
        auto target = c.target();
        c.copy(target.get(), source.get());
        // The rows must arrive as plain data: no edit left open, no change counted, and logging on
        // for later edits.
        EXPECT_EQ(target->State(), dsBrowse);
        EXPECT_EQ(target->ChangeCount(), 0);
        EXPECT_TRUE(target->LogChanges());
        EXPECT_EQ(source->Eof() ? 0 : source->RecNo(), c.sourceRecNo);
        EXPECT_FALSE(source->ControlsDisabled());
        const TField& price = target->FieldByName("price");
        EXPECT_EQ(price.DataType(), ftBCD);
        EXPECT_EQ(price.Size(), 2);
        // The rows are compared after a save and a load, so a row that showed in the target but
        // did not get into the packet would fail here.
        const auto again = Reopened(*target);
        EXPECT_EQ(again->RecordCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(Rows(*again), c.rows);
    }
}

TEST(DataSetRowCopy, ACopiedStructureKeepsTypesSizesPrecisionAndAttributes) {
    auto source = Source();
    // Set on the field of the open dataset, after its definitions were made; the target's
    // definition has to show it all the same.
    source->FieldByName("qty").SetReadOnly(true);
    TClientDataSet target;
    CopyClientDataSet(&target, source.get(), true, false);
    ASSERT_EQ(target.FieldCount(), 4);
    const std::vector<TFieldDef>& defs = target.FieldDefs().Items();
    EXPECT_EQ(defs[1].dataType, ftString);
    EXPECT_EQ(defs[1].size, 10);
    EXPECT_TRUE(defs[1].required);
    EXPECT_EQ(defs[2].precision, 12);
    EXPECT_TRUE(defs[3].readOnly);
    EXPECT_FALSE(defs[0].required || defs[0].readOnly);

    // Without a source the target is left closed and without fields.
    CopyClientDataSet(&target, nullptr, false, true);
    // The same target held four fields from the first copy, so this shows that they are cleared
    // and not merely never made.
    EXPECT_FALSE(target.Active());
    EXPECT_EQ(target.FieldDefs().Count(), 0);
}

TEST(DataSetRowCopy, ARowThatFailsHalfWayIsCancelledAndTheCopyStops) {
    // The second row's name cannot go into the target's integer at its place; the id before
    // it is copied already when that fails.
    auto source = std::make_unique<TClientDataSet>();
    source->FieldDefs().Add("id", ftInteger);
    source->FieldDefs().Add("name", ftString, 10);
    source->CreateDataSet();
    for (const char* name : {"7", "x", "9"}) {
        source->Append();
        // The rows are 7 "7", 8 "x" and 9 "9": each id is a number, and only the second name
        // cannot be turned into one.
        source->FieldByName("id").SetAsString(name[0] == 'x' ? "8" : name);
        source->FieldByName("name").SetAsString(name);
        source->Post();
    }
    const auto target = [] {
        auto ds = std::make_unique<TClientDataSet>();
        ds->FieldDefs().Add("id", ftInteger);
        ds->FieldDefs().Add("name", ftInteger);
        ds->CreateDataSet();
        return ds;
    };
    const struct {
        const char* name;
        std::function<void(TClientDataSet*, TClientDataSet*)> copy;
    } cases[] = {
        {"by position", [](auto* t, auto* s) { CopyRowsByIndex(t, s, false); }},
        {"by name", [](auto* t, auto* s) { AppendDataSetRows(t, s, false); }},
    };
    // Both cases share the source, and the first leaves its cursor wherever the copy failed, so
    // the second gets the row of 7 only if the copy goes to the first record by itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = target();
        EXPECT_THROW(c.copy(t.get(), source.get()), std::exception);
        EXPECT_EQ(t->State(), dsBrowse);
        EXPECT_TRUE(t->LogChanges());
        // Only "7|7" is left: id 8, already written to the target, went with the cancelled row,
        // and the row of 9 behind it was not reached.
        EXPECT_EQ(Rows(*t), std::vector<std::string>{"7|7"});
    }
}

TEST(DataSetRowCopy, AppendRowByNameSkipsBlankValuesAndMissingSources) {
    auto source = Source();
    TClientDataSet empty;
    // A source that was never opened has no rows and no fields; the copy has to take it as nothing
    // to do.
    EXPECT_NO_THROW(AppendDataSetRows(ByNameTarget().get(), &empty, false));
    auto target = ByNameTarget();
    target->Append();
    target->FieldByName("extra").SetAsString("keep");
    target->Post();
    AppendDataSetRows(target.get(), nullptr, false);
    // Source() stands on its second row, whose null qty stays null in the new row. The null source
    // before it added nothing, so the target ends with two rows, and the new one does not take
    // over "keep".
    AppendRowByName(target.get(), source.get());
    EXPECT_EQ(Rows(*target), (std::vector<std::string>{"-|keep|-|-", "2.5|-|b|-"}));
}

TEST(ClientDataSets, LoadingFromMemoryRefusesWhatIsNoPacketAndFreeingEmptiesTheVariable) {
    auto source = Source();
    std::ostringstream out;
    source->SaveToStream(out);
    const std::string packet = out.str();
    const std::string garbage = "no packet at all";
    TClientDataSet ds;
    EXPECT_FALSE(LoadClientDataSetFromMemory(nullptr, packet.data(), static_cast<std::int64_t>(packet.size())));
    EXPECT_FALSE(LoadClientDataSetFromMemory(&ds, nullptr, 10));
    EXPECT_FALSE(LoadClientDataSetFromMemory(&ds, packet.data(), 0));
    EXPECT_FALSE(LoadClientDataSetFromMemory(&ds, garbage.data(), static_cast<std::int64_t>(garbage.size())));
    EXPECT_FALSE(ds.Active());
    // The dataset that refused three loads takes a good one, so a refused load leaves it usable.
    EXPECT_TRUE(LoadClientDataSetFromMemory(&ds, packet.data(), static_cast<std::int64_t>(packet.size())));
    EXPECT_EQ(ds.RecordCount(), 3);

    std::unique_ptr<TClientDataSet> owned = std::move(source);
    SafeFreeDataSet(owned);
    EXPECT_FALSE(owned);
    // The variable is empty by now; freeing it again, like closing or committing null, has to pass
    // without a crash.
    SafeFreeDataSet(owned);
    SafeCloseDataSet(nullptr);
    CommitDataSet(nullptr);
}

}  // namespace
