// The trading stream end to end: the test application server plays a trading morning from its
// table model as "torg" records over the real link; the session decodes them (message type and
// service from their numbers) and the dispatch applies them to a trading system whose tables
// began as the model's. Part of the stream arrives while the trading system reloads and is
// applied after the load. The replica then equals the model, and the malformed bodies changed
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/MessageStats.h"
#include "tests/appserver/TradingStream.h"
#include "tests/session/ModelDataSet.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/session/StreamSessionFixtures.h"
#include "tests/session/TorgFixtures.h"

namespace {

using modeldata::FromModel;

using streamsession::kHungMs;
const std::string& kMain = streamsession::kGroup;

// The compared fields of each streamed table.
const std::map<std::string, std::vector<std::string>> kCompared = {
    {"tor_tab_cotir", {"zav", "kolich"}},
    {"tor_tab_zavaddr", {"zav", "kolich"}},
    {"tor_tab_cotir_best", {"session", "share", "tip_op", "summ", "kolich"}},
    {"tor_tab_mpoz_client", {"client", "vidopl"}},
};

class TorgStream : public streamsession::StreamSession<::testing::Test> {
protected:
    TorgStream() : StreamSession((testsupport::CoreApp(), true)) {}

    void SetUp() override {
        model.Load("trading-stream/model.list");
        StartSession();
        if (HasFatalFailure()) return;
        // The trading system of the group with its tables as the model's: loaded.
        for (const auto& [name, fields] : kCompared) Replica(name, FromModel(model.Rows(kMain, name)));
        // The quote table holds the addressed orders too.
        appserver::Table quotes = model.Rows(kMain, "tor_tab_cotir");
        for (const auto& row : model.Rows(kMain, "tor_tab_zavaddr").rows) quotes.rows.push_back(row);
        Replica("tor_tab_cotir", FromModel(quotes));
        Replica("tor_tab_share", NewDataSet({{"session", ftString, 1}, {"share", ftString, 12}}));
        Replica("tor_tab_zav", NewDataSet(torgfixtures::kOrderFields));
        torg->authorised = true;
        torg->brocer = "TRADER1";
        torg->zav_addr = true;
        ASSERT_TRUE(torg->asc_complite());
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    static void Replica(const std::string& name, std::unique_ptr<TClientDataSet> rows) {
        StreamSession::Replica(name, std::move(rows),
                               name == "tor_tab_cotir_best"    ? "session;share;tip_op;summ"
                               : name == "tor_tab_mpoz_client" ? "client;vidopl"
                               : name == "tor_tab_share"       ? "session;share"
                                                               : "zav");
    }

    // Sends records enciphered whole, as the session takes them, and waits until done holds.
    void Stream(std::vector<appserver::RecordSpec> records, const std::function<bool()>& done) {
        Transmit(std::move(records));
        ASSERT_TRUE(pumpFor(kHungMs, done)) << log.Dump();
    }

    // The replica's and the model's rows of a table as "field|field" lines, sorted.
    std::vector<std::string> ReplicaRows(const std::string& name) const {
        std::vector<std::string> rows;
        const std::shared_ptr<Td_table_description> t = Store().find_table(name, kMain);
        TClientDataSet& ds = *t->memoryTable;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string line;
            for (const std::string& f : kCompared.at(name)) line += ds.FieldByName(f).AsString() + "|";
            rows.push_back(line);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> ModelRows(const std::string& name) const {
        std::vector<std::string> rows;
        for (const std::string& table : name == "tor_tab_cotir" ? std::vector<std::string>{name, "tor_tab_zavaddr"}
                                                                : std::vector<std::string>{name}) {
            const std::unique_ptr<TClientDataSet> ds = FromModel(model.Rows(kMain, table));
            for (ds->First(); !ds->Eof(); ds->Next()) {
                std::string line;
                for (const std::string& f : kCompared.at(name)) line += ds->FieldByName(f).AsString() + "|";
                rows.push_back(line);
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void ExpectReplicaEqualsModel() const {
        for (const auto& [name, fields] : kCompared) EXPECT_EQ(ReplicaRows(name), ModelRows(name)) << name;
    }
};

TEST_F(TorgStream, TheReplicaFollowsTheServersTradingMorning) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ExpectReplicaEqualsModel();
    std::vector<appserver::RecordSpec> records = stream.Play("trading-stream/day.stream");
    ASSERT_EQ(records.size(), 12u);
    // The first half while the trading system loads again: held, then applied in order.
    torg->init.store(false);
    Store().find_table("tor_tab_cotir_best", kMain)->state.store(TTableState::Loading);
    Stream({records.begin(), records.begin() + 6}, [this] { return torg->HeldCount() == 6; });
    Store().find_table("tor_tab_cotir_best", kMain)->state.store(TTableState::Active);
    EXPECT_TRUE(torg_load_complete(kMain, "tor_tab_cotir_best"));
    EXPECT_EQ(torg->HeldCount(), 0u);
    const std::int32_t before = MessageStats.received;
    Stream({records.begin() + 6, records.end()}, [&] { return MessageStats.received - before == 6; });
    ExpectReplicaEqualsModel();
    // The malformed bodies were refused with their lines, and nothing was left undispatched.
    EXPECT_EQ(log.Containing("error|ApServ_client1_soob_C_internal_comm: в сообщении мало полей: E"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("error|ApServ_client1_new_soob_internal (except): "), 1) << log.Dump();
    EXPECT_EQ(log.Containing("error|ApServ_client1_soob_delete: не найдена таблица TORG_COM/MAIN/tor_tab_unknown"), 1)
        << log.Dump();
    EXPECT_EQ(log.Containing(" IN::"), 0) << log.Dump();
}

}  // namespace
