// The deletion and best-quote handlers: n by key, the group deletions of D (instrument, all
// positions, the positions of clients), Z on the best-quote table and the quote messages they
// hand to a book; values with quotes delete only their own rows and the tables keep their
// own filters.

#include <gtest/gtest.h>

#include <algorithm>

#include "session/trading/ApServ_client1_del.h"
#include "session/trading/TorgRowChange.h"
#include "tests/session/TorgFixtures.h"

namespace {

using namespace torgfixtures;

// Sends messages as the trading server would and compares what remains in the tables with what the
// book window, the table events and the log received. Fill brings the tables to one known state
// before a message goes out, and PutOrders puts the same orders into three tables, so a group
// deletion must leave the same rows in all of them. A window registered with cotir_main collects
// the book's messages in heard; it has to be deregistered before it goes out of scope. The later
// tests look at the order of deletion, the publishing hooks, the key of the best quotes and the
// wording of the log.
class TorgDelete : public TorgStore {
protected:
    // An order: instrument, session, side, type, state.
    struct Order {
        const char* zav;
        const char* share;
        const char* session;
        const char* side;
        const char* type;
        const char* state;
    };
    // The orders into the quote, own-order and addressed-order tables, emptied first.
    void PutOrders(const std::vector<Order>& orders) {
        // All three tables get identical rows, so any difference between them after a message
        // comes from the handler and not from the data.
        for (const auto& t : {cotir, zav, zavaddr}) {
            TClientDataSet& ds = *t->memoryTable;
            ds.EmptyDataSet();
            for (const Order& o : orders) {
                ds.Append();
                ds.FieldByName("zav").SetAsString(o.zav);
                ds.FieldByName("share").SetAsString(o.share);
                ds.FieldByName("session").SetAsString(o.session);
                ds.FieldByName("tip_op").SetAsString(o.side);
                ds.FieldByName("tip_dop").SetAsString(o.type);
                ds.FieldByName("state").SetAsString(o.state);
                ds.Post();
            }
        }
    }
    // Most orders differ from Z1 in one respect: Z2 in side, Z3 in type, Z4 in session, Z5 in
    // instrument and Z6 in state. Z7 and Z8 have names with quotes; that of Z8 would make a filter
    // match everything if it were pasted in as it stands.
    void Fill() {
        for (const auto& t : {best, mpoz, mpozClient}) t->memoryTable->EmptyDataSet();
        PutOrders({
            {"Z1", "SH", "O", "B", "L", "1"},
            {"Z2", "SH", "O", "S", "L", "1"},
            {"Z3", "SH", "O", "B", "M", "1"},
            {"Z4", "SH", "P", "B", "L", "1"},
            {"Z5", "XX", "O", "B", "L", "1"},
            {"Z6", "SH", "O", "B", "L", "n"},
            {"Z7", "A'B", "O", "B", "L", "1"},
            {"Z8", "x' or '1'='1", "O", "B", "L", "1"},
        });
        // Each instrument has a buy price of 10 and a sell price of 11 with a quantity of 1, so
        // the cases below can name a held price or a free one.
        for (const char* s : {"SH", "XX", "A'B"}) {
            AddRow(*best->memoryTable, {"O", s, "B", Currency::FromInt(10), Currency::FromInt(1)});
            AddRow(*best->memoryTable, {"O", s, "S", Currency::FromInt(11), Currency::FromInt(1)});
        }
        for (const char* c : {"CL1", "CL2"}) AddRow(*mpozClient->memoryTable, {c, "1", Currency::FromInt(1)});
        // Three kinds of position, because "MC" takes l and f and leaves k while "M" takes all
        // three.
        for (const char* tip : {"l", "f", "k"}) AddRow(*mpoz->memoryTable, {"C", tip, Currency::FromInt(1)});
    }
};

TEST_F(TorgDelete, WhatEachMessageDeletes) {
    // The row lists give what must be left, not what goes. The defaults of the last three members
    // let a case leave out messages and events it does not expect; these are still compared, as
    // empty.
    struct Case {
        const char* name;
        char letter;
        const char* body;
        std::vector<std::string> quotes, bests, own;  // zav, or share+side of the best quotes
        std::vector<std::string> clients, positions;
        std::vector<std::string> book = {};
        std::vector<std::string> events = {};
        const char* logged = "";
    };
    const std::vector<std::string> allOrders = {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8"};
    // Instrument and side run together: "A'BB" is the buy side of A'B. The list is sorted as text,
    // as the test sorts what it reads.
    const std::vector<std::string> allBests = {"A'BB", "A'BS", "SHB", "SHS", "XXB", "XXS"};
    const std::vector<std::string> clients = {"CL1", "CL2"};
    const std::vector<std::string> positions = {"l", "f", "k"};
    // In "Z~O~SH~B~L" the fields after Z are session, instrument, side and type. Z1 goes; Z6 stays
    // for its state n and Z4 for its session P. The best buy quote of SH goes too, as that table
    // is not narrowed by type. A star or an empty field stands for any side or type, but a star
    // for the instrument deletes nothing.
    const Case cases[] = {
        {"n deletes a client position by key",
         'n',
         "tor_tab_mpoz_client~x~CL1~1~extra",
         allOrders,
         allBests,
         allOrders,
         {"CL2"},
         positions,
         {},
         {"tabl/sen1/1/tor_tab_mpoz_client"}},
        {"n of a key nobody has",
         'n',
         "tor_tab_mpoz_client~x~CL9~1",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {},
         {}},
        {"n of another table",
         'n',
         "tor_tab_mpoz~x~C~l",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {},
         {},
         "error|ApServ_client1_soob_delete: неизвестная таблица G1/tor_tab_mpoz"},
        {"n with one key value",
         'n',
         "tor_tab_mpoz_client~x~CL1",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {},
         {},
         "error|ApServ_client1_soob_delete: недостаточно полей в индексе G1/tor_tab_mpoz_client"},
        {"n of too few fields",
         'n',
         "tor_tab_mpoz_client~x",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {},
         {},
         "error|ApServ_client1_soob_delete: в сообщении меньше 3 полей"},
        {"D/Z of an instrument's buy limit orders",
         'D',
         "Z~O~SH~B~L",
         {"Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8"},
         {"A'BB", "A'BS", "SHS", "XXB", "XXS"},
         {"Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8"},
         clients,
         positions,
         {"D/Z SH B 0 0"}},
        {"D/Z of both sides and any type",
         'D',
         "Z~O~SH~*~~",
         {"Z4", "Z5", "Z6", "Z7", "Z8"},
         {"A'BB", "A'BS", "XXB", "XXS"},
         {"Z4", "Z5", "Z6", "Z7", "Z8"},
         clients,
         positions,
         {"D/Z SH * 0 0"}},
        {"D/Z of every instrument is refused",
         'D',
         "Z~O~*~*~*",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {}},
        {"D/Z of an instrument with a quote in its name",
         'D',
         "Z~O~A'B~*~*",
         {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z8"},
         {"SHB", "SHS", "XXB", "XXS"},
         {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z8"},
         clients,
         positions},
        {"D/Z of an instrument named like a widened filter",
         'D',
         "Z~O~x' or '1'='1~*~*",
         {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7"},
         allBests,
         {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7"},
         clients,
         positions},
        {"D/Z of too few fields",
         'D',
         "Z~O~SH~B",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {},
         {},
         "error|ApServ_client1_soob_D(Z): в сообщении мало полей"},
        {"D/S deletes nothing", 'D', "S~O", allOrders, allBests, allOrders, clients, positions, {}},
        {"D/S without a session",
         'D',
         "S~ ",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {},
         {},
         "error|ApServ_client1_soob_D(S): не задан код сессии"},
        {"D/M deletes every position", 'D', "M~", allOrders, allBests, allOrders, clients, {}, {}},
        {"D/MC deletes the clients' and the l and f positions",
         'D',
         "MC~",
         allOrders,
         allBests,
         allOrders,
         {},
         {"k"},
         {}},
        {"Z changes a quantity",
         'Z',
         "a~O~SH~B~10~4",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {"Z/A SH B 10 4"},
         {"tabl/sen1/1/tor_tab_cotir_best"}},
        {"Z adds a price",
         'Z',
         "a~O~SH~B~9~2",
         allOrders,
         {"A'BB", "A'BS", "SHB", "SHB", "SHS", "XXB", "XXS"},
         allOrders,
         clients,
         positions,
         {"Z/A SH B 9 2"},
         {"tabl/sen1/1/tor_tab_cotir_best"}},
        {"Z deletes a price",
         'Z',
         "d~O~SH~S~11~0",
         allOrders,
         {"A'BB", "A'BS", "SHB", "XXB", "XXS"},
         allOrders,
         clients,
         positions,
         {"Z/D SH S 11 0"},
         {"tabl/sen1/1/tor_tab_cotir_best"}},
        {"Z deletes a price nobody has: the event and the message all the same",
         'Z',
         "d~O~SH~S~99~0",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {"Z/D SH S 99 0"},
         {"tabl/sen1/1/tor_tab_cotir_best"}},
        {"Z of too few fields",
         'Z',
         "a~O~SH~B~10",
         allOrders,
         allBests,
         allOrders,
         clients,
         positions,
         {},
         {},
         "error|ApServ_client1_soob_Z: в сообщении мало полей: a~O~SH~B~10"},
    };
    // The tables' own filters, which every deletion leaves as it found them.
    zav->memoryTable->SetFilter("state='1' or state='n'");
    // Both states used by Fill pass this filter, so it hides no row from the comparison and still
    // shows whether a handler put it back.
    zav->memoryTable->SetFiltered(true);
    // Accepts every row; it is there to see whether the deletion of positions leaves the table's
    // own handler in place.
    mpoz->memoryTable->SetOnFilterRecord([](TClientDataSet&) { return true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, so that no case depends on what an earlier one deleted.
        Fill();
        Window window;
        // The window watches SH in session O. Deletions for A'B or for Z8's instrument therefore
        // leave heard empty, though rows do go.
        ASSERT_NE(cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "O", kGroup), nullptr);
        // Emptied after the filling and the window's opening, so that what follows was caused by
        // the message alone.
        heard.clear();
        events.clear();
        // The log is not emptied between cases; the position limits the search to lines written
        // from here on.
        const std::size_t from = log.Size();
        // True is expected even for malformed and refused messages: the handler reports them in
        // the log. The table's name goes with Z alone, since n carries it in the body and D works
        // on a fixed set.
        EXPECT_TRUE(Send(c.letter, c.body, c.letter == 'Z' ? "tor_tab_cotir_best" : ""));
        EXPECT_EQ(Rows(cotir, "zav"), c.quotes);
        EXPECT_EQ(Rows(zavaddr, "zav"), c.quotes);
        EXPECT_EQ(Rows(zav, "zav"), c.own);
        std::vector<std::string> bests;
        TClientDataSet& b = *best->memoryTable;
        for (b.First(); !b.Eof(); b.Next())
            bests.push_back(b.FieldByName("share").AsString() + b.FieldByName("tip_op").AsString());
        // The table gives its rows in its own order; sorting makes them comparable with the lists,
        // where "SHB" may stand twice for two prices.
        std::sort(bests.begin(), bests.end());
        EXPECT_EQ(bests, c.bests);
        EXPECT_EQ(Rows(mpozClient, "client"), c.clients);
        EXPECT_EQ(Rows(mpoz, "tip"), c.positions);
        EXPECT_EQ(heard, c.book);
        EXPECT_EQ(events, c.events);
        if (*c.logged) {
            EXPECT_EQ(log.Containing(c.logged, from), 1) << log.Dump();
        }
        EXPECT_EQ(zav->memoryTable->Filter(), "state='1' or state='n'");
        EXPECT_TRUE(zav->memoryTable->Filtered());
        // The quote table had no filter of its own, so the one a deletion needs must be gone
        // again.
        EXPECT_FALSE(cotir->memoryTable->Filtered());
        EXPECT_TRUE(static_cast<bool>(mpoz->memoryTable->OnFilterRecord()));
        EXPECT_FALSE(static_cast<bool>(cotir->memoryTable->OnFilterRecord()));
        // The window ends with this pass of the loop, so the book has to forget it first.
        cotir_main()->work_cotirwindow('D', 'C', &window, "SH", "O", kGroup);
    }
}

TEST_F(TorgDelete, AnInstrumentsDeletionTakesItsRowsAloneInTheTablesOrder) {
    // Whichever index the quote table offers, the result must be the same; the index may change
    // how the rows are found but not which rows go or in what order.
    struct Case {
        const char* name;
        const char* indexFields;  // a further index of the quote table; none when empty
        const char* caseInsFields;
    };
    // The last index sees "sh" and "SH" as equal, so a search through it also meets Z7, which must
    // nevertheless stay.
    const Case cases[] = {
        {"no further index", "", ""},
        {"an index of session and share", "session;share", ""},
        {"an index of share and session, with more fields", "share;session;tip_op", ""},
        {"an index that folds the share's case", "share;session", "share"},
    };
    // Appended out of the order numbers' order, so that the order of the deletions shows which
    // order they follow; beside the instrument's orders one of each other kind.
    const std::vector<Order> orders = {
        {"Z9", "SH", "O", "B", "L", "1"}, {"Z3", "SH", "O", "S", "L", "1"},  {"Z7", "sh", "O", "B", "L", "1"},
        {"Z1", "SH", "O", "B", "L", "1"}, {"Z5", "SH", "P", "B", "L", "1"},  {"Z4", "SX", "O", "B", "L", "1"},
        {"Z2", "SH", "O", "B", "L", "n"}, {"Z8", "SH ", "O", "B", "L", "1"}, {"Z6", "SH", "O", "B", "L", "1"},
    };
    // Each of these misses the message in one point: Z2 by state, Z3 by side, Z4 by instrument, Z5
    // by session, Z7 by the case of the name and Z8 by a trailing space. That leaves Z1, Z6 and Z9
    // to be deleted.
    const std::vector<std::string> kept = {"Z2", "Z3", "Z4", "Z5", "Z7", "Z8"};
    std::vector<std::string> deleted, published;
    // Called while the row is still current, so its number can be read; the vector thus records
    // the order of the deletions.
    cotir->memoryTable->BeforeDelete = [&](TClientDataSet& ds) { deleted.push_back(ds.FieldByName("zav").AsString()); };
    TPublishHooks hooks;
    // Counts the rows at the moment of publishing. The table is still filtered then, so
    // RecordCount gives the rows about to go: 3 orders, or 1 best quote.
    hooks.buildDelete = [&](const std::string& table, TClientDataSet& ds, bool allRows) -> TPublishStep {
        published.push_back(table + (allRows ? " all " : " one ") + std::to_string(ds.RecordCount()));
        return {};
    };
    set_publish_hooks(hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill();
        // Replaces the orders from Fill and leaves its best quotes, among them the buy quote of SH
        // that the message also deletes.
        PutOrders(orders);
        // Added to the quote table alone; the other two show the same outcome without it. It is
        // removed after the case because the next one uses the same name.
        if (*c.indexFields) cotir->memoryTable->AddIndex("by_share", c.indexFields, 0, "", c.caseInsFields);
        Window window;
        ASSERT_NE(cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "O", kGroup), nullptr);
        heard.clear();
        events.clear();
        deleted.clear();
        published.clear();
        EXPECT_TRUE(Send('D', "Z~O~SH~B~*"));
        // The rows were appended as Z9, Z1, Z6 but go in the order of their numbers, whichever
        // index the case added.
        EXPECT_EQ(deleted, (std::vector<std::string>{"Z1", "Z6", "Z9"}));
        for (const auto& t : {cotir, zav, zavaddr}) EXPECT_EQ(Rows(t, "zav"), kept) << t->name;
        // Each table's deletion is published once, for all the rows its filter shows.
        const std::vector<std::string> expected = {"tor_tab_cotir all 3", "tor_tab_cotir_best all 1",
                                                   "tor_tab_zav all 3", "tor_tab_zavaddr all 3"};
        EXPECT_EQ(published, expected);
        EXPECT_EQ(heard, (std::vector<std::string>{"D/Z SH B 0 0"}));
        // The group deletion tells the book but raises no table event; the row messages n and Z do
        // raise one.
        EXPECT_TRUE(events.empty());
        // Neither the index nor the filter used for the deletion may stay behind, as other users
        // of the table rely on its primary order and full contents.
        EXPECT_EQ(cotir->memoryTable->IndexName(), cotir->primaryIndex);
        EXPECT_FALSE(cotir->memoryTable->Filtered());
        cotir_main()->work_cotirwindow('D', 'C', &window, "SH", "O", kGroup);
        if (*c.indexFields) cotir->memoryTable->DeleteIndex("by_share");
    }
    // Both hooks hold references to vectors of this test, so they are withdrawn before it returns.
    set_publish_hooks({});
    cotir->memoryTable->BeforeDelete = nullptr;
}

// The price is part of the key. For SH and B at 10, a message with price 9 adds a second row,
// whereas for S one with the held price 11 only sets the quantity, here from 1 to 3.
TEST_F(TorgDelete, ABestQuoteRowTakesEveryKeyFieldOfItsMessage) {
    struct Case {
        const char* name;
        const char* body;
        std::vector<std::string> rows;  // session share side price quantity, in the key's order
    };
    const Case cases[] = {
        {"a new price", "a~P~NEW~S~12.5~7", {"O SH B 10 1", "O SH S 11 1", "P NEW S 12.5 7"}},
        {"a held price changes its quantity alone", "a~O~SH~S~11~3", {"O SH B 10 1", "O SH S 11 3"}},
        {"a new price beside a held one", "a~O~SH~B~9~2", {"O SH B 9 2", "O SH B 10 1", "O SH S 11 1"}},
        {"a price taken away", "d~O~SH~B~10~0", {"O SH S 11 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two known rows, without Fill, so the whole table can be compared field by field.
        TClientDataSet& b = *best->memoryTable;
        b.EmptyDataSet();
        AddRow(b, {"O", "SH", "B", Currency::FromInt(10), Currency::FromInt(1)});
        AddRow(b, {"O", "SH", "S", Currency::FromInt(11), Currency::FromInt(1)});
        EXPECT_TRUE(Send('Z', c.body, "tor_tab_cotir_best"));
        std::vector<std::string> rows;
        for (b.First(); !b.Eof(); b.Next()) {
            std::string row;
            // The rows are read in the table's own order and not sorted, so the case with prices 9
            // and 10 also shows that prices are ordered as numbers; as text, 10 would come before
            // 9.
            for (const char* f : {"session", "share", "tip_op", "summ", "kolich"})
                row += (row.empty() ? "" : " ") + b.FieldByName(f).AsString();
            rows.push_back(row);
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(TorgDelete, TheCountsAreLoggedWithTheirWords) {
    Fill();
    EXPECT_TRUE(Send('D', "Z~O~SH~B~L"));
    EXPECT_TRUE(Send('D', "M~"));
    // The filter opens with 1=1, so every condition can be added with AND in the same way. The
    // Russian noun follows the number: 1 запись, but 2 and 3 записи.
    EXPECT_EQ(log.Count("debug|ApServ_client1_soob_DZ(CT): из таблицы G1/tor_tab_cotir удалена 1 запись [ 1=1  AND "
                        "session='O'  AND share='SH'  AND tip_op='B'  AND tip_dop='L'  AND state='1' ]"),
              1)
        << log.Dump();
    EXPECT_EQ(log.Count("debug|ApServ_client1_soob_D_drop: из таблицы G1/tor_tab_mpoz удалено 3 записи"), 1)
        << log.Dump();
    // Restores the rows, as the two messages above have deleted orders and all positions.
    Fill();
    // Both stars drop out of the filter, leaving session and instrument, and the quote in the name
    // is doubled to A''B. Two best quotes go, the buy and the sell side.
    EXPECT_TRUE(Send('D', "Z~O~A'B~*~*"));
    EXPECT_EQ(
        log.Count("debug|ApServ_client1_soob_DZ(CT): из таблицы G1/tor_tab_cotir_best удалено 2 записи [ 1=1  AND "
                  "session='O'  AND share='A''B' ]"),
        1)
        << log.Dump();
    // An empty field becomes a star, which is why "~~" and "~*" mean the same in a D message. A
    // longer text is cut to its first whole character, not its first byte.
    EXPECT_EQ(FirstCharOrStar("").str(), "*");
    EXPECT_EQ(FirstCharOrStar("Bx").str(), "B");
    EXPECT_EQ(FirstCharOrStar("ОСН").str(), "О");
}

}  // namespace
