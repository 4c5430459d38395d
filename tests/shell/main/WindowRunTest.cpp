// The program's run on a display, on the demo day of the test application server: the main
// window's first showing logs on and reaches work, the agent's end runs the exit command, which
// saves the open windows and the cool bar; the next run puts both back. A hard restart from the
// window's Disconnect with Ctrl held comes back to work.
#include "shell/main/WindowRun.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxFiles.h"
#include "net/TDataTCP.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/logon/TCP_autorisation.h"
#include "shell/main/ClientLayout.h"
#include "shell/main/ProgramAnswers.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/TorgMainWindow.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/Sound.h"
#include "ui/dialogs/MessageDialogForms.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

// The trader's instrument list as the layout file names it: a window that takes messages.
class Tfor_ShareList : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    Tfor_ShareList() { CreateHandle(); }
    ~Tfor_ShareList() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }
};

class WindowRun : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        autorizefixtures::BindEngine();
        client_outdated = false;
        TDataTCP::authorisationFailed = false;
        SetMessageDialogs(&dialogs);
        SetMessageBoxes(&boxes);
        SetSoundRecorder([](const TSound&) {});
        demoday::StartServer(model, server);
        demoday::ReadProfile(server.Port(), "demo");
    }
    void TearDown() override {
        SetSoundRecorder(nullptr);
        SetMessageBoxes(nullptr);
        SetMessageDialogs(nullptr);
        FreeClientLogon();
        ReadStartParams({});
        TorgClientParams = TTorgClientParams{};
    }

    // One run of the program on its window: once it works (and until() holds) atWork runs on
    // the window, then the end is asked as the service agent asks it. The run's status.
    int Run(
        const std::function<void(TTorgMainWindow&)>& atWork, const std::function<bool()>& until = [] { return true; }) {
        // Every run is a program of its own: nothing of an earlier one's end is left.
        prog_terminating = false;
        TApplicationObjects objects;
        Tfor_TorgClient_main& core = objects.Main();
        bool done = false;
        const auto end = [&] {
            done = true;
            TorgClientParams.questexit = false;
            PostMessage(core.Handle(), WM_APP_HOLT_TE, 0, 0);
        };
        // Looks at the run between its messages; a run that never gets to work is ended.
        QTimer watch;
        // At work first with the trader's tables initialised; what until() waits for afterwards
        // (a restart) is its own.
        bool working = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (done || core.AppState() != "Working_Conn" || !AfterConnectDone()) return;
            working = working || core.TablesInitDone();
            if (!working || !until()) return;
            if (auto* window = qobject_cast<TTorgMainWindow*>(core.Form())) atWork(*window);
            end();
        });
        watch.start(10);
        QTimer hung;
        hung.setSingleShot(true);
        QObject::connect(&hung, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the run never got to work: " << core.AppState()
                          << (cl_is_connected() ? ", connected" : "") << ", connections "
                          << TDataTCP::connectCount.load() << ", after connect " << AfterConnectDone() << ", tables "
                          << core.TablesInitDone();
            end();
        });
        hung.start(kHungMs);
        const int result = RunWithWindow(objects);
        state = core.AppState();
        client_stop();
        return result;
    }

    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
    // The signing key's question after the logon is answered ОТМЕНА, as a trader without a
    // key answers it.
    TScriptedMessageDialogs dialogs{{mrCancel, false}};
    TRecordedMessageBoxes boxes;
    std::string state;  // the core's when the run ended
};

TEST_F(WindowRun, TheEndSavesTheOpenWindowsAndTheBarAndTheNextRunPutsThemBack) {
    // The news window's file, which the bar's layout only ever joins.
    const std::filesystem::path news = folder.path() / "CONFIG" / "FORMS" / "WebNews.ini";
    std::filesystem::create_directories(news.parent_path());
    std::ofstream(news) << "[NEWS]\nfont=10\n";
    Tfor_ShareList list;
    const int first = Run([&](TTorgMainWindow& window) {
        // The trader moves the connection's bar first and has the instrument list open.
        window.cbMain->MoveBand(2, 0);
        list.show();
        RegActiveForm(&list, "Inst0001");
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(state, "ProgTerminated");
    EXPECT_FALSE(cl_is_connected());
    TSDS_MemIniFile ini(news.string());
    EXPECT_EQ(ini.ReadString("COOLBAR", "cbcontrols", "").rfind("ToolBar2,ToolBar1,pnExit,", 0), 0u)
        << ini.ReadString("COOLBAR", "cbcontrols", "");
    EXPECT_EQ(ini.ReadString("NEWS", "font", ""), "10");
    const std::optional<std::vector<TClientLayoutEntry>> saved =
        ParseClientLayout(LoadTextFile(ClientLayoutPath()), ClientLayoutFileName());
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(std::find(saved->begin(), saved->end(), TClientLayoutEntry{"Tfor_ShareList", "Inst0001"}), saved->end());
    list.hide();

    // The instrument list reopens through the main window's opener and the window launcher.
    int reopened = 0;
    const TTableWindowRegistration maker = RegisterTableWindowMaker(
        "tor_tab_share",
        {.Create = [&](const std::string&, const std::string&) -> QWidget* {
             ++reopened;
             return nullptr;
         },
         .PostCreateForm = [](QWidget*, const std::string&, const std::shared_ptr<Td_table_description>&) {},
         .SetSortOrders = {}});
    std::string firstBand;
    const int second =
        Run([&](TTorgMainWindow& window) { firstBand = window.cbMain->Band(0).Control->objectName().toStdString(); },
            [&] { return reopened > 0; });
    EXPECT_EQ(second, 0);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(firstBand, "ToolBar2");
}

TEST_F(WindowRun, DisconnectWithCtrlHeldRestartsHardAndTheWindowWorksAgain) {
    bool asked = false;
    bool hard = false;
    // The heartbeat waits seconds before it connects again: the link is seen down meanwhile.
    bool dropped = false;
    QTimer dropWatch;
    QObject::connect(&dropWatch, &QTimer::timeout, [&] { dropped = dropped || (asked && !cl_is_connected()); });
    dropWatch.start(10);
    const int result = Run([](TTorgMainWindow&) {},
                           [&] {
                               if (!asked) {
                                   // Ctrl is held while the trader clicks Disconnect; the question is answered Yes.
                                   asked = true;
                                   Tfor_TorgClient_main& core = *for_TorgClient_main();
                                   QTest::keyPress(core.Form(), Qt::Key_Control, Qt::ControlModifier);
                                   dialogs.Script({mrYes, false});
                                   core.MainActionList.Action("Disconnect")->trigger();
                                   QTest::keyRelease(core.Form(), Qt::Key_Control);
                                   hard = !restart_soft.load();
                                   return false;
                               }
                               // Connected again by the restart, and at work.
                               return dropped && cl_is_connected();
                           });
    EXPECT_TRUE(dropped);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(hard);
    const std::vector<TMessageDlgRequest> questions = dialogs.Asked();
    EXPECT_TRUE(std::any_of(questions.begin(), questions.end(), [](const TMessageDlgRequest& r) {
        return r.text == "Разорвать соединение ?\r\nЖёсткий рестарт";
    }));
}

// The trader clicks «Разорвать соединение» on tool bar 2 of a run on a display: the question is a
// real window (none was installed on a display, so every question answered Cancel unseen and the
// click did nothing), the trader answers «Да», the link goes down and the restart brings it up.
TEST_F(WindowRun, TheDisconnectButtonAsksInAWindowAndTheLinkDropsAndComesBack) {
    bool clicked = false;
    bool dropped = false;
    std::string asked;
    QTimer dropWatch;
    QObject::connect(&dropWatch, &QTimer::timeout, [&] { dropped = dropped || (clicked && !cl_is_connected()); });
    dropWatch.start(10);
    const int result = Run([](TTorgMainWindow&) {},
                           [&] {
                               if (clicked) return dropped && cl_is_connected();
                               clicked = true;
                               auto* window = qobject_cast<TTorgMainWindow*>(for_TorgClient_main()->Form());
                               QAction* disconnect = for_TorgClient_main()->MainActionList.Action("Disconnect");
                               auto* button = qobject_cast<QToolButton*>(
                                   window->ToolBar2->widgetForAction(window->ToolBar2->actions().at(1)));
                               EXPECT_EQ(button->defaultAction(), disconnect);
                               {
                                   const TProgramAnswers onADisplay(true);
                                   const uitest::OnShown<TMessageDialogForm> trader([&asked](TMessageDialogForm* form) {
                                       for (const QLabel* label : form->findChildren<QLabel*>())
                                           asked += label->text().toStdString();
                                       for (QPushButton* yes : form->Buttons())
                                           if (yes->text() == "Да") yes->click();
                                   });
                                   QTest::mouseClick(button, Qt::LeftButton);
                                   EXPECT_EQ(trader.Shown(), 1);
                               }
                               SetMessageDialogs(&dialogs);
                               EXPECT_TRUE(restart_soft.load());
                               return false;
                           });
    restart_soft = false;  // as a program starts
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(dropped);
    EXPECT_NE(asked.find("Разорвать соединение ?"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Мягкий рестарт"), std::string::npos) << asked;
}

}  // namespace

#include "WindowRunTest.moc"
