// The main window shown on the demo day of the test application server: its first showing
// runs the start from the profile's logon to work, the trading actions follow the trader's
// rights, the status panels tell the connection and the initialised system, and its close ends
// the session.
#include "shell/main/TorgMainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <memory>
#include <string>
#include <utility>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "orders/launcher/TradeTableStart.h"
#include "net/TDataTCP.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/T_system_control.h"
#include "session/logon/ClientLogon.h"
#include "session/logon/TCP_autorisation.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/MainStatusPanels.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/client_main.h"
#include "tests/appserver/AppServer.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Sound.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

class TorgMainWindowStart : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        autorizefixtures::BindEngine();
        client_outdated = false;
        TDataTCP::authorisationFailed = false;
        TDataTCP::connectCount = 0;
        SetMessageDialogs(&dialogs);
        SetMessageBoxes(&boxes);
        SetSoundRecorder([](const TSound&) {});
        demoday::StartServer(model, server);
        demoday::ReadProfile(server.Port(), "demo");
        objects.emplace();
        // The test's workstation settings in place of those the client made.
        SetSystemControl(&settings);
        log.emplace();
        core = &objects->Main();
        window = std::make_unique<TTorgMainWindow>(*core);
        window->FadeOutMs = 0;
    }
    void TearDown() override {
        window.reset();
        client_stop();
        log.reset();
        objects.reset();
        SetSystemControl(nullptr);
        SetSoundRecorder(nullptr);
        SetMessageBoxes(nullptr);
        SetMessageDialogs(nullptr);
        FreeClientLogon();
        ReadStartParams({});
        TorgClientParams = TTorgClientParams{};
    }

    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
    TScriptedMessageDialogs dialogs{{mrCancel, false}};
    TRecordedMessageBoxes boxes;
    T_system_control settings;
    std::optional<LogLines> log;
    std::optional<TApplicationObjects> objects;
    Tfor_TorgClient_main* core = nullptr;
    std::unique_ptr<TTorgMainWindow> window;
};

TEST_F(TorgMainWindowStart, ShownOnTheDemoDayTheWindowWorksConnectedAndInitialised) {
    window->show();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return core->AppState() == "Working_Conn" && AfterConnectDone(); }));
    const QList<QLabel*> panels = window->MainStatusBar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(pumpFor(
        kHungMs, [&] { return core->TablesInitDone() && settings.serversLogged && panels.at(0)->text() == "Conn"; }));
    EXPECT_EQ(core->Caption(), "ТоргСист: TORG_COM/MAIN");
    for (const char* name : {"acExport", "ExtendMenu"})
        EXPECT_TRUE(core->MainActionList.Action(name)->isEnabled()) << name;
    // The lists' actions are allowed by the rights and wait for their windows' makers.
    for (const auto& [name, table] : {std::pair{"ShareList", "tor_tab_share"}, std::pair{"ZavsList", "tor_tab_zav"},
                                      std::pair{"SdelsList", "tor_tab_sdel"}, std::pair{"PozList", "tor_tab_mpoz"}})
        EXPECT_EQ(core->MainActionList.Action(name)->isEnabled(), HasTableWindowMaker(table)) << name;
    for (const char* name : {"AdmTraders", "AdmTraderLimits", "acAccDepo"})
        EXPECT_FALSE(core->MainActionList.Action(name)->isEnabled()) << name;
    EXPECT_EQ(StatePanelLook(settings.serversLogged, core->TablesInitDone()).Text, "система проинициализирована");
    const QImage state = window->StateStatusBar->findChild<QLabel*>()->grab().toImage();
    EXPECT_EQ(state.pixel(1, 1), qRgb(255, 255, 255));
    // The clock of the server shows beside the connection.
    EXPECT_EQ(panels.at(1)->text().size(), core->StatusPanelText(1).size());
    EXPECT_FALSE(panels.at(1)->text().isEmpty());
    // The close, with no question asked, ends the session.
    TorgClientParams.questexit = false;
    window->close();
    EXPECT_EQ(core->AppState(), "ProgTerminated");
    EXPECT_FALSE(cl_is_connected());
}

}  // namespace
