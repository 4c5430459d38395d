#pragma once
// A terminal logged on to the test server's demo day, for the monitor's commands: the scenarios
// given are loaded before the demo day's, so that their rules answer first.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "foundation/MessageBoxes.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/monitor/Tfor_main.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

class DemoDayMonitor : public ::testing::Test {
protected:
    void Start(std::initializer_list<const char*> scenarios) {
        autorizefixtures::BindEngine();
        SetMessageBoxes(&boxes);
        for (const char* scenario : scenarios) server.Load(appserver::LoadScenario(scenario));
        demoday::StartServer(model, server);
        demoday::ReadProfile(server.Port(), "demo");
        terminal = std::make_unique<demoday::Terminal>();
        StartApplication(*terminal->main);
        ASSERT_EQ(terminal->main->AppState(), "Working_Conn") << terminal->log.Dump();
    }
    void TearDown() override {
        terminal.reset();
        SetMessageBoxes(nullptr);
        FreeClientLogon();
        ReadStartParams({});
    }
    Tfor_main& Monitor() const { return terminal->objects.Monitor(); }

    bool app = uitest::WidgetApp();
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
    TRecordedMessageBoxes boxes{IDNO};
    std::unique_ptr<demoday::Terminal> terminal;
};
