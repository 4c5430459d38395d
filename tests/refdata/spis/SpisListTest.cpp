// The commodity groups with their sections read from the stored reference table, and the
// dialog in which the user ticks them: double click, the sort file, OK and Cancel.
#include "refdata/spis/SpisList.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/session/LocalStoreFixtures.h"
#include "tests/ui/controls/TradeSession.h"

namespace {

// The fixture opens a session over a small reference table and keeps the program's files in a
// temporary folder, so each test starts without a sort file. The tests load the groups into a
// list, hand it to the form with ShowList and read the tree back through Rows. Ticks live in both
// the list and the form, and the form's reach the list only on OK. The sort choice travels between
// forms through the settings file.
class SpisListTest : public TradeSession {
protected:
    void SetUp() override {
        TradeSession::SetUp();
        if (IsSkipped()) return;
        OpenSession();
        // Only CGRP rows become groups and only CDEP rows name sections. The CDEP row "12" repeats
        // a group's code and the REGZ row belongs to another list, so a reader that ignored the
        // list code would show a wrong name or an extra row.
        AddTable("sys_tab_spis30",
                 {{"spis", ftString, 4}, {"kod", ftString, 8}, {"name", ftString, 60}, {"group", ftString, 4}},
                 {{"CDEP", "1", "Зерновое", ""},
                  {"CDEP", "12", "Не отделение группы 12", ""},
                  {"CGRP", "12", "пшеница", ""},
                  {"REGZ", "13", "Не группа", ""},
                  {"CGRP", "31", "Ячмень", ""},
                  {"CGRP", "", "Без кода", ""},
                  {"CGRP", "11", "Овёс", ""},
                  {"CDEP", "М", "Масличное", ""},
                  {"CGRP", "М2", "Рапс", ""}});
    }
    // Gives the rows in displayed order as code plus tick: a ticked "12" reads "12+", and the
    // group without a code is just "+" or "-".
    static std::vector<std::string> Rows(const TSpisListForm& form) {
        std::vector<std::string> rows;
        for (int i = 0; i < form.LV_Spis->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = form.LV_Spis->topLevelItem(i);
            rows.push_back(item->text(0).toStdString() + (item->checkState(0) == Qt::Checked ? "+" : "-"));
        }
        return rows;
    }
    static void WriteSort(const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // form reads it. Each call replaces the whole file.
        std::ofstream(TSpisListForm::SettingsFile()) << "[SORT]\n" << text;
    }

    QTemporaryDir folder;
    // Declared after the folder because it takes the folder's path; members are destroyed in
    // reverse order, so the folder outlives it.
    ProgramIn program{folder.path().toStdString()};
};

TEST_F(SpisListTest, GroupsTakeTheSectionOfTheirFirstCharacterAndComeTicked) {
    TSpisList list;
    list.push_back(std::make_unique<TSpisData>());  // what was there before goes
    LoadSpisGroups(list);
    std::vector<std::string> seen;
    for (const auto& item : list)
        seen.push_back(item->code + "|" + item->name + "|" + item->sectionName + (item->ticked ? "+" : "-"));
    // The list keeps table order. "12" and "11" look up section "1" and "М2" looks up "М", while
    // "31" looks up "3", which no CDEP row has, so its section stays empty.
    EXPECT_EQ(seen, (std::vector<std::string>{"12|пшеница|Зерновое+", "31|Ячмень|+", "|Без кода|+", "11|Овёс|Зерновое+",
                                              "М2|Рапс|Масличное+"}))
        << "a section's code is the group code's first character, a Cyrillic letter as well";
    SetSpisListChecked(list, false);
    EXPECT_FALSE(list[2]->ticked);
    FreeSpisList(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(SpisListTest, ADoubleClickLeavesOneRowTickedAndTickedRowsAreSilver) {
    TSpisList list;
    LoadSpisGroups(list);
    TSpisListForm form;
    form.ShowList(list);
    form.show();
    // Without a sort file the rows go by code ascending, the empty code first, so index 2 is "12".
    QTreeWidgetItem* row = form.LV_Spis->topLevelItem(2);
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport and
    // not to the tree itself.
    const QRect place = form.LV_Spis->visualItemRect(row);
    QTest::mouseDClick(form.LV_Spis->viewport(), Qt::LeftButton, {}, place.center());
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"-", "11-", "12+", "31-", "М2-"}));
    EXPECT_EQ(row->background(1).color(), QColor(192, 192, 192));
    EXPECT_EQ(form.LV_Spis->topLevelItem(1)->background(1).style(), Qt::NoBrush);
    form.LV_Spis->setCurrentItem(row);
    EXPECT_EQ(form.LB_Section->text().toStdString(), "Зерновое");
    form.acSelectAll->trigger();
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"+", "11+", "12+", "31+", "М2+"}));
}

TEST_F(SpisListTest, TheSortFileChoosesTheColumnAndOrderAndTakesTheHeadersChoiceBack) {
    struct Case {
        const char* file;
        std::vector<std::string> rows;
    };
    // Order 1 is ascending and 0 descending. Names compare without regard to letter case: by
    // character codes the lower-case "пшеница" would come after "Ячмень", but here it stands
    // between "Овёс" and "Рапс".
    const Case cases[] = {
        {"Column=5\nOrder=1\n", {"-", "11-", "12-", "31-", "М2-"}},  // no such column: by code
        {"Column=1\nOrder=1\n", {"-", "11-", "12-", "М2-", "31-"}},  // "Без кода", "Овёс", "пшеница", "Рапс", "Ячмень"
        {"Column=0\nOrder=0\n", {"М2-", "31-", "12-", "11-", "-"}},
    };
    TSpisList list;
    LoadSpisGroups(list);
    SetSpisListChecked(list, false);
    for (const Case& c : cases) {
        WriteSort(c.file);
        TSpisListForm form;
        form.ShowList(list);
        EXPECT_EQ(Rows(form), c.rows) << c.file;
    }
    // This form starts from the last case's file, column 0 descending. Choosing another column
    // starts ascending again and does not inherit that order.
    TSpisListForm form;
    form.ShowList(list);
    form.SortBy(1);  // the name column, ascending
    form.SortBy(1);  // flipped: descending
    // Cancel drops ticks but not the sort choice; the next form finds it while this one still
    // exists.
    form.reject();
    TSpisListForm again;
    again.ShowList(list);
    EXPECT_EQ(again.SortColumn(), 1);
    EXPECT_FALSE(again.Ascending());
    EXPECT_EQ(Rows(again), (std::vector<std::string>{"31-", "М2-", "12-", "11-", "-"}));
}

TEST_F(SpisListTest, OkCopiesTheTicksBackAndCancelLeavesThem) {
    for (const bool ok : {false, true}) {
        TSpisList list;
        LoadSpisGroups(list);
        // Queued before the call below because SelectSpisList blocks in the dialog's own event
        // loop, and that loop is what runs this function.
        QMetaObject::invokeMethod(
            qApp,
            [ok] {
                auto* form = qobject_cast<TSpisListForm*>(QApplication::activeModalWidget());
                ASSERT_NE(form, nullptr);
                EXPECT_EQ(form->windowTitle().toStdString(), "Выбор групп товаров");
                form->acSelectNone->trigger();
                if (ok)
                    form->accept();
                else
                    form->reject();
            },
            Qt::QueuedConnection);
        EXPECT_EQ(SelectSpisList("Выбор групп товаров", list), ok);
        // The groups load ticked and the dialog clears them all, so OK must leave false in the
        // list and Cancel the original true.
        for (const auto& item : list) EXPECT_EQ(item->ticked, !ok) << item->code;
    }
}

}  // namespace
