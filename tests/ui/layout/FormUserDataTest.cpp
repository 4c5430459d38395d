/*
 * Checks how T_FormUserData turns the lines of an ini section into typed values and back, against
 * real files in a temporary folder. Reading tests write a raw `k=` line, open an object over it
 * and compare both the returning reader and its Var twin with a table of expected values. Writing
 * tests go the other way: they run a writer, close the object and compare the whole file byte for
 * byte. Changes reach the file on Close or on a further Open, so a test has to do one of these
 * before looking at the bytes. The last tests turn to the file itself: when it is left alone,
 * rewritten, unreadable or impossible to write.
 */
#include "ui/layout/FormUserData.h"

#include "foundation/FormatSettings.h"
#include "platform/TextCodec.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

constexpr const char* kFile = "ZavList.ini";
constexpr const char* kSection = "UserData";

// A settings object over a file of the temporary folder; the folder is given with trailing
// delimiters, as callers may pass it.
class FormUserData : public ::testing::Test {
protected:
    std::string Path() const { return dir.file(kFile); }
    // The section holding one line key=value.
    void WriteValue(const std::string& value) { WriteBytes(Path(), "[UserData]\r\nk=" + value + "\r\n"); }
    std::unique_ptr<T_FormUserData> Opened() {
        auto data = std::make_unique<T_FormUserData>(dir.path().string() + "//", kFile, kSection);
        data->Open();
        return data;
    }
    // The file after one writer ran and the object closed.
    std::string AfterWrite(const std::function<void(T_FormUserData&)>& write) {
        // Without this, keys left by an earlier WriteValue or writer would be carried into the
        // rewritten file and break the exact comparison.
        std::filesystem::remove(Path());
        auto data = Opened();
        write(*data);
        // Has to come before ReadBytes, because the written values are still pending in the object
        // until then.
        data->Close();
        return ReadBytes(Path());
    }

    // GoogleTest builds a new fixture object for each test, so tests do not see each other's
    // files; the rows of one table do share this folder.
    TempDir dir;
};

TEST_F(FormUserData, NamesTheFileInTheFolderWithOneDelimiter) {
    T_FormUserData data(dir.path().string() + "///", kFile, kSection);
    EXPECT_EQ(data.Folder(), dir.path().string() + "/");
    EXPECT_EQ(data.FileName(), dir.path().string() + "/" + kFile);
    EXPECT_FALSE(data.IsOpen());
    EXPECT_EQ(data.WriteCount(), 0);
    // Construction alone reads nothing: a read before Open throws instead of answering the
    // default.
    EXPECT_THROW(data.ReadInteger("k", 1), std::runtime_error);
}

// Items that are no numbers are skipped, not counted as zero: "-5|x|6|7|8" still yields four
// numbers, -5, 6, 7 and 8. With three numbers the whole default comes back; the ones found are not
// mixed into it.
TEST_F(FormUserData, RectanglesNeedFourNumbers) {
    const TRect def{1, 2, 3, 4};
    const struct {
        const char* value;
        TRect expected;
    } cases[] = {
        {"10|20|30|40", {10, 20, 30, 40}},
        {"10;20;30;40", {10, 20, 30, 40}},
        {"10 20 30 40", {10, 20, 30, 40}},
        {"-5|x|6|7|8", {-5, 6, 7, 8}},
        {"10|20|30", def},
        {"", def},
        {"a|b|c|d", def},
    };
    for (const auto& c : cases) {
        WriteValue(c.value);
        auto data = Opened();
        EXPECT_EQ(data->ReadRect("k", def), c.expected) << c.value;
        // The Var readers leave the variable as it was when the text is unusable, so starting from
        // def lets one expected column serve both forms.
        TRect var = def;
        data->ReadRectVar("k", var);
        EXPECT_EQ(var, c.expected) << c.value;
    }
    EXPECT_EQ(AfterWrite([](T_FormUserData& d) {
                  d.WriteRect("r", {-1, 0, 640, 480});
              }),
              "[UserData]\r\nr=-1|0|640|480\r\n\r\n");
}

// ReadInt01 accepts 0 to 1 and ReadInt08 accepts 0 to 8. The default is not checked against the
// range: 7 comes back from ReadInt01 too. No row stores 7, so a 7 in the table means the default
// was taken.
TEST_F(FormUserData, RangedIntegersKeepTheDefaultOutsideTheRange) {
    const struct {
        const char* value;
        int int01;
        int int08;
    } cases[] = {
        {"0", 0, 0}, {"1", 1, 1}, {"2", 7, 2}, {"8", 7, 8}, {"9", 7, 7}, {"-1", 7, 7}, {"x", 7, 7}, {"$1", 1, 1},
    };
    for (const auto& c : cases) {
        WriteValue(c.value);
        auto data = Opened();
        EXPECT_EQ(data->ReadInt01("k", 7), c.int01) << c.value;
        EXPECT_EQ(data->ReadInt08("k", 7), c.int08) << c.value;
        std::uint8_t var = 7;
        data->ReadInt08Var("k", var);
        EXPECT_EQ(var, c.int08) << c.value;
    }
    // The writers store what they are given.
    EXPECT_EQ(AfterWrite([](T_FormUserData& d) {
                  d.WriteInt01("a", 2);
                  d.WriteInt08("b", 9);
              }),
              "[UserData]\r\na=2\r\nb=9\r\n\r\n");
}

// Hexadecimal text is taken as a 32-bit pattern, so 0xFFFFFFFF reads as -1. For ReadBool any
// number but zero is true, -3 included; "x" and the empty text are true here because the default
// is.
TEST_F(FormUserData, IntegersInDecimalAndHexadecimal) {
    const struct {
        const char* value;
        std::int32_t expected;
        bool boolean;
    } cases[] = {
        {"12", 12, true}, {"$1F", 31, true}, {"0x1F", 31, true}, {"0xFFFFFFFF", -1, true},
        {"0", 0, false},  {"-3", -3, true},  {"x", 99, true},    {"", 99, true},
    };
    for (const auto& c : cases) {
        WriteValue(c.value);
        auto data = Opened();
        EXPECT_EQ(data->ReadInteger("k", 99), c.expected) << c.value;
        EXPECT_EQ(data->ReadIntEx("k", 99), c.expected) << c.value;
        EXPECT_EQ(data->ReadBool("k", true), c.boolean) << c.value;
    }
    // WriteInteger stores signed decimal, while WriteIntEx stores eight hexadecimal digits, so -1
    // becomes 0xFFFFFFFF, which the table above reads back as -1.
    EXPECT_EQ(AfterWrite([](T_FormUserData& d) {
                  d.WriteInteger("i", -12);
                  d.WriteIntEx("c", 0x00FF0000);
                  d.WriteIntEx("n", -1);
                  d.WriteBool("b", true);
                  d.WriteBool("f", false);
              }),
              "[UserData]\r\ni=-12\r\nc=0x00FF0000\r\nn=0xFFFFFFFF\r\nb=1\r\nf=0\r\n\r\n");
}

// Fewer than five items give the whole default. With five, each bad item falls back by itself:
// charset, size and colour to the default's, but the style to 0, not to fsUnderline. The name is
// trimmed and may be empty. The charset keeps its low byte: 460 - 256 = 204.
TEST_F(FormUserData, FontsNeedFiveItems) {
    const TFontProps def{"Arial", 1, 8, 0x123456, fsUnderline};
    const struct {
        const char* value;
        TFontProps expected;
    } cases[] = {
        {"Tahoma|204|10|0x00FF0000|3", {"Tahoma", 204, 10, 0xFF0000, fsBold | fsItalic}},
        {"Tahoma|204|10", def},
        {" Courier New | 460 | 12 | $FF | 15 ", {"Courier New", 204, 12, 0xFF, 15}},
        {"Verdana|x|y|z|w", {"Verdana", 1, 8, 0x123456, 0}},
        {"||||", {"", 1, 8, 0x123456, 0}},
    };
    for (const auto& c : cases) {
        WriteValue(c.value);
        auto data = Opened();
        EXPECT_EQ(data->ReadFontProps("k", def), c.expected) << c.value;
        TFontProps var = def;
        data->ReadFontPropsVar("k", var);
        EXPECT_EQ(var, c.expected) << c.value;
    }
    const TFontProps tahoma{"Tahoma", 204, 10, 0xFF0000, fsBold | fsItalic};
    EXPECT_EQ(AfterWrite([&](T_FormUserData& d) { d.WriteFontProps("k", tahoma); }),
              "[UserData]\r\nk=Tahoma|204|10|0x00FF0000|3\r\n\r\n");
}

TEST_F(FormUserData, StringsAndDateTimes) {
    const TDateTime moment = EncodeDate(2019, 3, 12) + EncodeTime(14, 5, 7, 0);
    const std::string file = AfterWrite([&](T_FormUserData& d) {
        d.WriteString("s", "Заявки");
        d.WriteDateTime("d", moment);
    });
    // Strings are UTF-8 in the program and code page 1251 in the file, so the expected text is
    // converted before the comparison.
    EXPECT_EQ(file, Utf8ToCp1251("[UserData]\r\ns=Заявки\r\nd=12.03.2019 14:05:07\r\n\r\n"));
    auto data = Opened();
    EXPECT_EQ(data->ReadString("s", ""), "Заявки");
    // The default is trimmed like a stored value, whereas ReadStringVar below leaves its variable
    // untouched for a missing key.
    EXPECT_EQ(data->ReadString("none", "  по умолчанию "), "по умолчанию");
    std::string var = "x";
    data->ReadStringVar("none", var);
    EXPECT_EQ(var, "x");
    // Compared with a small tolerance, since the moment is rebuilt from day, month and time text
    // and its fraction of a day may round differently.
    EXPECT_DOUBLE_EQ(data->ReadDateTime("d", 0), moment);
    EXPECT_EQ(data->ReadDateTime("s", 5), 5);
}

// The pair is written with '.' whatever the program's decimal separator, in the shortest text
// that reads back to the same double, and read in the C form: fractions survive.
TEST_F(FormUserData, FloatPairsReadBackUnchanged) {
    const char saved = FormatDecimalSeparator();
    // With a comma in force, a writer or reader that followed the program's setting would fail the
    // rows below.
    SetFormatDecimalSeparator(',');
    const struct {
        double first, second;
        const char* text;
    } cases[] = {
        {43000, 43010, "43000|43010"},
        {43000.5, 0.1, "43000.5|0.1"},
        {1.0 / 3, -2.5e-7, "0.3333333333333333|-2.5e-07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AfterWrite([&](T_FormUserData& d) { d.WriteFloatPair("p", c.first, c.second); }),
                  std::string("[UserData]\r\np=") + c.text + "\r\n\r\n");
        auto data = Opened();
        double a = 0, b = 0;
        data->ReadFloatPair("p", a, b, 7, 8);
        // Exact equality is intended: sixteen digits for 1.0 / 3 have to give back the same
        // double.
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.second) << c.text;
    }
    // The setting outlives this test, so it is put back for the others.
    SetFormatDecimalSeparator(saved);

    // One number is not a pair: "5" leaves both variables at 7 and 8. Numbers are also found
    // behind letters, so "x1 y2.5" gives 1 and 2.5.
    const struct {
        const char* value;
        double first, second;
    } reads[] = {{"5", 7, 8}, {"", 7, 8}, {"1;2", 1, 2}, {"x1 y2.5", 1, 2.5}};
    for (const auto& r : reads) {
        WriteValue(r.value);
        auto data = Opened();
        double a = 7, b = 8;
        data->ReadFloatPairVar("k", a, b);
        EXPECT_EQ(a, r.first) << r.value;
        EXPECT_EQ(b, r.second) << r.value;
    }
}

// Loading never touches the file: neither its bytes nor its time change.
TEST_F(FormUserData, NothingWrittenLeavesTheFileAlone) {
    // The spaces around "=" and the missing blank line between sections would not survive a
    // rewrite, so equal bytes show that none took place.
    const std::string old = "[UserData]\r\nk = 1\r\n[Other]\r\nx=2\r\n";
    WriteBytes(Path(), old);
    // Access and modification time are set far in the past, so that even a rewrite with identical
    // bytes would show in st_mtim.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path().c_str(), past, 0), 0);
    {
        auto data = Opened();
        EXPECT_EQ(data->ReadInteger("k", 0), 1);
        TRect r;
        data->ReadRectVar("k", r);
        data->Close();
        data->Open();
        EXPECT_EQ(data->ReadString("k", ""), "1");
    }  // the destructor closes
    EXPECT_EQ(ReadBytes(Path()), old);
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

// A write rewrites the whole file: other sections and keys stay.
TEST_F(FormUserData, WritingKeepsTheRestOfTheFile) {
    // The rewrite keeps the order of sections and keys and the Cyrillic names, but puts a blank
    // line after each section, which is why the expected text is longer than the original.
    WriteBytes(Path(), Utf8ToCp1251("[Other]\r\nимя=Пётр\r\n[UserData]\r\nk=1\r\nm=2\r\n"));
    auto data = Opened();
    data->WriteInteger("k", 5);
    EXPECT_EQ(data->WriteCount(), 1);
    data->Close();
    EXPECT_EQ(ReadBytes(Path()), Utf8ToCp1251("[Other]\r\nимя=Пётр\r\n\r\n[UserData]\r\nk=5\r\nm=2\r\n\r\n"));
}

// Open on an open object saves the pending value, resets the count to 0 and loads the file again,
// so "first" is read back from disk.
TEST_F(FormUserData, OpeningAgainWritesPendingChangesFirst) {
    auto data = Opened();
    data->WriteString("s", "first");
    data->Open();
    EXPECT_EQ(data->WriteCount(), 0);
    EXPECT_EQ(ReadBytes(Path()), "[UserData]\r\ns=first\r\n\r\n");
    EXPECT_EQ(data->ReadString("s", ""), "first");
}

TEST_F(FormUserData, AnUnreadableFileGivesTheDefaultsAndIsLogged) {
    std::filesystem::create_directory(Path());  // a folder where the file should be
    LogLines log;
    auto data = Opened();
    EXPECT_EQ(data->ReadInteger("k", 42), 42);
    EXPECT_EQ(data->ReadFontProps("k", {"Arial", 1, 2, 3, 4}), (TFontProps{"Arial", 1, 2, 3, 4}));
    // Nothing was written, so closing must not try to put a file in the folder's place; the single
    // log line is counted after it.
    data->Close();
    EXPECT_EQ(log.Containing("не читается"), 1) << log.Dump();
    EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

TEST_F(FormUserData, AFailedWriteLeavesTheOldFileWhole) {
    const std::string old = "[UserData]\r\nk=1\r\n";
    WriteBytes(Path(), old);
    LogLines log;
    auto data = Opened();
    data->WriteString("big", std::string(8192, 'x'));
    {
        // The limit surrounds Close alone, where the 8192 characters are written out and exceed
        // 1024 bytes; it is lifted before the checks.
        testsupport::FileSizeLimit limit(1024);  // the disk fills up half-way
        data->Close();
    }
    EXPECT_EQ(ReadBytes(Path()), old);
    EXPECT_EQ(log.Containing("не удалось записать"), 1) << log.Dump();
    // Counts the folder's entries: the old file makes one, and a leftover from the failed write
    // would make two.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left
}

}  // namespace
