/*
 * Exercises TmxPropList through its public face: each test loads property text from a string or a
 * file and compares the written lines, the typed values or the file's bytes with literals. The
 * shared fixture gives every test a point as decimal separator, a clock of its own and an empty
 * temporary folder, and puts the earlier separator back at the end. Expected dates are computed
 * from the same clock call as "today", so no test depends on the calendar.
 */
#include "ui/properties/mxPropList.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "foundation/FormatSettings.h"
#include "foundation/mxDateText.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/TextCodec.h"

namespace {

// SelectTemplate is expected to hold these two no-break spaces where the source text broke a line.
const std::string kNbsp2 = "\u00A0\u00A0";

class PropList : public ::testing::Test {
protected:
    // The separator is saved before anything can fail: GoogleTest runs TearDown even after a
    // failed assertion here, and it must have the right value to restore.
    void SetUp() override {
        saved_ = FormatDecimalSeparator();
        SetFormatDecimalSeparator('.');
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { SetFormatDecimalSeparator(saved_); }

    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    // One string for the whole list, so a single comparison also covers the line breaks and the
    // blank line after each entry.
    static std::string Saved(const TmxPropList& list) {
        std::string text;
        for (const std::string& line : list.SaveToStrings()) text += line + "\n";
        return text;
    }
    // A file that cannot be opened gives a marker text, so it cannot pass for an empty file.
    static std::string ReadBytes(const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
    // The assertion leaves only this helper: the calling test is marked failed but runs on.
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    ManualClock clock_;  // "today" stays one day for the whole test
    QTemporaryDir dir_;

private:
    char saved_ = '.';
};

TDateTime Today() { return DateOf(ClockDateTime()); }

TEST_F(PropList, RoundTripsOfSmallTexts) {
    const struct {
        const char* in;
        // False drops the integer's 12 to 0, yet the date's offset -3 is still kept.
        bool withValues;
        const char* out;  // what the writer gives back
    } cases[] = {
        {"Дата; D; -pkDate; 0", true, "Дата; D; -pkDate; 0\n\n"},
        {"Дата; D; pkDate; %LDay,1%", true, "Дата; D; pkDate; %LDay,1%\n\n"},
        {"Дата; D; pkDate; %fday%", true, "Дата; D; pkDate; %fday%\n\n"},
        {"Дата; D; pkDate; %FDay,x%", true, "Дата; D; pkDate; %FDay%\n\n"},
        {"Дата; D; pkDate; -3", false, "Дата; D; pkDate; -3\n\n"},
        {"Кол; Q; pkInteger; 12", false, "Кол; Q; pkInteger; 0\n\n"},
        {"Кол; Q; –pkInteger; 12", true, "Кол; Q; -pkInteger; 12\n\n"},
        {"a; b; pkFoo; 1\na; b; -; 1\na; b\n\n# примечание\n", true, ""},
        {"Г; :G; pkAliasCombo; Все; Все=0; =x; Зерно", true, "Г; :G; pkAliasCombo; Все; \\\nВсе=0; \\\nЗерно=\n\n"},
        {"a; b; pkStringField; v; \\\nINFO; \\\nline1 \\\nline2", true,
         "a; b; pkStringField; v; \\\nINFO; \\\nline1 \\\nline2\n\n"},
        {"a; b; pkStringField; v; INFO", true, "a; b; pkStringField; v; \\\nINFO; \n\n"},
        {"a; X; pkString; 1\r\na; X; pkString; 2\r", true, "a; X; pkString; 1\n\na; X; pkString; 2\n\n"},
        // Input that ends inside a continuation closes the entry with what it gathered.
        {"a; b; pkString; v; \\", true, "a; b; pkString; v\n\n"},
        {"a; b; pkCombo; v; \\\nx=1 /", true, "a; b; pkCombo; v; \\\nx=1\n\n"},
        // A value that ends in a backslash or slash is closed by ";" so that it reads back whole.
        {"a; b; pkString; v\\;", true, "a; b; pkString; v\\;\n\n"},
        {"a; b; pkCombo; v; x=c:/;", true, "a; b; pkCombo; v; \\\nx=c:/;\n\n"},
        {"a; b; pkStringField; v; I; t\\;", true, "a; b; pkStringField; v; \\\nI; \\\nt\\;\n\n"},
    };
    // The written form must be stable: "%FDay,x%" is saved as "%FDay%", and loading that and
    // saving again must change nothing more. The second load takes values even where the first did
    // not, since the text already holds the reduced ones.
    for (const auto& c : cases) {
        TmxPropList list;
        list.LoadFromText(c.in, c.withValues);
        EXPECT_EQ(Saved(list), c.out) << c.in;
        TmxPropList again;
        again.LoadFromText(Saved(list), true);
        EXPECT_EQ(Saved(again), c.out) << c.in;
    }
}

TEST_F(PropList, DatesOfMacrosOffsetsAndTexts) {
    int y = 0, m = 0, d = 0;
    DecodeDate(Today(), y, m, d);
    // Built from the clock's month, so "%LDay,1%", the last day plus one, is expected to be the
    // first day of the next month.
    const TDateTime first = EncodeDate(y, m, 1), last = EncodeDate(y, m, DaysInAMonth(y, m));
    const struct {
        const char* value;
        TDateTime date;
        // True for the macros the list recognises; "%Week%" is written like one but gives today's
        // date with the flag off.
        bool macro;
    } cases[] = {
        {"%LDay,1%", last + 1, true},     {"%fday%", first, true},
        {"%FDay,x%", first, true},        {"%Now%", Today(), true},
        {"%date,-2%", Today() - 2, true}, {"%Week%", Today(), false},
        {"5", Today() + 5, false},        {"09.08.2019", EncodeDate(2019, 8, 9), false},
        {"abc", Today(), false},          {"", Today(), false},
    };
    for (const auto& c : cases) {
        TmxPropList list;
        list.LoadFromText(std::string("Дата; D; pkDate; ") + c.value, true);
        // Stops here when the entry was not made, because Items gives null past the end and the
        // next lines dereference it.
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Items(0)->GetAsDate(), c.date) << c.value;
        EXPECT_EQ(list.Items(0)->IsMacro, c.macro) << c.value;
        // The value stays as typed even when its date fell back to today, as for "abc".
        EXPECT_EQ(list.Items(0)->Param.ToString(), c.value);
    }
}

TEST_F(PropList, FieldsCombosAndAliases) {
    TmxPropList list;
    list.LoadFromText(
        "Заголовок # хвост; :G; pkAlias; 7\n"
        "Товар; CODE; pkStringField; ; \\\n"
        "INFO; \\\n"
        "x = :G or \\\n"
        "y = :GG <ARCHIVE>..\n"
        "Дубль; CODE; pkInteger; 3\n",
        true);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->CaptionTail, "хвост");
    // The cast is unchecked: it relies on pkStringField creating an object derived from
    // TmxFieldBaseProp.
    const auto& field = static_cast<TmxFieldBaseProp&>(*list.Items(1));
    EXPECT_EQ(field.SelectInfo, "INFO");
    EXPECT_EQ(field.SelectTemplate, "x = :G or" + kNbsp2 + "y = :GG <ARCHIVE>..");
    // Aliases are replaced as plain text, not as whole words: with :G as 7, ":GG" becomes "7G".
    EXPECT_EQ(field.SelectText, "x = 7 or  y = 7G ");  // the archive mark goes after the trim
    EXPECT_EQ(list.Items(2)->Name, "CODE");            // duplicates are kept in file order
    // Only the pkAlias entry is listed; the two CODE entries are ordinary fields.
    EXPECT_EQ(list.AliasNames, (TStrArray{":G"}));
    EXPECT_EQ(list.Items(3), nullptr);
    EXPECT_EQ(list.Items(-1), nullptr);

    TmxPropList copy;
    copy.Assign(list);
    EXPECT_EQ(Saved(copy), Saved(list));
    EXPECT_EQ(static_cast<TmxFieldBaseProp&>(*copy.Items(1)).SelectText, field.SelectText);
    // Copied items must point to the list that now holds them, not to the one they came from.
    EXPECT_EQ(copy.Items(0)->Owner, &copy);
}

TEST_F(PropList, AliasFilesAreReadOnlyWhenSmallRegularFiles) {
    // Stored in Windows-1251 while the expected text is UTF-8, so the case also proves that the
    // file is decoded.
    WriteBytes(Path("codes.txt"), Utf8ToCp1251("'А1','Б2'"));
    // 1048577 bytes, one more than 1 MiB.
    WriteBytes(Path("big.txt"), std::string(1024 * 1024 + 1, 'x'));
    const struct {
        std::string file;
        std::string text;
    } cases[] = {
        {Path("codes.txt"), "in ('А1','Б2')"},
        {Path("big.txt"), "in ()"},
        {dir_.path().toStdString(), "in ()"},  // a folder
        {Path("missing.txt"), "in ()"},
    };
    // An alias file that is refused raises nothing: the alias becomes empty text and leaves "in
    // ()" in the field's select text.
    for (const auto& c : cases) {
        TmxPropList list;
        list.LoadFromText("Файл; :F; pkAliasFile; " + c.file + "\nК; K; pkAliasField; ; ; in (:F)\n", true);
        EXPECT_EQ(static_cast<TmxFieldBaseProp&>(*list.Items(1)).SelectText, c.text) << c.file;
    }
}

TEST_F(PropList, FilesAreCp1251WithCrLfAndReplacedWhole) {
    TmxPropList list;
    list.LoadFromText("Имя; NAME; pkString; Пшеница\nГ; G; pkCombo; Все; Все=0", true);
    const std::string path = Path("list.txt");
    list.SaveToFile(path);
    // Lines end in CR LF on disk, the blank ones between entries and inside a continued entry
    // included.
    EXPECT_EQ(ReadBytes(path), Utf8ToCp1251("Имя; NAME; pkString; Пшеница\r\n\r\nГ; G; pkCombo; Все; \\\r\n"
                                            "Все=0\r\n\r\n"));
    TmxPropList loaded;
    loaded.LoadFromFile(path, true);
    EXPECT_EQ(Saved(loaded), Saved(list));

    // A save that cannot be written leaves the old file as it was.
    const std::string target = Path("keep.txt");
    WriteBytes(target, "old");
    // The folder loses its write permission, not keep.txt, so what is blocked is creating a new
    // file beside the old one.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
    // Some accounts, such as root, may write in spite of the permissions; the probe finds that out
    // and the check is then skipped.
    const bool writable = QFile(QString::fromStdString(Path("probe"))).open(QIODevice::WriteOnly);
    if (!writable) {
        EXPECT_THROW(list.SaveToFile(target), std::runtime_error);
        EXPECT_EQ(ReadBytes(target), "old");
    }
    // Given back before the fixture ends, as QTemporaryDir could not delete the folder's files
    // otherwise.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Saving does not create missing folders.
    EXPECT_THROW(list.SaveToFile(Path("no/such/folder/list.txt")), std::runtime_error);
}

TEST_F(PropList, UnreadableFilesAreRefusedAndTheListKept) {
    // The length is given because a plain C string would end at the zero byte: 17 characters, the
    // zero and "y" make 19.
    WriteBytes(Path("nul.txt"), std::string("a; b; pkString; x\0y", 19));
    WriteBytes(Path("big.txt"), std::string(1024 * 1024 + 1, ' '));
    const std::string cases[] = {Path("nul.txt"), Path("big.txt"), dir_.path().toStdString()};
    for (const std::string& file : cases) {
        TmxPropList list;
        // One entry is loaded first, so the count of 1 after the refusal shows that the list was
        // left alone.
        list.LoadFromText("a; b; pkString; x", true);
        try {
            list.LoadFromFile(file, true);
            // Reached only when the load did not throw.
            ADD_FAILURE() << file;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Не удалось прочитать список свойств " + file + ": "),
                      std::string::npos);
        }
        EXPECT_EQ(list.Count(), 1) << file;
    }
    TmxPropList list;
    // Starts with an entry, so that the count of 0 proves the load emptied the list.
    list.LoadFromText("a; b; pkString; x", true);
    list.LoadFromFile(Path("missing.txt"), true);  // a missing file is no error: an empty list
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
