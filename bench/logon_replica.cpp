// Logon to a ready replica over 127.0.0.1: the test application server plays the demo exchange
// day with its large tables grown to a million rows in all, and a terminal in this process logs
// on with the handshake and lets its heartbeat (real 200 ms ticks) load every table, from the
// connect to the last table's last part. Printed beside it: the times to the store's '4' and 'i',
// the time to decode the same answer packets alone (uds_packet_read of every part) and the time
// of a bare loopback copy of the same bytes.

#include "crypto/acPGPCore.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/cl_log_message.h"
#include "session/store/d_server.h"
#include "session/wire/uds_packet.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "shell/main/client_main.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "bench/BenchSpread.h"
#include "bench/ReplicaLogon.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using benchlogon::Since;
using benchlogon::SteadyClock;

constexpr std::size_t kRows = 1000000;     // in all the day's tables
constexpr std::size_t kDemoRows = 24;      // the day's own rows
constexpr std::size_t kRowsPerPart = 500;  // as torg_appserver sends them
constexpr double kGoalSeconds = 2.0;
constexpr double kGoalRatio = 4;  // the logon against the decoding of the same packets

struct Figures : benchlogon::TLogonFigures {
    double decode = 0;      // uds_packet_read of every part
    double loopback = 0;    // the same bytes through a bare loopback connection
    double encode = 0;      // the test server's making of the same parts
    double firstLogon = 0;  // the untimed logon in which the server enciphers its records
    std::size_t bytes = 0;
} gFigures;

// The figures of every run (a repetition of the benchmark is a run), for the summary.
std::vector<Figures> gRuns;

appserver::Record Get1(const std::string& table, const std::string& wservis) {
    appserver::Packet p;
    p.Text("table", table).Text("wservis", wservis);
    appserver::Record r;
    r.clas = "tabl";
    r.tip = "get1";
    r.data = appserver::WritePacket(p);
    return r;
}

// Every answer part of every table of the model, as the server sends them.
std::vector<std::string> AnswerPackets(const appserver::TableModel& model) {
    std::vector<std::string> packets;
    for (const auto& [wservis, name] : model.Tables())
        for (const appserver::Action& a : model.Answer(Get1(name, wservis), kRowsPerPart))
            for (const appserver::Piece& piece : std::get<appserver::Transmission>(a).pieces)
                packets.emplace_back(std::get<appserver::RecordSpec>(piece).Data());
    return packets;
}

double DecodeAll(const std::vector<std::string>& packets) {
    const SteadyClock::time_point start = SteadyClock::now();
    for (const std::string& p : packets) {
        std::unique_ptr<TClientDataSet> ds;
        std::string text;
        benchmark::DoNotOptimize(uds_packet_read(2, p.data(), p.size(), ds, text));
    }
    return Since(start);
}

// The bytes written to a loopback connection and read on another thread, as they come.
double LoopbackCopy(std::size_t bytes) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    const int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(sender, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    const int receiver = accept(listener, nullptr, nullptr);
    close(listener);
    const std::string block(64 * 1024, 'x');
    const SteadyClock::time_point start = SteadyClock::now();
    std::thread reader([&] {
        std::vector<char> buffer(64 * 1024);
        std::size_t got = 0;
        while (got < bytes) {
            const ssize_t n = recv(receiver, buffer.data(), buffer.size(), 0);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
        }
    });
    for (std::size_t sent = 0; sent < bytes;) {
        const std::size_t chunk = std::min(block.size(), bytes - sent);
        const ssize_t n = send(sender, block.data(), chunk, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    reader.join();
    const double seconds = Since(start);
    close(sender);
    close(receiver);
    return seconds;
}

void BM_LogonReplica(benchmark::State& state) {
    appserver::TableModel model;
    model.Load("demo-day/model.list");
    model.GrowLarge((kRows - kDemoRows) / 2);
    const SteadyClock::time_point encodeStart = SteadyClock::now();
    const std::vector<std::string> packets = AnswerPackets(model);
    gFigures.encode = Since(encodeStart);
    gFigures.bytes = 0;
    for (const std::string& p : packets) gFigures.bytes += p.size();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("logon_replica_" + std::to_string(getpid()));

    // The server stands for an application server that has its tables ready: the model keeps
    // the packets encoded above, and a first logon, not timed, has the server encipher every
    // record once, as it then sends them to every terminal again. What is timed is the terminal.
    appserver::ServerOptions options;
    options.reuseSealed = true;
    appserver::AppServer server(options);
    // The scenario's files are found beside the program, before it moves to its own folder.
    benchlogon::LoadDemoDay(server);
    server.AddRule(model.Get1Rule(kRowsPerPart));
    server.Start();
    std::string fault;
    Figures first;
    if (!benchlogon::LogonOnce(server.Port(), folder / "first", first, fault)) {
        state.SkipWithError(("first logon: " + fault).c_str());
        return;
    }
    gFigures.firstLogon = first.logon;
    int run = 0;
    for (auto _ : state) {
        const bool loaded = benchlogon::LogonOnce(server.Port(), folder / std::to_string(++run), gFigures, fault);
        state.SetIterationTime(gFigures.logon);
        if (!loaded) {
            state.SkipWithError(fault.c_str());
            break;
        }
    }
    server.Stop();
    gFigures.decode = DecodeAll(packets);
    gFigures.loopback = LoopbackCopy(gFigures.bytes);
    state.counters["rows"] = static_cast<double>(gFigures.rows);
    gRuns.push_back(gFigures);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogonReplica)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchlogon::FindScenarios();
    QCoreApplication app(argc, argv);
    InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
    SetLogReady();
    // The log keeps the kinds that a terminal's default settings keep (no lock traces).
    const TProtFilter defaults;
    cl_log_follow_filter(&defaults);
    PGPSetEngineMissing(false);
    PGPLoadAndInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gRuns.empty()) return 0;
    // Each figure is the median of the runs, the shortest in brackets; the ratio of the logon to
    // the decoding is taken within each run, where both saw the same load.
    const auto spread = [](double Figures::*figure) {
        std::vector<double> v;
        for (const Figures& f : gRuns) v.push_back(f.*figure);
        return std::pair{MedianOf(v), LeastOf(v)};
    };
    std::vector<double> ratios;
    for (const Figures& f : gRuns) ratios.push_back(f.logon / f.decode);
    const auto logon = spread(&Figures::logon);
    const auto asked = spread(&Figures::toAsked);
    const auto ready = spread(&Figures::toReady);
    const auto decode = spread(&Figures::decode);
    const auto loopback = spread(&Figures::loopback);
    const auto encode = spread(&Figures::encode);
    const auto first = spread(&Figures::firstLogon);
    std::printf(
        "logon_replica, median of %zu runs (shortest in brackets): logon to a ready replica of %lld rows in %.2f "
        "(%.2f) "
        "s (goal %.1f s), %.1f (%.1f) times the decoding of the same run (goal at most %.0f): store '4' after %.2f "
        "(%.2f) s, 'i' after %.2f (%.2f) s; decoding the same %zu bytes of packets alone %.2f (%.2f) s, their bare "
        "loopback copy %.3f (%.3f) s (the test server makes them in %.2f (%.2f) s; the first logon, while it enciphers "
        "them, took %.2f (%.2f) s)\n",
        gRuns.size(), static_cast<long long>(gRuns.back().rows), logon.first, logon.second, kGoalSeconds,
        MedianOf(ratios), LeastOf(ratios), kGoalRatio, asked.first, asked.second, ready.first, ready.second,
        gRuns.back().bytes, decode.first, decode.second, loopback.first, loopback.second, encode.first, encode.second,
        first.first, first.second);
    return 0;
}
