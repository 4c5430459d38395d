// The current-quotes window on the offscreen platform over a book of 10^5 quotes of one
// instrument, while quote messages arrive at 10^4 a second for 5 s (BENCH_STREAM_SECONDS
// overrides), in one run:
//
//   window   the book bound to a shown Tfor_TorgCotirsN on its standard page, its two grids
//            following every change
//   bare     the same messages into the same book with no window bound: the book's own apply
//
// Both on the user-interface thread, as the dispatch routes them there: a 1 ms timer hands the
// book the messages due by then, and a second 1 ms timer notes how late it fires. The longest
// lateness is the longest stall of the event loop (goal: under 16 ms); its 99th percentile and
// the time the applies took a message stand beside it. Each case runs three times, interleaved;
// the summary gives the median of the runs and the best in brackets.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSpread.h"
#include "bench/TradingStore.h"
#include "foundation/StartParams.h"
#include "market/current/TorgCotirsN.h"
#include "market/quotes/TCotirWindow_KVR.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"

namespace {

using benchtorg::kGroup;
using benchtorg::Table;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 3;
constexpr int kQuotes = 100000;
constexpr int kRate = 10000;  // quote messages a second
const TTorgChar kSession = TTorgChar::Ascii('O');
const char* const kShare = "SH";

int StreamSeconds() {
    const char* text = std::getenv("BENCH_STREAM_SECONDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 5;
}

// The quote messages of a run: triples on order numbers the book does not hold (entered with 5,
// changed to 3, withdrawn), both sides, across the book's price levels. Every run opens the book
// afresh from the stored table, which the messages do not change, so every run takes the same.
std::vector<PQSoob_KVR> MakeMessages(int n) {
    std::vector<PQSoob_KVR> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int quote = kQuotes * 2 + i / 3;
        auto m = std::make_unique<TQSoob_KVR>();
        m->tip_soob = 'C';
        m->podtip_soob = "UID"[i % 3];
        m->session = kSession;
        m->share = kShare;
        m->tip_op = TTorgChar::Ascii(quote % 2 ? 's' : 'b');
        m->tip_dop = TTorgChar::Ascii('1');
        m->summ = Currency::FromInt(1000 + quote % 500);
        m->kolich = Currency::FromInt(i % 3 == 0 ? 5 : 3);
        if (m->podtip_soob == 'I') m->kolich_delta = Currency::FromInt(-2);
        m->zav = "N" + std::to_string(quote);
        out.push_back(std::move(m));
    }
    return out;
}

// How the event loop fared while the messages went into the book.
struct Stream {
    double longestMs = 0;
    double p99Ms = 0;
    double applyUsPerMessage = 0;
    bool whole = false;  // every message was handed over
};

// Hands the book the messages at kRate a second from a 1 ms timer and notes how late a second
// 1 ms timer fires meanwhile; ends once the last message is in.
Stream Play(std::vector<PQSoob_KVR>& messages, benchtorg::TradingStore& trading) {
    std::vector<double> late;
    late.reserve(messages.size() / 4 + 64);
    QTimer watch, feed;
    watch.setTimerType(Qt::PreciseTimer);
    feed.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    std::size_t next = 0;
    Clock::duration applying{0};
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        late.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - last).count() - 1.0));
        last = now;
    });
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t due = std::min(messages.size(), static_cast<std::size_t>(seconds * kRate));
        const Clock::time_point began = Clock::now();
        for (; next < due; ++next) cotir_main()->put_soob(*trading.torg, std::move(messages[next]));
        applying += Clock::now() - began;
        if (next == messages.size()) loop.quit();
    });
    watch.start(1);
    feed.start(1);
    // Only ends a stream whose timers stopped firing.
    QTimer::singleShot(static_cast<int>(messages.size() * 1000 / kRate) * 4 + 10000, &loop, &QEventLoop::quit);
    loop.exec();
    Stream s;
    s.whole = next == messages.size();
    if (late.empty()) return s;
    std::sort(late.begin(), late.end());
    s.longestMs = late.back();
    s.p99Ms = late[std::min(late.size() - 1, late.size() * 99 / 100)];
    s.applyUsPerMessage = std::chrono::duration<double, std::micro>(applying).count() / static_cast<double>(next);
    return s;
}

// The process's store with the instrument's 10^5 quotes, the quote registry, the data module
// with the instrument and the program folder of the window's settings.
class Store {
public:
    Store() {
        SetProgramPath((folder.path() + "/torgclient").toStdString());
        auto quotes = Table("tor_tab_cotir", torgfixtures::kOrderFields, "zav");
        for (int i = 0; i < kQuotes; ++i) benchtorg::AddOrder(*quotes->memoryTable, i, '1');
        auto own = Table("tor_tab_zav", torgfixtures::kOrderFields, "zav");
        auto addressed = Table("tor_tab_zavaddr", torgfixtures::kOrderFields, "zav");
        auto share = Table("tor_tab_share", {{"session", ftString, 1}, {"share", ftString, 12}}, "session;share");
        AddRow(*share->memoryTable, {kSession.str(), kShare});
        trading.Ready({quotes, own, addressed, share, benchtorg::BestQuotes()});
        set_cur_torg_system_source([] { return std::string(kGroup); });
        cotir_main_create(cotir_book_maker());
        TClientDataSet& shares = module.cdsShares;
        for (const FieldSpec& f : std::initializer_list<FieldSpec>{
                 {"session", ftString, 1},   {"share", ftString, 12},       {"name", ftString, 40},
                 {"mnem", ftString, 40},     {"valut", ftString, 3},        {"sha_tip", ftString, 20},
                 {"sha_klas", ftString, 1},  {"nominal", ftFloat, 0},       {"dat_end", ftDateTime, 0},
                 {"lot", ftCurrency, 0},     {"c_chag", ftCurrency, 0},     {"razdel_torg", ftString, 1},
                 {"addr_zav", ftBoolean, 0}, {"dat", ftDateTime, 0},        {"datt", ftDateTime, 0},
                 {"mm_work", ftBoolean, 0},  {"mm_zaem_s", ftBoolean, 0},   {"mm_zaem_m", ftBoolean, 0},
                 {"mm_adr", ftBoolean, 0},   {"mm_spred_tip", ftBoolean, 0}})
            shares.FieldDefs().Add(f.name, f.type, f.size);
        shares.CreateDataSet();
        AddRow(shares, {kSession.str(),
                        kShare,
                        "Пшеница",
                        "ПШЕН",
                        "RUB",
                        "зерно",
                        "g",
                        1.0,
                        Variant::FromDateTime(Now() + 365),
                        Variant(Currency::FromInt(1)),
                        Variant(Currency::FromInt(1)),
                        "n",
                        false,
                        Variant::FromDateTime(Now()),
                        Variant::FromDateTime(Now()),
                        false,
                        false,
                        false,
                        false,
                        false});
        set_torg_data_module(&module);
    }
    ~Store() {
        set_torg_data_module(nullptr);
        cotir_main_free();
        set_cur_torg_system_source(nullptr);
    }

    QTemporaryDir folder;
    benchtorg::TradingStore trading;
    TdatmodTorgClient module;
};

Store& TheStore() {
    static benchtorg::QuietLog quiet;
    static Store store;
    return store;
}

void Report(benchmark::State& state, const Stream& s) {
    if (!s.whole) state.SkipWithError("the stream did not end");
    state.counters["longest_stall_ms"] = s.longestMs;
    state.counters["p99_stall_ms"] = s.p99Ms;
    state.counters["apply_us_per_message"] = s.applyUsPerMessage;
}

void BM_WindowStream(benchmark::State& state) {
    Store& store = TheStore();
    auto* window = new Tfor_TorgCotirsN(kSession, kShare);
    window->PostCreateForm(std::string("N") + kSession.str() + kShare);
    if (!window->Book()) {
        delete window;
        state.SkipWithError("the window has no book");
        return;
    }
    window->resize(800, 600);
    window->show();
    window->PageNorm->trigger();
    pumpFor(2000, [&] { return window->isVisible(); });
    std::vector<PQSoob_KVR> messages = MakeMessages(StreamSeconds() * kRate);
    Stream s;
    for (auto _ : state) {
        s = Play(messages, store.trading);
        state.SetIterationTime(StreamSeconds());
    }
    delete window;
    Report(state, s);
}

// The book opened by a reader that is no window, as the registry opens it for one.
int bareReader = 0;

void BM_BareBookStream(benchmark::State& state) {
    Store& store = TheStore();
    if (!cotir_main()->work_cotirwindow('A', 'C', &bareReader, kShare, kSession.str(), kGroup)) {
        state.SkipWithError("the book did not load");
        return;
    }
    std::vector<PQSoob_KVR> messages = MakeMessages(StreamSeconds() * kRate);
    Stream s;
    for (auto _ : state) {
        s = Play(messages, store.trading);
        state.SetIterationTime(StreamSeconds());
    }
    cotir_main()->work_cotirwindow('D', 'C', &bareReader, kShare, kSession.str(), kGroup);
    Report(state, s);
}

#define STREAM(f) BENCHMARK(f)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond)
STREAM(BM_WindowStream);
STREAM(BM_BareBookStream);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TheStore();
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    const auto least = [&](const char* name, const char* counter) {
        const std::vector<double> v = reporter.Counter(name, counter);
        return std::pair{MedianOf(v), LeastOf(v)};
    };
    std::printf("\nmedian of %d runs (best in brackets), %d quote messages a second for %d s over %d quotes:\n",
                kRepetitions, kRate, StreamSeconds(), kQuotes);
    const struct {
        const char* name;
        const char* title;
        const char* goal;
    } cases[] = {{"BM_WindowStream", "current-quotes window", " (goal: under 16 ms)"},
                 {"BM_BareBookStream", "the book alone", ""}};
    for (const auto& c : cases) {
        if (!reporter.Has(c.name)) continue;
        const auto longest = least(c.name, "longest_stall_ms"), p99 = least(c.name, "p99_stall_ms");
        const auto apply = least(c.name, "apply_us_per_message");
        std::printf("  %-22s longest stall %6.1f ms (%.1f)%s, p99 %5.2f ms (%.2f), apply %6.1f us a message (%.1f)\n",
                    c.title, longest.first, longest.second, c.goal, p99.first, p99.second, apply.first, apply.second);
    }
    benchmark::Shutdown();
    return 0;
}
