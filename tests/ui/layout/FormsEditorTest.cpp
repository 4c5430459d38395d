// The layout editor on a live window: the form page moves, recolours and writes the window; the
// grids page changes, moves and writes the columns of a table window's grid; the editor on itself;
// and the edited window going while the editor runs.
#include "tests/ui/layout/FormsEditorSupport.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "platform/AppMessages.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

using namespace layouttest;

// Account windows keep their columns: column editing is off for them and their descendants.
class TAccTraderForm : public TLayoutGridForm {
    Q_OBJECT
};
class TAccTraderChildForm : public TAccTraderForm {
    Q_OBJECT
};

namespace {

using FormsEditor = FormsEditorTest;

bool Received(const TLayoutTestForm& form, MessageId msg) {
    return std::count(form.received.begin(), form.received.end(), msg) > 0;
}

struct BoundsCase {
    const char* width;
    bool moves;
};

// "Установить в форме": the caption always; the bounds only when all four are numbers, and then the
// window has handled the new settings when the click returns.
TEST_F(FormsEditor, ApplyingTheFormPageMovesTheWindowOrBeeps) {
    for (const BoundsCase& c : {BoundsCase{"abc", false}, BoundsCase{"", false}, BoundsCase{" 320 ", true}}) {
        TLayoutTestForm form;
        RegisterSavedAt(form, {10, 20});
        form.setWindowTitle("Окно");
        sounds.clear();
        EXPECT_TRUE(Edit(&form, [&](TBDEFormsControl& editor) {
            EXPECT_EQ(Child<QLabel>(editor, "lbFNameInst")->text(),
                      QStringLiteral("layouttest::TLayoutTestForm, NORMAL"));
            EXPECT_EQ(Child<QLineEdit>(editor, "edFCaption")->text(), QStringLiteral("Окно"));
            EXPECT_EQ(Child<QLineEdit>(editor, "edFLeft")->text(), QStringLiteral("10"));
            EXPECT_EQ(Child<QLineEdit>(editor, "edFWidth")->text(), QStringLiteral("300"));
            Child<QLineEdit>(editor, "edFCaption")->setText(QStringLiteral(" Новое окно "));
            Child<QLineEdit>(editor, "edFLeft")->setText("40");
            Child<QLineEdit>(editor, "edFTop")->setText("30");
            Child<QLineEdit>(editor, "edFWidth")->setText(c.width);
            Child<QLineEdit>(editor, "edFHeight")->setText("210");
            form.received.clear();
            Click(editor, "btApplyForm");
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Новое окно")) << c.width;
            EXPECT_EQ(FormBounds(&form), c.moves ? QRect(40, 30, 320, 210) : QRect(10, 20, 300, 200)) << c.width;
            EXPECT_EQ(Received(form, WM_APP_APPLY_FORM_SETTINGS), c.moves) << c.width;
            EXPECT_EQ(sounds, c.moves ? std::vector<TSound>{} : kMessageBeep) << c.width;
        }));
        EXPECT_FALSE(FormsControl()->Editing);
        ASSERT_TRUE(UnregActiveForm(&form));
    }
}

// "Установить и сохранить" writes the form row: the file holds it when the click returns.
TEST_F(FormsEditor, WritingTheFormPageWritesTheFormsFile) {
    TLayoutTestForm form;
    RegisterSavedAt(form, {10, 20});
    Edit(&form, [&](TBDEFormsControl& editor) {
        Child<QLineEdit>(editor, "edFCaption")->setText(QStringLiteral("Записанное окно"));
        Child<QLineEdit>(editor, "edFLeft")->setText("50");
        Click(editor, "btWriteForm");
        auto file = ReadTable("FORM.CDS");
        ASSERT_TRUE(file->Locate("FormName;InstID", {Variant(std::string("layouttest::TLayoutTestForm")),
                                                     Variant(CurScreenSizeKey() + ":NORMAL")}));
        EXPECT_EQ(file->FieldByName("FrCaption").AsString(), "Записанное окно");
        EXPECT_EQ(file->FieldByName("FrLeft").AsInteger(), 50);
    });
    ASSERT_TRUE(UnregActiveForm(&form));
}

// The background takes only a set colour; a selection colour takes any and shows it.
TEST_F(FormsEditor, ColourChoicesOfTheFormPage) {
    struct Case {
        TColor chosen;
        TColor background;
    };
    for (const Case& c : {Case{0, clBtnFace}, Case{clNone, clBtnFace}, Case{0x00FF00, 0x00FF00}}) {
        TLayoutTestForm form;
        RegisterSavedAt(form, {10, 20});
        ASSERT_EQ(RegActiveFormColorsEx(&form, "NORMAL", TFormColors{5, 6, 7}, TFormColorNames{"a", "b", "c"}), 0);
        Edit(&form, [&](TBDEFormsControl& editor) {
            dialogs.ScriptColor(static_cast<std::uint32_t>(c.chosen));
            Click(editor, "btFColor");
            EXPECT_EQ(FormColor(&form), c.background) << c.chosen;
            Click(editor, "BT_SelColor3");
            EXPECT_EQ(GetFormColor(&form, 3), c.chosen);
            EXPECT_EQ(Child<QWidget>(editor, "SH_SelColor3")->property("BrushColor").toInt(), c.chosen);
            EXPECT_EQ(Child<QWidget>(editor, "SH_SelColor2")->toolTip(), QStringLiteral("b"));
            // The defaults back, shown at once.
            editor.acSetDefFormColors->trigger();
            EXPECT_EQ(GetFormColor(&form, 3), 7);
            EXPECT_EQ(Child<QWidget>(editor, "SH_SelColor3")->property("BrushColor").toInt(), 7);
        });
        ASSERT_TRUE(UnregActiveForm(&form));
    }
}

// A selection colour that is not set (0, clNone, -1) shows as an empty swatch, not as black; a set
// one fills its swatch.
TEST_F(FormsEditor, UnsetSelectionColoursShowEmptySwatches) {
    TLayoutTestForm form;
    RegisterSavedAt(form, {10, 20});
    ASSERT_EQ(RegActiveFormColorsEx(&form, "NORMAL", TFormColors{}, TFormColorNames{}), 0);
    SetFormColors(&form, TFormColors{0, clNone, -1, clRed, clBlue});
    Edit(&form, [&](TBDEFormsControl& editor) {
        // Away from the outline and the diagonal of an empty swatch.
        const auto inside = [&](const char* name) {
            QWidget* shape = Child<QWidget>(editor, name);
            const QImage image = shape->grab().toImage();
            return QColor(image.pixel(image.width() / 4, image.height() / 4));
        };
        const QColor background = Child<QWidget>(editor, "SH_SelColor1")->palette().color(QPalette::Window);
        for (const char* name : {"SH_SelColor1", "SH_SelColor2", "SH_SelColor3", "SH_SelColor6", "SH_SelColorA"}) {
            EXPECT_EQ(inside(name), background) << name;
            EXPECT_NE(inside(name), QColor(Qt::black)) << name;
        }
        EXPECT_EQ(inside("SH_SelColor4"), QColor(Qt::red));
        EXPECT_EQ(inside("SH_SelColor5"), QColor(Qt::blue));
    });
    ASSERT_TRUE(UnregActiveForm(&form));
}

// The grid page lists the window's grid keys, and a line's column comes into the controls; what is
// applied reaches the live grid, and the window has been told with the grid when the click returns.
TEST_F(FormsEditor, ApplyingAColumnChangesTheLiveGrid) {
    for (const char* width : {"123", "abc"}) {
        TEditedTableForm* form = OpenTable(std::string("APPLY") + width);
        QWidget* told = nullptr;
        QObject::connect(form->acAppFCApplyGrid, &QAction::triggered, form,
                         [&] { told = reinterpret_cast<QWidget*>(form->acAppFCApplyGrid->data().toULongLong()); });
        sounds.clear();
        Edit(form, [&](TBDEFormsControl& editor) {
            editor.PageControl1->setCurrentIndex(1);
            QComboBox* grids = Child<QComboBox>(editor, "cbGridsList");
            EXPECT_GE(grids->findText(":DBGrid"), 0);
            grids->setCurrentIndex(grids->findText(":DBGrid"));
            editor.cbGridsListChange();
            auto* list = Child<QListWidget>(editor, "lbColsList");
            EXPECT_EQ(Lines(list), (std::vector<std::string>{" => share", " => klas", " => lot", " => name"}));
            EXPECT_TRUE(Child<QPushButton>(editor, "btApplyGrid")->isEnabled());
            ClickLine(editor, 1);
            EXPECT_EQ(Child<QComboBox>(editor, "cbFieldName")->currentText(), QStringLiteral("klas"));
            EXPECT_EQ(Child<QLineEdit>(editor, "lbColWidth")->text(),
                      QString::number(form->DBGrid->Columns().Items(1)->Width()));
            EXPECT_FALSE(form->DBGrid->Columns().Items(1)->WidthGiven());
            Child<QComboBox>(editor, "cbFieldName")->setCurrentText("name");
            Child<QComboBox>(editor, "cbColAlign")->setCurrentIndex(2);
            Child<QComboBox>(editor, "cbColTitAlign")->setCurrentIndex(1);
            Child<QLineEdit>(editor, "edTitCaption")->setText(QStringLiteral("Имя"));
            Child<QLineEdit>(editor, "lbColWidth")->setText(width);
            told = nullptr;
            Click(editor, "btApplyGrid");
            const TColumn& column = *form->DBGrid->Columns().Items(1);
            EXPECT_EQ(column.FieldName(), "name");
            EXPECT_EQ(column.Alignment(), taCenter);
            EXPECT_EQ(column.Title().Alignment(), taRightJustify);
            EXPECT_EQ(column.Title().Caption(), "Имя");
            // A text that is no number leaves the column without a width given: it is as wide as
            // its new field asks.
            EXPECT_EQ(column.WidthGiven(), std::string(width) == "123");
            EXPECT_EQ(column.Width(),
                      std::string(width) == "123" ? 123 : form->DBGrid->horizontalHeader()->sectionSize(1));
            EXPECT_EQ(sounds, std::string(width) == "123" ? std::vector<TSound>{} : kMessageBeep);
            EXPECT_EQ(list->item(1)->text(), QStringLiteral("Имя => name"));
            EXPECT_EQ(told, form->DBGrid);
        });
    }
}

// "Установить и сохранить" of the grid page writes the grid rows at once, and the window opened
// again shows the columns as they were written.
TEST_F(FormsEditor, WrittenColumnsComeBackInAReopenedWindow) {
    TEditedTableForm* form = OpenTable("WRITTEN");
    Edit(form, [&](TBDEFormsControl& editor) {
        editor.PageControl1->setCurrentIndex(1);
        ClickLine(editor, 0);
        Child<QLineEdit>(editor, "edTitCaption")->setText(QStringLiteral("Код"));
        Child<QLineEdit>(editor, "lbColWidth")->setText("77");
        Click(editor, "btWriteGrid");
        auto file = ReadTable("GRID.CDS");
        ASSERT_TRUE(file->Locate("FormName;InstID;GridName;ColFldName",
                                 {Variant(std::string("layouttest::TEditedTableForm")), Variant(std::string("WRITTEN")),
                                  Variant(std::string(":DBGrid")), Variant(std::string("share"))}));
        EXPECT_EQ(file->FieldByName("CTitCapt").AsString(), "Код");
        EXPECT_EQ(file->FieldByName("ColWidth").AsInteger(), 77);
    });
    delete form;
    TEditedTableForm* again = OpenTable("WRITTEN");
    ASSERT_GE(again->DBGrid->Columns().Count(), 1);
    EXPECT_EQ(again->DBGrid->Columns().Items(0)->Title().Caption(), "Код");
    EXPECT_EQ(again->DBGrid->Columns().Items(0)->Width(), 77);
}

// Columns without a width given are written as wide as they were shown, and come back so in the
// window opened again.
TEST_F(FormsEditor, ColumnsComeBackAsWideAsTheyWereShown) {
    TEditedTableForm* form = OpenTable("REOPENED");
    std::vector<int> shown;
    for (int c = 0; c < form->DBGrid->Columns().Count(); ++c)
        shown.push_back(form->DBGrid->horizontalHeader()->sectionSize(c));
    delete form;
    TEditedTableForm* again = OpenTable("REOPENED");
    std::vector<int> back;
    for (int c = 0; c < again->DBGrid->Columns().Count(); ++c)
        back.push_back(again->DBGrid->horizontalHeader()->sectionSize(c));
    EXPECT_EQ(back, shown);
}

// Dragging a line of the column list onto another moves the column there, the ones between one
// place toward where it came from; a line dropped onto itself changes nothing.
TEST_F(FormsEditor, DraggingAColumnLineMovesTheColumn) {
    struct Case {
        int from, to;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {0, 3, {"klas", "lot", "name", "share"}},
        {2, 2, {"share", "klas", "lot", "name"}},
        {3, 1, {"share", "name", "klas", "lot"}},
    };
    for (const Case& c : cases) {
        TEditedTableForm* form = OpenTable("DRAG" + std::to_string(c.from) + std::to_string(c.to));
        Edit(form, [&](TBDEFormsControl& editor) {
            editor.PageControl1->setCurrentIndex(1);
            auto* list = Child<QListWidget>(editor, "lbColsList");
            QWidget* area = list->viewport();
            const QPoint from = list->visualItemRect(list->item(c.from)).center();
            const QPoint to = list->visualItemRect(list->item(c.to)).center();
            QTest::mousePress(area, Qt::LeftButton, {}, from);
            EXPECT_EQ(editor.DragFrom, c.from);
            QTest::mouseMove(area, to);
            QTest::mouseRelease(area, Qt::LeftButton, {}, to);
            EXPECT_EQ(Fields(*form->DBGrid), c.fields) << c.from << ">" << c.to;
            std::vector<std::string> lines;
            for (const std::string& field : c.fields) lines.push_back(" => " + field);
            EXPECT_EQ(Lines(list), lines);
            EXPECT_EQ(list->currentRow(), c.to);
            EXPECT_EQ(editor.DragFrom, -1);
        });
    }
}

// The four commands of the column list's menu.
TEST_F(FormsEditor, ColumnMenuCommands) {
    struct Case {
        const char* name;
        std::vector<const char*> commands;
        int line;  // selected before the last command
        std::vector<std::string> lines;
        int selected;
    };
    const Case cases[] = {
        {"add", {"mnAddCol"}, 0, {" => share", " => klas", " => lot", " => name", "<Новая>"}, 4},
        {"delete the last", {"mnDelCol"}, 3, {" => share", " => klas", " => lot"}, 2},
        {"delete the second", {"mnDelCol"}, 1, {" => share", " => lot", " => name"}, 1},
        {"delete all", {"mnDelAllCols"}, 0, {""}, -1},
        {"add into the empty one", {"mnDelAllCols", "mnAddCol"}, 0, {"<Новая>"}, 0},
        {"delete the only one", {"mnDelAllCols", "mnAddCol", "mnDelCol"}, 0, {""}, 0},
        {"add all", {"mnDelAllCols", "mnAddAllCols"}, 0, {" => share", " => klas", " => lot", " => name"}, 0},
    };
    for (const Case& c : cases) {
        TEditedTableForm* form = OpenTable(std::string("MENU") + std::to_string(&c - cases));
        Edit(form, [&](TBDEFormsControl& editor) {
            editor.PageControl1->setCurrentIndex(1);
            auto* list = Child<QListWidget>(editor, "lbColsList");
            for (std::size_t i = 0; i < c.commands.size(); ++i) {
                if (i + 1 == c.commands.size() && c.line < list->count()) ClickLine(editor, c.line);
                editor.findChild<QAction*>(c.commands[i])->trigger();
            }
            EXPECT_EQ(Lines(list), c.lines) << c.name;
            EXPECT_EQ(list->currentRow(), c.selected) << c.name;
            // The chosen line's field is the one chosen.
            const TColumn* chosen = form->DBGrid->Columns().Items(c.selected);
            EXPECT_EQ(Child<QComboBox>(editor, "cbFieldName")->currentText().toStdString(),
                      chosen ? chosen->FieldName() : std::string())
                << c.name;
            EXPECT_EQ(form->DBGrid->Columns().Count(), static_cast<int>(c.lines.size())) << c.name;
        });
    }
}

// Font and colour commands need a grid with columns: without, they sound the double beep.
TEST_F(FormsEditor, ColumnLookCommandsWithoutAGridBeepTwice) {
    TLayoutTestForm form;
    RegisterSavedAt(form, {10, 20});
    Edit(&form, [&](TBDEFormsControl& editor) {
        editor.PageControl1->setCurrentIndex(1);
        for (const char* button : {"btColFontSel", "btTitFontSel", "btColColor", "btCoTitlColor"}) {
            sounds.clear();
            Click(editor, button);
            EXPECT_EQ(sounds, kDoubleBeep) << button;
        }
    });
    EXPECT_TRUE(dialogs.FontsOffered().empty());
    EXPECT_TRUE(dialogs.ColorsOffered().empty());
    ASSERT_TRUE(UnregActiveForm(&form));
}

// The colour dialog gets the last two columns' colours as its first custom colours, the newest
// pair in front; fonts are offered as the column has them and take the choice.
TEST_F(FormsEditor, ColumnColoursKeepATwoDeepHistory) {
    TEditedTableForm* form = OpenTable();
    TColumn& column = *form->DBGrid->Columns().Items(0);
    Edit(form, [&](TBDEFormsControl& editor) {
        editor.PageControl1->setCurrentIndex(1);
        ClickLine(editor, 0);
        dialogs.ScriptColor(0x0000FF);
        Click(editor, "btColColor");
        EXPECT_EQ(column.Color(), 0x0000FF);
        dialogs.ScriptColor(0x00FF00);
        Click(editor, "btCoTitlColor");
        EXPECT_EQ(column.Title().Color(), 0x00FF00);
        dialogs.ScriptColor(clNone);
        Click(editor, "btColColor");
        EXPECT_EQ(column.Color(), 0x0000FF);  // not set: ignored
        dialogs.ScriptFont(TFontChoice{"DejaVu Serif", 11, fsBold | fsItalic, 0x808080});
        Click(editor, "btColFontSel");
    });
    const auto offered = dialogs.CustomColorsOffered();
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0], (std::vector<std::string>{"ColorB=FF000005", "ColorA=FF00000F"}));
    EXPECT_EQ(offered[1],
              (std::vector<std::string>{"ColorB=000000FF", "ColorA=FF00000F", "ColorD=FF000005", "ColorC=FF00000F"}));
    EXPECT_EQ(offered[2],
              (std::vector<std::string>{"ColorB=000000FF", "ColorA=0000FF00", "ColorD=000000FF", "ColorC=FF00000F"}));
    EXPECT_EQ(column.Font().Name, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(column.Font().Size, 11);
    EXPECT_EQ(column.Font().Style, fsBold | fsItalic);
}

// The account windows, and windows derived from them, get no column editing; others do.
TEST_F(FormsEditor, AccountWindowsKeepTheirColumns) {
    TLayoutGridForm plain;
    TAccTraderForm account;
    TAccTraderChildForm derived;
    for (auto [form, editable] :
         {std::pair<TLayoutTestForm*, bool>{&account, false}, {&plain, true}, {&derived, false}}) {
        RegisterSavedAt(*form, {10, 20});
        Edit(form, [&, editable = editable](TBDEFormsControl& editor) {
            for (const char* item : {"mnAddCol", "mnDelCol", "mnDelAllCols", "mnAddAllCols"})
                EXPECT_EQ(editor.findChild<QAction*>(item)->isEnabled(), editable) << item;
            EXPECT_EQ(Child<QComboBox>(editor, "cbFieldName")->isEnabled(), editable);
        });
    }
}

// With only the editor registered, it opens on its own layout after the self-editing warning;
// "Настройка формы..." in its own menu while it runs warns again and leaves it running.
TEST_F(FormsEditor, TheEditorEditsItself) {
    TBDEFormsControl* self = FormsControl();
    ASSERT_EQ(ActiveFormList()->FormCount, 1);
    const std::string warning = "Форма переходит в состояние саморедактирования.\r\nБудьте внимательны.";
    Edit(self, [&](TBDEFormsControl& editor) {
        EXPECT_EQ(Child<QLabel>(editor, "lbFNameInst")->text(), QStringLiteral("TBDEFormsControl, Inst0001"));
        ASSERT_EQ(boxes.Shown().size(), 1u);
        editor.PageControl1->setCurrentIndex(2);
        ASSERT_TRUE(PostMessage(editor.Handle(), WM_SYSCOMMAND, SC_SETUPFORM, 0));
        EXPECT_TRUE(pumpFor(10000, [&] { return boxes.Shown().size() == 2; }));
        EXPECT_TRUE(editor.isVisible());
        EXPECT_TRUE(editor.Editing);
        EXPECT_EQ(editor.PageControl1->currentIndex(), 0);
    });
    EXPECT_FALSE(self->Editing);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, warning);
        EXPECT_EQ(box.caption, "Управление визуальными формами");
        EXPECT_EQ(box.type, MB_ICONWARNING);
    }
}

// The active forms page lists every registered window with its bounds.
TEST_F(FormsEditor, ActiveFormsListTheRegisteredWindows) {
    TLayoutTestForm form;
    RegisterSavedAt(form, {10, 20});
    Edit(&form, [&](TBDEFormsControl& editor) {
        auto* list = Child<QListWidget>(editor, "lbActFormList");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(1)->text(),
                  QStringLiteral("\"layouttest::TLayoutTestForm, NORMAL\" ==> LTWH (10, 20, 300, 200)"));
        EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("\"TBDEFormsControl, Inst0001\" ==> LTWH (")));
        EXPECT_TRUE(Child<QLabel>(editor, "lblScreen")->text().startsWith(QStringLiteral("Экран: ")));
    });
}

// The edited window going while the editor runs closes the editor: a window deleted outright, a
// table window closing itself, the program's end, and the registry stopped from inside the run.
TEST_F(FormsEditor, TheEditorClosesWhenItsWindowGoes) {
    {
        auto* form = new TLayoutTestForm;
        RegisterSavedAt(*form, {10, 20});
        EXPECT_TRUE(Edit(form, [&](TBDEFormsControl& editor) {
            editor.PageControl1->setCurrentIndex(1);
            delete form;
            EXPECT_FALSE(editor.isVisible());
            Child<QPushButton>(editor, "btApplyForm")->click();  // nothing left to apply to
        }));
        EXPECT_FALSE(FormsControl()->Editing);
    }
    {
        TEditedTableForm* form = OpenTable();
        QPointer<TEditedTableForm> watched(form);
        // The window's deletion comes from the editor's own loop.
        EXPECT_TRUE(Edit(
            form,
            [&](TBDEFormsControl& editor) {
                editor.PageControl1->setCurrentIndex(1);
                form->close();
            },
            false));
        EXPECT_TRUE(watched.isNull());
        EXPECT_FALSE(FormsControl()->Editing);
        EXPECT_EQ(ActiveFormList()->EditForm, nullptr);
        EXPECT_EQ(ActiveFormList()->EditGrid, nullptr);
    }
    {
        TLayoutTestForm form;
        RegisterSavedAt(form, {10, 20});
        EXPECT_TRUE(Edit(
            &form, [&](TBDEFormsControl&) { SetApplicationTerminated(true); }, false));
        SetApplicationTerminated(false);
        EXPECT_FALSE(FormsControl()->Editing);
        EXPECT_TRUE(Edit(
            &form, [&](TBDEFormsControl&) { ASSERT_TRUE(TermFormsControl()); }, false));
        EXPECT_EQ(FormsControl(), nullptr);
    }
}

}  // namespace

#include "FormsEditorTest.moc"
