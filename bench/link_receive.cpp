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

#include "net/TDataTCP.h"
#include "session/client/cl_client_data.h"
#include "tests/appserver/AppServer.h"
#include "bench/BenchSpread.h"

#include "foundation/DebugLog.h"
#include "platform/MessageLoop.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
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

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecordBytes = 200;
// A trading message as the server sends it: format 3, addressed from the server's service.
constexpr std::uint8_t kVersion = 3;
constexpr std::size_t kDataBytes = kRecordBytes - msgoff::data3;
constexpr int kRecordsPerIteration = 200000;
constexpr int kRecordsPerWrite = 2000;  // 400 KB per server write
// Records the sender lets travel ahead of the consumer before it waits. Counted up to the
// consumer rather than the buffer, so that the buffer never holds more than this: a buffer that
// only grows would otherwise make the run measure its growth.
constexpr int kWindow = 40000;
// The pause between two records of the delay runs, so that every record finds the threads
// waiting, as sporadic traffic does.
constexpr auto kDelayGap = std::chrono::microseconds(200);

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Median and 99th percentile of the delays, in microseconds.
void ReportDelays(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// The session as far as the link sees it: every received record goes into a real incoming
// buffer; the rest does nothing. It notes the delay of each arrival when asked to, and now and
// then the CPU time that the link's thread has used.
class BenchSession : public TLinkSession {
public:
    BenchSession() {
        buffer.init([](const std::string&) {}, 1);
    }

    void message_add(PMessageRecord record) override {
        if (measureDelay.load(std::memory_order_relaxed)) {
            std::int64_t sent = 0;
            std::memcpy(&sent, record->Data() + msgoff::data3, sizeof sent);
            lastDelayNs.store(NowNs() - sent, std::memory_order_relaxed);
        }
        buffer.message_add(std::move(record));
        const std::int64_t count = arrived.load(std::memory_order_relaxed) + 1;
        if (count % 1024 == 0) {
            cpuNs.store(ThreadCpuNs(), std::memory_order_relaxed);
            cpuAt.store(count, std::memory_order_relaxed);
        }
        arrived.store(count, std::memory_order_release);
    }
    void log_text(const std::string&) override {}
    void add_stat(const std::string&, const std::string&, std::int32_t, std::int32_t) override {}
    TLinkUser current_user() override { return user; }
    TLinkProxySettings proxy_settings() override { return {}; }
    void fail_over_begin(const TLinkServer&) override {}
    std::int32_t fail_over_usable() override { return 0; }
    std::optional<TLinkServer> fail_over_pick() override { return std::nullopt; }
    void fail_over_exclude_host(const std::string&) override {}
    void fail_over_exclude_entry(const TLinkServer&) override {}
    void fail_over_connected(const TLinkServer&) override {}
    TLinkServer workstation_server() override { return {user.host, user.port, false}; }
    void set_workstation_server(const TLinkServer&) override {}
    void show_connect_panel(const std::string&, const std::string&) override {}
    void hide_connect_panel() override {}
    bool connect_cancelled() override { return false; }
    void autorisation(TDataTCP& link) override { link.set_state(TDataTCP::kWorking); }
    void set_session_stopping(bool) override {}
    void clear_session() override {}
    void link_connected() override {}
    PMessageRecord reconnect_record(const TTCP_message&, const TLinkReconnect&) override { return nullptr; }
    PMessageRecord goodbye_record(const TTCP_message&, const std::string&, const std::string&,
                                  const std::string&) override {
        return nullptr;
    }

    TLinkUser user{"trader", "APSERV", "127.0.0.1", 0, false};
    Tcl_obrab_DataModule buffer;
    // Written by the link's thread only.
    std::atomic<std::int64_t> arrived{0};  // records appended to the buffer so far
    std::atomic<bool> measureDelay{false};
    std::atomic<std::int64_t> lastDelayNs{0};
    std::atomic<std::int64_t> cpuNs{0};  // the link thread's CPU time when cpuAt records had arrived
    std::atomic<std::int64_t> cpuAt{0};
};

// Takes records out of the buffer as the dispatcher does, one at a time, on a thread of its own.
class Consumer {
public:
    explicit Consumer(Tcl_obrab_DataModule& buffer)
        : thread_([this, &buffer] {
              while (!stop_.load(std::memory_order_relaxed)) {
                  bool took = false;
                  while (buffer.take(true)) {
                      took = true;
                      taken.fetch_add(1, std::memory_order_release);
                  }
                  if (!took) std::this_thread::sleep_for(std::chrono::microseconds(50));
              }
          }) {}
    ~Consumer() {
        stop_ = true;
        thread_.join();
    }

    std::atomic<std::int64_t> taken{0};  // records taken out so far

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;  // the user-interface thread's share: draining the buffer
};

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

// The server, the session, the link between them and the buffer's consumer.
struct Setup {
    Setup() {
        server.Start();
        session.user.port = server.Port();
        link.set_stat_texts(false);  // the session's statistics count sizes only
        up = link.TCP_connect(false) && pumpFor(5000, [this] { return link.is_ready(); }) && server.WaitConnection(1);
        consumer = std::make_unique<Consumer>(session.buffer);
    }
    ~Setup() {
        consumer.reset();
        link.TCP_disconnect(false);
    }
    bool WaitArrived(std::int64_t count) {
        while (session.arrived.load(std::memory_order_acquire) < count) {
            if (!link.connected()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        return true;
    }

    AppServer server;
    BenchSession session;
    TDataTCP link{&session};
    bool up = false;
    std::unique_ptr<Consumer> consumer;
};

void BM_ReceiveThroughput(benchmark::State& state) {
    Setup s;
    if (!s.up) {
        state.SkipWithError("the link did not connect");
        return;
    }
    // Each write's records are encoded here with the server's own encoder and handed to the
    // server as bytes: the server then only copies and writes them, so that a sender building
    // records one by one does not set the pace.
    const std::string encoded = EncodeRecord(BenchRecord(), 0);
    std::string block;
    std::uint16_t n = 0;
    std::int64_t sent = 0;
    const std::int64_t cpuStart = s.session.cpuNs.load();
    const std::int64_t cpuStartAt = s.session.cpuAt.load();
    const auto started = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRecordsPerIteration; i += kRecordsPerWrite) {
            while (sent - s.consumer->taken.load(std::memory_order_acquire) > kWindow)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            block.clear();
            for (int k = 0; k < kRecordsPerWrite; ++k) {
                n = NextSequenceNumber(n);
                block += encoded;
                char* record = block.data() + block.size() - encoded.size();
                record[msgoff::N] = static_cast<char>(n & 0xFF);
                record[msgoff::N + 1] = static_cast<char>(n >> 8);
                const std::int64_t now = NowNs();
                std::memcpy(record + msgoff::data3, &now, sizeof now);
            }
            Transmission t;
            t.pieces.push_back(RawBytes{block});
            s.server.Send(1, std::move(t));
            sent += kRecordsPerWrite;
        }
        if (!s.WaitArrived(sent)) {
            state.SkipWithError("the link dropped");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::int64_t records = state.iterations() * kRecordsPerIteration;
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(records * static_cast<std::int64_t>(kRecordBytes));
    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["wall_records_per_s"] = static_cast<double>(records) / seconds;
    // What the link's thread spends on a record (reading included): its capacity when fed.
    const std::int64_t counted = s.session.cpuAt.load() - cpuStartAt;
    if (counted > 0) {
        state.counters["link_thread_ns_per_record"] =
            static_cast<double>(s.session.cpuNs.load() - cpuStart) / static_cast<double>(counted);
    }
}
BENCHMARK(BM_ReceiveThroughput)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ReceiveDelay(benchmark::State& state) {
    Setup s;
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
