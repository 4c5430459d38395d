// The local store beside the bare dataset engine doing the same work, in one run: a store of 200
// descriptions with one memory table of 10^6 rows (BENCH_ROWS overrides) and its three described
// indexes (a two-field primary key, a descending vdat index, one more):
//
//   changes  10^5 changes applied as table messages apply them (find_table, the table's lock,
//            the clone cursors' controls off and on, FindKey on the primary index, Edit of three
//            fields one of them the vdat, Post), against FindKey, Edit, Post on a bare dataset
//            with the same indexes
//   save     save_tables of the ready store into its master folder, against SaveToFile
//   load     load_table of the saved file in a new store, against LoadFromFile
//
// Goals: at least 300,000 changes a second and at most 1.5 times the engine's time; save and load
// at most 1.2 times. Every case runs five times, the runs of all cases interleaved at random; the
// summary compares the medians of the runs, and the fastest runs beside them, which tell the
// work from the waiting on a loaded machine.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "bench/BenchSpread.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"

namespace {

constexpr int kRepetitions = 5;
constexpr int kChanges = 100000;
constexpr int kDescriptions = 200;

int Rows() {
    const char* text = std::getenv("BENCH_ROWS");
    const int rows = text ? std::atoi(text) : 0;
    return rows > 0 ? rows : 1000000;
}

const TDateTime kNow = ClockDateTime();

std::unique_ptr<TClientDataSet> Filled() {
    auto ds = std::make_unique<TClientDataSet>();
    TFieldDefs& defs = ds->FieldDefs();
    defs.Add("k1", ftInteger);
    defs.Add("k2", ftInteger);
    defs.Add("code", ftString, 12);
    defs.Add("name", ftString, 40);
    defs.Add("price", ftCurrency);
    defs.Add("qty", ftLargeint);
    defs.Add("vdat", ftDateTime);
    defs.Add("note", ftString, 20);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    const int rows = Rows();
    for (int i = 0; i < rows; ++i) {
        ds->Append();
        ds->Fields(0).SetAsInteger(i / 1000);
        ds->Fields(1).SetAsInteger(i % 1000);
        ds->Fields(2).SetAsString("S" + std::to_string(i * 7919 % 1000003));
        ds->Fields(3).SetAsString("Бумага " + std::to_string(i % 5000));
        ds->Fields(4).SetAsCurrency(Currency::FromRaw(i * 37LL % 10000000));
        ds->Fields(5).SetAsLargeInt(i % 100000);
        ds->Fields(6).SetAsDateTime(kNow - 1 + i / 1e7);
        ds->Fields(7).SetAsString("прим " + std::to_string(i % 1000));
        ds->Post();
    }
    return ds;
}

// The keys of the changes: existing rows at random, the same for both sides.
const std::vector<std::pair<int, int>>& Keys() {
    static const std::vector<std::pair<int, int>> keys = [] {
        std::mt19937 random(23);
        std::uniform_int_distribution<int> row(0, Rows() - 1);
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < kChanges; ++i) {
            const int r = row(random);
            out.emplace_back(r / 1000, r % 1000);
        }
        return out;
    }();
    return keys;
}

// The log goes nowhere, and the traced locks write nothing, as with the workstation's masks.
struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
    }
};

// A folder of this run for the files, removed at the end.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("local_store_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

std::shared_ptr<Td_table_description> Memory(const std::string& name, const std::string& wservis,
                                             std::unique_ptr<TClientDataSet> rows) {
    auto t = std::make_shared<Td_table_description>(name, "S", wservis);
    t->tip_xran = 1;
    t->memoryTable = std::move(rows);
    return t;
}

void AppendValues(TClientDataSet& ds, std::initializer_list<Variant> values) {
    ds.Append();
    int i = 0;
    for (const Variant& v : values) ds.Fields(i++).SetValue(v);
    ds.Post();
}

std::unique_ptr<TClientDataSet> Texts(std::initializer_list<const char*> names) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const char* f : names) ds->FieldDefs().Add(f, ftString, 40);
    return ds;
}

// The ready store: the two description tables, 197 other descriptions, and last the big table
// with the indexes its descriptions give.
class Store {
public:
    Store() {
        SetProgramPath((Folder() / "torgclient").string());
        store.systemWservis = "SYS";
        store.set_catalog("", "bench");
        store.set_master_dir();
        auto dt = Memory("desc_tab_table", "SYS", Texts({"servis", "ntable", "name", "tip_work", "vdat_field"}));
        dt->memoryTable->CreateDataSet();
        AppendValues(*dt->memoryTable, {"S", "T1", "Большая", "u", "vdat"});
        auto di = Memory("desc_tab_table_index", "SYS", Texts({"servis", "ntable", "kod", "param", "name", "tip"}));
        TClientDataSet& x = *di->memoryTable;
        x.FieldDefs().Add("ivdat", ftInteger);
        x.FieldDefs().Add("base", ftBoolean);
        x.FieldDefs().Add("id_active", ftBoolean);
        x.CreateDataSet();
        AppendValues(x, {"S", "T1", "pk", "k1, k2", "", "p", 0, true, true});
        AppendValues(x, {"S", "T1", "by_vdat", "vdat DESC", "", "0", 1, false, true});
        AppendValues(x, {"S", "T1", "by_code", "code", "", "0", 0, false, true});
        store.AddTable(dt);
        store.AddTable(di);
        for (int i = 2; i < kDescriptions - 1; ++i)
            store.AddTable(Memory("tor_tab_" + std::to_string(i), i % 2 ? "TORG_COM/MAIN" : "TORG_CB", nullptr));
        table = Memory("T1", "W", Filled());
        store.AddTable(table);
        store.rebuild_table_indexes(*table);
        table->state = TTableState::Active;
        table->in_work = true;
        table->id_save = true;
        store.set_state(TStoreState::Ready);
    }

    Ttuz_database_xran store;
    std::shared_ptr<Td_table_description> table;
};

// One store and one bare dataset of the same rows and indexes for every case.
Store& TheStore() {
    static QuietLog quiet;
    static Store s;
    return s;
}

TClientDataSet& TheEngine() {
    static std::unique_ptr<TClientDataSet> ds = [] {
        std::unique_ptr<TClientDataSet> d = Filled();
        d->AddIndex("pk", "k1;k2", ixPrimary);
        d->AddIndex("by_vdat", "vdat", 0, "vdat");
        d->AddIndex("by_code", "code");
        d->SetIndexName("pk");
        return d;
    }();
    return *ds;
}

// ---- changes ----

void BM_ChangesStored(benchmark::State& state) {
    Store& s = TheStore();
    const auto& keys = Keys();
    std::vector<Variant> key(2);
    int serial = 0;
    for (auto _ : state) {
        for (const auto& [k1, k2] : keys) {
            const std::shared_ptr<Td_table_description> t = s.store.find_table("T1", "W");
            T_CS_Guard hold(t->tableLock);
            set_enable_clone_control(*t, false);
            TClientDataSet& ds = *t->memoryTable;
            key[0] = Variant(k1);
            key[1] = Variant(k2);
            if (!ds.FindKey(key)) state.SkipWithError("a key was not found");
            ds.Edit();
            ds.Fields(4).SetAsCurrency(Currency::FromRaw(++serial));
            ds.Fields(5).SetAsLargeInt(serial);
            ds.Fields(6).SetAsDateTime(kNow + serial / 1e9);
            ds.Post();
            set_enable_clone_control(*t, true);
        }
    }
    state.counters["changes/s"] =
        benchmark::Counter(static_cast<double>(kChanges) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ChangesEngine(benchmark::State& state) {
    TClientDataSet* ds = &TheEngine();
    const auto& keys = Keys();
    std::vector<Variant> key(2);
    int serial = 0;
    for (auto _ : state) {
        for (const auto& [k1, k2] : keys) {
            key[0] = Variant(k1);
            key[1] = Variant(k2);
            if (!ds->FindKey(key)) state.SkipWithError("a key was not found");
            ds->Edit();
            ds->Fields(4).SetAsCurrency(Currency::FromRaw(++serial));
            ds->Fields(5).SetAsLargeInt(serial);
            ds->Fields(6).SetAsDateTime(kNow + serial / 1e9);
            ds->Post();
        }
    }
    state.counters["changes/s"] =
        benchmark::Counter(static_cast<double>(kChanges) * state.iterations(), benchmark::Counter::kIsRate);
}

// ---- save and load ----

std::string EngineFile() { return (Folder() / "engine.CDS").string(); }

void BM_SaveStored(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) s.store.save_tables();
}

void BM_SaveEngine(benchmark::State& state) {
    TClientDataSet& ds = TheEngine();
    for (auto _ : state) ds.SaveToFile(EngineFile(), TDataPacketFormat::dfBinary);
}

void BM_LoadStored(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<Ttuz_database_xran>();
        fresh->masterDir = s.store.masterDir;  // the same files, read by another store
        auto t = std::make_shared<Td_table_description>("T1", "S", "W");
        t->tip_xran = 1;
        std::string error;
        bool loaded = false;
        state.ResumeTiming();
        fresh->load_table(t.get(), true, error, loaded, false);
        state.PauseTiming();
        if (!loaded) state.SkipWithError(error.empty() ? "not loaded" : error.c_str());
        t.reset();
        fresh->masterDir.clear();
        fresh.reset();
        state.ResumeTiming();
    }
}

void BM_LoadEngine(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ds = std::make_unique<TClientDataSet>();
        state.ResumeTiming();
        ds->LoadFromFile(EngineFile());
        ds->SetLogChanges(false);
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
}

#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_ChangesStored);
HEAVY(BM_ChangesEngine);
HEAVY(BM_SaveStored);
HEAVY(BM_SaveEngine);
HEAVY(BM_LoadStored);
HEAVY(BM_LoadEngine);

}  // namespace

int main(int argc, char** argv) {
    // Everything the cases share is made first, outside every case (and outside what a
    // profiler told to count only the cases sees): the rows, the keys, and both files to load.
    TheStore().store.save_tables();
    TheEngine().SaveToFile(EngineFile(), TDataPacketFormat::dfBinary);
    Keys();
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    std::printf("\n%d rows, %d descriptions; median of %d runs (fastest in brackets), store against the engine:\n",
                Rows(), kDescriptions, kRepetitions);
    struct Goal {
        const char* name;
        double ratio;
    };
    for (const Goal g : {Goal{"Changes", 1.5}, Goal{"Save", 1.2}, Goal{"Load", 1.2}}) {
        const std::string stored = std::string("BM_") + g.name + "Stored";
        const std::string engine = std::string("BM_") + g.name + "Engine";
        if (!reporter.Has(stored) || !reporter.Has(engine)) continue;
        const RunTimes s = reporter.Median(stored), e = reporter.Median(engine);
        const RunTimes sBest = reporter.Best(stored), eBest = reporter.Best(engine);
        const double ratio = s.real / e.real;
        std::printf(
            "  %-8s %10.3f ms (%.3f) against %10.3f ms (%.3f): %.2f (%.2f; processor time %.2f; goal at most "
            "%.1f)%s\n",
            g.name, s.real * 1e3, sBest.real * 1e3, e.real * 1e3, eBest.real * 1e3, ratio, sBest.real / eBest.real,
            s.cpu / e.cpu, g.ratio, ratio <= g.ratio ? "" : "  above the goal");
        if (std::string(g.name) == "Changes")
            std::printf("  %-8s %10.0f changes/s stored (%.0f), %.0f bare (%.0f) (goal: at least 300000)\n", "",
                        kChanges / s.real, kChanges / sBest.real, kChanges / e.real, kChanges / eBest.real);
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    return 0;
}
