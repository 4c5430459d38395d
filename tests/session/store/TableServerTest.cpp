// Tables from the test application server into the local store through the real link and
// dispatcher (scenarios tables-*): parts of two tables interleaved, a structure that changes on
// the way, parts that arrive while a window reads the table, and parts to refuse. The program's
// lock order holds throughout.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/LockOrder.h"
#include "tests/session/ServerSessionFixtures.h"
#include "session/wire/soob_struct.h"

namespace {

class TableServer : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        Ttuz_database_xran& store = Store();
        store.AddTable(dt);
        store.AddTable(di);
        Describe("tor_tab_cotir", "share");
        Describe("tor_tab_sdel", "sdel");
        for (const auto& t : {quotes, deals}) {
            t->tip_xran = 1;
            store.AddTable(t);
        }
        inversions = LockOrderInversions();
    }
    void TearDown() override {
        EXPECT_EQ(LockOrderInversions(), inversions) << log.Dump();
        ServerSession::TearDown();
    }

    // The table updates by its key field, a primary index; a second index by change date.
    void Describe(const char* table, const char* key) {
        AddRow(*dt->memoryTable,
               {"TOR_REPL", table, table, "u", "vdat", "d", 8, true, false, false, false, false, false});
        AddRow(*di->memoryTable, {"TOR_REPL", table, "pk", key, "Ключ", "p", 0, true, true});
        AddRow(*di->memoryTable, {"TOR_REPL", table, "by_vdat", "vdat DESC", "По дате", "0", 1, false, true});
    }

    // Asks the server for a whole table, as the storage worker does.
    void AskTable(const char* table) {
        std::unique_ptr<TClientDataSet> layout = soob_struct_get1();
        layout->Append();
        layout->FieldByName("table").SetAsString(table);
        layout->FieldByName("wservis").SetAsString("TORG_COM/MAIN");
        layout->Post();
        ASSERT_TRUE(
            cl_send_create_message_from_ClientDataSet3(layout.get(), "tabl", "get1", "TORG_COM/MAIN", "APSERV"));
    }

    // The store's events of one table, its part's code ("1" or "2") each.
    std::vector<std::string> EventsOf(const std::string& table) const {
        std::vector<std::string> out;
        for (const std::string& e : events.events)
            if (e.rfind("tabl sen1 " + table + "|", 0) == 0) out.push_back(e.substr(e.size() - 1));
        return out;
    }

    bool Active(const std::shared_ptr<Td_table_description>& t, std::size_t events = 4) {
        return pumpFor(kHungMs, [&] { return EventsOf(t->name).size() >= events; }) &&
               t->state.load() == TTableState::Active;
    }

    // The rows of a table by their key field's text: "field=value" of the fields asked for.
    static std::map<std::string, std::string> Rows(Td_table_description& t, const char* key,
                                                   std::vector<const char*> fields) {
        std::map<std::string, std::string> rows;
        TClientDataSet& ds = *t.get_dataset();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string text;
            for (const char* f : fields) text += std::string(f) + "=" + ds.FieldByName(f).AsString() + " ";
            rows[ds.FieldByName(key).AsString()] = text;
        }
        return rows;
    }

    std::shared_ptr<Td_table_description> dt = DescTablesTable();
    std::shared_ptr<Td_table_description> di = DescIndexesTable();
    std::shared_ptr<Td_table_description> quotes =
        std::make_shared<Td_table_description>("tor_tab_cotir", "TOR_REPL", "TORG_COM/MAIN");
    std::shared_ptr<Td_table_description> deals =
        std::make_shared<Td_table_description>("tor_tab_sdel", "TOR_REPL", "TORG_COM/MAIN");
    std::int64_t inversions = 0;
};

const std::vector<std::string> kWholeTable = {"2", "2", "1", "2"};

TEST_F(TableServer, InterleavedPartsOfTwoTablesGiveEachTableWhole) {
    Connect("tables-interleaved");
    AskTable("tor_tab_sdel");
    ASSERT_TRUE(Active(quotes)) << log.Dump();
    ASSERT_TRUE(Active(deals, 3)) << log.Dump();
    EXPECT_EQ(EventsOf("tor_tab_cotir"), kWholeTable);
    EXPECT_EQ(EventsOf("tor_tab_sdel"), (std::vector<std::string>{"2", "2", "1", "2"}));
    EXPECT_EQ(Rows(*quotes, "share", {"qty"}).size(), 8u);
    EXPECT_EQ(
        Rows(*deals, "sdel", {"share"}),
        (std::map<std::string, std::string>{{"501", "share=SBER "}, {"502", "share=GAZP "}, {"503", "share=SBER "}}));
    EXPECT_FALSE(quotes->Loading());
    EXPECT_FALSE(deals->Loading());
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

TEST_F(TableServer, AChangedStructureIsAdoptedWheneverItChangesAndNoValueLandsInAnotherColumn) {
    Connect("tables-restructured");
    AskTable("tor_tab_cotir");
    ASSERT_TRUE(Active(quotes)) << log.Dump();
    // Rebuilt for the wider field and again for the moved ones; not for the part that kept the
    // wider structure.
    EXPECT_EQ(log.Count("table_war|НЕ СОВПАЛИ структуры таблиц (меняем) =TORG_COM/MAIN/tor_tab_cotir"), 2);
    const std::map<std::string, std::string> rows = Rows(*quotes, "share", {"board", "price", "qty", "text"});
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.at("SBER"), "board= price=250.5 qty=10 text=покупка ");
    EXPECT_EQ(rows.at("ROSN"), "board= price=550 qty=5 text=продажа ");
    EXPECT_EQ(rows.at("MGNT"), "board=TQBR price=5000 qty=4 text=продажа ");
    EXPECT_EQ(quotes->get_dataset()->FieldByName("text").Size(), 40);
    // The rebuilt table keeps its described indexes.
    EXPECT_EQ(quotes->primaryIndex, "pk");
    EXPECT_TRUE(quotes->get_dataset()->IndexDefs().Find("by_vdat"));
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

TEST_F(TableServer, PartsThatComeWhileAWindowReadsApplyAfterItInTheirOrderEachOnce) {
    Connect("tables-quotes");
    AskTable("tor_tab_cotir");
    ASSERT_TRUE(Active(quotes)) << log.Dump();

    std::optional<TableReadGuard> reader;
    reader.emplace(quotes);
    ASSERT_TRUE(reader->Reading());
    // A second dispatcher beside the message timer (each timer's handler runs one at a time): its
    // dispatches while the first part waits must take nothing.
    int dispatches = 0;
    StepTimer second([&] {
        ++dispatches;
        while (user_message_obrab(services)) {}
    });
    // The window ends its read once the reload's first part waits for it, the second dispatcher
    // has tried since, and the other two parts are in (or, taken meanwhile, wait as well).
    const std::string waits = "table_war|Td_table_description.sinxronize_read: write TORG_COM/MAIN/tor_tab_cotir";
    std::optional<int> triedFrom;
    bool heldWhileWaiting = false;
    StepTimer window([&] {
        const int waiting = log.Containing(waits);
        if (!reader || waiting == 0) return;
        if (!triedFrom) triedFrom = dispatches;
        if (waiting < 2 && (dispatches <= *triedFrom || cl_message_count() < 2)) return;
        heldWhileWaiting = dispatch_held();
        reader.reset();
    });
    AskTable("tor_tab_cotir");
    ASSERT_TRUE(Active(quotes, 8)) << log.Dump();
    EXPECT_TRUE(heldWhileWaiting);
    EXPECT_EQ(EventsOf("tor_tab_cotir"), (std::vector<std::string>{"2", "2", "1", "2", "2", "2", "1", "2"}));
    EXPECT_EQ(Rows(*quotes, "share", {"qty"}).size(), 8u);
    EXPECT_EQ(quotes->get_dataset()->RecordCount(), 8);
    EXPECT_FALSE(quotes->Loading());
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

TEST_F(TableServer, PartsToRefuseAreToldAndChangeNothing) {
    Connect("tables-faults");
    AskTable("tor_tab_cotir");
    ASSERT_TRUE(Active(quotes, 2)) << log.Dump();
    for (const auto& [line, times] : std::vector<std::pair<const char*, int>>{
             {"error|d_cl_obrab_DATASET_into_cl: неверна сопроводительная строка (2): 3;tor_tab_cotir sost=3", 1},
             {"error|d_cl_obrab_DATASET_into_cl: неверна сопроводительная строка (2):  sost= table=/", 1},
             {"error|d_cl_obrab_message: тело сообщения не содержит DATASET (вид тела 1)", 1},
             {"error|d_cl_obrab_DATASET_into_cl: запрашиваемая таблица не принадлежит сервису sost=3 "
              "table=TORG_CB/tor_tab_cotir",
              1},
             {"error|d_cl_obrab_DATASET_into_cl: по несозданной таблице поступило сообщение в статусе 2 sost=2 "
              "table=TORG_COM/MAIN/tor_tab_sdel",
              1},
         })
        EXPECT_EQ(log.Containing(line), times) << line << "\n" << log.Dump();
    EXPECT_EQ(log.Containing("error|"), 5);
    EXPECT_FALSE(deals->has_dataset());
    EXPECT_EQ(static_cast<char>(deals->state.load()), '0');
    EXPECT_EQ(EventsOf("tor_tab_cotir"), (std::vector<std::string>{"2", "1", "2"}));
    EXPECT_EQ(Rows(*quotes, "share", {"qty"}).size(), 8u);
}

}  // namespace
