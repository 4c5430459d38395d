// A stored table beside the bare dataset engine doing the same work, in one run, on 10^6 rows of
// ten fields (BENCH_ROWS overrides):
//
//   append        append_row of every row of a source dataset, against Append, assigning every
//                 field from the source and Post
//   indexes       rebuild_table_indexes building a two-field primary index, a descending vdat
//                 index and one more (the primary becoming current), against AddIndex of the
//                 same three and SetIndexName
//   old rows      delete_old_records dropping a tenth of the rows, against a walk with Delete
//   vdat          compute_vdat with a descending vdat index, against going to the index's first
//                 row; and without one, against a walk keeping the latest value. The engine
//                 writes no log line, so the comparison with the index runs with the "table"
//                 kind switched off; the run that builds the line is shown beside it
//
// Goal: each at most 1.2 times the engine's time; compute_vdat with the descending vdat index
// under 1 ms. Every case runs five times, the runs of all cases interleaved at random; the
// summary compares the medians of the runs, and the fastest runs beside them, which tell the
// work from the waiting on a loaded machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSpread.h"
#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"

namespace {

constexpr int kRepetitions = 5;

int Rows() {
    const char* text = std::getenv("BENCH_ROWS");
    const int rows = text ? std::atoi(text) : 0;
    return rows > 0 ? rows : 1000000;
}

std::unique_ptr<TClientDataSet> EmptyTable() {
    auto ds = std::make_unique<TClientDataSet>();
    TFieldDefs& defs = ds->FieldDefs();
    defs.Add("k1", ftInteger);
    defs.Add("k2", ftInteger);
    defs.Add("code", ftString, 12);
    defs.Add("name", ftString, 40);
    defs.Add("price", ftCurrency);
    defs.Add("qty", ftLargeint);
    defs.Add("amount", ftFloat);
    defs.Add("vdat", ftDateTime);
    defs.Add("flag", ftBoolean);
    defs.Add("note", ftString, 20);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    return ds;
}

// Every tenth row is two days old, the others an hour; keys (k1, k2) are unique.
const TDateTime kNow = ClockDateTime();

TClientDataSet& Source() {
    static std::unique_ptr<TClientDataSet> source = [] {
        std::unique_ptr<TClientDataSet> ds = EmptyTable();
        const int rows = Rows();
        for (int i = 0; i < rows; ++i) {
            ds->Append();
            ds->Fields(0).SetAsInteger(i / 1000);
            ds->Fields(1).SetAsInteger(i % 1000);
            ds->Fields(2).SetAsString("S" + std::to_string(i * 7919 % 1000003));
            ds->Fields(3).SetAsString("Бумага " + std::to_string(i % 5000));
            ds->Fields(4).SetAsCurrency(Currency::FromRaw(i * 37LL % 10000000));
            ds->Fields(5).SetAsLargeInt(i % 100000);
            ds->Fields(6).SetAsFloat(i / 100.0);
            ds->Fields(7).SetAsDateTime(kNow - (i % 10 == 0 ? 2.0 : 1.0 / 24) - i / 1e9);
            ds->Fields(8).SetAsBoolean(i % 2 == 0);
            ds->Fields(9).SetAsString("прим " + std::to_string(i % 1000));
            ds->Post();
        }
        return ds;
    }();
    return *source;
}

// The source's rows as a data packet, loaded afresh (outside the timing) for each run that
// changes them.
const std::string& Packet() {
    static const std::string packet = [] {
        std::ostringstream out;
        Source().SaveToStream(out);
        return out.str();
    }();
    return packet;
}

std::unique_ptr<TClientDataSet> FreshCopy() {
    auto ds = std::make_unique<TClientDataSet>();
    std::istringstream in(Packet());
    ds->LoadFromStream(in);
    ds->SetLogChanges(false);
    return ds;
}

// The log goes nowhere, and the traced locks write nothing, as with the workstation's masks.
struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
    }
    ~QuietLog() { InstallLogState(nullptr); }
};

std::shared_ptr<Td_table_description> Described(std::unique_ptr<TClientDataSet> rows) {
    auto t = std::make_shared<Td_table_description>("T1", "S", "W");
    t->tip_xran = 1;
    t->memoryTable = std::move(rows);
    return t;
}

// ---- append ----

void BM_AppendRowStored(benchmark::State& state) {
    QuietLog quiet;
    TClientDataSet& source = Source();
    for (auto _ : state) {
        state.PauseTiming();
        auto t = Described(nullptr);
        create_empty_table(*t, source, "");
        state.ResumeTiming();
        for (source.First(); !source.Eof(); source.Next())
            if (!t->append_row(source)) state.SkipWithError("a row was refused");
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}

void BM_AppendRowEngine(benchmark::State& state) {
    TClientDataSet& source = Source();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TClientDataSet> table = EmptyTable();
        state.ResumeTiming();
        const int count = table->FieldCount();
        for (source.First(); !source.Eof(); source.Next()) {
            table->Append();
            for (int i = 0; i < count; ++i) table->Fields(i).SetValue(source.Fields(i).Value());
            table->Post();
        }
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}

// ---- indexes ----

// A store whose description tables describe T1's three indexes.
struct DescribedStore {
    DescribedStore() {
        store.systemWservis = "SYS";
        auto dt = Described(std::make_unique<TClientDataSet>());
        dt->name = "desc_tab_table";
        dt->wservis = "SYS";
        TClientDataSet& d = *dt->memoryTable;
        for (const char* f : {"servis", "ntable", "name", "tip_work", "vdat_field"}) d.FieldDefs().Add(f, ftString, 40);
        d.CreateDataSet();
        d.Append();
        d.FieldByName("servis").SetAsString("S");
        d.FieldByName("ntable").SetAsString("T1");
        d.FieldByName("vdat_field").SetAsString("vdat");
        d.Post();
        auto di = Described(std::make_unique<TClientDataSet>());
        di->name = "desc_tab_table_index";
        di->wservis = "SYS";
        TClientDataSet& x = *di->memoryTable;
        for (const char* f : {"servis", "ntable", "kod", "param", "name", "tip"}) x.FieldDefs().Add(f, ftString, 40);
        x.FieldDefs().Add("ivdat", ftInteger);
        x.FieldDefs().Add("base", ftBoolean);
        x.FieldDefs().Add("id_active", ftBoolean);
        x.CreateDataSet();
        struct Index {
            const char* kod;
            const char* param;
            const char* tip;
            int ivdat;
            bool base;
        };
        for (const Index& i : {Index{"pk", "k1, k2", "p", 0, true}, Index{"by_vdat", "vdat DESC", "0", 1, false},
                               Index{"by_code", "code", "0", 0, false}}) {
            x.Append();
            x.FieldByName("servis").SetAsString("S");
            x.FieldByName("ntable").SetAsString("T1");
            x.FieldByName("kod").SetAsString(i.kod);
            x.FieldByName("param").SetAsString(i.param);
            x.FieldByName("tip").SetAsString(i.tip);
            x.FieldByName("ivdat").SetAsInteger(i.ivdat);
            x.FieldByName("base").SetAsBoolean(i.base);
            x.FieldByName("id_active").SetAsBoolean(true);
            x.Post();
        }
        store.AddTable(dt);
        store.AddTable(di);
    }
    Ttuz_database_xran store;
};

void DropIndexes(TClientDataSet& ds) {
    ds.SetIndexName("");
    for (const char* name : {"pk", "by_vdat", "by_code"})
        if (ds.IndexDefs().Find(name)) ds.DeleteIndex(name);
}

void BM_RebuildIndexesStored(benchmark::State& state) {
    QuietLog quiet;
    DescribedStore described;
    auto t = Described(FreshCopy());
    described.store.AddTable(t);
    for (auto _ : state) {
        state.PauseTiming();
        DropIndexes(*t->memoryTable);
        state.ResumeTiming();
        if (!described.store.rebuild_table_indexes(*t) || t->memoryTable->IndexDefs().Count() != 3)
            state.SkipWithError("the indexes were not built");
    }
}

void BM_RebuildIndexesEngine(benchmark::State& state) {
    std::unique_ptr<TClientDataSet> ds = FreshCopy();
    for (auto _ : state) {
        state.PauseTiming();
        DropIndexes(*ds);
        state.ResumeTiming();
        ds->AddIndex("pk", "k1;k2", ixPrimary);
        ds->AddIndex("by_vdat", "vdat", 0, "vdat");
        ds->AddIndex("by_code", "code");
        ds->SetIndexName("pk");
    }
}

// ---- old rows ----

void BM_DeleteOldRecordsStored(benchmark::State& state) {
    QuietLog quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto t = Described(FreshCopy());
        t->clear_time = 24;
        t->vdat_field = "vdat";
        state.ResumeTiming();
        t->delete_old_records();
        state.PauseTiming();
        if (t->memoryTable->RecordCount() != Rows() - (Rows() + 9) / 10) state.SkipWithError("wrong rows deleted");
        t.reset();
        state.ResumeTiming();
    }
}

void BM_DeleteOldRecordsEngine(benchmark::State& state) {
    const TDateTime cutoff = ClockDateTime() - 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TClientDataSet> ds = FreshCopy();
        state.ResumeTiming();
        TField& field = ds->FieldByName("vdat");
        ds->First();
        while (!ds->Eof()) {
            if (field.AsDateTime() < cutoff)
                ds->Delete();
            else
                ds->Next();
        }
        ds->MergeChangeLog();
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
}

// ---- vdat ----

std::shared_ptr<Td_table_description> WithVdatIndex(bool useIt) {
    auto t = Described(FreshCopy());
    t->memoryTable->AddIndex("by_vdat", "vdat", 0, "vdat");
    t->vdat_field = "vdat";
    if (useIt) t->vdatIndex = "by_vdat";
    return t;
}

// Switches the "table" kind of the log off for a scope, as a workstation's masks can.
struct NoTableLines {
    NoTableLines() { SetLogKindOutput(LogCategoryCode("table"), false, false); }
    ~NoTableLines() { SetLogKindOutput(LogCategoryCode("table"), true, true); }
};

void ComputeVdatStored(benchmark::State& state, bool index) {
    QuietLog quiet;
    auto t = WithVdatIndex(index);
    Ttuz_database_xran store;
    std::string error;
    for (auto _ : state) {
        if (!store.compute_vdat(t.get(), true, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t->vdat.load());
    }
}

void BM_ComputeVdatIndexStored(benchmark::State& state) {
    NoTableLines off;
    ComputeVdatStored(state, true);
}
void BM_ComputeVdatIndexLoggedStored(benchmark::State& state) { ComputeVdatStored(state, true); }
void BM_ComputeVdatScanStored(benchmark::State& state) { ComputeVdatStored(state, false); }

void BM_ComputeVdatIndexEngine(benchmark::State& state) {
    auto t = WithVdatIndex(true);
    TClientDataSet& ds = *t->memoryTable;
    TField& field = ds.FieldByName("vdat");
    for (auto _ : state) {
        ds.SetIndexName("by_vdat");
        ds.First();
        benchmark::DoNotOptimize(field.AsDateTime());
    }
}

void BM_ComputeVdatScanEngine(benchmark::State& state) {
    auto t = WithVdatIndex(false);
    TClientDataSet& ds = *t->memoryTable;
    TField& field = ds.FieldByName("vdat");
    for (auto _ : state) {
        TDateTime latest = 0;
        for (ds.First(); !ds.Eof(); ds.Next()) latest = std::max(latest, field.AsDateTime());
        benchmark::DoNotOptimize(latest);
    }
}

#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_AppendRowStored);
HEAVY(BM_AppendRowEngine);
HEAVY(BM_RebuildIndexesStored);
HEAVY(BM_RebuildIndexesEngine);
HEAVY(BM_DeleteOldRecordsStored);
HEAVY(BM_DeleteOldRecordsEngine);
HEAVY(BM_ComputeVdatScanStored);
HEAVY(BM_ComputeVdatScanEngine);
BENCHMARK(BM_ComputeVdatIndexStored)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ComputeVdatIndexLoggedStored)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ComputeVdatIndexEngine)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// A time in the unit that shows it: milliseconds, or microseconds below one millisecond.
std::string TimeText(double seconds) {
    char text[32];
    if (seconds < 1e-3)
        std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    std::printf(
        "\n%d rows; median of %d runs (fastest in brackets), stored table against the engine (goal: at most "
        "1.2):\n",
        Rows(), kRepetitions);
    const auto engine = [](std::string c) {
        if (c == "ComputeVdatIndexLogged") c = "ComputeVdatIndex";
        return "BM_" + c + "Engine";
    };
    for (const char* c : {"AppendRow", "RebuildIndexes", "DeleteOldRecords", "ComputeVdatScan", "ComputeVdatIndex",
                          "ComputeVdatIndexLogged"}) {
        const std::string stored = std::string("BM_") + c + "Stored";
        const std::string bare = engine(c);
        if (!reporter.Has(stored) || !reporter.Has(bare)) continue;
        const RunTimes s = reporter.Median(stored), b = reporter.Median(bare);
        const RunTimes sBest = reporter.Best(stored), bBest = reporter.Best(bare);
        const double ratio = s.real / b.real;
        std::printf("  %-22s %12s (%s) against %12s (%s): %.2f (%.2f; processor time %.2f)%s\n", c,
                    TimeText(s.real).c_str(), TimeText(sBest.real).c_str(), TimeText(b.real).c_str(),
                    TimeText(bBest.real).c_str(), ratio, sBest.real / bBest.real, s.cpu / b.cpu,
                    ratio <= 1.2 ? "" : "  above the goal");
    }
    for (const char* c : {"ComputeVdatIndex", "ComputeVdatIndexLogged"}) {
        const std::string vdat = std::string("BM_") + c + "Stored";
        if (reporter.Has(vdat))
            std::printf("  compute_vdat with the descending vdat index%s: %s (%s) (goal: under 1 ms)\n",
                        std::string(c).ends_with("Logged") ? ", its line built" : "",
                        TimeText(reporter.Median(vdat).real).c_str(), TimeText(reporter.Best(vdat).real).c_str());
    }
    benchmark::Shutdown();
    return 0;
}
