// One table's step into the dataset file kinds: an append run that finds every row stored leaves
// the file as it was, and a newer row is added once.
#include <gtest/gtest.h>

#include "export/tables/AdoXml.h"
#include "export/tables/ExpTables.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/support/TestSupport.h"

namespace {

void AddDeal(TClientDataSet& ds, int nomer, TDateTime when) {
    ds.Append();
    ds.Fields(0).SetAsInteger(nomer);
    ds.Fields(1).SetAsString("Ячмень");
    ds.Fields(2).SetAsDateTime(when);
    ds.Post();
}

int Rows(int kind, const std::string& path) {
    TClientDataSet back;
    std::string why;
    if (kind == 4)
        EXPECT_TRUE(LoadAdoXmlFile(path, back, why)) << why;
    else
        back.LoadFromFile(path);
    return back.RecordCount();
}

TEST(ExportStep, AnAppendFindingEveryRowLeavesTheFileAndANewerRowIsAddedOnce) {
    for (const int kind : {3, 4}) {
        testsupport::TempDir dir;
        const std::string path = dir.file(kind == 4 ? "deals.XML" : "deals.CDS");
        TClientDataSet deals;
        deals.FieldDefs().Add("nomer", ftInteger);
        deals.FieldDefs().Add("mnem", ftString, 16);
        deals.FieldDefs().Add("dat", ftDateTime);
        deals.CreateDataSet();
        const TDateTime day = EncodeDate(2026, 8, 12);
        AddDeal(deals, 1, day + EncodeTime(10, 0, 0, 0));
        AddDeal(deals, 2, day + EncodeTime(10, 0, 1, 0));
        const std::vector<bool> flags(3, false);
        ExportDataSetToFile(deals, kind, path, "deals", "dat", flags, false, false, 0, 0, nullptr);
        const std::string written = testsupport::ReadBytes(path);
        ASSERT_EQ(Rows(kind, path), 2) << kind;

        ExportDataSetToFile(deals, kind, path, "deals", "dat", flags, true, false, 0, 0, nullptr);
        EXPECT_EQ(testsupport::ReadBytes(path), written) << kind;

        AddDeal(deals, 3, day + EncodeTime(10, 0, 1, 0));
        AddDeal(deals, 4, day + EncodeTime(10, 0, 5, 0));
        ExportDataSetToFile(deals, kind, path, "deals", "dat", flags, true, false, 0, 0, nullptr);
        EXPECT_EQ(Rows(kind, path), 4) << kind;
        ExportDataSetToFile(deals, kind, path, "deals", "dat", flags, true, false, 0, 0, nullptr);
        EXPECT_EQ(Rows(kind, path), 4) << kind;
    }
}

}  // namespace
