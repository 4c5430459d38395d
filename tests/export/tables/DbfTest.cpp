// The dBASE IV writer: the field mapping, the head's bytes, and files read back by python3-dbf
// and by the XBase module's dbf_dump (memo), the own-order export's words and letters.
#include "export/tables/T_DBF.h"

#include <gtest/gtest.h>

#include "export/tables/ZavExport.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/export/tables/ReaderSupport.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(DbfMapping, EachSourceTypeGetsItsField) {
    struct Case {
        TFieldType type;
        int size;
        bool limit;
        char dbfType;
        int length;
        int decimals;
    };
    const Case cases[] = {
        {ftDateTime, 0, true, 'C', 23, 0}, {ftDate, 0, true, 'C', 23, 0},      {ftTime, 0, true, 'C', 23, 0},
        {ftSmallint, 0, true, 'N', 20, 0}, {ftInteger, 0, true, 'N', 20, 0},   {ftLargeint, 0, true, 'N', 20, 0},
        {ftAutoInc, 0, true, 'N', 20, 0},  {ftCurrency, 0, true, 'N', 20, 4},  {ftBCD, 4, true, 'N', 20, 4},
        {ftString, 16, true, 'C', 16, 0},  {ftString, 300, true, 'C', 254, 0}, {ftString, 300, false, 'M', 10, 0},
        {ftBoolean, 0, true, 'L', 1, 0},   {ftFloat, 0, true, 'N', 20, 8},     {ftMemo, 0, true, 'M', 10, 0},
    };
    for (const Case& c : cases) {
        // A new writer for each case, since all use the name f and a repeated name would be
        // skipped.
        T_DBF dbf;
        dbf.LongStringLimit = c.limit;
        dbf.AddFieldDefFrom(TFieldDef{"f", c.type, c.size});
        ASSERT_EQ(dbf.FieldDefs().size(), 1u);
        const TDbfFieldDef& d = dbf.FieldDefs()[0];
        EXPECT_EQ(d.type, c.dbfType) << FieldTypeName(c.type);
        EXPECT_EQ(d.length, c.length) << FieldTypeName(c.type);
        EXPECT_EQ(d.decimals, c.decimals) << FieldTypeName(c.type);
    }
}

// Names hold ten characters. The first is cut to summ_with_; the second would be cut to the same,
// so it becomes summ_wit~1, eight characters and a two-character suffix. The third equals the
// first but for letter case and adds no field.
TEST(DbfMapping, LongNamesAreCutAndMadeUniqueRepeatsSkipped) {
    T_DBF dbf;
    for (const char* name : {"summ_with_cup", "summ_with_nds", "SUMM_WITH_CUP", "kolich"})
        dbf.AddFieldDefFrom(TFieldDef{name, ftInteger});
    std::vector<std::string> names;
    for (const TDbfFieldDef& d : dbf.FieldDefs()) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"summ_with_", "summ_wit~1", "kolich"}));
}

TEST(DbfMapping, DateFormatWidthCountsAllButQuotes) {
    T_DBF dbf;
    EXPECT_EQ(dbf.DateWidth(), 23);
    // Without its quotes the format reads yyyy-mm-dd hh:nn, which is 16 characters.
    dbf.SetDateFormat(R"(yyyy"-"mm"-"dd hh":"nn)");
    EXPECT_EQ(dbf.DateWidth(), 16);
}

// A source of every kind of value, with a null row.
void MakeSource(TClientDataSet& ds) {
    ds.FieldDefs().Add("num", ftInteger);
    ds.FieldDefs().Add("summ", ftCurrency);
    ds.FieldDefs().Add("name", ftString, 12);
    ds.FieldDefs().Add("vdat", ftDateTime);
    ds.FieldDefs().Add("ok", ftBoolean);
    // The leading underscore matches the character the tests pass to the export, which leaves such
    // fields out.
    ds.FieldDefs().Add("_hidden", ftInteger);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("num").SetAsInteger(-42);
    // Is 123456789.0123 in ten-thousandths: the readers below have to find all thirteen digits.
    ds.FieldByName("summ").SetAsCurrency(Currency::FromRaw(1234567890123));
    ds.FieldByName("name").SetAsString("Пшеница 3кл");
    ds.FieldByName("vdat").SetAsDateTime(EncodeDate(2026, 8, 12) + EncodeTime(19, 50, 35, 123));
    ds.FieldByName("ok").SetAsBoolean(true);
    ds.FieldByName("_hidden").SetAsInteger(7);
    ds.Post();
    ds.Append();
    // The other fields of this row stay null, so the writer also has to handle nulls of each type.
    ds.FieldByName("num").SetAsInteger(1);
    ds.Post();
}

TEST(DbfFile, HeadHoldsLevelFourLanguageAndFields) {
    testsupport::TempDir dir;
    TClientDataSet src;
    MakeSource(src);
    ExportTableToDbf(src, dir.file("t.DBF"), '_', false);
    const std::string bytes = testsupport::ReadBytes(dir.file("t.DBF"));
    TDbfHeader head;
    std::string why;
    ASSERT_TRUE(ParseDbfHeader(bytes, head, why)) << why;
    // 0x03 marks a table without a memo; the memo test below expects another value in this byte.
    EXPECT_EQ(head.version, 0x03);
    // This is the byte from which python3-dbf takes cp866 in the test below.
    EXPECT_EQ(head.language, 0x26);
    EXPECT_EQ(head.recordCount, 2u);
    ASSERT_EQ(head.fields.size(), 5u);  // _hidden skipped
    // The leading 1 is the record's flag byte; the widths of num, summ, name, vdat and ok follow,
    // 77 bytes in all.
    EXPECT_EQ(head.recordLength, 1 + 20 + 20 + 12 + 23 + 1);
    // The end-of-file mark comes after the last record.
    EXPECT_EQ(bytes.back(), '\x1A');
    // The first record: flag, numbers right-aligned and exact, text in code page 866.
    const std::string record = bytes.substr(head.headerLength, head.recordLength);
    // Each offset is the one before plus that field's width: num at 1, summ at 21, name at 41,
    // vdat at 53.
    EXPECT_EQ(record.substr(1, 20), std::string(17, ' ') + "-42");
    EXPECT_EQ(record.substr(21, 20), "      123456789.0123");
    // The name has 11 characters, one byte each in this code page, and a blank pads it to 12.
    EXPECT_EQ(record.substr(41, 12), "\x8F\xE8\xA5\xAD\xA8\xE6\xA0 3\xAA\xAB ");
    EXPECT_EQ(record.substr(53, 23), "12.08.2026 19:50:35.123");
}

TEST(DbfFile, EmptySourceWritesOnlyWhenAsked) {
    testsupport::TempDir dir;
    TClientDataSet src;
    src.FieldDefs().Add("num", ftInteger);
    src.CreateDataSet();
    // The source has a field but no rows, so the last argument alone decides whether a file
    // appears.
    ExportTableToDbf(src, dir.file("no.DBF"), 0, false);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no.DBF")));
    ExportTableToDbf(src, dir.file("yes.DBF"), 0, true);
    EXPECT_TRUE(std::filesystem::exists(dir.file("yes.DBF")));
}

TEST(DbfFile, PythonDbfReadsTypesWidthsAndValues) {
    testsupport::TempDir dir;
    TClientDataSet src;
    MakeSource(src);
    ExportTableToDbf(src, dir.file("t.DBF"), '_', false);
    // Values are stripped of the blanks that pad them to the field width, so the expected text
    // below has none.
    const std::string script = R"(import dbf, sys
t = dbf.Table(sys.argv[1]); t.open()
print(t.codepage.name if hasattr(t.codepage, 'name') else t.codepage)
print(';'.join(t.structure()))
for r in t:
    print('|'.join(str(v).strip() if v is not None else '' for v in r))
)";
    const std::string out = exporttest::Python(dir, script, dir.file("t.DBF"));
    EXPECT_NE(out.find("cp866"), std::string::npos) << out;
    EXPECT_NE(out.find("num N(20,0);summ N(20,4);name C(12);vdat C(23);ok L"), std::string::npos) << out;
    EXPECT_NE(out.find("-42|123456789.0123|Пшеница 3кл|12.08.2026 19:50:35.123|True"), std::string::npos) << out;
}

TEST(DbfFile, DbfDumpReadsTheMemo) {
    testsupport::TempDir dir;
    TClientDataSet src;
    src.FieldDefs().Add("nom", ftInteger);
    src.FieldDefs().Add("telo", ftMemo);
    src.CreateDataSet();
    // 719 characters, more than the 512 bytes of a usual dBASE memo block, so storage across
    // blocks is tried as well as the short text.
    const std::string longText = "Новость дня. " + std::string(700, 'x') + " конец";
    for (const std::string& text : {std::string("Короткая новость"), longText}) {
        src.Append();
        src.FieldByName("nom").SetAsInteger(1);
        src.FieldByName("telo").SetAsString(text);
        src.Post();
    }
    ExportTableToDbf(src, dir.file("news.DBF"), 0, false);
    // The first byte now tells of a dBASE IV memo. The cast matters because a signed char would
    // hold 0x8B as a negative number and never compare equal.
    EXPECT_EQ(static_cast<unsigned char>(testsupport::ReadBytes(dir.file("news.DBF"))[0]), 0x8B);
    // The bar is set as the separator, so the memo, being the second column, is preceded by one in
    // the output.
    const std::string out = exporttest::Output(dir, {"dbf_dump", "--fs", "|", dir.file("news.DBF")});
    // dbf_dump prints the memo's bytes as stored: code page 866.
    EXPECT_NE(out.find("|\x8A\xAE\xE0\xAE\xE2\xAA\xA0\xEF \xAD\xAE\xA2\xAE\xE1\xE2\xEC"), std::string::npos) << out;
    // The unbroken run with the final word after it shows the long text was neither cut nor split
    // by stray bytes.
    EXPECT_NE(out.find(std::string(700, 'x') + " \xAA\xAE\xAD\xA5\xE6"), std::string::npos);
    // And the writer's own reader agrees.
    T_DBF dbf;
    dbf.SetFileName(dir.file("news.DBF"));
    dbf.Open();
    // Both indexes count from zero: the second record, which holds the long text, and its second
    // field, telo.
    EXPECT_EQ(dbf.FieldText(1, 1), longText);
}

TEST(DbfHeader, MalformedHeadsAreRefused) {
    TDbfHeader head;
    std::string why;
    EXPECT_FALSE(ParseDbfHeader("", head, why));
    // 32 bytes of head, one 32-byte field description and the closing 0x0D. Everything not set
    // below stays zero, including the record count.
    std::string bytes(65, '\0');
    bytes[0] = 0x03;
    bytes[8] = 65;   // one field
    bytes[10] = 30;  // but the record is longer than the field
    bytes[32] = 'a';
    bytes[43] = 'C';
    bytes[48] = 10;
    bytes[64] = 0x0D;
    EXPECT_FALSE(ParseDbfHeader(bytes, head, why));
    // One flag byte and the field's ten. The head now passes, so the refusal above came from the
    // record length alone.
    bytes[10] = 11;
    EXPECT_TRUE(ParseDbfHeader(bytes, head, why)) << why;
    // Starting from a head just accepted, an unknown field type is the only thing left to refuse.
    bytes[43] = 'Q';
    EXPECT_FALSE(ParseDbfHeader(bytes, head, why));
}

TEST(ZavExport, StateWordsAndLetters) {
    // The last pair shows that a state without a word comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"1", "н.обр"}, {"2", "отлож"}, {"c", "часть"}, {"n", "отмен"}, {"y", "обраб"}, {"x", "x"},
    };
    for (const auto& [state, word] : cases) EXPECT_EQ(ZavStateWord(state), word);
}

TEST(ZavExport, RowConvertsMoneyAndComputesTheSum) {
    TClientDataSet order;
    // This field and share are never set, so the conversion also has to cope with nulls in the
    // order.
    order.FieldDefs().Add("session", ftString, 1);
    order.FieldDefs().Add("share", ftString, 20);
    order.FieldDefs().Add("tip_op", ftString, 1);
    order.FieldDefs().Add("summ", ftCurrency);
    order.FieldDefs().Add("kolich", ftCurrency);
    order.FieldDefs().Add("state", ftString, 1);
    order.CreateDataSet();
    TClientDataSet out;
    out.FieldDefs().Add("mnem", ftString, 16);
    out.FieldDefs().Add("tip_op", ftString, 1);
    out.FieldDefs().Add("summ", ftCurrency);
    out.FieldDefs().Add("kolich", ftCurrency);
    // The order has no such field; the sum is computed as price times quantity, here 12.5 * 3 =
    // 37.5.
    out.FieldDefs().Add("summa", ftCurrency);
    // Wider than the order's one-letter state, because it receives the word.
    out.FieldDefs().Add("state", ftString, 16);
    out.CreateDataSet();
    const struct {
        const char* op;
        const char* letter;
    } cases[] = {{"s", "П"}, {"b", "К"}};
    for (const auto& c : cases) {
        order.Append();
        order.FieldByName("tip_op").SetAsString(c.op);
        order.FieldByName("summ").SetAsCurrency(Currency::FromDouble(12.5).value());
        order.FieldByName("kolich").SetAsCurrency(Currency::FromInt(3));
        order.FieldByName("state").SetAsString("c");
        order.Post();
        out.Append();
        // Reads the order's current row and fills the row just appended to the output, so it has
        // to run between that dataset's Append and Post.
        ZavExportRow(order, out);
        out.Post();
        EXPECT_EQ(out.FieldByName("tip_op").AsString(), c.letter);
        EXPECT_EQ(out.FieldByName("summa").AsCurrency(), Currency::FromDouble(37.5).value());
        EXPECT_EQ(out.FieldByName("state").AsString(), "часть");
    }
}

}  // namespace
