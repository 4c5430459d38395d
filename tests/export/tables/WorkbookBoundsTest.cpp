// What a workbook read may take: a part that states more bytes than its compressed bytes can
// give is refused before memory is taken for it (and the export says so in its log), and a sheet
// whose few bytes name far columns on many rows is refused before its rows' places fill memory.
#include "export/tables/XlsxWorkbook.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "export/tables/TExportToExcel.h"
#include "foundation/MessageDialogs.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr std::uint32_t kStatedSize = 1u << 30;

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint16_t GetU16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The archive with the named part's uncompressed size stated as `size`, in its local header and
// in the central directory alike.
std::string WithStatedSize(std::string bytes, const std::string& part, std::uint32_t size) {
    int patched = 0;
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && at + 30 <= bytes.size() &&
            bytes.compare(at + 30, part.size(), part) == 0 && GetU16(bytes, at + 26) == part.size()) {
            PutU32(bytes, at + 22, size);
            ++patched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, part.size(), part) == 0 &&
                   GetU16(bytes, at + 28) == part.size()) {
            PutU32(bytes, at + 24, size);
            ++patched;
        }
    }
    EXPECT_EQ(patched, 2) << part;
    return bytes;
}

// A workbook of this program's writing: one sheet "deals" with a row.
std::string SavedBook(const testsupport::TempDir& dir) {
    TXlsxWorkbook book;
    book.New();
    book.Sheet(book.AddSheet("deals")).SetCell(1, 1, TXlsxCell::Str("nom"));
    const std::string path = dir.file("saved.xlsx");
    book.SaveToFile(path);
    return testsupport::ReadBytes(path);
}

// An archive of the given parts, written by libzip.
std::string Archive(const testsupport::TempDir& dir, const std::map<std::string, std::string>& parts) {
    const std::string path = dir.file("parts.xlsx");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open");
    for (const auto& [name, text] : parts) {
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
    return testsupport::ReadBytes(path);
}

// A book whose one sheet has `rows` rows, each with one cell in the last column.
std::string FarColumnsBook(const testsupport::TempDir& dir, int rows) {
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (int i = 0; i < rows; ++i) sheet += R"(<row><c r="XFD"><v>1</v></c></row>)";
    sheet += "</sheetData></worksheet>";
    return Archive(
        dir,
        {{"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                             R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                             R"(<sheets><sheet name="s" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
          R"(Target="worksheets/sheet1.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml", sheet}});
}

TEST(WorkbookBounds, APartStatingMoreThanItsCompressedBytesGiveIsRefusedNamed) {
    testsupport::TempDir dir;
    const std::string saved = SavedBook(dir);
    TXlsxWorkbook book;
    std::string why;
    ASSERT_TRUE(book.LoadFromBytes(saved, why)) << why;
    for (const std::string part : {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/styles.xml"}) {
        SCOPED_TRACE(part);
        EXPECT_FALSE(book.LoadFromBytes(WithStatedSize(saved, part, kStatedSize), why));
        EXPECT_EQ(why.rfind("повреждена часть " + part + ": заявлено 1073741824 байт из ", 0), 0u) << why;
        EXPECT_EQ(book.SheetCount(), 0);
    }
}

TEST(WorkbookBounds, TheExportLogsTheRefusalAndLeavesTheFileAsItWas) {
    testsupport::TempDir dir;
    const std::string file = dir.file("book.xlsx");
    const std::string damaged = WithStatedSize(SavedBook(dir), "xl/workbook.xml", kStatedSize);
    testsupport::WriteBytes(file, damaged);
    TClientDataSet ds;
    ds.FieldDefs().Add("nom", ftInteger);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("nom").SetAsInteger(1);
    ds.Post();
    TScriptedMessageDialogs dialogs;
    SetMessageDialogs(&dialogs);
    LogLines log;
    TExportToExcel excel(false);
    excel.ExportDataSet(file, "deals", nullptr, true, nullptr, &ds);
    SetMessageDialogs(nullptr);
    EXPECT_EQ(testsupport::ReadBytes(file), damaged);
    EXPECT_EQ(log.Containing("error|TExportToExcel.ExportToSheet: " + file +
                             ": повреждена часть xl/workbook.xml: заявлено 1073741824 байт из "),
              1)
        << log.Dump();
}

TEST(WorkbookBounds, ASheetOfFarColumnsReadsUpToItsPlacesAndIsRefusedBeyond) {
    testsupport::TempDir dir;
    const int fullRows = static_cast<int>(TXlsxWorkbook::kMinCellPlaces / TXlsxWorkbook::kMaxColumns);
    struct Case {
        int rows;
        bool reads;
    };
    for (const Case c : {Case{fullRows, true}, Case{fullRows + 1, false}}) {
        SCOPED_TRACE(c.rows);
        TXlsxWorkbook book;
        std::string why;
        ASSERT_TRUE(book.LoadFromBytes(FarColumnsBook(dir, c.rows), why)) << why;
        ASSERT_EQ(book.SheetCount(), 1);
        if (c.reads) {
            EXPECT_EQ(book.Sheet(0).Text(c.rows, TXlsxWorkbook::kMaxColumns), "1");
        } else {
            try {
                book.Sheet(0);
                ADD_FAILURE() << "read";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "TXlsxWorkbook.Sheet: слишком разреженный лист в xl/worksheets/sheet1.xml");
            }
        }
    }
}

}  // namespace
