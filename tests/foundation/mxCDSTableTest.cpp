#include "foundation/mxCDSTable.h"

#include "foundation/CDSTableSaves.h"

#include "foundation/mxDataset.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Every test leaves the process-wide registry empty.
class CDSTable : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAllCDSTableSources(); }

    // A file of layouts: form name and its width.
    void WriteLayouts(const std::string& path, const std::vector<std::pair<std::string, int>>& rows) {
        TCDSTable t;
        t.FieldDefs().Add("form", ftString, 40);
        t.FieldDefs().Add("width", ftInteger);
        t.IndexDefs().Add("byForm", "form", ixCaseInsensitive);
        t.CreateEmpty();
        for (const auto& [form, width] : rows) {
            t.Append();
            t.FieldByName("form").SetAsString(form);
            t.FieldByName("width").SetAsInteger(width);
            t.Post();
        }
        t.SaveToFile(path);
    }

    std::vector<std::string> FormsInFile(const std::string& path) {
        TClientDataSet ds;
        ds.LoadFromFile(path);
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("form").AsString());
        return out;
    }

    TempDir dir;
};

TEST_F(CDSTable, TwoTablesOnOneFileNamedInOtherCaseShareOneSource) {
    WriteLayouts(dir.file("Grid.CDS"), {{"Заявки", 300}});
    TCDSTable upper, lower;
    upper.SetDirectory(dir.path().string());
    upper.SetName("GRID");
    lower.SetDirectory(dir.path().string());
    lower.SetName("grid.db");
    ASSERT_TRUE(upper.Open());
    ASSERT_TRUE(lower.Open());
    ASSERT_NE(upper.Source(), nullptr);
    EXPECT_EQ(upper.Source(), lower.Source());
    TCDSTableSource* source = upper.Source();
    EXPECT_EQ(source->UseCount(), 2);
    EXPECT_EQ(source->PeakUseCount(), 2);
    EXPECT_EQ(GetCDSTableSource(dir.file("gRiD.cds")), source);

    // Rows are shared at once; closing the table with changes writes the file.
    upper.Append();
    upper.FieldByName("form").SetAsString("Сделки");
    upper.FieldByName("width").SetAsInteger(200);
    upper.PostChange();
    EXPECT_EQ(upper.PostedChanges(), 1);
    EXPECT_EQ(lower.RecordCount(), 2);
    upper.CloseSave();
    EXPECT_FALSE(upper.Active());
    EXPECT_EQ(upper.PostedChanges(), 0);
    EXPECT_EQ(FormsInFile(dir.file("Grid.CDS")), (std::vector<std::string>{"Заявки", "Сделки"}));
    EXPECT_EQ(source->UseCount(), 1);
    EXPECT_EQ(GetCDSTableSource(dir.file("GRID.CDS")), source);  // still registered
    EXPECT_EQ(upper.Source(), source);                           // and still known to the table
    EXPECT_FALSE(fs::exists(dir.file("GRID.CDS")));              // no second file
}

TEST_F(CDSTable, FileNamesAreBuiltFromDirectoryNameAndExtension) {
    WriteLayouts(dir.file("FORM.CDS"), {{"a", 1}});
    TCDSTable t;
    EXPECT_EQ(t.Extension(), ".CDS");
    EXPECT_EQ(t.FullFileName(), "");
    t.SetDirectory(dir.path().string());  // without a trailing '/'
    t.SetName("FORM.DB");
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.FullFileName(), dir.path().string() + "/FORM.CDS");
    EXPECT_EQ(t.Directory(), dir.path().string() + "/");
    EXPECT_EQ(t.Name(), "FORM.CDS");
    EXPECT_EQ(t.Source()->FileKey(), fs::canonical(dir.file("FORM.CDS")).string());
    t.CloseSave();

    TCDSTable byPath;
    byPath.SetName(dir.file("form"));  // a path in the name and no directory
    EXPECT_TRUE(byPath.FileExists());
    EXPECT_EQ(byPath.Directory(), dir.path().string() + "/");
    EXPECT_EQ(byPath.Name(), "form.CDS");
    EXPECT_EQ(byPath.FullFileName(), dir.file("form.CDS"));
    EXPECT_EQ(byPath.Source(), t.Source());
}

TEST_F(CDSTable, AMissingFileLeavesTheTableClosedWithoutSource) {
    TCDSTable t;
    t.SetDirectory(dir.path().string());
    t.SetName("none");
    EXPECT_FALSE(t.FileExists());
    EXPECT_FALSE(t.Open());
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Source(), nullptr);
    EXPECT_EQ(GetCDSTableSource(dir.file("none.CDS")), nullptr);

    WriteBytes(dir.file("bad.CDS"), "damaged");
    TCDSTable bad;
    bad.SetDirectory(dir.path().string());
    bad.SetName("bad");
    EXPECT_FALSE(bad.Open());
    EXPECT_FALSE(bad.Active());
    EXPECT_EQ(bad.Source(), nullptr);
    EXPECT_THROW(GetCDSTableSource(dir.file("bad.CDS")), std::runtime_error);
}

TEST_F(CDSTable, SaveAndLoadRoundTripThroughAFileNamedInOtherCase) {
    // The table creates its file itself, then reopens it through the registry.
    TCDSTable maker;
    maker.SetDirectory(dir.path().string());
    maker.SetName("Orders");
    maker.FieldDefs().Add("zav", ftInteger);
    maker.FieldDefs().Add("summ", ftCurrency);
    maker.FieldDefs().Add("note", ftString, 30);
    maker.CreateEmpty();
    EXPECT_FALSE(maker.LogChanges());
    maker.SaveToFile(dir.file("Orders.CDS"));
    maker.Close();

    TCDSTable t;
    t.SetDirectory(dir.path().string());
    t.SetName("ORDERS");
    ASSERT_TRUE(t.Open());
    t.Append();
    t.FieldByName("zav").SetAsInteger(7);
    t.FieldByName("summ").SetAsCurrency(Currency::FromRaw(123456));
    t.FieldByName("note").SetAsString("Пшеница «экстра»");
    EXPECT_TRUE(SafePost(&t));  // a table's post is a counted change
    EXPECT_EQ(t.PostedChanges(), 1);
    t.CloseSave(dir.file("copy.cds"));

    for (const std::string& file : {dir.file("Orders.CDS"), dir.file("copy.cds")}) {
        TClientDataSet back;
        back.LoadFromFile(file);
        ASSERT_EQ(back.RecordCount(), 1) << file;
        EXPECT_EQ(back.FieldByName("zav").AsInteger(), 7);
        EXPECT_EQ(back.FieldByName("summ").AsCurrency(), Currency::FromRaw(123456));
        EXPECT_EQ(back.FieldByName("note").AsString(), "Пшеница «экстра»");
        EXPECT_EQ(back.ChangeCount(), 0);
    }
    // Opening again finds the same rows in the source.
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.RecordCount(), 1);
    t.CloseSave();
}

TEST_F(CDSTable, CloseSaveWithoutChangesWritesNothingButEndsTheUse) {
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}});
    TCDSTable t;
    t.SetName(dir.file("t"));
    ASSERT_TRUE(t.Open());
    TCDSTableSource* source = t.Source();
    EXPECT_EQ(source->UseCount(), 1);
    WriteBytes(dir.file("t.CDS"), "marker");  // would be overwritten by a save
    t.CloseSave(dir.file("copy.cds"));
    EXPECT_EQ(ReadBytes(dir.file("t.CDS")), "marker");
    EXPECT_FALSE(fs::exists(dir.file("copy.cds")));
    EXPECT_EQ(source->UseCount(), 0);
    t.CloseSave();  // a second close has no use left to end
    EXPECT_EQ(source->UseCount(), 0);
}

TEST_F(CDSTable, ACopyThatCannotBeWrittenIsIgnored) {
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}});
    TCDSTable t;
    t.SetName(dir.file("t"));
    ASSERT_TRUE(t.Open());
    t.Edit();
    t.FieldByName("width").SetAsInteger(5);
    t.PostChange();
    EXPECT_NO_THROW(t.CloseSave(dir.file("no/such/folder/copy.cds")));
    EXPECT_EQ(FormsInFile(dir.file("t.CDS")), std::vector<std::string>{"a"});
    TClientDataSet back;
    back.LoadFromFile(dir.file("t.CDS"));
    EXPECT_EQ(back.FieldByName("width").AsInteger(), 5);
}

TEST_F(CDSTable, OpeningKeepsTheTablesOwnSettings) {
    WriteLayouts(dir.file("t.CDS"), {{"b", 2}, {"a", 1}, {"c", 3}});
    TCDSTable t;
    t.SetName(dir.file("t"));
    t.SetIndexName("byForm");
    t.SetFilter("width > 1");
    t.SetFiltered(true);
    t.SetReadOnly(true);
    ASSERT_TRUE(t.Open());
    std::vector<std::string> forms;
    for (t.First(); !t.Eof(); t.Next()) forms.push_back(t.FieldByName("form").AsString());
    EXPECT_EQ(forms, (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(t.ReadOnly());
    EXPECT_THROW(t.Edit(), std::runtime_error);
    t.CloseSave();

    TCDSTable wrong;
    wrong.SetName(dir.file("t"));
    wrong.SetIndexName("noSuchIndex");
    EXPECT_FALSE(wrong.Open());
    EXPECT_FALSE(wrong.Active());
    EXPECT_EQ(wrong.IndexName(), "noSuchIndex");
    EXPECT_EQ(wrong.Source()->UseCount(), 0);
}

TEST_F(CDSTable, UndoChangeRevertsAndCountsDown) {
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}});
    TCDSTable t;
    t.SetName(dir.file("t"));
    ASSERT_TRUE(t.Open());
    t.Edit();
    t.FieldByName("width").SetAsInteger(9);
    t.PostChange();
    t.UndoChange();
    EXPECT_EQ(t.FieldByName("width").AsInteger(), 1);
    EXPECT_EQ(t.PostedChanges(), 0);
    t.UndoChange();  // nothing to undo: the count stays at 0
    EXPECT_EQ(t.PostedChanges(), 0);
}

// A deletion alone is a change: closing the table writes the file without the row, whereas a
// plain Delete leaves the file as it was.
TEST_F(CDSTable, DeleteChangeReachesTheFileOnClose) {
    struct Case {
        bool counted;
        std::vector<std::string> left;
    };
    for (const Case& c : {Case{true, {"b"}}, Case{false, {"a", "b"}}}) {
        WriteLayouts(dir.file("t.CDS"), {{"a", 1}, {"b", 2}});
        TCDSTable t;
        t.SetName(dir.file("t"));
        ASSERT_TRUE(t.Open());
        ASSERT_TRUE(t.Locate("form", Variant("a")));
        if (c.counted)
            t.DeleteChange();
        else
            t.Delete();
        EXPECT_EQ(t.PostedChanges(), c.counted ? 1 : 0);
        t.CloseSave();
        EXPECT_EQ(FormsInFile(dir.file("t.CDS")), c.left) << "counted " << c.counted;
        TCDSTableSource* source = t.Source();
        ReleaseCDSTableSource(source, true);
    }
}

// Another writer replaces the file (the store saving its tables): a table that opens again while
// no other table uses the source reads the new file; one opened beside a table still open stays on
// the rows both share.
TEST_F(CDSTable, AFileReplacedByAnotherWriterIsReadAtTheNextOpening) {
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}});
    TCDSTable t, other;
    for (TCDSTable* table : {&t, &other}) {
        table->SetDirectory(dir.path().string());
        table->SetName("t");
    }
    ASSERT_TRUE(t.Open());
    TCDSTableSource* source = t.Source();
    t.Close();  // closed as a window closes its table before opening it again: the use is kept
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}, {"b", 2}});
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.Source(), source);
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(source->UseCount(), 1);

    ASSERT_TRUE(other.Open());
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}, {"b", 2}, {"c", 3}});
    t.Close();
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.RecordCount(), 2);  // other is open on the rows
    other.CloseSave();
    t.Close();
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_FALSE(source->ReloadIfReplaced());  // the file as read
    t.CloseSave();
}

TEST_F(CDSTable, ReleasingSources) {
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}});
    TCDSTable t;
    t.SetName(dir.file("t"));
    ASSERT_TRUE(t.Open());
    TCDSTableSource* source = t.Source();
    ReleaseCDSTableSource(source, false);  // in use: nothing
    EXPECT_EQ(source, t.Source());
    EXPECT_THROW(source->Reload(), std::runtime_error);

    // A change posted without counting reaches the file when the source goes.
    t.Append();
    t.FieldByName("form").SetAsString("uncounted");
    t.Post();
    t.CloseSave();
    EXPECT_EQ(FormsInFile(dir.file("t.CDS")), std::vector<std::string>{"a"});
    EXPECT_NO_THROW(source->Reload());  // no table open on it
    EXPECT_EQ(source->RecordCount(), 1);
    t.Open();
    t.Append();
    t.FieldByName("form").SetAsString("uncounted");
    t.Post();
    CloseDataSetEx(&t, "", true);
    EXPECT_EQ(t.Source(), nullptr);
    EXPECT_EQ(FormsInFile(dir.file("t.CDS")), (std::vector<std::string>{"a", "uncounted"}));

    // Forced while in use; the table stays on its rows.
    ASSERT_TRUE(t.Open());
    source = t.Source();
    ReleaseCDSTableSource(source, true);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(t.Source(), nullptr);
    EXPECT_EQ(t.RecordCount(), 2);
    t.CloseSave();

    TCDSTableSource* none = nullptr;
    ReleaseCDSTableSource(none, true);
    TClientDataSet plain;
    plain.FieldDefs().Add("a", ftInteger);
    plain.CreateDataSet();
    CloseDataSetEx(&plain, "");
    EXPECT_FALSE(plain.Active());
    CloseDataSetEx(nullptr, "", true);
}

TEST_F(CDSTable, ReleaseAllSavesEverySource) {
    WriteLayouts(dir.file("a.CDS"), {{"a", 1}});
    WriteLayouts(dir.file("b.CDS"), {{"b", 1}});
    TCDSTable a, b;
    a.SetName(dir.file("a"));
    b.SetName(dir.file("b"));
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    a.Append();
    a.FieldByName("form").SetAsString("a2");
    a.Post();
    b.Delete();
    ReleaseAllCDSTableSources();
    EXPECT_EQ(a.Source(), nullptr);
    EXPECT_EQ(FormsInFile(dir.file("a.CDS")), (std::vector<std::string>{"a", "a2"}));
    EXPECT_EQ(FormsInFile(dir.file("b.CDS")), std::vector<std::string>{});
}

// A table closed without changes leaves its source registered with the rows it read. When
// another writer (the store saving its tables) replaces the file afterwards, the end of the
// program must not write those older rows back over it; a change of the source's own still
// wins, as before. The new file differs in size, so the check holds on any file system's
// time resolution.
TEST_F(CDSTable, ReleaseKeepsAFileAnotherWriterReplacedUnlessTheSourceChangedIt) {
    for (const bool ownChange : {false, true}) {
        SCOPED_TRACE(ownChange ? "own change" : "no own change");
        WriteLayouts(dir.file("s.CDS"), {{"old", 1}});
        TCDSTable t;
        t.SetName(dir.file("s"));
        ASSERT_TRUE(t.Open());
        if (ownChange) {
            t.Append();
            t.FieldByName("form").SetAsString("mine");
            t.Post();
        }
        t.Close();
        WriteLayouts(dir.file("s.CDS"), {{"saved", 1}, {"by", 2}, {"store", 3}});
        ReleaseAllCDSTableSources();
        EXPECT_EQ(FormsInFile(dir.file("s.CDS")), ownChange ? (std::vector<std::string>{"old", "mine"})
                                                            : (std::vector<std::string>{"saved", "by", "store"}));
    }
}

TEST_F(CDSTable, DeleteFileTakesTheSourceAlong) {
    WriteLayouts(dir.file("t.CDS"), {{"old", 1}});
    TCDSTable t;
    t.SetName(dir.file("T"));
    ASSERT_TRUE(t.Open());
    t.DeleteFile();
    EXPECT_FALSE(t.Active());
    EXPECT_FALSE(fs::exists(dir.file("t.CDS")));
    EXPECT_EQ(t.Source(), nullptr);

    // A new file under the same name is what the next open sees.
    WriteLayouts(dir.file("t.CDS"), {{"new", 2}});
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.FieldByName("form").AsString(), "new");
    t.CloseSave();
    ReleaseAllCDSTableSources();
    EXPECT_EQ(FormsInFile(dir.file("t.CDS")), std::vector<std::string>{"new"});
}

TEST_F(CDSTable, ClearFileNameLooksTheSourceUpAgain) {
    WriteLayouts(dir.file("a.CDS"), {{"a", 1}});
    WriteLayouts(dir.file("b.CDS"), {{"b", 1}});
    TCDSTable t;
    t.SetDirectory(dir.path().string());
    t.SetName("a");
    ASSERT_TRUE(t.Open());
    t.CloseSave();
    t.SetName("b");
    t.ClearFileName();
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.FieldByName("form").AsString(), "b");
    EXPECT_EQ(t.Source()->UseCount(), 1);
    EXPECT_EQ(GetCDSTableSource(dir.file("a.CDS"))->UseCount(), 0);
}

TEST_F(CDSTable, AFreedOpenTableGivesItsUseBack) {
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}});
    TCDSTableSource* source = nullptr;
    {
        TCDSTable t;
        t.SetName(dir.file("t"));
        ASSERT_TRUE(t.Open());
        source = t.Source();
        EXPECT_EQ(source->UseCount(), 1);
    }
    EXPECT_EQ(source->UseCount(), 0);
    ReleaseCDSTableSource(source, false);
    EXPECT_EQ(source, nullptr);
}

TEST_F(CDSTable, CollectTableDatesListsDayZeroThenTheNewestDays) {
    TClientDataSet ds;
    ds.FieldDefs().Add("dat", ftDateTime);
    ds.CreateDataSet();
    for (TDateTime v : {45000.75, 0.5, 45000.25, 45001.1, -3.0}) {
        ds.Append();
        ds.FieldByName("dat").SetAsDateTime(v);
        ds.Post();
    }
    ds.SaveToFile(dir.file("deals.CDS"));

    TIntArray days{99};
    CollectTableDates(dir.path().string(), "deals", "dat", &days);
    EXPECT_EQ(days, (TIntArray{0, 45001, 45000}));
    EXPECT_EQ(GetCDSTableSource(dir.file("deals.CDS"))->UseCount(), 0);

    CollectTableDates(dir.path().string(), "deals", "missing", &days);
    EXPECT_TRUE(days.empty());
    days = {1};
    CollectTableDates(dir.path().string(), "nothing", "dat", &days);
    EXPECT_TRUE(days.empty());
    CollectTableDates(dir.path().string(), "deals", "dat", nullptr);
}

TEST_F(CDSTable, ClearClientDataSet2EmptiesATableOnItsSource) {
    WriteLayouts(dir.file("t.CDS"), {{"a", 1}, {"b", 2}});
    TCDSTable t, other;
    t.SetName(dir.file("t"));
    other.SetName(dir.file("t"));
    ASSERT_TRUE(t.Open());
    ASSERT_TRUE(other.Open());
    EXPECT_TRUE(ClearClientDataSet2(&t));
    EXPECT_TRUE(t.Active());
    EXPECT_TRUE(other.IsEmpty());  // still on the shared rows
}

}  // namespace

// A table of a folder whose saves go to the save worker (as the layout store's).
class BackgroundSaves : public CDSTable {
protected:
    void SetUp() override {
        WriteLayouts(dir.file("w.CDS"), {{"first", 1}});
        t.SetName(dir.file("w"));
        SetCDSFolderSavesInBackground(dir.path().string(), true);
    }
    void TearDown() override {
        SetCDSFolderSavesInBackground(dir.path().string(), false);
        CDSTable::TearDown();
    }
    // Opens the table, appends a row and closes it: a save handed to the worker.
    void AddRow(const std::string& form) {
        ASSERT_TRUE(t.Open());
        t.Append();
        t.FieldByName("form").SetAsString(form);
        t.PostChange();
        t.CloseSave();
    }

    TCDSTable t;
};

TEST_F(BackgroundSaves, LandInTheOrderMadeAndKeepTheSourceOnItsOwnFile) {
    std::vector<std::string> forms{"first"};
    for (int i = 0; i < 20; ++i) {
        forms.push_back("f" + std::to_string(i));
        AddRow(forms.back());
        // On its way or landed, the file is the source's own: not read back over its rows.
        EXPECT_FALSE(t.Source()->ReloadIfReplaced());
    }
    FlushCDSTableSaves();
    EXPECT_EQ(FormsInFile(dir.file("w.CDS")), forms);
    // The stamp is the written file's: the source does not take its own file for another's.
    EXPECT_FALSE(t.Source()->ReloadIfReplaced());
    // Another writer's file is still seen.
    WriteLayouts(dir.file("w.CDS"), {{"other", 1}});
    EXPECT_TRUE(t.Source()->ReloadIfReplaced());
    EXPECT_EQ(t.Source()->RecordCount(), 1);
}

TEST_F(BackgroundSaves, ReadsAndReplacementsOnDiskSeeTheSavesBeforeThem) {
    // A new source loads the file after the save: the one released with its last table.
    AddRow("second");
    TCDSTableSource* source = t.Source();
    ReleaseCDSTableSource(source, false);
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.RecordCount(), 2);
    t.Close();
    // Release writes after the saves on their way.
    AddRow("third");
    ReleaseAllCDSTableSources();
    EXPECT_EQ(FormsInFile(dir.file("w.CDS")), (std::vector<std::string>{"first", "second", "third"}));
    // A deleted file does not come back with a save that was on its way.
    AddRow("fourth");
    t.DeleteFile();
    FlushCDSTableSaves();
    EXPECT_FALSE(fs::exists(dir.file("w.CDS")));
}

TEST_F(BackgroundSaves, TheLastSaveLandsBeforeTheProgramEnds) {
    // The program that ends is this test run again in a child process, which saves into this
    // test's file: named through the environment, which the child inherits and keeps.
    constexpr char kFile[] = "TORG_TEST_LAST_SAVE_FILE";
    setenv(kFile, dir.file("w").c_str(), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TCDSTable last;
            last.SetName(std::getenv(kFile));
            SetCDSFolderSavesInBackground(fs::path(std::getenv(kFile)).parent_path().string(), true);
            if (!last.Open()) std::exit(1);
            last.Append();
            last.FieldByName("form").SetAsString("at the end");
            last.PostChange();
            last.CloseSave();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv(kFile);
    EXPECT_EQ(FormsInFile(dir.file("w.CDS")), (std::vector<std::string>{"first", "at the end"}));
}
