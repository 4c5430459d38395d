// The trading objects and base goods windows over the data module's datasets: the objects'
// filter and lots panel, the chooser without trading objects, the group filter's text, the
// groups' ticks per instance, and the name text of a good without description.
#include "refdata/share/BaseShareList.h"
#include "refdata/share/ShareObjects.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/orders/lists/ListsFixture.h"
#include "ui/controls/DBEdits.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

namespace {

using liststest::ListsTest;

// The caller gets ownership and passes it on to the TSpisList by moving the pointer in.
std::unique_ptr<TSpisData> Group(const char* code, bool ticked) {
    auto group = std::make_unique<TSpisData>();
    group->code = code;
    group->ticked = ticked;
    return group;
}

// Each ticked group adds one LIKE condition, joined by OR. A quote inside a code is doubled, as
// SQL strings need: O'1 becomes '%O''1%'. With all groups ticked, or none, there is no condition
// at all, so unticking the last group shows everything again and not an empty list.
TEST(BaseShareGroupFilter, IsMadeOfTheTickedGroupsUnlessAllOrNoneAreTicked) {
    struct Case {
        std::vector<bool> ticks;
        std::string filter;
    } cases[] = {
        {{true, false, false}, "([c_group] LIKE '%0101%')"},
        {{false, true, true}, "([c_group] LIKE '%0102%') OR ([c_group] LIKE '%O''1%')"},
        {{true, true, true}, ""},
        {{false, false, false}, ""},
    };
    for (const Case& c : cases) {
        TSpisList groups;
        const char* codes[] = {"0101", "0102", "O'1"};
        // Tick and code are paired by position, so the second case ticks 0102 and O'1 and leaves
        // 0101 out.
        for (std::size_t i = 0; i < c.ticks.size(); ++i) groups.push_back(Group(codes[i], c.ticks[i]));
        EXPECT_EQ(BaseShareGroupFilter(groups), c.filter);
    }
}

// The windows here work over the data module's own datasets, which SetUp fills in memory. The spis
// table supplies the names of sections and groups.
class ObjectsTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        if (IsSkipped()) return;
        // Trading objects are switched on for these tests; the chooser test turns the flag off to
        // see the refusal.
        torg->t_object = true;
        TClientDataSet& shares = module->cdsShares;
        // The fields must be defined before CreateDataSet, which builds the empty dataset from
        // them. AddRow gives its values by position, so its lists follow this order.
        for (const FieldSpec& f : std::initializer_list<FieldSpec>{{"session", ftString, 1},
                                                                   {"share", ftString, 24},
                                                                   {"name", ftString, 60},
                                                                   {"mnem", ftString, 20},
                                                                   {"sha_klas", ftString, 1},
                                                                   {"razdel_torg", ftString, 1},
                                                                   {"slot", ftBoolean, 0},
                                                                   {"lots", ftString, 200},
                                                                   {"c_descr", ftString, 200}})
            shares.FieldDefs().Add(f.name, f.type, f.size);
        shares.CreateDataSet();
        // An ordinary instrument of class "t", there to be left out of the objects window.
        AddRow(shares, {"T", "PSH4", "Пшеница", "ПШ4", "t", "n", false, Variant(), "ГОСТ"});
        AddRow(shares, {"T", "OBJ1", "Склад", "СКЛ", "o", "n", false, Variant(), "Склад на 5000 т"});
        AddRow(shares, {"T", "OBJ2", "Элеватор", "ЭЛ", "o", "n", true,
                        "Элеватор\u00A0850000\u00A01\u00A0\u00A0Причал\u00A0300000\u00A01", ""});

        TClientDataSet& bases = module->adoBaseShares;
        for (const FieldSpec& f : std::initializer_list<FieldSpec>{{"c_section", ftString, 4},
                                                                   {"c_group", ftString, 4},
                                                                   {"share", ftString, 14},
                                                                   {"name", ftString, 60},
                                                                   {"c_descr", ftString, 200}})
            bases.FieldDefs().Add(f.name, f.type, f.size);
        bases.CreateDataSet();
        // The spaces around name and description are deliberate: the name text must come out
        // trimmed, as "Пшеница / 4 класс".
        AddRow(bases, {"01", "0101", "DEMOPSH401", " Пшеница ", " 4 класс "});
        AddRow(bases, {"01", "0102", "DEMOYACH01", "Ячмень", ""});
        AddRow(bases, {"02", "0201", "DEMOPODS01", "Подсолнечник", "ГОСТ"});
        AddTable("sys_tab_spis30",
                 {{"spis", ftString, 4}, {"kod", ftString, 8}, {"name", ftString, 60}, {"group", ftString, 4}},
                 {{"CDEP", "0", "Зерновое", ""},
                  {"CGRP", "0101", "Пшеница", ""},
                  {"CGRP", "0102", "Ячмень", ""},
                  {"CGRP", "0201", "Подсолнечник", ""}});
    }
    void TearDown() override {
        // The windows are collected first and held by QPointer because deleting one may destroy
        // another. Its pointer then turns null, and deleting null does nothing.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TTCBaseTableForm*>(w)) windows.emplace_back(w);
        for (const QPointer<QWidget>& w : windows) delete w.data();
        // Comes last, since the windows deleted above still use the data module.
        ListsTest::TearDown();
    }
    // Enter on the chooser's row of the share as soon as its loop runs.
    static void ChooseLater(const char* share) {
        // The chooser blocks in its own event loop, so the key press has to be queued before the
        // chooser is called; the zero timer fires once that loop runs. A string literal must be
        // passed, or another text that lives until then, because the pointer alone is captured.
        QTimer::singleShot(0, [share] {
            auto* form = qobject_cast<TTCBaseTableForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            // Locate makes the share the current row, and Return on the grid then chooses that
            // row.
            ASSERT_TRUE(form->TableDataSet()->Locate("share", Variant(share)));
            QTest::keyClick(form->DBGrid, Qt::Key_Return);
        });
    }
};

TEST_F(ObjectsTest, TheObjectsWindowListsTheObjectsAndShowsTheLotsOfAComplexLot) {
    ShowShareObjects("T", "OBJ2");
    TShareObjectsForm* form = ShareObjectsWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Column(*form->TableDataSet(), "share"), (std::vector<std::string>{"OBJ1", "OBJ2"}));
    // The edit panel with the lots and the description has to be open before its controls are
    // checked.
    form->ShowEditPanel();
    EXPECT_EQ(form->TableDataSet()->FieldByName("share").AsString(), "OBJ2") << "brought up on the object";
    // isVisibleTo asks whether the panel would show if the form did, so the check does not depend
    // on the form being on screen.
    EXPECT_TRUE(form->P_lots->isVisibleTo(form));
    // Each lot becomes three lines and a blank one. The first, with parts Элеватор, 850000 and 1,
    // gives its name, "Цена: 850000" and "Количество: 1".
    EXPECT_EQ(form->DBM_Lots->toPlainText().toStdString(),
              "Элеватор\nЦена: 850000\nКоличество: 1\n\nПричал\nЦена: 300000\nКоличество: 1\n\n");
    EXPECT_TRUE(form->DBC_Slot->isChecked());
    // Moving to another row is enough to refresh the panel: OBJ1 has null lots, so the lots part
    // hides and the tick goes.
    form->TableDataSet()->Locate("share", Variant("OBJ1"));
    EXPECT_FALSE(form->P_lots->isVisibleTo(form)) << "no lots, no panel";
    EXPECT_FALSE(form->DBC_Slot->isChecked());
    EXPECT_EQ(form->DBM_Descr->toPlainText().toStdString(), "Склад на 5000 т");
    // A second call brings up the same window.
    ShowShareObjects("T", "OBJ2");
    EXPECT_EQ(ShareObjectsWindow(), form);
}

TEST_F(ObjectsTest, TheObjectsChooserAnswersTheRowChosenAndNothingWithoutTradingObjects) {
    // Both strings go in as the row to start from and come out as the row chosen.
    std::string session = "T", share = "OBJ1";
    // Must come before the call below, which does not return until a choice is made.
    ChooseLater("OBJ2");
    EXPECT_TRUE(SelectShareObject(session, share));
    EXPECT_EQ(session + share, "TOBJ2");

    // No key press is queued this time: the call must return at once without opening a window, and
    // leave share as it was.
    torg->t_object = false;
    share = "OBJ1";
    EXPECT_FALSE(SelectShareObject(session, share));
    EXPECT_EQ(share, "OBJ1");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing shown";
}

TEST_F(ObjectsTest, TheGroupTicksAreKeptPerInstanceAndFilterTheGoods) {
    // The instance name is what the saved settings go by; this test opens "NORMAL" twice and
    // "SELECT" once.
    auto* normal =
        TTCBaseTableForm::CreateForDataSet<TBaseShareListForm>(nullptr, "", "NORMAL", &module->adoBaseShares, "");
    ASSERT_EQ(normal->Groups().size(), 3u);
    EXPECT_EQ(normal->SortText, "c_section, c_group, share");
    // The groups stand in the order 0101, 0102, 0201, so 0101 alone stays ticked and DEMOPSH401 is
    // its one good. Changing a tick does not filter by itself; ApplyGroupFilter does that, and
    // SaveConfig keeps the ticks for the next window.
    normal->Groups()[1]->ticked = false;
    normal->Groups()[2]->ticked = false;
    normal->ApplyGroupFilter();
    normal->SaveConfig();
    EXPECT_EQ(Column(*normal->TableDataSet(), "share"), std::vector<std::string>{"DEMOPSH401"});
    // The closed window is destroyed later, from the event loop, so events are pumped until the
    // pointer turns null. This way the old window is gone before others open on the same dataset.
    QPointer<QWidget> closing(normal);
    normal->close();
    ASSERT_TRUE(pumpFor(10000, [&] { return closing.isNull(); }));

    auto* select =
        TTCBaseTableForm::CreateForDataSet<TBaseShareListForm>(nullptr, "", "SELECT", &module->adoBaseShares, "");
    EXPECT_TRUE(select->Groups()[1]->ticked) << "another instance, its own ticks";
    delete select;
    auto* again =
        TTCBaseTableForm::CreateForDataSet<TBaseShareListForm>(nullptr, "", "NORMAL", &module->adoBaseShares, "");
    EXPECT_FALSE(again->Groups()[1]->ticked);
    // ApplyGroupFilter is not called for this window: the saved ticks already filter the goods
    // while it is created.
    EXPECT_EQ(Column(*again->TableDataSet(), "share"), std::vector<std::string>{"DEMOPSH401"}) << "the saved filter";
    // "Сброс" ticks every group again.
    again->acTableFilterReset->trigger();
    EXPECT_TRUE(again->Groups()[1]->ticked);
    // With every group ticked there is no condition left, so all three goods are back.
    EXPECT_EQ(Column(*again->TableDataSet(), "share").size(), 3u);
    delete again;
}

TEST_F(ObjectsTest, TheNameTextOfAGoodHasItsDescriptionOnlyWhenThereIsOne) {
    std::string name;
    // The separator goes in only when there is a description to follow it, so "Ячмень" below has
    // no trailing " / ". The name is replaced on each call and not added to.
    EXPECT_TRUE(BaseShareNameDescr("DEMOPSH401", name, " / "));
    EXPECT_EQ(name, "Пшеница / 4 класс");
    EXPECT_TRUE(BaseShareNameDescr("DEMOYACH01", name, " / "));
    EXPECT_EQ(name, "Ячмень");
    // "DEMO" begins all three codes, so the refusal shows that the whole code has to match.
    EXPECT_FALSE(BaseShareNameDescr("DEMO", name, " / "));

    std::string share = "DEMOPODS01";
    ChooseLater("DEMOYACH01");
    // share goes in as the good to start from and comes out as the one chosen; name is built by
    // the same rule as above.
    EXPECT_TRUE(SelectBaseShare(share, name, " / "));
    EXPECT_EQ(share, "DEMOYACH01");
    EXPECT_EQ(name, "Ячмень");
}

}  // namespace
