// The instruments window over a memory table of instruments: its instance names' rows, the
// chooser's answer, the options dialog, the filter dialog's Apply and OK, and the groups of a
// section in the filter dialog.
#include "refdata/share/ShareList.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "refdata/share/ShareListOptions.h"
#include "refdata/share/ShareSelect.h"
#include "tests/orders/lists/ListsFixture.h"
#include "ui/controls/mxSpisComboBox.h"
#include "ui/grid/DBGrid.h"
#include "ui/properties/ListOptionsFrame.h"

namespace {

using liststest::ListsTest;

// Each test opens the window through Open under an instance name and reads its rows through Shown.
// The base class supplies the tables that the window queries.
class ShareListTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked about
        // here before the tables are added.
        if (IsSkipped()) return;
        // The rows differ in what the tests select by: OBJ1 has class "o" and is left out as a
        // trading object, the 000124 row alone is in section "z", and the 000125 row alone has
        // session "A".
        AddTable("tor_tab_share",
                 {{"session", ftString, 1},
                  {"share", ftString, 24},
                  {"name", ftString, 60},
                  {"mnem", ftString, 20},
                  {"sha_klas", ftString, 1},
                  {"razdel_torg", ftString, 1},
                  {"auc_mode", ftString, 1},
                  {"c_section", ftString, 4},
                  {"c_group", ftString, 4},
                  {"kol_sdel", ftInteger},
                  {"c_chag", ftCurrency}},
                 {{"T", "KRD/001/000123/ZV1/MES", "Пшеница", "ПШ-КРД", "t", "n", Variant(), "1", "12", 1, Variant()},
                  {"T", "MSK/001/000124/ZV1/MES", "Ячмень", "ЯЧ-МСК", "t", "z", Variant(), "1", "13", 0, Variant()},
                  {"T", "OBJ1", "Элеватор", "ЭЛ", "o", "n", Variant(), "", "", 0, Variant()},
                  {"A", "KRD/001/000125/ZV1/MES", "Овёс", "ОВ-КРД", "t", "n", Variant(), "2", "21", 0, Variant()}});
        // Group codes start with the code of their section: 12 and 13 belong to section 1, 21 to
        // section 2. The group list test counts on this.
        AddTable("sys_tab_spis30",
                 {{"spis", ftString, 4}, {"kod", ftString, 8}, {"name", ftString, 60}, {"group", ftString, 4}},
                 {{"CDEP", "1", "Зерновое", ""},
                  {"CDEP", "2", "Кормовое", ""},
                  {"CGRP", "12", "Пшеница", ""},
                  {"CGRP", "13", "Ячмень", ""},
                  {"CGRP", "21", "Овёс", ""},
                  {"REGZ", "KRD", "Краснодар", ""}});
    }
    void TearDown() override {
        // The window has to go before the base class takes down what it works on; left to the
        // member's destructor, it would outlive TearDown.
        list.reset();
        ListsTest::TearDown();
    }
    // PostCreateForm gives the window its instance name, which decides the rows and whether
    // choosing is possible. A further call replaces the window, so a reference returned earlier is
    // no longer valid.
    Tfor_ShareList& Open(const std::string& instance) {
        list = std::make_unique<Tfor_ShareList>();
        list->PostCreateForm(instance);
        return *list;
    }
    std::vector<std::string> Shown() {
        // The list is read again first, so filter fields set directly on the window take effect in
        // the rows returned.
        list->frame_List_1_1->HardRefreshExecute();
        return Column(list->frame_List_1_1->clidsCL1, "share");
    }
    // A file that can't be opened gives an empty text, so comparing before and after also works
    // when the file does not exist yet.
    static std::string FileText(const std::string& name) {
        std::ifstream in(name);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::unique_ptr<Tfor_ShareList> list;
};

TEST_F(ShareListTest, EachInstanceListsItsRowsWithoutTradingObjects) {
    Open("NORMAL");
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{"KRD/001/000123/ZV1/MES", "MSK/001/000124/ZV1/MES", "KRD/001/000125/ZV1/MES"}));
    EXPECT_FALSE(list->SelectShare->isEnabled());
    Open("SELECTZ");
    EXPECT_EQ(Shown(), std::vector<std::string>{"MSK/001/000124/ZV1/MES"});
    // Whatever the filter says.
    TShareSelectData all;
    all.active = true;
    all.all[scRegion] = {true, "KRD"};
    // The one row of section z has region MSK, so asking for KRD leaves nothing: the instance's
    // own condition is added to the filter and not replaced by it.
    list->TakeFilter(all, false);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ShareListTest, TheChooserHandsBackTheSessionAndCodeOfItsRow) {
    Open("SELECT");
    list->show();
    TPickerChoice choice;
    // The window writes its answer through this pointer when the action fires, so choice must
    // still exist then.
    list->SetPickerChoice(&choice);
    // This is the one row of session "A". The expected text is that letter followed directly by
    // the share code, so a session taken from another row would show.
    list->frame_List_1_1->clidsCL1.Locate("share", {Variant("KRD/001/000125/ZV1/MES")});
    list->SelectShare->trigger();
    EXPECT_TRUE(choice.chosen);
    EXPECT_EQ(choice.text, "AKRD/001/000125/ZV1/MES");
    EXPECT_FALSE(list->isVisible());
}

TEST_F(ShareListTest, TheOptionsDialogsClearThenCancelLeavesTheSettings) {
    Open("NORMAL");
    list->FilterSession = "T";
    list->FilterMnem = "ПШ";
    // Both conditions must hold: session T alone would also let the MSK row through, and the
    // mnemonic cuts it down to ПШ-КРД.
    EXPECT_EQ(Shown(), std::vector<std::string>{"KRD/001/000123/ZV1/MES"});
    {
        // The dialog takes its starting values from the window it is given. Clear empties the
        // edits alone; the window's fields change when Do_It fires, so Cancel after Clear loses
        // nothing.
        Tfor_ShareListOptions dialog(*list);
        dialog.show();
        EXPECT_EQ(dialog.edSession->text().toStdString(), "T");
        dialog.frameListOptions1->Clear->trigger();
        EXPECT_TRUE(dialog.edMnem->text().isEmpty());
        dialog.frameListOptions1->Cancel->trigger();
    }
    EXPECT_EQ(list->FilterSession, "T");
    EXPECT_EQ(list->FilterMnem, "ПШ");
    {
        Tfor_ShareListOptions dialog(*list);
        dialog.show();
        // Typed in lower case on purpose: it has to find the mnemonic ОВ-КРД, so the search
        // ignores case for Cyrillic too.
        dialog.edMnem->setText(QStringLiteral("ов"));
        dialog.frameListOptions1->Do_It->trigger();
    }
    EXPECT_EQ(list->FilterMnem, "ов");
    // The row sought has session A, and the T still set from the start of the test would hide it.
    list->FilterSession.clear();
    EXPECT_EQ(Shown(), std::vector<std::string>{"KRD/001/000125/ZV1/MES"});
}

TEST_F(ShareListTest, ApplyThenCancelFiltersTheWindowAndLeavesTheFile) {
    Open("NORMAL");
    const std::string file = ShareSelectFileName();
    const std::string before = FileText(file);
    TShareSelectForm form;
    form.Data = list->Filter();
    // OK and Apply hand the same data to the window and differ in the second argument: true also
    // writes the filter file, false changes the window alone.
    form.OnOK = [this](const TShareSelectData& d) { list->TakeFilter(d, true); };
    form.OnApply = [this](const TShareSelectData& d) { list->TakeFilter(d, false); };
    form.DataToControls();
    form.show();
    // Clicks toggle, so this counts on both boxes starting unticked.
    QTest::mouseClick(form.CB_Active, Qt::LeftButton);
    QTest::mouseClick(form.CB_AllShare, Qt::LeftButton);
    QTest::keyClicks(form.ED_AllShare, "124");
    form.acApply->trigger();
    // The goods part of a code has six characters, so "124" must become "000124" before it can
    // match MSK/001/000124/ZV1/MES.
    EXPECT_EQ(form.ED_AllShare->text().toStdString(), "000124") << "padded with zeros to six";
    EXPECT_EQ(Shown(), std::vector<std::string>{"MSK/001/000124/ZV1/MES"});
    form.reject();
    // Equal texts show both that Apply wrote nothing and that leaving the dialog by reject wrote
    // nothing.
    EXPECT_EQ(FileText(file), before);

    // OK writes the file; a mode read back from it as 0 shows "Все".
    TShareSelectForm ok;
    ok.Data = list->Filter();
    ok.OnOK = [this](const TShareSelectData& d) { list->TakeFilter(d, true); };
    // 5 is no known mode. The dialog falls back to RB_All, and 0 is what comes back after OK.
    ok.Data.mode = 5;
    ok.DataToControls();
    EXPECT_TRUE(ok.RB_All->isChecked());
    ok.acOK->trigger();
    TShareSelectData saved;
    LoadShareSelectData(file, saved);
    EXPECT_EQ(saved.mode, 0);
    // The code typed in the first dialog got here through the window's filter, which kept it after
    // Apply although that dialog was cancelled.
    EXPECT_EQ(saved.all[scShare].value, "000124");
}

TEST_F(ShareListTest, TheGroupListFollowsTheChosenSection) {
    TShareSelectForm form;
    form.Data.all[scCGroup].value = "21";
    // Values are set but the criteria stay switched off. Section 1 therefore does not narrow the
    // groups yet, and 12, 13 and 21 are all offered.
    form.Data.all[scCSection].value = "1";
    form.DataToControls();
    form.show();
    TmxSpisComboBox* groups = form.SCB_All[scCGroup];
    EXPECT_EQ(groups->count(), 3);
    EXPECT_EQ(groups->Value(), "21");
    QTest::mouseClick(form.CB_All[scCSection], Qt::LeftButton);
    // Ticking the section leaves 12 and 13. The chosen 21 is not among them, yet it has to be
    // remembered for when the section is unticked.
    EXPECT_EQ(groups->count(), 2) << "the groups of section 1";
    QTest::mouseClick(form.CB_All[scCSection], Qt::LeftButton);
    EXPECT_EQ(groups->count(), 3);
    EXPECT_EQ(groups->Value(), "21") << "the group chosen before is offered again";
    // Ctrl+Delete empties a box.
    groups->setFocus();
    QTest::keyClick(groups, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(groups->Value(), "");
}

}  // namespace
