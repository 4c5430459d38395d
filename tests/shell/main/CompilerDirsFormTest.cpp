// The build-directive dialog: caption, list columns and rows sorted by name, OK closes it.
#include "shell/main/CompilerDirsForm.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/ListViewSort.h"

namespace {

// Checks the dialog twice: built directly, to compare its list with CompilerDirectives(), and
// opened through ShowCompilerDirs(), to go the way a user does. A form fresh from
// CreateCompilerDirsForm() has no rows, so the first test calls FillList() itself. In the second
// the rows must already be there when the form is shown.
class CompilerDirsForm : public uitest::WidgetTest {};

TEST_F(CompilerDirsForm, ListsTheTwentyOneSwitchesSortedByName) {
    std::unique_ptr<TCompilerDirsForm> form(CreateCompilerDirsForm());
    EXPECT_EQ(form->windowTitle().toStdString(), " Compiler directives");
    EXPECT_EQ(form->lvCompDirs->objectName().toStdString(), "lvCompDirs");
    EXPECT_EQ(form->lvCompDirs->topLevelItemCount(), 0);
    form->FillList();
    QTreeWidget* list = form->lvCompDirs;
    ASSERT_EQ(list->topLevelItemCount(), 21);
    EXPECT_EQ(list->columnCount(), 2);
    // The designed widths, widened only where the font's texts need more.
    EXPECT_GE(list->columnWidth(0), 148);
    // The wider of 40 and the header's own hint, exactly: a hint of 31 gives 40, one of 52 gives
    // 52.
    EXPECT_EQ(list->columnWidth(1), std::max(40, list->header()->sectionSizeHint(1)));
    EXPECT_EQ(ListViewHeaderFlags(list, 0), HDF_SORTUP);

    std::vector<std::pair<std::string, std::string>> shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        shown.emplace_back(list->topLevelItem(i)->text(0).toStdString(), list->topLevelItem(i)->text(1).toStdString());
    // A sorted copy is the expectation; pairs compare by name first, and by value only for equal
    // names.
    auto sorted = CompilerDirectives();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shown, sorted);
    EXPECT_EQ(shown.front(), (std::pair<std::string, std::string>{"BBS", "--"}));
    EXPECT_EQ(shown.back(), (std::pair<std::string, std::string>{"ZAVT_XML", "+"}));
    // The source keeps its own order, WIN32 first, so the sorted rows come from the form.
    EXPECT_EQ(CompilerDirectives().front(), (std::pair<std::string, std::string>{"WIN32", "+"}));
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_LT(metrics.horizontalAdvance(list->topLevelItem(i)->text(0)), list->columnWidth(0))
            << "cut: " << shown[static_cast<std::size_t>(i)].first;
}

TEST_F(CompilerDirsForm, ShowCompilerDirsIsModalAndOkClosesIt) {
    int rows = -1;
    std::string ok;
    // Set up before the call below, which opens the form; the click closes it from inside, and
    // what is checked later is copied out first.
    uitest::OnShown<TCompilerDirsForm> watch([&](TCompilerDirsForm* form) {
        rows = form->lvCompDirs->topLevelItemCount();
        ok = form->BT_OK->text().toStdString();
        EXPECT_TRUE(form->isModal());
        QTest::mouseClick(form->BT_OK, Qt::LeftButton);
    });
    ShowCompilerDirs();
    EXPECT_EQ(watch.Shown(), 1);
    EXPECT_EQ(rows, 21);
    EXPECT_EQ(ok, "OK");
}

}  // namespace
