#pragma once
// The session of the trading-stream tests: the test application server on 127.0.0.1 plays "torg"
// records from its table model over the real link, the session decodes them (message type and
// service from their numbers, read as the store's description tables are) and the message timer
// hands them to the dispatch, which applies them to the trading system of the group
// "TORG_COM/MAIN". Every test ends with the lock order as it found it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LockOrder.h"
#include "platform/MessageLoop.h"
#include "session/client/ApServ_work_util.h"
#include "session/store/d_server.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"
#include "tests/net/LinkFakes.h"
#include "tests/session/ModelDataSet.h"
#include "tests/session/SessionTimers.h"
#include "tests/session/SessionWiring.h"
#include "tests/session/TorgFixtures.h"
#include "tests/support/LogRecorder.h"

namespace streamsession {

inline const std::string kGroup = "TORG_COM/MAIN";
inline constexpr std::uint16_t kService = 7;
inline constexpr int kHungMs = 60000;  // only ends a hung test

// Base is the test's GoogleTest class. The test makes the process's application and hands the
// result here, before the session's message targets are made.
template <class Base>
class StreamSession : public Base {
protected:
    explicit StreamSession(bool appMade) : app(appMade) {}

    // The session and the dispatch wired, the store made (its events to onEvent), the server
    // started, the message types of the stream's letters (and of extraLetters, which no streamed
    // table names) installed, and the trading system of the group made.
    void StartSession(TStoreEventCallback onEvent = nullptr, const std::string& extraLetters = "") {
        ASSERT_TRUE(app);
        inversions_ = LockOrderInversions();
        WireTestSession("demo", user, session, services, false);
        session.handlers.ApServ_client1_new_soob = ApServ_client1_new_soob;
        torg_dispatch_install();
        xran_create(std::move(onEvent), nullptr);
        server.Start();
        user.port = server.Port();
        messageTypes.Install(modeldata::FromModel(stream.TypeTable(extraLetters)),
                             modeldata::FromModel(stream.ServiceTable()));
        torg = torgfixtures::MakeTradingSystem(kGroup);
        ASSERT_NE(torg, nullptr);
    }
    void TearDown() override {
        cl_disconnect(false);
        SetClientSession(nullptr);
        cotir_main_free();
        ApServ_work_util_install(nullptr);
        set_torg_message_dispatch(nullptr);
        apserv_internal_data_free();
        xran_free();
        EXPECT_EQ(LockOrderInversions(), inversions_) << log.Dump();
    }

    // The link up to the server, its records taken as enciphered by the server's context.
    void Connect() {
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
        ASSERT_TRUE(server.WaitConnection(1)) << log.Dump();
        crypto.Add(0, "APSERV");
        session.link()->set_server_index(0);
    }

    // A replica table of the group over the rows, active, with its primary index on key (";").
    static void Replica(const std::string& name, std::unique_ptr<TClientDataSet> rows, const std::string& key) {
        Ttuz_database_xran& store = *tuz_database_xran();
        store.delete_table(kGroup, name);
        auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", kGroup);
        t->tip_xran = 1;
        t->memoryTable = std::move(rows);
        t->memoryTable->AddIndex("pk", key, ixPrimary);
        t->memoryTable->SetIndexName("pk");
        t->primaryIndex = "pk";
        t->state.store(TTableState::Active);
        store.AddTable(t);
    }

    // Hands the records to the server, enciphered whole as the session takes them.
    void Transmit(std::vector<appserver::RecordSpec> records) {
        appserver::Transmission t;
        for (appserver::RecordSpec& r : records) {
            r.enciphered = true;
            t.pieces.push_back(std::move(r));
        }
        server.Send(0, t);
    }

    const bool app;
    LogLines log;
    appserver::TableModel model;
    appserver::TradingStream stream{model, kGroup, kService};
    appserver::AppServer server;
    T_tuz_shi_user user;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session{&user, [](const std::string&) {}, &crypto};
    decoderfakes::FakeDecoderServices services;
    torgfixtures::StreamMessageTypes messageTypes;
    TApserv_internal_data_item* torg = nullptr;
    StepTimer dispatch{DispatchStep(services)};

private:
    std::int64_t inversions_ = 0;
};

}  // namespace streamsession
