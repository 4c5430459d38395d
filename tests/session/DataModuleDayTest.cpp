// The central data module on the data module's day end to end: the real link to the test
// application server, whose table model answers every table request, a store that loads the
// participant's own deals, its clients and the five tables the module waits for, and the
// module bound to it. The store's table events reach the module's queue as the back-end event
// handler puts them. The deal mirrors match a golden table after logon, after new own deals
// come with the storage worker's requests, and after a drop, a hard reset of the tables and
// the reload that follows; the reports of own deals reach the messages window line by line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/LinkFakes.h"
#include "platform/MessageLoop.h"
#include "session/DataModuleFakes.h"
#include "session/DatModTorgCli.h"
#include "session/DecoderFakes.h"
#include "session/SessionTimers.h"
#include "session/SessionWiring.h"
#include "session/Tclient_full_description.h"
#include "session/d_server.h"
#include "session/d_server_thread.h"
#include "support/LogRecorder.h"
#include "support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

namespace {

constexpr int kHungMs = 60000;  // only ends a hung test
const char* const kMain = "TORG_COM/MAIN";

class DataModuleDay : public ::testing::Test {
protected:
    void SetUp() override {
        WireTestSession("demo", user, session, services, true);
        xran_create(
            [this](const TStoreEvent& e) {
                // The back-end event handler's part: every table event goes to the module.
                if (e.kind != "tabl" || !dm) return;
                std::string kind = e.kind, code = e.code, f3 = e.text, f4 = e.source, f5 = e.table;
                dm->PutGetEvent('P', kind, code, f3, f4, f5);
            },
            nullptr);
        model.Load("data-module-day/model.list");
        model.EncipherAnswers(true);
        server.Load(appserver::LoadScenario("data-module-day/day"));
        server.AddRule(model.Get1Rule(2));
        server.Start();
        user.port = server.Port();
        main.brocer = "DEMO01";
        main.tables = {"tor_tab_share", "tor_tab_sdel", "dep_tab_client_br"};
    }
    void TearDown() override {
        dm.reset();
        cl_disconnect(false);
        SetClientSession(nullptr);
        xran_free();
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    void Connect() {
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
        crypto.Add(0, "APSERV");
        session.link()->set_server_index(0);
        ASSERT_TRUE(session.link()->send_message(session.link()->get_factory().create_spetial_message("syst", "slis")));
        ASSERT_TRUE(pumpFor(kHungMs, [] { return Store().get_state() == TStoreState::Ready; })) << log.Dump();
    }
    void Beat() {
        if (!ClientSession()) return;
        while (user_message_obrab(services)) {}
        if (!cl_is_connected()) return;
        if (Store().get_state() == TStoreState::Ready)
            Store().worker()->timer_event();
        else
            Store().timer_chag();
    }
    void MakeModule() {
        dm = std::make_unique<TdatmodTorgClient>();
        dm->SetCurrentSystemSource([] { return TDataModuleSystem{kMain, "DEMO01", 1}; });
        dm->SetLink({[] { return cl_is_connected(); }, [] { return false; }, [] {}});
    }
    std::size_t OwnDeals() {
        const std::shared_ptr<Td_table_description> t = Store().find_table("tor_tab_sdel", kMain);
        TClientDataSet* ds = t ? t->get_dataset() : nullptr;
        return ds && ds->Active() ? static_cast<std::size_t>(ds->RecordCount()) : 0;
    }
    std::vector<std::string> Mirrors() {
        std::vector<std::string> rows;
        for (TClientDataSet* m : {&dm->cdsSdelsMirCli, &dm->cdsSdelsMirSh}) {
            if (!m->Active()) continue;
            for (m->First(); !m->Eof(); m->Next()) {
                std::string row = m->FindField("Client") ? m->FieldByName("Client").AsString() : "-";
                row += " " + m->FieldByName("Session").AsString() + " " + m->FieldByName("Share").AsString();
                for (const char* f : {"BAvSumm", "SAvSumm", "BTotKolich", "STotKolich"}) {
                    char text[40];
                    std::snprintf(text, sizeof text, " %.2f", m->FieldByName(f).AsCurrency().ToDouble());
                    row += text;
                }
                rows.push_back(row);
            }
        }
        return rows;
    }

    const bool app = (testsupport::CoreApp(), true);
    LogLines log;
    appserver::TableModel model;
    appserver::AppServer server;
    T_tuz_shi_user user;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session{&user, [](const std::string&) {}, &crypto};
    decoderfakes::FakeDecoderServices services;
    std::vector<std::string> calls;
    FakeMainWindow main{calls};
    FakeWindows windows{calls};
    std::unique_ptr<TdatmodTorgClient> dm;
    StepTimer heartbeat{[this] { Beat(); }};
};

// Golden mirrors of the day's five deals of DEMO01 (deal 12 is not the participant's).
const std::vector<std::string> kAfterLogon = {"K1 * * 0.00 4400.00 0.00 35.00",   "K1 A PSH3 0.00 160.00 0.00 5.00",
                                              "K1 A YACH 0.00 120.00 0.00 30.00", "K2 * * 4400.00 0.00 35.00 0.00",
                                              "K2 A PSH3 160.00 0.00 5.00 0.00",  "K2 A YACH 120.00 0.00 30.00 0.00",
                                              "- A PSH3 160.00 160.00 5.00 5.00", "- A YACH 120.00 120.00 30.00 30.00"};
// Two more: "101" bought for K2, "13" sold for K3.
const std::vector<std::string> kAfterNewDeals = {
    "K1 * * 0.00 4400.00 0.00 35.00",    "K1 A PSH3 0.00 160.00 0.00 5.00", "K1 A YACH 0.00 120.00 0.00 30.00",
    "K2 * * 5400.00 0.00 40.00 0.00",    "K2 A PSH3 160.00 0.00 5.00 0.00", "K2 A YACH 131.43 0.00 35.00 0.00",
    "K3 * * 0.00 300.00 0.00 2.00",      "K3 A PSH3 0.00 150.00 0.00 2.00", "- A PSH3 160.00 157.14 5.00 7.00",
    "- A YACH 131.43 120.00 35.00 30.00"};

TEST_F(DataModuleDay, MirrorsFollowTheOwnDealsThroughChangesAndAHardReload) {
    MakeModule();  // the store's events of the logon wait in its queue
    Connect();
    ASSERT_TRUE(dm->InitTables(false)) << log.Dump();
    EXPECT_EQ(Mirrors(), kAfterLogon);
    dm->MainTimerProc();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "msg u Сделка 9 зарегистрирована~R~9"), 1);
    std::string name;
    dm->GetClientName("K2", name);
    EXPECT_EQ(name, "Клиент второй");
    dm->FillOwnListClients(name);
    EXPECT_EQ(name, "K1");

    // New own deals come with the worker's requests for changes; their table events reach the
    // queue, and the timer's tick extends the mirrors.
    model.Append(kMain, "tor_tab_sdel", {"101", "A", "YACH", "ZERNO", "DEMO01", "X1", "K2", "5", "1000", std::nullopt});
    model.Append(kMain, "tor_tab_sdel", {"13", "A", "PSH3", "DEMO01", "AGRO", "K3", "X9", "2", "300", std::nullopt});
    model.Append(kMain, "tor_tab_vb_report", {"2", "Сделка 101 зарегистрирована", "R", "101", std::nullopt});
    ASSERT_TRUE(pumpFor(kHungMs, [this] {
        dm->MainTimerProc();
        return Mirrors() == kAfterNewDeals &&
               std::count(calls.begin(), calls.end(), "msg u Сделка 101 зарегистрирована~R~101") == 1;
    })) << log.Dump();
    EXPECT_EQ(main.state, "Working_Conn");

    // A drop: the reload begins (mirrors closed), the tables are reset hard and loaded again.
    dm->CloseDealMirrors();
    server.Close(0);
    ASSERT_TRUE(pumpFor(kHungMs, [] { return !cl_is_connected(); })) << log.Dump();
    dm->MainTimerProc();
    EXPECT_EQ(main.state, "Working_Disc");
    Store().reset_tables_hard();
    cl_disconnect(false);
    Connect();
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return OwnDeals() == 7; })) << log.Dump();
    // The back-end's re-bind did not run: the first connected tick binds again.
    dm->MainTimerProc();
    EXPECT_EQ(Mirrors(), kAfterNewDeals);
}

}  // namespace
