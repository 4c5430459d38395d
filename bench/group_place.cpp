// A group placement of order templates against the test server's order desk over 127.0.0.1:
// the demo trader's terminal in this process (Qt's offscreen platform), logged on to the demo
// day with the demo user's signing key made as `make run` makes it, places templates of a list
// of 1000 (each an order, one per posted step, each signed and its answer awaited, the template's
// write time in the journal beside the list's file before the next order goes) until the last
// order's row is in the local order table. Beside it, in the same run, the same placements from
// a list of 1000 that has no file (the same steps without the journal), and the bare signed call of
// the same procedure with the same values, answered, as many times, each order's row awaited
// before the next call (not timed). Orders per second of all three; the goal: the placement adds
// at most 10 % to the bare round trip.
//
// Every order adds a row to the day's order tables, here and on the server, and the calls grow
// slower as they grow: half the bare calls go before the placements and half after them, and the
// placements go in halves of their lists, with the file, without, without, with, so that each
// kind stands, on the mean, at the same size of the day.
//
// Every order is a buy of one KRD-FCA-PSH401-EL1-NAV at 15000, below the day's best bid: it rests, so that each
// call makes the same one order message. BENCH_ORDERS sets the number of templates (default 1000).

#include "bench/BenchSpread.h"
#include "bench/MainWindowBench.h"
#include "bench/OrderDeskBench.h"
#include "orders/templates/ZavTMain.h"
#include "platform/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace benchdesk;

constexpr double kGoalShare = 0.10;  // what the placement may add to the bare round trip

// The two halves of a list, placed one at a time by their names.
const char* const kHalves[] = {"пакет 1", "пакет 2"};

void BM_GroupPlace(benchmark::State& state) {
    const int orders = EnvNumber("BENCH_ORDERS", 1000);
    TDeskDay day("group_place");
    if (!day.fault.empty()) {
        state.SkipWithError(day.fault.c_str());
        return;
    }

    std::vector<double> bares, withRows;
    double savedMs = 0, unsavedMs = 0;
    std::string fault;
    {
        TTradingTerminal terminal(fault);
        const std::shared_ptr<Td_table_description>& procedure = terminal.procedure;
        TZavTMainForm& templates = ZavTMainFormNeeded();
        const std::string listFile = templates.TemplateFile();
        const TWOXZav order = Buy();
        // The list of the templates: the half's name on each half.
        const auto fill = [&] {
            for (int i = 0; i < orders && fault.empty(); ++i)
                templates.AppendZavTemplate(order, kHalves[i < orders / 2 ? 0 : 1], 1);
        };
        fill();
        const auto bareCalls = [&](int calls) {
            for (int i = 0; i < calls && fault.empty(); ++i) {
                const SteadyClock::time_point start = SteadyClock::now();
                const std::string zav = BareOrderCall(Buy(), procedure);
                bares.push_back(Ms(SteadyClock::now() - start));
                if (zav.empty()) {
                    fault = "a bare call was not answered with an order";
                    break;
                }
                // Its row comes before the next call is timed, so that the dispatcher is idle then;
                // the call with its row is the placement's other peer.
                if (!pumpFor(kHungMs, [&] { return HasRow(zav); })) fault = "a bare order's row did not come";
                withRows.push_back(Ms(SteadyClock::now() - start));
            }
        };
        // One half of the list with its file (write times journalled) or of the list without one; its
        // time added.
        const auto place = [&](bool saved, int half) {
            if (!fault.empty()) return;
            if ((templates.TemplateFile() == listFile) != saved) {
                templates.SwitchTemplateFile(saved ? listFile : std::string());
                if (!saved) fill();
            }
            const int count = half == 0 ? orders / 2 : orders - orders / 2;
            templates.ClearMsgs();
            const int rowsBefore = ZavRows();
            const SteadyClock::time_point start = SteadyClock::now();
            templates.GroupWriteIdent(kHalves[half], 0, "");
            if (!pumpFor(kHungMs, [&] { return !templates.GroupRunning() && ZavRows() >= rowsBefore + count; }))
                fault = "the placement's orders did not all come back: " + std::to_string(templates.Messages().size()) +
                        " of " + std::to_string(count) + " placed in " + std::to_string(kHungMs / 1000) + " s";
            (saved ? savedMs : unsavedMs) += Ms(SteadyClock::now() - start);
            const auto unplaced = std::find_if(templates.Messages().begin(), templates.Messages().end(),
                                               [](const TZavTMsg& m) { return m.kind != 0; });
            if (fault.empty() && unplaced != templates.Messages().end())
                fault = "a template was not placed: " + unplaced->text;
            else if (fault.empty() && templates.Messages().size() != static_cast<std::size_t>(count))
                fault = std::to_string(templates.Messages().size()) + " messages for " + std::to_string(count) +
                        " templates";
        };
        for (auto _ : state) {
            bareCalls(orders / 2);
            place(true, 0);
            place(false, 0);
            place(false, 1);
            place(true, 1);
            state.SetIterationTime(savedMs / 1000);
            bareCalls(orders - orders / 2);
        }
        ZavTMainClose();
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    const double bareMs = std::accumulate(bares.begin(), bares.end(), 0.0);
    const double withRowsMs = std::accumulate(withRows.begin(), withRows.end(), 0.0);
    state.counters["orders"] = orders;
    state.counters["place_orders_per_s"] = savedMs > 0 ? orders * 1000.0 / savedMs : 0;
    state.counters["place_unsaved_orders_per_s"] = unsavedMs > 0 ? orders * 1000.0 / unsavedMs : 0;
    state.counters["bare_orders_per_s"] = bareMs > 0 ? orders * 1000.0 / bareMs : 0;
    state.counters["bare_median_ms"] = Percentile(bares, 0.5);
    state.counters["bare_row_orders_per_s"] = withRowsMs > 0 ? orders * 1000.0 / withRowsMs : 0;
    const auto half = bares.begin() + orders / 2;
    const double beforeMs = std::accumulate(bares.begin(), half, 0.0);
    const double afterMs = std::accumulate(half, bares.end(), 0.0);
    state.counters["bare_before_orders_per_s"] = beforeMs > 0 ? (orders / 2) * 1000.0 / beforeMs : 0;
    state.counters["bare_after_orders_per_s"] = afterMs > 0 ? (orders - orders / 2) * 1000.0 / afterMs : 0;
}

BENCHMARK(BM_GroupPlace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    SpreadReporter reporter;
    benchwindow::RunMainWindowBenchmarks(argc, argv, reporter);
    const char* name = "BM_GroupPlace";
    if (reporter.Has(name)) {
        const auto figure = [&](const char* counter) { return MedianOf(reporter.Counter(name, counter)); };
        const double place = figure("place_orders_per_s");
        const double unsaved = figure("place_unsaved_orders_per_s");
        const double bare = figure("bare_orders_per_s");
        const double added = place > 0 ? bare / place - 1 : 0;
        const double saveAdded = place > 0 ? unsaved / place - 1 : 0;
        std::printf(
            "group_place: %.0f templates placed at %.1f orders/s with each write time journalled at once (signed, "
            "answered, rows back), %.1f orders/s without the journal (it adds %.1f %%); the bare signed call %.1f "
            "orders/s "
            "(median %.2f ms; %.1f before the placements, %.1f after them), %.1f orders/s with its row back; the "
            "placement adds %.1f %% to the round trip (goal at most %.0f %%)\n",
            figure("orders"), place, unsaved, saveAdded * 100, bare, figure("bare_median_ms"),
            figure("bare_before_orders_per_s"), figure("bare_after_orders_per_s"), figure("bare_row_orders_per_s"),
            added * 100, kGoalShare * 100);
    }
    return 0;
}
