// Copies of a table of 10^6 rows of ten fields, as the windows make them: the whole table with
// its rows (CopyClientDataSet, fields by position) and every row appended to another dataset by
// field name (AppendDataSetRows), beside the engine's own saving and loading of the same rows
// through a stream. Each reports rows per second (items_per_second); the copies are meant to
// keep at least 500,000.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "ui/grid/DataSetRowCopy.h"

namespace {

constexpr int kRows = 1000000;

void Define(TClientDataSet& ds) {
    ds.FieldDefs().Add("nomer", ftInteger);
    ds.FieldDefs().Add("share", ftString, 12);
    ds.FieldDefs().Add("client", ftString, 20);
    ds.FieldDefs().Add("cena", ftFloat);
    ds.FieldDefs().Add("summa", ftCurrency);
    ds.FieldDefs().Add("vremia", ftDateTime);
    ds.FieldDefs().Add("kol", ftLargeint);
    ds.FieldDefs().Add("stavka", ftBCD, 4);
    ds.FieldDefs().Add("priznak", ftBoolean);
    ds.FieldDefs().Add("prim", ftString, 40);
}

// Orders-like rows: numbers, codes, Cyrillic names, prices, a time stamp, some nulls.
TClientDataSet& Source() {
    static TClientDataSet ds;
    if (ds.Active()) return ds;
    Define(ds);
    ds.SetLogChanges(false);
    ds.CreateDataSet();
    for (int i = 0; i < kRows; ++i) {
        ds.Append();
        ds.Fields(0).SetAsInteger(i + 1);
        ds.Fields(1).SetAsString("SHR" + std::to_string(i % 500));
        ds.Fields(2).SetAsString("Клиент " + std::to_string(i % 3000));
        ds.Fields(3).SetAsFloat(100.25 + i % 77);
        ds.Fields(4).SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(i) * 12345));
        ds.Fields(5).SetAsDateTime(45000.0 + i / 86400.0);
        ds.Fields(6).SetAsLargeInt(static_cast<std::int64_t>(i) * 1000);
        ds.Fields(7).SetAsCurrency(Currency::FromRaw(i % 100000));
        ds.Fields(8).SetAsBoolean(i % 2 == 0);
        if (i % 4 == 0) ds.Fields(9).SetAsString("примечание к заявке");
        ds.Post();
    }
    ds.First();
    return ds;
}

const std::string& Saved() {
    static const std::string bytes = [] {
        std::ostringstream out;
        Source().SaveToStream(out);
        return out.str();
    }();
    return bytes;
}

void CheckRows(benchmark::State& state, int count) {
    if (count != kRows) state.SkipWithError("rows lost");
}

void CountRows(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
}

void BM_CopyClientDataSet(benchmark::State& state) {
    TClientDataSet& source = Source();
    for (auto _ : state) {
        TClientDataSet target;
        CopyClientDataSet(&target, &source, false, true);
        CheckRows(state, target.RecordCount());
    }
    CountRows(state);
}

void BM_AppendDataSetRows(benchmark::State& state) {
    TClientDataSet& source = Source();
    for (auto _ : state) {
        TClientDataSet target;
        Define(target);
        target.CreateDataSet();
        AppendDataSetRows(&target, &source, false);
        CheckRows(state, target.RecordCount());
    }
    CountRows(state);
}

void BM_SaveToStream(benchmark::State& state) {
    TClientDataSet& source = Source();
    for (auto _ : state) {
        std::ostringstream out;
        source.SaveToStream(out);
        benchmark::DoNotOptimize(out.tellp());
    }
    CountRows(state);
}

void BM_LoadFromStream(benchmark::State& state) {
    const std::string& bytes = Saved();
    for (auto _ : state) {
        std::istringstream in(bytes);
        TClientDataSet target;
        target.LoadFromStream(in);
        CheckRows(state, target.RecordCount());
    }
    CountRows(state);
}

}  // namespace

BENCHMARK(BM_CopyClientDataSet)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_AppendDataSetRows)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SaveToStream)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadFromStream)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
