// A quote book built from the local tables: the quote lists, the summary ladder with its limit
// rows, the addressed quotes' firm texts, the own-order marks, and the messages that arrive
// while it loads.

#include <gtest/gtest.h>

#include "tests/market/quotes/QuoteBookFixtures.h"

namespace {

using namespace quotebook;

struct LadderCase {
    const char* name;
    std::vector<Order> quotes;
    std::vector<std::string> ladder;
    friend void PrintTo(const LadderCase& c, std::ostream* out) { *out << c.name; }
};

class QuoteBookLoad : public QuoteBookStore, public ::testing::WithParamInterface<LadderCase> {};

TEST_P(QuoteBookLoad, SumsTheStandardQuotesIntoTheLadder) {
    for (const Order& o : GetParam().quotes) AddOrder(*cotir->memoryTable, o);
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    EXPECT_EQ(LadderRows(book->itog.get()), GetParam().ladder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteBookLoad,
    ::testing::Values(LadderCase{"SaleAndBuyAtOnePriceShareARow",
                                 {{"S1", 's', '1', 100, 5}, {"B1", 'b', '1', 100, 3}},
                                 {"100/0 3 5 0 0 [ ] 0"}},
                      LadderCase{"CouponsSplitARow",
                                 {{"S1", 's', '1', 100, 5, 1}, {"S2", 's', '1', 100, 2, 2}},
                                 {"100/1 0 5 0 0 [ ] 0", "100/2 0 2 0 0 [ ] 0"}},
                      LadderCase{"AZeroPricedQuoteIsSummedPast",
                                 {{"S0", 's', '1', 0, 7}, {"S1", 's', '1', 100, 5}, {"B1", 'b', '1', 90, 1}},
                                 {"100/0 0 5 0 0 [ ] 0", "90/0 1 0 0 0 [ ] 0"}},
                      LadderCase{"ConditionAndOtherShareQuotesStayOut",
                                 {{"C1", 's', 'c', 100, 5},
                                  {"X1", 's', '1', 100, 5, 0, "", "", "1", "XX"},
                                  {"N1", 's', '1', 110, 4, 0, "", "", "n"}},
                                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero-priced quotes head both ascending lists. Summing stopped at them would leave the ladder
// without the priced quotes behind, and a later change of one of those would find no row to
// change: the ladder holds every priced quote, the zero-priced ones are logged once, and a
// change of a quote behind them changes its row as for any other.
TEST_F(QuoteBookStore, ZeroPricedQuotesAreLoggedAndThePricedOnesBehindThemAreSummed) {
    for (const Order& o : std::vector<Order>{{"S0", 's', '1', 0, 7},
                                             {"S1", 's', '1', 100, 5},
                                             {"S2", 's', '1', 100, 2},
                                             {"B0", 'b', '1', 0, 4},
                                             {"B1", 'b', '1', 90, 1}})
        AddOrder(*cotir->memoryTable, o);
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    EXPECT_EQ(LadderRows(book->itog.get()), (std::vector<std::string>{"100/0 0 7 0 0 [ ] 0", "90/0 1 0 0 0 [ ] 0"}));
    EXPECT_EQ(log.Count("error|TCotirWindow_abstract.ItogCalc: x=0 & y=0"), 1) << log.Dump();

    const std::size_t mark = log.Size();
    Route(Soob('C', 'I', {"S1", 's', '1', 100, 3}, -2));
    EXPECT_EQ(LadderRows(book->itog.get()), (std::vector<std::string>{"100/0 0 5 0 0 [ ] 0", "90/0 1 0 0 0 [ ] 0"}));
    EXPECT_EQ(log.Containing("итоговая позиция", mark), 0) << log.Dump();
}

TEST_F(QuoteBookStore, LimitRowsTakeTheRateBeforeTheMinimum) {
    ShareRow(100, 100, 200);
    AddOrder(*cotir->memoryTable, {"S1", 's', '1', 150, 5});
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    EXPECT_EQ(LadderRows(book->itog.get()),
              (std::vector<std::string>{"200/0 0 0 0 0 [ ] 3", "150/0 0 5 0 0 [ ] 0", "100/0 0 0 0 0 [ ] 1"}));
}

TEST_F(QuoteBookStore, LimitsAreTheBooksOwnInstrumentsWhereverTheShareCursorIs) {
    ShareRow(100, 100, 200);
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    // Another instrument of the session, with other limits; its append leaves the cursor there.
    TClientDataSet& shares = *share->memoryTable;
    shares.Append();
    shares.FieldByName("session").SetAsString("O");
    shares.FieldByName("share").SetAsString("XX");
    for (const char* limit : {"s_curs", "min_cotir", "max_cotir"})
        shares.FieldByName(limit).SetAsCurrency(Currency::FromInt(300));
    shares.Post();
    ASSERT_EQ(shares.FieldByName("share").AsString(), "XX");
    book->LoadShareLimits();
    book->MarkLimitRows();
    EXPECT_EQ(LadderRows(book->itog.get()), (std::vector<std::string>{"200/0 0 0 0 0 [ ] 3", "100/0 0 0 0 0 [ ] 1"}));
}

TEST_F(QuoteBookStore, QuoteListsAndOwnMarks) {
    for (const Order& o : std::vector<Order>{{"S1", 's', '1', 100, 5},
                                             {"S2", 's', 'a', 101, 1},
                                             {"S3", 's', 'a', 102, 2},
                                             {"B1", 'b', '1', 90, 3},
                                             {"C1", 'b', 'd', 80, 4}})
        AddOrder(*cotir->memoryTable, o);
    // Own orders: S1 standard, S3 market maker's, C1 with a condition, and a withdrawn one.
    for (const Order& o : std::vector<Order>{{"S1", 's', '1', 100, 5, 0, "B1"},
                                             {"S3", 's', 'a', 102, 2, 0, "B1"},
                                             {"C1", 'b', 'd', 80, 4, 0, "B1"},
                                             {"B1", 'b', '1', 90, 3, 0, "B1", "", "n"}})
        AddOrder(*zav->memoryTable, o);
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    EXPECT_EQ(QuoteRows(book->sale_std.get()),
              (std::vector<std::string>{"S1 100 5 [+ ]", "S2 101 1 [ M]", "S3 102 2 [+M]"}));
    EXPECT_EQ(QuoteRows(book->buy_std.get()), (std::vector<std::string>{"B1 90 3 [  ]"}));
    EXPECT_EQ(QuoteRows(book->buy_cond.get()), (std::vector<std::string>{"C1 80 4 [+ ]"}));
    EXPECT_EQ(LadderRows(book->itog.get()), (std::vector<std::string>{"102/0 0 2 0 2 [+] 0", "101/0 0 1 0 0 [ ] 0",
                                                                      "100/0 0 5 0 5 [+] 0", "90/0 3 0 0 0 [ ] 0"}));
    EXPECT_EQ(book->load_state, 3);
    EXPECT_EQ(book->add_count, 5);
    EXPECT_EQ(log.Containing("TCotirWindow: ADD/EDIT 5/0"), 1) << log.Dump();
}

TEST_F(QuoteBookStore, AddressedQuotesNameTheirFirms) {
    for (const Order& o : std::vector<Order>{{"A1", 's', '6', 100, 5, 0, "B2", " * "},
                                             {"A2", 'b', '6', 90, 1, 0, "B1", "B3"},
                                             {"A3", 's', '6', 101, 2, 0, "B2", "B1"},
                                             {"A4", 'b', '6', 91, 2, 0, "", "*"}})
        AddOrder(*zavaddr->memoryTable, o);
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    EXPECT_EQ(QuoteRows(book->sale_addr.get(), true),
              (std::vector<std::string>{"A1 100 5 [  ] от:  B2 (*)", "A3 101 2 [  ] от:  B2 "}));
    EXPECT_EQ(QuoteRows(book->buy_addr.get(), true),
              (std::vector<std::string>{"A2 90 1 [  ] для: B3", "A4 91 2 [  ] (*)"}));
    EXPECT_TRUE(LadderRows(book->itog.get()).empty());
}

class QuoteBookWithoutOrderTables : public QuoteBookStore {
protected:
    bool WithOrderTables() const override { return false; }
};

TEST_F(QuoteBookWithoutOrderTables, LoadsWithoutAddressedQuotesAndOwnOrders) {
    AddOrder(*cotir->memoryTable, {"S1", 's', '1', 100, 5});
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    EXPECT_EQ(QuoteRows(book->sale_std.get()), (std::vector<std::string>{"S1 100 5 [  ]"}));
    EXPECT_TRUE(QuoteRows(book->sale_addr.get()).empty());
    EXPECT_EQ(log.Containing("LoadCotirAddrREV: недоступны адресные котировки G1"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("LoadCotirFromZav: отсутствуют свои заявки G1"), 1);
}

// Posts itself until its messages are routed: each one goes to the book in the load state it
// finds when the load lets messages through.
class Feeder : public MessageTarget {
public:
    Feeder(std::function<void(PQSoob_KVR)> route, std::vector<PQSoob_KVR> soobs)
        : route_(std::move(route)), soobs_(std::move(soobs)) {
        CreateHandle();
        PostMessage(Handle(), WM_APP + 1, 0, 0);
    }
    ~Feeder() override { DestroyHandle(); }
    std::vector<std::int32_t> statesSeen;
    std::function<std::int32_t()> state;

protected:
    LResult HandleMessage(MessageId, WParam, LParam) override {
        const std::int32_t s = state ? state() : 0;
        if ((s == 1 || s == 2) && next_ < soobs_.size()) {
            statesSeen.push_back(s);
            route_(std::move(soobs_[next_++]));
        }
        if (next_ < soobs_.size() && s != 3) PostMessage(Handle(), WM_APP + 1, 0, 0);
        return 0;
    }

private:
    std::function<void(PQSoob_KVR)> route_;
    std::vector<PQSoob_KVR> soobs_;
    std::size_t next_ = 0;
};

TEST_F(QuoteBookStore, MessagesDuringTheLoadAreAppliedOnceInOrder) {
    AddOrder(*cotir->memoryTable, {"S1", 's', '1', 100, 5});
    std::vector<PQSoob_KVR> soobs;
    soobs.push_back(Soob('C', 'U', {"S2", 's', '1', 100, 1}));
    soobs.push_back(Soob('C', 'I', {"S2", 's', '1', 100, 3}, 2));
    soobs.push_back(Soob('C', 'D', {"S1", 's', '1', 100, 5}));
    TCotirWindow_abstract* loading = nullptr;
    // The dispatcher changes the quote table before it routes the message: a message that comes
    // before the load's walk of the table is in it and must not count twice.
    Feeder feeder(
        [this](PQSoob_KVR s) {
            TClientDataSet& quotes = *cotir->memoryTable;
            if (quotes.Locate("zav", Variant(s->zav))) quotes.Delete();
            if (s->podtip_soob != 'D')
                AddOrder(quotes, {s->zav, 's', '1', s->summ.raw / Currency::kScale, s->kolich.ToDouble()});
            Route(std::move(s));
        },
        std::move(soobs));
    feeder.state = [&] {
        if (!loading) loading = cotir_main()->find_book(kGroup, "SH", TTorgChar::Ascii('O'));
        return loading ? loading->load_state : 0;
    };
    // The book is bound before its load ends: its views refresh in state 2, and a message
    // routed from there arrives while the queue is being replayed.
    cotir_main()->work_cotirwindow('A', 'T', &feeder, "SH", "O", kGroup);
    TCotirWindow_abstract* book = cotir_main()->find_book(kGroup, "SH", TTorgChar::Ascii('O'));
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->load_state, 3) << log.Dump();
    EXPECT_EQ(feeder.statesSeen, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_TRUE(book->queue.empty());
    EXPECT_EQ(QuoteRows(book->sale_std.get()), (std::vector<std::string>{"S2 100 3 [  ]"}));
    EXPECT_EQ(LadderRows(book->itog.get()), (std::vector<std::string>{"100/0 0 3 0 0 [ ] 0"}));

    // A reload with a window bound: a message routed from its refresh, in state 2, waits in
    // the queue and is applied before the book is ready.
    book->BindWindow(window.get(), window.get(), window->Handle());
    cotir_main()->work_cotirwindow('A', 'C', window.get(), "SH", "O", kGroup);
    window->onRefresh = [&] {
        EXPECT_EQ(book->load_state, 2);
        Route(Soob('C', 'U', {"S4", 's', '1', 100, 2}));
        EXPECT_EQ(book->queue.size(), 1u);
    };
    AddOrder(*cotir->memoryTable, {"S3", 's', '1', 100, 4});
    book->Reload();
    EXPECT_EQ(book->load_state, 3);
    EXPECT_TRUE(book->queue.empty());
    EXPECT_EQ(QuoteRows(book->sale_std.get()),
              (std::vector<std::string>{"S2 100 3 [  ]", "S3 100 4 [  ]", "S4 100 2 [  ]"}));
    EXPECT_EQ(LadderRows(book->itog.get()), (std::vector<std::string>{"100/0 0 9 0 0 [ ] 0"}));
}

TEST_F(QuoteBookStore, AFailedLoadDropsItsQueueAndReloadsOnceTheShareIsThere) {
    // No share row: the load stops at the share.
    share->memoryTable->EmptyDataSet();
    AddOrder(*cotir->memoryTable, {"S1", 's', '1', 100, 5});
    EXPECT_EQ(cotir_main()->work_cotirwindow('A', 'C', window.get(), "SH", "O", kGroup), nullptr);
    TCotirWindow_abstract* book = cotir_main()->find_book(kGroup, "SH", TTorgChar::Ascii('O'));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->load_state, 0);
    EXPECT_EQ(log.Count("error|LoadCotirAll: не найден товар: G1/O/SH"), 1) << log.Dump();
    // Nothing queues for a book that is not loading.
    Route(Soob('C', 'U', {"S2", 's', '1', 100, 1}));
    EXPECT_TRUE(book->queue.empty());
    ShareRow(0, 0, 0);
    ASSERT_TRUE(pumpFor(10000, [&] { return book->load_state == 3; })) << log.Dump();
    EXPECT_EQ(QuoteRows(book->sale_std.get()), (std::vector<std::string>{"S1 100 5 [  ]"}));
}

}  // namespace
