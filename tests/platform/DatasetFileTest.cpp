#include "platform/dataset/ClientDataSet.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// One field of every type, with three rows: full values, nulls everywhere, and edge values.
void MakeEveryType(TClientDataSet& ds) {
    ds.FieldDefs().Add("s", ftString, 20, true);
    ds.FieldDefs().Add("w", ftWideString, 10);
    ds.FieldDefs().Add("si", ftSmallint);
    ds.FieldDefs().Add("i", ftInteger);
    ds.FieldDefs().Add("wd", ftWord);
    ds.FieldDefs().Add("li", ftLargeint);
    ds.FieldDefs().Add("ai", ftAutoInc);
    ds.FieldDefs().Add("f", ftFloat);
    ds.FieldDefs().Add("c", ftCurrency);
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
    auto row = [&](const std::vector<Variant>& v) {
        ds.Append();
        for (int k = 0; k < ds.FieldCount(); ++k)
            if (k < static_cast<int>(v.size())) {
                ds.Fields(k).SetReadOnly(false);
                ds.Fields(k).SetValue(v[k]);
            }
        ds.Post();
    };
    row({Variant("Привет"), Variant::FromWideString("Ёж"), Variant::FromSmallInt(-32768), Variant(2147483647),
         Variant::FromWord(65535), Variant(-9223372036854775807LL - 1), Variant::Null(), Variant(0.1),
         Variant(Currency::FromRaw(-922337203685477580LL)), Variant(Currency::FromRaw(12345)), Variant(true),
         Variant::FromDateTime(EncodeDate(1812, 9, 7)), Variant::FromDateTime(EncodeTime(23, 59, 59, 999)),
         Variant::FromDateTime(EncodeDate(2019, 8, 9) + 1.0 / 3), Variant("строка\r\nвторая\tтаб \x01 ctl"),
         Variant::FromBytes(std::string("\0\xFF\x80zip", 6))});
    row({Variant("null row")});
    row({Variant("edge"), Variant("<&\"'>"), Variant::FromSmallInt(0), Variant(0), Variant::FromWord(0), Variant(0LL),
         Variant(100), Variant(-1e300), Variant(Currency{}), Variant(Currency{}), Variant(false),
         Variant::FromDateTime(-700000), Variant::FromDateTime(0), Variant::FromDateTime(-1.25), Variant(""),
         Variant::FromBytes("")});
    // A row deleted before saving stays out of the file.
    row({Variant("gone")});
    ds.Delete();
}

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
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    a.First();
    b.First();
    while (!a.Eof()) {
        for (int k = 0; k < a.FieldCount(); ++k) {
            EXPECT_EQ(a.Fields(k).IsNull(), b.Fields(k).IsNull()) << a.Fields(k).FieldName();
            EXPECT_TRUE(a.Fields(k).Value() == b.Fields(k).Value())
                << a.Fields(k).FieldName() << ": " << a.Fields(k).AsString() << " / " << b.Fields(k).AsString();
        }
        a.Next();
        b.Next();
    }
    // The loaded indexes work.
    b.SetIndexName("pk");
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
        EXPECT_EQ(back.ChangeCount(), 0);
        // The next autoincrement number continues after the loaded ones.
        back.Append();
        back.FieldByName("s").SetAsString("new");
        back.Post();
        EXPECT_EQ(back.FieldByName("ai").AsInteger(), 101);
    }
}

TEST(DatasetFile, StreamsAndFileNameOpen) {
    TClientDataSet src;
    MakeEveryType(src);
    std::stringstream buf;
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

    TClientDataSet target;
    target.FieldDefs().Add("keep", ftInteger);
    target.CreateDataSet();
    target.Append();
    target.FieldByName("keep").SetAsInteger(7);
    target.Post();
    auto refused = [&](const std::string& bytes) {
        std::stringstream in(bytes);
        try {
            target.LoadFromStream(in);
        } catch (const std::runtime_error& e) {
            return std::string(e.what()).rfind("TClientDataSet.LoadFromStream: ", 0) == 0;
        }
        return false;
    };
    for (std::size_t len = 0; len < good.size(); ++len) ASSERT_TRUE(refused(good.substr(0, len))) << len;
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        ASSERT_TRUE(refused(bad)) << at;
    }
    ASSERT_TRUE(refused(good + "x"));
    // The dataset is as it was.
    EXPECT_EQ(target.FieldByName("keep").AsInteger(), 7);
    EXPECT_EQ(target.RecordCount(), 1);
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
    otherVersion[8] = 2;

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
    const Case cases[] = {
        {"", "файл пуст"},
        {"garbage", "неизвестный формат файла"},
        {otherVersion, "неподдерживаемая версия файла 2"},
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
    ds.SetIndexName("pk");
    std::stringstream in(bytes);
    EXPECT_THROW(ds.LoadFromStream(in), std::runtime_error);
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
    ds.AddIndex(std::string(70000, 'x'), "a");
    EXPECT_THROW(ds.SaveToFile(path), std::runtime_error);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    WriteBytes(dir.file("empty.cds"), "");
    EXPECT_THROW(ds.LoadFromFile(dir.file("empty.cds")), std::runtime_error);
    EXPECT_TRUE(ds.Active());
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
        ds.SaveToFile(path);
        EXPECT_EQ(mode(), kept);
        ds.SaveToFile(path, TDataPacketFormat::dfXML, true);  // owner-only is for new files
        EXPECT_EQ(mode(), kept);
    }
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
    ds.SaveToFile(path);
    EXPECT_EQ(ReadBytes(path + ".tmp~"), "not ours");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);
    TClientDataSet back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.FieldCount(), 1);
}

}  // namespace
