#pragma once
// A terminal logged on to the test server's demo day, for the monitor's commands: the scenarios
// given are loaded before the demo day's, so that their rules answer first.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "shell/main/TorgMainFormData.h"
#include "shell/monitor/Tfor_main.h"
#include "tests/appserver/Script.h"
#include "tests/shell/main/DemoDayTerminal.h"

// A rule under which the server takes a procedure's requests and never answers them.
inline appserver::Rule SilentProcedure(const std::string& wservis, const std::string& name) {
    appserver::Rule silent;
    silent.clas = "tabl";
    silent.tip = "get2";
    silent.name = name;
    silent.wservis = wservis;
    silent.respond = appserver::Reply({});
    return silent;
}

class DemoDayMonitor : public demoday::Fixture {
protected:
    DemoDayMonitor() : demoday::Fixture(IDNO) {}
    void SetUp() override {}
    void Start(std::initializer_list<const char*> scenarios) {
        std::vector<appserver::Script> first;
        for (const char* scenario : scenarios) first.push_back(appserver::LoadScenario(scenario));
        Serve(first);
        terminal = std::make_unique<demoday::Terminal>();
        StartApplication(*terminal->main);
        ASSERT_EQ(terminal->main->AppState(), "Working_Conn") << terminal->log.Dump();
    }
    void TearDown() override {
        terminal.reset();
        demoday::Fixture::TearDown();
    }
    Tfor_main& Monitor() const { return terminal->objects.Monitor(); }

    std::unique_ptr<demoday::Terminal> terminal;
};
