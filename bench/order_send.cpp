// The order object's send against the test server's order desk over 127.0.0.1: the demo trader's
// terminal in this process (Qt's offscreen platform), logged on to the demo day with the demo
// user's signing key made as `make run` makes it, places new orders with SendZav, each signed,
// answered by the desk and waited for until its row is in the local order table. Beside each, in
// the same run, the bare signed call of the same procedure with the same values: signed and
// answered, with no wait for the row. Median and 99th percentile of both; what the wait adds is
// the difference of the medians, goal at most 5 ms.
//
// Every order is a buy of one PSH4 at 15000, below the day's best bid: it rests, so that each
// call makes the same one order message. BENCH_ORDERS sets the orders of each kind (default 1000).

#include "bench/BenchSpread.h"
#include "bench/MainWindowBench.h"
#include "bench/ReplicaLogon.h"
#include "foundation/StartParams.h"
#include "foundation/TracedCriticalSection.h"
#include "orders/order/ProcedureArgs.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/client_main.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using benchlogon::SteadyClock;

constexpr char kGroup[] = "TORG_COM/MAIN";
constexpr char kSigningPassword[] = "demo-sign";
constexpr std::size_t kRowsPerPart = 500;  // as torg_appserver sends them
constexpr int kHungMs = 180000;            // only ends a logon or a wait that hangs
constexpr double kWaitGoalMs = 5;          // what the wait for the row may add to the median

int EnvNumber(const char* name, int otherwise) {
    const char* text = std::getenv(name);
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : otherwise;
}

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// The demo day's key program of this build (tests/demokey, beside bench/) run on the program's
// copy: its signing-key store and trader preferences, and the public key for the desk.
bool MakeDemoKey(const std::filesystem::path& program, const std::filesystem::path& publicKey) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string tool = (self.parent_path().parent_path() / "tests/demokey/torg_demo_key").string();
    std::vector<std::string> args{tool, program.string(), kSigningPassword, publicKey.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasRow(const std::string& zav) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table("tor_tab_zav", kGroup) : nullptr;
    if (!t || !t->has_dataset()) return false;
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    return t->get_dataset()->Locate("zav", Variant(zav));
}

bool ReadyToTrade(Tfor_TorgClient_main& core) {
    if (core.AppState() != "Working_Conn" || !tuz_database_xran() ||
        tuz_database_xran()->get_state() != TStoreState::Ready)
        return false;
    std::size_t active = 0, tables = 0;
    benchlogon::ActiveRows(active, tables);
    const TApserv_internal_data_item* torg = get_torg(kGroup);
    return active == tables && torg && torg->authorised && FindProcedure("art_sp_zavedit_broc");
}

TWOXZav Buy() {
    TWOXZav order;
    order.zav = kNewZavNumber;
    order.share = "PSH4";
    order.session = torg_first_char("T");
    order.tip_op = 'b';
    order.kolich = Currency::FromInt(1);
    order.summ = order.rsumm = order.summ_obr = Currency::FromInt(15000);
    return order;
}

void BM_OrderSend(benchmark::State& state) {
    const int orders = EnvNumber("BENCH_ORDERS", 1000);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("order_send_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "torgclient";
    const std::filesystem::path publicKey = folder / "demo-key.asc";
    if (!MakeDemoKey(program, publicKey)) {
        state.SkipWithError("the demo user's key was not made");
        return;
    }
    SetProgramPath(program.string());

    appserver::TableModel model;
    model.Load("demo-day/model.list");
    appserver::DeskSettings settings = appserver::LoadDeskSettings("demo-day/desk.list");
    settings.trustedKeys = FileText(publicKey);
    appserver::AppServer server;
    server.UseDesk(std::make_shared<appserver::OrderDesk>(model, settings));
    benchlogon::LoadDemoDay(server);
    server.AddRule(model.Get1Rule(kRowsPerPart));
    server.Start();
    ReadStartParams({"srvhost=127.0.0.1", "srvport=" + std::to_string(server.Port()), "srvname=MAIN", "username=demo",
                     "userpass=demo", std::string("torgsystem=") + kGroup,
                     std::string("cryptpass=") + kSigningPassword});
    ReadClientLogon();
    prog_terminating = false;

    std::vector<double> sends, bares;
    std::string fault;
    {
        TApplicationObjects objects;
        Tfor_TorgClient_main& core = objects.Main();
        StartApplication(core);
        if (!pumpFor(kHungMs, [&] { return ReadyToTrade(core); })) fault = "the terminal did not become ready";
        const std::shared_ptr<Td_table_description> procedure = FindProcedure("art_sp_zavedit_broc");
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
                std::string args, error;
                order = Buy();
                start = SteadyClock::now();
                order.ArgsText(args, error);
                std::unique_ptr<TClientDataSet> answer;
                const std::int32_t code = d_server_zapros_get(0, procedure, SignArgs(args), answer);
                bares.push_back(Ms(SteadyClock::now() - start));
                const TField* number = code == 0 && answer ? answer->FindField("zav") : nullptr;
                if (!number) {
                    fault = "a bare call was not answered with an order";
                    break;
                }
                // Its row comes before the next send is timed, so that the dispatcher is idle then.
                const std::string bareZav = number->AsString();
                if (!pumpFor(kHungMs, [&] { return HasRow(bareZav); })) fault = "a bare order's row did not come";
            }
            state.SetIterationTime(std::accumulate(sends.begin(), sends.end(), 0.0) / 1000);
        }
        TorgClientParams.questexit = false;
        client_stop();
    }
    FreeClientLogon();
    server.Stop();
    std::filesystem::remove_all(folder);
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
