// Loading the XML form of a dataset at three sizes, a hundred times apart: the time per row must
// stay about flat as the table grows (a load quadratic in the rows would take a hundred times
// longer per row at the largest size; caches alone account for less than twice). Prints the time
// per row of each size and the ratio of the largest to the smallest, median and fastest of the
// repetitions when there are some.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bench/BenchSpread.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

// Orders-like rows: numbers, codes, Cyrillic names, prices, a time stamp, some nulls.
std::string XmlOf(int rows) {
    TClientDataSet ds;
    ds.FieldDefs().Add("nomer", ftInteger);
    ds.FieldDefs().Add("share", ftString, 12);
    ds.FieldDefs().Add("client", ftString, 20);
    ds.FieldDefs().Add("cena", ftFloat);
    ds.FieldDefs().Add("summa", ftCurrency);
    ds.FieldDefs().Add("vremia", ftDateTime);
    ds.FieldDefs().Add("prim", ftString, 40);
    ds.SetLogChanges(false);
    ds.CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        ds.Append();
        ds.Fields(0).SetAsInteger(i + 1);
        ds.Fields(1).SetAsString("SHR" + std::to_string(i % 500));
        ds.Fields(2).SetAsString("Клиент " + std::to_string(i % 3000));
        ds.Fields(3).SetAsFloat(100.25 + i % 77);
        ds.Fields(4).SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(i) * 12345));
        ds.Fields(5).SetAsDateTime(45000.0 + i / 86400.0);
        if (i % 4 == 0) ds.Fields(6).SetAsString("примечание к заявке");
        ds.Post();
    }
    std::ostringstream out;
    ds.SaveToStream(out, TDataPacketFormat::dfXML);
    return out.str();
}

void BM_LoadXml(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string xml = XmlOf(rows);
    for (auto _ : state) {
        std::istringstream in(xml);
        TClientDataSet ds;
        ds.LoadFromStream(in);
        if (ds.RecordCount() != rows) {
            state.SkipWithError("rows lost");
            return;
        }
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rows, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LoadXml)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Median and fastest time per row of each size, by the number of rows.
    std::map<int, RunTimes> median, best;
    for (const std::string& name : reporter.Names()) {
        const std::size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        const int rows = std::stoi(name.substr(slash + 1));
        median[rows].real = reporter.Median(name).real * 1e9 / rows;
        best[rows].real = reporter.Best(name).real * 1e9 / rows;
    }
    for (const auto& [rows, m] : median)
        std::printf("XML load, %d rows: %.0f ns per row, median of %d runs (fastest %.0f)\n", rows, m.real,
                    reporter.Count("BM_LoadXml/" + std::to_string(rows)), best[rows].real);
    if (median.size() >= 2) {
        const double ratio = median.rbegin()->second.real / median.begin()->second.real;
        const double bestRatio = best.rbegin()->second.real / best.begin()->second.real;
        std::printf("XML load, time per row at %d rows against %d rows: %.2fx (fastest %.2fx) (%s)\n",
                    median.rbegin()->first, median.begin()->first, ratio, bestRatio,
                    ratio < 2.0 ? "linear" : "grows with the table");
    }
    benchmark::Shutdown();
    return 0;
}
