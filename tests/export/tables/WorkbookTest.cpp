// Workbooks written by the export and read back by openpyxl: a new file's layout, the undated
// export clearing its sheet, the dated one overwriting and blanking leftover rows, the append
// adding only newer rows, other sheets kept, the current record alone, an unreadable file, a
// write killed midway.
#include "export/tables/TExportToExcel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "export/tables/XlsxWorkbook.h"
#include "foundation/MessageDialogs.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/export/tables/ReaderSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// openpyxl's view of a sheet: its rows as "a|b|c" lines, None as empty.
const char* kDump = R"(import openpyxl, sys
wb = openpyxl.load_workbook(sys.argv[1])  # by name, as spreadsheet programs do
print('sheets=' + ','.join(wb.sheetnames))
ws = wb[sys.argv[2]] if len(sys.argv) > 2 else wb.worksheets[0]
for row in ws.iter_rows(min_row=2, values_only=True):
    print('|'.join('' if v is None else str(v) for v in row))
)";

std::string Dump(const testsupport::TempDir& dir, const std::string& file, const std::string& sheet) {
    return exporttest::Output(dir, {"/usr/bin/python3", "-c", kDump, file, sheet});
}

class Workbook : public ::testing::Test {
protected:
    void SetUp() override {
        ds.FieldDefs().Add("nom", ftInteger);
        ds.FieldDefs().Add("name", ftString, 20);
        ds.FieldDefs().Add("vdat", ftDateTime);
        ds.CreateDataSet();
    }
    void Add(int nom, const std::string& name, TDateTime when) {
        ds.Append();
        ds.FieldByName("nom").SetAsInteger(nom);
        ds.FieldByName("name").SetAsString(name);
        ds.FieldByName("vdat").SetAsDateTime(when);
        ds.Post();
    }
    bool Dated(bool append) {
        TExportToExcel excel(false);
        return excel.ExportDataSetFiltered(file, "deals", nullptr, true, 0, 0, false, append, nullptr, "vdat", &ds);
    }
    testsupport::TempDir dir;
    std::string file = dir.file("book.xlsx");
    TClientDataSet ds;
    const TDateTime t0 = EncodeDate(2026, 8, 12) + EncodeTime(10, 0, 0, 0);
    const TDateTime second = 1.0 / 86400;
};

TEST_F(Workbook, NewFileHasHeaderNamesAndRows) {
    Add(1, "Пшеница", t0);
    Add(2, "Ячмень", t0 + second);
    TExportToExcel excel(false);
    ASSERT_TRUE(excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds));
    EXPECT_EQ(Dump(dir, file, "deals"),
              "sheets=deals\nnom|name|vdat\n1|Пшеница|2026-08-12 10:00:00\n2|Ячмень|2026-08-12 10:00:01\n");
    TXlsxWorkbook book;
    std::string why;
    ASSERT_TRUE(book.LoadFromFile(file, why)) << why;
    EXPECT_EQ(book.Sheet(0).Text(1, 2), "2");
}

TEST_F(Workbook, UndatedExportClearsTheSheetDatedOverwritesAndBlanks) {
    for (int i = 1; i <= 3; ++i) Add(i, "r" + std::to_string(i), t0 + i * second);
    TExportToExcel excel(false);
    excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds);
    ds.Last();
    ds.Delete();
    ASSERT_TRUE(Dated(false));
    EXPECT_EQ(Dump(dir, file, "deals"),
              "sheets=deals\nnom|name|vdat\n1|r1|2026-08-12 10:00:01\n2|r2|2026-08-12 10:00:02\n");
    ds.EmptyDataSet();
    Add(9, "one", t0);
    excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds);
    EXPECT_EQ(Dump(dir, file, "deals"), "sheets=deals\nnom|name|vdat\n9|one|2026-08-12 10:00:00\n");
}

TEST_F(Workbook, AppendAddsOnlyLaterOrNewRows) {
    Add(1, "a", t0);
    Add(2, "b", t0 + second);
    ASSERT_TRUE(Dated(true));
    ASSERT_TRUE(Dated(true));  // nothing new: nothing doubled
    Add(3, "c", t0 + second);  // the newest second, a row not stored yet
    Add(4, "d", t0 + 2 * second);
    ASSERT_TRUE(Dated(true));
    EXPECT_EQ(Dump(dir, file, "deals"),
              "sheets=deals\nnom|name|vdat\n1|a|2026-08-12 10:00:00\n2|b|2026-08-12 10:00:01\n"
              "3|c|2026-08-12 10:00:01\n4|d|2026-08-12 10:00:02\n");
}

// Appends to a sheet the export wrote read only its first rows and keep the others as written;
// a sheet another writer changed since, which keeps the archive's comments, is read whole: one
// compressed anew, and one whose newest row was changed (then the source's row is no longer
// stored and is added).
TEST_F(Workbook, AppendsKeepStoredRowsAndReadWholeASheetChangedSince) {
    const std::string rewrite = R"(import sys, zipfile
path, change = sys.argv[1], sys.argv[1].endswith('change.xlsx')
with zipfile.ZipFile(path) as z:
    items = [(i, z.read(i.filename)) for i in z.infolist()]
assert any(i.comment for i, _ in items)
with zipfile.ZipFile(path, 'w') as z:
    for info, data in items:
        if info.filename.startswith('xl/worksheets/'):
            if change:
                data = data.replace(b'<t>d</t>', b'<t>D</t>')
            z.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
        else:
            z.writestr(info, data)
)";
    const std::string rows12 = "sheets=deals\nnom|name|vdat\n1|a|2026-08-12 10:00:01\n2|b|2026-08-12 10:00:00\n";
    const std::string rows34 = "3|c|2026-08-12 10:00:01\n4|d|2026-08-12 10:00:02\n";
    for (const std::string name : {"recompressed.xlsx", "change.xlsx"}) {
        file = dir.file(name);
        ds.EmptyDataSet();
        Add(1, "a", t0 + second);
        Add(2, "b", t0);
        ASSERT_TRUE(Dated(true));
        ASSERT_TRUE(Dated(true));
        EXPECT_EQ(Dump(dir, file, "deals"), rows12) << name;
        Add(3, "c", t0 + second);
        Add(4, "d", t0 + 2 * second);
        ASSERT_TRUE(Dated(true));
        ASSERT_TRUE(Dated(true));
        EXPECT_EQ(Dump(dir, file, "deals"), rows12 + rows34) << name;
        TXlsxWorkbook book;
        std::string why;
        ASSERT_TRUE(book.LoadFromFile(file, why)) << why;
        EXPECT_EQ(book.Sheet(0).Text(1, 2), "4") << name;

        ASSERT_EQ(exporttest::Python(dir, rewrite, file), "") << name;
        Add(5, "e", t0 + 3 * second);
        ASSERT_TRUE(Dated(true));
        ASSERT_TRUE(Dated(true));
        const std::string changed = name == "change.xlsx" ? "4|D|2026-08-12 10:00:02\n" : "";
        EXPECT_EQ(Dump(dir, file, "deals"),
                  rows12 +
                      (changed.empty() ? rows34 : "3|c|2026-08-12 10:00:01\n" + changed + "4|d|2026-08-12 10:00:02\n") +
                      "5|e|2026-08-12 10:00:03\n")
            << name;
    }
}

TEST_F(Workbook, OtherSheetsOfAnotherWriterAreKept) {
    const std::string make = R"(import openpyxl, sys
wb = openpyxl.Workbook(); wb.active.title = 'mine'; wb.active['A1'] = 'своё'; wb.active['B2'] = 3.5
wb.save(sys.argv[1])
)";
    ASSERT_EQ(exporttest::Python(dir, make, file), "");
    Add(1, "a", t0);
    TExportToExcel excel(false);
    ASSERT_TRUE(excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds));
    EXPECT_EQ(Dump(dir, file, "mine"), "sheets=mine,deals\n|3.5\n");
    EXPECT_EQ(Dump(dir, file, "deals"), "sheets=mine,deals\nnom|name|vdat\n1|a|2026-08-12 10:00:00\n");
}

TEST_F(Workbook, CurrentRecordAlone) {
    Add(1, "a", t0);
    Add(2, "b", t0);
    ds.First();
    TExportToExcel excel(false);
    ASSERT_TRUE(excel.ExportDataSet(file, "deals", nullptr, false, nullptr, &ds));
    EXPECT_EQ(Dump(dir, file, "deals"), "sheets=deals\nnom|name|vdat\n1|a|2026-08-12 10:00:00\n");
}

TEST_F(Workbook, UnreadableFileGivesTheBoxAndStaysAsItWas) {
    testsupport::WriteBytes(file, "not a workbook");
    TScriptedMessageDialogs dialogs;
    SetMessageDialogs(&dialogs);
    Add(1, "a", t0);
    TExportToExcel excel(false);
    excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds);
    SetMessageDialogs(nullptr);
    EXPECT_EQ(testsupport::ReadBytes(file), "not a workbook");
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0].text, "Ошибка доступа к файлу " + file);
    EXPECT_EQ(dialogs.Asked()[0].caption, "Ошибка доступа");
}

// A write that dies midway (here the file-size limit kills the writing process once the new
// archive outgrows it, at a point that does not depend on timing) leaves the previous workbook as
// it was: the new one is written beside it and only a finished one is renamed over it.
TEST_F(Workbook, AWriteKilledMidwayLeavesThePreviousFileReadable) {
    Add(1, "Пшеница", t0);
    {
        TExportToExcel excel(false);
        ASSERT_TRUE(excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds));
    }
    const std::string before = testsupport::ReadBytes(file);
    constexpr rlim_t kLimit = 32 * 1024;
    ASSERT_LT(before.size(), kLimit);
    for (int i = 2; i < 30000; ++i) Add(i, "Ячмень " + std::to_string(i * 7919), t0 + i * second);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        TExportToExcel excel(false);
        excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds);
        _exit(0);  // not reached: the archive outgrows the limit
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(testsupport::ReadBytes(file), before);
    EXPECT_EQ(Dump(dir, file, "deals"), "sheets=deals\nnom|name|vdat\n1|Пшеница|2026-08-12 10:00:00\n");
}

// A workbook asked for under an ".xls" name is written under ".xlsx", the extension of what it
// holds, which spreadsheet programs open by name; nothing is left under the name asked for.
TEST_F(Workbook, AnXlsNameIsWrittenWithTheExtensionOfItsFormat) {
    const std::pair<const char*, const char*> names[] = {
        {"zav.xls", "zav.xlsx"},    {"ZAV.XLS", "ZAV.XLSX"}, {"a.b.Xls", "a.b.Xlsx"},  {"book.xlsx", "book.xlsx"},
        {"deals.DBF", "deals.DBF"}, {"xls", "xls"},          {"zav.xlsb", "zav.xlsb"},
    };
    for (const auto& [asked, written] : names) EXPECT_EQ(WorkbookFileName(asked), written) << asked;

    Add(1, "Пшеница", t0);
    TExportToExcel excel(false);
    ASSERT_TRUE(excel.ExportDataSet(dir.file("ZAV.XLS"), "table", nullptr, true, nullptr, &ds));
    EXPECT_FALSE(std::filesystem::exists(dir.file("ZAV.XLS")));
    EXPECT_EQ(Dump(dir, dir.file("ZAV.XLSX"), "table"), "sheets=table\nnom|name|vdat\n1|Пшеница|2026-08-12 10:00:00\n");
}

TEST(XlsxColumns, NamesAndNumbers) {
    const std::pair<int, const char*> cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& [n, name] : cases) {
        EXPECT_EQ(XlsxColumnName(n), name);
        EXPECT_EQ(XlsxColumnNumber(name), n);
    }
}

}  // namespace
