#pragma once
// A session of the user "trader" with its real link to the test application server, wired for
// the server's "tabl" records: the dispatcher's timer, the "tabl" slot, and the process's store
// with its events recorded and the service groups TORG_COM/MAIN and "?", both served by APSERV.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/SessionWiring.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/SessionTimers.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"

class ServerSession : public ::testing::Test {
protected:
    static constexpr int kHungMs = 60000;  // only ends a hung test

    void SetUp() override {
        WireTestSession("trader", user, session, services, false);
        xran_create(events.Callback(), nullptr);
        Store().systemWservis = "SYS";
        auto groups = NewDataSet({{"servis", ftString, 20}, {"wservis", ftString, 20}, {"tip", ftString, 20}});
        AddRow(*groups, {"", "TORG_COM/MAIN", "APSERV"});
        AddRow(*groups, {"", "?", "APSERV"});
        Store().read_service_list(nullptr, *groups);
    }

    void TearDown() override {
        cl_disconnect(false);
        SetClientSession(nullptr);
        xran_free();
    }

    // Starts the server on the scenario, its placeholders replaced, and connects the session's
    // link to it.
    void Connect(const char* scenario, std::vector<std::pair<std::string, std::string>> substitutions = {}) {
        server.Load(appserver::LoadScenario(scenario, std::move(substitutions)));
        server.Start();
        user.port = server.Port();
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    // Makes the named server procedures known to the store in TORG_COM/MAIN, the trading system
    // the requests go to, and lets them go without the pause between requests.
    static void UseProcedures(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", "TORG_COM/MAIN");
            t->tip_table = 1;
            t->tip_rep = "r0";
            Store().AddTable(t);
        }
        set_request_pause_lookup([](const std::string&) { return 0; });
        set_cur_torg_system_source([] { return std::string("TORG_COM/MAIN"); });
    }

    // Waits, pumping, until the log holds the fragment `times` times.
    bool Logged(const std::string& fragment, int times = 1) {
        return pumpFor(kHungMs, [&] { return log.Containing(fragment) >= times; });
    }

    const bool app = (testsupport::CoreApp(), true);
    LogLines log;
    // A test that drives time installs it; it outlives the link, whose threads read it.
    std::optional<ManualClock> manualClock;
    RecordedEvents events;  // user-interface thread
    appserver::AppServer server;
    T_tuz_shi_user user;
    Tclient_full_description session{&user, [](const std::string&) {}};
    decoderfakes::FakeDecoderServices services;
    StepTimer dispatch{DispatchStep(services)};
};
