// The trading main window's start in this process, on Qt's offscreen platform, against the test
// application server over 127.0.0.1: from its first showing (the logon from the profile, the
// start sequence, the connection, the trader's tables, the second stage) to a window the trader
// can use: "Working_Conn" once the second stage has ended, the auction panels shown, every table
// of the replica active. The demo day, then the day with its large tables grown to a million
// rows in all, each beside the bare logon to the same replica (ReplicaLogon.h) in the same run.

#include "bench/BenchSpread.h"
#include "bench/MainWindowBench.h"
#include "bench/ReplicaLogon.h"
#include "foundation/StartParams.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/AucsForm.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/TorgMainWindow.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

using benchlogon::Since;
using benchlogon::SteadyClock;

constexpr std::size_t kRows = 1000000;     // in all the day's tables of the large day
constexpr std::size_t kDemoRows = 24;      // the day's own rows
constexpr std::size_t kRowsPerPart = 500;  // as torg_appserver sends them
constexpr int kHungMs = 180000;            // only ends a start that hangs
constexpr double kDemoGoal = 2.0;          // seconds to a usable window on the demo day
constexpr double kLargeGap = 1.0;          // seconds beyond the bare logon at a million rows

struct Figures {
    double window = 0;  // first showing to a usable window
    double logon = 0;   // the bare logon to the same replica
    std::int64_t rows = 0;
    std::size_t panels = 0;
};

// One program's start on its main window with a fresh store (its folders in `folder`), timed to
// the usable window; then the window's close ends the program.
bool StartWindowOnce(std::uint16_t port, const std::filesystem::path& folder, Figures& figures, std::string& fault) {
    if (!benchlogon::DemoProfile(folder, port)) {
        fault = "the demo user's key was not made";
        return false;
    }
    prog_terminating = false;
    bool usable = false;
    {
        TApplicationObjects objects;
        Tfor_TorgClient_main& core = objects.Main();
        TTorgMainWindow window(core);
        window.FadeOutMs = 0;
        const SteadyClock::time_point start = SteadyClock::now();
        window.show();
        usable = pumpFor(kHungMs, [&] { return benchwindow::Usable(core); });
        figures.window = Since(start);
        if (usable) {
            std::size_t active = 0, tables = 0;
            figures.rows = benchlogon::ActiveRows(active, tables);
            figures.panels = AucsPanelList().size();
        } else {
            fault = "the window did not become usable (" + core.AppState() + ")";
        }
        TorgClientParams.questexit = false;
        window.close();
        if (!pumpFor(kHungMs, CloseApplicationDone)) fault = "the close did not end";
        client_stop();
    }
    FreeClientLogon();
    return usable && fault.empty();
}

// The server of a day: the demo day's own rows, or grown to `rows` in all; the model keeps its
// encoded answers, and a first logon, not timed, has the server encipher each record once.
void Measure(benchmark::State& state, std::size_t rows) {
    Figures figures;
    appserver::TableModel model;
    model.Load("demo-day/model.list");
    if (rows > kDemoRows) model.GrowLarge((rows - kDemoRows) / 2);
    appserver::ServerOptions options;
    options.reuseSealed = true;
    appserver::AppServer server(options);
    benchlogon::LoadDemoDay(server);
    server.AddRule(model.Get1Rule(kRowsPerPart));
    server.Start();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("start_main_window_" + std::to_string(getpid()) + "_" + std::to_string(rows));
    std::string fault;
    benchlogon::TLogonFigures logon;
    // The earlier day's program ended with its window's close.
    prog_terminating = false;
    if (!benchlogon::LogonOnce(server.Port(), folder / "first", logon, fault)) {
        state.SkipWithError(("first logon: " + fault).c_str());
        return;
    }
    int run = 0;
    for (auto _ : state) {
        if (!benchlogon::LogonOnce(server.Port(), folder / std::to_string(++run), logon, fault) ||
            !StartWindowOnce(server.Port(), folder / std::to_string(++run), figures, fault)) {
            state.SkipWithError(fault.c_str());
            break;
        }
        figures.logon = logon.logon;
        state.SetIterationTime(figures.window);
    }
    server.Stop();
    state.counters["rows"] = static_cast<double>(figures.rows);
    state.counters["panels"] = static_cast<double>(figures.panels);
    state.counters["window_s"] = figures.window;
    state.counters["logon_s"] = figures.logon;
    std::filesystem::remove_all(folder);
}

void BM_StartMainWindowDemoDay(benchmark::State& state) { Measure(state, kDemoRows); }
void BM_StartMainWindowMillionRows(benchmark::State& state) { Measure(state, kRows); }
BENCHMARK(BM_StartMainWindowDemoDay)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartMainWindowMillionRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    SpreadReporter reporter;
    benchwindow::RunMainWindowBenchmarks(argc, argv, reporter);
    // Each figure is the median of the runs, the shortest in brackets; the gap between the window
    // and the bare logon is taken within each run.
    const auto spread = [&](const char* name, const char* counter) {
        const std::vector<double> v = reporter.Counter(name, counter);
        return std::pair{MedianOf(v), LeastOf(v)};
    };
    const auto gap = [&](const char* name) {
        const std::vector<double> window = reporter.Counter(name, "window_s");
        const std::vector<double> logon = reporter.Counter(name, "logon_s");
        std::vector<double> v;
        for (std::size_t i = 0; i < window.size() && i < logon.size(); ++i) v.push_back(window[i] - logon[i]);
        return std::pair{MedianOf(v), LeastOf(v)};
    };
    const char* demo = "BM_StartMainWindowDemoDay";
    const char* large = "BM_StartMainWindowMillionRows";
    if (reporter.Has(demo)) {
        const auto window = spread(demo, "window_s"), logon = spread(demo, "logon_s");
        std::printf(
            "start_main_window: demo day (%.0f rows), median of %d runs (shortest in brackets): usable main "
            "window in %.2f (%.2f) s (goal %.1f s), the bare logon to the same replica %.2f (%.2f) s\n",
            spread(demo, "rows").first, reporter.Count(demo), window.first, window.second, kDemoGoal, logon.first,
            logon.second);
    }
    if (reporter.Has(large)) {
        const auto window = spread(large, "window_s"), logon = spread(large, "logon_s"), beyond = gap(large);
        std::printf(
            "start_main_window: %.0f rows, median of %d runs (shortest in brackets): usable main window in "
            "%.2f (%.2f) s, the bare logon to the same replica %.2f (%.2f) s: %.2f (%.2f) s beyond it (goal "
            "within %.1f s)\n",
            spread(large, "rows").first, reporter.Count(large), window.first, window.second, logon.first, logon.second,
            beyond.first, beyond.second, kLargeGap);
    }
    return 0;
}
