// What a workbook read may take: a part that states more bytes than its compressed bytes can
// give is refused before memory is taken for it (and the export says so in its log); small books
// of hostile shapes read what their cells hold or are refused, the limits counted over the whole
// book, and an export refused so leaves the file as it was.
#include "export/tables/XlsxWorkbook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/tables/TExportToExcel.h"
#include "foundation/MessageDialogs.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/support/LogRecorder.h"
#include "tests/export/tables/WorkbookParts.h"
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

// Small books of hostile shapes: what a read keeps follows the cells and strings they hold, not
// what they unzip to, and a book beyond the limits is refused with the limit named, at its load
// or at the read of the sheet that passes them.
TEST(WorkbookBounds, HostileShapesReadWhatTheyHoldOrAreRefusedNamed) {
    using namespace workbookparts;
    const std::string sheet1 = "xl/worksheets/sheet1.xml";
    std::vector<std::string> corners;
    Parts cornerParts;
    for (int i = 1; i <= 60; ++i) {
        corners.push_back("worksheets/sheet" + std::to_string(i) + ".xml");
        cornerParts.emplace_back("xl/" + corners.back(),
                                 Sheet(R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)"));
    }
    std::string nested;
    for (int i = 0; i < 100; ++i) nested += "<x>";
    const struct Case {
        const char* name;
        std::string bytes;
        std::string loadRefusal;   // empty: loads
        std::string sheetRefusal;  // empty: every sheet reads, its last row's far cell "1"
    } cases[] = {
        {"far cells", BlanksThenFarCells(0, 2439), "", ""},
        {"far corner of 60 sheets", Zip(Book(corners, cornerParts)), "", ""},
        {"blanks then far cells", BlanksThenFarCells(std::size_t{2} << 20, 2439), "",
         "TXlsxWorkbook.Sheet: повреждена часть " + sheet1 + ": текст или элемент длиннее 1048576 байт"},
        {"60 entries on one part", EntriesOnOnePart(60, 63), "листы s1 и s2 названы одной частью " + sheet1, ""},
        {"empty shared strings", EmptySharedStrings(TXlsxWorkbook::kMaxCells + 1),
         "xl/sharedStrings.xml: в книге больше 2097152 ячеек и общих строк, столько не читается", ""},
        {"deep nesting", Zip(Book({"worksheets/sheet1.xml"}, {{sheet1, Sheet(nested)}})), "",
         "TXlsxWorkbook.Sheet: повреждена часть " + sheet1 + ": вложенность глубже 64"},
        {"document type", Zip(Book({"worksheets/sheet1.xml"}, {{sheet1, "<!DOCTYPE worksheet []>" + Sheet("")}})), "",
         "TXlsxWorkbook.Sheet: повреждена часть " + sheet1 + ": объявления, комментарии и разделы CDATA не читаются"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 64u << 10);
        TXlsxWorkbook book;
        std::string why;
        const bool loaded = book.LoadFromBytes(c.bytes, why);
        EXPECT_EQ(why, c.loadRefusal);
        ASSERT_EQ(loaded, c.loadRefusal.empty());
        if (!loaded) {
            EXPECT_EQ(book.SheetCount(), 0);
            continue;
        }
        for (int i = 0; i < book.SheetCount(); ++i) {
            try {
                const TXlsxSheet& sheet = book.Sheet(i);
                EXPECT_EQ(c.sheetRefusal, "");
                EXPECT_EQ(sheet.Text(sheet.RowCount(), TXlsxWorkbook::kMaxColumns), "1");
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), c.sheetRefusal);
            }
        }
    }
}

// The texts a book's cells take are counted over the whole book: a long shared string that many
// cells show reads on one sheet, and the next sheet that takes the book past the limit is
// refused, the sheet read before kept.
TEST(WorkbookBounds, TheTextOfTheWholeBookIsBounded) {
    using namespace workbookparts;
    constexpr std::size_t kLong = 1000000;
    const int fit = static_cast<int>(TXlsxWorkbook::kMaxTextBytes / kLong) - 1;  // the string itself counts
    const auto refs = [](int count) {
        std::string cells;
        for (int i = 0; i < count; ++i) cells += R"(<c t="s"><v>0</v></c>)";
        return Sheet("<row>" + cells + "</row>");
    };
    const std::string bytes =
        Zip(Book({"worksheets/sheet1.xml", "worksheets/sheet2.xml"},
                 {{"xl/worksheets/sheet1.xml", refs(fit / 2)}, {"xl/worksheets/sheet2.xml", refs(fit - fit / 2 + 1)}},
                 "<si><t>" + std::string(kLong, 'x') + "</t></si>"));
    TXlsxWorkbook book;
    std::string why;
    ASSERT_TRUE(book.LoadFromBytes(bytes, why)) << why;
    EXPECT_EQ(book.Sheet(0).Text(1, fit / 2).size(), kLong);
    try {
        book.Sheet(1);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "TXlsxWorkbook.Sheet: xl/worksheets/sheet2.xml: в книге больше 67108864 байт текста, "
                     "столько не читается");
    }
    EXPECT_EQ(book.Sheet(0).Text(1, 1).size(), kLong);
}

// An export that appends to a hostile sheet is refused and leaves the file as it was; one that
// replaces the sheet does not read it and writes the book anew.
TEST(WorkbookBounds, AnExportRefusesAHostileSheetLeavingTheFileOrReplacesItUnread) {
    testsupport::TempDir dir;
    const std::string file = dir.file("book.xlsx");
    const std::string hostile = workbookparts::BlanksThenFarCells(std::size_t{2} << 20, 10);
    testsupport::WriteBytes(file, hostile);
    TClientDataSet ds;
    ds.FieldDefs().Add("dat", ftDateTime);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("dat").SetAsDateTime(45000.5);
    ds.Post();
    TScriptedMessageDialogs dialogs;
    SetMessageDialogs(&dialogs);
    TExportToExcel excel(false);
    EXPECT_THROW(excel.ExportDataSetFiltered(file, "s1", nullptr, true, 0, 0, false, true, nullptr, "dat", &ds),
                 std::runtime_error);
    EXPECT_EQ(testsupport::ReadBytes(file), hostile);
    EXPECT_TRUE(excel.ExportDataSet(file, "s1", nullptr, true, nullptr, &ds));
    SetMessageDialogs(nullptr);
    TXlsxWorkbook book;
    std::string why;
    ASSERT_TRUE(book.LoadFromFile(file, why)) << why;
    EXPECT_EQ(book.Sheet(0).Text(2, 1), "dat");
    EXPECT_EQ(book.Sheet(0).RowCount(), 3);
}

}  // namespace
