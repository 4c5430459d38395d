/*
 * Exercises the dataset helpers on real files: creating and loading without a change log, and
 * freeing through SafeFree. Freeing is observed from outside, by a listener that notes the
 * dataset's state and by the use count of a table's shared source. Both would show a dataset that
 * was freed without being closed or ended properly.
 */
#include "foundation/L_GLOBAL.h"

#include "foundation/mxCDSTable.h"
#include "foundation/mxUtils.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using testsupport::TempDir;
using testsupport::WriteBytes;

TEST(L_GLOBALDataSets, NewCreateAndLoadWithoutChangeLog) {
    TempDir dir;
    std::unique_ptr<TClientDataSet> ds = NewClientDataSet();
    ASSERT_NE(ds, nullptr);
    EXPECT_FALSE(ds->Active());
    ds->FieldDefs().Add("code", ftString, 10);
    CreateDataSetNoLog(*ds);
    EXPECT_TRUE(ds->Active());
    EXPECT_FALSE(ds->LogChanges());
    ds->Append();
    ds->FieldByName("code").SetAsString("WHT");
    ds->Post();
    // With the log off, a posted row leaves no pending change.
    EXPECT_EQ(ds->ChangeCount(), 0);
    ds->SaveToFile(dir.file("Shares.cds"));

    std::unique_ptr<TClientDataSet> loaded = NewClientDataSet();
    LoadDataSetNoLog(*loaded, dir.file("SHARES.CDS"));  // found without regard to case
    EXPECT_FALSE(loaded->LogChanges());
    EXPECT_EQ(loaded->FieldByName("code").AsString(), "WHT");

    WriteBytes(dir.file("bad.cds"), "damaged");
    // The dataset already holds the good rows, so this also shows that a failed load does not
    // empty it.
    EXPECT_THROW(LoadDataSetNoLog(*loaded, dir.file("bad.cds")), std::runtime_error);
    EXPECT_EQ(loaded->FieldByName("code").AsString(), "WHT");  // as it was
    EXPECT_THROW(LoadDataSetNoLog(*loaded, dir.file("missing.cds")), std::runtime_error);
}

// Records what the dataset looked like when each change arrived.
class StateProbe : public TDataSetListener {
public:
    void DataSetChanged(TClientDataSet& sender, TDataChange change, int) override {
        if (change == TDataChange::StateChanged) activeAtStateChange.push_back(sender.Active());
    }
    std::vector<bool> activeAtStateChange;
};

TEST(L_GLOBALDataSets, SafeFreeClosesAnOpenDatasetBeforeFreeingIt) {
    static_assert(OpenableDataSet<TClientDataSet>);
    static_assert(OpenableDataSet<TCDSTable>);
    StateProbe probe;
    auto* ds = new TClientDataSet;
    ds->FieldDefs().Add("a", ftInteger);
    ds->CreateDataSet();
    // Added after the dataset is opened, so the probe misses the opening and its single entry,
    // false, can only come from the close.
    ds->AddListener(&probe);
    SafeFree(ds);
    EXPECT_EQ(ds, nullptr);
    // A dataset freed without closing tells its listeners nothing; closed first, it does.
    EXPECT_EQ(probe.activeAtStateChange, std::vector<bool>{false});

    TClientDataSet* none = nullptr;
    SafeFree(none);
    EXPECT_EQ(none, nullptr);

    // Freed through the base class, a table ends as a table.
    TempDir dir;
    TClientDataSet file;
    file.FieldDefs().Add("a", ftInteger);
    file.CreateDataSet();
    file.SaveToFile(dir.file("t.CDS"));
    auto* table = new TCDSTable;
    table->SetName(dir.file("t"));
    ASSERT_TRUE(table->Open());
    TCDSTableSource* source = table->Source();
    EXPECT_EQ(source->UseCount(), 1);
    // The static type is now the base class, so the use count falls to 0 only if the table's own
    // clean-up runs.
    TClientDataSet* asBase = table;
    SafeFree(asBase);
    EXPECT_EQ(source->UseCount(), 0);
    // The source outlives its last table, which lets the check above read its count; releasing
    // must therefore come after it.
    ReleaseAllCDSTableSources();
}

}  // namespace
