// The quote book of one instrument: its load from 10^5 quotes of the local quote table (a
// tenth of them the user's own orders, a hundredth addressed ones), and 10^6 quote messages
// (BENCH_MESSAGES overrides) routed through the quote registry into the ready book while two
// windows' clone cursors follow its sale and buy lists: standard quotes entered, changed in
// place and withdrawn, 1 % addressed ones, and own-order marks. Every log category off.
//
// Goals: the load in at most 500 ms; at least 100,000 messages a second. Every case runs three
// times; the summary gives the median of the runs and the fastest beside it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSpread.h"
#include "foundation/DebugLog.h"
#include "foundation/TracedCriticalSection.h"
#include "market/quotes/TCotirWindow_KVR.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/session/StoredTableFixtures.h"

namespace {

constexpr int kRepetitions = 3;
constexpr int kQuotes = 100000;
const char* const kGroup = "TORG_COM/MAIN";

int Messages() {
    const char* text = std::getenv("BENCH_MESSAGES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
        for (char kind : {'d', 'e', 'E'}) SetLogKindOutput(kind, false, false);
    }
};

const std::initializer_list<FieldSpec> kOrder = {
    {"zav", ftString, 20},     {"vdat", ftDateTime},       {"dat", ftDateTime},        {"summ", ftCurrency},
    {"summ_obr", ftCurrency},  {"kolich", ftCurrency},     {"summ_cup", ftCurrency},   {"share", ftString, 12},
    {"session", ftString, 1},  {"tip_op", ftString, 1},    {"tip_dop", ftString, 1},   {"br_cot", ftString, 10},
    {"c_reg", ftString, 10},   {"c_st_pos", ftString, 10}, {"c_st_opl", ftString, 10}, {"c_sr_pos", ftInteger},
    {"c_sr_opl", ftInteger},   {"c_dop", ftString, 10},    {"brocer", ftString, 10},   {"subclient", ftString, 10},
    {"nodrob_zav", ftBoolean}, {"shlot_num", ftInteger},   {"state", ftString, 1},     {"brocer2", ftString, 10},
};

std::shared_ptr<Td_table_description> Table(const std::string& name, std::initializer_list<FieldSpec> fields,
                                            const std::string& key) {
    auto t = MemoryTable(name, fields, kGroup, "TOR_REPL");
    ActivateWithKey(*t, key);
    return t;
}

void AddOrder(TClientDataSet& ds, int i, char tipDop, const std::string& brocer2 = {}) {
    ds.Append();
    ds.FieldByName("zav").SetAsString("Q" + std::to_string(i));
    ds.FieldByName("vdat").SetAsDateTime(45000.5 + i * 1e-6);
    ds.FieldByName("dat").SetAsDateTime(45000.5 + i * 1e-6);
    ds.FieldByName("summ").SetAsCurrency(Currency::FromInt(1000 + i % 500));
    ds.FieldByName("kolich").SetAsCurrency(Currency::FromInt(1 + i % 7));
    ds.FieldByName("summ_cup").SetAsCurrency(Currency());
    ds.FieldByName("share").SetAsString("SH");
    ds.FieldByName("session").SetAsString("O");
    ds.FieldByName("tip_op").SetAsString(i % 2 ? "s" : "b");
    ds.FieldByName("tip_dop").SetAsString(std::string(1, tipDop));
    ds.FieldByName("brocer2").SetAsString(brocer2);
    ds.FieldByName("state").SetAsString("1");
    ds.Post();
}

// The process's store with one trading system, its tables and the registry.
class Store {
public:
    Store() {
        xran_create(nullptr, nullptr);
        Ttuz_database_xran& store = *tuz_database_xran();
        auto list = NewDataSet({{"servis", ftString, 20}, {"wservis", ftString, 20}, {"tip", ftString, 20}});
        AddRow(*list, {"TO_PUBLI", kGroup, "replic"});
        AddRow(*list, {"", kGroup, "APSERV"});
        store.read_service_list(nullptr, *list);
        torg_create_model(&store);
        auto quotes = Table("tor_tab_cotir", kOrder, "zav");
        auto own = Table("tor_tab_zav", kOrder, "zav");
        auto addressed = Table("tor_tab_zavaddr", kOrder, "zav");
        for (int i = 0; i < kQuotes; ++i) {
            AddOrder(*quotes->memoryTable, i, i % 3 ? '1' : 'a');
            if (i % 10 == 0) AddOrder(*own->memoryTable, i, i % 3 ? '1' : 'a');
            if (i % 100 == 0) AddOrder(*addressed->memoryTable, kQuotes + i, '6', "*");
        }
        auto share = Table("tor_tab_share", {{"session", ftString, 1}, {"share", ftString, 12}}, "session;share");
        AddRow(*share->memoryTable, {"O", "SH"});
        for (const auto& t : {quotes, own, addressed, share,
                              Table("tor_tab_cotir_best",
                                    {{"session", ftString, 1},
                                     {"share", ftString, 12},
                                     {"tip_op", ftString, 1},
                                     {"summ", ftCurrency},
                                     {"kolich", ftCurrency}},
                                    "session;share;tip_op;summ")})
            store.AddTable(t);
        torg = get_torg(kGroup);
        torg->authorised = true;
        torg->brocer = "B1";
        torg->cotirall = true;
        torg->asc_complite();
        cotir_main_create(cotir_book_maker());
    }
    ~Store() {
        cotir_main_free();
        apserv_internal_data_free();
        xran_free();
    }

    TApserv_internal_data_item* torg = nullptr;
};

Store& TheStore() {
    static QuietLog quiet;
    static Store store;
    return store;
}

int window = 0;

void BM_LoadAll(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) {
        TCotirWindow_abstract* book = cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "O", kGroup);
        state.PauseTiming();
        if (!book || book->sale_std->RecordCount() + book->buy_std->RecordCount() != kQuotes)
            state.SkipWithError("the book did not load");
        cotir_main()->work_cotirwindow('D', 'C', &window, "SH", "O", kGroup);
        state.ResumeTiming();
    }
    (void)s;
}

std::vector<PQSoob_KVR> MakeMessages(int n) {
    std::vector<PQSoob_KVR> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto m = std::make_unique<TQSoob_KVR>();
        const int r = i % 100;
        const int zav = kQuotes * 2 + i / 3;
        m->session = TTorgChar::Ascii('O');
        m->share = "SH";
        m->tip_op = TTorgChar::Ascii(zav % 2 ? 's' : 'b');
        m->tip_dop = TTorgChar::Ascii('1');
        m->summ = Currency::FromInt(1000 + zav % 500);
        m->kolich = Currency::FromInt(5);
        m->zav = "N" + std::to_string(zav);
        if (r == 99) {
            m->tip_soob = 'A';
            m->podtip_soob = i % 2 ? 'U' : 'D';
            m->tip_dop = TTorgChar::Ascii('6');
            m->brocer2 = "*";
        } else if (r % 10 == 9) {
            m->tip_soob = 'e';
            m->podtip_soob = 'U';
        } else {
            // One new quote, its quantity changed, and its withdrawal.
            m->tip_soob = 'C';
            m->podtip_soob = "UID"[i % 3];
            if (m->podtip_soob == 'I') {
                m->kolich = Currency::FromInt(3);
                m->kolich_delta = Currency::FromInt(-2);
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

void BM_QuoteMessages(benchmark::State& state) {
    Store& s = TheStore();
    const int n = Messages();
    for (auto _ : state) {
        state.PauseTiming();
        TCotirWindow_abstract* book = cotir_main()->work_cotirwindow('A', 'C', &window, "SH", "O", kGroup);
        // Two windows' views of the book.
        TClientDataSet sale, buy;
        sale.CloneCursor(*book->sale_std, true);
        sale.SetIndexName("IndexASC");
        buy.CloneCursor(*book->buy_std, true);
        buy.SetIndexName("IndexDESC");
        std::vector<PQSoob_KVR> messages = MakeMessages(n);
        state.ResumeTiming();
        for (PQSoob_KVR& m : messages) cotir_main()->put_soob(*s.torg, std::move(m));
        state.PauseTiming();
        sale.Close();
        buy.Close();
        cotir_main()->work_cotirwindow('D', 'C', &window, "SH", "O", kGroup);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_QuoteMessages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    const double load = reporter.Median("BM_LoadAll").real;
    const double apply = reporter.Median("BM_QuoteMessages").real;
    std::printf("\nmedian of %d runs (fastest in brackets):\n", kRepetitions);
    std::printf("  LoadAll of %d quotes: %.1f ms (%.1f ms) (goal: at most 500 ms)\n", kQuotes, load * 1e3,
                reporter.Best("BM_LoadAll").real * 1e3);
    std::printf("  %d quote messages: %.0f a second (%.0f) (goal: at least 100,000)\n", Messages(), Messages() / apply,
                Messages() / reporter.Best("BM_QuoteMessages").real);
    return 0;
}
