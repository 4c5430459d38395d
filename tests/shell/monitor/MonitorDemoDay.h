#pragma once
// The fixture of the monitor's viewers that look at a live session: the test server's demo day
// on a free port of 127.0.0.1 and the demo trader's logon profile in the test's own folder;
// the test makes its terminal (demoday::Terminal) and starts it.

#include <gtest/gtest.h>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/logon/ClientLogon.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

class MonitorDemoDay : public ::testing::Test {
protected:
    void SetUp() override {
        autorizefixtures::BindEngine();
        SetMessageDialogs(&dialogs);
        SetMessageBoxes(&boxes);
        demoday::StartServer(model, server);
        demoday::ReadProfile(server.Port(), "demo");
    }
    void TearDown() override {
        SetMessageBoxes(nullptr);
        SetMessageDialogs(nullptr);
        FreeClientLogon();
        ReadStartParams({});
        TorgSessionValues() = TTorgSessionValues{};
        TorgClientParams = TTorgClientParams{};
    }

    bool app = uitest::WidgetApp();
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
    TScriptedMessageDialogs dialogs{{mrCancel, false}};
    TRecordedMessageBoxes boxes{IDCANCEL};
};
