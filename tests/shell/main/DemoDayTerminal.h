#pragma once
// The demo day for the in-process tests of the terminal: the test server playing it on a free
// port of 127.0.0.1, a demo user's logon profile read as the program reads its own, and the
// program's objects made and taken down as the main block does.

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/ConfigPaths.h"
#include "foundation/MessageBoxes.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/logon/ClientLogon.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/AucsPanels.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/client_main.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Sound.h"

namespace demoday {

// Starts the test server on the demo day, its tables answered by the day's model (loaded here
// unless a test loaded it first, to play the day on it).
inline void StartServer(appserver::TableModel& model, appserver::AppServer& server) {
    if (model.Tables().empty()) model.Load("demo-day/model.list");
    server.Bind();  // the day's server list names the server's port
    server.Load(appserver::LoadScenario("demo-day/logon", {{"{server_port}", std::to_string(server.Port())}}));
    server.AddRule(model.Get1Rule(2));
    server.Start();
}

// The logon profile of a demo day's user on the server's port.
inline void ReadProfile(std::uint16_t port, const std::string& user, const std::string& password = "demo") {
    ReadStartParams({"srvhost=127.0.0.1", "srvport=" + std::to_string(port), "srvname=MAIN", "username=" + user,
                     "userpass=" + password, "torgsystem=TORG_COM/MAIN"});
    ReadClientLogon();
}

// A trader's trading parameters as the session took them at the connection: those of the
// commodity section's system, and whether the grain system was authorised for the demo trader.
struct TradingRights {
    std::string brocer;
    bool cotirall = false, cotirbest = false, inform = false;
    std::string adminClient, adminMoney;
    std::int32_t syncPeriod = -1;
    bool grain = false;
    bool operator==(const TradingRights&) const = default;
};

inline void PrintTo(const TradingRights& r, std::ostream* os) {
    *os << r.brocer << " all=" << r.cotirall << " best=" << r.cotirbest << " inform=" << r.inform
        << " admin=" << r.adminClient << "/" << r.adminMoney << " sync=" << r.syncPeriod << " grain=" << r.grain;
}

inline TradingRights RightsSeen() {
    TradingRights seen;
    if (const TApserv_internal_data_item* torg = get_torg("TORG_COM/MAIN"))
        seen = {torg->brocer,       torg->cotirall,    torg->cotirbest,      torg->s_inform,
                torg->admin_client, torg->admin_money, torg->CS_SYNC_PERIOD, false};
    const TApserv_internal_data_item* grain = get_torg("TORG_GRN/MAIN");
    seen.grain = grain && grain->authorised && grain->brocer == "DEMO01";
    return seen;
}

// One terminal: the application's objects, stopped as the close stops them and then taken down
// in the program's order.
struct Terminal {
    ~Terminal() { client_stop(); }
    // The client's log state first; the test's recorder then takes the lines over.
    TApplicationObjects objects;
    LogLines log;
    Tfor_TorgClient_main* main = &objects.Main();
};

// The tests of a terminal on the demo day: the program in the test's own folder, the questions
// and boxes answered by script, the server on a free port of 127.0.0.1 and the demo trader's
// profile read; the end takes back what the run set. The test makes its terminal and starts it.
class Fixture : public ::testing::Test {
protected:
    explicit Fixture(int boxAnswer = IDCANCEL) : boxes{boxAnswer} {}
    void SetUp() override { Serve({}); }
    void TearDown() override {
        SetMessageBoxes(nullptr);
        SetMessageDialogs(nullptr);
        FreeClientLogon();
        ReadStartParams({});
        TorgSessionValues() = TTorgSessionValues{};
        TorgClientParams = TTorgClientParams{};
    }
    // The scripts given are loaded before the demo day's, so that their rules answer first.
    void Serve(const std::vector<appserver::Script>& first) {
        autorizefixtures::BindEngine();
        SetMessageDialogs(&dialogs);
        SetMessageBoxes(&boxes);
        QuietMessages();
        for (const appserver::Script& script : first) server.Load(script);
        StartServer(model, server);
        ReadProfile(server.Port(), "demo");
    }

    // The trader's preference that the day's messages come in without bringing the messages
    // window up, which would take the focus from the window a test types into. The messages
    // window's own tests turn it on again.
    static void QuietMessages() {
        TSDS_MemIniFile ini(GetMainIniName());
        ini.WriteBool("COMMON", "infoautoactivate", false);
        ini.UpdateFile();
    }

    bool app = uitest::WidgetApp();
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
    TScriptedMessageDialogs dialogs{{mrCancel, false}};
    TRecordedMessageBoxes boxes;
};

// The main window's auction area as a widget of the test's own: the node's auction panels are
// made there, and the sounds they would play are not played.
struct AucsArea {
    void InstallArea() {
        SetSoundRecorder([](const TSound&) {});
        new QVBoxLayout(&area);
        TMainWindowHooks& hooks = MainWindowHooks();
        hooks.AucsPanelHost = [this] { return &area; };
        hooks.AucsPanelResize = [this] { ++resizes; };
        InstallAucsPanelHooks();
    }
    static void RemoveArea() {
        MainWindowHooks() = TMainWindowHooks{};
        SetSoundRecorder(nullptr);
    }

    QWidget area;
    int resizes = 0;
};

// The tests of a terminal whose main window's auction area is the test's own.
class AucsAreaFixture : public Fixture, protected AucsArea {
protected:
    void SetUp() override {
        InstallArea();
        Fixture::SetUp();
    }
    void TearDown() override {
        RemoveArea();
        Fixture::TearDown();
    }
};

}  // namespace demoday
