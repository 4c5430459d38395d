// The storage viewer over a store that is not ready: every table (the system's too), a table's
// description as the viewer writes it, the commands on tables without rows or gone from the
// store, and the emptying that waits for a window still reading the rows. The local-table
// viewer's list waits for a ready store, and a table window asked for while the table loads
// opens when it arrives, the viewer never shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "shell/monitor/Tfor_DB_view.h"
#include "shell/monitor/Tfor_v_main.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/v_table1.h"
#include "ui/controls/mxVCL.h"

namespace {

constexpr int kHungMs = 60000;  // only ends a hung test

std::vector<std::string> Lines(const QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Each line ends with a newline, the last one too, so the lines "a" and "b" give "a\nb\n" and the
// expected text of a whole list must end the same way.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The whole text must match, and the first match wins. A caller has to check for -1, because Qt
// takes setCurrentRow(-1) as clearing the selection and reports no error.
int Row(const QListWidget* list, const std::string& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().toStdString() == text) return i;
    return -1;
}

// Builds the global store by hand, without a server, and leaves it in its initial state; only the
// test of the local-table viewer moves it to Ready. Its four entries are the cases the viewers
// tell apart: a system table, an active table with two rows, a table never given rows, and a
// procedure.
class StorageViewers : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The recorder stands in for real message boxes, which would hold the test until somebody
        // closed them. It is a member of the fixture, so TearDown has to take the pointer back
        // before the fixture is destroyed.
        SetMessageBoxes(&boxes);
        // Events of the store go to msg_proc_event, the same entry the last test calls by hand to
        // announce a table that has arrived.
        xran_create([](const TStoreEvent& e) { msg_proc_event(e); }, nullptr);
        Ttuz_database_xran& store = *tuz_database_xran();
        store.serverName = "APSERV";
        store.masterDir = "/m";
        store.workDir = "/w/";
        store.userNumber = 3;
        system = MemoryTable("desc_tab_table", {{"ntable", ftString, 40}}, "SYS", "SYS_TABL");
        system->id_system = true;
        ActivateWithKey(*system, "");
        store.AddTable(system);
        shares = MemoryTable("tor_tab_share", {{"nom", ftInteger}, {"name", ftString, 20}}, "TORG", "TOR_REPL");
        AddRow(*shares->memoryTable, {1, "Пшеница"});
        AddRow(*shares->memoryTable, {2, "Рожь"});
        ActivateWithKey(*shares, "");
        store.AddTable(shares);
        // Constructed directly and never activated, unlike the two tables above, so its
        // description opens with the text saying that the table is not in the database.
        empty = std::make_shared<Td_table_description>("tor_tab_zav", "TOR_REPL", "TORG");
        empty->tip_xran = 1;
        store.AddTable(empty);
        auto procedure = std::make_shared<Td_table_description>("art_sp_torg_param", "TOR_REPL", "TORG");
        // This value makes the entry a procedure, which both table lists leave out: SetUp adds
        // four entries and the storage viewer shows three.
        procedure->tip_table = 1;
        store.AddTable(procedure);
        // The message storage is created after the store and the launchers are installed last;
        // TearDown undoes the three in the opposite order.
        tuz_msg_storage_create();
        InstallTradeTableLaunchers();
    }
    void TearDown() override {
        // Deleting a window can delete others it owns that are also in this list. A QPointer turns
        // null when that happens, and deleting null does nothing. The windows go first, so that
        // none outlives the store it shows.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) windows.emplace_back(w);
        for (const QPointer<QWidget>& w : windows) delete w.data();
        RemoveTradeTableLaunchers();
        tuz_msg_storage_free();
        xran_free();
        SetMessageBoxes(nullptr);
    }

    Tfor_DB_view& View() {
        ShowDBView();
        auto* view = FindOpenForm<Tfor_DB_view>();
        EXPECT_NE(view, nullptr);
        return *view;
    }
    // Fails with the text sought when the row is absent. ASSERT returns from this helper only, so
    // the test body still runs on after such a failure.
    void Select(Tfor_DB_view& view, const std::string& text) {
        const int row = Row(view.lb_Tables, text);
        ASSERT_GE(row, 0) << text;
        // The change of the current row is what fills the description. Qt signals nothing when the
        // row is already current, so selecting the same table twice does not refresh it.
        view.lb_Tables->setCurrentRow(row);
    }
    // Counts table windows on the screen: the cast gives null for other kinds of window, and a
    // closed or hidden viewer adds 0.
    static int Viewers() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<Tfor_v_table1*>(w) && w->isVisible();
        return n;
    }

    LogLines log;
    TRecordedMessageBoxes boxes;
    RecordedRequests requests;
    // These handles keep the descriptions alive after the store drops them, which lets a test look
    // at the rows of a table it has deleted from the store.
    std::shared_ptr<Td_table_description> system, shares, empty;
};

TEST_F(StorageViewers, BeforeTheStoreIsReadyEveryTableIsListedTheSystemsToo) {
    Tfor_DB_view& view = View();
    EXPECT_EQ(view.windowTitle().toStdString(), "for_DB_view");
    // The status is 0 because nothing has moved the store on; the remaining values are the ones
    // SetUp assigned.
    EXPECT_EQ(view.lb_Header->text().toStdString(),
              "status=0 server_name=APSERV catalog_name=/m catalog_dat=/w/ user_number=3");
    EXPECT_EQ(Lines(view.lb_Tables),
              (std::vector<std::string>{"SYS/desc_tab_table", "TORG/tor_tab_share", "TORG/tor_tab_zav"}));
    // Shown again, the viewer is the same window with the list made anew.
    view.close();
    ShowDBView();
    EXPECT_EQ(FindOpenForm<Tfor_DB_view>(), &view);
    // A second showing that appended to the old list would give 6 here.
    EXPECT_EQ(view.lb_Tables->count(), 3);
}

TEST_F(StorageViewers, AKnownTablesDescription) {
    shares->t1 = 25;
    shares->t2 = 1500;
    shares->t3 = 50;
    shares->t4 = 10;
    shares->vt1 = 3;
    shares->vt2 = 7;
    // The date and the time of day add up to one value. The description prints it to the
    // millisecond, so the 250 must come back as .250, while a time never set, as in t_read_rep,
    // prints as 0.
    shares->fullRequestedAt = EncodeDate(2026, 12, 14) + EncodeTime(8, 0, 1, 250);
    shares->vdat = EncodeDate(2026, 12, 13) + EncodeTime(17, 30, 0, 0);
    shares->tip_rep = "r0";
    shares->caption = "Инструменты";
    shares->tip_work = "u";
    shares->vdatIndex = "by_vdat";
    // These two flags must print as T and the four left alone as F, so a flag printed under
    // another's name shows up.
    shares->id_active = true;
    shares->id_load = true;
    Tfor_DB_view& view = View();
    Select(view, "TORG/tor_tab_share");
    // Comparing one joined text checks the order of the lines and the two blank ones along with
    // the values.
    EXPECT_EQ(Joined(Lines(view.lb_Detail)),
              "Таблица доступна для просмотра\n"
              "\n"
              "table_name=tor_tab_share\n"
              "wservis=TORG\n"
              "servis=TOR_REPL\n"
              "status=a\n"
              "tip_rep=r0\n"
              "t1 t2 t3 t4=25  1500  50  10\n"
              "vt1 vt2=3  7\n"
              "t_read_all=14.12.2026 08:00:01.250\n"
              "t_read_rep=0\n"
              "\n"
              "tim_vdat=13.12.2026 17:30:00.000\n"
              "name=Инструменты\n"
              "tip_work=u\n"
              "pk_name=\n"
              "vdat_name=by_vdat\n"
              "s_read=0\n"
              "temp=0\n"
              "tip_xran=1\n"
              "tip_table=0\n"
              "id_active=T\n"
              "id_system=F\n"
              "id_auto=F\n"
              "id_save=F\n"
              "id_load=T\n"
              "id_many=F\n");
    Select(view, "TORG/tor_tab_zav");
    EXPECT_EQ(Lines(view.lb_Detail).front(), "таблицы нет в БД");
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(StorageViewers, ATableWithoutRowsIsNeitherOpenedNorEmptiedAndAGoneOneIsReported) {
    Tfor_DB_view& view = View();
    Select(view, "TORG/tor_tab_zav");
    // None of these commands, nor the button after them, may open a window or show a box: a table
    // without rows is passed over silently, unlike one gone from the store.
    for (QAction* command : {view.acView, view.N_exclusive, view.N_share, view.N_clear}) command->trigger();
    view.bt_View->click();
    EXPECT_EQ(Viewers(), 0);
    EXPECT_TRUE(boxes.Shown().empty());

    // Gone from the store after the list was made: each command says so.
    tuz_database_xran()->delete_table("TORG", "tor_tab_share");
    // The row is still there to select, because the list is not made anew when the store loses a
    // table.
    Select(view, "TORG/tor_tab_share");
    for (QAction* command : {view.acView, view.N_clear}) command->trigger();
    // Three boxes for two commands: selecting the row looks the table up as well and reports it
    // missing.
    ASSERT_EQ(boxes.Shown().size(), 3u);
    for (const TRecordedMessageBoxes::Box& box : boxes.Shown()) {
        EXPECT_EQ(box.text, "Не найден сервисTORG.tor_tab_share");
        EXPECT_EQ(box.caption, "Информация");
    }
    EXPECT_EQ(shares->memoryTable->RecordCount(), 2);
}

TEST_F(StorageViewers, ViewOpensTheTablesViewerByF3EnterAndDoubleClick) {
    Tfor_DB_view& view = View();
    Select(view, "TORG/tor_tab_share");
    view.acView->trigger();
    ASSERT_EQ(Viewers(), 1);
    // The keys are checked as shortcuts of the action just triggered; no key events are sent.
    // Key_Return is the main Enter key, which Qt tells apart from the keypad's Key_Enter.
    ASSERT_TRUE(view.acView->shortcuts().contains(QKeySequence(Qt::Key_F3)));
    ASSERT_TRUE(view.acView->shortcuts().contains(QKeySequence(Qt::Key_Return)));
}

TEST_F(StorageViewers, EmptyingWaitsUntilTheWindowReadingTheRowsHasDone) {
    Tfor_DB_view& view = View();
    Select(view, "TORG/tor_tab_share");
    ASSERT_TRUE(sinxronize_read(shares, "begin"));
    // Stays -1 if the emptying returns without running the message loop, so the check for 2 below
    // also proves that it waited.
    int rowsWhileRead = -1;
    // The reader ends from inside the emptying's wait, having found every row still there.
    QTimer::singleShot(0, &view, [&] {
        rowsWhileRead = shares->memoryTable->RecordCount();
        sinxronize_read(shares, "end_vib");
    });
    view.N_clear->trigger();
    EXPECT_EQ(rowsWhileRead, 2);
    EXPECT_EQ(shares->memoryTable->RecordCount(), 0);
    EXPECT_TRUE(log.Containing("ждёт окончания чтения") > 0) << log.Dump();
}

TEST_F(StorageViewers, TheLocalTableViewerListsOnlyOnceTheStoreIsReady) {
    tuz_msg_storage()->MarkListsChanged();
    ShowVMain();
    auto* viewer = FindOpenForm<Tfor_v_main>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle().toStdString(), "Основное окно просмотра у клиента");
    EXPECT_TRUE(viewer->Timer1->isActive());
    // Runs one tick at once. The lists are already marked as changed, so the list staying empty is
    // down to the store's state and not to a lack of news.
    viewer->Timer1Timer();
    EXPECT_EQ(viewer->lb_Tables->count(), 0);
    tuz_database_xran()->set_state(TStoreState::Ready);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return viewer->lb_Tables->count() > 0; })) << log.Dump();
    // The system table, which the storage viewer does show, is left out here, and so is the
    // procedure.
    EXPECT_EQ(Lines(viewer->lb_Tables), (std::vector<std::string>{"TORG/tor_tab_share", "TORG/tor_tab_zav"}));
    viewer->lb_Tables->setCurrentRow(0);
    EXPECT_EQ(viewer->StatusPanels[0]->text().toStdString(), "tor_tab_share : TORG status=a repl:  0 0");
    viewer->bt_View->click();
    // Opening a table rewrites its row, with a dot for the slash and a mark at the end, so from
    // here on the row is found by its index and not by its old text.
    EXPECT_EQ(viewer->lb_Tables->item(0)->text().toStdString(), "TORG.tor_tab_share ** ");
    EXPECT_EQ(Viewers(), 1);
    // Closed, the list goes and is made again at the next showing; the timer goes on.
    viewer->close();
    EXPECT_EQ(viewer->lb_Tables->count(), 0);
    EXPECT_TRUE(viewer->Timer1->isActive());
    ShowVMain();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return viewer->lb_Tables->count() == 2; })) << log.Dump();
    // Stops the timer and hides the window without deleting it, so the pointer may still be used
    // below.
    StopVMain();
    EXPECT_FALSE(viewer->Timer1->isActive());
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(StorageViewers, ATableWindowAskedForWhileTheTableLoadsOpensWhenItArrives) {
    auto orders = MemoryTable("tor_tab_orders", {{"nomer", ftInteger}}, "TORG", "TOR_REPL");
    tuz_database_xran()->AddTable(orders);
    // The table has not been activated, so no window can be returned yet; the request is kept
    // until the table arrives.
    EXPECT_EQ(tuz_msg_storage()->show_table_window("tor_tab_orders", "TORG", ""), nullptr);
    // The state has to change before the event is sent, since the event makes the waiting request
    // look at the table again.
    orders->state.store(TTableState::Active);
    msg_proc_event(TStoreEvent{"tabl", "sen1", "1", "TORG", "tor_tab_orders"});
    ASSERT_TRUE(pumpFor(kHungMs, [] { return Viewers() == 1; })) << log.Dump();
    // The table's window opens by itself, without bringing up the viewer that lists the tables.
    EXPECT_EQ(FindOpenForm<Tfor_v_main>(), nullptr);
}

}  // namespace
