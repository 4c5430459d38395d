// The filter and locate dialogs over table windows of one class: one dialog per window class,
// rebinding to a second window (the first then leaves the dialog alone), presets built from the
// definitions, reset, values kept over closing and reopening, and the status line's colours.
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <fstream>
#include <sstream>

#include "tests/ui/grid/TableFormFixture.h"
#include "ui/controls/VclColors.h"
#include "ui/properties/mxPropList.h"

namespace tabletest {
namespace {

// A file that cannot be opened reads as an empty string, because nothing is inserted into the
// text. The preset test below relies on this: its check for an empty file also passes while the
// file does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

QColor StatusColour(const TTCTablePropsForm* dialog) { return dialog->ED_Status->palette().color(QPalette::Text); }

using TableDialogs = TableFormTest;

TEST_F(TableDialogs, OneWindowGetsItsDialogBackAndASecondWindowTakesIt) {
    TShareTableForm* first = Open();
    TTCTableFilterForm* dialog = ShowFilterDialog(first, false);
    EXPECT_EQ(ShowFilterDialog(first, false), dialog);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Фильтр записей [ Инструменты ]");
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(first->BoundFilterForm(), dialog);

    TShareTableForm* second = Open("[klas] = 'c'");
    EXPECT_EQ(ShowFilterDialog(second, false), dialog);
    EXPECT_EQ(dialog->TableForm, second);
    EXPECT_EQ(first->BoundFilterForm(), nullptr);
    EXPECT_EQ(second->BoundFilterForm(), dialog);

    // The first window neither reuses nor closes the dialog that serves the second now.
    Type(dialog->PE_Fields, 1, "S3");
    // Row 1 is the share field. "S3" occurs in S30 to S36 but not in S03, and class c holds the
    // numbers divisible by 3, which leaves S30, S33 and S36. The first window still counts all 36
    // rows, so the typing reached the second window alone.
    EXPECT_EQ(Counter(second), "3 (*)");
    EXPECT_EQ(Counter(first), "36");
    // The pointer turns null if the dialog is destroyed, so the test stops at the check after
    // Close(first) instead of using a deleted dialog.
    QPointer<TTCTableFilterForm> watched(dialog);
    Close(first);
    ASSERT_FALSE(watched.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->TableForm, second);
    Close(dialog);
    EXPECT_EQ(second->FilterForm, nullptr);
    // Closing the dialog has copied its values back into the window's own list, which outlives the
    // dialog.
    EXPECT_EQ(second->FilterProps->Items(1)->GetAsString(), "S3");
}

TEST_F(TableDialogs, ClosingTheWindowFirstClosesItsDialogsWithoutCopyingBack) {
    TShareTableForm* form = Open();
    QPointer<TTCTableFilterForm> filter(ShowFilterDialog(form, false));
    QPointer<TTCTableLocateForm> locate(ShowLocateDialog(form));
    Close(form);
    // Close() waits for the table window alone, so the deletion of the two dialogs is awaited
    // here, for ten seconds at most.
    pumpFor(10000, [&] { return filter.isNull() && locate.isNull(); });
    EXPECT_TRUE(filter.isNull());
    EXPECT_TRUE(locate.isNull());
}

TEST_F(TableDialogs, EmptyPresetsAreBuiltFromTheDefinitionsAndWrittenAtOnce) {
    TShareTableForm* form = Open();
    ASSERT_TRUE(ReadFile(PresetFile("Filter")).empty());
    TTCTableFilterForm* filter = ShowFilterDialog(form, false);
    EXPECT_EQ(filter->PE_Fields->Count(), 2);
    // The dialog is still open, so the presets were written when it was shown, not when it closed.
    EXPECT_NE(ReadFile(PresetFile("Filter")).find("klas"), std::string::npos);
    TTCTableLocateForm* locate = ShowLocateDialog(form);
    EXPECT_EQ(locate->PE_Fields->Count(), 2);
    EXPECT_NE(ReadFile(PresetFile("Locate")).find("share"), std::string::npos);
    EXPECT_TRUE(filter->acSetDefaults->isEnabled());
}

TEST_F(TableDialogs, FilterResetEmptiesTheValuesAndTheUserPart) {
    TShareTableForm* form = Open("[lot] = 1");
    TTCTableFilterForm* dialog = ShowFilterDialog(form, false);
    Type(dialog->PE_Fields, 0, "a");
    // Lot 1 falls on the numbers 1, 5, 9 and so on up to 33, nine rows. Class a recurs after 3
    // rows and lot 1 after 4, so both meet at 1, 13 and 25.
    EXPECT_EQ(Counter(form), "3 (*)");
    EXPECT_EQ(dialog->ED_Status->text().toStdString(), "([klas] LIKE '%a%')");
    dialog->BT_Reset->click();
    EXPECT_EQ(dialog->PE_Fields->List().Items(0)->GetAsString(), "");
    EXPECT_EQ(form->CurrentFilter(), "[lot] = 1");
    EXPECT_EQ(Counter(form), "9");
}

TEST_F(TableDialogs, ARefusedFilterShowsRedAndKeepsTheBase) {
    TShareTableForm* form = Open("[klas] = 'b'");
    // The store has no field "gone", so a condition on it cannot be applied. The definitions are
    // replaced before the dialog opens, and acSetDefaults then builds its rows from them.
    form->FilterDefs = "Поле; gone; pkString; ";
    TTCTableFilterForm* dialog = ShowFilterDialog(form, false);
    dialog->acSetDefaults->trigger();
    Type(dialog->PE_Fields, 0, "x");
    EXPECT_EQ(StatusColour(dialog), ColorToQColor(clRed));
    EXPECT_EQ(form->TableDataSet()->Filter(), "[klas] = 'b'");
    EXPECT_EQ(Counter(form), "12");
}

TEST_F(TableDialogs, LocateShowsTheAppliedTextInTheColourOfItsOutcome) {
    TShareTableForm* form = Open("[klas] = 'a'");
    TTCTableLocateForm* dialog = ShowLocateDialog(form);
    const QColor windowText = QApplication::palette().color(QPalette::Text);
    // The spy starts after the dialog has opened, so it counts resets caused by the searches below
    // and not those of opening.
    QSignalSpy resets(&form->DBGrid->Model(), &QAbstractItemModel::modelReset);
    Type(dialog->PE_Fields, 0, "S22");
    EXPECT_EQ(Share(form), "S22");
    // The locate status includes the base filter joined by AND, while the filter dialog shows the
    // user's part alone.
    EXPECT_EQ(dialog->ED_Status->text().toStdString(), "([klas] = 'a') AND (([share] LIKE '%S22%'))");
    EXPECT_EQ(StatusColour(dialog), windowText);
    Type(dialog->PE_Fields, 0, "S23");  // class b: not in the view
    EXPECT_EQ(Share(form), "S22");
    EXPECT_EQ(StatusColour(dialog), ColorToQColor(clSilver));
    EXPECT_EQ(form->TableDataSet()->Filter(), "[klas] = 'a'");
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(TableDialogs, LocateResetBringsTheSavedValuesBack) {
    TShareTableForm* form = Open();
    TmxPropList preset;
    preset.LoadFromText("Инструмент; share; pkString; S10", true);
    // The preset must be on disk before the dialog is shown, because opening it loads the saved
    // value and at once moves the cursor to S10.
    preset.SaveToFile(PresetFile("Locate"));
    TTCTableLocateForm* dialog = ShowLocateDialog(form);
    EXPECT_EQ(Share(form), "S10");
    Type(dialog->PE_Fields, 0, "S2");
    // S02 does not contain "S2", so S20 is the first match in row order.
    EXPECT_EQ(Share(form), "S20");
    dialog->acReset->trigger();
    EXPECT_EQ(dialog->PE_Fields->List().Items(0)->GetAsString(), "S10");
    EXPECT_EQ(Share(form), "S10");
}

TEST_F(TableDialogs, TypedValuesOutliveTheDialogButNotTheWindow) {
    TShareTableForm* form = Open();
    TTCTableFilterForm* dialog = ShowFilterDialog(form, false);
    Type(dialog->PE_Fields, 0, "c");
    Close(dialog);
    dialog = ShowFilterDialog(form, false);
    EXPECT_EQ(dialog->PE_Fields->List().Items(0)->GetAsString(), "c");
    Close(dialog);
    Close(form);

    form = Open();
    dialog = ShowFilterDialog(form, false);
    EXPECT_EQ(dialog->PE_Fields->List().Items(0)->GetAsString(), "");
}

}  // namespace
}  // namespace tabletest
