// The link's receive path over 127.0.0.1: records of 200 bytes from the test application server
// to the session's incoming buffer (server write -> socket event thread -> record cutter ->
// record check -> Tcl_obrab_DataModule), with a consumer draining the buffer as a user-interface
// thread that keeps up would.
//
// Two figures: records per second into the buffer with the server writing as fast as it can
// (many records merged into each write), and the delay of one record from the moment it is
// handed to the server to its arrival in the buffer, sends paced so that nothing queues. Each
// record carries the steady-clock time of its send in its first data bytes, so the delay also
// holds the server thread's own wake-up and encoding; the plain delay below is the same hop
// between two bare sockets, the floor of one thread's wake-up here.

#include "bench/BenchSpread.h"
#include "bench/LinkReceive.h"
#include "tests/appserver/AppServer.h"

#include "foundation/DebugLog.h"
#include "platform/MessageLoop.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace appserver;

namespace {

using linkbench::Clock;
using linkbench::NowNs;

constexpr std::size_t kRecordBytes = 200;
// A trading message as the server sends it: format 3, addressed from the server's service.
constexpr std::uint8_t kVersion = 3;
constexpr std::size_t kDataBytes = kRecordBytes - msgoff::data3;
// The pause between two records of the delay runs, so that every record finds the threads
// waiting, as sporadic traffic does.
constexpr auto kDelayGap = std::chrono::microseconds(200);

// Median and 99th percentile of the delays, in microseconds.
void ReportDelays(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

RecordSpec BenchRecord() {
    RecordSpec r;
    r.ver = kVersion;
    r.clas = "torg";
    r.tip = "1";
    r.wservis = "SYSSERV";
    r.server = "APSERV";
    r.sour = "APSERV";
    r.data.assign(kDataBytes, 'd');
    return r;
}

void Stamp(RecordSpec& r) {
    const std::int64_t now = NowNs();
    std::memcpy(r.data.data(), &now, sizeof now);
}

void BM_ReceiveThroughput(benchmark::State& state) {
    linkbench::MeasureThroughput(state, {EncodeRecord(BenchRecord(), 0)});
}
BENCHMARK(BM_ReceiveThroughput)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ReceiveDelay(benchmark::State& state) {
    linkbench::Setup s;
    if (!s.up) {
        state.SkipWithError("the link did not connect");
        return;
    }
    s.session.measureDelay = true;
    RecordSpec record = BenchRecord();
    std::vector<double> micros;
    micros.reserve(1 << 20);
    std::int64_t sent = 0;
    for (auto _ : state) {
        Stamp(record);
        Transmission t;
        t.pieces.push_back(record);
        s.server.Send(1, std::move(t));
        ++sent;
        if (!s.WaitArrived(sent)) {
            state.SkipWithError("the link dropped");
            return;
        }
        micros.push_back(static_cast<double>(s.session.lastDelayNs.load(std::memory_order_relaxed)) / 1000.0);
        state.PauseTiming();
        std::this_thread::sleep_for(kDelayGap);
        state.ResumeTiming();
    }
    ReportDelays(state, micros);
}
BENCHMARK(BM_ReceiveDelay)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The floor: the same 200 bytes with the same pacing from a blocking send to a thread waiting in
// poll() on a bare socket, which notes the delay as it reads them.
void BM_PlainDelay(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    const int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = connect(sender, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int receiver = accept(listener, nullptr, nullptr);
    close(listener);
    if (!connected || receiver < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const int on = 1;
    setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::atomic<std::int64_t> got{0};
    std::atomic<std::int64_t> lastNs{0};
    std::thread reader([&] {
        char buffer[kRecordBytes];
        std::size_t have = 0;
        for (;;) {
            pollfd p{receiver, POLLIN, 0};
            if (poll(&p, 1, -1) < 0) return;
            const ssize_t n = recv(receiver, buffer + have, sizeof buffer - have, 0);
            if (n <= 0) return;
            have += static_cast<std::size_t>(n);
            if (have == sizeof buffer) {
                std::int64_t sentNs = 0;
                std::memcpy(&sentNs, buffer, sizeof sentNs);
                lastNs.store(NowNs() - sentNs, std::memory_order_relaxed);
                got.fetch_add(1, std::memory_order_release);
                have = 0;
            }
        }
    });
    char record[kRecordBytes] = {};
    std::vector<double> micros;
    micros.reserve(1 << 20);
    std::int64_t sent = 0;
    for (auto _ : state) {
        const std::int64_t now = NowNs();
        std::memcpy(record, &now, sizeof now);
        if (send(sender, record, sizeof record, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof record)) {
            state.SkipWithError("send failed");
            break;
        }
        ++sent;
        while (got.load(std::memory_order_acquire) < sent) std::this_thread::sleep_for(std::chrono::microseconds(20));
        micros.push_back(static_cast<double>(lastNs.load(std::memory_order_relaxed)) / 1000.0);
        state.PauseTiming();
        std::this_thread::sleep_for(kDelayGap);
        state.ResumeTiming();
    }
    shutdown(sender, SHUT_RDWR);
    reader.join();
    close(sender);
    close(receiver);
    ReportDelays(state, micros);
}
BENCHMARK(BM_PlainDelay)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A message log that keeps nothing; the lock trace is off, as in a working terminal.
    InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
    SetLogReady();
    SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
    benchmark::Initialize(&argc, argv);
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Each figure is the median of the repetitions, the best of them in brackets (the highest
    // rate, the shortest time).
    const auto rate = [&](const char* name, const char* counter) {
        const std::vector<double> v = reporter.Counter(name, counter);
        return std::pair{MedianOf(v), MostOf(v)};
    };
    const auto time = [&](const char* name, const char* counter) {
        const std::vector<double> v = reporter.Counter(name, counter);
        return std::pair{MedianOf(v), LeastOf(v)};
    };
    const auto records = rate("BM_ReceiveThroughput", "wall_records_per_s");
    const auto cpu = time("BM_ReceiveThroughput", "link_thread_ns_per_record");
    const auto median = time("BM_ReceiveDelay", "median_us");
    const auto p99 = time("BM_ReceiveDelay", "p99_us");
    const auto plainMedian = time("BM_PlainDelay", "median_us");
    const auto plainP99 = time("BM_PlainDelay", "p99_us");
    std::printf(
        "link_receive, median of %d runs (best in brackets): %.0f (%.0f) records/s of %zu bytes into the incoming "
        "buffer (goal 1000000), link thread %.0f (%.0f) ns per record; delay server to buffer median %.1f (%.1f) us, "
        "p99 %.1f (%.1f) us (bare socket hop: median %.1f (%.1f) us, p99 %.1f (%.1f) us); %u cores\n",
        reporter.Count("BM_ReceiveThroughput"), records.first, records.second, kRecordBytes, cpu.first, cpu.second,
        median.first, median.second, p99.first, p99.second, plainMedian.first, plainMedian.second, plainP99.first,
        plainP99.second, std::thread::hardware_concurrency());
    InstallLogState(nullptr);
    return 0;
}
