#pragma once
// The order desk's demo day as the terminal's end-to-end tests meet it: the demo trader's whole
// terminal logged on to the test server's demo day, whose order desk trusts the demo user's
// signing key as `make run` makes it, the day's own orders those of final-orders.list. Needs
// TORG_DEMO_KEY_PROGRAM, the demo key program's path from the test program's folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TracedCriticalSection.h"
#include "orders/order/ProcedureArgs.h"
#include "orders/order/ServerInstruction.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/MessageLoop.h"
#include "platform/Variant.h"
#include "session/store/d_server.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/SignKeyCheck.h"
#include "tests/support/TestSupport.h"

namespace orderdesk {

inline constexpr int kHungMs = 120000;  // only ends a hung test
inline const char* const kGroup = "TORG_COM/MAIN";
// The caption of the boxes of a refused order.
inline constexpr char kOrderCaption[] = "Чтение из БД: неверные данные в заявке";
// The demo user's signing password, which seals the key's passphrase in the terminal's store.
inline constexpr char kSigningPassword[] = "demo-sign";

inline std::shared_ptr<Td_table_description> ReplicaTable(const char* table) {
    Ttuz_database_xran* store = tuz_database_xran();
    return store ? store->find_table(table, kGroup) : nullptr;
}

// The rows of a table of the replica for an instrument, dated from the given day on; -1 without
// the table.
inline int ReplicaShareRows(const char* table, const std::string& share, double from) {
    const std::shared_ptr<Td_table_description> t = ReplicaTable(table);
    if (!t || !t->has_dataset()) return -1;
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    TClientDataSet rows;
    rows.CloneCursor(*t->get_dataset(), true);
    int count = 0;
    for (rows.First(); !rows.Eof(); rows.Next())
        if (rows.FieldByName("share").AsString() == share && rows.FieldByName("dat").AsDateTime() >= from) ++count;
    return count;
}

// The local order row of the number as "state|summ|kolich"; empty when there is none.
inline std::string ZavRow(const std::string& zav) {
    const std::shared_ptr<Td_table_description> t = ReplicaTable("tor_tab_zav");
    if (!t || !t->has_dataset()) return {};
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the row under the table's lock
    TClientDataSet& ds = *t->get_dataset();
    if (!ds.Locate("zav", Variant(zav))) return {};
    return ds.FieldByName("state").AsString() + "|" + vartext::FormatCurrency(ds.FieldByName("summ").AsCurrency()) +
           "|" + vartext::FormatCurrency(ds.FieldByName("kolich").AsCurrency());
}

// The terminal can place orders: its order and deal tables are loaded, the order procedures are
// described and the trading system is authorised.
inline bool ReadyToTrade() {
    if (!tuz_database_xran() || tuz_database_xran()->get_state() != TStoreState::Ready) return false;
    for (const char* name : {"tor_tab_zav", "tor_tab_sdel", "tor_tab_cotir"}) {
        const std::shared_ptr<Td_table_description> t = ReplicaTable(name);
        if (!t || t->state.load() != TTableState::Active) return false;
    }
    const TApserv_internal_data_item* torg = get_torg(kGroup);
    return torg && torg->authorised && FindProcedure("art_sp_zavedit_broc");
}

// A new order of the demo trader's default client for KRD-FCA-PSH401-EL1-NAV of session "T" at the price.
inline TWOXZav NewOrder(char side, std::int64_t quantity, std::int64_t price) {
    TWOXZav order;
    order.zav = kNewZavNumber;
    order.share = "KRD-FCA-PSH401-EL1-NAV";
    order.session = torg_first_char("T");
    order.tip_op = side;
    order.kolich = Currency::FromInt(quantity);
    order.summ = order.rsumm = order.summ_obr = Currency::FromInt(price);
    return order;
}

// The demo user's key as `make run` makes it (its store, the settings naming it, its public key),
// made by the key program once for the test program into a folder of its own: the key program
// takes seconds of the engine and its agent. Each test takes copies of the files into its own
// program folder, so that no test sees what another changed. Goes with the program.
struct DemoKey {
    testsupport::TempDir folder;
    std::string error;  // the key program's output when it failed
};
inline const DemoKey& TheDemoKey() {
    static const std::unique_ptr<DemoKey> made = [] {
        auto key = std::make_unique<DemoKey>();
        const std::string log = key->folder.file("demo_key.log");
        if (testsupport::Run({testsupport::BuildPath(TORG_DEMO_KEY_PROGRAM), key->folder.file("torgclient"),
                              kSigningPassword, key->folder.file("demo-key.asc")},
                             log) != 0)
            key->error = testsupport::ReadBytes(log);
        std::filesystem::remove(log);
        return key;
    }();
    return *made;
}

class OrderDeskDemoDay : public demoday::Fixture {
protected:
    // Deletions are confirmed.
    OrderDeskDemoDay() : demoday::Fixture(IDYES) {}

    // The demo user's key made into the program's folder as `make run` makes it, the desk trusting
    // its public key, the day's own orders those of final-orders.list and the test's overlays
    // over them; then the demo trader's profile with the signing password.
    void SetUp() override {
        const DemoKey& key = TheDemoKey();
        ASSERT_TRUE(key.error.empty()) << key.error;
        std::filesystem::copy(key.folder.path(), folder.path(), std::filesystem::copy_options::recursive);
        const std::string publicKey = folder.file("demo-key.asc");
        model.Load("demo-day/model.list");
        model.Load("order-desk/final-orders.list");
        for (const std::string& overlay : overlays) model.Load(overlay);
        appserver::DeskSettings settings = appserver::LoadDeskSettings(deskFile);
        settings.trustedKeys = testsupport::ReadBytes(publicKey);
        settings.calendar = calendar;
        desk = std::make_shared<appserver::OrderDesk>(model, settings);
        server.UseDesk(desk);
        BeforeServe();
        Serve(first);
        ReadStartParams({"srvhost=127.0.0.1", "srvport=" + std::to_string(server.Port()), "srvname=MAIN",
                         "username=demo", "userpass=demo", std::string("torgsystem=") + kGroup,
                         std::string("cryptpass=") + kSigningPassword});
        ReadClientLogon();
    }

    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        ASSERT_TRUE(pumpFor(kHungMs, ReadyToTrade)) << terminal.log.Dump();
        ASSERT_TRUE(CheckSignKey(false)) << "the trader preferences name the demo user's key";
    }

    // What the desk last took as signed, and how many calls it had.
    std::string DeskText() const {
        const std::vector<appserver::DeskEntry> received = desk->Received();
        return received.empty() ? std::string() : received.back().text;
    }
    std::size_t DeskCalls() const { return desk->Received().size(); }

    std::vector<std::string> BoxTexts(std::size_t from) const {
        std::vector<std::string> texts;
        const std::vector<TRecordedMessageBoxes::Box> shown = boxes.Shown();
        for (std::size_t i = from; i < shown.size(); ++i) texts.push_back(shown[i].text);
        return texts;
    }

    // What a test's fixture does once the desk is made and before the server starts.
    virtual void BeforeServe() {}

    std::shared_ptr<appserver::OrderDesk> desk;
    // The day's one clock the desk stamps its orders and deals by; the machine's calendar unless
    // a test's fixture sets one before SetUp.
    appserver::DayCalendar calendar;
    // Scripts whose rules answer before the demo day's, set by a test's fixture before SetUp.
    std::vector<appserver::Script> first;
    // Model files loaded over the day's tables, and the desk's file, set likewise.
    std::vector<std::string> overlays;
    std::string deskFile = "demo-day/desk.list";
};

// The live day on the desk: the plan's market seeded as `make run` seeds it, played on a manual
// clock from the machine's time now, so that the test moves the day on when it wants.
class LiveDeskDay : public OrderDeskDemoDay {
protected:
    LiveDeskDay() { calendar = {&clock, clock.now(), appserver::ServerWallNow()}; }
    void BeforeServe() override {
        // Dated the day it is played, as `make run` dates it.
        model.MoveToDay(calendar.startWall / appserver::kMsPerDay * appserver::kMsPerDay);
        model.UseCalendar(calendar);
        day.emplace(model, appserver::ReadDayPlan("demo-day/day.plan"), appserver::DayMarket{}, calendar.start,
                    calendar.startWall, desk.get());
        server.PlayDay(*day, clock);
    }
    void TearDown() override {
        server.Stop();  // the server's thread steps the day until it stops
        OrderDeskDemoDay::TearDown();
    }

    appserver::ManualDayClock clock;
    std::optional<appserver::DayEngine> day;
};

}  // namespace orderdesk
