/*
 * Tests how TClientDataSet is saved and loaded through files and streams, in the binary and the
 * XML form. MakeEveryType builds a source table; tests save it, load it into a second dataset and
 * compare the two with ExpectSame, or with ExpectSameInEveryOrder where the stored index orders
 * matter. The damage tests alter the bytes of a good file and expect a runtime_error while the
 * target stays as it was. AsVersion1 rewrites a version 2 file in the version 1 layout, and
 * WithChecksum closes altered bytes so that a refusal has to come from the structure. The rest
 * checks the checksum itself, leftover values, file modes and temporary files.
 */
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Checksum.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// One field of every type, with three rows: full values, nulls everywhere, and edge values.
void MakeEveryType(TClientDataSet& ds) {
    // The key "s" is required, so each row below has to supply it, even the one that leaves the
    // other fields null.
    ds.FieldDefs().Add("s", ftString, 20, true);
    ds.FieldDefs().Add("w", ftWideString, 10);
    ds.FieldDefs().Add("si", ftSmallint);
    ds.FieldDefs().Add("i", ftInteger);
    ds.FieldDefs().Add("wd", ftWord);
    ds.FieldDefs().Add("li", ftLargeint);
    ds.FieldDefs().Add("ai", ftAutoInc);
    ds.FieldDefs().Add("f", ftFloat);
    ds.FieldDefs().Add("c", ftCurrency);
    // Add returns the new definition, so attributes it has no argument for are set on the result.
    // ExpectSame compares precision and readOnly, so both have to travel in the file.
    ds.FieldDefs().Add("bcd", ftBCD, 2).precision = 12;
    ds.FieldDefs().Add("b", ftBoolean);
    ds.FieldDefs().Add("d", ftDate);
    ds.FieldDefs().Add("t", ftTime);
    ds.FieldDefs().Add("dt", ftDateTime);
    ds.FieldDefs().Add("m", ftMemo);
    ds.FieldDefs().Add("bl", ftBlob).readOnly = true;
    ds.AddIndex("pk", "s", ixPrimary);
    ds.AddIndex("mixed", "i;s", ixCaseInsensitive, "i", "");
    ds.CreateDataSet();
    // Adds one row from a list of values in field order. A list shorter than the field count
    // leaves the remaining fields unwritten, which is how the row of nulls is made.
    auto row = [&](const std::vector<Variant>& v) {
        ds.Append();
        for (int k = 0; k < ds.FieldCount(); ++k)
            if (k < static_cast<int>(v.size())) {
                // The blob field is declared read-only, so the flag has to be lifted before
                // SetValue can write it.
                ds.Fields(k).SetReadOnly(false);
                ds.Fields(k).SetValue(v[k]);
            }
        ds.Post();
    };
    // Limits of the integer types, among them the lowest 64-bit one, written as a subtraction
    // because its magnitude does not fit a signed literal. 0.1 and a third of a day have no exact
    // binary form, so the XML text needs enough digits to give back the same double. The memo
    // holds a control character that XML 1.0 does not allow as it is, and the blob gives its
    // length because a zero byte would end a C string.
    row({Variant("Привет"), Variant::FromWideString("Ёж"), Variant::FromSmallInt(-32768), Variant(2147483647),
         Variant::FromWord(65535), Variant(-9223372036854775807LL - 1), Variant::Null(), Variant(0.1),
         Variant(Currency::FromRaw(-922337203685477580LL)), Variant(Currency::FromRaw(12345)), Variant(true),
         Variant::FromDateTime(EncodeDate(1812, 9, 7)), Variant::FromDateTime(EncodeTime(23, 59, 59, 999)),
         Variant::FromDateTime(EncodeDate(2019, 8, 9) + 1.0 / 3), Variant("строка\r\nвторая\tтаб \x01 ctl"),
         Variant::FromBytes(std::string("\0\xFF\x80zip", 6))});
    row({Variant("null row")});
    // Zeros, empty texts and negative dates sit here next to the nulls of the row before, so a
    // load that mixes up null and empty shows. The text in "w" consists of the characters XML has
    // to escape, and the autoincrement value 100 is the highest number that stays in the table.
    row({Variant("edge"), Variant("<&\"'>"), Variant::FromSmallInt(0), Variant(0), Variant::FromWord(0), Variant(0LL),
         Variant(100), Variant(-1e300), Variant(Currency{}), Variant(Currency{}), Variant(false),
         Variant::FromDateTime(-700000), Variant::FromDateTime(0), Variant::FromDateTime(-1.25), Variant(""),
         Variant::FromBytes("")});
    // A row deleted before saving stays out of the file.
    row({Variant("gone")});
    // The cursor stands on the row just posted, so this removes "gone" and leaves three rows.
    ds.Delete();
}

// Compares field definitions, index definitions and then the rows, each dataset in its current
// order. It needs tables made by MakeEveryType, because it ends by looking up the key "edge". Both
// cursors are moved, and b is left ordered by "pk". A failed ASSERT leaves only this function; the
// calling test goes on.
void ExpectSame(TClientDataSet& a, TClientDataSet& b) {
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    for (int k = 0; k < a.FieldCount(); ++k) {
        const TFieldDef& x = a.FieldDefs()[k];
        const TFieldDef& y = b.FieldDefs()[k];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.dataType, y.dataType);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.precision, y.precision);
        EXPECT_EQ(x.required, y.required);
        EXPECT_EQ(x.readOnly, y.readOnly);
    }
    ASSERT_EQ(a.IndexDefs().Count(), b.IndexDefs().Count());
    for (int k = 0; k < a.IndexDefs().Count(); ++k) {
        EXPECT_EQ(a.IndexDefs()[k].name, b.IndexDefs()[k].name);
        EXPECT_EQ(a.IndexDefs()[k].fields, b.IndexDefs()[k].fields);
        EXPECT_EQ(a.IndexDefs()[k].descFields, b.IndexDefs()[k].descFields);
        EXPECT_EQ(a.IndexDefs()[k].options, b.IndexDefs()[k].options);
    }
    // With equal record counts the loop can test a.Eof() alone and step both cursors together.
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    a.First();
    b.First();
    while (!a.Eof()) {
        for (int k = 0; k < a.FieldCount(); ++k) {
            // Nullness is compared apart from the value, so a null that came back as an empty text
            // or a zero is reported as such.
            EXPECT_EQ(a.Fields(k).IsNull(), b.Fields(k).IsNull()) << a.Fields(k).FieldName();
            EXPECT_TRUE(a.Fields(k).Value() == b.Fields(k).Value())
                << a.Fields(k).FieldName() << ": " << a.Fields(k).AsString() << " / " << b.Fields(k).AsString();
        }
        a.Next();
        b.Next();
    }
    // The loaded indexes work.
    b.SetIndexName("pk");
    // FindKey also moves the cursor to the row it finds, and the next check reads "ai" from there.
    EXPECT_TRUE(b.FindKey({Variant("edge")}));
    EXPECT_EQ(b.FieldByName("ai").AsInteger(), 100);
}

TEST(DatasetFile, EveryTypeRoundTripsInBothForms) {
    TempDir dir;
    TClientDataSet src;
    MakeEveryType(src);
    for (const auto format : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML}) {
        const std::string path = dir.file(format == TDataPacketFormat::dfXML ? "every.xml" : "every.cds");
        src.SaveToFile(path, format);
        TClientDataSet back;
        back.LoadFromFile(path);
        ExpectSame(src, back);
        // Loaded rows are the starting state, not pending changes, so the change log has to be
        // empty.
        EXPECT_EQ(back.ChangeCount(), 0);
        // The next autoincrement number continues after the loaded ones.
        back.Append();
        // Post would refuse the new row without "s", the required field.
        back.FieldByName("s").SetAsString("new");
        back.Post();
        // The highest loaded number is 100, from the row "edge", so the next is 101. The deleted
        // row "gone" is not in the file and cannot push the count further.
        EXPECT_EQ(back.FieldByName("ai").AsInteger(), 101);
    }
}

TEST(DatasetFile, AnEmptyTableRoundTripsInBothForms) {
    TClientDataSet src;
    MakeEveryType(src);
    // The rows go but the field and index definitions stay, so the file holds a structure with
    // zero rows.
    src.EmptyDataSet();
    for (const auto format : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML}) {
        std::stringstream buf;
        src.SaveToStream(buf, format);
        TClientDataSet back;
        back.LoadFromStream(buf);
        EXPECT_EQ(back.FieldCount(), src.FieldCount());
        EXPECT_EQ(back.IndexDefs().Count(), src.IndexDefs().Count());
        EXPECT_EQ(back.RecordCount(), 0);
    }
}

TEST(DatasetFile, StreamsAndFileNameOpen) {
    TClientDataSet src;
    MakeEveryType(src);
    std::stringstream buf;
    // LoadFromStream is not told the form, so it has to recognise XML from the bytes themselves.
    src.SaveToStream(buf, TDataPacketFormat::dfXML);
    TClientDataSet back;
    back.LoadFromStream(buf);
    ExpectSame(src, back);

    TempDir dir;
    src.SaveToFile(dir.file("t.cds"));
    TClientDataSet byName;
    byName.SetFileName(dir.file("t.cds"));
    byName.SetIndexName("pk");  // settings given before opening apply to the loaded data
    byName.Open();
    EXPECT_TRUE(byName.Active());
    byName.First();
    // Under "pk" the first row is "edge", ahead of "null row" and the Cyrillic key. In insertion
    // order the Cyrillic row would come first, so this shows that the index name set before Open
    // took effect.
    EXPECT_EQ(byName.FieldByName("s").AsString(), "edge");
    EXPECT_EQ(byName.RecordCount(), 3);
}

TEST(DatasetFile, EveryTruncationAndEveryAlteredByteOfTheBinaryFormIsRefused) {
    TClientDataSet src;
    src.FieldDefs().Add("code", ftString, 8);
    src.FieldDefs().Add("n", ftInteger);
    src.AddIndex("pk", "code", ixPrimary);
    src.CreateDataSet();
    for (int i = 0; i < 3; ++i) {
        src.Append();
        src.FieldByName("code").SetAsString("кд" + std::to_string(i));
        src.FieldByName("n").SetAsInteger(i);
        src.Post();
    }
    std::stringstream buf;
    src.SaveToStream(buf);
    const std::string good = buf.str();

    // The target has a different structure from the file, so even a partly applied load would show
    // in the checks after the loops.
    TClientDataSet target;
    target.FieldDefs().Add("keep", ftInteger);
    target.CreateDataSet();
    target.Append();
    target.FieldByName("keep").SetAsInteger(7);
    target.Post();
    // True only if the load throws a runtime_error whose text begins with the method's name. An
    // accepted file and an error with another prefix both give false.
    auto refused = [&](const std::string& bytes) {
        std::stringstream in(bytes);
        try {
            target.LoadFromStream(in);
        } catch (const std::runtime_error& e) {
            return std::string(e.what()).rfind("TClientDataSet.LoadFromStream: ", 0) == 0;
        }
        return false;
    };
    // Each proper prefix is tried, from the empty one to the file without its last byte.
    for (std::size_t len = 0; len < good.size(); ++len) ASSERT_TRUE(refused(good.substr(0, len))) << len;
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        // Flips a single bit of the byte. A CRC finds any single-bit change, so no position may
        // slip through, whether it lies in the header, the data or the checksum itself.
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        ASSERT_TRUE(refused(bad)) << at;
    }
    // Bytes after the checksum are refused too: the file has to end where its content ends.
    ASSERT_TRUE(refused(good + "x"));
    // The dataset is as it was.
    EXPECT_EQ(target.FieldByName("keep").AsInteger(), 7);
    EXPECT_EQ(target.RecordCount(), 1);
    // The unaltered bytes load into the same target, so the refusals above were due to the damage
    // and left the dataset usable.
    std::stringstream ok(good);
    target.LoadFromStream(ok);
    EXPECT_EQ(target.RecordCount(), 3);
}

TEST(DatasetFile, DamagedXmlAndOtherVersionsAreRefusedWithTheirReason) {
    TClientDataSet src;
    src.FieldDefs().Add("code", ftString, 8);
    src.FieldDefs().Add("n", ftInteger);
    src.AddIndex("pk", "code", ixUnique);
    src.CreateDataSet();
    for (int i = 0; i < 2; ++i) {
        src.Append();
        src.FieldByName("code").SetAsString("c" + std::to_string(i));
        src.FieldByName("n").SetAsInteger(i);
        src.Post();
    }
    std::stringstream buf;
    src.SaveToStream(buf, TDataPacketFormat::dfXML);
    const std::string xml = buf.str();
    std::stringstream bin;
    src.SaveToStream(bin);
    std::string otherVersion = bin.str();
    // The version is the two-byte number after the eight bytes of magic. The checksum is not
    // renewed, yet the case below expects the version to be reported, so the version has to be
    // looked at before the checksum.
    otherVersion[8] = 3;

    // Replaces the first occurrence in the good XML and fails the test if the text is not there,
    // so a change in how the XML is written cannot quietly turn a case into an unaltered file.
    auto replace = [&](std::string from, std::string to) {
        std::string s = xml;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        s.replace(at, from.size(), to);
        return s;
    };
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // In the XML the attribute cN holds field N: the rows are c0="c0" c1="0" and c0="c1" c1="1".
    // So c7 names a field beyond the two defined, and turning the second row's c0="c1" into
    // c0="c0" gives two rows with the key "c0", which the unique index refuses. Each case expects
    // its own reason in the message, not just any failure.
    const Case cases[] = {
        {"", "файл пуст"},
        {"garbage", "неизвестный формат файла"},
        {otherVersion, "неподдерживаемая версия файла 3"},
        {xml.substr(0, xml.size() / 2), "файл повреждён"},
        {replace("Version=\"1\"", "Version=\"7\""), "неподдерживаемая версия файла 7"},
        {replace("c1=\"0\"", "c1=\"zero\""), "неверное значение 'zero' поля 'n'"},
        {replace("c1=\"1\"", "c7=\"1\""), "неверный номер поля"},
        {replace("c0=\"c1\"", "c0=\"c0\""), "повторяются значения ключа"},
        {replace("fieldtype=\"integer\"", "fieldtype=\"complex\""), "неизвестного типа 'complex'"},
        {replace("<ROWDATA>", "<ROWDATA><EXTRA/>"), "неожиданный элемент в ROWDATA"},
        {replace("fields=\"code\"", "fields=\"nosuch\""), "поле 'nosuch' не найдено"},
    };
    TClientDataSet target;
    for (const Case& c : cases) {
        std::stringstream in(c.bytes);
        try {
            target.LoadFromStream(in);
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // The target was never opened, and a refused load must not leave it open.
        EXPECT_FALSE(target.Active());
    }
}

TEST(DatasetFile, SettingsTheLoadedDataCannotTakeLeaveTheDatasetAsItWas) {
    TClientDataSet other;
    other.FieldDefs().Add("x", ftInteger);
    other.CreateDataSet();
    std::stringstream file;
    other.SaveToStream(file);
    const std::string bytes = file.str();

    TClientDataSet ds;
    ds.FieldDefs().Add("code", ftString, 8);
    ds.AddIndex("pk", "code");
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("code").SetAsString("keep");
    ds.Post();
    // The index name is a setting of the dataset and is applied to whatever is loaded. The file
    // has only the field "x" and no index "pk", so the load has to fail.
    ds.SetIndexName("pk");
    std::stringstream in(bytes);
    EXPECT_THROW(ds.LoadFromStream(in), std::runtime_error);
    // With the index name cleared, only the filter stands in the way of the second load: it names
    // "code", a field the file does not have. The load gets a fresh stream because the first one
    // may have been read already.
    ds.SetIndexName("");
    ds.SetFilter("code = 'keep'");
    std::stringstream again(bytes);
    EXPECT_THROW(ds.LoadFromStream(again), std::runtime_error);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldByName("code").AsString(), "keep");
}

TEST(DatasetFile, MissingFileAndUnwritablePlace) {
    TempDir dir;
    TClientDataSet ds;
    EXPECT_THROW(ds.LoadFromFile(dir.file("none.cds")), std::runtime_error);
    ds.FieldDefs().Add("a", ftInteger);
    ds.CreateDataSet();
    EXPECT_THROW(ds.SaveToFile(dir.file("no/such/folder/x.cds")), std::runtime_error);
    // A save that fails half-way (an index name too long for the file) leaves the old
    // file whole and no temporary file behind.
    const std::string path = dir.file("keep.cds");
    ds.SaveToFile(path);
    const std::string before = ReadBytes(path);
    // Strings in the binary form carry a two-byte length, at most 65535, so 70000 characters
    // cannot be written. The error therefore comes while the file is being written, not when it is
    // opened.
    ds.AddIndex(std::string(70000, 'x'), "a");
    EXPECT_THROW(ds.SaveToFile(path), std::runtime_error);
    EXPECT_EQ(ReadBytes(path), before);
    // Only keep.cds may be in the folder: the failed saves and the load of a missing file must not
    // have left anything.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    WriteBytes(dir.file("empty.cds"), "");
    EXPECT_THROW(ds.LoadFromFile(dir.file("empty.cds")), std::runtime_error);
    EXPECT_TRUE(ds.Active());
}

// Walks both datasets in every index order (and in insertion order) and compares them
// row by row.
void ExpectSameInEveryOrder(TClientDataSet& a, TClientDataSet& b) {
    // The empty name selects the insertion order; the names of all indexes of a follow it.
    std::vector<std::string> orders{""};
    for (int k = 0; k < a.IndexDefs().Count(); ++k) orders.push_back(a.IndexDefs()[k].name);
    for (const std::string& order : orders) {
        a.SetIndexName(order);
        b.SetIndexName(order);
        ASSERT_EQ(a.RecordCount(), b.RecordCount());
        int row = 0;
        for (a.First(), b.First(); !a.Eof(); a.Next(), b.Next(), ++row) {
            ASSERT_FALSE(b.Eof());
            for (int k = 0; k < a.FieldCount(); ++k)
                ASSERT_TRUE(a.Fields(k).Value() == b.Fields(k).Value())
                    << "order '" << order << "', row " << row << ", field " << a.Fields(k).FieldName();
        }
        EXPECT_TRUE(b.Eof());
    }
    // Both datasets go back to the insertion order, whatever index they had on entry.
    a.SetIndexName("");
    b.SetIndexName("");
}

TEST(DatasetFile, LongShortAndCyrillicTextsReadBackInEveryOrder) {
    TClientDataSet src;
    MakeEveryType(src);
    src.AddIndex("byText", "w;s", ixCaseInsensitive);
    src.AddIndex("down", "f;s", ixDescending);
    src.AddIndex("when", "dt;d;t");
    // Texts of every length around the eight bytes kept in place, with a zero byte at
    // the end, Cyrillic split at any byte, and values far longer than an arena chunk.
    const std::string cyr = "ЁжикЯблокоЩука";
    // In bytes the lengths are 0, 2, 8, 9, 4, 7, 28, 5000 and 300002. Cutting the Cyrillic text at
    // 7 bytes leaves three letters and the first half of the fourth, so the bytes are no longer
    // valid UTF-8 and still have to come back the same.
    const std::vector<std::string> texts{"",
                                         std::string("a\0", 2),
                                         "12345678",
                                         "123456789",
                                         "Ёж",
                                         cyr.substr(0, 7),
                                         cyr,
                                         std::string(5000, 'x'),
                                         std::string(300000, 'y') + "я"};
    for (std::size_t k = 0; k < texts.size(); ++k) {
        src.Append();
        src.FieldByName("s").SetAsString("row" + std::to_string(k));
        src.FieldByName("w").SetAsString(texts[k].substr(0, 10));
        src.FieldByName("m").SetAsString(texts[k]);
        src.FieldByName("bl").SetReadOnly(false);
        // The blob takes the texts from the other end, so a row with a short memo gets a long
        // blob: row 0 has an empty memo and a blob of 300002 bytes.
        src.FieldByName("bl").SetAsString(texts[texts.size() - 1 - k]);
        // Rows 0, 3 and 6 keep a null "f" and the even rows a null "dt", so the indexes "down" and
        // "when" have to order null keys and equal keys as well.
        if (k % 3) src.FieldByName("f").SetAsFloat(k * 0.5);
        if (k % 2) src.FieldByName("dt").SetAsDateTime(45000.25 + k);
        src.Post();
    }
    // Rows inserted in the middle and edited: the insertion order is not the slot order.
    src.First();
    src.Next();
    // Insert puts the row before the current one, here the second, although it was created after
    // all the others.
    src.Insert();
    src.FieldByName("s").SetAsString("middle");
    src.FieldByName("m").SetAsString(cyr + cyr);
    src.Post();
    src.Last();
    src.Edit();
    // No index is set, so the last row is "row8", and the memo cleared here is the longest text of
    // all.
    src.FieldByName("m").Clear();
    src.Post();
    for (const auto format : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML}) {
        std::stringstream buf;
        src.SaveToStream(buf, format);
        TClientDataSet back;
        back.LoadFromStream(buf);
        ExpectSameInEveryOrder(src, back);
    }
}

// The parts of a binary file of a known shape, to damage one at a time.
struct FileParts {
    std::string bytes;                // with a right checksum
    std::vector<std::size_t> bounds;  // where each section begins
    // These are offsets into the file, not counts: rowCount is where the number of rows is stored.
    std::size_t rowCount = 0, fieldCount = 0, indexCount = 0;
    // codeLengths is set only for version 1, arenaSize and codeSlots only for version 2; the order
    // offsets are set for both.
    std::size_t codeLengths = 0, arenaSize = 0, codeSlots = 0, pkOrder = 0, byNOrder = 0;
};

// The body closed with the checksum its version calls for: zlib's CRC-32 in version 1,
// the piecewise CRC-32C after it.
std::string WithChecksum(std::string body) {
    // The version is read from bytes 8 and 9, low byte first. A body cut before them cannot tell
    // its version and gets the piecewise sum.
    const bool first = body.size() > 9 && body[8] == 1 && body[9] == 0;
    std::uint32_t crc = 0;
    if (first) {
        crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    } else {
        checksum::Pieces sum;
        sum.Add(body.data(), body.size());
        crc = sum.Value();
    }
    // The four bytes are appended low byte first, like the other numbers of the file.
    for (int k = 0; k < 4; ++k) body += static_cast<char>((crc >> (8 * k)) & 0xFF);
    return body;
}

// A file as version 1 wrote it, made from one of the current version: texts become a
// length per row, the total and the bytes, and zlib's CRC-32 closes the file.
std::string AsVersion1(const std::string& file) {
    // Position in the source file, shared by take and le, which both move it forward. The
    // conversion is one pass from front to back, so the order of the calls below is the layout of
    // the file. The input has to be a complete version 2 file.
    std::size_t at = 0;
    auto take = [&](std::size_t n) {
        const std::string part = file.substr(at, n);
        at += n;
        return part;
    };
    auto le = [&](int bytes) {
        std::uint64_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(file[at + k])) << (8 * k);
        at += static_cast<std::size_t>(bytes);
        return v;
    };
    auto put = [](std::string& out, std::uint64_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    // The eight bytes of magic are kept, the version number is read and replaced by 1, and the two
    // bytes of flags are copied.
    std::string out = take(8);
    le(2);
    put(out, 1, 2);
    out += take(2);
    const auto fieldCount = le(4);
    put(out, fieldCount, 4);
    std::vector<TFieldType> types;
    for (std::uint64_t f = 0; f < fieldCount; ++f) {
        const std::size_t start = at;
        // le moves the position past the length itself, and since C++17 the right side of += is
        // evaluated first, so the name's length is added to the moved position. For "code" at
        // offset 16, le returns 4 and moves to 18, and the sum gives 22.
        at += le(2);  // the name after its length
        types.push_back(static_cast<TFieldType>(le(1)));
        at += 4 + 2 + 1;
        out += file.substr(start, at - start);
    }
    const std::size_t indexStart = at;
    const auto indexCount = le(4);
    for (std::uint64_t k = 0; k < indexCount; ++k) {
        // Each index has four strings, each after a two-byte length, and then one byte. They are
        // only stepped over here; the whole section is copied below once the row count has been
        // read.
        for (int str = 0; str < 4; ++str) at += le(2);
        at += 1;
    }
    const auto rows = le(4);
    out += file.substr(indexStart, at - indexStart);
    // One bit per row, rounded up to whole bytes: 3 rows take 1 byte, 9 rows take 2.
    const std::size_t bitmapBytes = (rows + 7) / 8;
    for (TFieldType type : types) {
        if (StorageOf(type) != StorageClass::Text) {
            // Columns of other types have the same layout in both versions, a bitmap and
            // fixed-width values, and are copied unread.
            out += take(bitmapBytes + rows * ColumnWidth(type));
            continue;
        }
        const auto arenaBytes = le(8);
        // The parts of a version 2 text column come in this order. Declarators of one declaration
        // are evaluated from left to right, so the three calls to take follow the file.
        const std::string present = take(bitmapBytes), inPlace = take(bitmapBytes), slots = take(8 * rows);
        const std::string arena = take(arenaBytes);
        std::string lengths, bytes;
        for (std::uint64_t r = 0; r < rows; ++r) {
            std::string text;
            std::uint64_t slot = 0;
            for (int k = 0; k < 8; ++k)
                slot |= static_cast<std::uint64_t>(static_cast<unsigned char>(slots[8 * r + k])) << (8 * k);
            if ((present[r / 8] >> (r % 8)) & 1) {
                if ((inPlace[r / 8] >> (r % 8)) & 1) {
                    // A text kept in place is the slot's own eight bytes, filled up with zeros.
                    // "Ёж" takes four bytes, and the four zeros after it are stripped.
                    text = slots.substr(8 * r, 8);
                    while (!text.empty() && text.back() == '\0') text.pop_back();
                } else {
                    // Otherwise the slot is an offset into the arena, where the text follows its
                    // length. The length is stored seven bits to a byte, lowest first, and a set
                    // top bit means more follow. 5000 is 88 27 in hex: 8 + 39 * 128.
                    std::uint64_t len = 0;
                    for (int shift = 0;; shift += 7) {
                        const auto b = static_cast<unsigned char>(arena[slot++]);
                        len |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                        if ((b & 0x80) == 0) break;
                    }
                    text = arena.substr(slot, len);
                }
            }
            // A null row also gets the length 0; only the presence bitmap tells it from an empty
            // text.
            put(lengths, text.size(), 4);
            bytes += text;
        }
        out += present + lengths;
        put(out, bytes.size(), 8);
        out += bytes;
    }
    // The index orders, four bytes for each row of each index, are the same in both versions. The
    // old checksum after them is left behind, and WithChecksum sees version 1 in the new header
    // and computes the other kind.
    out += take(4 * rows * indexCount);
    return WithChecksum(out);
}

TEST(DatasetFile, DamagedStructureIsRefusedEvenWithARightChecksum) {
    const std::string code = "код номер ";  // too long to be kept in place
    TClientDataSet src;
    src.FieldDefs().Add("code", ftString, 20);
    src.FieldDefs().Add("n", ftInteger);
    src.AddIndex("pk", "code", ixPrimary);
    src.AddIndex("byN", "n");
    src.CreateDataSet();
    for (int i = 0; i < 3; ++i) {
        src.Append();
        // The codes end in 2, 1, 0 while "n" rises 0, 10, 20, so the two indexes hold opposite
        // orders of the same rows: 2, 1, 0 for "pk" and 0, 1, 2 for "byN".
        src.FieldByName("code").SetAsString(code + std::to_string(2 - i));
        src.FieldByName("n").SetAsInteger(i * 10);
        src.Post();
    }
    std::stringstream buf;
    src.SaveToStream(buf);
    const std::size_t codeBytes = code.size() + 1;
    for (const int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::string good = version == 1 ? AsVersion1(buf.str()) : buf.str();
        // The layout of this file, section by section.
        FileParts f;
        std::size_t at = 12;  // magic, version, flags
        f.bounds.push_back(at);
        f.fieldCount = at;
        at += 4;
        for (const char* name : {"code", "n"}) {
            f.bounds.push_back(at);
            at += 2 + std::strlen(name) + 1 + 4 + 2 + 1;
        }
        f.bounds.push_back(at);
        f.indexCount = at;
        at += 4;
        for (const std::string& name : {std::string("pk") + "code", std::string("byN") + "n"}) {
            f.bounds.push_back(at);
            // Four two-byte lengths, the characters of the name and the field list, and one byte;
            // the other two strings are empty here. "pk" on "code" takes 15 bytes, "byN" on "n"
            // takes 13.
            at += 4 * 2 + name.size() + 1;
        }
        f.bounds.push_back(at);
        f.rowCount = at;
        at += 4;
        if (version == 1) {
            f.bounds.push_back(at);  // code: bitmap, lengths, total, bytes
            at += 1;
            f.codeLengths = at;
            at += 12 + 8 + 3 * codeBytes;
        } else {
            f.bounds.push_back(at);  // code: arena size, bitmaps, slots, arena
            f.arenaSize = at;
            at += 8;
            f.bounds.push_back(at);
            at += 2;
            f.bounds.push_back(at);
            f.codeSlots = at;
            at += 24;
            f.bounds.push_back(at);
            // Each arena entry is one length byte and 19 bytes of text, 60 bytes for the three
            // rows.
            at += 3 * (1 + codeBytes);
        }
        f.bounds.push_back(at);  // n: bitmap, values
        at += 1 + 12;
        f.bounds.push_back(at);
        f.pkOrder = at;
        at += 12;
        f.byNOrder = at;
        f.bounds.push_back(at);
        at += 12;
        f.bounds.push_back(at);  // the checksum
        // The layout above has to account for the whole file: 196 bytes in version 1 and 212 in
        // version 2, the checksum included. If the format changes and this does not, the patches
        // below would hit the wrong bytes.
        ASSERT_EQ(at + 4, good.size());
        const std::string body = good.substr(0, good.size() - 4);
        // For version 2 this compares the helper with the checksum the dataset wrote. Without it
        // the cases below could be refused for their checksum alone and prove nothing about the
        // structure.
        ASSERT_EQ(WithChecksum(body), good);

        auto patched = [&](std::size_t pos, std::uint32_t value) {
            std::string b = body;
            for (int k = 0; k < 4; ++k) b[pos + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
            return WithChecksum(b);
        };
        // Exchanges two neighbouring row numbers of an index order. Each row still appears once,
        // so only a comparison of the keys can find the damage.
        auto swapped = [&](std::size_t order) {
            std::string b = body;
            std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(order),
                             b.begin() + static_cast<std::ptrdiff_t>(order + 4),
                             b.begin() + static_cast<std::ptrdiff_t>(order + 4));
            return WithChecksum(b);
        };
        auto u32 = [&](std::size_t pos) {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k)
                v |= static_cast<std::uint32_t>(static_cast<unsigned char>(body[pos + k])) << (8 * k);
            return v;
        };
        struct Case {
            std::string what;
            std::string bytes;
        };
        std::vector<Case> cases;
        for (std::size_t b : f.bounds) {
            cases.push_back({"cut at " + std::to_string(b), good.substr(0, b)});
            // At the end of the body a cut with its checksum would be the good file again, so that
            // case is left out.
            if (b < body.size())
                cases.push_back(
                    {"cut at " + std::to_string(b) + " with its checksum", WithChecksum(body.substr(0, b))});
        }
        cases.push_back({"one row more", patched(f.rowCount, 4)});
        cases.push_back({"one row less", patched(f.rowCount, 2)});
        // The refusal has to be a runtime_error. An attempt to allocate memory for that many rows
        // could end in bad_alloc, which the handler below does not catch.
        cases.push_back({"rows beyond the file", patched(f.rowCount, 0x7FFFFFFF)});
        cases.push_back({"one field more", patched(f.fieldCount, 3)});
        cases.push_back({"no fields", patched(f.fieldCount, 0)});
        cases.push_back({"one index more", patched(f.indexCount, 3)});
        if (version == 1) {
            cases.push_back({"a text length too long", patched(f.codeLengths, u32(f.codeLengths) + 1)});
        } else {
            const auto arena = static_cast<std::uint32_t>(3 * (1 + codeBytes));
            cases.push_back({"an arena longer", patched(f.arenaSize, arena + 1)});
            cases.push_back({"an arena shorter", patched(f.arenaSize, arena - 1)});
            // The arena has offsets 0 to 59, so 60 is the first one outside it.
            cases.push_back({"an entry outside the arena", patched(f.codeSlots, arena)});
            // The second row's entry now starts at the arena's last byte, the final digit of a
            // code. Read as a length it is at least 48, with no bytes left after it.
            cases.push_back({"an entry running past the arena", patched(f.codeSlots + 8, arena - 1)});
        }
        cases.push_back({"a wrong checksum", body + std::string(4, '\x5A')});
        // The order 2, 1, 0 becomes 2, 2, 0: one row appears twice and another is lost.
        cases.push_back({"a row twice in an order", patched(f.pkOrder + 4, u32(f.pkOrder))});
        cases.push_back({"a row outside the table", patched(f.byNOrder, 3)});
        cases.push_back({"an unsorted unique order", swapped(f.pkOrder)});
        // Exchanges the last two entries, so the order 0, 1, 2 becomes 0, 2, 1 and "n" reads 0,
        // 20, 10. This index is not unique, so the order has to be checked apart from uniqueness.
        cases.push_back({"an unsorted order", swapped(f.byNOrder + 4)});

        TClientDataSet target;
        target.FieldDefs().Add("keep", ftInteger);
        target.CreateDataSet();
        target.Append();
        target.FieldByName("keep").SetAsInteger(7);
        target.Post();
        for (const Case& c : cases) {
            std::stringstream in(c.bytes);
            try {
                target.LoadFromStream(in);
                ADD_FAILURE() << "accepted: " << c.what;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()).rfind("TClientDataSet.LoadFromStream: ", 0), 0u)
                    << c.what << ": " << e.what();
            }
            // One field means the target still has its own structure after each refusal, so the
            // next case starts from the same state.
            ASSERT_EQ(target.FieldCount(), 1) << c.what;
            EXPECT_EQ(target.FieldByName("keep").AsInteger(), 7) << c.what;
        }
        std::stringstream ok(good);
        target.LoadFromStream(ok);
        TClientDataSet back;
        std::stringstream again(good);
        back.LoadFromStream(again);
        ExpectSameInEveryOrder(src, back);
    }
}

TEST(DatasetFile, FilesOfTheFirstVersionStillLoadAndEachVersionWantsItsOwnChecksum) {
    TClientDataSet src;
    MakeEveryType(src);
    src.AddIndex("byText", "w;s", ixCaseInsensitive);
    std::stringstream buf;
    src.SaveToStream(buf);
    const std::string second = buf.str();
    ASSERT_EQ(second[8], 2);
    const std::string first = AsVersion1(second);
    std::stringstream in(first);
    TClientDataSet back;
    back.LoadFromStream(in);
    ExpectSameInEveryOrder(src, back);
    // Each version's body closed with the other version's checksum.
    std::string firstWithNew = first.substr(0, first.size() - 4);
    firstWithNew += second.substr(second.size() - 4);
    std::string secondWithOld = second.substr(0, second.size() - 4);
    secondWithOld += first.substr(first.size() - 4);
    for (const std::string& bad : {firstWithNew, secondWithOld}) {
        std::stringstream damaged(bad);
        try {
            back.LoadFromStream(damaged);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("контрольная сумма не совпадает"), std::string::npos) << e.what();
        }
        // back still holds the table loaded before the loop; the refused loads must not have
        // emptied it.
        EXPECT_EQ(back.RecordCount(), src.RecordCount());
    }
}

TEST(DatasetFile, ThePiecewiseChecksumIsTheSameHoweverTheDataComes) {
    // The check value of CRC-32C, by the processor and by the tables.
    const std::string digits = "123456789";
    EXPECT_EQ(checksum::Crc32c(0, digits.data(), digits.size()), 0xE3069283u);
    EXPECT_EQ(checksum::Crc32cTables(0, digits.data(), digits.size()), 0xE3069283u);
    // Five whole pieces and a partial one, so the cases can end on a piece boundary or next to it.
    std::string data(5 * checksum::Pieces::kPiece + 12345, '\0');
    std::uint32_t x = 1;
    for (char& c : data) {
        // A linear congruential generator with unsigned wraparound gives the same data on each
        // run. The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    // A start value other than zero checks that both implementations also agree when they continue
    // an earlier sum.
    EXPECT_EQ(checksum::Crc32c(7, data.data(), data.size()), checksum::Crc32cTables(7, data.data(), data.size()));
    struct Case {
        std::size_t size;
        std::size_t step;  // the data is given in pieces of this size
    };
    // No data at all, one whole piece, a single byte beyond it, several pieces in one call, and
    // steps that do not line up with the piece size, so that calls to Add end inside pieces.
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {checksum::Pieces::kPiece, 4096},
                          {checksum::Pieces::kPiece + 1, 7},
                          {3 * checksum::Pieces::kPiece, 3 * checksum::Pieces::kPiece},
                          {data.size(), data.size()},
                          {data.size(), 100003},
                          {data.size() - 9, checksum::Pieces::kPiece - 1}};
    for (const Case& c : cases) {
        // The definition: the CRC-32C of the pieces' CRC-32Cs, each little-endian.
        std::uint32_t expected = 0;
        // For size 0 the loop does not run and 0 is expected, which is also what a sum without a
        // single Add has to give.
        for (std::size_t at = 0; at < c.size; at += checksum::Pieces::kPiece) {
            const std::size_t n = std::min(checksum::Pieces::kPiece, c.size - at);
            const std::uint32_t piece = checksum::Crc32cTables(0, data.data() + at, n);
            const unsigned char le[4] = {static_cast<unsigned char>(piece), static_cast<unsigned char>(piece >> 8),
                                         static_cast<unsigned char>(piece >> 16),
                                         static_cast<unsigned char>(piece >> 24)};
            expected = checksum::Crc32cTables(expected, le, 4);
        }
        checksum::Pieces sum;
        for (std::size_t at = 0; at < c.size; at += c.step) sum.Add(data.data() + at, std::min(c.step, c.size - at));
        EXPECT_EQ(sum.Value(), expected) << c.size << " in pieces of " << c.step;
    }
}

TEST(DatasetFile, NoOverwrittenDeletedOrNulledValueReachesTheFile) {
    // By row: the first text is overwritten, the second goes with its deleted row, the third is
    // set to null. All are longer than eight bytes, so none of them fits in a slot.
    const std::string gone[] = {"секрет, который переписан", "удалённая строка с секретом", "стёртый текст"};
    const std::string kept = "оставшийся длинный текст";
    for (const bool inserted : {false, true}) {
        SCOPED_TRACE(inserted ? "rows out of slot order" : "rows in slot order");
        TClientDataSet ds;
        ds.FieldDefs().Add("t", ftString, 60);
        ds.FieldDefs().Add("n", ftInteger);
        ds.CreateDataSet();
        for (int k = 0; k < 4; ++k) {
            ds.Append();
            ds.FieldByName("t").SetAsString(k == 3 ? kept : gone[k]);
            // The number has four equal bytes, so its search pattern does not depend on byte
            // order.
            ds.FieldByName("n").SetAsInteger(k == 2 ? 0x5A5A5A5A : k);
            ds.Post();
        }
        // The added row stands first but was created last, so the rows can no longer be written
        // simply in slot order.
        if (inserted) {
            ds.First();
            ds.Insert();
            ds.FieldByName("t").SetAsString(kept);
            ds.Post();
        }
        ASSERT_TRUE(ds.Locate("n", Variant(0)));
        ds.Edit();
        ds.FieldByName("t").SetAsString(kept);
        ds.Post();
        ASSERT_TRUE(ds.Locate("n", Variant(1)));
        ds.Delete();  // the change log keeps it
        ASSERT_TRUE(ds.Locate("n", Variant(0x5A5A5A5A)));
        ds.Edit();
        ds.FieldByName("t").Clear();
        ds.FieldByName("n").Clear();
        ds.Post();
        std::stringstream buf;
        ds.SaveToStream(buf);
        const std::string file = buf.str();
        for (const std::string& text : gone) EXPECT_EQ(file.find(text), std::string::npos) << text;
        EXPECT_EQ(file.find("\x5A\x5A\x5A\x5A"), std::string::npos);
        // The remaining text is found as plain bytes, which shows that the search would have found
        // the others too.
        EXPECT_NE(file.find(kept), std::string::npos);
        TClientDataSet back;
        back.LoadFromStream(buf);
        ExpectSameInEveryOrder(ds, back);
    }
}

TEST(DatasetFile, ASaveKeepsTheModeOfTheFileItReplaces) {
    namespace fs = std::filesystem;
    TempDir dir;
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftInteger);
    ds.CreateDataSet();
    const std::string path = dir.file("keys.cds");
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    auto mode = [&] { return fs::status(path).permissions() & fs::perms::mask; };
    for (const fs::perms kept : {ownerOnly, ownerOnly | fs::perms::group_read}) {
        ds.SaveToFile(path);
        fs::permissions(path, kept);
        // The second save replaces an existing file whose mode was changed in between; the new
        // content must not bring a default mode with it.
        ds.SaveToFile(path);
        EXPECT_EQ(mode(), kept);
        ds.SaveToFile(path, TDataPacketFormat::dfXML, true);  // owner-only is for new files
        EXPECT_EQ(mode(), kept);
    }
    // Without a file to take the mode from, the owner-only argument decides it.
    fs::remove(path);
    ds.SaveToFile(path, TDataPacketFormat::dfBinary, true);
    EXPECT_EQ(mode(), ownerOnly);
}

TEST(DatasetFile, TheTemporaryFileIsUniqueAndGoesAway) {
    TempDir dir;
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftInteger);
    ds.CreateDataSet();
    const std::string path = dir.file("t.cds");
    // Files named like a fixed temporary name are someone else's: they stay as they are.
    WriteBytes(path + ".tmp~", "not ours");
    std::filesystem::create_directory(dir.file("t.cds.tmp"));
    ds.SaveToFile(path);
    // Saving twice covers both creating the file and replacing it.
    ds.SaveToFile(path);
    EXPECT_EQ(ReadBytes(path + ".tmp~"), "not ours");
    // The three entries are t.cds, the foreign file and the folder; a temporary file left by
    // either save would be a fourth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);
    TClientDataSet back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.FieldCount(), 1);
}

}  // namespace
