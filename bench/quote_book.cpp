// The quote book of one instrument: its load from 10^5 quotes of the local quote table (a
// tenth of them the user's own orders, a hundredth addressed ones), and 10^6 trading messages
// (BENCH_MESSAGES overrides): standard quotes entered, changed in place and withdrawn, 1 %
// addressed ones, a tenth the user's own, each with its own-order mark. Three ways, in the same
// run, while two windows' clone cursors follow the book's sale and buy lists:
//
//   book    the quote messages the registry makes of them, routed into the ready book
//   store   the same as "torg" records, decoded and applied to the store's tables by the
//           dispatch, no book open (the store's own apply, bench/trading_apply.cpp's path)
//   road    the records into the store with the book open: both together
//
// Every log category off. Goals: the load in at most 500 ms; at least 100,000 messages a second
// into the book. Every case runs three times, interleaved; the summary gives the median of the
// runs and the fastest beside it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSpread.h"
#include "bench/TradingStore.h"
#include "market/quotes/TCotirWindow_KVR.h"

namespace {

using benchtorg::AddOrder;
using benchtorg::kGroup;
using benchtorg::Messages;
using benchtorg::Table;

constexpr int kRepetitions = 3;
constexpr int kQuotes = 100000;

// The trading messages of a run, one a place: quote triples (entered with 5, changed to 3,
// withdrawn) on fresh order numbers, every tenth triple the user's own; every 33rd triple's
// change is an addressed order offered to all instead, entered and withdrawn in turn. The
// tables end each run as they began.
struct Planned {
    char letter;  // 'C' or 'A'
    char op;      // 'U' entered, 'I' quantity changed, 'D' withdrawn
    std::string zav;
    bool own;
    char side;
    int price;
    int quantity;
};

Planned Plan(int i) {
    const int triple = i / 3;
    const int n = kQuotes * 2 + triple;
    // The withdrawal names what the quote holds then: 3 after its change, 5 when that was not made.
    const int quantity = i % 3 == 0 || (i % 3 == 2 && triple % 33 == 0) ? 5 : 3;
    Planned p{'C',     "UID"[i % 3], "N" + std::to_string(n), triple % 10 == 9, n % 2 ? 's' : 'b', 1000 + n % 500,
              quantity};
    if (i % 3 == 1 && triple % 33 == 0) {
        const int addressed = triple / 33;
        p = {'A', addressed % 2 ? 'D' : 'U', "A" + std::to_string(addressed - addressed % 2), false, 's', 1100, 2};
    }
    return p;
}

// What the registry hands the book of a planned message: the quote message, and the own-order
// mark after it for the user's own quote.
void AddQuoteMessages(std::vector<PQSoob_KVR>& out, const Planned& p) {
    for (char kind : {p.letter, 'e'}) {
        if (kind == 'e' && !p.own) break;
        auto m = std::make_unique<TQSoob_KVR>();
        m->tip_soob = kind;
        m->podtip_soob = p.op;
        m->session = TTorgChar::Ascii('O');
        m->share = "SH";
        m->tip_op = TTorgChar::Ascii(p.side);
        m->tip_dop = TTorgChar::Ascii(p.letter == 'A' ? '6' : '1');
        m->summ = Currency::FromInt(p.price);
        m->kolich = Currency::FromInt(p.quantity);
        if (p.op == 'I') m->kolich_delta = Currency::FromInt(-2);
        m->zav = p.zav;
        if (p.own) m->brocer = "B1";
        if (p.letter == 'A') {
            m->brocer = "P1";
            m->brocer2 = "*";
        }
        out.push_back(std::move(m));
    }
}

std::vector<PQSoob_KVR> MakeMessages(int n) {
    std::vector<PQSoob_KVR> out;
    out.reserve(n + n / 30);
    for (int i = 0; i < n; ++i) AddQuoteMessages(out, Plan(i));
    return out;
}

// The same plan as the server sends it: "torg" records of letters C and A.
std::vector<PMessageRecord> MakeRecords(int n) {
    std::vector<PMessageRecord> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const Planned p = Plan(i);
        const std::string terms = std::string(1, p.side) + ";" + std::to_string(p.quantity) + ";" +
                                  std::to_string(p.price) + ";" + p.zav + ";";
        if (p.letter == 'A')
            out.push_back(benchtorg::Record('A', p.op == 'D'
                                                     ? "D;P1;*;" + p.zav + ";10:00:02.000;"
                                                     : "E;P1;*;10:00:00.000;O;SH;" + terms + "6;R;P;O;0;0;D;;0;0;"));
        else
            out.push_back(benchtorg::Record('C', p.op == 'D'
                                                     ? "D;" + p.zav + ";10:00:02.000;"
                                                     : "E;10:00:00.000;10:00:01.000;O;SH;" + terms +
                                                           "1;BC;0;0;R;P;O;0;0;D;" + (p.own ? "B1" : "") + ";;0;0;"));
    }
    return out;
}

// The process's store with one trading system, its tables, the registry and the records.
class Store {
public:
    Store() {
        auto quotes = Table("tor_tab_cotir", torgfixtures::kOrderFields, "zav");
        auto own = Table("tor_tab_zav", torgfixtures::kOrderFields, "zav");
        auto addressed = Table("tor_tab_zavaddr", torgfixtures::kOrderFields, "zav");
        for (int i = 0; i < kQuotes; ++i) {
            AddOrder(*quotes->memoryTable, i, i % 3 ? '1' : 'a');
            if (i % 10 == 0) AddOrder(*own->memoryTable, i, i % 3 ? '1' : 'a');
            if (i % 100 == 0) AddOrder(*addressed->memoryTable, kQuotes + i, '6', "*");
        }
        auto share = Table("tor_tab_share", {{"session", ftString, 1}, {"share", ftString, 12}}, "session;share");
        AddRow(*share->memoryTable, {"O", "SH"});
        trading.Ready({quotes, own, addressed, share, benchtorg::BestQuotes()});
        cotir_main_create(cotir_book_maker());
        records = MakeRecords(Messages());
    }
    ~Store() { cotir_main_free(); }

    benchtorg::TradingStore trading;
    std::vector<PMessageRecord> records;
};

Store& TheStore() {
    static benchtorg::QuietLog quiet;
    static Store store;
    return store;
}

int window = 0;

void BM_LoadAll(benchmark::State& state) {
    TheStore();
    for (auto _ : state) {
        TCotirWindow_abstract* book = cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "O", kGroup);
        state.PauseTiming();
        // At least the quotes made: a run of the store's apply that ends inside a triple leaves its
        // entered quote.
        if (!book || book->sale_std->RecordCount() + book->buy_std->RecordCount() < kQuotes)
            state.SkipWithError("the book did not load");
        cotir_main()->work_cotirwindow('D', 'C', &window, "SH", "O", kGroup);
        state.ResumeTiming();
    }
}

// The book open with two windows' views of it while body runs, its load not timed.
template <class Body>
void WithBook(benchmark::State& state, Body&& body) {
    state.PauseTiming();
    TCotirWindow_abstract* book = cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "O", kGroup);
    if (!book) {
        state.SkipWithError("the book did not load");
        state.ResumeTiming();
        return;
    }
    TClientDataSet sale, buy;
    sale.CloneCursor(*book->sale_std, true);
    sale.SetIndexName("IndexASC");
    buy.CloneCursor(*book->buy_std, true);
    buy.SetIndexName("IndexDESC");
    state.ResumeTiming();
    body();
    state.PauseTiming();
    sale.Close();
    buy.Close();
    cotir_main()->work_cotirwindow('D', 'C', &window, "SH", "O", kGroup);
    state.ResumeTiming();
}

// The quote messages of the plan through the registry into the book.
void BM_QuoteMessages(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PQSoob_KVR> messages = MakeMessages(Messages());
        state.ResumeTiming();
        WithBook(state, [&] {
            for (PQSoob_KVR& m : messages) cotir_main()->put_soob(*s.trading.torg, std::move(m));
        });
    }
    state.SetItemsProcessed(state.iterations() * Messages());
}

// The same trading messages as records, decoded and applied to the store's tables by the
// dispatch, no book open: the store's own apply, as bench/trading_apply.cpp measures it.
void BM_StoreApply(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) s.trading.ApplyAll(state, s.records);
}

// The whole road: the records into the store, and the registry's quote messages into the open
// book.
void BM_StoreAndBook(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) WithBook(state, [&] { s.trading.ApplyAll(state, s.records); });
}

#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_LoadAll);
HEAVY(BM_QuoteMessages);
HEAVY(BM_StoreApply);
HEAVY(BM_StoreAndBook);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TheStore();
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    const double n = Messages();
    const auto rate = [&](const char* name) {
        return std::pair{n / reporter.Median(name).real, n / reporter.Best(name).real};
    };
    const double load = reporter.Median("BM_LoadAll").real;
    std::printf("\nmedian of %d runs (fastest in brackets):\n", kRepetitions);
    std::printf("  LoadAll of %d quotes: %.1f ms (%.1f ms) (goal: at most 500 ms)\n", kQuotes, load * 1e3,
                reporter.Best("BM_LoadAll").real * 1e3);
    const auto book = rate("BM_QuoteMessages"), store = rate("BM_StoreApply"), road = rate("BM_StoreAndBook");
    std::printf("  %.0f trading messages, a second:\n", n);
    std::printf("    %-34s %10.0f (%.0f) (goal: at least 100,000)\n", "book, through the registry", book.first,
                book.second);
    std::printf("    %-34s %10.0f (%.0f)\n", "store's own apply, no book", store.first, store.second);
    std::printf("    %-34s %10.0f (%.0f)\n", "store and book, the whole road", road.first, road.second);
    benchmark::Shutdown();
    return 0;
}
