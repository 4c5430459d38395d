// Loading the XML form of a dataset at three sizes, a hundred times apart: the time per row must
// stay about flat as the table grows (a load quadratic in the rows would take a hundred times
// longer per row at the largest size; caches alone account for less than twice). Prints the time
// per row of each size and the ratio of the largest to the smallest.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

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

std::map<int, double>& NanosecondsPerRow() {
    static std::map<int, double> perRow;
    return perRow;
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

// Reads each run's time per row for the summary after the runs.
class PerRowReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.rfind('/');
            if (slash == std::string::npos || run.iterations == 0) continue;
            const int rows = std::stoi(name.substr(slash + 1));
            NanosecondsPerRow()[rows] = run.GetAdjustedRealTime() * 1e6 / rows;  // time unit: ms
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

BENCHMARK(BM_LoadXml)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerRowReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& perRow = NanosecondsPerRow();
    for (const auto& [rows, ns] : perRow) std::printf("XML load, %d rows: %.0f ns per row\n", rows, ns);
    if (perRow.size() >= 2) {
        const double ratio = perRow.rbegin()->second / perRow.begin()->second;
        std::printf("XML load, time per row at %d rows against %d rows: %.2fx (%s)\n", perRow.rbegin()->first,
                    perRow.begin()->first, ratio, ratio < 2.0 ? "linear" : "grows with the table");
    }
    benchmark::Shutdown();
    return 0;
}
