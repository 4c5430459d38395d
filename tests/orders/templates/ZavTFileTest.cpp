// The template file: field layouts carried over by name, prices brought to today's multiplier,
// numbering, the settings file, name filters, file names of another case, a damaged file kept
// whole, and changes that a killed process keeps: in the file at once, or write times in the
// journal beside it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTMain.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgSessionValues.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives TZavTMainForm against real files in a temporary program folder and checks the result
// through a second form, a bare TClientDataSet or the raw bytes. Most tests write a template file
// from Column descriptions, open it with LoadSettings followed by OpenDataSet, act, and then read
// again. Changes reach the disk by two routes: adding or updating a template is in the file at
// once, while write times go to a journal that a later save or opening merges. Death tests kill a
// child process to show what is already on disk. The last group adds scripted dialogs for
// creating, loading and saving files.
struct Column {
    const char* name;
    TFieldType type;
    int size;
};

// Moves the program path into a temporary folder for the length of a test and fixes the price
// multiplier at 1. Both are process-wide, so the former values are kept and put back.
class ZavTFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ProgramPath();
        // Has to come before GetConfigDir, so that the FORMS folder asked for next belongs to this
        // test's program path.
        SetProgramPath(dir_.file("torgclient"));
        formsDir_ = GetConfigDir("FORMS");
        savedCen_ = cen_value();
        TorgSessionValues().SetCen(1);
    }
    void TearDown() override {
        TorgSessionValues().SetCen(savedCen_);
        SetProgramPath(saved_);
    }

    // A template file of the columns given, one row per list of texts.
    void WriteFile(const std::string& name, const std::vector<Column>& columns,
                   const std::vector<std::vector<std::string>>& rows) {
        WriteFileAt(formsDir_ + name, columns, rows);
    }
    // Takes a full path, so a test can also place a file outside the FORMS folder.
    static void WriteFileAt(const std::string& path, const std::vector<Column>& columns,
                            const std::vector<std::vector<std::string>>& rows) {
        TClientDataSet ds;
        for (const Column& c : columns) ds.FieldDefs().Add(c.name, c.type, c.size);
        ds.CreateDataSet();
        for (const auto& row : rows) {
            ds.Append();
            for (std::size_t i = 0; i < row.size(); ++i) {
                // An empty text leaves the field null instead of storing an empty string; the
                // cases with a blank denom or session depend on this.
                if (!row[i].empty()) ds.Fields(static_cast<int>(i)).SetAsString(row[i]);
            }
            ds.Post();
        }
        ds.SaveToFile(path, TDataPacketFormat::dfXML);
    }

    // LoadSettings goes first because the settings name the file that OpenDataSet then opens.
    std::unique_ptr<TZavTMainForm> Opened() {
        auto form = std::make_unique<TZavTMainForm>();
        form->LoadSettings();
        form->OpenDataSet(true);
        return form;
    }

    // Walks the data set with its own cursor and leaves it past the last row, so callers must
    // position it again before they read fields of a row.
    static std::vector<std::string> Values(TClientDataSet& ds, const char* field) {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field).AsString());
        return out;
    }

    static TWOXZav Order() {
        TWOXZav o;
        o.session = TTorgChar::Ascii('A');
        o.share = "WHEAT3";
        o.tip_op = 'b';
        o.tip_dop = '1';
        o.kolich = Currency::FromInt(10);
        // Raw amounts count ten-thousandths: 125000 is 12.5, the value the adding test reads back
        // from summ.
        o.summ = Currency::FromRaw(125000);
        o.rsumm = Currency::FromRaw(125000);
        o.c_reg = "R1";
        return o;
    }

    testsupport::TempDir dir_;
    std::string saved_;
    std::string formsDir_;
    double savedCen_ = 1;
};

TEST_F(ZavTFileTest, OlderAndNewerLayoutsKeepTheirCommonFields) {
    const std::vector<std::vector<Column>> layouts = {
        {{"ident", ftString, 32}, {"session", ftString, 1}, {"share", ftString, 32}},
        {{"ident", ftString, 32}, {"session", ftString, 1}, {"share", ftString, 32}, {"future", ftString, 10}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.size());
        std::vector<std::string> row = {"first", "A", "WHEAT3", "x"};
        // Cuts the row to the layout: three columns lose the "x", four keep it as the value of the
        // unknown field.
        row.resize(layout.size());
        WriteFile("ZAVT.XML", layout, {row});
        auto form = Opened();
        TClientDataSet& ds = form->cdsZavT();
        ASSERT_EQ(ds.RecordCount(), 1);
        EXPECT_EQ(ds.FieldByName("ident").AsString(), "first");
        EXPECT_EQ(ds.FieldByName("share").AsString(), "WHEAT3");
        EXPECT_TRUE(ds.FieldByName("prim").IsNull());
        EXPECT_EQ(ds.FindField("future"), nullptr);
        // The opened set has the form's own 30 fields whatever the file held: a column missing
        // from the file reads null, and one the form does not know is dropped.
        EXPECT_EQ(ds.FieldCount(), 30);
    }
}

TEST_F(ZavTFileTest, PricesFollowTheMultiplierTheyWereStoredUnder) {
    struct Case {
        const char* denom;
        double cen;
        const char* summ;
        std::int64_t expected;  // ten-thousandths
    };
    const Case cases[] = {
        {"1", 10, "12.5", 1250000},
        {"", 1, "1000", 10000},
        {"10", 10, "12.5", 125000},
    };
    // The expected values follow price × current multiplier / denom. With 12.5, 10 and 1 that is
    // 125, or 1250000 raw; with denom 10 the price stays 12.5. A blank denom counts as 1000, so
    // 1000 at multiplier 1 becomes 1, or 10000 raw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summ);
        WriteFile("ZAVT.XML",
                  {{"session", ftString, 1},
                   {"tip_op", ftString, 1},
                   {"tip_dop", ftString, 1},
                   {"summ", ftFloat, 0},
                   {"rsumm", ftFloat, 0},
                   {"summ_obr", ftFloat, 0},
                   {"denom", ftFloat, 0}},
                  {{"A", "b", "1", c.summ, c.summ, c.summ, c.denom}});
        // Set after the file is written and before it is opened, so the stored denom and the
        // current multiplier can differ when the prices are read.
        TorgSessionValues().SetCen(c.cen);
        auto form = Opened();
        TZavTData data;
        ASSERT_TRUE(GetZavTData(form->cdsZavT(), data));
        EXPECT_EQ(data.summ, c.expected);
        EXPECT_EQ(data.rsumm, c.expected);
        EXPECT_EQ(data.summ_obr, c.expected);
    }
}

TEST_F(ZavTFileTest, ATemplateWithoutSessionOrTypeReadsClearedButValid) {
    WriteFile("ZAVT.XML", {{"ident", ftString, 32}, {"session", ftString, 1}, {"zcount", ftInteger, 0}},
              {{"empty", "", "4"}});
    auto form = Opened();
    TZavTData data;
    ASSERT_TRUE(GetZavTData(form->cdsZavT(), data));
    EXPECT_EQ(data.valid, 1);
    // The file holds a count of 4 and the name "empty", yet both come back cleared: without a
    // session or type the record's contents are not taken over, although the call succeeds and
    // valid is 1.
    EXPECT_EQ(data.zcount, 0);
    EXPECT_TRUE(data.ident.empty());
}

TEST_F(ZavTFileTest, AddingStoresOneRowWithItsCountAndNumberingGoesOn) {
    WriteFile("ZAVT.XML", {{"unique_id", ftInteger, 0}, {"ident", ftString, 32}},
              {{"7", "a"}, {"3", "b"}, {"12", "c"}});
    auto form = Opened();
    // Opening renumbers the rows by position, so 7, 3, 12 become 0, 1, 2. The next template
    // therefore gets 3, not 13.
    EXPECT_EQ(Values(form->cdsZavT(), "unique_id"), (std::vector<std::string>{"0", "1", "2"}));
    const TWOXZav order = Order();
    // Starts at -1 so that the 0 expected after the first call must have been written by it.
    std::int32_t added = -1;
    form->AddZavTemplates(&order, "none", added, 0);
    EXPECT_EQ(added, 0);
    form->AddZavTemplates(&order, "five", added, 5);
    // Reports the rows added, not the count asked for: a count of 5 makes one row whose zcount is
    // 5.
    EXPECT_EQ(added, 1);

    // A second list read from the file sees what the first one holds.
    auto again = Opened();
    TClientDataSet& ds = again->cdsZavT();
    ASSERT_EQ(ds.RecordCount(), 4);
    ds.Last();
    EXPECT_EQ(ds.FieldByName("unique_id").AsInteger(), 3);
    EXPECT_EQ(ds.FieldByName("zcount").AsInteger(), 5);
    EXPECT_EQ(ds.FieldByName("ident").AsString(), "five");
    EXPECT_EQ(ds.FieldByName("summ").AsFloat(), 12.5);
    EXPECT_EQ(ds.FieldByName("c_reg").AsString(), "R1");
    // A new row records the multiplier in force when it was added, which a later opening needs to
    // convert its prices.
    EXPECT_EQ(ds.FieldByName("denom").AsFloat(), 1.0);
}

TEST_F(ZavTFileTest, SettingsAreClampedAndWrittenBack) {
    {
        TSDS_MemIniFile ini(formsDir_ + "ZavT.ini");
        ini.WriteString("COMMON", "dbfile", "OTHER.XML");
        ini.WriteInteger("TIMES", "groupstarttimeout", 9000);
        ini.WriteInteger("TIMES", "writetimeout", -3);
        // The ini object works in memory; without this call the form would find no settings file
        // to read.
        ini.UpdateFile();
    }
    TZavTMainForm form;
    form.LoadSettings();
    // 9000 is cut to the upper limit of 5000 and -3 is raised to 0, while deletetimeout, absent
    // from the file, gets its default of 500.
    EXPECT_EQ(form.Settings().groupstarttimeout, 5000);
    EXPECT_EQ(form.Settings().writetimeout, 0);
    EXPECT_EQ(form.Settings().deletetimeout, 500);
    EXPECT_EQ(form.TemplateFile(), formsDir_ + "OTHER.XML");
    TSDS_MemIniFile written(formsDir_ + "ZavT.ini");
    EXPECT_EQ(written.ReadInteger("TIMES", "groupstarttimeout", 0), 5000);
    // The default of 7 tells a stored 0 from a missing key, which a default of 0 would hide.
    EXPECT_EQ(written.ReadInteger("TIMES", "writetimeout", 7), 0);
}

TEST_F(ZavTFileTest, ALegacyFileGoesOnlyWhenTheNewOneIsThere) {
    testsupport::WriteBytes(formsDir_ + "ZavT.CDS", "old");
    TZavTMainForm form;
    form.LoadSettings();
    EXPECT_TRUE(std::filesystem::exists(formsDir_ + "ZavT.CDS"));
    // Creates the new template file, which did not exist at the first LoadSettings. Only the
    // LoadSettings of the next form then finds it and removes the old one.
    form.OpenDataSet(true);
    TZavTMainForm later;
    later.LoadSettings();
    EXPECT_FALSE(std::filesystem::exists(formsDir_ + "ZavT.CDS"));
}

TEST_F(ZavTFileTest, AFileNameOfAnotherCaseIsFound) {
    WriteFile("zavt.xml", {{"ident", ftString, 32}}, {{"lower"}});
    auto form = Opened();
    EXPECT_EQ(form->TemplateFile(), formsDir_ + "zavt.xml");
    EXPECT_EQ(Values(form->cdsZavT(), "ident"), std::vector<std::string>{"lower"});
    // Checks that the form adopted the existing spelling and did not start a second, empty file
    // beside it, which a case-sensitive file system would allow.
    EXPECT_FALSE(std::filesystem::exists(formsDir_ + "ZAVT.XML"));
}

TEST_F(ZavTFileTest, FiltersSelectByNameAndInstrument) {
    WriteFile("ZAVT.XML", {{"ident", ftString, 32}, {"session", ftString, 1}, {"share", ftString, 32}},
              {{"O'Neil", "A", "WHEAT3"}, {"plain", "B", "WHEAT3"}, {"O'Neil", "B", "RYE"}});
    auto form = Opened();
    TClientDataSet& ds = form->cdsZavT();
    struct Case {
        std::string filter;
        int rows;
    };
    // A name with an apostrophe must be quoted inside the filter, or the expression would break.
    // Session 0 matches both WHEAT3 rows. An empty name or instrument gives an empty filter, so
    // all three rows show even when session 'A' is passed.
    const Case cases[] = {
        {ZavTIdentFilter("O'Neil"), 2},    {ZavTShareFilter('B', "WHEAT3"), 1},
        {ZavTShareFilter(0, "WHEAT3"), 2}, {ZavTShareFilter('A', "O'X"), 0},
        {ZavTIdentFilter(""), 3},          {ZavTShareFilter('A', ""), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ds.SetFilter(c.filter);
        // An empty expression switches filtering off, so the set shows its full contents again.
        ds.SetFiltered(!c.filter.empty());
        EXPECT_EQ(ds.RecordCount(), c.rows);
    }
}

TEST_F(ZavTFileTest, ADamagedFileIsKeptAndLogged) {
    std::vector<std::string> lines;  // written on this thread: the log calls back on the writer's
    InstallLogState(std::make_unique<TTuz_global_var>(
        [&lines](int, int, const std::string& text, const std::string& cat) { lines.push_back(cat + "|" + text); }));
    SetLogReady();
    const std::string damaged = "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS>";
    testsupport::WriteBytes(formsDir_ + "ZAVT.XML", damaged);
    auto form = Opened();
    // Removes the logger before its lines are examined; its callback holds a reference to the
    // local vector and must not outlive it.
    InstallLogState(nullptr);
    // A file that cannot be parsed still leaves a usable, empty list, with the unreadable bytes
    // moved under the .bad name.
    EXPECT_TRUE(form->cdsZavT().Active());
    EXPECT_TRUE(form->cdsZavT().IsEmpty());
    EXPECT_EQ(testsupport::ReadBytes(formsDir_ + "ZAVT.XML.bad"), damaged);
    const auto logged = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("error|Файл шаблонов заявок") && line.find("ZAVT.XML.bad") != std::string::npos;
    });
    EXPECT_NE(logged, lines.end());
}

TEST_F(ZavTFileTest, ChangesSurviveAKilledProcess) {
    WriteFile("ZAVT.XML", {{"unique_id", ftInteger, 0}, {"ident", ftString, 32}, {"session", ftString, 1}},
              {{"4", "a", "A"}, {"9", "b", "A"}});
    const TDateTime written = 46000.5;
    // The block runs in a child process, so its form does not exist here. _exit skips destructors
    // and the flushing of stdio buffers, so only what the calls themselves had handed to the
    // system can be found afterwards.
    EXPECT_EXIT(
        {
            auto form = Opened();
            TWOXZav order = Order();
            order.share = "RYE";
            form->UpdateZavTemplate(order, 0);
            form->SetWriteTime(1, written);
            _exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    auto form = Opened();
    TClientDataSet& ds = form->cdsZavT();
    // The stored 4 and 9 were renumbered when the child opened the file, which is why it addresses
    // the rows as 0 and 1.
    EXPECT_EQ(Values(ds, "unique_id"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Values(ds, "share"), (std::vector<std::string>{"RYE", ""}));
    // The update replaced the instrument of row 0 but left its name "a" alone.
    EXPECT_EQ(Values(ds, "ident"), (std::vector<std::string>{"a", "b"}));
    ds.Last();
    EXPECT_EQ(ds.FieldByName("write_time").AsDateTime(), written);
}

// Write times go into a journal beside the file at once: a process killed during a run keeps
// every write time it set, a line cut short by the kill is no change, and the next opening takes
// them into the file and drops the journal. The file itself takes them with its next write (here
// the window's closing save), which drops the journal too.
TEST_F(ZavTFileTest, WriteTimesOfARunSurviveAKilledProcess) {
    WriteFile("ZAVT.XML", {{"unique_id", ftInteger, 0}, {"ident", ftString, 32}, {"session", ftString, 1}},
              {{"0", "a", "A"}, {"1", "b", "A"}, {"2", "c", "A"}});
    // The nine decimals of the third value check that a time survives being written as text and
    // read back, since the comparisons below are exact.
    const TDateTime first = 46000.25, second = 46000.75, third = 46001.123456789;
    const std::string journal = formsDir_ + "ZAVT.XML.times";
    const auto timesIn = [](TClientDataSet& ds) {
        std::vector<TDateTime> times;
        for (ds.First(); !ds.Eof(); ds.Next()) times.push_back(ds.FieldByName("write_time").AsDateTime());
        return times;
    };
    // Loads the file with a bare data set, which knows nothing of the journal, to show what the
    // file alone holds.
    const auto timesInFile = [&] {
        TClientDataSet file;
        file.LoadFromFile(formsDir_ + "ZAVT.XML");
        return timesIn(file);
    };
    // Row 0 is set twice, and the later line must win when the journal is replayed. The cut "1 4"
    // would be a valid line by its text; only the missing line end marks it as unfinished, so row
    // 1 must stay at 0.
    EXPECT_EXIT(
        {
            auto form = Opened();
            form->SetWriteTime(0, first);
            form->SetWriteTime(2, second);
            form->SetWriteTime(0, third);
            // What a kill in the middle of a line leaves.
            std::FILE* cut = std::fopen(journal.c_str(), "a");
            std::fputs("1 4", cut);
            std::fclose(cut);
            _exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    // The child closed nothing, so a journal found here was written by the SetWriteTime calls
    // themselves.
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(timesInFile(), (std::vector<TDateTime>{0, 0, 0})) << "the file waits for its next write";
    {
        // The inner scope destroys this form without SaveTemplates, leaving its last two times in
        // the journal only.
        auto form = Opened();
        EXPECT_EQ(timesIn(form->cdsZavT()), (std::vector<TDateTime>{third, 0, second}));
        EXPECT_FALSE(std::filesystem::exists(journal));
        EXPECT_EQ(timesInFile(), (std::vector<TDateTime>{third, 0, second}));
        // Dropped without its closing save: the next opening replays as after a kill.
        form->SetWriteTime(1, first);
        form->SetWriteTime(2, first);
    }
    auto form = Opened();
    // Row 0 keeps its time from the file, while rows 1 and 2 take theirs from the replayed
    // journal.
    EXPECT_EQ(timesIn(form->cdsZavT()), (std::vector<TDateTime>{third, first, first}));
    // In the journal at once, in the file with its next write.
    form->SetWriteTime(1, second);
    EXPECT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(timesInFile(), (std::vector<TDateTime>{third, first, first}));
    form->SaveTemplates();
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(timesInFile(), (std::vector<TDateTime>{third, second, first}));
}

// A journal that is still there when the list's first write time comes (its file could not take
// it at the opening) is added to: its whole lines stay, and a cut line at its end, short or
// longer than any line, does not swallow the new one.
TEST_F(ZavTFileTest, AJournalStillThereKeepsItsWholeLinesAndTakesNewOnes) {
    const TDateTime first = 46000.25, second = 46000.5;
    // Made of digits and longer than a real line, so that finding the last line end cannot rely on
    // a short look back.
    const std::string longCut(80, '7');
    // In "1 46000.5\n2 4" the whole line gives row 1 its time, the cut tail gives row 2 nothing,
    // and the line added afterwards gives row 0 its own.
    const struct {
        std::string left;
        std::vector<TDateTime> times;
    } cases[] = {
        {"1 46000.5\n", {first, second, 0}},
        {"1 46000.5\n2 4", {first, second, 0}},
        {"2 4", {first, 0, 0}},
        {"1 46000.5\n" + longCut, {first, second, 0}},
        {longCut, {first, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        WriteFile("ZAVT.XML", {{"unique_id", ftInteger, 0}, {"ident", ftString, 32}},
                  {{"0", "a"}, {"1", "b"}, {"2", "c"}});
        {
            auto form = Opened();
            // Planted after the opening, because an opening would take the lines into the file and
            // drop the journal before SetWriteTime could meet it.
            testsupport::WriteBytes(form->WriteTimeJournal(), c.left);
            form->SetWriteTime(0, first);
        }
        // This second opening does the replay; the form above is already gone, so the times can
        // come only from the disk.
        auto form = Opened();
        std::vector<TDateTime> times;
        TClientDataSet& ds = form->cdsZavT();
        for (ds.First(); !ds.Eof(); ds.Next()) times.push_back(ds.FieldByName("write_time").AsDateTime());
        EXPECT_EQ(times, c.times);
    }
}

// Each line of the journal as its reader takes it: the line a write time makes, and what a kill,
// a damaged disk or another writer may leave instead.
TEST(ZavTWriteTimeJournal, ALineIsANumberAndACalendarTime) {
    // The number must fit 32 bits and one blank must separate it from the time. The time may use
    // an exponent but not a comma, a sign, nan or inf. The last row is numerically 1 and is
    // refused all the same, because of its length.
    const struct {
        const char* line;
        bool taken;
        std::int32_t number;
        TDateTime time;
    } cases[] = {
        {"0 46000.25", true, 0, 46000.25},
        {"17 46001.123456789", true, 17, 46001.123456789},
        {"3 0", true, 3, 0},
        {"-1 46000", true, -1, 46000},
        {"3 4.6e4", true, 3, 46000},
        {"1 4", true, 1, 4},
        {"", false, 0, 0},
        {"1", false, 0, 0},
        {"1 ", false, 0, 0},
        {"1  46000", false, 0, 0},
        {"1 46000 ", false, 0, 0},
        {"1 46000,5", false, 0, 0},
        {"1 -1", false, 0, 0},
        {"1 nan", false, 0, 0},
        {"1 inf", false, 0, 0},
        {"1 2958466", false, 0, 0},
        {"99999999999 1", false, 0, 0},
        {"x 1", false, 0, 0},
        {"1 000000000000000000000000000000000000000000000000000000000000000000001", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::int32_t number = 0;
        TDateTime time = 0;
        EXPECT_EQ(ParseWriteTimeLine(c.line, number, time), c.taken);
        // Refused lines expect 0 here too, even "1 -1", whose number is readable: a caller gets no
        // half-parsed result.
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(time, c.time);
    }
}

// The template-file actions through scripted file dialogs: a new file, another file (copied in
// from another folder), an export; a replaced file is asked about first, and a copy that fails
// shows the system's text and leaves every file and the list as they were.
class ZavTFileActions : public ZavTFileTest {
protected:
    // The base part runs first because it sets formsDir_. The dialogs are installed before the
    // form is opened, so whatever the form asks goes to the script.
    void SetUp() override {
        ZavTFileTest::SetUp();
        SetMessageDialogs(&dialogs_);
        WriteFile("ZAVT.XML", {{"unique_id", ftInteger, 0}, {"ident", ftString, 32}, {"session", ftString, 1}},
                  {{"0", "a", "A"}, {"1", "b", "A"}});
        form_ = Opened();
    }
    void TearDown() override {
        // The form goes first, while the scripted dialogs and the temporary program path it was
        // opened with are still in place.
        form_.reset();
        SetMessageDialogs(nullptr);
        ZavTFileTest::TearDown();
    }

    // Opens the settings file anew at each call, so it shows what was written to disk and not what
    // the form remembers.
    std::string DbFile() const { return TSDS_MemIniFile(formsDir_ + "ZavT.ini").ReadString("COMMON", "dbfile", ""); }
    std::vector<std::string> Idents() { return Values(form_->cdsZavT(), "ident"); }
    std::string Other(const std::string& name) {
        std::filesystem::create_directories(dir_.file("other"));
        return dir_.file("other/" + name);
    }
    // Returns the text of message dialogs of whatever type, errors as well as questions; an empty
    // result means that nothing was shown.
    std::vector<std::string> Questions() const {
        std::vector<std::string> texts;
        for (const TMessageDlgRequest& r : dialogs_.Asked()) texts.push_back(r.text);
        return texts;
    }

    // Yes is the standing answer; a test that needs No scripts it for the next question.
    TScriptedMessageDialogs dialogs_{{mrYes, false}};
    std::unique_ptr<TZavTMainForm> form_;
};

TEST_F(ZavTFileActions, CreateStartsAnEmptyFileUnderTheNameChosenWithItsExtension) {
    // The chosen extension is replaced, not added to: new.txt becomes new.XML.
    dialogs_.ScriptFile(formsDir_ + "new.txt");
    ASSERT_TRUE(form_->DBFileCreate());
    const std::vector<TFileDialogRequest> asked = dialogs_.FileRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (TFileDialogRequest{true, "Создать новый файл шаблонов", formsDir_, "ZAVT.XML",
                                            "Файлы шаблонов заявок|*.XML"}));
    EXPECT_EQ(form_->TemplateFile(), formsDir_ + "new.XML");
    EXPECT_TRUE(std::filesystem::exists(formsDir_ + "new.XML"));
    EXPECT_TRUE(Idents().empty());
    EXPECT_EQ(DbFile(), "new.XML");
    EXPECT_TRUE(Questions().empty());
    // Numbering starts again; the old file is untouched.
    std::int32_t added = 0;
    const TWOXZav order = Order();
    form_->AddZavTemplates(&order, "c", added, 1);
    EXPECT_EQ(Values(form_->cdsZavT(), "unique_id"), (std::vector<std::string>{"0"}));
    // The temporary form lives until the end of the whole expression, so the reference passed to
    // Values stays valid while the rows are read.
    EXPECT_EQ(Values(Opened()->cdsZavT(), "ident"), (std::vector<std::string>{"c"}))
        << "the settings name the new file";
}

TEST_F(ZavTFileActions, ReplacingAFileIsAskedAndNoKeepsEverything) {
    const std::string question = "Файл с именем <" + formsDir_ + "ZAVT.XML> уже существует.\r\nЗаменить его?";
    dialogs_.ScriptFile(formsDir_ + "ZAVT.XML");
    // Answers one question only; the second DBFileCreate below falls back to the standing Yes.
    dialogs_.Script({mrNo, false});
    EXPECT_FALSE(form_->DBFileCreate());
    EXPECT_EQ(Questions(), (std::vector<std::string>{question}));
    EXPECT_EQ(Idents(), (std::vector<std::string>{"a", "b"}));
    // Reads the file through a new form, since the open list alone would not show whether the file
    // had been emptied.
    EXPECT_EQ(Values(Opened()->cdsZavT(), "ident"), (std::vector<std::string>{"a", "b"}));
    // Yes: the list starts empty in the same file.
    dialogs_.ScriptFile(formsDir_ + "ZAVT.XML");
    EXPECT_TRUE(form_->DBFileCreate());
    EXPECT_TRUE(Idents().empty());
    EXPECT_TRUE(Values(Opened()->cdsZavT(), "ident").empty());
}

TEST_F(ZavTFileActions, LoadCopiesAFileOfAnotherFolderInAndWorksOnTheCopy) {
    WriteFileAt(Other("LIST.XML"), {{"ident", ftString, 32}}, {{"x"}});
    dialogs_.ScriptFile(Other("LIST.XML"));
    ASSERT_TRUE(form_->DBFileLoad());
    EXPECT_EQ(dialogs_.FileRequests().at(0).caption, "Открыть файл шаблонов");
    EXPECT_FALSE(dialogs_.FileRequests().at(0).save);
    EXPECT_EQ(form_->TemplateFile(), formsDir_ + "LIST.XML");
    EXPECT_EQ(Idents(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(DbFile(), "LIST.XML");
    // The copy takes the changes; the original stays as it was.
    std::int32_t added = 0;
    const TWOXZav order = Order();
    form_->AddZavTemplates(&order, "y", added, 1);
    TClientDataSet original;
    original.LoadFromFile(Other("LIST.XML"));
    EXPECT_EQ(original.RecordCount(), 1);
    // The current file again: nothing happens, not even a question.
    dialogs_.ScriptFile(formsDir_ + "list.xml");
    EXPECT_FALSE(form_->DBFileLoad());
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(Idents(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ZavTFileActions, AFailedCopyShowsTheSystemsTextAndChangesNothing) {
    // A folder where a file is looked for cannot be copied.
    std::filesystem::create_directories(Other("DIR.XML"));
    dialogs_.ScriptFile(Other("DIR.XML"));
    EXPECT_FALSE(form_->DBFileLoad());
    const std::vector<TMessageDlgRequest> shown = dialogs_.Asked();
    // One dialog in total: the error appears without a question before it, as no DIR.XML exists in
    // the FORMS folder.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(shown[0].text.empty());
    EXPECT_EQ(form_->TemplateFile(), formsDir_ + "ZAVT.XML");
    EXPECT_EQ(Idents(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(std::filesystem::exists(formsDir_ + "DIR.XML"));
    // No partial copy may stay behind under the .part name either.
    EXPECT_FALSE(std::filesystem::exists(formsDir_ + "DIR.XML.part"));
    // The settings still name the old file, so the next start opens the list the trader had.
    EXPECT_EQ(DbFile(), "ZAVT.XML");
}

TEST_F(ZavTFileActions, ADamagedFileLoadedStartsAnEmptyListAndKeepsItsBytes) {
    const std::string damaged = Other("BAD.XML");
    testsupport::WriteBytes(damaged, "<?xml version=\"1.0\"?><DATAPACKET");
    dialogs_.ScriptFile(damaged);
    ASSERT_TRUE(form_->DBFileLoad());
    EXPECT_TRUE(Idents().empty());
    EXPECT_EQ(testsupport::ReadBytes(damaged), "<?xml version=\"1.0\"?><DATAPACKET");
    // The copy that could not be read is kept beside under another name, whole.
    bool kept = false;
    // The name of the kept copy is not fixed here: a file whose name begins with BAD.XML, is not
    // BAD.XML itself and has the same bytes will do.
    for (const auto& entry : std::filesystem::directory_iterator(formsDir_))
        kept = kept ||
               (entry.path().filename().string().rfind("BAD.XML", 0) == 0 && entry.path().filename() != "BAD.XML" &&
                testsupport::ReadBytes(entry.path().string()) == "<?xml version=\"1.0\"?><DATAPACKET");
    EXPECT_TRUE(kept);
    // The list that was open before is still in its file.
    TClientDataSet before;
    before.LoadFromFile(formsDir_ + "ZAVT.XML");
    EXPECT_EQ(Values(before, "ident"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ZavTFileActions, SaveCopiesTheListsFileUnderTheNameChosen) {
    dialogs_.ScriptFile(Other("copy"));
    form_->DBFileSave();
    EXPECT_EQ(dialogs_.FileRequests().at(0).caption, "Сохранить файл шаблонов");
    EXPECT_TRUE(dialogs_.FileRequests().at(0).save);
    // The export is a byte-for-byte copy of the file, and the form goes on working with its own
    // file afterwards.
    EXPECT_EQ(testsupport::ReadBytes(Other("copy.XML")), testsupport::ReadBytes(formsDir_ + "ZAVT.XML"));
    EXPECT_EQ(form_->TemplateFile(), formsDir_ + "ZAVT.XML");
    // Over an existing file only after Yes.
    testsupport::WriteBytes(Other("copy.XML"), "kept");
    dialogs_.ScriptFile(Other("copy.XML"));
    dialogs_.Script({mrNo, false});
    form_->DBFileSave();
    EXPECT_EQ(testsupport::ReadBytes(Other("copy.XML")), "kept");
    // Cancelled: nothing.
    form_->DBFileSave();
    EXPECT_EQ(dialogs_.FileRequests().size(), 3u);
    EXPECT_EQ(testsupport::ReadBytes(Other("copy.XML")), "kept");
}

}  // namespace
