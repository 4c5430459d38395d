// The table window over 10^6 generated rows (BENCH_ROWS overrides) in a 1280x800 view on the
// offscreen platform, each step measured to the next grab of the window:
//
//   window filter    ApplyFilter with three conditions (price range AND a LIKE on the name)
//   bare filter      the engine's SetFilter of the same expression under a plain grid
//   locate last      LocateByFilter whose match is the filtered view's last row
//   locate top       LocateByFilter whose match is the view's tenth row
//
// Goals: the filter within 1 s, a locate no slower than the filter, a locate near the top
// within 50 ms. The window keeps its settings in a temporary program folder.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/GeneratedRows.h"
#include "foundation/StartParams.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/grid/mxDBGrid.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace benchrows;

constexpr int kNearTop = 10;

// Three conditions as the filter dialog builds them.
std::string WindowExpression() {
    char buf[128];
    std::snprintf(buf, sizeof buf, "([PRICE] >= %g) AND ([PRICE] <= %g) AND ([NAME] LIKE '%%%s%%')", kPriceLow,
                  kPriceHigh, kLike);
    return buf;
}

TClientDataSet* gTable = nullptr;
TTCBaseTableForm* gWindow = nullptr;

double Elapsed(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void WindowFilter(benchmark::State& state) {
    for (auto _ : state) {
        gWindow->ResetFilter();
        gWindow->grab();
        const Clock::time_point t0 = Clock::now();
        const bool ok = gWindow->ApplyFilter(WindowExpression());
        benchmark::DoNotOptimize(gWindow->grab());
        state.SetIterationTime(Elapsed(t0));
        if (!ok) state.SkipWithError("the filter was refused");
    }
    state.counters["rows"] = gWindow->TableDataSet()->RecordCount();
}

void BareFilter(benchmark::State& state) {
    TClientDataSet view;
    view.CloneCursor(*gTable, true);
    TDataSource source;
    source.SetDataSet(&view);
    TmxDBGrid grid;
    grid.resize(1280, 800);
    grid.SetDataSource(&source);
    grid.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.SetFiltered(false);
        grid.grab();
        const Clock::time_point t0 = Clock::now();
        view.SetFilter(WindowExpression());
        view.SetFiltered(true);
        benchmark::DoNotOptimize(grid.grab());
        state.SetIterationTime(Elapsed(t0));
    }
}

// Locates the view's record at position recNo by its code and price, from the first record.
void Locate(benchmark::State& state, bool last) {
    gWindow->ApplyFilter(WindowExpression());
    TClientDataSet* ds = gWindow->TableDataSet();
    if (last)
        ds->Last();
    else
        ds->SetRecNo(kNearTop);
    const int target = ds->RecNo();
    const std::string expression = "([CODE] = '" + ds->FieldByName("CODE").AsString() +
                                   "') AND ([PRICE] = " + ds->FieldByName("PRICE").AsString() + ")";
    for (auto _ : state) {
        ds->First();
        gWindow->grab();
        std::string applied;
        bool error = false;
        const Clock::time_point t0 = Clock::now();
        const bool found = gWindow->LocateByFilter(expression, applied, error);
        benchmark::DoNotOptimize(gWindow->grab());
        state.SetIterationTime(Elapsed(t0));
        if (!found || error) state.SkipWithError("nothing found");
    }
    state.counters["found_at"] = ds->RecNo();
    state.counters["target"] = target;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* envRows = std::getenv("BENCH_ROWS");
    const int rows = envRows ? std::max(1000, std::atoi(envRows)) : 1000000;
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetProgramPath(folder.filePath("torgclient").toStdString());

    TClientDataSet table;
    BuildTable(table, rows);
    gTable = &table;
    gWindow = TTCBaseTableForm::CreateForDataSet(nullptr, "Таблица", "BENCH", &table, "");
    gWindow->resize(1280, 800);
    gWindow->show();
    QCoreApplication::processEvents();
    std::printf("Table window: %d rows, 1280x800, offscreen\n", rows);

    benchmark::RegisterBenchmark("window_filter", WindowFilter)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("bare_filter", BareFilter)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("locate_last", Locate, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("locate_top", Locate, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gWindow;
    return 0;
}
