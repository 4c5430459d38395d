/*
 * Checks the in-memory settings file: loading, look-ups, typed reads and writes, section edits and
 * saving. The constructor reads the whole file into sections of lines; later calls work on that
 * copy, and the disk changes only when UpdateFile is called. Text is UTF-8 in memory and code page
 * 1251 on disk. Typed reads parse the stored string and give the caller's default when it is
 * absent or unreadable. The last tests cover the hash and the hashed list that can find names by
 * the latest matching line.
 */
#include "foundation/SDSIniFiles.h"

#include "foundation/FormatSettings.h"
#include "platform/TextCodec.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Loads text (UTF-8, written to disk as code page 1251) and answers what UpdateFile writes.
std::string RoundTrip(const TempDir& dir, const std::string& text) {
    const std::string path = dir.file("rt.ini");
    WriteBytes(path, Utf8ToCp1251(text));
    TSDS_MemIniFile ini(path);
    // Nothing was changed after loading, yet the file is written again, in normalised form.
    EXPECT_TRUE(ini.UpdateFile());
    return Cp1251ToUtf8(ReadBytes(path));
}

struct RoundTripCase {
    const char* name;
    const char* in;
    const char* out;
};

}  // namespace

// Whatever the input's line ends, output uses CR LF and puts one empty line after each section.
// Only an entry's outer blanks and those around its first '=' go, so "A= b = c" becomes "A=b = c".
TEST(SDSIniFiles, RoundTripTable) {
    const RoundTripCase cases[] = {
        {"entries are trimmed around the first '='", "[Main]\n  Key  =  some value  \nA= b = c\n",
         "[Main]\r\nKey=some value\r\nA=b = c\r\n\r\n"},
        {"comments and blank lines keep their places, untrimmed",
         "[Main]\r\n; comment\r\n\r\nKey=v\r\n   ;indented\r\n  \r\nLast=1\r\n",
         "[Main]\r\n; comment\r\n\r\nKey=v\r\n   ;indented\r\n  \r\nLast=1\r\n\r\n"},
        {"lines before the first section are dropped", "orphan=1\n; lost\n[A]\nk=1\n", "[A]\r\nk=1\r\n\r\n"},
        {"duplicate sections and keys are all written back", "[A]\nk=1\nk=2\n[B]\nx=1\n[a]\nk=3\n",
         "[A]\r\nk=1\r\nk=2\r\n\r\n[B]\r\nx=1\r\n\r\n[a]\r\nk=3\r\n\r\n"},
        {"trailing zero-length lines are cut, blank ones with spaces kept", "[A]\nk=1\n\n\n[B]\nx=1\n   \n\n",
         "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n   \r\n\r\n"},
        {"CR, LF and CR LF all end lines", "[A]\rk=1\nj=2\r\n[B]\r\r\rz=3",
         "[A]\r\nk=1\r\nj=2\r\n\r\n[B]\r\n\r\n\r\nz=3\r\n\r\n"},
        {"a header is trimmed, its name too", "  [  Spaced Name  ]  \nk=1\n", "[Spaced Name]\r\nk=1\r\n\r\n"},
        {"a line without '=' is stored trimmed", "[A]\n   plain text   \n", "[A]\r\nplain text\r\n\r\n"},
        {"a commented header is a comment", "[A]\n;[B]\nk=1\n", "[A]\r\n;[B]\r\nk=1\r\n\r\n"},
        {"an empty section and an empty name", "[]\n[E]\n", "[]\r\n\r\n[E]\r\n\r\n"},
        {"no section at all gives an empty file", "k=1\n; nothing\n", ""},
    };
    TempDir dir;
    // Every case overwrites the same file, so an empty result also shows that old content was cut
    // away.
    for (const auto& c : cases) EXPECT_EQ(RoundTrip(dir, c.in), c.out) << c.name;
}

TEST(SDSIniFiles, LookupsIgnoreCaseAndFindTheLastOccurrence) {
    TempDir dir;
    const std::string path = dir.file("a.ini");
    WriteBytes(path, "[Main]\r\n  Key  =  some value  \r\n[A]\r\nk=1\r\nK=2\r\n[B]\r\n[a]\r\nk=3\r\nk=4\r\n");
    TSDS_MemIniFile ini(path);
    EXPECT_EQ(ini.ReadString("main", "KEY", "d"), "some value");
    // Sections are numbered from 0 in file order: Main, A, B, a. "A" matches both 1 and 3; the
    // later one wins, and in it the last "k", which holds 4.
    EXPECT_EQ(ini.ReadString("A", "k", "d"), "4");  // later section, last key
    EXPECT_EQ(ini.ReadString("B", "k", "d"), "d");
    EXPECT_EQ(ini.ReadString("missing", "k", "d"), "d");

    ini.WriteString("A", "k", "5");  // acts on the last occurrence
    TStrArray lines;
    ini.GetSectionLinesAt(3, lines);
    EXPECT_EQ(lines, (TStrArray{"k=3", "k=5"}));
    // The earlier section of the same name is untouched by the write.
    ini.GetSectionLinesAt(1, lines);
    EXPECT_EQ(lines, (TStrArray{"k=1", "K=2"}));
    // An index outside the list empties the array, so the lines of the previous call do not
    // linger.
    ini.GetSectionLinesAt(4, lines);
    EXPECT_TRUE(lines.empty());
    ini.GetSectionLinesAt(-1, lines);
    EXPECT_TRUE(lines.empty());
}

TEST(SDSIniFiles, WriteStringPlacesNewKeysBeforeTrailingBlanks) {
    struct Case {
        TStrArray before;
        TStrArray after;
    };
    // A new key goes after the last line that is not blank. With "k=1", "", ";c", "", "  " that is
    // after ";c": the comment counts as content, and the empty line between stays where it is.
    const Case cases[] = {
        {{}, {"n=v"}},
        {{"k=1"}, {"k=1", "n=v"}},
        {{"k=1", "", ";c", "", "  "}, {"k=1", "", ";c", "n=v", "", "  "}},
        {{"", "  "}, {"n=v", "", "  "}},
    };
    for (const auto& c : cases) {
        // An empty path gives an object with no file behind it, used throughout for tests that
        // need only memory.
        TSDS_MemIniFile ini("");
        ini.AddSection("S");
        // The result is the index of the section, 0 for the first one.
        ASSERT_EQ(ini.SetSectionLines("S", c.before), 0);
        ini.WriteString("S", "n", "v");
        TStrArray lines;
        ini.GetSectionLines("S", lines);
        EXPECT_EQ(lines, c.after);
    }
    TSDS_MemIniFile ini("");
    ini.WriteString("New", " spaced ", " value ");  // written as given, section appended
    TStrArray names;
    ini.ReadSections(names);
    EXPECT_EQ(names, TStrArray{"New"});
    // Trimming belongs to loading, not to writing, so the blanks given here reach the text.
    EXPECT_EQ(ini.GetText(), "[New]\r\n spaced = value \r\n\r\n");
}

TEST(SDSIniFiles, TypedReadTable) {
    TSDS_MemIniFile ini("");
    // Hex may start with "0x", "x" or "$", with a sign in front. It is taken as a 32-bit pattern,
    // so "0xFFFFFFFF" is -1, while decimal "2147483648" is out of range and gives the default.
    // Trailing characters also make the text unreadable.
    const struct {
        const char* text;
        std::int32_t expected;
    } ints[] = {
        {"31", 31},          {"0x1F", 31},       {"0X1f", 31},
        {"$1F", 31},         {"x1F", 31},        {"-$1F", -31},
        {"+7", 7},           {"0xFFFFFFFF", -1}, {"-2147483648", INT32_MIN},
        {"abc", -5},         {"", -5},           {"2147483648", -5},
        {"0x100000000", -5}, {"12abc", -5},      {"0x", -5},
        {"-", -5},           {"1.5", -5},
    };
    for (const auto& c : ints) {
        ini.WriteString("T", "i", c.text);
        // The default -5 is the expected result of no readable text, so it marks a fallback
        // without doubt.
        EXPECT_EQ(ini.ReadInteger("T", "i", -5), c.expected) << c.text;
    }
    EXPECT_EQ(ini.ReadInteger("T", "absent", 42), 42);

    const struct {
        const char* text;
        bool expected;
    } bools[] = {{"1", true}, {"0", false}, {"2", true}, {"-1", true}, {"yes", true}, {"", true}};
    // Read with default true: "yes" and the empty string are no numbers and give that default,
    // while "2" and "-1" are true for being non-zero.
    for (const auto& c : bools) {
        ini.WriteString("T", "b", c.text);
        EXPECT_EQ(ini.ReadBool("T", "b", true), c.expected) << c.text;
    }
    ini.WriteBool("T", "b", false);
    EXPECT_EQ(ini.ReadString("T", "b", ""), "0");
    EXPECT_FALSE(ini.ReadBool("T", "b", true));

    // Written as eight digits of the 32-bit pattern, so -1 needs no minus sign and small values
    // are padded with zeros.
    ini.WriteHex("T", "h", -1);
    EXPECT_EQ(ini.ReadString("T", "h", ""), "0xFFFFFFFF");
    ini.WriteHex("T", "h", 31);
    EXPECT_EQ(ini.ReadString("T", "h", ""), "0x0000001F");
    EXPECT_EQ(ini.ReadHex("T", "h", 0), 31);
    EXPECT_EQ(ini.ReadHex("T", "absent", 0x1234), 0x1234);
    ini.WriteString("T", "h", "zz");
    EXPECT_EQ(ini.ReadHex("T", "h", 7), 7);
    ini.WriteInteger("T", "n", -12);
    EXPECT_EQ(ini.ReadString("T", "n", ""), "-12");
}

TEST(SDSIniFiles, FloatReadsAcceptEitherSeparator) {
    // The separator is a program-wide setting, so it is kept here and put back at the end for the
    // tests that follow.
    const char saved = FormatDecimalSeparator();
    for (const char separator : {'.', ','}) {
        SetFormatDecimalSeparator(separator);
        TSDS_MemIniFile ini("");
        // Both separators must be read under either setting, so a file written under one can be
        // read under the other. Spaces and the no-break space between digits are ignored: " 1
        // 000,25 " is 1000.25. A second separator makes the text unreadable.
        const struct {
            const char* text;
            double expected;
        } cases[] = {
            {"1,5", 1.5},
            {"1.5", 1.5},
            {" 1 000,25 ", 1000.25},
            {"1\u00A0000.5", 1000.5},
            {"-2.5e3", -2500},
            {"1,5е3", 1500},
            {"2Е-1", 0.2},  // Cyrillic exponent letters
            {"abc", -1},
            {"1.2.3", -1},
            {"", -1},
        };
        for (const auto& c : cases) {
            ini.WriteString("F", "f", c.text);
            EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "f", -1), c.expected) << c.text << " with " << separator;
        }
        ini.WriteFloat("F", "f", 1.5);
        // Writing, unlike reading, follows the current setting.
        EXPECT_EQ(ini.ReadString("F", "f", ""), std::string("1") + separator + "5");
        // Compared for exact equality: the text must carry enough digits to give back the same
        // double, down to 5e-324, the smallest positive one.
        for (const double v : {0.1, -123456.789, 1e20, 5e-324, 0.0}) {
            ini.WriteFloat("F", "f", v);
            EXPECT_EQ(ini.ReadFloat("F", "f", -1), v) << ini.ReadString("F", "f", "");
        }
    }
    SetFormatDecimalSeparator(saved);
}

TEST(SDSIniFiles, FlagReadsAndWrites) {
    TSDS_MemIniFile ini("");
    ini.WriteFlags("F", "f", 5);
    // The first character is bit 0, the reverse of usual binary notation. 5 has bits 0 and 2 set,
    // so it starts "1010", and the text is always filled up to 32 characters.
    EXPECT_EQ(ini.ReadString("F", "f", ""), "1010" + std::string(28, '0'));
    EXPECT_EQ(ini.ReadFlags("F", "f", 0), 5u);
    ini.WriteString("F", "f", "11x1");
    // Reading stops at the 'x': bits 0 and 1 give 3. The last '1' is not counted, and the default
    // is not used either, because some flags were read.
    EXPECT_EQ(ini.ReadFlags("F", "f", 0xFF), 3u);
    ini.WriteFlags("F", "f", 0x80000001u);
    EXPECT_EQ(ini.ReadFlags("F", "f", 0), 0x80000001u);
    EXPECT_EQ(ini.ReadFlags("F", "absent", 6), 6u);
}

TEST(SDSIniFiles, DateAndTimeReadsAndWrites) {
    TSDS_MemIniFile ini("");
    const TDateTime day = EncodeDate(2019, 8, 9);
    const TDateTime time = EncodeTime(10, 30, 15, 0);
    // The value carries a time as well; WriteDate drops it, just as WriteTime below drops the day.
    ini.WriteDate("D", "d", day + time);
    EXPECT_EQ(ini.ReadString("D", "d", ""), "09.08.2019");
    EXPECT_EQ(ini.ReadDate("D", "d", -1), day);
    ini.WriteDateTime("D", "dt", day + time);
    EXPECT_EQ(ini.ReadString("D", "dt", ""), "09.08.2019 10:30:15");
    // Times are fractions of a day and rarely exact in binary. The tolerance of 1e-9 days is below
    // a tenth of a millisecond.
    EXPECT_NEAR(ini.ReadDateTime("D", "dt", -1), day + time, 1e-9);
    ini.WriteDateTime("D", "dt", day);
    EXPECT_EQ(ini.ReadString("D", "dt", ""), "09.08.2019");  // no time at midnight
    EXPECT_EQ(ini.ReadDateTime("D", "dt", -1), day);
    ini.WriteTime("D", "t", day + time);
    EXPECT_EQ(ini.ReadString("D", "t", ""), "10:30:15");
    EXPECT_NEAR(ini.ReadTime("D", "t", -1), time, 1e-9);

    // -1 marks the default. An ISO date is accepted as a date and as a date with time, but not as
    // a time; "10:30" is only a time. An impossible day such as 31.02 or trailing text fails the
    // whole value.
    const struct {
        const char* text;
        TDateTime date, dateTime, timeOfDay;
    } cases[] = {
        {"2019-08-09", day, day, -1},  {"31.02.2019", -1, -1, -1},
        {"09.08.2019 xx", -1, -1, -1}, {"10:30", -1, -1, EncodeTime(10, 30, 0, 0)},
        {"abc", -1, -1, -1},           {"", -1, -1, -1},
    };
    for (const auto& c : cases) {
        ini.WriteString("D", "v", c.text);
        EXPECT_NEAR(ini.ReadDate("D", "v", -1), c.date, 1e-9) << c.text;
        EXPECT_NEAR(ini.ReadDateTime("D", "v", -1), c.dateTime, 1e-9) << c.text;
        EXPECT_NEAR(ini.ReadTime("D", "v", -1), c.timeOfDay, 1e-9) << c.text;
    }
}

TEST(SDSIniFiles, IsoDateTimeReadsAndWrites) {
    TSDS_MemIniFile ini("");
    const TDateTime value = EncodeDate(2019, 8, 9) + EncodeTime(10, 30, 15, 123);
    // Has milliseconds, which the ISO forms keep and WriteDateTime's text above has no place for.
    ini.WriteISODateTime("I", "dt", value);
    EXPECT_EQ(ini.ReadString("I", "dt", ""), "2019-08-09T10:30:15.123");
    EXPECT_NEAR(ini.ReadISODateTime("I", "dt", 0), value, 1e-9);
    EXPECT_EQ(ini.ReadISODateTime("I", "absent", 7.25), 7.25);
    ini.WriteString("I", "dt", "garbage");
    EXPECT_EQ(ini.ReadISODateTime("I", "dt", 7.25), 7.25);

    ini.WriteISOTime("I", "t", value);
    EXPECT_EQ(ini.ReadString("I", "t", ""), "10:30:15.123");
    EXPECT_NEAR(ini.ReadISOTime("I", "t", 0), EncodeTime(10, 30, 15, 123), 1e-9);
    // Midnight can be written but not read back: 0 is treated like an unreadable value and the
    // default 0.5 is returned.
    ini.WriteISOTime("I", "t", 0);
    EXPECT_EQ(ini.ReadISOTime("I", "t", 0.5), 0.5);  // midnight is not above 0
}

TEST(SDSIniFiles, BinaryStreamsAsHexText) {
    TSDS_MemIniFile ini("");
    ini.WriteBinaryStream("B", "b", std::string("\x01\xAB\xFF", 3));
    EXPECT_EQ(ini.ReadString("B", "b", ""), "01ABFF");
    // The bytes read are appended to what the string already holds, and the result counts only the
    // new ones.
    std::string bytes = "xy";
    EXPECT_EQ(ini.ReadBinaryStream("B", "b", bytes), 3);
    EXPECT_EQ(bytes, std::string("xy\x01\xAB\xFF", 5));

    // The count is half the text length, rounded down, so "ABC" gives 1 and the odd digit is
    // dropped. "01zz02" still gives 3 bytes: those from the bad pair onwards stay zero, even
    // though "02" would be readable.
    const struct {
        const char* text;
        std::int32_t count;
        std::string bytes;
    } cases[] = {
        {"01abff", 3, std::string("\x01\xAB\xFF", 3)},
        {"01zz02", 3, std::string("\x01\x00\x00", 3)},  // stops at the first pair that is no hex
        {"ABC", 1, std::string("\xAB", 1)},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        ini.WriteString("B", "v", c.text);
        std::string out;
        EXPECT_EQ(ini.ReadBinaryStream("B", "v", out), c.count) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    ini.WriteBinaryStream("B", "e", "");
    EXPECT_TRUE(ini.ValueExists("B", "e"));
    // An empty value is still a value, so the default "x" is not used.
    EXPECT_EQ(ini.ReadString("B", "e", "x"), "");
}

TEST(SDSIniFiles, DirectoryReads) {
    TSDS_MemIniFile ini("");
    // ReadDir cuts all trailing slashes of both kinds; ReadDirSlash adds one only if none is
    // there, so "/var/data//" keeps its two. An empty value falls back to the trimmed default, and
    // if that is empty too, to ".". A value made of slashes alone becomes empty in ReadDir but is
    // kept by ReadDirSlash.
    const struct {
        const char* value;
        const char* def;
        const char* dir;
        const char* dirSlash;
    } cases[] = {
        {"C:\\Data\\", "", "C:\\Data", "C:\\Data\\"}, {"/var/data//", "", "/var/data", "/var/data//"},
        {"/var/data", "", "/var/data", "/var/data/"}, {"", "", ".", "./"},
        {"", "  /def/  ", "/def", "/def/"},           {"\\/\\", "", "", "\\/\\"},
    };
    for (const auto& c : cases) {
        ini.WriteString("D", "d", c.value);
        EXPECT_EQ(ini.ReadDir("D", "d", c.def), c.dir) << c.value;
        EXPECT_EQ(ini.ReadDirSlash("D", "d", c.def), c.dirSlash) << c.value;
    }
    EXPECT_EQ(ini.ReadDir("D", "absent", "/x/"), "/x");
}

TEST(SDSIniFiles, SectionOperations) {
    TSDS_MemIniFile ini("");
    // AddLine creates the section when it is missing, even for a line that is no entry.
    ini.AddLine("Comments", "; only a comment");
    ini.WriteString("Keys", "a", "1");
    ini.WriteString("Keys", "b", "2");
    ini.AddLine("Keys", "; note");
    ini.WriteString("Профиль1", "x", "1");
    ini.WriteString("профиль2", "x", "1");
    ini.WriteString("Other", "x", "1");

    EXPECT_TRUE(ini.SectionExists("comments"));
    EXPECT_FALSE(ini.SectionExists("none"));
    EXPECT_TRUE(ini.ValueExists("keys", "B"));
    EXPECT_FALSE(ini.ValueExists("keys", "c"));

    TStrArray names;
    ini.ReadSection("Keys", names);
    // The comment line has no '=', so it appears as an empty name; the list keeps one item per
    // line.
    EXPECT_EQ(names, (TStrArray{"a", "b", ""}));
    ini.ReadSection("none", names);
    EXPECT_TRUE(names.empty());
    // Case is ignored for Cyrillic letters too, and the names come back as they were written.
    ini.ReadSectionsWithPrefix("ПРОФИЛЬ", names);
    EXPECT_EQ(names, (TStrArray{"Профиль1", "профиль2"}));

    // The result is the index of the deleted line, so 0 is success and only a negative number
    // means that the key or section was not found.
    EXPECT_EQ(ini.DeleteKey("Keys", "A"), 0);
    EXPECT_LT(ini.DeleteKey("Keys", "A"), 0);
    EXPECT_LT(ini.DeleteKey("none", "A"), 0);
    EXPECT_EQ(ini.ReadString("Keys", "b", ""), "2");  // hashes rebuilt after the change

    EXPECT_LT(ini.SetSectionLines("none", {"a=1"}), 0);
    EXPECT_FALSE(ini.SectionExists("none"));  // nothing created
    // Replaces all the lines of the section, so the old "b" is gone; 1 is the index of "Keys".
    EXPECT_EQ(ini.SetSectionLines("keys", {"z=9"}), 1);
    EXPECT_EQ(ini.ReadString("Keys", "z", ""), "9");

    // The index the section had before it was removed: Comments, Keys and the two profiles come
    // first, at 0 to 3.
    EXPECT_EQ(ini.EraseSection("OTHER"), 4);
    EXPECT_LT(ini.EraseSection("Other"), 0);
    ini.ReadSections(names);
    EXPECT_EQ(names, (TStrArray{"Comments", "Keys", "Профиль1", "профиль2"}));
    EXPECT_EQ(ini.AddLine2("Keys", "raw = line"), 1);
    // The line was stored as given, so the blank before '=' belongs to the name and the one after
    // it to the value.
    EXPECT_EQ(ini.ReadValue("Keys", "raw ", ""), " line");
}

TEST(SDSIniFiles, CyrillicTextIsCodePage1251OnDisk) {
    TempDir dir;
    const std::string path = dir.file("ru.ini");
    WriteBytes(path, Utf8ToCp1251("[Раздел]\r\nКлюч = Значение ё\r\n"));
    {
        TSDS_MemIniFile ini(path);
        // Matching without case has to work on the Cyrillic letters, not only on ASCII.
        EXPECT_EQ(ini.ReadString("РАЗДЕЛ", "ключ", ""), "Значение ё");
        ini.WriteString("раздел", "Новый", "Ёлка");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // A changed key keeps its place and the new one follows it. Comparing raw bytes proves the
    // encoding, which a second load through the same class could not.
    EXPECT_EQ(ReadBytes(path), Utf8ToCp1251("[Раздел]\r\nКлюч=Значение ё\r\nНовый=Ёлка\r\n\r\n"));
    TSDS_MemIniFile again(path);
    EXPECT_EQ(again.ReadString("Раздел", "НОВЫЙ", ""), "Ёлка");
}

TEST(SDSIniFiles, NothingIsSavedWithoutUpdateFile) {
    TempDir dir;
    const std::string path = dir.file("keep.ini");
    WriteBytes(path, "[A]\r\nk=1\r\n");
    {
        // The scope ends the object's life with changes pending: destroying it must not save them.
        TSDS_MemIniFile ini(path);
        ini.WriteString("A", "k", "2");
        ini.EraseSection("A");
    }
    EXPECT_EQ(ReadBytes(path), "[A]\r\nk=1\r\n");
    // A second instance sees only what was saved before it was created.
    TSDS_MemIniFile first(path);
    first.WriteString("A", "k", "3");
    // Loaded before first is saved, so it keeps the old value 1 although the file holds 3 by the
    // time of the read.
    TSDS_MemIniFile second(path);
    ASSERT_TRUE(first.UpdateFile());
    EXPECT_EQ(second.ReadString("A", "k", ""), "1");
}

TEST(SDSIniFiles, MissingFileStartsEmptyAndUpdateFileCreatesIt) {
    TempDir dir;
    const std::string path = dir.file("new.ini");
    TSDS_MemIniFile ini(path);
    // A missing file is no error: the object is simply empty, and reading creates neither section
    // nor key.
    EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
    EXPECT_EQ(ini.GetText(), "");
    ini.WriteInteger("A", "k", 1);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadBytes(path), "[A]\r\nk=1\r\n\r\n");

    TSDS_MemIniFile empty("");
    // With no file name there is nowhere to write, which is reported as a failure.
    EXPECT_FALSE(empty.UpdateFile());
}

TEST(SDSIniFiles, ShorterContentCutsTheFile) {
    TempDir dir;
    const std::string path = dir.file("cut.ini");
    // The old content is over 5000 bytes longer than the new one, so any rest left behind would
    // show up.
    WriteBytes(path, "[A]\r\nk=1\r\n\r\n[Long]\r\nvalue=" + std::string(5000, 'x') + "\r\n\r\n");
    TSDS_MemIniFile ini(path);
    ini.EraseSection("Long");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadBytes(path), "[A]\r\nk=1\r\n\r\n");
}

// A writer that crashed mid-write must not leave old and new content mixed: the new
// file replaces the old one whole, so a reader that had the old file open keeps
// reading the complete old content.
TEST(SDSIniFiles, UpdateFileReplacesTheFileWhole) {
    TempDir dir;
    const std::string path = dir.file("atomic.ini");
    const std::string old = "[A]\r\nk=" + std::string(10000, 'o') + "\r\n\r\n";
    WriteBytes(path, old);
    ::chmod(path.c_str(), 0640);
    // Opened before the update, so this descriptor stays tied to the old file even after its name
    // points to the new one.
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    TSDS_MemIniFile ini(path);
    ini.WriteString("A", "k", "new");
    ASSERT_TRUE(ini.UpdateFile());

    // Ten bytes more than the old content, so that a file which had grown would be noticed as
    // well.
    std::string seen(old.size() + 10, '\0');
    const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    seen.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    EXPECT_EQ(seen, old);
    EXPECT_EQ(ReadBytes(path), "[A]\r\nk=new\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions of the old file kept
    // No temporary file is left behind.
    std::size_t files = 0;
    // Counts everything in the folder: only the settings file itself may remain.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(SDSIniFiles, UpdateFileReportsFailure) {
    TempDir dir;
    const std::string blocker = dir.file("file");
    WriteBytes(blocker, "x");
    // The path runs through an ordinary file, so nothing can be created there. The second case has
    // missing folders instead, and UpdateFile does not create them.
    TSDS_MemIniFile inside(blocker + "/a.ini");  // parent is a file
    inside.WriteString("A", "k", "1");
    EXPECT_FALSE(inside.UpdateFile());
    TSDS_MemIniFile missing(dir.file("no/such/dir/a.ini"));
    missing.WriteString("A", "k", "1");
    EXPECT_FALSE(missing.UpdateFile());
    EXPECT_EQ(ReadBytes(blocker), "x");
}

// A write that fails half-way (the disk fills up) reports false and leaves the old file whole:
// the buffered bytes that did not reach the disk must not be renamed over it.
TEST(SDSIniFiles, UpdateFileThatRunsOutOfSpaceKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("full.ini");
    const std::string old = "[A]\r\nk=1\r\n";
    WriteBytes(path, old);
    TSDS_MemIniFile ini(path);
    // Well above the 1024-byte limit set below, so the write must break off part-way.
    ini.WriteString("A", "big", std::string(8192, 'x'));
    {
        // The limit ends with this scope, before the checks read the file again.
        testsupport::FileSizeLimit limit(1024);
        EXPECT_FALSE(ini.UpdateFile());
    }
    EXPECT_EQ(ReadBytes(path), old);
    // The partly written temporary file must be removed on failure too.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(SDSIniFiles, FilteredLoadParsesOnlyTheChosenSections) {
    TempDir dir;
    const std::string path = dir.file("f.ini");
    WriteBytes(path, "[Main extra words]\r\n  a  =  1  \r\n[Skip]\r\n  b  =  2  \r\n[Other]\r\n  c = 3\r\n");
    // The first list names the sections to parse, the second those to leave unparsed. "main"
    // selects the header "[Main extra words]", though look-ups still need the whole name.
    auto only = TSDS_MemIniFile::CreateFiltered(path, {"main", "OTHER"}, {"other"});
    EXPECT_EQ(only->ReadString("Main extra words", "a", ""), "1");
    TStrArray lines;
    only->GetSectionLines("Skip", lines);
    EXPECT_EQ(lines, TStrArray{"  b  =  2  "});  // kept as read
    only->GetSectionLines("Other", lines);
    EXPECT_EQ(lines, TStrArray{"  c = 3"});  // skip wins over load-only
    // Sections left unparsed are not lost on saving: their lines go back as they were read, while
    // the parsed one is written trimmed.
    ASSERT_TRUE(only->UpdateFile());
    EXPECT_EQ(ReadBytes(path),
              "[Main extra words]\r\na=1\r\n\r\n[Skip]\r\n  b  =  2  \r\n\r\n[Other]\r\n  c = 3\r\n\r\n");

    // An empty first list sets no restriction, so everything but "Skip" is parsed.
    auto skip = TSDS_MemIniFile::CreateFiltered(path, {}, {"SKIP"});
    EXPECT_EQ(skip->ReadString("Other", "c", ""), "3");
    skip->GetSectionLines("Skip", lines);
    EXPECT_EQ(lines, (TStrArray{"  b  =  2  ", ""}));  // with the empty line that follows every section
}

TEST(SDSIniFiles, CaseSensitiveSectionList) {
    TSDS_MemIniFile ini("");
    // Set while the object is still empty, so "A" and "a" become two sections instead of one.
    ini.SetCaseSensitive(true);
    ini.WriteString("A", "Key", "1");
    ini.WriteString("a", "key", "2");
    EXPECT_EQ(ini.ReadString("A", "Key", ""), "1");
    EXPECT_EQ(ini.ReadString("A", "KEY", "none"), "none");
    EXPECT_EQ(ini.ReadString("a", "key", ""), "2");
}

TEST(SDSStringHash, LaterInsertionsWinAndResetEmpties) {
    TSDS_StringHash hash(256);
    EXPECT_EQ(hash.HashKey(""), 0u);
    EXPECT_EQ(hash.HashKey("A"), 0x41u);
    // For each character the hash is shifted left by two bits and XORed with its code: 0x41
    // becomes 0x104, and with 0x42 that gives 0x146.
    EXPECT_EQ(hash.HashKey("AB"), (0x41u << 2) ^ 0x42u);
    hash.Insert("k", 1);
    hash.Insert("k", 2);
    hash.Insert("K", 3);
    // The second insertion hides the first. The hash itself tells "k" from "K", so ignoring case
    // is left to whoever uses it.
    EXPECT_EQ(hash.Lookup("k"), 2);
    EXPECT_EQ(hash.Lookup("K"), 3);
    EXPECT_EQ(hash.Lookup("x"), -1);
    hash.Reset();
    EXPECT_EQ(hash.Lookup("k"), -1);
}

// The name hash follows the changes a settings file's writes make without being built anew;
// after each change a look-up answers as a scan of the lines: the highest index of a line whose
// text before its first "=" is the name, in any case.
TEST(SDSHashedStringList, NameLookupsFollowEveryChange) {
    TSDS_HashedStringList list;
    // The plain reference answer: walks from the end, so the first match has the highest index,
    // and skips lines without '='.
    const auto scan = [&list](const std::string& name) {
        for (std::int32_t i = list.Count() - 1; i >= 0; --i) {
            const std::size_t eq = list[i].find('=');
            if (eq != std::string::npos && AnsiUpperCase(list[i].substr(0, eq)) == AnsiUpperCase(name)) return i;
        }
        return -1;
    };
    // Adds the lines "k<i>=<i>" for from up to but not including to. At the front every insertion
    // moves all later lines, and the last one added ends up at index 0.
    const auto keys = [&list](int from, int to, bool atFront) {
        for (int i = from; i < to; ++i) {
            const std::string line = "k" + std::to_string(i) + "=" + std::to_string(i);
            if (atFront)
                list.Insert(0, line);
            else
                list.Add(line);
        }
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on each other, so the indexes hold only in this order. For example,
    // Delete(1) hits "A=5", because "c=7" was inserted before it, and after that "a" must no
    // longer be found.
    const Step steps[] = {
        {"appended",
         [&] {
             list.Add("a=1");
             list.Add("B=2");
         }},
        {"a name appended again", [&] { list.Add("b=3"); }},
        {"lines without a name appended",
         [&] {
             list.Add("");
             list.Add("; note");
         }},
        {"inserted before the lines without a name", [&] { list.Insert(3, "c=4"); }},
        {"replaced by the same name in another case", [&] { list.Put(0, "A=5"); }},
        {"replaced by another name", [&] { list.Put(1, "d=6"); }},
        {"replaced by a line without a name", [&] { list.Put(2, "no name"); }},
        {"inserted before named lines", [&] { list.Insert(0, "c=7"); }},
        {"a Cyrillic name appended", [&] { list.Add("КЛЮЧ=8"); }},
        {"deleted", [&] { list.Delete(1); }},
        {"appended past the buckets of a short list", [&] { keys(0, 40, false); }},
        {"inserted past the buckets of a long list", [&] { keys(40, 300, true); }},
    };
    for (const Step& step : steps) {
        step.change();
        // Every name is looked up after every step, not just the one changed, as an insertion or
        // deletion also shifts the indexes of other lines.
        for (const char* name : {"a", "B", "c", "d", "ключ", "k7", "k39", "k299", "absent"})
            EXPECT_EQ(list.IndexOfName(name), scan(name)) << step.name << ": " << name;
    }
}

TEST(SDSIniFiles, SettingsFromACaseBlindSystemAreReadAndRewrittenInPlace) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "CONFIG" / "Forms");
    const std::string onDisk = dir.file("CONFIG/Forms/EXPORT.INI");
    WriteBytes(onDisk, "[Export]\r\nPath=/tmp\r\n");
    TSDS_MemIniFile ini(dir.file("config/FORMS/Export.ini"));
    // Both folders and the file name differ in case from the path given; the object takes over the
    // spelling found on disk.
    EXPECT_EQ(ini.FileName, onDisk);
    EXPECT_EQ(ini.ReadString("export", "path", ""), "/tmp");
    ini.WriteString("Export", "Path", "/var");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadBytes(onDisk), "[Export]\r\nPath=/var\r\n\r\n");
    // Saving went to the existing file, and no second folder in the other spelling was made.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
}
