/*
 * Runs the list frame against a small store in memory: a table of five deals, a table describing
 * its indexes and a data module with the list of own instruments. A test window plays the frame's
 * owner, giving it a class name and a selection. The frame turns these into a filter when it is
 * refreshed, and its options dialog writes back into the same selection. The store, the tables and
 * the module must be in place before a frame opens its table, so SetUp builds them in that order.
 */
#include "ui/properties/ListFrame1.h"

#include <QAction>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/properties/ListOptionsDialogs.h"
#include "ui/properties/ListOptionsFrame.h"

namespace {

// The two instruments the deals are spread over; the expected record counts below depend on which
// rows carry which.
const char* const kS1 = "MSK-001-PSHEN1-Z01-U01";
const char* const kS2 = "MSK-001-PSHEN2-Z01-U01";

// A list window as the frame sees it: a class name and a selection.
class TestList : public QWidget, public TListFrameOwner {
public:
    explicit TestList(std::string listClass) : listClass_(std::move(listClass)) {
        auto* column = new QVBoxLayout(this);
        frame = new Tframe_List_1(this);
        column->addWidget(frame);
    }
    std::string ListClassName() const override { return listClass_; }
    // Returned by reference, so what the options dialog accepts lands in the member that the tests
    // read.
    TListSelection& ListSelection() override { return selection; }
    QWidget* ListWindow() override { return this; }

    TListSelection selection;
    Tframe_List_1* frame = nullptr;

private:
    std::string listClass_;
};

class ListFrame : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        xran_create([](const TStoreEvent&) {}, nullptr);
        // Set before the index table is added, which is registered under the same "SYS".
        tuz_database_xran()->systemWservis = "SYS";
        auto indexes = MemoryTable(
            "desc_tab_table_index",
            {{"servis", ftString, 20}, {"ntable", ftString, 40}, {"name", ftString, 40}, {"kod", ftString, 40}}, "SYS",
            "SYS_TABL");
        // Each row ties a readable index name to a field of the deals table; IndexList shows this
        // one as "По номеру [nom]".
        AddRow(*indexes->memoryTable, {"TOR", "tor_tab_sdel", "По номеру", "nom"});
        AddRow(*indexes->memoryTable, {"TOR", "tor_tab_sdel", "По товару", "share"});
        ActivateWithKey(*indexes, "");
        tuz_database_xran()->AddTable(indexes);
        deals = MemoryTable("tor_tab_sdel", {{"nom", ftInteger}, {"session", ftString, 1}, {"share", ftString, 30}},
                            "W", "TOR");
        int nom = 0;
        // Deals are numbered from 1: 1 is A with the first instrument, 2 is B with the first, 3 is
        // A with the second, 4 is the star row and 5 is B with the second.
        for (auto [session, share] : std::vector<std::pair<const char*, const char*>>{
                 {"A", kS1}, {"B", kS1}, {"A", kS2}, {"*", "*"}, {"B", kS2}})
            AddRow(*deals->memoryTable, {++nom, session, share});
        ActivateWithKey(*deals, "");
        tuz_database_xran()->AddTable(deals);
        module = std::make_unique<TdatmodTorgClient>();
        module->cdsOwnShareList.FieldDefs().Add("Session", ftString, 1);
        module->cdsOwnShareList.FieldDefs().Add("Share", ftString, 30);
        module->cdsOwnShareList.CreateDataSet();
        // The own list starts with one entry, which matches deal 3.
        AddRow(module->cdsOwnShareList, {"A", kS2});
        set_torg_data_module(module.get());
    }
    void TearDown() override {
        // The global pointer is cleared before the module dies, so nothing can reach a destroyed
        // module through it. The store is freed after its users.
        set_torg_data_module(nullptr);
        module.reset();
        xran_free();
    }

    std::unique_ptr<TestList> List(const std::string& listClass) {
        auto list = std::make_unique<TestList>(listClass);
        // Constructing the frame is not enough: this call names the table, and the cursor is open
        // afterwards.
        list->frame->PostCreateForm("NORMAL", "tor_tab_sdel", "W");
        return list;
    }

    LogLines log;
    std::shared_ptr<Td_table_description> deals;
    std::unique_ptr<TdatmodTorgClient> module;
};

// The counts follow from the five deals. Own instruments give deals 3 and 4. The session "Bx"
// counts as B, so the first instrument gives deals 2 and 4, and without a session just the star
// row is left.
TEST_F(ListFrame, TheOwnersSelectionFiltersTheRecords) {
    const struct Case {
        const char* name;
        const char* listClass;
        std::uint8_t mode;
        const char* session;
        const char* share;
        int rows;
    } cases[] = {
        {"all", "Tfor_SdelsList", 0, "", "", 5},
        {"own instruments and the star row", "Tfor_SdelsList", 1, "", "", 2},
        {"one instrument of the session B", "Tfor_SdelsList", 2, "Bx", kS1, 2},
        {"one instrument, no session", "Tfor_SdelsList", 2, "", kS1, 1},
        {"instrument list", "Tfor_ShareList", 1, "", "", 2},
        {"client list filters nothing", "Tfor_ClientsList", 2, "B", kS1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = List(c.listClass);
        list->selection.mode = c.mode;
        list->selection.session = c.session;
        list->selection.share = c.share;
        list->frame->HardRefreshExecute();
        EXPECT_EQ(list->frame->clidsCL1.RecordCount(), c.rows);
        // The button shows the same count as the cursor, so the filter and the display cannot
        // drift apart unnoticed.
        EXPECT_EQ(list->frame->findChild<QToolButton*>("RecordsNumb")->text().toInt(), c.rows);
    }
    // Made without a parent and so without an owner: no selection applies, and all five deals stay
    // visible.
    Tframe_List_1 alone;
    alone.PostCreateForm("NORMAL", "tor_tab_sdel", "W");
    EXPECT_EQ(alone.clidsCL1.RecordCount(), 5);
    alone.ListOptionsExecute();  // no owner: no dialog
    EXPECT_FALSE(alone.OptionsAccepted());
    EXPECT_EQ(alone.IndexList(), (std::vector<std::string>{"По номеру [nom]", "По товару [share]"}));
}

TEST_F(ListFrame, HardRefreshKeepsThePosition) {
    auto list = List("Tfor_SdelsList");
    TClientDataSet& ds = list->frame->clidsCL1;
    // Deal 3 is chosen because it passes the filter set next, so there is a record to come back
    // to.
    ds.Locate("nom", Variant(3));
    list->selection.mode = 1;
    list->frame->HardRefreshExecute();
    EXPECT_EQ(ds.FieldByName("nom").AsInteger(), 3);
    EXPECT_EQ(ds.RecordCount(), 2);
    AddRow(module->cdsOwnShareList, {"B", kS1});  // the own list grew: the next refresh sees it
    list->frame->HardRefreshExecute();
    // With B and the first instrument added, deal 2 joins deals 3 and 4, and the cursor still
    // stands on 3.
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("nom").AsInteger(), 3);
}

TEST_F(ListFrame, OptionsApplyOnlyWhenConfirmed) {
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "OK" : "Cancel");
        auto list = List("Tfor_SdelsList");
        list->show();
        // Must be in place before the trigger, because the dialog is shown and answered while the
        // trigger is still running.
        uitest::OnShown<Tfor_SdelListOptions> act([confirm](Tfor_SdelListOptions* dialog) {
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Управление списком сделок");
            // The button's id is the selection mode: id 1 accepted gives mode 1 and two records,
            // while a cancel leaves mode 0 and five.
            dialog->frameListOptions1->findChild<QButtonGroup*>()->button(1)->click();
            (confirm ? dialog->frameListOptions1->Do_It : dialog->frameListOptions1->Cancel)->trigger();
        });
        list->frame->ListOptions->trigger();
        EXPECT_EQ(act.Shown(), 1);
        EXPECT_EQ(list->frame->OptionsAccepted(), confirm);
        EXPECT_EQ(list->selection.mode, confirm ? 1 : 0);
        EXPECT_EQ(list->frame->clidsCL1.RecordCount(), confirm ? 2 : 5);
    }
}

TEST_F(ListFrame, AClientNumberWithLettersIsStoredAsNone) {
    auto list = List("Tfor_ClientsList");
    list->selection.schet2 = 12;
    list->show();
    {
        // The block ends this handler before the next one for the same dialog class is set up.
        uitest::OnShown<Tfor_ClientsListOptions> act([](Tfor_ClientsListOptions* dialog) {
            EXPECT_EQ(dialog->edSelSchet2->text().toStdString(), "12");
            dialog->edSelSchet1->setText("KVR/002/");
            // The last character is a letter, so the text is no number and is stored as -1 rather
            // than cut to 12.
            dialog->edSelSchet2->setText("12А");
            dialog->frameListOptions1->Do_It->trigger();
        });
        list->frame->ListOptionsExecute();
    }
    EXPECT_EQ(list->selection.schet1, "KVR/002/");
    EXPECT_EQ(list->selection.schet2, -1);
    uitest::OnShown<Tfor_ClientsListOptions> again([](Tfor_ClientsListOptions* dialog) {
        // The stored -1 appears as an empty field.
        EXPECT_EQ(dialog->edSelSchet2->text().toStdString(), "");
        // Clear changes the dialog's fields, here back to "KVR/001/"; the selection is left alone
        // until the dialog is confirmed.
        dialog->frameListOptions1->Clear->trigger();
        EXPECT_EQ(dialog->edSelSchet1->text().toStdString(), "KVR/001/");
        dialog->frameListOptions1->Cancel->trigger();
    });
    list->frame->ListOptionsExecute();
    EXPECT_EQ(list->selection.schet1, "KVR/002/") << "cancelled after clearing: nothing changes";
}

TEST_F(ListFrame, ClosingForgetsTheWindowAndClosesTheCursor) {
    auto list = List("Tfor_SdelsList");
    list->frame->CloseFormAct->trigger();
    EXPECT_FALSE(list->frame->clidsCL1.Active());
    // Asks for the detailed view after the cursor is closed: no view appears, and the action must
    // not stay checked.
    list->frame->DetailedView->trigger();
    EXPECT_FALSE(list->frame->GetDetailedView());
    EXPECT_FALSE(list->frame->DetailedView->isChecked());
}

}  // namespace
