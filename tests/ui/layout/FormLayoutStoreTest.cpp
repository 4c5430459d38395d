/*
 * Checks that window and grid layouts survive being saved to FORM.CDS and GRID.CDS and read back.
 * A typical test registers a window with RegActiveForm, which applies what is stored, changes it,
 * saves it through UnregActiveForm or SaveFormToDB, and then inspects the stored rows or a second
 * window of the same class. Form rows are keyed by class, screen size and instance; grid rows by
 * class, instance, grid and column, without the screen size. The tests share the tables behind
 * FormsControl(), so the registry must be started before a window is registered, and changes must
 * come after registration or the restore would overwrite them.
 */
#include "tests/ui/layout/LayoutTestSupport.h"

#include "foundation/CDSTableSaves.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "foundation/ConfigPaths.h"
#include "ui/controls/WindowUtils.h"

using namespace layouttest;

namespace {

// Carries the program folder to the child process. Its presence also tells the child test to run,
// since in an ordinary run it is unset and that test skips itself.
constexpr const char* kChildDirVariable = "LAYOUT_STORE_CHILD_DIR";

// The rows of a layout file as the program left it on disk, once its saves have landed.
std::vector<std::map<std::string, std::string>> FileRows(const std::string& path,
                                                         const std::vector<std::string>& fields) {
    FlushCDSTableSaves();
    TClientDataSet table;
    table.LoadFromFile(path);
    std::vector<std::map<std::string, std::string>> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::map<std::string, std::string> row;
        for (const std::string& field : fields) row[field] = table.FieldByName(field).AsString();
        rows.push_back(row);
    }
    return rows;
}

// Changes the stored form row of the class and instance on the current screen.
void EditFormRow(const QWidget* form, const std::string& instanceName, const std::function<void(TCDSTable&)>& change) {
    TCDSTable& table = FormsControl()->FormsDB;
    // The result is handed to FormsDBCloseIf at the end, so that a table which was already open is
    // left as it was found.
    const bool opened = FormsDBOpen(table);
    // The key is the class name with its namespace, then the screen size and the instance joined
    // by a colon, such as "0800:0600:NORMAL" on a screen of 800 by 600. The row must exist
    // already, because this helper changes rows and does not add them.
    ASSERT_TRUE(table.FindKey(
        {Variant(std::string(form->metaObject()->className())), Variant(CurScreenSizeKey() + ":" + instanceName)}));
    table.Edit();
    change(table);
    table.PostChange();
    FormsDBCloseIf(table, opened);
}

int StoredInt(const QWidget* form, const std::string& instanceName, const char* field) {
    TCDSTable& table = FormsControl()->FormsDB;
    const bool opened = FormsDBOpen(table);
    // The value -1 stands for a missing row, so an expected value should be a different number.
    int value = -1;
    if (table.FindKey(
            {Variant(std::string(form->metaObject()->className())), Variant(CurScreenSizeKey() + ":" + instanceName)}))
        value = table.FieldByName(field).AsInteger();
    FormsDBCloseIf(table, opened);
    return value;
}

class LayoutStore : public StartedRegistryTest {
protected:
    // Registers, saves and unregisters a moved grid window at the current screen.
    void PlaceGridForm(int left, int top) {
        TLayoutGridForm form;
        form.show();
        // Registration comes before the move because it may put the window at a stored place.
        // Unregistering then saves the new bounds, and the window itself is gone when the helper
        // returns.
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        MoveFormBounds(&form, left, top, 500, 320);
        ASSERT_TRUE(UnregActiveForm(&form));
    }
};

}  // namespace

// Runs only inside the child process of the test below, at the screen size it was given.
TEST(LayoutStoreChild, PlacesTheGridFormAtItsScreenSize) {
    const char* folder = std::getenv(kChildDirVariable);
    if (!folder) GTEST_SKIP() << "run by LayoutStore.OneFormRowPerScreenSizeAndOneGridSet";
    ASSERT_TRUE(uitest::WidgetApp());
    // The path is set before the registry starts, so that the child works on the same layout files
    // as the parent.
    SetProgramPath(std::string(folder) + "/torgclient");
    ASSERT_TRUE(InitFormsControl());
    {
        // The inner block destroys the window before the registry is shut down.
        TLayoutGridForm form;
        form.show();
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        MoveFormBounds(&form, 1200, 700, 520, 330);
        ASSERT_TRUE(UnregActiveForm(&form));
    }
    EXPECT_TRUE(TermFormsControl());
    ReleaseAllCDSTableSources();
}

TEST_F(LayoutStore, OneFormRowPerScreenSizeAndOneGridSet) {
    const std::string here = CurScreenSizeKey();
    // On a screen of the child's size both processes would write the same form row, and the test
    // could not tell the two places apart.
    ASSERT_NE(here, "3840:1080");
    PlaceGridForm(40, 30);
    // The parent's registry is stopped before the child opens the same files.
    Stop();

    // The same program folder on a wide screen, in a process of its own.
    const std::string config = dir.file("wide.json");
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete before the child starts.
    std::ofstream(config) << R"({"screens":[{"name":"wide","x":0,"y":0,"width":3840,"height":1080}]})";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform takes its screens from the configuration file, which gives the child
    // one screen of 3840 by 1080.
    env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config));
    env.insert(kChildDirVariable, QString::fromStdString(dir.path().string()));
    // The child runs the one test it is named, whatever shard of its program this process is.
    env.remove("GTEST_TOTAL_SHARDS");
    env.remove("GTEST_SHARD_INDEX");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child is this same test program, started again with a filter that selects one test.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LayoutStoreChild.PlacesTheGridFormAtItsScreenSize"});
    ASSERT_TRUE(child.waitForFinished(-1));
    // A failed assertion in the child gives a non-zero exit code. A skipped test would still give
    // 0, but then the wide-screen row would be missing below.
    ASSERT_EQ(child.exitCode(), 0);

    const auto forms = FileRows(WindDir() + "/FORM.CDS", {"FormName", "InstID", "FrLeft", "FrTop", "FrWidth"});
    std::set<std::tuple<std::string, std::string, std::string>> places;
    for (const auto& row : forms)
        if (row.at("FormName") == "layouttest::TLayoutGridForm")
            places.insert({row.at("InstID"), row.at("FrLeft"), row.at("FrTop")});
    EXPECT_EQ(places, (std::set<std::tuple<std::string, std::string, std::string>>{
                          {here + ":NORMAL", "40", "30"}, {"3840:1080:NORMAL", "1200", "700"}}));
    const auto grids = FileRows(WindDir() + "/GRID.CDS", {"InstID", "GridName", "ColFldName", "ColOrder"});
    std::set<std::tuple<std::string, std::string, std::string, std::string>> columns;
    for (const auto& row : grids)
        columns.insert({row.at("InstID"), row.at("GridName"), row.at("ColFldName"), row.at("ColOrder")});
    // The set built above would hide duplicates, so the rows are counted as well. Two saves on two
    // screens leave four rows and not eight, because a grid row's instance carries no screen size
    // and the child's save met the rows already there.
    EXPECT_EQ(grids.size(), 4u);
    EXPECT_EQ(columns, (std::set<std::tuple<std::string, std::string, std::string, std::string>>{
                           {"NORMAL", "4:DBGrid1", "NAME", "1"},
                           {"NORMAL", ":dbgMain", "CODE", "1"},
                           {"NORMAL", ":dbgMain", "PRICE", "2"},
                           {"NORMAL", ":dbgMain", "QTY", "3"}}));

    // Back on this screen the window comes back where it was here.
    ASSERT_TRUE(InitFormsControl());
    TLayoutGridForm form;
    form.show();
    ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
    EXPECT_EQ(FormBounds(&form).topLeft(), QPoint(40, 30));
}

TEST_F(LayoutStore, RestoringThenSavingWritesTheSameBounds) {
    PlaceGridForm(123, 77);
    // The restart makes the registry read the bounds from the files again instead of from tables
    // still in memory.
    ASSERT_TRUE(Restart());
    TLayoutGridForm form;
    form.show();
    ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
    EXPECT_EQ(FormBounds(&form), QRect(123, 77, 500, 320));
    // The window is saved without having been moved, so a difference in the stored numbers would
    // mean that restoring and saving measure the bounds differently.
    ASSERT_TRUE(SaveActiveFormLayout(&form));
    EXPECT_EQ(StoredInt(&form, "NORMAL", "FrLeft"), 123);
    EXPECT_EQ(StoredInt(&form, "NORMAL", "FrTop"), 77);
    EXPECT_EQ(StoredInt(&form, "NORMAL", "FrWidth"), 500);
    EXPECT_EQ(StoredInt(&form, "NORMAL", "FrHeight"), 320);
}

// At least 50 pixels of the window stay on the screen, judged by its size before the move.
TEST_F(LayoutStore, RestoredPlacesAreClampedToTheScreen) {
    struct Case {
        int left, top;
        QPoint expected;
    };
    // The limits come from the actual virtual screen, so the expected places hold on whatever
    // screen the tests run.
    const int width = VirtualScreenWidth();
    const int height = VirtualScreenHeight();
    const Case cases[] = {
        {-2000, 10, {-750, 10}},                               // 50 - the window's width 800
        {width + 100, 10, {width - 50, 10}},                   // past the right edge
        {10, -2000, {10, -250}},                               // 50 - the window's height 300
        {10, height + 300, {10, height - 50}},                 // below the bottom
        {width - 60, height - 60, {width - 60, height - 60}},  // 60 pixels left on the screen
    };
    for (const Case& c : cases) {
        TLayoutTestForm form;
        form.show();
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        // Unregistering stores this size, from which the limits to the left and above follow: 50 -
        // 800 = -750 and 50 - 300 = -250.
        MoveFormBounds(&form, 0, 0, 800, 300);
        ASSERT_TRUE(UnregActiveForm(&form));
        // The place is written straight into the stored row, so the clamping is tested on
        // restoring alone, when the same window is registered again.
        EditFormRow(&form, "NORMAL", [&](TCDSTable& t) {
            t.FieldByName("FrLeft").SetAsInteger(c.left);
            t.FieldByName("FrTop").SetAsInteger(c.top);
        });
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        EXPECT_EQ(FormBounds(&form), QRect(c.expected, QSize(800, 300))) << c.left << "," << c.top;
        ASSERT_TRUE(UnregActiveForm(&form));
    }
}

// Mode A keeps the normal bounds of an existing row while the window is maximised; a new row
// takes the maximised ones.
TEST_F(LayoutStore, ModeAOfAMaximisedWindow) {
    for (const bool rowExists : {true, false}) {
        TLayoutTestForm form;
        RegisterSavedAt(form, {60, 50});
        form.showMaximized();
        // A window system may maximise the window some time after the call, so the state is
        // awaited before saving.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.isMaximized(); }));
        // "NORMAL" already has a row from the registration above. "MAXIMISED" has none, so the
        // save has to create one.
        const std::string instance = rowExists ? "NORMAL" : "MAXIMISED";
        FormsControl()->SaveFormToDB(&form, instance, 'A');
        const QRect expected = rowExists ? QRect(60, 50, 300, 200) : FormBounds(&form);
        EXPECT_EQ(StoredInt(&form, instance, "FrLeft"), expected.x()) << instance;
        EXPECT_EQ(StoredInt(&form, instance, "FrWidth"), expected.width()) << instance;
        EXPECT_EQ(StoredInt(&form, instance, "FrHeight"), expected.height()) << instance;
        ASSERT_TRUE(UnregActiveForm(&form));
    }
}

// 'F' writes the form row only, 'G' the grid rows only, any other letter nothing.
TEST_F(LayoutStore, SaveModesWriteTheirRows) {
    struct Case {
        char mode;
        bool formRow;
        bool gridRows;
    };
    for (const Case& c : {Case{'F', true, false}, Case{'G', false, true}, Case{'X', false, false}}) {
        const std::string instance = std::string("MODE") + c.mode;
        TLayoutGridForm form;
        form.show();
        ASSERT_NE(RegActiveForm(&form, instance), nullptr);
        // The left edge is read before the move, and the window is then shifted by 17, so the
        // stored number shows whether the form row was written.
        const int before = StoredInt(&form, instance, "FrLeft");
        MoveFormBounds(&form, before + 17, 40, 300, 200);
        // Index 2 is the QTY column. Registration has already stored its row, so QTY disappears
        // from the file if the grid rows are saved and stays if they are not.
        form.mainGrid->Columns().Delete(2);
        FormsControl()->SaveFormToDB(&form, instance, c.mode);
        EXPECT_EQ(StoredInt(&form, instance, "FrLeft"), c.formRow ? before + 17 : before) << c.mode;
        std::set<std::string> fields;
        for (const auto& row : FileRows(WindDir() + "/GRID.CDS", {"InstID", "ColFldName"}))
            if (row.at("InstID") == instance) fields.insert(row.at("ColFldName"));
        EXPECT_EQ(fields.count("QTY"), c.gridRows ? 0u : 1u) << c.mode;
    }
}

// Background colours 0 and clNone are not applied; a font colour 0 is.
TEST_F(LayoutStore, OnlySetColoursAreApplied) {
    struct Case {
        TColor stored;
        bool applied;
    };
    for (const Case& c : {Case{0, false}, Case{clNone, false}, Case{clRed, true}}) {
        TLayoutGridForm form;
        form.setProperty("Color", clAqua);
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        // The column is added after registration and reaches the table when the form is
        // unregistered. Its yellow is then replaced in the stored row by the colour under test.
        TLayoutGridForm::AddColumn(*form.mainGrid, "EXTRA").SetColor(clYellow);
        ASSERT_TRUE(UnregActiveForm(&form));
        EditFormRow(&form, "NORMAL", [&](TCDSTable& t) { t.FieldByName("FrColr").SetAsInteger(c.stored); });
        TCDSTable& grids = FormsControl()->GridsDB;
        // FindKey compares its values with the fields of the current index, so the index is chosen
        // before the search by class, instance, grid and column.
        grids.SetIndexName("PK");
        const bool opened = FormsDBOpen(grids);
        ASSERT_TRUE(grids.FindKey(
            {Variant("layouttest::TLayoutGridForm"), Variant("NORMAL"), Variant(":dbgMain"), Variant("EXTRA")}));
        grids.Edit();
        grids.FieldByName("ColBkColr").SetAsInteger(c.stored);
        grids.FieldByName("ColFontCo").SetAsInteger(0);
        grids.PostChange();
        FormsDBCloseIf(grids, opened);

        TLayoutGridForm again;
        // Aqua marks the colour the window had before the restore, so a stored colour that is not
        // applied leaves it in place.
        again.setProperty("Color", clAqua);
        ASSERT_NE(RegActiveForm(&again, "NORMAL"), nullptr);
        EXPECT_EQ(again.property("Color").toInt(), c.applied ? c.stored : clAqua) << c.stored;
        // The new window has three columns of its own making, so a fourth at index 3 can only have
        // come from the stored rows.
        const TColumn* extra = again.mainGrid->Columns().Items(3);
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(extra->FieldName(), "EXTRA");
        // The column is built anew from its row, so an ignored colour leaves the default clWindow
        // and not the yellow of the first window.
        EXPECT_EQ(extra->Color(), c.applied ? c.stored : clWindow) << c.stored;
        EXPECT_EQ(extra->Font().Color, 0);
        ASSERT_TRUE(UnregActiveForm(&again));
    }
}

// Stale grid rows removed by a save reach the file, even when the save posts nothing else.
TEST_F(LayoutStore, StaleColumnsAreGoneFromTheFile) {
    struct Case {
        const char* name;
        std::function<void(TLayoutGridForm&)> change;
        std::set<std::string> left;
    };
    // In the first case NAME stays because it belongs to the frame's grid, which is not touched.
    // In the second both grids are emptied, so no row of that instance may remain.
    const Case cases[] = {
        {"one column removed", [](TLayoutGridForm& f) { f.mainGrid->Columns().Delete(2); }, {"CODE", "PRICE", "NAME"}},
        {"every column removed",
         [](TLayoutGridForm& f) {
             f.mainGrid->Columns().Clear();
             f.frameGrid->Columns().Clear();
         },
         {}},
    };
    for (const Case& c : cases) {
        {
            TLayoutGridForm form;
            ASSERT_NE(RegActiveForm(&form, c.name), nullptr);
            c.change(form);
            // Registration has already stored the rows of the full grids, so this save has stale
            // ones to remove.
            FormsControl()->SaveFormToDB(&form, c.name, 'G');
            ASSERT_TRUE(UnregActiveForm(&form));
        }
        std::set<std::string> inFile;
        for (const auto& row : FileRows(WindDir() + "/GRID.CDS", {"InstID", "ColFldName"}))
            if (row.at("InstID") == c.name) inFile.insert(row.at("ColFldName"));
        EXPECT_EQ(inFile, c.left) << c.name;
    }
    // After a restart the grid is built from what is left.
    ASSERT_TRUE(Restart());
    TLayoutGridForm form;
    ASSERT_NE(RegActiveForm(&form, "one column removed"), nullptr);
    // The window is created with three columns, but the two stored ones win, so QTY does not come
    // back.
    EXPECT_EQ(form.Fields(*form.mainGrid), (std::vector<std::string>{"CODE", "PRICE"}));
}

TEST(ColFontName, StyleDigitIsReadFromTheLastTwoCharacters) {
    struct Case {
        const char* stored;
        const char* name;
        TFontStyles style;
    };
    // The character after the asterisk is a hexadecimal sum of styles: bold 8, italic 4, underline
    // 2 and strike-out 1. So 9 is bold and strike-out, and C, which is 12, is bold and italic. A
    // character that is no such digit, like x, sets all four. In "A*" the asterisk is last with no
    // digit after it, so the whole text is the name.
    for (const Case& c : {Case{"Arial*9", "Arial", fsBold | fsStrikeOut}, Case{"Arial", "Arial", 0},
                          Case{"A*", "A*", 0}, Case{"Tahoma*C", "Tahoma", fsBold | fsItalic},
                          Case{"Arial*x", "Arial", fsBold | fsItalic | fsUnderline | fsStrikeOut}}) {
        TFont font;
        ApplyColFontName(c.stored, font);
        EXPECT_EQ(font.Name.toStdString(), c.name) << c.stored;
        EXPECT_EQ(font.Style, c.style) << c.stored;
    }
}

// A name of 31 characters or more is cut to 30, so "*" and the style digit fit the 32 characters.
TEST_F(LayoutStore, LongColumnFontNamesKeepTheirStyle) {
    const std::string name31(31, 'N');
    struct Case {
        std::string name;
        std::string stored;
    };
    // The three names lie well below the limit, exactly at 30 characters and one above it. The
    // last two are stored as the same text of 32 characters.
    for (const Case& c : {Case{"Arial", "Arial*8"}, Case{std::string(30, 'N'), std::string(30, 'N') + "*8"},
                          Case{name31, std::string(30, 'N') + "*8"}}) {
        const std::string instance = "LEN" + std::to_string(c.name.size());
        TLayoutGridForm form;
        TFont font;
        font.Name = QString::fromStdString(c.name);
        font.Style = fsBold;
        form.mainGrid->Columns().Items(0)->SetFont(font);
        // The font is set before registration, which stores the row, so it can be read below while
        // the window is still registered.
        ASSERT_NE(RegActiveForm(&form, instance), nullptr);
        TCDSTable& grids = FormsControl()->GridsDB;
        grids.SetIndexName("PK");
        const bool opened = FormsDBOpen(grids);
        ASSERT_TRUE(grids.FindKey(
            {Variant("layouttest::TLayoutGridForm"), Variant(instance), Variant(":dbgMain"), Variant("CODE")}));
        EXPECT_EQ(grids.FieldByName("ColFontNm").AsString(), c.stored);
        FormsDBCloseIf(grids, opened);
        ASSERT_TRUE(UnregActiveForm(&form));

        TLayoutGridForm again;
        ASSERT_NE(RegActiveForm(&again, instance), nullptr);
        // The style is compared but not the name, because a name of 31 characters cannot come back
        // whole.
        EXPECT_EQ(again.mainGrid->Columns().Items(0)->Font().Style, fsBold) << c.name;
        ASSERT_TRUE(UnregActiveForm(&again));
    }
}

TEST(ScreenKeys, AreParsedFromTheFirstTwoParts) {
    // Both numbers are padded with zeros to four digits, which gives keys of equal length for
    // common sizes.
    EXPECT_EQ(ScreenSizeKey(800, 600), "0800:0600");
    EXPECT_EQ(ScreenSizeKey(3840, 1080), "3840:1080");
    struct Case {
        const char* text;
        bool ok;
        const char* key;
        const char* tail;
    };
    // The key is rebuilt with padding, so "800:600" becomes "0800:0600". The tail is all that
    // follows the second colon, further colons included. A zero width, a width that is not a
    // number and a text without sizes are refused by both functions.
    for (const Case& c :
         {Case{"800:600:NORMAL", true, "0800:0600", "NORMAL"},
          Case{"1920:1080:SELECT:X", true, "1920:1080", "SELECT:X"}, Case{"0:600:NORMAL", false, "", ""},
          Case{"a:600:N", false, "", ""}, Case{"NORMAL", false, "", ""}}) {
        std::string key, tail;
        EXPECT_EQ(ParseScreenSizeKey(c.text, key), c.ok) << c.text;
        EXPECT_EQ(InstIDTail(c.text, tail), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(tail, c.tail);
        }
    }
}

TEST_F(LayoutStore, GridsAreFoundInComponentOrderNotInsideNestedFrames) {
    TLayoutGridForm form;
    // This frame sits inside the form's own frame, so its grid is two levels down and must not be
    // listed.
    auto* inner = new TLayoutTestFrame(form.frame);
    (new TDBGrid(inner))->setObjectName("NestedGrid");
    (new TDBGrid(&form))->setObjectName("dbgOther");
    (new TLayoutOwnGrid(&form))->setObjectName("dbgOwn");  // another class name: not a grid here
    std::vector<std::string> keys;
    // The walk starts from a null grid. Each successful call moves grid and prefix on to the next
    // one, and the call after the last grid returns false.
    TDBGrid* grid = nullptr;
    std::string prefix;
    while (NextFormGrid(&form, grid, prefix)) keys.push_back(prefix + ":" + grid->objectName().toStdString());
    EXPECT_EQ(keys, (std::vector<std::string>{"4:DBGrid1", ":dbgMain", ":dbgOther"}));
    // A starting grid that does not belong to the form ends the walk: the call returns false and
    // clears the pointer instead of beginning again.
    TDBGrid stranger;
    TDBGrid* given = &stranger;
    EXPECT_FALSE(NextFormGrid(&form, given, prefix));
    EXPECT_EQ(given, nullptr);
}

// A FORM.CDS whose InstID has another size is replaced by an empty one at start-up.
TEST_F(RegistryTest, AnInstIDOfAnotherSizeIsRecreated) {
    // The registry has not been started in this fixture, so the folder for the prepared file is
    // made by hand.
    std::filesystem::create_directories(WindDir());
    {
        TClientDataSet old;
        old.FieldDefs().Add("FormName", ftString, 64);
        old.FieldDefs().Add("InstID", ftString, 59);  // 60 bytes with the terminating zero
        old.CreateDataSet();
        old.Append();
        old.FieldByName("FormName").SetAsString("TOld");
        old.Post();
        old.SaveToFile(WindDir() + "/FORM.CDS");
    }
    // The log is captured from before the start, because the lines of interest are written during
    // it.
    LogLines log;
    ASSERT_TRUE(InitFormsControl());
    std::vector<std::string> lines;
    // Lines are kept if they begin with "InitFormsControl::" or with a space; searching backwards
    // from position 0 can match at the start alone.
    for (const std::string& text : log.Texts())
        if (text.rfind("InitFormsControl::", 0) == 0 || text.rfind(" ", 0) == 0) lines.push_back(text);
    // The order matters: the old table is opened, measured and closed before it is deleted and
    // created again. GRID.CDS was not prepared, so the grids table is created without a deletion.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "InitFormsControl::Forms", " | OpenDB (FormsControl.FormsDB)", " ! InstID.Size=60",
                  " | CloseDB (FormsControl.FormsDB)", " ! FormsControl.FormsDB.DeleteTable", " ! Create FormsDB",
                  "InitFormsControl::Grids", " | OpenDB (FormsControl.GridsDB)", " ! Create GridsDB"}));
    Stop();
    TClientDataSet now;
    now.LoadFromFile(WindDir() + "/FORM.CDS");
    // The file now has the new field size, and the field FrUserData, which the prepared table
    // lacked, proves that the whole structure was replaced.
    EXPECT_EQ(now.FieldByName("InstID").Size(), 64);
    EXPECT_NE(now.FindField("FrUserData"), nullptr);
}

// The user-data block: at most 254 bytes of the window's "FormUserData", back into it on restore.
TEST_F(LayoutStore, UserDataBlockRoundTrips) {
    struct Case {
        int size;
    };
    // The sizes lie below the limit of 254 bytes, exactly on it and above it.
    for (const Case& c : {Case{10}, Case{254}, Case{300}}) {
        QByteArray data(c.size, '\0');
        for (int i = 0; i < c.size; ++i) data[i] = static_cast<char>('a' + i % 26);
        const std::string instance = "SIZE" + std::to_string(c.size);
        TLayoutTestForm form;
        form.setProperty(kFormUserDataProperty, data);
        ASSERT_NE(RegActiveForm(&form, instance), nullptr);
        ASSERT_TRUE(UnregActiveForm(&form));
        TLayoutTestForm again;
        // The second window gets a block of the same size filled with z, so restored bytes can be
        // told from untouched ones.
        again.setProperty(kFormUserDataProperty, QByteArray(c.size, 'z'));
        ASSERT_NE(RegActiveForm(&again, instance), nullptr);
        const QByteArray back = again.property(kFormUserDataProperty).toByteArray();
        EXPECT_EQ(back.left(254), data.left(254)) << c.size;
        // With 300 bytes the first 254 come from the store and the last 46 keep their z. With 10
        // or 254 bytes both sides are empty, as the maximum with 0 keeps the length from going
        // negative.
        EXPECT_EQ(back.mid(254), QByteArray(std::max(c.size - 254, 0), 'z')) << c.size;
        ASSERT_TRUE(UnregActiveForm(&again));
    }
}
