// The order object's send against the test server's order desk over 127.0.0.1: the demo trader's
// terminal in this process (Qt's offscreen platform), logged on to the demo day with the demo
// user's signing key made as `make run` makes it, places new orders with SendZav, each signed,
// answered by the desk and waited for until its row is in the local order table. Beside each, in
// the same run, the bare signed call of the same procedure with the same values: signed and
// answered, with no wait for the row. Median and 99th percentile of both; what the wait adds is
// the difference of the medians, goal at most 5 ms.
//
// Every order is a buy of one KRD-FCA-PSH401-EL1-NAV at 15000, below the day's best bid: it rests, so that each
// call makes the same one order message. BENCH_ORDERS sets the orders of each kind (default 1000).

#include "bench/BenchSpread.h"
#include "bench/MainWindowBench.h"
#include "bench/OrderDeskBench.h"
#include "platform/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace benchdesk;

constexpr double kWaitGoalMs = 5;  // what the wait for the row may add to the median

void BM_OrderSend(benchmark::State& state) {
    const int orders = EnvNumber("BENCH_ORDERS", 1000);
    TDeskDay day("order_send");
    if (!day.fault.empty()) {
        state.SkipWithError(day.fault.c_str());
        return;
    }

    std::vector<double> sends, bares;
    std::string fault;
    {
        TTradingTerminal terminal(fault);
        const std::shared_ptr<Td_table_description>& procedure = terminal.procedure;
        for (auto _ : state) {
            for (int i = 0; i < orders && fault.empty(); ++i) {
                TWOXZav order = Buy();
                char answeredState = 0;
                std::string zav;
                SteadyClock::time_point start = SteadyClock::now();
                order.SendZav(answeredState, zav);
                sends.push_back(Ms(SteadyClock::now() - start));
                if (zav.empty() || !HasRow(zav)) {
                    fault = "an order was not placed";
                    break;
                }

                // The same call made bare: the same values signed, the answer awaited, no row.
                start = SteadyClock::now();
                const std::string bareZav = BareOrderCall(Buy(), procedure);
                bares.push_back(Ms(SteadyClock::now() - start));
                if (bareZav.empty()) {
                    fault = "a bare call was not answered with an order";
                    break;
                }
                // Its row comes before the next send is timed, so that the dispatcher is idle then.
                if (!pumpFor(kHungMs, [&] { return HasRow(bareZav); })) fault = "a bare order's row did not come";
            }
            state.SetIterationTime(std::accumulate(sends.begin(), sends.end(), 0.0) / 1000);
        }
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    state.counters["orders"] = static_cast<double>(sends.size());
    state.counters["send_median_ms"] = Percentile(sends, 0.5);
    state.counters["send_p99_ms"] = Percentile(sends, 0.99);
    state.counters["bare_median_ms"] = Percentile(bares, 0.5);
    state.counters["bare_p99_ms"] = Percentile(bares, 0.99);
}

BENCHMARK(BM_OrderSend)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    SpreadReporter reporter;
    benchwindow::RunMainWindowBenchmarks(argc, argv, reporter);
    const char* name = "BM_OrderSend";
    if (reporter.Has(name)) {
        const auto figure = [&](const char* counter) { return MedianOf(reporter.Counter(name, counter)); };
        const double wait = figure("send_median_ms") - figure("bare_median_ms");
        std::printf(
            "order_send: %.0f new orders, SendZav (signed, waiting for the local row) median %.2f ms, 99th "
            "percentile %.2f ms; the bare signed call median %.2f ms, 99th percentile %.2f ms; the wait adds %.2f ms "
            "to the median (goal at most %.0f ms)\n",
            figure("orders"), figure("send_median_ms"), figure("send_p99_ms"), figure("bare_median_ms"),
            figure("bare_p99_ms"), wait, kWaitGoalMs);
    }
    return 0;
}
