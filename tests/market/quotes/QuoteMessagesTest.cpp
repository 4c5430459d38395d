// Quote messages routed to a loaded book: each case loads a book from its tables, routes its
// messages through the registry and compares the lists and the ladder that the book then holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/AppMessages.h"
#include "tests/market/quotes/QuoteBookFixtures.h"

namespace {

using namespace quotebook;

using Lists = std::map<std::string, std::vector<std::string>>;

// One scenario: what the tables hold before the load, the messages to route, and what the lists
// hold afterwards. The messages are kept as functions, so each is made only when the test routes
// it, after the book is open, and not while the parameter list is built.
struct MessageCase {
    MessageCase(const char* name_, bool cotirall_, std::int64_t s_curs_, std::vector<Order> quotes_,
                std::vector<Order> own_, std::vector<Order> addressed_,
                std::vector<std::function<PQSoob_KVR()>> messages_,
                std::map<std::string, std::vector<std::string>> expected_, std::string logged_ = {},
                bool changedPosted_ = false)
        : name(name_),
          cotirall(cotirall_),
          s_curs(s_curs_),
          quotes(std::move(quotes_)),
          own(std::move(own_)),
          addressed(std::move(addressed_)),
          messages(std::move(messages_)),
          expected(std::move(expected_)),
          logged(std::move(logged_)),
          changedPosted(changedPosted_) {}
    // Becomes part of the test's name in gtest, so it may hold only letters and digits, without
    // blanks, and must differ from the other cases' names.
    const char* name;
    bool cotirall;
    // Passed to ShareRow as the instrument's price. The cases that give 100 expect a ladder row at
    // 100 that outlives its quotes and ends in 1; those that give 0 expect no such row.
    std::int64_t s_curs;
    std::vector<Order> quotes, own, addressed;
    std::vector<std::function<PQSoob_KVR()>> messages;
    Lists expected;      // lists not named here are compared with what the load gave
    std::string logged;  // a log line the messages write, "" none
    bool changedPosted;
    // gtest finds this through the argument's type and prints the case name in a failure, where it
    // would otherwise dump the bytes of the struct.
    friend void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }
};

// Finds a list of the book by the name the cases use in their expectations. A name outside these
// seven makes at() throw.
TClientDataSet* List(TCotirWindow_abstract& b, const std::string& name) {
    const std::map<std::string, TClientDataSet*> lists = {
        {"sale_std", b.sale_std.get()}, {"buy_std", b.buy_std.get()},     {"sale_cond", b.sale_cond.get()},
        {"buy_cond", b.buy_cond.get()}, {"sale_addr", b.sale_addr.get()}, {"buy_addr", b.buy_addr.get()},
        {"itog", b.itog.get()}};
    return lists.at(name);
}

// The ladder has other columns than the six quote lists, so it needs its own formatter. Quote rows
// read number, price, quantity and mark; ladder rows begin with the price, then the buy and the
// sale quantity.
std::vector<std::string> ListRows(TCotirWindow_abstract& b, const std::string& name) {
    return name == "itog" ? LadderRows(List(b, name)) : QuoteRows(List(b, name));
}

// The store is a fixture in its own right, used directly by the TEST_F tests below, so only the
// parameter interface is added here.
class QuoteMessages : public QuoteBookStore, public ::testing::WithParamInterface<MessageCase> {};

// Fills the tables, loads the book, notes its lists, routes the messages in their order and
// compares all seven lists. The tables and cotirall must be set before Open, because the load is
// what the later comparison starts from.
TEST_P(QuoteMessages, ChangeTheBook) {
    const MessageCase& c = GetParam();
    torg->cotirall = c.cotirall;
    ShareRow(c.s_curs, 0, 0);
    for (const Order& o : c.quotes) AddOrder(*cotir->memoryTable, o);
    for (const Order& o : c.own) AddOrder(*zav->memoryTable, o);
    for (const Order& o : c.addressed) AddOrder(*zavaddr->memoryTable, o);
    for (const Order& o : c.quotes) {
        // Only types '1' and 'a' count towards the ladder, so condition quotes make no best row,
        // just as they add nothing to a computed ladder.
        if (c.cotirall || (o.tip_dop != '1' && o.tip_dop != 'a')) continue;
        // Without the right to every quote the ladder is the server's best quotes.
        TClientDataSet& b = *best->memoryTable;
        // Best quotes have one row for each side and price: a further quote at the same place adds
        // to that row's quantity. Sales of 5 and 3 at 100 would give one row of 8, while a sale
        // and a buy at 100 stay two rows.
        if (b.Locate("tip_op;summ", {Variant(std::string(1, o.tip_op)), Variant(Currency::FromInt(o.summ))})) {
            b.Edit();
            // The sum is made on the raw integers, so that adding quantities brings in no
            // floating-point rounding.
            b.FieldByName("kolich").SetAsCurrency(
                Currency::FromRaw(b.FieldByName("kolich").AsCurrency().raw + Currency::FromDouble(o.kolich)->raw));
        } else {
            b.Append();
            b.FieldByName("session").SetAsString("O");
            b.FieldByName("share").SetAsString("SH");
            b.FieldByName("tip_op").SetAsString(std::string(1, o.tip_op));
            b.FieldByName("summ").SetAsCurrency(Currency::FromInt(o.summ));
            b.FieldByName("summ_cup").SetAsCurrency(Currency());
            b.FieldByName("kolich").SetAsCurrency(*Currency::FromDouble(o.kolich));
        }
        b.Post();
    }
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    // Taken after the load and before the first message, so that a case needs to name only the
    // lists its messages change; a change to any other list fails the comparison.
    Lists before;
    for (const char* name : {"sale_std", "buy_std", "sale_cond", "buy_cond", "sale_addr", "buy_addr", "itog"})
        before[name] = ListRows(*book, name);
    events.clear();
    for (const auto& make : c.messages) Route(make());
    for (const auto& [name, rows] : before) {
        const auto it = c.expected.find(name);
        // An empty list in the expectations means that the list must end empty; a list left out
        // must equal what the load gave.
        EXPECT_EQ(ListRows(*book, name), it == c.expected.end() ? rows : it->second) << name << "\n" << log.Dump();
    }
    // The whole log is counted, the load included, so the line must appear exactly once in the
    // test.
    if (!c.logged.empty()) {
        EXPECT_EQ(log.Containing(c.logged), 1) << log.Dump();
    }
    if (c.changedPosted) {
        // Counts afresh at each call, since posted grows while the pump runs.
        const auto changed = [&] {
            return std::count(window->posted.begin(), window->posted.end(), WM_APP_COTIR_CHANGED);
        };
        // The notice is posted and not sent, so it reaches the window only when messages are
        // pumped. A mass deletion must post a single one, even when it empties all six lists.
        ASSERT_TRUE(pumpFor(10000, [&] { return changed() > 0; }));
        EXPECT_EQ(changed(), 1);
    }
}

// A standard sale and a standard buy, both 5 at 100, so that together they share one ladder row
// and a case can tell whether a message touched the wrong side.
const Order kS1{"S1", 's', '1', 100, 5};
const Order kB1{"B1", 'b', '1', 100, 5};

// Each case gives, in order: the name, cotirall, the price for ShareRow, the quotes, own orders
// and addressed orders loaded, the messages, the expected lists, and optionally a log line and
// whether the change notice is posted.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteMessages,
    ::testing::Values(MessageCase{"AnUnknownQuoteIsAdded",
                                  true,
                                  0,
                                  {},
                                  {},
                                  {},
                                  {[] { return Soob('C', 'U', kS1); }},
                                  {{"sale_std", {"S1 100 5 [  ]"}}, {"itog", {"100/0 0 5 0 0 [ ] 0"}}}},
                      MessageCase{"AQuantityGoneTakesItsLadderRow",
                                  true,
                                  0,
                                  {kB1},
                                  {},
                                  {},
                                  {[] {
                                      // The change of -5 takes the 5 at price 100 down to 0, and
                                      // the ladder row goes with it. The quote itself stays in its
                                      // list with quantity 0, as only a 'D' message removes it.
                                      return Soob('C', 'I', {"B1", 'b', '1', 100, 0}, -5);
                                  }},
                                  {{"buy_std", {"B1 100 0 [  ]"}}, {"itog", {}}}},
                      MessageCase{"ALimitRowStaysEmptied",
                                  true,
                                  100,
                                  {kB1},
                                  {},
                                  {},
                                  {[] {
                                      // The same message as in the case before, but 100 is now the
                                      // instrument's own price: the ladder row stays with zero
                                      // quantities and its mark cleared to nothing.
                                      return Soob('C', 'I', {"B1", 'b', '1', 100, 0}, -5);
                                  }},
                                  {{"buy_std", {"B1 100 0 [  ]"}}, {"itog", {"100/0 0 0 0 0 [] 1"}}}},
                      MessageCase{"DeletingAnUnknownQuoteOnlyLogs",
                                  true,
                                  0,
                                  {kS1},
                                  {},
                                  {},
                                  {[] {
                                      // Same side and price as the loaded S1, so a deletion that
                                      // went by price, or that took its 5 off the ladder before
                                      // finding the quote, would show here.
                                      return Soob('C', 'D', {"X9", 's', '1', 100, 5});
                                  }},
                                  {},
                                  "TCotirWindow:C: нет информации о котировке zav=X9"},
                      MessageCase{"ConditionQuotesLeaveTheLadder",
                                  true,
                                  0,
                                  {kS1},
                                  {},
                                  {},
                                  {[] {
                                       // C1 shares price 100 with S1, whose ladder row must stay
                                       // at 5 both when C1 comes and when it goes.
                                       return Soob('C', 'U', {"C1", 's', 'c', 100, 3});
                                   },
                                   [] {
                                       return Soob('C', 'D', {"C1", 's', 'c', 100, 3});
                                   },
                                   [] {
                                       // No other quote stands at 90, so a condition quote that
                                       // reached the ladder would add a row there.
                                       return Soob('C', 'U', {"C2", 'b', 'd', 90, 2});
                                   }},
                                  {{"buy_cond", {"C2 90 2 [  ]"}}}},
                      MessageCase{"ABestQuoteDeletionKeepsTheOtherSide",
                                  false,
                                  0,
                                  {kS1, {"B2", 'b', '1', 100, 3}},
                                  {},
                                  {},
                                  {[] {
                                      // A best quote has no order number and is found by side and
                                      // price. The sale's 5 goes and the buy's 3 at the same price
                                      // stays, so the row is kept.
                                      return Soob('Z', 'D', {"", 's', '1', 100, 0});
                                  }},
                                  {{"itog", {"100/0 3 0 0 0 [ ] 0"}}}},
                      MessageCase{"BestQuotesAreIgnoredWhenTheLadderIsComputed",
                                  true,
                                  0,
                                  {kS1},
                                  {},
                                  {},
                                  {[] {
                                      // With cotirall on, the ladder is summed from the quotes
                                      // themselves; taking this in as well would add a row at 90
                                      // that no listed quote accounts for.
                                      return Soob('Z', 'A', {"", 'b', '1', 90, 3});
                                  }},
                                  {}},
                      MessageCase{"AMassDeletionOfEverySideEmptiesAllSix",
                                  true,
                                  100,
                                  {kS1, kB1, {"C1", 's', 'c', 100, 3}, {"C2", 'b', 'd', 90, 2}},
                                  {},
                                  {{"A1", 's', '6', 100, 5, 0, "", "*"}, {"A2", 'b', '6', 100, 5, 0, "", "*"}},
                                  {[] {
                                      // Side 'x' with type '*' covers both sides and every type,
                                      // addressed orders included. The ladder keeps only the row
                                      // of the instrument's price, at zero.
                                      return Soob('D', 'Z', {"", 'x', '*', 0, 0});
                                  }},
                                  {{"sale_std", {}},
                                   {"buy_std", {}},
                                   {"sale_cond", {}},
                                   {"buy_cond", {}},
                                   {"sale_addr", {}},
                                   {"buy_addr", {}},
                                   {"itog", {"100/0 0 0 0 0 [ ] 1"}}},
                                  "",
                                  true},
                      MessageCase{
                          "AMassDeletionOfOneTypeKeepsTheOthers",
                          true,
                          0,
                          {kS1, {"S2", 's', 'a', 101, 1}, kB1},
                          {},
                          {},
                          {[] {
                              // Only sales of type '1' go. S2 is a sale too but of type 'a', so it
                              // stays with its 1 at 101, and the buy keeps its 5 at 100.
                              return Soob('D', 'Z', {"", 's', '1', 0, 0});
                          }},
                          {{"sale_std", {"S2 101 1 [ M]"}}, {"itog", {"101/0 0 1 0 0 [ ] 0", "100/0 5 0 0 0 [ ] 0"}}},
                          "",
                          true},
                      MessageCase{"AnOwnOrderGoneLosesItsMarkAndOwnQuantity",
                                  true,
                                  0,
                                  {kB1, {"B2", 'b', 'a', 100, 2}},
                                  {{"B1", 'b', '1', 100, 5, 0, "B1"}, {"B2", 'b', 'a', 100, 2, 0, "B1"}},
                                  {},
                                  {[] {
                                       // An 'e' deletion takes away the own mark and the own
                                       // quantity but not the quote: both remain listed, and the
                                       // buy total stays 5 + 2 = 7.
                                       return Soob('e', 'D', {"B1", 'b', '1', 100, 5, 0, "B1"});
                                   },
                                   [] {
                                       // The M stays because it comes with type 'a' and not with
                                       // ownership.
                                       return Soob('e', 'D', {"B2", 'b', 'a', 100, 2, 0, "B1"});
                                   }},
                                  {{"buy_std", {"B1 100 5 [  ]", "B2 100 2 [ M]"}}, {"itog", {"100/0 7 0 0 0 [ ] 0"}}}},
                      MessageCase{"AnAddressedQuoteRemovedIsGone",
                                  true,
                                  0,
                                  {},
                                  {},
                                  {{"A1", 's', '6', 100, 5, 0, "", "*"}},
                                  {[] {
                                       return Soob('A', 'D', {"A1", 's', '6', 100, 5, 0, "", "*"});
                                   },
                                   [] {
                                       // An addressed order not yet in the book is added by 'U',
                                       // on the side it names. Addressed orders stay out of the
                                       // ladder, so no row appears at 90.
                                       return Soob('A', 'U', {"A2", 'b', '6', 90, 1, 0, "", "*"});
                                   }},
                                  {{"sale_addr", {}}, {"buy_addr", {"A2 90 1 [  ]"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Routes a message from inside the handling of another. Applied at once, the new quote would enter
// lists that are still being cleared; it has to wait in the book's queue.
TEST_F(QuoteBookStore, AMessageArrivingWhileAMassDeletionRunsIsAppliedAfterIt) {
    AddOrder(*cotir->memoryTable, kS1);
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    window->onRefresh = [&] {
        // The lists are empty by now, and the new quote waits for the deletion to end.
        EXPECT_TRUE(QuoteRows(book->sale_std.get()).empty());
        Route(Soob('C', 'U', {"S5", 's', '1', 110, 2}));
        EXPECT_EQ(book->queue.size(), 1u);
    };
    // The handler above must be set before this call, as it runs within it. The queue is emptied
    // before Route returns, so the checks that follow need no pumping.
    Route(Soob('D', 'Z', {"", 's', '*', 0, 0}));
    EXPECT_TRUE(book->queue.empty());
    EXPECT_EQ(QuoteRows(book->sale_std.get()), (std::vector<std::string>{"S5 110 2 [  ]"}));
    // The row at 100 went with S1, and the row at 110 comes from the queued quote alone.
    EXPECT_EQ(LadderRows(book->itog.get()), (std::vector<std::string>{"110/0 0 2 0 0 [ ] 0"}));
}

TEST_F(QuoteBookStore, AStandardChangeTellsTheInstrumentsList) {
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    // Drops what opening the book recorded, so that the comparison below sees only the message's
    // own event. The window's heard list is not cleared, so opening must have left nothing there.
    events.clear();
    Route(Soob('C', 'U', kS1));
    EXPECT_EQ(events, std::vector<std::string>{"mess/4/COTS/tor_tab_share"});
    EXPECT_EQ(window->heard, (std::vector<std::string>{"refresh"}));
}

}  // namespace
