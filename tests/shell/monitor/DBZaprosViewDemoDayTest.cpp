// The request viewer and the storage viewer in a terminal logged on to the test server's demo
// day: a procedure called with a wait gives the server's rows, one called without gives its
// number and its answer later, which stays the viewer's after the store has let the request go;
// an answer of the trading system's error shows its text; a server that never answers ends the
// wait by its time-out with the link kept; the storage viewer lists the day's services.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/monitor/Tfor_DB_view.h"
#include "shell/monitor/Tfor_DB_zapros_view.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/shell/monitor/DemoDayMonitor.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
// Group and procedure joined by a slash form the row's text in the viewer's list. The group has a
// slash of its own, so the full name has three parts.
constexpr const char* kSilentGroup = "TORG_GRN/MAIN";
constexpr const char* kSilentProcedure = "art_sp_get_server_time";

int Row(const QListWidget* list, const std::string& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().toStdString() == text) return i;
    return -1;
}

std::vector<std::string> Lines(const QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Takes the store's lock for both the lookup and the reading of the state, so the request cannot
// change in between. A request no longer in the store counts as Done, so a wait for Answered is
// not satisfied by one that has vanished.
TZaprosState StateOf(std::int32_t nomer) {
    Ttuz_database_xran* store = tuz_database_xran();
    T_CS_Guard hold(store->lock);
    // The second argument is false here, where the lock is already held; the test below passes
    // true when it calls without holding it.
    const std::shared_ptr<Td_zapros_description> z = store->find_zapros(nomer, false);
    return z ? z->state : TZaprosState::Done;
}

// Runs a terminal against the demo day's server with two rules of its own, one refusing a
// procedure and one leaving another unanswered. Each test makes its own terminal and logs on; the
// viewers are found through the global list of open windows.
class RequestViewerDemoDay : public demoday::Fixture {
protected:
    // The refusal is an ordinary answer record whose table holds the error. Its soprov field names
    // the procedure, the group and the number of the request, with {nomer} standing for that
    // number, so that the terminal can match the answer to its request.
    void SetUp() override {
        // One procedure answered with the trading system's error.
        appserver::Script first = appserver::ParseScript(
            "on tabl get2 name=art_sp_sync_aucs wservis=TORG_GRN/MAIN\n"
            "  record tabl sen2 ver=3 wservis=TORG_GRN/MAIN server=MAIN sour=MAIN table=demo-day/server-error "
            "soprov=\"3;art_sp_sync_aucs;TORG_GRN/MAIN;zap;{nomer}\"\n"
            "  send\n");
        // One the server takes and never answers.
        first.rules.push_back(SilentProcedure(kSilentGroup, kSilentProcedure));
        // Scripts given here are loaded before the day's own, so these two rules answer first for
        // their procedures.
        Serve({first});
    }
    // Only the two monitor viewers are deleted here, and through weak pointers in case one goes
    // with another. The terminal is a local of the test body and is already gone by now, while the
    // server is still to be taken down by the base class.
    void TearDown() override {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Tfor_DB_zapros_view*>(w) || qobject_cast<Tfor_DB_view*>(w)) windows.emplace_back(w);
        for (const QPointer<QWidget>& w : windows) delete w.data();
        demoday::Fixture::TearDown();
    }

    // The viewer with a procedure of the day selected.
    Tfor_DB_zapros_view& Viewer(const std::string& procedure) {
        // Showing the viewer again brings back the same window, so a second call only moves the
        // selection and leaves the earlier answer and settings as they were.
        ShowDBZaprosView();
        auto* viewer = FindOpenForm<Tfor_DB_zapros_view>();
        EXPECT_NE(viewer, nullptr);
        const int row = Row(viewer->lb_Procs, procedure);
        EXPECT_GE(row, 0) << procedure;
        // The selected row decides which procedure the request button calls, and selecting it also
        // fills the description.
        viewer->lb_Procs->setCurrentRow(row);
        return *viewer;
    }

    // The answer's rows against the server's table: the count and the text fields' values.
    static void ExpectServerRows(TClientDataSet* answer, const std::string& table) {
        ASSERT_NE(answer, nullptr);
        const appserver::Table expected = appserver::LoadTable(table);
        // The counts must agree before the walk starts, because the loop moves through both sets
        // of rows in step and compares them by position.
        ASSERT_EQ(answer->RecordCount(), static_cast<int>(expected.rows.size()));
        // The cursor may stand anywhere: the same answer is checked twice in one test, and the
        // first check leaves it past the rows.
        answer->First();
        for (const std::vector<std::optional<std::string>>& row : expected.rows) {
            // Each field is looked up by name in the server's table, so the order of columns does
            // not matter, but a name missing from that table ends the check.
            for (const char* name : {"brocer", "name", "BASE_VALUT", "TIME_END"}) {
                std::size_t i = 0;
                while (i < expected.fields.size() && expected.fields[i].name != name) ++i;
                ASSERT_LT(i, expected.fields.size()) << name;
                // A null in the server's table is expected to read as an empty string in the
                // answer.
                EXPECT_EQ(answer->FieldByName(name).AsString(), row[i].value_or("")) << name;
            }
            answer->Next();
        }
    }
};

TEST_F(RequestViewerDemoDay, WaitedAndUnwaitedRequestsGiveTheServersRows) {
    demoday::Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn") << terminal.log.Dump();
    // A finished logon does not mean that the store is ready, so the message loop runs until it
    // is.
    ASSERT_TRUE(pumpFor(kHungMs, [] { return tuz_database_xran()->get_state() == TStoreState::Ready; }));

    Tfor_DB_zapros_view& viewer = Viewer("TORG_COM/MAIN/art_sp_torg_param");
    EXPECT_EQ(viewer.windowTitle().toStdString(), "for_DB_zapros_view");
    EXPECT_EQ(viewer.ed_Wait->text().toStdString(), "0");
    EXPECT_EQ(Lines(viewer.lb_Detail).front(), "таблицы нет в БД");
    EXPECT_EQ(Row(viewer.lb_Procs, "TORG_COM/MAIN/tor_tab_share"), -1) << "tables are not procedures";

    // Waited for: a negative time is the default wait, so the answer comes with the call.
    viewer.ch_Sync->setChecked(true);
    viewer.ed_Wait->setText("-5");
    viewer.bt_Zapros->click();
    // The label carries different things: 0 for an answer that came within the wait, the request's
    // number when there was no wait, and an error code such as the time-out.
    EXPECT_EQ(viewer.lb_Result->text().toStdString(), "0") << terminal.log.Dump();
    EXPECT_EQ(viewer.lb_Answer->text().toStdString(), "TORG_COM/MAIN/art_sp_torg_param param=");
    ExpectServerRows(viewer.Answer(), "demo-day/torg-param");
    // The grid must show the very dataset the viewer holds, not a copy, which is why closing the
    // answer has to clear both.
    EXPECT_EQ(viewer.DBGrid1->DataSet(), viewer.Answer());

    // Not waited for: the number, the request among the pending ones, its answer on demand.
    viewer.ch_Sync->setChecked(false);
    viewer.cb_Params->setEditText("1;2");
    // Setting the text from code moves no focus, so the handler for leaving the field is called by
    // hand. The second call offers the same text again and must not add to the history.
    viewer.cb_ParamsExit();
    viewer.cb_ParamsExit();
    EXPECT_EQ(viewer.cb_Params->count(), 1) << "the history keeps a text once";
    viewer.bt_Zapros->click();
    // Text that is not a number converts to 0, so the check for a positive number also catches an
    // error shown in the label.
    const std::int32_t nomer = viewer.lb_Result->text().toInt();
    ASSERT_GT(nomer, 0) << viewer.lb_Result->text().toStdString();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return StateOf(nomer) == TZaprosState::Answered; })) << terminal.log.Dump();
    viewer.bt_Refresh->click();
    // For request 17 the row reads "17; TORG_COM/MAIN/art_sp_torg_param".
    const std::string line = std::to_string(nomer) + "; TORG_COM/MAIN/art_sp_torg_param";
    const int row = Row(viewer.lb_Zapros, line);
    ASSERT_GE(row, 0) << line;
    viewer.lb_Zapros->setCurrentRow(row);
    const std::vector<std::string> detail = Lines(viewer.lb_Detail);
    // Must stop the test when it fails, since the lines below are read by index.
    ASSERT_EQ(detail.size(), 4u);
    EXPECT_EQ(detail[0], "Запрос N " + std::to_string(nomer) + " status=y");
    EXPECT_EQ(detail[1], "param=1;2");
    // Only the label and its two spaces are compared, because the time after them differs from run
    // to run.
    EXPECT_EQ(detail[2].substr(0, 5), "dat  ");
    EXPECT_EQ(detail[3], "синхронность: False");
    viewer.bt_Show->click();
    // An answer opened from the list of requests has the request's number in its title; one that
    // came with the call has only the procedure and its parameters.
    EXPECT_EQ(viewer.lb_Answer->text().toStdString(),
              "Запрос N " + std::to_string(nomer) + " TORG_COM/MAIN/art_sp_torg_param param=1;2");
    ExpectServerRows(viewer.Answer(), "demo-day/torg-param");

    // The store lets the finished request go on its next tick; the answer stays the viewer's.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !tuz_database_xran()->find_zapros(nomer, true); }));
    ExpectServerRows(viewer.Answer(), "demo-day/torg-param");
    viewer.bt_Close->click();
    EXPECT_EQ(viewer.Answer(), nullptr);
    EXPECT_EQ(viewer.DBGrid1->DataSet(), nullptr);
    EXPECT_TRUE(viewer.lb_Answer->text().isEmpty());

    // A request no longer in the store is said to be missing.
    viewer.lb_Zapros->setCurrentRow(-1);
    viewer.bt_Refresh->click();
    // The list has just been refreshed without the request, so its row is put back by hand. Such a
    // row holds nothing but text, and the viewer has to get the number from that.
    viewer.lb_Zapros->addItem(QString::fromStdString(line));
    viewer.lb_Zapros->setCurrentRow(viewer.lb_Zapros->count() - 1);
    EXPECT_EQ(Lines(viewer.lb_Detail), (std::vector<std::string>{"Запрос N " + std::to_string(nomer) + " не найден"}));
    // The missing request is reported in the description, not in a message box.
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(RequestViewerDemoDay, AnErrorAnswerShowsItsTextAndASilentServerEndsTheWaitByItsTimeOut) {
    demoday::Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn") << terminal.log.Dump();
    Tfor_DB_zapros_view& refused = Viewer("TORG_GRN/MAIN/art_sp_sync_aucs");
    refused.ch_Sync->setChecked(true);
    refused.bt_Zapros->click();
    ASSERT_NE(refused.Answer(), nullptr) << terminal.log.Dump();
    // The memo is tied to the answer's error field, so a refusal arrives as a dataset like any
    // other answer and differs in the field it carries.
    EXPECT_EQ(refused.DBMemo1->DataField(), "error");
    EXPECT_EQ(refused.DBMemo1->toPlainText().toStdString(), "Процедура недоступна трейдеру");

    // This is the same window as above under a second name; the answer it holds at this point is
    // still the refusal.
    Tfor_DB_zapros_view& viewer = Viewer(std::string(kSilentGroup) + "/" + kSilentProcedure);
    viewer.ch_Sync->setChecked(true);
    viewer.ed_Wait->setText("1");
    viewer.bt_Zapros->click();
    // The click returns only when the wait has run out, so the code is in the label without
    // pumping messages.
    EXPECT_EQ(viewer.lb_Result->text().toInt(), kZaprosTimedOut) << terminal.log.Dump();
    EXPECT_NE(viewer.Answer(), nullptr) << "the shown answer stays until one comes back";
    // Still tied to the error field: a request that timed out must not disturb what the window
    // already shows.
    EXPECT_EQ(refused.DBMemo1->DataField(), "error");
    EXPECT_TRUE(cl_is_connected());
    EXPECT_EQ(terminal.main->AppState(), "Working_Conn");
}

TEST_F(RequestViewerDemoDay, TheStorageViewerListsTheDaysServices) {
    demoday::Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn") << terminal.log.Dump();
    ShowDBView();
    auto* view = FindOpenForm<Tfor_DB_view>();
    ASSERT_NE(view, nullptr);
    // Only the first nine characters, up to the space after the status, are compared; the rest of
    // the header is left unchecked.
    EXPECT_EQ(view->lb_Header->text().toStdString().substr(0, 9), "status=i ");
    EXPECT_GE(Row(view->lb_Tables, "MAIN/desc_tab_table"), 0);
    view->N_services->trigger();
    // The whole list is compared in order, groups first and then services by kind, so a service
    // added to the demo day has to be added here too. A group may appear under more than one kind,
    // as TORG_COM/MAIN does under replic and publi.
    EXPECT_EQ(Lines(view->lb_Detail), (std::vector<std::string>{
                                          "СПИСОК СЕРВИСНЫХ ГРУПП",
                                          "MAIN   server=MAIN",
                                          "TORG_COM/MAIN   server=MAIN",
                                          "TORG_GRN/MAIN   server=MAIN",
                                          "SYSTEM_A/MAIN   server=MAIN",
                                          "СПИСОК СЕРВИСОВ",
                                          "replic  MAIN servis=SYS_TABL",
                                          "replic  TORG_COM/MAIN servis=TOR_REPL",
                                          "replic  TORG_GRN/MAIN servis=GRN_REPL",
                                          "replic  SYSTEM_A/MAIN servis=SYS_A_REPL",
                                          "publi  TORG_COM/MAIN servis=TO_PUBLI",
                                          "publi  TORG_GRN/MAIN servis=TO_PUBLI",
                                          "system  MAIN servis=SYSTEM_A",
                                      }));
}

}  // namespace
