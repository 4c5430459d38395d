// The demo exchange under load, over 127.0.0.1, in one run:
//
//   desk orders    the test server's order desk behind a running server: signed orders
//                  ("art_sp_zavedit_broc") sent over the link by one of 10 logged-on clients,
//                  each a buy of one lot that crosses a large resting sell, so that each makes a
//                  deal; the desk matches it and broadcasts what changed (the deal, the resting
//                  order, the order itself, the best quote) to all 10, each reading everything on
//                  a thread of its own. Orders a second from the first order sent to the last
//                  client's last record, with the orders kept in flight a few at a time.
//   desk records   the link's bare receive rate (LinkReceive.h, as bench/link_receive.cpp) of
//                  the same records, as the desk made them for a few such orders: what one
//                  terminal's link could take of that traffic, beside what the desk sends.
//   day stalls     the terminal logged on to the demo day with its main window open (offscreen),
//                  the day's market playing at 10^4 records a second: how late a 1 ms timer of
//                  the user-interface thread fires, over some seconds of the stream, beside the
//                  same terminal with the market standing still. The longest lateness is the
//                  longest stall of the event loop; goal: at most 16 ms.
//
// BENCH_ORDERS sets the orders of one desk run (default 100); BENCH_STREAM_SECONDS the seconds
// of each half of the stall run (default 5).

#include "bench/BenchSpread.h"
#include "bench/LinkReceive.h"
#include "bench/MainWindowBench.h"
#include "bench/ReplicaLogon.h"
#include "crypto/acPGPCore.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "net/TDataTCP.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/TorgMainWindow.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"
#include "tests/appserver/tests/LogonClient.h"
#include "tests/appserver/tests/OrderSigner.h"
#include "tests/crypto/PgpTestKeys.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using appserver::Record;
using appserver::RecordSpec;
using Clock = std::chrono::steady_clock;

constexpr char kDeskScenario[] = "order-desk/day";
constexpr int kClients = 10;
// Orders sent ahead of their answers: enough that the desk never waits for the next one.
constexpr int kInFlight = 16;
// The desk's calls whose records make the set the bare link receives.
constexpr int kSampleOrders = 8;
constexpr int kDayRate = 10000;      // records a second of the day's market
constexpr double kStallGoalMs = 16;  // the longest stall of the event loop
constexpr int kHungMs = 180000;      // only ends a start or a close that hangs

int EnvNumber(const char* name, int otherwise) {
    const char* text = std::getenv(name);
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : otherwise;
}

// An order of the demo participant's for the order desk's wheat at 100, as the terminal writes
// its 24 values.
std::string OrderText(const char* side, const char* quantity) {
    return std::string("'") + appserver::kNewOrderNumber + "','DEMO01','PSH4','T','" + side + "'," + quantity +
           ",100.0000,'1','',0,100.0000,'',0,0,0.0000,'','01','01','',0,0,'',0,''";
}

// The order desk's day with a sell of a million lots resting at 100 (entered through the desk
// before anyone logs on), and the signed buy of one lot at 100 that every timed order is: each
// meets the resting sells and makes one deal.
struct DeskMarket {
    DeskMarket() {
        model.Load("order-desk/model.list");
        appserver::DeskSettings settings = appserver::LoadDeskSettings("order-desk/desk.list");
        settings.trustedKeys = pgptest::KeyA().publicKey;
        desk = std::make_shared<appserver::OrderDesk>(model, settings);
        const appserver::DeskAnswer resting =
            desk->Call(appserver::kPlaceOrderProcedure, signer.Sign(OrderText("s", "1000000.0000")), "demo");
        if (!resting.error.empty() || resting.state != "1") fault = "the resting sell was not taken: " + resting.error;
        buy = signer.Sign(OrderText("b", "1.0000"));
    }

    const appserver::Script script = appserver::LoadScenario(kDeskScenario);
    appserver::TableModel model;
    apptest::OrderSigner signer{pgptest::KeyA()};
    std::shared_ptr<appserver::OrderDesk> desk;
    std::string buy;
    std::string fault;
};

RecordSpec Marker() {
    RecordSpec marker;
    marker.clas = "test";
    marker.tip = "mark";
    return marker;
}

// What one client read up to the marker that follows the last order's records.
struct ClientTally {
    std::int64_t records = 0;  // the desk's broadcasts
    std::int64_t deals = 0;
    Clock::time_point end;
    bool whole = false;  // the marker came
};

void Tally(ClientTally& tally, const Record& record) {
    ++tally.records;
    if (record.typeCode == appserver::TradingStream::TypeCode('S')) ++tally.deals;
}

// Reads a watcher's records until the marker.
void Watch(apptest::LogonClient& client, ClientTally& tally) {
    try {
        while (const std::optional<Record> record = client.Receive()) {
            if (record->Is("test", "mark")) {
                tally.whole = true;
                break;
            }
            Tally(tally, *record);
        }
    } catch (const std::exception&) {
        // A client whose record does not decipher ends without the marker: the run fails.
    }
    tally.end = Clock::now();
}

void BM_DeskOrders(benchmark::State& state) {
    const int orders = EnvNumber("BENCH_ORDERS", 100);
    DeskMarket market;
    if (!market.fault.empty()) {
        state.SkipWithError(market.fault.c_str());
        return;
    }
    appserver::AppServer server;
    server.Load(market.script);
    server.UseDesk(market.desk);
    server.Start();
    const std::string app = market.script.handshake->AppServer();
    std::vector<std::unique_ptr<apptest::LogonClient>> clients;
    try {
        clients.push_back(std::make_unique<apptest::LogonClient>(server.Port(), "demo", "demo"));
        for (int i = 1; i < kClients; ++i)
            clients.push_back(std::make_unique<apptest::LogonClient>(server.Port(), "watcher", "demo"));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    apptest::LogonClient& demo = *clients.front();
    std::vector<ClientTally> tallies(kClients);
    double seconds = 0;
    for (auto _ : state) {
        std::vector<std::thread> watchers;  // one reader for each client but the one that sends
        for (int i = 1; i < kClients; ++i)
            watchers.emplace_back(Watch, std::ref(*clients[static_cast<std::size_t>(i)]),
                                  std::ref(tallies[static_cast<std::size_t>(i)]));
        ClientTally& own = tallies.front();
        const Clock::time_point start = Clock::now();
        int sent = 0, answered = 0;
        const auto send = [&] {
            ++sent;
            demo.Send(apptest::ProcedureCall(appserver::kPlaceOrderProcedure, "TORG_COM/MAIN", market.buy, app, sent));
        };
        try {
            while (sent < std::min(kInFlight, orders)) send();
            // The sender reads its answers and the broadcasts on its own thread: its security
            // context serves one call at a time.
            while (const std::optional<Record> record = demo.Receive()) {
                if (record->Is("test", "mark")) {
                    own.whole = true;
                    break;
                }
                if (!record->Is("tabl", "sen2")) {
                    Tally(own, *record);
                    continue;
                }
                ++answered;
                if (sent < orders) send();
                // Everything the last order changed is queued to every client before its answer
                // is read here: the marker comes after it.
                if (answered == orders) {
                    appserver::Transmission marked;
                    marked.pieces.push_back(Marker());
                    server.Broadcast(std::move(marked));
                }
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        own.end = Clock::now();
        for (std::thread& t : watchers) t.join();
        Clock::time_point end = start;
        for (const ClientTally& t : tallies) {
            if (!t.whole) state.SkipWithError("a client did not read every broadcast");
            end = std::max(end, t.end);
        }
        seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
    }
    server.Stop();
    const ClientTally& least = *std::min_element(tallies.begin(), tallies.end(),
                                                 [](const auto& a, const auto& b) { return a.deals < b.deals; });
    if (least.deals < orders) state.SkipWithError("an order made no deal");
    state.counters["orders"] = orders;
    state.counters["orders_per_s"] = orders / seconds;
    state.counters["records_per_order"] = static_cast<double>(least.records) / orders;
    state.counters["client_records_per_s"] = static_cast<double>(least.records) / seconds;
}

void BM_DeskRecordsBareLink(benchmark::State& state) {
    DeskMarket market;
    if (!market.fault.empty()) {
        state.SkipWithError(market.fault.c_str());
        return;
    }
    std::vector<std::string> encoded;
    const Clock::time_point calls = Clock::now();
    for (int i = 0; i < kSampleOrders; ++i) {
        const appserver::DeskAnswer answer = market.desk->Call(appserver::kPlaceOrderProcedure, market.buy, "demo");
        for (const RecordSpec& r : answer.broadcast) encoded.push_back(appserver::EncodeRecord(r, 0));
    }
    // What one call of the desk costs in this process, its signature check included.
    const double callMs = std::chrono::duration<double, std::milli>(Clock::now() - calls).count() / kSampleOrders;
    std::size_t bytes = 0;
    for (const std::string& e : encoded) bytes += e.size();
    linkbench::MeasureThroughput(state, encoded);
    state.counters["record_bytes"] = static_cast<double>(bytes) / static_cast<double>(encoded.size());
    state.counters["records_per_order"] = static_cast<double>(encoded.size()) / kSampleOrders;
    state.counters["desk_call_ms"] = callMs;
}

// The day's clock, standing until the benchmark sets it going: the terminal logs on while the
// market waits, and the stream's seconds are the ones measured.
class SwitchedDayClock final : public appserver::DayClock {
public:
    TimePoint now() const override {
        std::lock_guard<std::mutex> g(lock_);
        return running_ ? std::chrono::steady_clock::now() - behind_ : standing_;
    }
    void Run() {
        std::lock_guard<std::mutex> g(lock_);
        behind_ = std::chrono::steady_clock::now() - standing_;
        running_ = true;
    }

private:
    // Guards the clock's state between the benchmark's thread, which sets it going, and the
    // server's, which reads it.
    mutable std::mutex lock_;
    bool running_ = false;
    TimePoint standing_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration behind_{0};
};

// How late a 1 ms timer of the user-interface thread fires over a stretch of its event loop:
// a tick later than its period is the loop busy with something else for that long.
struct Stalls {
    double longestMs = 0;
    double p99Ms = 0;
    double overGoalPerS = 0;  // stalls longer than the goal, a second
    std::size_t ticks = 0;
};

Stalls WatchEventLoop(int ms) {
    std::vector<double> late;
    late.reserve(static_cast<std::size_t>(ms) + 16);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    Clock::time_point last = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        late.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - last).count() - 1.0));
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(1);
    loop.exec();
    tick.stop();
    Stalls s;
    s.ticks = late.size();
    if (late.empty()) return s;
    std::sort(late.begin(), late.end());
    s.longestMs = late.back();
    s.p99Ms = late[std::min(late.size() - 1, late.size() * 99 / 100)];
    const auto over = std::count_if(late.begin(), late.end(), [](double l) { return l > kStallGoalMs; });
    s.overGoalPerS = static_cast<double>(over) * 1000.0 / ms;
    return s;
}

std::uint32_t RecordsIn() {
    const Tclient_full_description* session = ClientSession();
    const TDataTCP* link = session ? session->link() : nullptr;
    return link ? link->get_factory().in_count.load() : 0;
}

void BM_DayStreamStalls(benchmark::State& state) {
    const int measureMs = EnvNumber("BENCH_STREAM_SECONDS", 5) * 1000;
    appserver::TableModel model;
    model.Load("demo-day/model.list");
    SwitchedDayClock clock;
    appserver::DayMarket rate;
    rate.rate = kDayRate;
    // The records carry times of day from the terminal's own clock.
    appserver::DayEngine day(model, appserver::ReadDayPlan("demo-day/day.plan"), rate, clock.now(),
                             appserver::DateTimeMs(FormatDateTime("yyyy-mm-dd hh:nn:ss", ClockDateTime())));
    appserver::AppServer server;
    benchlogon::LoadDemoDay(server);
    server.AddRule(model.Get1Rule(500));
    server.PlayDay(day, clock);
    server.Start();

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("demo_market_" + std::to_string(getpid()));
    std::string fault;
    if (!benchlogon::DemoProfile(folder, server.Port())) fault = "the demo user's key was not made";
    prog_terminating = false;
    Stalls idle, stream;
    double received = 0;
    std::int32_t backlog = 0;
    {
        TApplicationObjects objects;
        Tfor_TorgClient_main& core = objects.Main();
        TTorgMainWindow window(core);
        window.FadeOutMs = 0;
        window.show();
        const bool usable = fault.empty() && pumpFor(kHungMs, [&] { return benchwindow::Usable(core); });
        if (!usable && fault.empty()) fault = "the window did not become usable (" + core.AppState() + ")";
        for (auto _ : state) {
            if (!usable) break;
            idle = WatchEventLoop(measureMs);
            const std::uint32_t before = RecordsIn();
            clock.Run();
            server.DayClockMoved();
            const Clock::time_point start = Clock::now();
            stream = WatchEventLoop(measureMs);
            received = (RecordsIn() - before) / std::chrono::duration<double>(Clock::now() - start).count();
            backlog = cl_message_count();
            state.SetIterationTime(measureMs / 1000.0);
        }
        // The day stops before the close, so that the goodbye does not queue behind its stream.
        server.Stop();
        TorgClientParams.questexit = false;
        window.close();
        if (!pumpFor(kHungMs, CloseApplicationDone) && fault.empty()) fault = "the close did not end";
        client_stop();
    }
    FreeClientLogon();
    std::filesystem::remove_all(folder);
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    state.counters["stream_longest_stall_ms"] = stream.longestMs;
    state.counters["stream_p99_stall_ms"] = stream.p99Ms;
    state.counters["idle_longest_stall_ms"] = idle.longestMs;
    state.counters["idle_p99_stall_ms"] = idle.p99Ms;
    state.counters["stream_over_goal_per_s"] = stream.overGoalPerS;
    state.counters["idle_over_goal_per_s"] = idle.overGoalPerS;
    state.counters["stream_ticks"] = static_cast<double>(stream.ticks);
    state.counters["records_in_per_s"] = received;
    state.counters["backlog"] = backlog;
}

BENCHMARK(BM_DeskOrders)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskRecordsBareLink)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
// Last: the terminal's program state is its own once it ran.
BENCHMARK(BM_DayStreamStalls)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchlogon::FindScenarios();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The link's log keeps nothing and the lock trace is off, as in a working terminal, until the
    // terminal of the stall run makes its own.
    InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
    SetLogReady();
    SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
    SpreadReporter reporter;
    {
        const benchwindow::Unanswered unanswered;
        pgptest::BindEngine();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }
    // Each figure is the median of the runs, the best in brackets.
    const auto most = [&](const char* name, const char* counter) {
        const std::vector<double> v = reporter.Counter(name, counter);
        return std::pair{MedianOf(v), MostOf(v)};
    };
    const auto least = [&](const char* name, const char* counter) {
        const std::vector<double> v = reporter.Counter(name, counter);
        return std::pair{MedianOf(v), LeastOf(v)};
    };
    const char* desk = "BM_DeskOrders";
    const char* bare = "BM_DeskRecordsBareLink";
    const char* day = "BM_DayStreamStalls";
    if (reporter.Has(desk) && reporter.Has(bare)) {
        const auto orders = most(desk, "orders_per_s"), records = most(desk, "client_records_per_s");
        const auto link = most(bare, "wall_records_per_s");
        const double perOrder = most(desk, "records_per_order").first;
        std::printf(
            "demo_market: desk, median of %d runs (best in brackets): %.1f (%.1f) orders/s matched and broadcast to "
            "%d logged-on clients, %.0f (%.0f) records/s read by each (%.1f an order); one call of the desk takes "
            "%.1f ms in process, its signature check included; the bare link takes the same records at %.0f (%.0f) "
            "records/s, %.0f (%.0f) orders' worth\n",
            reporter.Count(desk), orders.first, orders.second, kClients, records.first, records.second, perOrder,
            least(bare, "desk_call_ms").first, link.first, link.second, link.first / perOrder, link.second / perOrder);
    }
    if (reporter.Has(day)) {
        const auto longest = least(day, "stream_longest_stall_ms"), p99 = least(day, "stream_p99_stall_ms");
        const auto idleLongest = least(day, "idle_longest_stall_ms"), idleP99 = least(day, "idle_p99_stall_ms");
        std::printf(
            "demo_market: main window on the demo day, its market at %d records/s (%.0f/s arrived): event loop's "
            "longest stall %.1f ms (goal %.0f ms), p99 %.2f ms, %.1f stalls a second over the goal; with the market "
            "standing: longest %.1f ms, p99 %.2f ms, %.1f a second over the goal\n",
            kDayRate, least(day, "records_in_per_s").first, longest.first, kStallGoalMs, p99.first,
            least(day, "stream_over_goal_per_s").first, idleLongest.first, idleP99.first,
            least(day, "idle_over_goal_per_s").first);
    }
    return 0;
}
