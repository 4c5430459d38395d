// The editor of the table-saving settings: what it shows of "d_cl.INI", the list's additions and
// removals, and "Сохранить", which writes the file and loads the settings again (a table the
// store does not know is gone then).
#include "shell/settings/Tfor_param_sp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "platform/TextCodec.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "shell/settings/TClient_save_TClientDataSet.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Tu_ed1.h"

namespace {

// Each test gets its own temporary program folder, a fresh table store and a settings file on
// disk. The tests then drive the real form through its widgets and judge it by its fields, by the
// file read back and by the log. The store and the file must be in place before a form is shown,
// because showing is what fills the fields. The store knows two tables, of which the file lists
// one, so a test can add a known table or an unknown one.
class ParamSpForm : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // store would still be created for a skipped test.
        if (IsSkipped()) return;
        xran_create(nullptr, nullptr);
        // The store has to exist by now, as the tables are added to it. The settings name them
        // with the prefix, as in TORG.tor_tab_zav.
        for (const char* name : {"tor_tab_zav", "tor_tab_sdel"})
            tuz_database_xran()->AddTable(std::make_shared<Td_table_description>(name, "TORG", "TORG"));
        testsupport::WriteBytes(dir.file("d_cl.INI"),
                                Utf8ToCp1251("[client_save]\r\nclient_work=1\r\nclient_vdat=0\r\nclient_time=90\r\n"
                                             "client_path=d:\\save\r\n[client_save_table]\r\n0=TORG.tor_tab_zav\r\n"));
    }
    void TearDown() override { xran_free(); }
    static std::vector<std::string> Items(const QListWidget* list) {
        std::vector<std::string> items;
        for (int n = 0; n < list->count(); ++n) items.push_back(list->item(n)->text().toStdString());
        return items;
    }

    testsupport::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration and destroyed in reverse.
    ProgramIn program{dir.path().string()};
    LogLines log;
};

TEST_F(ParamSpForm, ShowsTheLoadedSettings) {
    Tfor_param_sp form;
    EXPECT_EQ(form.windowTitle().toStdString(), "for_param_sp");
    // The constructor leaves the path empty; the value arrives with show().
    EXPECT_TRUE(form.ed_client_path->text().isEmpty());
    form.show();
    EXPECT_TRUE(form.ch_client_work->isChecked());
    EXPECT_FALSE(form.ch_client_vdat->isChecked());
    // The file holds the path without a closing backslash, and the field shows it with one.
    EXPECT_EQ(form.ed_client_path->text().toStdString(), "d:\\save\\");
    EXPECT_EQ(form.ed_client_time->text().trimmed().toStdString(), "90");
    EXPECT_EQ(Items(form.client_list), std::vector<std::string>{"TORG.tor_tab_zav"});
    form.close();
}

TEST_F(ParamSpForm, AddIgnoresBlankAndDuplicateAndDeleteRemovesTheSelected) {
    Tfor_param_sp form;
    form.show();
    struct Case {
        const char* typed;
        std::vector<std::string> items;
    };
    // The cases share one form, so their order matters: each expected list starts from what the
    // case before left. The last name is in no store, yet it is added, since the button does not
    // check names against the store.
    const std::vector<Case> cases{
        {"   ", {"TORG.tor_tab_zav"}},
        {"TORG.tor_tab_zav", {"TORG.tor_tab_zav"}},
        {"TORG.tor_tab_sdel", {"TORG.tor_tab_zav", "TORG.tor_tab_sdel"}},
        {"tor_tab_none", {"TORG.tor_tab_zav", "TORG.tor_tab_sdel", "tor_tab_none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        form.ed_client_table->setText(c.typed);
        form.bt_add->click();
        EXPECT_EQ(Items(form.client_list), c.items);
    }
    // With nothing selected, the delete button must leave all three rows.
    form.client_list->clearSelection();
    form.bt_delete->click();
    EXPECT_EQ(form.client_list->count(), 3);
    form.client_list->setCurrentRow(0);
    form.bt_delete->click();
    EXPECT_EQ(Items(form.client_list), (std::vector<std::string>{"TORG.tor_tab_sdel", "tor_tab_none"}));
    form.close();
}

TEST_F(ParamSpForm, SaveWritesTheFileAndAReloadDropsUnknownTables) {
    Tfor_param_sp form;
    form.show();
    // These join the loaded table at positions 1 and 2; the store knows only the first of them.
    for (const char* table : {"TORG.tor_tab_sdel", "TORG.tor_tab_gone"}) {
        form.ed_client_table->setText(table);
        form.bt_add->click();
    }
    form.ch_client_work->setChecked(false);
    form.ed_client_time->SetAsInteger(120);
    form.ed_client_path->setText("e:");
    form.bt_save->click();
    TSDS_MemIniFile ini(ClientSaveIniName());
    EXPECT_EQ(ini.ReadString("client_save", "client_work", ""), "0");
    EXPECT_EQ(ini.ReadString("client_save", "client_time", ""), "120");
    EXPECT_EQ(ini.ReadString("client_save", "client_path", ""), "e:");
    // Keys are positions counted from 0, so the third row is saved under "2", unknown table
    // included.
    EXPECT_EQ(ini.ReadString("client_save_table", "2", ""), "TORG.tor_tab_gone");
    // Saving loads the settings again at once, and that load reports the unknown table exactly
    // once.
    EXPECT_EQ(log.Count("error|TClient_save_TClientDataSet.Load: не найдена таблица  TORG.tor_tab_gone"), 1)
        << log.Dump();
    form.close();
    // Showing the form again refills the list from the loaded settings, so two rows remain
    // although the file had three.
    form.show();
    EXPECT_EQ(Items(form.client_list), (std::vector<std::string>{"TORG.tor_tab_zav", "TORG.tor_tab_sdel"}));
    EXPECT_EQ(form.ed_client_path->text().toStdString(), "e:");
    form.close();
}

TEST_F(ParamSpForm, ShowParamSpMakesOneWindow) {
    Tfor_param_sp* first = ShowParamSp();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    first->close();
    // Closing does not destroy the window: the second call returns the same pointer, and the test
    // deletes it itself.
    EXPECT_EQ(ShowParamSp(), first);
    delete first;
}

}  // namespace
