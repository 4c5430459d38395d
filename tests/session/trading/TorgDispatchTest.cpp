// The dispatch of trading messages: the trading system's states (none, loading, not authorised,
// ready), the counters, the stream event and the protocol line, the relays, and a handler that
// fails half-way leaving its table free and unedited.

#include <gtest/gtest.h>

#include <future>

#include "foundation/MessageStats.h"
#include "session/client/T_system_control.h"
#include "tests/session/TorgFixtures.h"

namespace {

using namespace torgfixtures;

class TorgDispatch : public TorgStore {};

TEST(TorgFields, TildeFields) {
    struct Case {
        const char* body;
        std::vector<std::string> fields;
    };
    // A closing tilde ends the last field and opens no new one, so "a~b~" gives two fields and "~"
    // gives one empty field, while an empty text gives none at all. An empty field between two
    // tildes is kept, since handlers find their values by position.
    const Case cases[] = {
        {"a~b~", {"a", "b"}}, {"a~~b", {"a", "", "b"}}, {"~", {""}}, {"", {}}, {"a", {"a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(torg_fields(c.body), c.fields) << c.body;
}

TEST_F(TorgDispatch, WithoutATradingSystemTwoErrorLinesAndNothingApplied) {
    TTCP_message_obrab d = Message('K', "hello");
    d.wservis = "NOPE";
    EXPECT_FALSE(ApServ_client1_new_soob(d));
    EXPECT_EQ(log.Count("error|ApServ_client1_new_soob: не найдена торговая система по сервису NOPE"), 1);
    EXPECT_EQ(log.Count("error|---: hello"), 1);
    EXPECT_TRUE(events.empty());
    // Without a descriptor nothing is done at all.
    TTCP_message_obrab bare = Message('K', "x");
    bare.soob = nullptr;
    EXPECT_FALSE(ApServ_client1_new_soob(bare));
}

TEST_F(TorgDispatch, HeldWhileLoadingAppliedAfterInOrderOnce) {
    // The trading system goes back to loading; a row the load brings is in the table already.
    torg->init.store(false);
    // The held C message below names the same Z1 with quantity 7. One row with kolich 7 at the end
    // therefore shows that the message edited this loaded row and did not add a second one.
    AddRow(*cotir->memoryTable, {"Z1", 0.0, 0.0, Currency::FromInt(10), Currency{}, Currency::FromInt(5)});
    EXPECT_TRUE(Send('Y', "k1"));
    EXPECT_TRUE(Send('C', "E;10:00:00.000;10:00:00.000;O;SH;B;7;10;Z1;L;", "tor_tab_cotir"));
    EXPECT_TRUE(Send('Y', "k2"));
    EXPECT_EQ(torg->HeldCount(), 3u);
    // All three messages were accepted, yet no key has been set: while loading, a message is only
    // stored.
    EXPECT_TRUE(torg->body_key.empty());
    EXPECT_TRUE(torg->asc_complite());
    // Both keys were held, so k2 can be the last value only if the held messages are applied in
    // the order they arrived.
    EXPECT_EQ(torg->body_key, "k2");
    EXPECT_EQ(Rows(cotir, "zav"), std::vector<std::string>{"Z1"});
    EXPECT_EQ(Rows(cotir, "kolich"), std::vector<std::string>{"7"});
}

TEST_F(TorgDispatch, NotAuthorisedCountsTheFirstTotalOnly) {
    // The counts checked below are absolute, so whatever earlier messages added has to be cleared
    // first.
    ClearMessageStats();
    torg->authorised = false;
    EXPECT_FALSE(Send('K', "x"));
    // The refused message still moves the total, while the sorted count and the count of its
    // letter stay at zero. The total is therefore taken before the authorisation check and the
    // other two after it.
    EXPECT_EQ(MessageStats.received, 1);
    EXPECT_EQ(MessageStats.sorted, 0);
    EXPECT_EQ(MessageKindCount('K'), 0);
    EXPECT_TRUE(events.empty());
    torg->authorised = true;
    EXPECT_TRUE(Send('K', "x"));
    EXPECT_EQ(MessageStats.received, 2);
    EXPECT_EQ(MessageStats.sorted, 1);
    EXPECT_EQ(MessageKindCount('K'), 1);
}

TEST_F(TorgDispatch, RelaysAndTheStreamEvent) {
    struct Case {
        char letter;
        const char* body;
        bool handled;
        std::vector<std::string> events;  // with the "m" flag set
    };
    // The stream event comes first and carries the whole body; the relay follows and may carry
    // less. For 9 the relayed body is empty, and for "$vc$USD~90.5" it is only the tag in
    // capitals, $VC$. An X with an empty body is not relayed, Y raises no event at all, and the
    // unknown q is reported to the stream although it counts as not handled.
    const Case cases[] = {
        {'K', "k~1", true, {"tstream/K/k~1/", "mess/K/k~1/"}},
        {'J', "j", true, {"tstream/J/j/", "mess/J/j/"}},
        {'9', "ignored", true, {"tstream/9/ignored/", "mess/9//"}},
        {'X', "x", true, {"tstream/X/x/", "mess/X/x/"}},
        {'X', "", true, {"tstream/X//"}},
        {'i', "news", true, {"tstream/i/news/", "mess/i/news/"}},
        {'B', "b", true, {"tstream/B/b/", "mess/B/b/"}},
        {'I', "$vc$USD~90.5", true, {"tstream/I/$vc$USD~90.5/", "mess/I/$VC$/"}},
        {'I', "$TE$", true, {"tstream/I/$TE$/", "mess/I/$TE$/"}},
        {'Y', "key text~2", true, {}},
        {'q', "unknown", false, {"tstream/q/unknown/"}},
    };
    torg->m = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + c.body);
        events.clear();
        EXPECT_EQ(Send(c.letter, c.body), c.handled);
        EXPECT_EQ(events, c.events);
    }
    // Y raised no event in the loop, so its effect shows only here: the body is kept whole, with
    // its tilde and not split into fields.
    EXPECT_EQ(torg->body_key, "key text~2");
    EXPECT_EQ(log.Count("torgI|I:G1: $vc$USD~90.5"), 1);
    EXPECT_EQ(log.Count("torg|X:G1: x"), 1);
    // With the flag off the same kind of message leaves the relay alone, which ties the stream
    // event to m.
    torg->m = false;
    events.clear();
    EXPECT_TRUE(Send('K', "k"));
    EXPECT_EQ(events, std::vector<std::string>{"mess/K/k/"});
}

TEST_F(TorgDispatch, TheProtocolLineFollowsItsCategoryAndSkipsOrders) {
    T_system_control settings;
    SetSystemControl(&settings);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        TProtFilter filter;
        // The two strings differ only in their eighth character, so that position alone decides
        // whether the K line is written.
        filter.prot_display = filter.prot_file = on ? "000000010000000000000000" : "000000000000000000000000";
        settings.SetProtFilter(filter);
        // The log keeps growing over both passes, so each pass searches only from the size it
        // found here.
        const std::size_t from = log.Size();
        EXPECT_TRUE(Send('K', "body~1"));
        EXPECT_TRUE(Send('C', "E;10:00:00.000;10:00:00.000;O;SH;B;1;10;Z9;L;", "tor_tab_cotir"));
        EXPECT_EQ(log.Containing("torgMess|TorgSoob.G1: K-body~1", from), on ? 1 : 0);
        // The search is for the raw body, with a semicolon after E. The order handler's own masked
        // line has a space there, as TorgOrdersTest expects it, and so does not match.
        EXPECT_EQ(log.Containing("torgMess|TorgSoob.G1: C-E;", from), 0);
    }
    // The address of a local was handed over above, so it must be withdrawn before settings goes
    // out of scope.
    SetSystemControl(nullptr);
}

TEST_F(TorgDispatch, AFailingHandlerLeavesItsTableFreeAndUnedited) {
    AddRow(*cotir->memoryTable, {"Z1", 0.0, 0.0, Currency::FromInt(10), Currency{}, Currency::FromInt(5)});
    // A best-quote table without its quantity: the handler fails after it appended a row.
    auto broken =
        Table("tor_tab_cotir_best",
              {{"session", ftString, 1}, {"share", ftString, 12}, {"tip_op", ftString, 1}, {"summ", ftCurrency}},
              "session;share;tip_op;summ");
    // The table has to be replaced in both places, in the store and in the pointer the trading
    // system holds, so that the two refer to the same broken table.
    Store().delete_table(kGroup, "tor_tab_cotir_best");
    Store().AddTable(broken);
    torg->pcotir_best = broken;
    EXPECT_FALSE(Send('Z', "a~O~SH~B~10~3", "tor_tab_cotir_best"));
    // The failure is logged in several lines: the caught exception, the step the handler had
    // reached, the group and table it was working on, and a closing line with the message's
    // letter. Send returns false and the exception does not reach the caller.
    EXPECT_EQ(log.Containing("error|ApServ_client1_new_soob_internal (except): "), 1) << log.Dump();
    EXPECT_EQ(log.Count("error|ApServ_client1_soob_Z: Append"), 1) << log.Dump();
    EXPECT_EQ(log.Count("error|ApServ_client1_soob_Z: G1/tor_tab_cotir_best"), 1);
    EXPECT_EQ(log.Count("error|---: Z"), 1);
    // An order whose price is no number: refused before any table is taken.
    EXPECT_FALSE(Send('C', "E;10:00:00.000;10:00:00.000;O;SH;B;7;ten;Z1;L;", "tor_tab_cotir"));
    EXPECT_EQ(log.Count("error|---: C"), 1);
    for (const auto& t : {cotir, broken}) {
        EXPECT_EQ(t->memoryTable->State(), dsBrowse);
        // Another thread can take the lock: nobody holds it.
        EXPECT_TRUE(std::async(std::launch::async, [&] {
                        if (!t->tableLock.try_lock()) return false;
                        t->tableLock.unlock();
                        return true;
                    }).get());
    }
    // The refused order carried quantity 7 for Z1, so the 5 shows that the row was not touched.
    EXPECT_EQ(Rows(cotir, "kolich"), std::vector<std::string>{"5"});
    EXPECT_TRUE(broken->memoryTable->IsEmpty());
}

TEST_F(TorgDispatch, AWindowsFilteredCloneFollowsAChangeWithoutAScanOfTheTable) {
    // Odd numbers get SH and even ones XX, so the filter passes 250 of the 500 rows; Z1 starts
    // inside the window and Z2 outside it.
    for (int i = 0; i < 500; ++i)
        AddRow(*cotir->memoryTable, {"Z" + std::to_string(i), 0.0, 0.0, Currency::FromInt(10), Currency{},
                                     Currency::FromInt(5), Currency{}, i % 2 ? "SH" : "XX"});
    TClientDataSet window;
    ASSERT_TRUE(cotir->clone_cursor_get(&window));
    int looked = 0;
    window.SetOnFilterRecord([&looked](TClientDataSet& row) {
        ++looked;
        return row.FieldByName("share").AsString() == "SH";
    });
    window.SetFiltered(true);
    ASSERT_EQ(window.RecordCount(), 250);
    // Filling the window has already run the filter over the table, so the count starts again here
    // to cover only the two changes.
    looked = 0;
    // Z2 moves from XX to SH and enters the window, then Z1 moves from SH to XX and leaves it. The
    // row count is 250 again, which is why the two rows are also looked up by name.
    EXPECT_TRUE(Send('C', "E;10:00:00.000;10:00:01.000;O;SH;B;3;10;Z2;L;", "tor_tab_cotir"));
    EXPECT_TRUE(Send('C', "E;10:00:00.000;10:00:01.000;O;XX;B;3;10;Z1;L;", "tor_tab_cotir"));
    // One scan of the table would call the filter 500 times; the bound leaves room for a few calls
    // per changed row and no more.
    EXPECT_LE(looked, 10);
    EXPECT_EQ(window.RecordCount(), 250);
    EXPECT_TRUE(window.Locate("zav", Variant("Z2")));
    EXPECT_FALSE(window.Locate("zav", Variant("Z1")));
    cotir->clone_cursor_free(&window);
}

}  // namespace

namespace {

// The session's locks in the program's order: the store, the trading systems' model, an item,
// a table, the link. A later one taken first and an earlier one under it is reported.
TEST(SessionLockOrder, TheCheckReportsAnEarlierLockTakenUnderALaterOne) {
    testsupport::CoreApp();
    LogLines log;
    Ttuz_database_xran store;
    TApserv_internal_data model;
    TApserv_internal_data_item item;
    Td_table_description table("t", "S", "W");
    struct Case {
        const char* what;
        T_CRITICAL_SECTION* first;
        T_CRITICAL_SECTION* second;
        const char* line;  // empty: in order
    };
    // Each case takes just two locks. The expected text names the lock being taken and then the
    // one held, and an item's lock appears in it as "trading system".
    const Case cases[] = {
        {"store, then table", &store.lock, &table.tableLock, ""},
        {"model, then item", &model.lock, &item.lock, ""},
        {"item, then table", &item.lock, &table.tableLock, ""},
        {"table, then store", &table.tableLock, &store.lock, "берётся store при удерживаемой table"},
        {"table, then item", &table.tableLock, &item.lock, "берётся trading system при удерживаемой table"},
        {"item, then store", &item.lock, &store.lock, "берётся store при удерживаемой trading system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The inversion count is not reset between cases, so it is compared with its value before
        // the pair was taken.
        const std::int64_t before = LockOrderInversions();
        const std::size_t from = log.Size();
        c.first->Enter();
        c.second->Enter();
        // Both locks are released before the next case, because one still held would count against
        // the locks taken there.
        c.second->Leave();
        c.first->Leave();
        EXPECT_EQ(LockOrderInversions(), before + (*c.line ? 1 : 0));
        // For a pair in order c.line is empty, so the search is for the bare prefix and a report
        // about any pair of locks would fail the case.
        EXPECT_EQ(log.Containing(std::string("error|LockOrder: нарушен порядок блокировок: ") + c.line, from),
                  *c.line ? 1 : 0);
    }
}

}  // namespace
