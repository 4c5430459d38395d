// The order handlers C and A: what each message leaves in the quote, own-order and
// addressed-order tables, the window messages of a changed own order, the quote messages a book
// of the instrument gets, and the notice of an addressed order; one table of cases.

#include <gtest/gtest.h>

#include <functional>

#include "platform/AppMessages.h"
#include "tests/session/TorgFixtures.h"

namespace {

using namespace torgfixtures;

// C/E of instrument SH, session O, side B, order type L; own: field 18.
std::string CE(const std::string& zav, int qty, int price, const std::string& brocer = "XX") {
    // Field 18 is counted from zero after the leading E, which puts brocer between DOP and SUB.
    // The cases treat B1 as the own code, so the default XX makes the order another's.
    return "E;10:00:00.000;10:00:01.000;O;SH;B;" + std::to_string(qty) + ";" + std::to_string(price) + ";" + zav +
           ";L;BR;0;0;REG;SP;SO;1;2;DOP;" + brocer + ";SUB;1;5;";
}
// A/E from `from` to `to`, side S.
std::string AE(const std::string& zav, const std::string& from, const std::string& to, int qty, int price) {
    // Sender and receiver stand before the time here, so later values sit at other positions than
    // in a C message. A receiver of "*" addresses the order to all.
    return "E;" + from + ";" + to + ";10:00:00.000;O;SH;S;" + std::to_string(qty) + ";" + std::to_string(price) + ";" +
           zav + ";L;REG;SP;SO;1;2;DOP;SUB;0;0;";
}

// An empty value leaves nothing between its colons, so "Z1::::7" is a quote without state, brocer
// and subclient. An own order shows its code in the quote row too, while another's code is left
// out.
class TorgOrders : public TorgStore {
protected:
    // "zav:state:brocer:subclient:kolich" of every row.
    static std::vector<std::string> Orders(const std::shared_ptr<Td_table_description>& t) {
        std::vector<std::string> rows;
        TClientDataSet& ds = *t->memoryTable;
        // The walk moves the table's own cursor and leaves it at the end, so a caller must not
        // count on the current row afterwards.
        for (ds.First(); !ds.Eof(); ds.Next())
            rows.push_back(ds.FieldByName("zav").AsString() + ":" + ds.FieldByName("state").AsString() + ":" +
                           ds.FieldByName("brocer").AsString() + ":" + ds.FieldByName("subclient").AsString() + ":" +
                           ds.FieldByName("kolich").AsString());
        return rows;
    }
};

TEST_F(TorgOrders, WhatEachMessageLeavesBehind) {
    struct Message {
        char letter;
        std::string body;
    };
    struct Case {
        const char* name;
        std::function<void(TApserv_internal_data_item&)> flags;
        std::vector<Message> messages;
        std::vector<std::string> quotes, own, addressed;
        std::vector<LParam> zavChanged;  // lParam of each WM_APP_ZAV_CHANGED
        std::vector<std::string> book;   // what the book of O/SH got
        std::vector<std::string> notices = {};
        std::string logged = {};  // an error line
    };
    // A case without flags still needs something to call, as an empty std::function would throw
    // when the loop calls it.
    const auto none = [](TApserv_internal_data_item&) {};
    const Case cases[] = {
        {"another's new order: only the quote table",
         none,
         {{'C', CE("Z1", 7, 10)}},
         {"Z1::::7"},
         {},
         {},
         {},
         {"C/U SH B 10 7"}},
        {"an own new order: both tables, inserted",
         none,
         {{'C', CE("Z1", 7, 10, "B1")}},
         {"Z1::B1:SUB:7"},
         {"Z1:1:B1:SUB:7"},
         {},
         {3},
         {"C/U SH B 10 7", "e/U SH B 10 7"}},
        {"a quantity from 10 to 4: one change of -6",
         none,
         {{'C', CE("Z1", 10, 10)}, {'C', CE("Z1", 4, 10)}},
         {"Z1::::4"},
         {},
         {},
         {},
         {"C/U SH B 10 10", "C/I SH B 10 4 -6"}},
        {"a new price: out and in again",
         none,
         {{'C', CE("Z1", 10, 10)}, {'C', CE("Z1", 10, 12)}},
         {"Z1::::10"},
         {},
         {},
         {},
         {"C/U SH B 10 10", "C/D SH B 10 10", "C/U SH B 12 10"}},
        {"an own order deleted: state n, the quote gone, no window message for it",
         none,
         {{'C', CE("Z1", 7, 10, "B1")}, {'C', "D;Z1;10:00:02.000;"}},
         {},
         {"Z1:n:B1:SUB:7"},
         {},
         {3},
         {"C/U SH B 10 7", "e/U SH B 10 7", "C/D SH B 10 7", "e/D SH B 10 7"}},
        {"a deletion of an unknown order",
         none,
         {{'C', "D;Z9;10:00:02.000;"}},
         {},
         {},
         {},
         {},
         {},
         {},
         "error|ApServ_client1_soob_C_internal_comm: нет информации о котировке G1/tor_tab_cotir"},
        {"too few fields",
         none,
         {{'C', "E;10:00:00.000;x;O;"}},
         {},
         {},
         {},
         {},
         {},
         {},
         "error|ApServ_client1_soob_C_internal_comm: в сообщении мало полей: E"},
        {"an operation neither E nor D",
         none,
         {{'C', "X;10:00:00.000;10:00:01.000;O;SH;B;3;10;Z1;L;"}, {'A', "Q;P1;*"}},
         {},
         {},
         {},
         {},
         {},
         {},
         "error|ApServ_client1_soob_A_internal_comm: неизвестная операция: Q"},
        {"exactly nine fields",
         none,
         {{'C', "E;10:00:00.000;10:00:01.000;O;SH;B;3;10;Z1;L;"}},
         {"Z1::::3"},
         {},
         {},
         {},
         {"C/U SH B 10 3"}},
        {"an empty own code owns no order",
         [](TApserv_internal_data_item& t) { t.brocer.clear(); },
         {{'C', CE("Z1", 7, 10, "")}, {'A', AE("ZA", "", "P2", 3, 10)}},
         {"Z1::::7"},
         {},
         {},
         {},
         {"C/U SH B 10 7"}},
        {"addressed by others to others, with zav_addr: the quote table only",
         [](TApserv_internal_data_item& t) { t.zav_addr = true; },
         {{'A', AE("ZA", "P1", "P2", 3, 10)}},
         {"ZA::::3"},
         {},
         {},
         {},
         {}},
        {"addressed to all with zav_addr and cen 2: the notice at half price",
         [](TApserv_internal_data_item& t) {
             // The flag makes the handler keep addressed orders in the quote table. As this one
             // goes to all, it also lands in the own and the addressed orders, and a notice is
             // raised.
             t.zav_addr = true;
             // Only the notice is divided by cen: 10 / 2 gives the 5 in "S~5~7", while the book
             // still receives price 10.
             t.cen = 2;
         },
         {{'A', AE("ZA", "P1", "*", 7, 10)}},
         {"ZA::::7"},
         {"ZA:1:P1::7"},
         {"ZA:1:P1::7"},
         {3},
         {"A/U SH S 10 7"},
         {"mess/Z/a~SH~O~S~5~7/"}},
        {"an own addressed order without zav_addr: the own orders only",
         none,
         {{'A', AE("ZA", "B1", "P2", 7, 10)}},
         {},
         {"ZA:1:B1:SUB:7"},
         {},
         {3},
         {}},
        {"an addressed deletion the quote table does not hold: no notice",
         [](TApserv_internal_data_item& t) { t.zav_addr = true; },
         {{'A', "D;P1;*;ZA;10:00:00.000;"}},
         {},
         {},
         {},
         {0},
         {}},
        {"with s_inform the sender's code is no link",
         [](TApserv_internal_data_item& t) { t.s_inform = true; },
         {{'A', AE("ZA", "B1", "P2", 7, 10)}},
         {},
         {},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets the fixture up once per test and not per case, so the loop does it by
        // hand. The first TearDown closes the framework's own SetUp, and the framework's final
        // TearDown closes the last SetUp made here. The tables are emptied in between, so that
        // rows of one case do not reach the next.
        TearDown();
        heard.clear();
        for (const auto& t : {cotir, zav, zavaddr}) t->memoryTable->EmptyDataSet();
        SetUp();
        c.flags(*torg);
        Window window;
        ASSERT_NE(cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "O", kGroup), nullptr);
        // Opening the book may itself be heard, so the list is cleared again and holds only what
        // the case's messages cause.
        heard.clear();
        const std::size_t from = log.Size();
        // Send must succeed for the malformed messages too: too few fields, an unknown operation
        // or an unknown order count as handled and leave only an error line.
        for (const Message& m : c.messages)
            EXPECT_TRUE(Send(m.letter, m.body, "tor_tab_cotir")) << m.body << "\n" << log.Dump();
        // Pending window messages have to be delivered before window.got is read, or a change
        // notice could be missed.
        ProcessMessages();
        EXPECT_EQ(Orders(cotir), c.quotes);
        EXPECT_EQ(Orders(zav), c.own);
        EXPECT_EQ(Orders(zavaddr), c.addressed);
        std::vector<LParam> changed;
        for (const Window::Got& g : window.got)
            if (g.msg == WM_APP_ZAV_CHANGED) changed.push_back(g.lParam);
        // An inserted own order gives 3 and the addressed deletion of an unknown order gives 0;
        // deleting an own order with a C message adds nothing to the list.
        EXPECT_EQ(changed, c.zavChanged);
        EXPECT_EQ(heard, c.book);
        std::vector<std::string> notices;
        // The events also hold those of tables, so only the ones that begin with the notice's
        // prefix are kept; rfind with position 0 tests just the start of the text.
        for (const std::string& e : events)
            if (e.rfind("mess/Z/", 0) == 0) notices.push_back(e);
        EXPECT_EQ(notices, c.notices);
        if (!c.logged.empty()) {
            EXPECT_EQ(log.Containing(c.logged, from), 1) << log.Dump();
        }
        // The start of a pass does not clear the events, so without this line a notice would be
        // counted again in the next case.
        events.clear();
    }
}

TEST_F(TorgOrders, TheLogLineMasksTheParticipantFields) {
    EXPECT_TRUE(Send('C', CE("Z1", 7, 10, "B1"), "tor_tab_cotir"));
    EXPECT_TRUE(Send('A', AE("ZA", "P1", "B1", 7, 10), "tor_tab_cotir"));
    // Each masked value becomes one asterisk, so the number of fields stays the same. In a C
    // message these are brocer and subclient, B1;SUB; in an A message they are sender, receiver
    // and subclient, which stand at other positions.
    EXPECT_EQ(log.Count("torgMess|TorgSoob.G1: C-E 10:00:00.000;10:00:01.000;O;SH;B;7;10;Z1;L;BR;0;0;REG;SP;SO;1;2;"
                        "DOP;*;*;1;5;"),
              1)
        << log.Dump();
    EXPECT_EQ(log.Count("torgMess|TorgSoob.G1: A-E *;*;10:00:00.000;O;SH;S;7;10;ZA;L;REG;SP;SO;1;2;DOP;*;0;0;"), 1)
        << log.Dump();
    // The quote and the own-order events name the message type's table.
    EXPECT_EQ(events, (std::vector<std::string>{"tabl/sen1/1/tor_tab_cotir", "tabl/sen1/1/tor_tab_cotir"}));
}

TEST_F(TorgOrders, ACyrillicSessionKeepsItsWholeFirstLetter) {
    Window window;
    // The book is opened with the full session name although the table keeps only its first
    // letter. The line it hears below shows that the two are still matched.
    ASSERT_NE(cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "ОСН", kGroup), nullptr);
    heard.clear();
    EXPECT_TRUE(Send('C', "E;10:00:00.000;10:00:01.000;ОСН;SH;Б;3;10;Z1;Л;", "tor_tab_cotir"));
    // A Cyrillic letter takes two bytes in UTF-8, so cutting "ОСН" after one byte would store half
    // a letter; the cut has to count letters.
    EXPECT_EQ(Rows(cotir, "session"), std::vector<std::string>{"О"});
    EXPECT_EQ(Rows(cotir, "tip_op"), std::vector<std::string>{"Б"});
    EXPECT_EQ(heard, std::vector<std::string>{"C/U SH Б 10 3"});
}

}  // namespace
