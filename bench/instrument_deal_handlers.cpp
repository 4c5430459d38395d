// Best-quote (letter 3) and deal (letter S) messages from the parsed message to the posted rows
// and the raised events, over a trading system of 10^4 instruments (BENCH_ROWS overrides), beside
// the bare dataset engine doing the same key look-ups, edits and posts, in one run:
//
//   quotes       10^4 letter-3 messages, one per instrument, through their handler
//   deals        10^4 deals (one in ten the user's own) through their handler
//   bare quotes  the same rows found by key, edited and posted, without parsing, locks or events
//   bare deals   the same deals appended and the instruments' rows edited and posted
//
// The events go through the store's callback into the event store and a data module that
// counts them. Goals: at least 200,000 letter-3 and 100,000 deal messages a second. Every case
// runs five times, the runs interleaved at random; the summary gives the median of the runs and
// the fastest beside it.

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
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/ApServ_client1_soob_sdel.h"
#include "session/trading/ApServ_client1_soob_share.h"
#include "session/client/TDecoderServices.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/TTCP_message_obrab.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/datamodule/msg_proc.h"
#include "tests/session/DecoderFakes.h"

namespace {

// Builds one trading store in memory and sends it prepared message texts through the real
// handlers, then repeats the table work directly on the same datasets. A single fixture holds the
// tables, the session objects and the event counter, and every case shares it, so rows added by
// one run are still there for the next. The fixture must exist before any case is timed, and the
// store must exist before a table is registered in it. At the end main turns the collected run
// times into rates, compares them with the goals and takes the global objects down.
constexpr int kRepetitions = 5;

// A missing, non-numeric, zero or negative BENCH_ROWS gives 10000, since atoi returns 0 for text
// such as "abc". The variable is read again on each call, so it must not change while the process
// runs: the tables, the message lists and the rates all rely on the same number.
int Rows() {
    const char* text = std::getenv("BENCH_ROWS");
    const int rows = text ? std::atoi(text) : 0;
    return rows > 0 ? rows : 10000;
}

// Installs a log sink that drops each message, so that writing log text does not enter the
// measured times.
struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
    }
};

// Counts what the store's events bring it.
class CountingModule : public TTorgDataModule {
public:
    // Returns true without touching the strings, so the cost measured is that of raising and
    // delivering the event. The count runs on over all cases; a reader has to take the difference
    // between two readings.
    bool PutGetEvent(char, std::string&, std::string&, std::string&, std::string&, std::string&) override {
        ++events;
        return true;
    }
    bool InitTables(bool) override { return true; }
    void RebindTableWindow(const Tlist_window_show_item&) override {}
    void CloseDealMirrors() override {}
    void ResetShareCache() override {}
    void StopMainTimer() override {}
    void DebugDump(const std::string&, const std::string&) override {}
    long events = 0;
};

// Creates an indexed in-memory table and registers it in the global store, so xran_create must
// have run first. The returned pointer shares ownership with the caller, which lets the bare cases
// work on the very dataset registered there.
std::shared_ptr<Td_table_description> Table(const std::string& name,
                                            std::initializer_list<std::pair<const char*, TFieldType>> fields,
                                            const std::string& key) {
    auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", "TORG");
    t->tip_xran = 1;
    t->memoryTable = std::make_unique<TClientDataSet>();
    // String fields get a width of 20, which the longest generated key, a letter and nine digits,
    // fits well within; the other types take no size.
    for (const auto& [f, type] : fields) t->memoryTable->FieldDefs().Add(f, type, type == ftString ? 20 : 0);
    // The same rows are edited in run after run; with a change log kept, those edits would pile up
    // and weigh on later runs.
    t->memoryTable->SetLogChanges(false);
    t->memoryTable->CreateDataSet();
    t->memoryTable->AddIndex(name + "_PK", key);
    t->primaryIndex = name + "_PK";
    // FindKey matches its values against the fields of the current index in their order, so the
    // primary index is made current here. For the key "session;share" a look-up passes "T" first
    // and then the code.
    t->memoryTable->SetIndexName(t->primaryIndex);
    t->state.store(TTableState::Active);
    tuz_database_xran()->AddTable(t);
    return t;
}

// The one source of instrument codes, SH0 upwards. The table rows, both kinds of message and the
// bare look-ups must agree on it, or keys would not be found.
std::string Code(int i) { return "SH" + std::to_string(i); }

class Bench {
public:
    // The order matters: the store is created before the first Table call, which adds to it, and
    // the instrument rows are filled before any message refers to them.
    Bench() : mobrab(services) {
        xran_create(msg_proc_event, nullptr);
        tuz_msg_storage_create();
        set_torg_data_module(&module);
        torg.wservis = "TORG";
        // The user's own broker code. NextDeals puts the same code into every tenth deal, which
        // makes those deals the user's own.
        torg.brocer = "BR01";
        torg.authorised = true;
        share = Table("tor_tab_share",
                      {{"session", ftString},
                       {"share", ftString},
                       {"cot_s_kol", ftCurrency},
                       {"cot_s_sum", ftCurrency},
                       {"mcot_s_kol", ftCurrency},
                       {"mcot_s_sum", ftCurrency},
                       {"cot_b_kol", ftCurrency},
                       {"cot_b_sum", ftCurrency},
                       {"mcot_b_kol", ftCurrency},
                       {"mcot_b_sum", ftCurrency},
                       {"summt", ftCurrency},
                       {"summt1", ftCurrency},
                       {"datt", ftDateTime},
                       {"sdel_min", ftCurrency},
                       {"sdel_max", ftCurrency},
                       {"kol_sdel", ftInteger},
                       {"sdel_kol", ftCurrency},
                       {"sdel_mon", ftCurrency}},
                      "session;share");
        // One row per instrument, all in session "T", with only the key fields set.
        for (int i = 0; i < Rows(); ++i) {
            share->memoryTable->Append();
            share->memoryTable->FieldByName("session").SetAsString("T");
            share->memoryTable->FieldByName("share").SetAsString(Code(i));
            share->memoryTable->Post();
        }
        deals = Table("tor_tab_sdel_all",
                      {{"sdel", ftString},
                       {"dat", ftDateTime},
                       {"share", ftString},
                       {"session", ftString},
                       {"tip", ftString},
                       {"valut", ftString},
                       {"summ", ftCurrency},
                       {"kolich", ftCurrency},
                       {"summ_cup", ftCurrency}},
                      "sdel");
        mirror = Table("tor_tab_sdel",
                       {{"sdel", ftString},
                        {"tip", ftString},
                        {"session", ftString},
                        {"share", ftString},
                        {"mnem", ftString},
                        {"summ", ftCurrency},
                        {"summp", ftCurrency},
                        {"kolich", ftCurrency},
                        {"dat", ftDateTime},
                        {"vdat", ftDateTime},
                        {"zsale", ftString},
                        {"bsale", ftString},
                        {"csale", ftString},
                        {"zbuy", ftString},
                        {"bbuy", ftString},
                        {"cbuy", ftString}},
                       "sdel");
        quoteSoob.torg_kod = "3";
        dealSoob.torg_kod = "S";
        // Must be the name under which the deals table was registered above.
        dealSoob.table_name = "tor_tab_sdel_all";
        mobrab.wservis = "TORG";
        // The texts are built once and reused by every run, so string building stays out of the
        // timing. For i = 1 the text is "T~SH1~s~x~2~101.25~x~7~99.5~"; even numbers carry "b" in
        // place of "s".
        for (int i = 0; i < Rows(); ++i)
            quotes.push_back("T~" + Code(i) + "~" + (i % 2 ? "s" : "b") + "~x~" + std::to_string(i % 50 + 1) + "~" +
                             std::to_string(100 + i % 300) + ".25~x~7~99.5~");
    }

    // A new set of deals each run: deal numbers are never repeated.
    std::vector<std::string> NextDeals() {
        std::vector<std::string> bodies;
        bodies.reserve(static_cast<std::size_t>(Rows()));
        // The serial number carries on between calls: with 10000 rows the first run makes
        // D100000000 to D100009999 and the second starts at D100010000. For i = 0 the broker is
        // BR01, the user's own; for i = 1 to 9 it is BR07.
        for (int i = 0; i < Rows(); ++i, ++serial)
            bodies.push_back("D" + std::to_string(100000000 + serial) + "~" + Code(i) + "~T~M~" +
                             std::to_string(100 + i % 300) + ".5~RUB~x~" + std::to_string(i % 40 + 1) +
                             "~1~10:15:30.000~0~Z1~" + (i % 10 ? "BR07" : "BR01") + "~Z2~BR08~");
        return bodies;
    }

    void RunQuotes() {
        for (const std::string& body : quotes) ApServ_client1_soob_3(TTorgSoob{mobrab, torg, quoteSoob, body, '3'});
    }
    void RunDeals(const std::vector<std::string>& bodies) {
        for (const std::string& body : bodies) ApServ_client1_soob_S(TTorgSoob{mobrab, torg, dealSoob, body, 'S'});
    }

    // The same rows found, edited and posted by the engine alone.
    void BareQuotes() {
        TClientDataSet& ds = *share->memoryTable;
        const Currency a = Currency::FromInt(5), b = Currency::FromInt(100), c = Currency::FromInt(7);
        for (int i = 0; i < Rows(); ++i) {
            // Every code was inserted by the constructor, so a miss means the fixture is broken,
            // and the process stops rather than time edits of a wrong row.
            if (!ds.FindKey({Variant("T"), Variant(Code(i))})) std::abort();
            ds.Edit();
            ds.FieldByName("cot_s_kol").SetAsCurrency(a);
            ds.FieldByName("cot_s_sum").SetAsCurrency(b);
            ds.FieldByName("mcot_s_kol").SetAsCurrency(c);
            ds.FieldByName("mcot_s_sum").SetAsCurrency(b);
            ds.Post();
        }
    }
    void BareDeals() {
        TClientDataSet& d = *deals->memoryTable;
        TClientDataSet& s = *share->memoryTable;
        for (int i = 0; i < Rows(); ++i, ++bareSerial) {
            // The letter B keeps these keys apart from the D keys of the handled deals, which
            // belong to the same table; bareSerial keeps them unique from run to run.
            const std::string sdel = "B" + std::to_string(100000000 + bareSerial);
            // This look-up is expected to fail: it stands for the check for an already stored
            // deal, and finding one would mean that a key was repeated.
            if (d.FindKey({Variant(sdel)})) std::abort();
            d.Append();
            d.FieldByName("sdel").SetAsString(sdel);
            d.FieldByName("share").SetAsString(Code(i));
            d.FieldByName("session").SetAsString("T");
            d.FieldByName("tip").SetAsString("1");
            d.FieldByName("summ").SetAsCurrency(Currency::FromInt(100));
            d.FieldByName("kolich").SetAsCurrency(Currency::FromInt(3));
            d.Post();
            if (!s.FindKey({Variant("T"), Variant(Code(i))})) std::abort();
            s.Edit();
            s.FieldByName("summt").SetAsCurrency(Currency::FromInt(100));
            // The count is read from the row and written back one higher, so it grows with each
            // run, while the other two fields get the same values every time.
            s.FieldByName("kol_sdel").SetAsInteger(s.FieldByName("kol_sdel").AsInteger() + 1);
            s.FieldByName("sdel_mon").SetAsCurrency(Currency::FromInt(300));
            s.Post();
        }
    }

    // Declared before mobrab, which is constructed from it: members are initialised in the order
    // of their declaration.
    decoderfakes::NoDecoderServices services;
    TTCP_message_obrab mobrab;
    TApserv_internal_data_item torg;
    CountingModule module;
    TApServ_soob_item quoteSoob, dealSoob;
    std::shared_ptr<Td_table_description> share, deals, mirror;
    std::vector<std::string> quotes;
    long serial = 0;
    long bareSerial = 0;
};

// The log is silenced before the fixture is built, as the statics are initialised in this order on
// the first call. Later calls return the same fixture.
Bench& TheBench() {
    static QuietLog quiet;
    static Bench b;
    return b;
}

void Rate(benchmark::State& state) {
    state.counters["msg/s"] =
        benchmark::Counter(static_cast<double>(Rows()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Quotes(benchmark::State& state) {
    Bench& b = TheBench();
    const long before = b.module.events;
    for (auto _ : state) b.RunQuotes();
    // Each quote has to raise exactly two events, so 10000 rows in one iteration must add 20000.
    // Without this check a run that dropped events would merely look faster.
    if (b.module.events - before != 2L * Rows() * state.iterations()) state.SkipWithError("events were lost");
    Rate(state);
}

void BM_Deals(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) {
        // Building the deal texts is kept off the clock, so that only the handler's work is timed.
        state.PauseTiming();
        const std::vector<std::string> bodies = b.NextDeals();
        state.ResumeTiming();
        b.RunDeals(bodies);
    }
    Rate(state);
}

void BM_BareQuotes(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) b.BareQuotes();
    Rate(state);
}

void BM_BareDeals(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) b.BareDeals();
    Rate(state);
}

// One iteration is already a full pass over all rows, so the count is fixed at 1 instead of being
// chosen by the library; the repetitions supply the samples for the median.
#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_Quotes);
HEAVY(BM_Deals);
HEAVY(BM_BareQuotes);
HEAVY(BM_BareDeals);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Builds the fixture now, so that its set-up does not fall into the first timed case.
    TheBench();
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    const auto median = [&](const char* name) { return reporter.Median(std::string("BM_") + name).real; };
    const auto best = [&](const char* name) { return reporter.Best(std::string("BM_") + name).real; };
    std::printf("\n%d instruments; median of %d runs (fastest in brackets):\n", Rows(), kRepetitions);
    struct Goal {
        const char* name;
        const char* bare;
        const char* text;
        double perSecond;
    };
    for (const Goal g :
         {Goal{"Quotes", "BareQuotes", "letter 3", 200000}, Goal{"Deals", "BareDeals", "letter S", 100000}}) {
        const double seconds = median(g.name);
        // Times are in seconds: 10000 messages in 0.05 s make 200000 a second, just meeting the
        // letter 3 goal.
        const double rate = Rows() / seconds;
        std::printf(
            "  %-9s %10.0f msg/s (%.0f), %8.3f ms (%.3f), %.1f times the bare engine (%.1f; %.0f/s); goal at "
            "least %.0f%s\n",
            g.text, rate, Rows() / best(g.name), seconds * 1e3, best(g.name) * 1e3, seconds / median(g.bare),
            best(g.name) / best(g.bare), Rows() / median(g.bare), g.perSecond,
            rate >= g.perSecond ? "" : "  below the goal");
    }
    // The deals table holds the rows of both deal cases: with 10000 rows, five bare runs alone
    // account for 50000 of them.
    std::printf("  deals in the table: %d, own deals mirrored: %d\n", TheBench().deals->memoryTable->RecordCount(),
                TheBench().mirror->memoryTable->RecordCount());
    benchmark::Shutdown();
    // Taken down in the reverse order of the constructor. The module is detached first because it
    // lives inside the static fixture, which is destroyed only after main returns.
    set_torg_data_module(nullptr);
    tuz_msg_storage_free();
    xran_free();
    return 0;
}
