// The central data module's event queue and deal mirror, in one run:
//
//   module queue  events put by a second thread ('P') and taken by the main one ('G') through
//                 PutGetEvent
//   bare deque    the same records through a mutex-guarded std::deque, the floor of any queue
//   tick          one timer tick over 10^5 table events of 20 tables (each event of its own
//                 source, so that none merges), the tick's limits lifted
//   mirror full   MakeSdelsMirror over 10^5 own deals, from empty mirrors
//   mirror one    MakeSdelsMirror after one new deal beside 10^5 counted ones
//
// Goals: at least 1,000,000 events a second through the module, within 2x of the bare deque;
// one new deal in under 20 ms. Every case runs five times, interleaved at random; the summary
// gives the median of the runs and the fastest beside it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/session/DataModuleFakes.h"
#include "bench/BenchSpread.h"
#include "foundation/DebugLog.h"
#include "foundation/TracedCriticalSection.h"
#include "platform/MessageLoop.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/store/d_server.h"

namespace {

constexpr int kRepetitions = 5;
constexpr int kEvents = 1000000;
constexpr int kTickEvents = 100000;
constexpr int kDeals = 100000;

struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
    }
};

TDataModuleEvent Event(int i) { return {"mess", "i", "сообщение " + std::to_string(i % 100), "W", ""}; }

void BM_ModuleQueue(benchmark::State& state) {
    TdatmodTorgClient dm;
    for (auto _ : state) {
        std::thread producer([&] {
            for (int i = 0; i < kEvents; ++i) {
                TDataModuleEvent e = Event(i);
                dm.PutGetEvent('P', e.kind, e.code, e.f3, e.f4, e.f5);
            }
        });
        std::string k, c, a, b, e;
        for (int got = 0; got < kEvents;)
            if (dm.PutGetEvent('G', k, c, a, b, e)) ++got;
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_BareDeque(benchmark::State& state) {
    std::mutex lock;
    std::deque<TDataModuleEvent> records;
    for (auto _ : state) {
        std::thread producer([&] {
            for (int i = 0; i < kEvents; ++i) {
                TDataModuleEvent e = Event(i);
                std::lock_guard<std::mutex> hold(lock);
                records.push_back(std::move(e));
            }
        });
        TDataModuleEvent e;
        for (int got = 0; got < kEvents;) {
            std::lock_guard<std::mutex> hold(lock);
            if (records.empty()) continue;
            e = std::move(records.front());
            records.pop_front();
            ++got;
        }
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_Tick(benchmark::State& state) {
    std::vector<std::string> calls;
    FakeMainWindow main(calls);
    FakeWindows windows(calls);
    TdatmodTorgClient dm;
    dm.SetCurrentSystemSource([] { return std::optional<TDataModuleSystem>(); });
    dm.SetLink({[] { return true; }, [] { return false; }, [] {}});
    dm.SetTickLimits(kTickEvents, std::chrono::hours(1));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kTickEvents; ++i) {
            std::string k = "tabl", c = i % 2 ? "sen1" : "sen2", a = "2", b = std::to_string(i),
                        e = "tor_tab_table" + std::to_string(i % 20);
            dm.PutGetEvent('P', k, c, a, b, e);
        }
        calls.clear();
        state.ResumeTiming();
        dm.MainTimerProc();
    }
    state.SetItemsProcessed(state.iterations() * kTickEvents);
}

// A store with kDeals own deals in tor_tab_sdel of group W, and the module bound to it.
struct MirrorRig {
    std::vector<std::string> calls;
    FakeMainWindow main{calls};
    std::shared_ptr<Td_table_description> sdels;
    std::unique_ptr<TdatmodTorgClient> dm;

    MirrorRig() {
        xran_create(nullptr, nullptr);
        sdels = std::make_shared<Td_table_description>("tor_tab_sdel", "S", "W");
        sdels->tip_xran = 1;
        sdels->memoryTable = std::make_unique<TClientDataSet>();
        TFieldDefs& defs = sdels->memoryTable->FieldDefs();
        for (const char* f : {"sdel", "bsale", "bbuy", "csale", "cbuy"}) defs.Add(f, ftString, 16);
        defs.Add("session", ftString, 1);
        defs.Add("share", ftString, 32);
        defs.Add("kolich", ftCurrency);
        defs.Add("summp", ftCurrency);
        sdels->memoryTable->SetLogChanges(false);
        sdels->memoryTable->CreateDataSet();
        for (int i = 0; i < kDeals; ++i) AddDeal(i);
        sdels->state = TTableState::Active;
        tuz_database_xran()->AddTable(sdels);
        main.tables = {"tor_tab_sdel"};
        dm = std::make_unique<TdatmodTorgClient>();
        dm->SetCurrentSystemSource([] { return TDataModuleSystem{"W", "BR01", 7}; });
        dm->InitTables(true);  // binds and fills the mirrors; the wait for the news tables fails
    }
    ~MirrorRig() {
        dm.reset();
        xran_free();
    }
    void AddDeal(int i) {
        TClientDataSet& t = *sdels->memoryTable;
        t.Append();
        t.FieldByName("sdel").SetAsString(std::to_string(i + 1));
        t.FieldByName("bsale").SetAsString(i % 2 ? "BR01" : "BR02");
        t.FieldByName("bbuy").SetAsString(i % 2 ? "BR02" : "BR01");
        t.FieldByName("csale").SetAsString("C" + std::to_string(i % 50));
        t.FieldByName("cbuy").SetAsString("C" + std::to_string(i % 70));
        t.FieldByName("session").SetAsString("A");
        t.FieldByName("share").SetAsString("SHARE" + std::to_string(i % 300));
        t.FieldByName("kolich").SetAsCurrency(Currency::FromInt(1 + i % 9));
        t.FieldByName("summp").SetAsCurrency(Currency::FromInt(100 * (1 + i % 9)));
        t.Post();
    }
};

// Made by the first mirror case, freed before the program's end (and its Qt application).
std::unique_ptr<MirrorRig> gRig;

MirrorRig& Rig() {
    if (!gRig) gRig = std::make_unique<MirrorRig>();
    return *gRig;
}

void BM_MirrorFull(benchmark::State& state) {
    MirrorRig& rig = Rig();
    for (auto _ : state) {
        state.PauseTiming();
        rig.dm->CloseDealMirrors();
        state.ResumeTiming();
        rig.dm->InitTables(true);
    }
}

void BM_MirrorOne(benchmark::State& state) {
    MirrorRig& rig = Rig();
    int next = kDeals;
    for (auto _ : state) {
        state.PauseTiming();
        rig.AddDeal(next++);
        state.ResumeTiming();
        rig.dm->MakeSdelsMirror();
    }
}

BENCHMARK(BM_ModuleQueue)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_BareDeque)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(3);
BENCHMARK(BM_MirrorFull)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(3);
BENCHMARK(BM_MirrorOne)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    static QuietLog quiet;
    set_store_link_probe([] { return false; });  // the news tables never come: the wait ends at once
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    const RunTimes module = reporter.Median("BM_ModuleQueue"), moduleBest = reporter.Best("BM_ModuleQueue");
    const RunTimes bare = reporter.Median("BM_BareDeque"), bareBest = reporter.Best("BM_BareDeque");
    std::printf("\nMedian of %d runs (fastest in brackets):\n", kRepetitions);
    std::printf(
        "  module queue  %10.0f events/s (%.0f), %.2f times the bare deque's time (%.2f); goal at least 1000000 "
        "and within 2%s\n",
        kEvents / module.real, kEvents / moduleBest.real, module.real / bare.real, moduleBest.real / bareBest.real,
        kEvents / module.real >= 1e6 ? "" : "  below the goal");
    std::printf("  bare deque    %10.0f events/s (%.0f)\n", kEvents / bare.real, kEvents / bareBest.real);
    std::printf("  tick          %10.3f ms (%.3f) for %d table events of 20 tables\n",
                reporter.Median("BM_Tick").cpu * 1e3, reporter.Best("BM_Tick").cpu * 1e3, kTickEvents);
    std::printf("  mirror full   %10.3f ms (%.3f) for %d own deals\n", reporter.Median("BM_MirrorFull").cpu * 1e3,
                reporter.Best("BM_MirrorFull").cpu * 1e3, kDeals);
    std::printf("  mirror one    %10.3f ms (%.3f) for one new deal beside %d; goal under 20\n",
                reporter.Median("BM_MirrorOne").cpu * 1e3, reporter.Best("BM_MirrorOne").cpu * 1e3, kDeals);
    gRig.reset();
    return 0;
}
