/*
 * Opens the table viewer over tables held in the global store and checks its title, index choice,
 * edits, memo, row count and messages. The fixture builds the shared state in order: message
 * boxes, store, index table, message storage, launchers. A test fills and registers a table, adds
 * rows describing its indexes where the index choice matters, and only then opens the viewer,
 * whose widgets it finds by object name. Teardown deletes viewers still open before it frees what
 * they rely on.
 */
#include "ui/controls/v_table1.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/mxCDSTable.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/DBEdits.h"

namespace {

// The event store's launchers as the viewer alone answers them: the launcher of the list windows
// lives in a later library.
class ViewerLaunchers final : public TTableWindowLaunchers {
public:
    // Constructing the object registers it and destroying it clears the registration, so the
    // pointer cannot outlive it. The destructor passes null and does not restore an earlier
    // object, so two instances must not overlap.
    ViewerLaunchers() { set_table_window_launchers(this); }
    ~ViewerLaunchers() override { set_table_window_launchers(nullptr); }
    QWidget* TradeTableStart(const std::shared_ptr<Td_table_description>&, const std::string&) override {
        return nullptr;
    }
    // The leading :: is needed: the bare name would find this method itself and call it without
    // end.
    QWidget* v_table1_start_new(const std::shared_ptr<Td_table_description>& t) override {
        return ::v_table1_start_new(t);
    }
};

class TableViewer : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetMessageBoxes(&boxes);
        // The store has to exist before the next lines reach it through tuz_database_xran(). Its
        // events go to a handler that ignores them.
        xran_create([](const TStoreEvent&) {}, nullptr);
        tuz_database_xran()->systemWservis = "SYS";
        indexes = MemoryTable("desc_tab_table_index",
                              {{"servis", ftString, 20},
                               {"ntable", ftString, 40},
                               {"name", ftString, 40},
                               {"kod", ftString, 40},
                               {"base", ftBoolean}},
                              "SYS", "SYS_TABL");
        ActivateWithKey(*indexes, "");
        tuz_database_xran()->AddTable(indexes);
        tuz_msg_storage_create();
        // The optional lets the registration start here and end at a chosen point of TearDown, not
        // with the fixture's own construction and destruction.
        launchers.emplace();
    }
    void TearDown() override {
        // The viewers are collected before the first is deleted, because deleting one window may
        // destroy another on the list. A QPointer then reads null, and deleting null does nothing.
        std::vector<QPointer<QWidget>> viewers;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Tfor_v_table1*>(w)) viewers.emplace_back(w);
        for (const QPointer<QWidget>& w : viewers) delete w.data();
        // From here the shared state goes in the reverse order of SetUp.
        launchers.reset();
        tuz_msg_storage_free();
        xran_free();
        SetMessageBoxes(nullptr);
    }

    // A memory table of the service "S" with two rows, ordered by two indexes of its own.
    std::shared_ptr<Td_table_description> Table(bool withMemo) {
        auto t =
            withMemo
                ? MemoryTable("tor_tab_news", {{"nom", ftInteger}, {"name", ftString, 20}, {"txt", ftMemo}}, "W", "S")
                : MemoryTable(
                      "tor_tab_share",
                      {{"nom", ftInteger}, {"name", ftString, 20}, {"prim", ftString, 20}, {"summ", ftCurrency}}, "W",
                      "S");
        // Currency counts ten-thousandths, so raw 15000 is the 1.5 that the first test reads from
        // this row.
        if (withMemo)
            AddRow(*t->memoryTable, {2, "Рожь", "Текст новости"});
        else
            AddRow(*t->memoryTable, {2, "Рожь", "прим", Currency::FromRaw(15000)});
        // Only nom and name are given here. The row is added second, yet both indexes put it
        // first: 1 before 2, and "Пшеница" before "Рожь".
        AddRow(*t->memoryTable, {1, "Пшеница"});
        t->memoryTable->AddIndex("by_nom", "nom");
        t->memoryTable->AddIndex("by_name", "name");
        t->memoryTable->First();
        ActivateWithKey(*t, "");
        tuz_database_xran()->AddTable(t);
        return t;
    }
    // Describes one index of a table of service "S": name is the caption offered in the viewer's
    // list, kod the name of the index in the memory table. In the first test the row with base
    // true is the one chosen on opening, so "По номеру" is shown and "by_nom" is in force. Call it
    // before opening the viewer.
    void AddIndexRow(const std::string& table, const char* name, const char* kod, bool base) {
        AddRow(*indexes->memoryTable, {"S", table, name, kod, base});
    }

    LogLines log;
    TRecordedMessageBoxes boxes;
    std::shared_ptr<Td_table_description> indexes;
    std::optional<ViewerLaunchers> launchers;
};

TEST_F(TableViewer, ShowsTheTableWithItsCommonFieldsAndRegistersWhileOpen) {
    auto t = Table(false);
    AddIndexRow("tor_tab_share", "По номеру", "by_nom", true);
    AddIndexRow("tor_tab_share", "По названию", "by_name", false);
    // A QPointer, because the window deletes itself after closing and the last checks must notice
    // that without touching freed memory.
    QPointer<Tfor_v_table1> w = v_table1_start_new(t);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "S.tor_tab_share");
    EXPECT_EQ(tuz_msg_storage()->WindowCount(), 1u);
    auto* index = w->findChild<QComboBox*>("l_index");
    EXPECT_TRUE(index->isEnabled());
    EXPECT_EQ(index->currentText().toStdString(), "По номеру");
    EXPECT_EQ(w->Cl1().IndexName(), "by_nom");
    EXPECT_TRUE(w->Cl1().ReadOnly());
    w->Cl1().First();
    EXPECT_EQ(w->findChild<TDBEdit*>("ed_name")->text().toStdString(), "Пшеница");
    EXPECT_EQ(w->findChild<TDBEdit*>("ed_vdat")->text().toStdString(), "") << "no such field";
    w->Cl1().FieldByName("summ").SetReadOnly(false);
    w->Cl1().Last();
    EXPECT_EQ(w->Cl1().FieldByName("summ").DisplayText(), "1.5");
    w->close();
    // Closing may delete the window at once or only later; in the second case its dataset must
    // already be closed.
    EXPECT_TRUE(w.isNull() || !w->Cl1().Active());
    // No event loop runs here, so a postponed deletion is carried out by hand. The window's entry
    // in the message storage goes with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(tuz_msg_storage()->WindowCount(), 0u);
}

TEST_F(TableViewer, TheCountIsShownOnOpeningAndCountedAgainOnADoubleClick) {
    auto t = Table(false);
    Tfor_v_table1* w = v_table1_start_new(t);
    ASSERT_NE(w, nullptr);
    auto* count = w->findChild<QLabel*>("rec_count");
    EXPECT_EQ(count->text().toStdString(), "2");
    // The row goes straight into the memory table, past the viewer, so the label keeps its old
    // count.
    AddRow(*t->memoryTable, {3, "Ячмень"});
    EXPECT_EQ(count->text().toStdString(), "2") << "counted again only when asked";
    QTest::mouseDClick(count, Qt::LeftButton);
    EXPECT_EQ(count->text().toStdString(), "3");
}

TEST_F(TableViewer, AMemoTableShowsItsMemoAndOneIndexLeavesTheChoiceOff) {
    auto t = Table(true);
    AddIndexRow("tor_tab_news", "По номеру", "by_nom", true);
    Tfor_v_table1* w = v_table1_start_new(t);
    ASSERT_NE(w, nullptr);
    auto* memo = w->findChild<TDBMemo*>("Memo1");
    auto* panel = w->findChild<QWidget*>("Panel_buttom");
    // isVisibleTo tells whether the widget would show if the panel did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(w->findChild<TDBEdit*>("ed_name")->isVisibleTo(panel));
    EXPECT_TRUE(memo->isVisibleTo(panel));
    EXPECT_FALSE(w->findChild<QComboBox*>("l_index")->isEnabled());
}

TEST_F(TableViewer, ARefusedRereadIsShown) {
    auto t = Table(false);
    t->t3 = 5;  // full reads allowed, not this often
    Tfor_v_table1* w = v_table1_start_new(t);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->findChild<QAction*>("N_read_all")->isVisible());
    EXPECT_FALSE(w->findChild<QAction*>("N_read_vdat")->isVisible());
    w->findChild<QAction*>("N_read_all")->trigger();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "слишком часто поступают запросы на чтение полной таблицы");
    EXPECT_EQ(boxes.Shown()[0].caption, "Информация");
}

TEST_F(TableViewer, AFileTableIsShownThroughItsOwnFileTable) {
    testsupport::TempDir dir;
    auto t = std::make_shared<Td_table_description>("tor_tab_arch", "S", "W");
    t->tip_xran = 2;
    t->localTable = std::make_unique<TCDSTable>();
    t->localTable->SetDirectory(dir.path().string());
    t->localTable->SetName("ARCH");
    // The file is written from a separate dataset before Open, under the name the table looks for:
    // "ARCH" in this directory means ARCH.CDS.
    auto rows = NewDataSet({{"name", ftString, 20}});
    AddRow(*rows, {"Архив"});
    rows->SaveToFile(dir.file("ARCH.CDS"));
    ASSERT_TRUE(t->localTable->Open()) << log.Dump();
    // This table does not go through ActivateWithKey as the memory tables do, so its state is set
    // by hand.
    t->state.store(TTableState::Active);
    tuz_database_xran()->AddTable(t);
    Tfor_v_table1* w = v_table1_start_new(t);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->ShownDataSet(), nullptr);
    // The viewer reads the same file through a table object of its own, so its cursor is separate
    // from that of the store's table.
    EXPECT_NE(w->ShownDataSet(), t->localTable.get());
    EXPECT_EQ(w->ShownDataSet()->RecordCount(), 1);
    EXPECT_EQ(w->findChild<TDBEdit*>("ed_name")->text().toStdString(), "Архив");
}

TEST_F(TableViewer, TheEventStoresDeferredItemOpensTheViewer) {
    Table(false);
    // The item carries only the table's name, so the table must already be registered in the
    // store.
    EXPECT_TRUE(Tlist_work_item("wind", "cons", "tor_tab_share", "W").run());
    int viewers = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) viewers += qobject_cast<Tfor_v_table1*>(w) != nullptr;
    EXPECT_EQ(viewers, 1);
    // This description has neither a memory table nor a file table, so there is nothing to show:
    // the result is null and one error is logged.
    auto empty = std::make_shared<Td_table_description>("tor_tab_none", "S", "W");
    EXPECT_EQ(v_table1_start_new(empty), nullptr);
    EXPECT_EQ(log.Count("error|v_table1_start_new: отсутсвуют данные"), 1);
}

}  // namespace
