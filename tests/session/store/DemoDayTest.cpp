// The demo exchange day end to end: the real link to the test application server, whose table
// model answers every table request. The store goes from the service list through the
// description tables and the tables in parts to ready; rows changed and added on the server come
// with the storage worker's periodic requests; after a drop with rows changed meanwhile, the
// reconnect reinitialises the store and reloads. After each stage every table holds the model's
// rows, each once.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/net/LinkFakes.h"
#include "platform/MessageLoop.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/SessionWiring.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/SessionTimers.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/store/d_server_thread.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

namespace {

using testsupport::TempDir;

constexpr int kHungMs = 60000;  // only ends a hung test
const char* const kMain = "TORG_COM/MAIN";

// The key field of each trading table of the day.
const std::map<std::string, std::string> kKeys = {
    {"tor_tab_instr", "kod"}, {"tor_tab_orders", "nomer"}, {"tor_tab_deals", "nomer"}};

class DemoDay : public ::testing::Test {
protected:
    void SetUp() override {
        WireTestSession("demo", user, session, services, true);
        xran_create(events.Callback(), nullptr);
        model.Load("demo-day/model.list");
        model.EncipherAnswers(true);
        server.Load(appserver::LoadScenario("demo-day/day"));
        server.AddRule(model.Get1Rule(2));
        server.Start();
        user.port = server.Port();
    }
    void TearDown() override {
        cl_disconnect(false);
        SetClientSession(nullptr);
        xran_free();
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    // Connects and asks for the service list, which comes enciphered.
    void Connect() {
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
        crypto.Add(0, "MAIN");
        session.link()->set_server_index(0);
        ASSERT_TRUE(session.link()->send_message(session.link()->get_factory().create_spetial_message("syst", "slis")))
            << log.Dump();
    }

    // The client's table as "key=every field's text" lines, and the model's, key-sorted.
    static std::vector<std::string> ClientRows(const std::string& name) {
        std::vector<std::string> rows;
        const std::shared_ptr<Td_table_description> t = Store().find_table(name, kMain);
        TClientDataSet* ds = t ? t->get_dataset() : nullptr;
        if (!ds) return rows;
        T_CS_Guard hold(t->tableLock);
        TClientDataSet view;
        view.CloneCursor(*ds, true, false);
        for (view.First(); !view.Eof(); view.Next()) {
            std::string line = view.FieldByName(kKeys.at(name)).AsString();
            for (const char* f : {"name", "status", "qty"})
                if (TField* field = view.FindField(f)) line += std::string("|") + field->AsString();
            rows.push_back(line);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> ModelRows(const std::string& name) const {
        const appserver::Table table = model.Rows(kMain, name);
        std::vector<std::string> rows;
        const auto index = [&](const std::string& f) {
            for (std::size_t i = 0; i < table.fields.size(); ++i)
                if (table.fields[i].name == f) return static_cast<int>(i);
            return -1;
        };
        for (const appserver::TableRow& row : table.rows) {
            std::string line = *row[static_cast<std::size_t>(index(kKeys.at(name)))];
            for (const char* f : {"name", "status", "qty"})
                if (const int i = index(f); i >= 0) line += "|" + row[static_cast<std::size_t>(i)].value_or("");
            rows.push_back(line);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool AllTablesEqualTheModel() const {
        for (const auto& [name, key] : kKeys)
            if (ClientRows(name) != ModelRows(name)) return false;
        return true;
    }
    // No table of the store is between a request and its answer: only such tables are saved at
    // the end of work (a periodic re-read may be under way when the data already agree).
    static bool NoTableWaits() {
        for (const std::shared_ptr<Td_table_description>& t : Store().Tables())
            if (t && t->in_work && t->state.load() != TTableState::Active) return false;
        return true;
    }
    void ExpectTablesEqualTheModel() const {
        for (const auto& [name, key] : kKeys) EXPECT_EQ(ClientRows(name), ModelRows(name)) << name;
    }
    // The server's journal of table requests from the index `from` on: "table whole" for vdat 0,
    // "table changes" for a later one.
    std::vector<std::string> Asked(std::size_t& from) const {
        const appserver::Journal journal = server.Snapshot();
        std::vector<std::string> asked;
        std::size_t i = 0;
        for (const appserver::ReceivedRecord& r : journal.records) {
            if (r.record.clas != "tabl" || r.record.tip != "get1" || i++ < from) continue;
            appserver::Packet packet;
            std::string fault;
            if (!appserver::ReadPacket(r.record.data, packet, fault)) continue;
            asked.push_back(packet.TextOf("table") + (appserver::RequestVdat(packet) == 0 ? " whole" : " changes"));
        }
        from = i;
        return asked;
    }
    // The requests from the index `from` on, sorted, once there are `count` of them: a table can
    // equal the model before its request has gone out (one the store does not wait for, or one
    // saved already).
    std::vector<std::string> AskedAtLeast(std::size_t count, std::size_t& from) const {
        std::vector<std::string> asked;
        pumpFor(kHungMs, [&] {
            for (std::string& a : Asked(from)) asked.push_back(std::move(a));
            return asked.size() >= count;
        });
        std::sort(asked.begin(), asked.end());
        return asked;
    }
    // Every table of the day's model followed by the kind of its request, sorted as AskedAtLeast
    // sorts.
    std::vector<std::string> EveryTable(const char* kind) const {
        std::vector<std::string> tables;
        for (const auto& [group, name] : model.Tables()) tables.push_back(name + kind);
        std::sort(tables.begin(), tables.end());
        return tables;
    }
    // The folders of the saved tables, below folder, as the start of work claims them.
    void ClaimFolders(const TempDir& folder) {
        program.emplace(folder.path().string());
        Store().set_catalog("", "demo");
        Store().set_master_dir();
        ASSERT_FALSE(Store().masterDir.empty()) << log.Dump();
    }

    std::optional<ProgramIn> program;
    const bool app = (testsupport::CoreApp(), true);
    LogLines log;
    RecordedEvents events;
    appserver::TableModel model;
    appserver::AppServer server;
    T_tuz_shi_user user;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session{&user, [](const std::string&) {}, &crypto};
    decoderfakes::FakeDecoderServices services;
    StepTimer heartbeat{[this] { StoreHeartbeatStep(services); }};
};

TEST_F(DemoDay, LogonLoadsChangesAndReloadsAfterADrop) {
    Connect();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return Store().get_state() == TStoreState::Ready; })) << log.Dump();
    // Only the tables marked to be waited for come before the store is ready; the others follow.
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return AllTablesEqualTheModel(); })) << log.Dump();
    EXPECT_EQ(Store().systemWservis, "MAIN");
    ExpectTablesEqualTheModel();
    std::size_t seen = 0;
    // Nothing saved: every table is asked for whole, once.
    const std::vector<std::string> whole = EveryTable(" whole");
    EXPECT_EQ(whole.size(), 59u);  // both trading systems, the descriptions and the message types
    EXPECT_EQ(AskedAtLeast(whole.size(), seen), whole) << log.Dump();
    EXPECT_NE(std::find(events.events.begin(), events.events.end(), "tuzproc end ||"), events.events.end());

    // Rows changed and added on the server come with the worker's requests for changes.
    ASSERT_TRUE(model.Change(kMain, "tor_tab_orders", "nomer", "1002", "status", "исполнена"));
    model.Append(kMain, "tor_tab_deals",
                 {"5003", "KRD-FCA-PSH401-EL1-NAV", "DEMO", "AGRO", "3", "15250", std::nullopt});
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return AllTablesEqualTheModel(); })) << log.Dump();
    ExpectTablesEqualTheModel();
    for (const std::string& a : Asked(seen)) EXPECT_NE(a.find(" changes"), std::string::npos) << a;

    // A drop, rows changed while the link is down, the reconnect and the reload by the modes.
    server.Close(0);
    ASSERT_TRUE(pumpFor(kHungMs, [] { return !cl_is_connected(); })) << log.Dump();
    ASSERT_TRUE(model.Change(kMain, "tor_tab_instr", "kod", "SAHR", "name", "Сахар-песок, Липецк"));
    model.Append(kMain, "tor_tab_orders", {"1006", "KUKR", "DEMO", "B", "7", "14700", "активна", std::nullopt});
    Store().reset_tables();
    cl_disconnect(false);
    Connect();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return Store().get_state() == TStoreState::Ready; })) << log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return AllTablesEqualTheModel(); })) << log.Dump();
    ExpectTablesEqualTheModel();
    // Every table's ref_soft is '1': the reconnect asks each for its changes only.
    for (const std::string& a : Asked(seen)) EXPECT_NE(a.find(" changes"), std::string::npos) << a;
}

TEST_F(DemoDay, SecondRunLoadsSavedTablesAndAsksForChangesOnly) {
    const TempDir folder;
    ClaimFolders(folder);
    Connect();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return Store().get_state() == TStoreState::Ready; })) << log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return AllTablesEqualTheModel() && NoTableWaits(); })) << log.Dump();
    cl_disconnect(false);
    xran_free();  // saves the tables

    xran_create(events.Callback(), nullptr);
    ClaimFolders(folder);
    ASSERT_TRUE(model.Change(kMain, "tor_tab_orders", "nomer", "1001", "qty", "9"));
    std::size_t seen = 0;
    Asked(seen);
    Connect();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return Store().get_state() == TStoreState::Ready; })) << log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return AllTablesEqualTheModel(); })) << log.Dump();
    const std::vector<std::string> changes = EveryTable(" changes");
    EXPECT_EQ(AskedAtLeast(changes.size(), seen), changes) << log.Dump();
}

}  // namespace
