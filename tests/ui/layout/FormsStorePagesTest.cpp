// The layout editor's maintenance pages on a store of known rows: copying the form rows of one
// screen size to another (fully or only what is missing) with its report, deleting a screen
// size's rows, deleting stored descriptions of all or of checked windows; every deletion is in
// the files when the click returns and stays after the registry starts again.
#include "tests/ui/layout/FormsEditorSupport.h"

#include <QAction>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

#include "ui/properties/DSListView.h"

using namespace layouttest;

namespace {

// Written as width:height, the form in which a screen size begins a form row's InstID and appears
// in the editor's screen lists.
constexpr const char* kWide = "1920:1080";
constexpr const char* kSquare = "1280:1024";

// Drives the editor's pages on rows whose keys and positions are known. Seed fills the tables
// through the registry's own datasets, RunEditor opens the editor for a short-lived window, and
// Keys and LeftOf read the files again to see what was really written. The ASSERT macros in these
// helpers end the helper alone; the calling test goes on.
class FormsStorePages : public FormsEditorTest {
protected:
    // Rows put into the tables as the program writes them, then the registry started again on them.
    void Seed(const std::vector<std::pair<std::string, std::string>>& forms,
              const std::vector<std::pair<std::string, std::string>>& grids) {
        TBDEFormsControl& control = *FormsControl();
        FormsDBOpen(control.FormsDB);
        // Each form row gets its own left position, counted up from 100 in seeding order, so a
        // position read later tells which row it came from.
        int left = 100;
        for (const auto& [name, instID] : forms) {
            control.FormsDB.Append();
            control.FormsDB.FieldByName("FormName").SetAsString(name);
            control.FormsDB.FieldByName("InstID").SetAsString(instID);
            control.FormsDB.FieldByName("FrLeft").SetAsInteger(left++);
            control.FormsDB.FieldByName("FrCaption").SetAsString("Окно " + name);
            control.FormsDB.PostChange();
        }
        FormsDBClose(control.FormsDB);
        FormsDBOpen(control.GridsDB);
        // The counter runs over all grid rows, so rows with the same form and instance still
        // differ in column name and order.
        int order = 1;
        for (const auto& [name, instance] : grids) {
            control.GridsDB.Append();
            control.GridsDB.FieldByName("FormName").SetAsString(name);
            // Grid rows carry the bare instance name, while form rows have the screen size in
            // front. One set of grid rows therefore serves an instance on all screen sizes.
            control.GridsDB.FieldByName("InstID").SetAsString(instance);
            control.GridsDB.FieldByName("GridName").SetAsString(":dbgMain");
            control.GridsDB.FieldByName("ColFldName").SetAsString("F" + std::to_string(order));
            control.GridsDB.FieldByName("ColOrder").SetAsInteger(order++);
            control.GridsDB.PostChange();
        }
        FormsDBClose(control.GridsDB);
        ASSERT_TRUE(Restart());
    }
    // The (FormName, InstID) pairs of a file, sorted.
    std::vector<std::pair<std::string, std::string>> Keys(const char* file) const {
        std::vector<std::pair<std::string, std::string>> keys;
        auto table = ReadTable(file);
        for (table->First(); !table->Eof(); table->Next())
            keys.emplace_back(table->FieldByName("FormName").AsString(), table->FieldByName("InstID").AsString());
        // Sorting makes comparisons independent of the order in the file. Equal pairs are kept, so
        // two columns of one grid show up as two entries.
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Answers -1 when the row is missing, which cannot be mistaken for a seeded position because
    // those begin at 100.
    int LeftOf(const std::string& name, const std::string& instID) const {
        auto table = ReadTable("FORM.CDS");
        if (!table->Locate("FormName;InstID", {Variant(name), Variant(instID)})) return -1;
        return table->FieldByName("FrLeft").AsInteger();
    }
    // Selects and checks the one list line that equals the key. The exact match matters: a missing
    // or doubled screen size fails here and not later in the page's results.
    static void CheckScreen(QListWidget* list, const std::string& key) {
        const auto found = list->findItems(QString::fromStdString(key), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << key;
        list->setCurrentItem(found[0]);
        found[0]->setCheckState(Qt::Checked);
    }
    // The editor run for a window of its own, the steps inside.
    void RunEditor(const std::function<void(TBDEFormsControl&)>& act) {
        TLayoutTestForm form;
        form.show();
        // Registering stores a row for this window too, under the current screen size. Tests that
        // compare whole files have to allow for it.
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        Edit(&form, act);
        ASSERT_TRUE(UnregActiveForm(&form));
    }
};

// With Seed's numbering the wide rows of TForm1 to TForm6 get left positions 100 to 105 and the
// square row of TForm1 gets 106. Copying wide to square thus meets one existing row and five
// missing ones.
std::vector<std::pair<std::string, std::string>> SixWideOneSquare() {
    std::vector<std::pair<std::string, std::string>> forms;
    for (int i = 1; i <= 6; ++i) forms.emplace_back("TForm" + std::to_string(i), std::string(kWide) + ":NORMAL");
    forms.emplace_back("TForm1", std::string(kSquare) + ":NORMAL");
    return forms;
}

// Copying the wide screen's rows: a differential copy adds only what is missing, a full one also
// overwrites; onto itself or to a size with a zero side nothing changes; each reports its counts.
TEST_F(FormsStorePages, CopyingAScreensSettings) {
    struct Case {
        const char* name;
        bool full;
        const char* cx;
        const char* cy;
        int edited, added;
        const char* counts;  // the report's two middle lines
        int squareLeft;      // TForm1's left on the square screen afterwards
    };
    // The differential copy adds TForm2 to TForm6 and leaves TForm1 at 106. The full copy adds the
    // same five and overwrites TForm1 with the wide row's 100, one edited row. These counts need a
    // test screen other than 1920:1080, as the editor's own window would otherwise be a seventh
    // wide row to copy or add.
    const Case cases[] = {
        {"differential", false, "1280", "1024", 0, 5, "Отредактировано 0 записей\r\nДобавлено 5 записей", 106},
        {"full", true, "1280", "1024", 1, 5, "Отредактировано 1 запись\r\nДобавлено 5 записей", 100},
        {"onto itself", true, "1920", "1080", 0, 0, "Отредактировано 0 записей\r\nДобавлено 0 записей", 106},
        {"width 0", true, "0", "1024", 0, 0, "Отредактировано 0 записей\r\nДобавлено 0 записей", 106},
    };
    for (const Case& c : cases) {
        Seed(SixWideOneSquare(), {});
        LogLines log;
        // The recorded boxes pile up over the cases, so the number so far marks where this case's
        // own begin.
        const std::size_t boxesBefore = boxes.Shown().size();
        RunEditor([&](TBDEFormsControl& editor) {
            editor.PageControl1->setCurrentIndex(5);
            auto* list = Child<QListWidget>(editor, "LB_CopyScreens");
            CheckScreen(list, kWide);
            // Checking a screen in the list also fills the source field.
            EXPECT_EQ(Child<QLineEdit>(editor, "ED_CopySRC")->text().toStdString(), kWide);
            Child<QRadioButton>(editor, c.full ? "RB_Copy" : "RB_CopyDiff")->setChecked(true);
            Child<QLineEdit>(editor, "ED_CopyDST_CX")->setText(c.cx);
            Child<QLineEdit>(editor, "ED_CopyDST_CY")->setText(c.cy);
            // The button stays enabled for a zero width and for a copy onto itself; such a copy is
            // carried out as one that changes nothing and still reports.
            EXPECT_TRUE(Child<QPushButton>(editor, "BT_SettingsCopy")->isEnabled()) << c.name;
            // Counted inside the editor, when the row of its own window is already stored, so the
            // difference is due to the copy alone.
            const std::size_t before = Keys("FORM.CDS").size();
            Click(editor, "BT_SettingsCopy");
            // Written when the click returns.
            EXPECT_EQ(Keys("FORM.CDS").size(), before + static_cast<std::size_t>(c.added)) << c.name;
            EXPECT_EQ(LeftOf("TForm1", std::string(kSquare) + ":NORMAL"), c.squareLeft) << c.name;
            // The square size has a seeded row, so the deletion list must offer it after each
            // case, also where nothing was copied.
            const auto screens = Lines(Child<QListWidget>(editor, "LB_DropScreens"));
            EXPECT_NE(std::find(screens.begin(), screens.end(), kSquare), screens.end());
        });
        auto shown = boxes.Shown();
        shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(boxesBefore));
        ASSERT_EQ(shown.size(), 1u) << c.name;
        // A zero width leaves the target empty in both the report and the log, so the first line
        // ends right after the arrows.
        const std::string target = std::string(c.cx) == "0" ? "" : std::string(c.cx) + ":" + c.cy;
        const std::string text = std::string(kWide) + " >> " + target + "\r\n" + c.counts + "\r\n";
        EXPECT_EQ(shown[0].text, text) << c.name;
        EXPECT_EQ(shown[0].caption, "Управление визуальными формами");
        EXPECT_EQ(shown[0].type, MB_ICONINFORMATION);
        EXPECT_EQ(log.Containing("FormsControl.CopySettings :: " + std::string(kWide) + " >> " + target), 1)
            << log.Dump();
        // The registry is stopped before its folder is removed and then started on an empty one.
        // Otherwise the next Seed would add its seven rows to those of this case.
        Stop();
        std::filesystem::remove_all(WindDir());
        ASSERT_TRUE(InitFormsControl());
    }
}

// Deleting a screen size's settings removes its rows from the file at once, and they stay gone.
TEST_F(FormsStorePages, DroppingAScreensSettings) {
    Seed(SixWideOneSquare(), {});
    RunEditor([&](TBDEFormsControl& editor) {
        editor.PageControl1->setCurrentIndex(5);
        CheckScreen(Child<QListWidget>(editor, "LB_DropScreens"), kWide);
        EXPECT_EQ(Child<QLineEdit>(editor, "ED_DropSRC")->text().toStdString(), kWide);
        Click(editor, "BT_SettingsDrop");
        // Checked while the editor is still open, so the deletion cannot depend on closing it.
        for (const auto& key : Keys("FORM.CDS")) EXPECT_EQ(key.second.find(kWide), std::string::npos);
        const auto screens = Lines(Child<QListWidget>(editor, "LB_DropScreens"));
        EXPECT_EQ(std::find(screens.begin(), screens.end(), kWide), screens.end());
    });
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // Six rows are the wide ones of TForm1 to TForm6. The count holds while the test screen is not
    // 1920:1080, since the editor window's own row would then be deleted as well.
    EXPECT_EQ(boxes.Shown()[0].text, std::string(kWide) + "\r\nУдалено 6 записей\r\n");
    // Starting again shows that no copy of the rows kept by the running registry is written back.
    ASSERT_TRUE(Restart());
    for (const auto& key : Keys("FORM.CDS")) EXPECT_EQ(key.second.find(kWide), std::string::npos);
}

// "Удалить" on the management page, by what is checked; the rows are gone from the files when the
// click returns and after the registry starts again.
TEST_F(FormsStorePages, DeletingStoredDescriptions) {
    const std::string wideA = std::string(kWide) + ":NORMAL";
    const std::string squareA = std::string(kSquare) + ":NORMAL";
    // The flags follow the page's controls: all or checked windows, form rows, grid rows, and
    // whether the item is chosen by an Alt click. The expected lists must be in the order of Keys,
    // where 1280 sorts before 1920.
    struct Case {
        const char* name;
        bool all, forms, grids, alt;
        std::vector<std::string> checked;  // InstIDs of TFormA's items checked
        int answer;
        std::vector<std::pair<std::string, std::string>> formsLeft;  // of the seeded ones
        std::vector<std::pair<std::string, std::string>> gridsLeft;
    };
    // Checking the square item of TFormA with grids chosen removes both NORMAL grid rows, although
    // the item names a screen size, and leaves OTHER. With form rows chosen, one checked item
    // removes just that row, while an Alt click on it takes both rows of TFormA.
    const Case cases[] = {
        {"all", true, true, true, false, {}, mrYes, {}, {}},
        {"declined",
         true,
         true,
         true,
         false,
         {},
         mrNo,
         {{"TFormA", squareA}, {"TFormA", wideA}, {"TFormB", wideA}},
         {{"TFormA", "NORMAL"}, {"TFormA", "NORMAL"}, {"TFormA", "OTHER"}, {"TFormB", "NORMAL"}}},
        {"checked form rows",
         false,
         true,
         false,
         false,
         {wideA},
         mrYes,
         {{"TFormA", squareA}, {"TFormB", wideA}},
         {{"TFormA", "NORMAL"}, {"TFormA", "NORMAL"}, {"TFormA", "OTHER"}, {"TFormB", "NORMAL"}}},
        {"grids of a checked instance",
         false,
         false,
         true,
         false,
         {squareA},
         mrYes,
         {{"TFormA", squareA}, {"TFormA", wideA}, {"TFormB", wideA}},
         {{"TFormA", "OTHER"}, {"TFormB", "NORMAL"}}},
        {"alt toggles the class",
         false,
         true,
         false,
         true,
         {squareA},
         mrYes,
         {{"TFormB", wideA}},
         {{"TFormA", "NORMAL"}, {"TFormA", "NORMAL"}, {"TFormA", "OTHER"}, {"TFormB", "NORMAL"}}},
    };
    for (const Case& c : cases) {
        Seed({{"TFormA", wideA}, {"TFormA", squareA}, {"TFormB", wideA}},
             {{"TFormA", "NORMAL"}, {"TFormA", "NORMAL"}, {"TFormA", "OTHER"}, {"TFormB", "NORMAL"}});
        // The answer is set before the editor opens, because the question is asked during the
        // click on btClearDB.
        dialogs.Script({c.answer, false});
        // Drops rows of other classes, such as the one RunEditor's window stores for itself, so
        // the comparison covers the seeded rows alone.
        const auto seeded = [](const std::vector<std::pair<std::string, std::string>>& keys) {
            std::vector<std::pair<std::string, std::string>> mine;
            for (const auto& key : keys)
                if (key.first == "TFormA" || key.first == "TFormB") mine.push_back(key);
            return mine;
        };
        RunEditor([&](TBDEFormsControl& editor) {
            editor.PageControl1->setCurrentIndex(4);
            auto* list = Child<QTreeWidget>(editor, "lvForms");
            EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Экз."));
            Child<QCheckBox>(editor, "cbEForm")->setChecked(c.forms);
            Child<QCheckBox>(editor, "cbEGrid")->setChecked(c.grids);
            Child<QRadioButton>(editor, c.all ? "rbtnAllForms" : "rbtnForm")->setChecked(true);
            for (const std::string& instID : c.checked)
                for (int i = 0; i < list->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* item = list->topLevelItem(i);
                    // Column 0 holds the class and column 1 the InstID; both are compared, since
                    // TFormB has an item with the same InstID as TFormA's wide one.
                    if (item->text(0) != "TFormA" || item->text(1).toStdString() != instID) continue;
                    // The Alt case needs a real mouse event with the modifier, sent to the
                    // viewport because visualItemRect gives viewport coordinates. The other cases
                    // just set the check state.
                    if (c.alt)
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::AltModifier,
                                          list->visualItemRect(item).center());
                    else
                        item->setCheckState(0, Qt::Checked);
                }
            // One click on the square item must have checked both items of TFormA and none of
            // TFormB.
            if (c.alt) {
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    EXPECT_EQ(list->topLevelItem(i)->checkState(0) == Qt::Checked,
                              list->topLevelItem(i)->text(0) == "TFormA");
            }
            Click(editor, "btClearDB");
            EXPECT_EQ(seeded(Keys("FORM.CDS")), c.formsLeft) << c.name;
            EXPECT_EQ(seeded(Keys("GRID.CDS")), c.gridsLeft) << c.name;
        });
        // The list of questions also grows over the cases, so the last one belongs to this click.
        // The declined case asks too, and then keeps its rows.
        const auto asked = dialogs.Asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text,
                  c.all ? "Будут удалены описания всех форм" : "Будут удалены описания отмеченных форм");
        ASSERT_TRUE(Restart());
        EXPECT_EQ(seeded(Keys("FORM.CDS")), c.formsLeft) << c.name;
        EXPECT_EQ(seeded(Keys("GRID.CDS")), c.gridsLeft) << c.name;
        Stop();
        std::filesystem::remove_all(WindDir());
        ASSERT_TRUE(InitFormsControl());
    }
}

// The contents page shows one table at a time over the store's rows; F3 inspects the shown one.
TEST_F(FormsStorePages, ContentsPageShowsOneTable) {
    Seed({{"TFormA", std::string(kWide) + ":NORMAL"}}, {{"TFormA", "NORMAL"}});
    // The first run leaves the editor while the contents page holds the tables open; the checks
    // after it show that closing the editor releases them.
    RunEditor([&](TBDEFormsControl& editor) {
        editor.PageControl1->setCurrentIndex(3);
        EXPECT_TRUE(editor.FormsDB.Active());
        // Closed on this page: the tables close with the editor.
        editor.reject();
    });
    EXPECT_FALSE(FormsControl()->FormsDB.Active());
    EXPECT_FALSE(FormsControl()->GridsDB.Active());
    RunEditor([&](TBDEFormsControl& editor) {
        editor.PageControl1->setCurrentIndex(3);
        EXPECT_TRUE(editor.FormsDB.Active());
        EXPECT_TRUE(editor.GridsDB.Active());
        auto* forms = Child<TDBGrid>(editor, "dbgForms");
        auto* grids = Child<TDBGrid>(editor, "dbgGrids");
        EXPECT_TRUE(forms->isVisible());
        EXPECT_FALSE(grids->isVisible());
        // At least one, because the editor's own window has a form row beside the seeded one. The
        // grid table below holds exactly the seeded row.
        EXPECT_GE(forms->model()->rowCount(), 1);
        Child<QRadioButton>(editor, "rbGrids")->click();
        EXPECT_FALSE(forms->isVisible());
        EXPECT_TRUE(grids->isVisible());
        EXPECT_EQ(grids->model()->rowCount(), 1);
        editor.acRecInfo->trigger();  // F3
        EXPECT_TRUE(RecordInfoShowing());
        RecordInfoManager()->CloseInspector();
        // Leaving the contents page closes both tables, the hidden grid's as well as the shown
        // one's.
        editor.PageControl1->setCurrentIndex(4);
        EXPECT_FALSE(editor.FormsDB.Active());
        EXPECT_FALSE(editor.GridsDB.Active());
    });
}

}  // namespace
