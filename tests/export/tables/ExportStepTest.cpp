// One table's step into the dataset file kinds: an append run that finds every row stored leaves
// the file as it was, and a newer row is added once; the rows written straight from the table, all
// of them or those a run keeps, make the file that copying them one by one makes; an append onto a
// file of other fields is handled as ever.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "export/tables/AdoXml.h"
#include "export/tables/ExpTables.h"
#include "export/tables/ExportFieldValue.h"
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

// Two deals of 12.08.2026, at 10:00 and at second.
void MakeDeals(TClientDataSet& deals, TDateTime second) {
    deals.FieldDefs().Add("nomer", ftInteger);
    deals.FieldDefs().Add("mnem", ftString, 16);
    deals.FieldDefs().Add("dat", ftDateTime);
    deals.CreateDataSet();
    AddDeal(deals, 1, EncodeDate(2026, 8, 12) + EncodeTime(10, 0, 0, 0));
    AddDeal(deals, 2, second);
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
        const TDateTime day = EncodeDate(2026, 8, 12);
        MakeDeals(deals, day + EncodeTime(10, 0, 1, 0));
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

// A table of every kind the export meets: money fields of each numeric kind, texts at their full
// width, a memo, nulls in every field.
void MakeTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("nomer", ftInteger);
    ds.FieldDefs().Add("share", ftString, 12);
    ds.FieldDefs().Add("summa", ftCurrency);
    ds.FieldDefs().Add("cena", ftFloat);
    ds.FieldDefs().Add("kolich", ftLargeint);
    ds.FieldDefs().Add("telo", ftMemo);
    ds.FieldDefs().Add("dat", ftDateTime);
    ds.FieldDefs().Add("flag", ftBoolean);
    ds.CreateDataSet();
    ds.SetLogChanges(false);
    const char* shares[] = {"Пшеница 3 кл", "ABCDEFGHIJKL", "", "Ячмень"};
    for (int k = 0; k < 40; ++k) {
        ds.Append();
        if (k % 7 != 3) ds.Fields(0).SetAsInteger(k * 1000003 - 20000000);
        if (k % 5 != 4) ds.Fields(1).SetAsString(shares[k % 4]);
        if (k % 6 != 5) ds.Fields(2).SetAsCurrency(Currency::FromRaw((k - 20) * 12345678901LL + k));
        if (k % 4 != 1) ds.Fields(3).SetAsFloat((k - 13) * 0.1234567);
        if (k % 9 != 2) ds.Fields(4).SetAsLargeInt((k - 30) * 1000000007LL);
        if (k % 3 == 0) ds.Fields(5).SetAsString("Новость номер " + std::to_string(k) + std::string(k * 10, '.'));
        if (k % 8 != 7) ds.Fields(6).SetAsDateTime(46000 + k / 7.0);
        if (k % 2) ds.Fields(7).SetAsBoolean(k % 3 == 0);
        ds.Post();
    }
}

// The file as copying the rows one by one writes it; keep, when given, tells the rows copied.
std::string RowByRowFile(TClientDataSet& source, const std::vector<bool>& flags, double factor, const std::string& path,
                         const std::function<bool(TClientDataSet&)>& keep = {}) {
    TClientDataSet copy;
    for (const TFieldDef& d : source.FieldDefs().Items()) copy.FieldDefs().Add(d.name, d.dataType, d.size);
    copy.CreateDataSet();
    copy.SetLogChanges(false);
    for (source.First(); !source.Eof(); source.Next()) {
        if (keep && !keep(source)) continue;
        copy.Append();
        for (int i = 0; i < source.FieldCount(); ++i) SetExportWideFieldValue(copy, source, i, factor, &flags);
        copy.Post();
    }
    copy.SaveToFile(path, TDataPacketFormat::dfBinary);
    return testsupport::ReadBytes(path);
}

struct CopyCase {
    const char* name;
    std::vector<bool> flags;
    double factor;
};

TEST(ExportStep, RowsWrittenStraightMakeTheFileOfRowsCopiedOneByOne) {
    const CopyCase cases[] = {
        {"no money fields", std::vector<bool>(8, false), 1},
        {"money fields at factor 1", {false, false, true, true, true, false, false, false}, 1},
        {"money fields at factor 100", {false, false, true, true, true, false, false, false}, 100},
        {"every field flagged, some out of range", std::vector<bool>(8, true), 1e9},
        {"a fraction factor", {true, false, true, true, false, false, false, false}, 0.001},
    };
    TClientDataSet table;
    MakeTable(table);
    for (const CopyCase& c : cases) {
        testsupport::TempDir dir;
        ExportMoneyFactor() = c.factor;
        const std::string path = dir.file("table.CDS");
        ExportDataSetToFile(table, 3, path, "table", "", c.flags, false, false, 0, 0, nullptr);
        ExportMoneyFactor() = 1;
        EXPECT_EQ(testsupport::ReadBytes(path), RowByRowFile(table, c.flags, c.factor, dir.file("expected.CDS")))
            << c.name;
    }
}

// The rows a run keeps are written as their copy would be: those of a date range, and in an append
// onto a new file every row but a repeat of one of the newest stored second's (rows without a date,
// as nothing is stored yet).
TEST(ExportStep, TheRowsKeptAreWrittenAsTheirCopyWouldBe) {
    TClientDataSet table;
    MakeTable(table);
    for (int repeat = 0; repeat < 2; ++repeat) {
        table.Append();
        table.Fields(0).SetAsInteger(77);
        table.Fields(2).SetAsCurrency(Currency::FromInt(5));
        table.Post();
    }
    const std::vector<bool> flags = {false, false, true, true, true, false, false, false};
    const TDateTime from = 46001, upto = 46003;
    const auto inRange = [&](TClientDataSet& ds) {
        const TDateTime day = std::floor(ds.Fields(6).IsNull() ? 0 : ds.Fields(6).AsDateTime());
        return day >= from && day <= upto;
    };
    std::set<std::string> undated;
    const auto noRepeat = [&](TClientDataSet& ds) {
        if (!ds.Fields(6).IsNull()) return true;
        std::string key;
        for (int i = 0; i < ds.FieldCount(); ++i) key += (ds.Fields(i).IsNull() ? "-" : ds.Fields(i).AsString()) + "|";
        return undated.insert(key).second;
    };
    struct KeptCase {
        const char* name;
        bool append;
        TDateTime from, upto;
        std::function<bool(TClientDataSet&)> keep;
    };
    const KeptCase cases[] = {
        {"a date range", false, from, upto, inRange},
        {"an append onto a new file", true, 0, 0, noRepeat},
    };
    for (const KeptCase& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir.file("table.CDS");
        ExportMoneyFactor() = 100;
        ExportDataSetToFile(table, 3, path, "table", "dat", flags, c.append, false, c.from, c.upto, nullptr);
        ExportMoneyFactor() = 1;
        const std::string expected = RowByRowFile(table, flags, 100, dir.file("expected.CDS"), c.keep);
        EXPECT_EQ(testsupport::ReadBytes(path), expected) << c.name;
        EXPECT_LT(Rows(3, path), table.RecordCount()) << c.name;
    }
}

// A file whose fields have other names is kept aside and made anew; one with the same names but
// fields of other kinds takes the new rows converted into its own kinds, as it always did.
TEST(ExportStep, AnAppendOntoAFileOfOtherFieldsIsHandledAsEver) {
    TClientDataSet deals;
    const TDateTime day = EncodeDate(2026, 8, 12);
    MakeDeals(deals, day + EncodeTime(11, 0, 0, 0));
    const std::vector<bool> flags(3, false);

    struct OtherFile {
        const char* name;
        TFieldType nomerType;
        const char* dateName;
        int rowsAfter;
        bool keptAside;
    };
    const OtherFile files[] = {
        {"other names", ftInteger, "vdat", 2, true},
        {"other kinds", ftString, "dat", 2, false},
    };
    for (const OtherFile& f : files) {
        testsupport::TempDir dir;
        const std::string path = dir.file("deals.CDS");
        TClientDataSet old;
        old.FieldDefs().Add("nomer", f.nomerType, 10);
        old.FieldDefs().Add("mnem", ftString, 16);
        old.FieldDefs().Add(f.dateName, ftDateTime);
        old.CreateDataSet();
        old.Append();
        old.Fields(0).SetAsString("1");
        old.Fields(1).SetAsString("Ячмень");
        old.Fields(2).SetAsDateTime(day + EncodeTime(10, 30, 0, 0));
        old.Post();
        old.SaveToFile(path);
        ExportDataSetToFile(deals, 3, path, "deals", "dat", flags, true, false, 0, 0, nullptr);

        TClientDataSet back;
        back.LoadFromFile(path);
        EXPECT_EQ(back.RecordCount(), f.rowsAfter) << f.name;
        EXPECT_EQ(back.Fields(0).DataType(), f.keptAside ? ftInteger : f.nomerType) << f.name;
        back.Last();
        EXPECT_EQ(back.Fields(0).AsString(), "2") << f.name;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, f.keptAside ? 2 : 1) << f.name;
    }
}

}  // namespace
