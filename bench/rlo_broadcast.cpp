// The remote-log server's broadcast: 100-byte log lines through BroadcastLog to 10 readers on
// 127.0.0.1, plain and over TLS, each reader on its own thread counting what it receives; once
// with every reader reading, once with one of the ten that never reads. Reported: the lines per
// second each reading reader receives, and the lines those readers lost (none expected). The
// cases run interleaved and repeated, and the summary sets the median of the runs with a stalled
// reader beside the median of those without, from the same run: a stall is to cost the others
// at most a fifth. Beside them, the same lines written to the monitor's protocol file, flushed
// line by line as the run writes it, for the lines per second the file takes.

#include "bench/BenchSpread.h"
#include "crypto/OpenSSLBinding.h"
#include "foundation/StartParams.h"
#include "shell/monitor/ProtocolFile.h"
#include "shell/monitor/TRLOServer.h"
#include "tests/shell/monitor/RLOReader.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kReaders = 10;
constexpr int kLinesPerIteration = 20000;
constexpr int kRepetitions = 5;
// What each reading reader is to receive, and the share of it a stalled reader may take away.
constexpr double kGoalLinesPerSecond = 100000;
constexpr double kGoalStallCost = 0.20;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-Pass1";

// A throwaway folder, with a self-signed certificate for the TLS runs.
struct BenchFolder {
    explicit BenchFolder(bool withCertificate = true) {
        std::string name = (std::filesystem::temp_directory_path() / "rlo_bench_XXXXXX").string();
        if (mkdtemp(name.data())) path = name;
        if (!withCertificate) return;
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '" +
                                    path + "/key.pem' -out '" + path + "/cert.pem' >/dev/null 2>&1";
        certificates = !path.empty() && std::system(command.c_str()) == 0;
    }
    ~BenchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    bool certificates = false;
};

void BM_Broadcast(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    const bool oneStalled = state.range(1) != 0;
    BenchFolder folder;
    if (tls && (!folder.certificates || (ossl_SetLibrariesMissing(false), !ossl_LoadLibraries()))) {
        state.SkipWithError("no TLS certificate or library");
        return;
    }
    TsvSocketPtr<TRLOServer> server(new TRLOServer(folder.path + "/"));
    server->SetAddress("127.0.0.1");
    server->Users.Add(kUser, kPassword, 0, kReaders);
    SSL_CTX* ctx = nullptr;
    if (tls) {
        server->SSLEnabled = true;
        server->SSLCertFile = folder.path + "/cert.pem";
        server->SSLKeyFile = folder.path + "/key.pem";
        ctx = SSL_CTX_new(TLS_client_method());
    }
    server->Open();
    if (!server->Ready.load()) {
        state.SkipWithError("server did not listen");
        return;
    }
    std::vector<std::unique_ptr<rloreader::Reader>> readers;
    std::vector<std::unique_ptr<std::atomic<std::int64_t>>> received;
    // Set when a reader's connection ends or its stream stops making sense: the run then stops
    // waiting for its lines and counts them lost instead of hanging.
    std::vector<std::unique_ptr<std::atomic<bool>>> ended;
    for (int i = 0; i < kReaders; ++i) {
        const bool stalled = oneStalled && i == 0;
        readers.push_back(std::make_unique<rloreader::Reader>());
        received.push_back(std::make_unique<std::atomic<std::int64_t>>(0));
        ended.push_back(std::make_unique<std::atomic<bool>>(false));
        if (!readers.back()->Connect(server->GetLocalPort(), ctx, stalled ? 4096 : 0) ||
            !readers.back()->LogOn("r" + std::to_string(i), kUser, kPassword)) {
            state.SkipWithError("reader did not log on");
            return;
        }
    }
    // A reader takes lines once the server has handled its echo, which may come after its logon
    // has been answered: lines broadcast before that never reach it. The run starts when a
    // frame to everyone reaches all the readers (its short payload is not counted as a line).
    const std::string probe = "-";
    const auto everyone = static_cast<std::int32_t>(kReaders * (probe.size() + SV_FRAME_HEADER_SIZE));
    while (server->SendAll(kRLOLine, 0, probe, 0) < everyone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each reading reader counts the lines after the summaries of the echoes.
    std::vector<std::thread> threads;
    for (int i = oneStalled ? 1 : 0; i < kReaders; ++i)
        threads.emplace_back([&, i] {
            while (const std::optional<rloreader::Frame> f = readers[i]->Read()) {
                if (f->payload.size() == 100) received[i]->fetch_add(1, std::memory_order_relaxed);
            }
            ended[i]->store(true);
        });
    const std::string line(100, 'x');
    std::int64_t sent = 0;
    for (auto _ : state) {
        for (int n = 0; n < kLinesPerIteration; ++n) server->BroadcastLog('d', true, line, true, 0);
        sent += kLinesPerIteration;
        for (int i = oneStalled ? 1 : 0; i < kReaders; ++i)
            while (received[i]->load(std::memory_order_relaxed) < sent && !ended[i]->load()) std::this_thread::yield();
    }
    std::int64_t lost = 0;
    int endedEarly = 0;
    for (int i = oneStalled ? 1 : 0; i < kReaders; ++i) {
        lost += sent - received[i]->load();
        endedEarly += ended[i]->load() ? 1 : 0;
    }
    state.counters["lines_per_s_each"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["ended"] = endedEarly;
    server.reset();
    for (std::thread& t : threads) t.join();
    readers.clear();
    if (ctx) SSL_CTX_free(ctx);
}

BENCHMARK(BM_Broadcast)
    ->ArgNames({"tls", "stalled"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->UseRealTime();

// The protocol file in a throwaway program folder: each line written and flushed on its own.
void BM_ProtocolFile(benchmark::State& state) {
    BenchFolder folder(false);
    const std::string savedProgram = ProgramPath();
    SetProgramPath(folder.path + "/torgclient");
    std::int64_t written = 0;
    {
        TProtocolFile file(0);
        const std::string line(100, 'x');
        for (auto _ : state) {
            for (int n = 0; n < kLinesPerIteration; ++n) file.Write(line);
            written += kLinesPerIteration;
        }
        if (!file.Opened()) state.SkipWithError("the protocol file did not open");
    }
    SetProgramPath(savedProgram);
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ProtocolFile)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->UseRealTime();

// The median rate of a case's repetitions, the best in brackets.
struct Rate {
    double median = 0;
    double best = 0;
};
Rate RateOf(const SpreadReporter& reporter, const std::string& name, const std::string& counter) {
    const std::vector<double> rates = reporter.Counter(name, counter);
    return {MedianOf(rates), MostOf(rates)};
}

}  // namespace

int main(int argc, char** argv) {
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    std::printf("\nMedian of the runs (fastest in brackets), lines per second to each reading reader:\n");
    for (const char* tls : {"0", "1"}) {
        const std::string base = std::string("BM_Broadcast/tls:") + tls + "/stalled:";
        if (!reporter.Has(base + "0") || !reporter.Has(base + "1")) continue;
        const Rate all = RateOf(reporter, base + "0", "lines_per_s_each");
        const Rate stalled = RateOf(reporter, base + "1", "lines_per_s_each");
        const double cost = all.median > 0 ? 1 - stalled.median / all.median : 0;
        double lost = 0;
        for (const char* stall : {"0", "1"})
            for (double n : reporter.Counter(base + stall, "lost")) lost += n;
        const bool met = all.median >= kGoalLinesPerSecond && cost <= kGoalStallCost && lost == 0;
        std::printf(
            "  %-5s all reading %10.0f (%.0f), one stalled %10.0f (%.0f): the stall costs %.0f%%, %.0f lines "
            "lost%s\n",
            tls[0] == '1' ? "TLS" : "plain", all.median, all.best, stalled.median, stalled.best, cost * 100, lost,
            met ? "" : "  below the goal");
    }
    if (reporter.Has("BM_ProtocolFile")) {
        const Rate file = RateOf(reporter, "BM_ProtocolFile", "lines_per_s");
        std::printf("  protocol file %10.0f (%.0f) lines per second\n", file.median, file.best);
    }
    benchmark::Shutdown();
    return 0;
}
