// The saved deals table of 10^6 rows (BENCH_ROWS overrides), 1000 instruments over 100 days:
// the trading tables window opening its deals tab with a one-day filter and an instrument filter,
// and the deal-messages window's day of one instrument (LoadDaySdels' reading), beside the
// engine's bare load of the same file, in one run, interleaved. Each case starts from the file:
// the shared rows of the file are let go between runs, outside the timing.
// Goal: each under 1.5 s and at most twice the bare load.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchShares.h"
#include "bench/BenchSpread.h"
#include "bench/SavedDeals.h"
#include "foundation/mxCDSTable.h"
#include "market/sharemsgs/ShareMsgsDay.h"
#include "market/store/SharesStore.h"
#include "market/tables/TorgTablesForm.h"

namespace {

constexpr int kDays = 100;
constexpr int kRepetitions = 5;
constexpr double kFirstDay = 46000;  // 9 December 2025
const char* const kName = "TORG_COM_MAIN_tor_tab_sdel_all";

using benchshares::Rows;
using benchshares::ShareCode;

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("torg_tables_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

std::string FilePath() { return (Folder() / (std::string(kName) + ".CDS")).string(); }

// A deal of every instrument in turn, the days in order.
void WriteDeals() {
    const int rows = Rows();
    benchdeals::WriteSavedDeals(FilePath(), rows, [rows](int i) {
        return benchdeals::Deal{kFirstDay + static_cast<double>(i) * kDays / rows,
                                ShareCode(i),
                                "T",
                                i % 7 ? "1" : "6",
                                10000 + i % 500,
                                1 + i % 20};
    });
}

void ForgetSource() { benchdeals::ForgetSavedDeals(FilePath()); }

// The window, made at first use and freed before the application goes.
std::unique_ptr<TTorgTablesForm>& FormSlot() {
    static std::unique_ptr<TTorgTablesForm> form;
    return form;
}

void BM_DealsTab(benchmark::State& state) {
    if (!FormSlot()) FormSlot() = std::make_unique<TTorgTablesForm>();
    TTorgTablesForm& form = *FormSlot();
    form.cdsSdels.SetDirectory(Folder().string());
    form.cdsSdels.SetName(kName);
    const double day = kFirstDay + kDays / 2;
    form.Sdels = {"T", ShareCode(7), true, 1, 8, {day, day}};
    int rows = 0;
    for (auto _ : state) {
        form.OpenSdelsDataSet(true);
        rows = form.RecordCountOf(kTorgSdels);
        state.PauseTiming();
        form.cdsSdels.Close();
        ForgetSource();
        state.ResumeTiming();
    }
    state.counters["rows_passing"] = rows;
}

void BM_LoadDaySdels(benchmark::State& state) {
    TShareMsgsDay day;
    day.directory = Folder().string();
    day.fileName = std::string(kName) + ".CDS";
    day.session = "T";
    day.share = ShareCode(7);
    day.day = kFirstDay + kDays / 2 + 0.5;
    day.descr = "ПШ";
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = ShareMsgsDayLines(day).size();
        state.PauseTiming();
        ForgetSource();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_BareLoad(benchmark::State& state) {
    for (auto _ : state) {
        auto ds = std::make_unique<TClientDataSet>();
        ds->LoadFromFile(FilePath());
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
}

#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_DealsTab);
HEAVY(BM_LoadDaySdels);
HEAVY(BM_BareLoad);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window opens its tables only while the per-share window store runs.
    SharesStoreInit();
    WriteDeals();
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    std::printf("\n%d rows; median of %d runs (fastest in brackets) against the bare load:\n", Rows(), kRepetitions);
    if (reporter.Has("BM_BareLoad")) {
        const RunTimes bare = reporter.Median("BM_BareLoad"), bareBest = reporter.Best("BM_BareLoad");
        for (const char* name : {"BM_DealsTab", "BM_LoadDaySdels"}) {
            if (!reporter.Has(name)) continue;
            const RunTimes m = reporter.Median(name), best = reporter.Best(name);
            const double ratio = m.real / bare.real;
            const bool met = m.real <= 1.5 && ratio <= 2.0;
            std::printf(
                "  %-16s %9.1f ms (%.1f) against %9.1f ms (%.1f): %.2f (goal: under 1500 ms and at most "
                "2.0)%s\n",
                name, m.real * 1e3, best.real * 1e3, bare.real * 1e3, bareBest.real * 1e3, ratio,
                met ? "" : "  not met");
        }
    }
    FormSlot().reset();
    ReleaseAllCDSTableSources();
    SharesStoreDone();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    return 0;
}
