#pragma once
// The link's receive path over 127.0.0.1 as the benchmarks measure it: records from the test
// application server to the session's incoming buffer (server write -> socket event thread ->
// record cutter -> record check -> Tcl_obrab_DataModule), with a consumer draining the buffer
// as a user-interface thread that keeps up would. Shared by the benchmarks that put the bare
// link beside what they measure.

#include "bench/BenchSpread.h"
#include "net/TDataTCP.h"
#include "platform/MessageLoop.h"
#include "session/client/cl_client_data.h"
#include "tests/appserver/AppServer.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace linkbench {

using Clock = std::chrono::steady_clock;

inline std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

inline std::int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The session as far as the link sees it: every received record goes into a real incoming
// buffer; the rest does nothing. It notes the delay of each arrival when asked to (the first data
// bytes of a version-3 record carry its send time), and now and then the CPU time that the link's
// thread has used.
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

    appserver::AppServer server;
    BenchSession session;
    TDataTCP link{&session};
    bool up = false;
    std::unique_ptr<Consumer> consumer;
};

constexpr int kRecordsPerIteration = 200000;
constexpr int kRecordsPerWrite = 2000;  // 400 KB per server write of 200-byte records
// Records the sender lets travel ahead of the consumer before it waits. Counted up to the
// consumer rather than the buffer, so that the buffer never holds more than this: a buffer that
// only grows would otherwise make the run measure its growth.
constexpr int kWindow = 40000;

// Records a second into the buffer with the server writing as fast as it can, the encoded
// records given taken in turn (numbered anew as they go), many records merged into each write.
// Counters: records_per_s (of the timed iterations), wall_records_per_s (of the whole run) and
// link_thread_ns_per_record (what the link's thread spends on a record, reading included: its
// capacity when fed).
inline void MeasureThroughput(benchmark::State& state, const std::vector<std::string>& encoded) {
    Setup s;
    if (!s.up) {
        state.SkipWithError("the link did not connect");
        return;
    }
    // Each write's records are encoded beforehand with the server's own encoder and handed to
    // the server as bytes: the server then only copies and writes them, so that a sender
    // building records one by one does not set the pace.
    std::string block;
    std::uint16_t n = 0;
    std::size_t next = 0;
    std::int64_t sent = 0;
    const std::int64_t cpuStart = s.session.cpuNs.load();
    const std::int64_t cpuStartAt = s.session.cpuAt.load();
    std::int64_t bytes = 0;
    const auto started = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRecordsPerIteration; i += kRecordsPerWrite) {
            while (sent - s.consumer->taken.load(std::memory_order_acquire) > kWindow)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            block.clear();
            for (int k = 0; k < kRecordsPerWrite; ++k) {
                n = appserver::NextSequenceNumber(n);
                const std::string& record = encoded[next];
                next = (next + 1) % encoded.size();
                block += record;
                char* at = block.data() + block.size() - record.size();
                at[msgoff::N] = static_cast<char>(n & 0xFF);
                at[msgoff::N + 1] = static_cast<char>(n >> 8);
            }
            bytes += static_cast<std::int64_t>(block.size());
            appserver::Transmission t;
            t.pieces.push_back(appserver::RawBytes{block});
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
    state.SetBytesProcessed(bytes);
    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["wall_records_per_s"] = static_cast<double>(records) / seconds;
    const std::int64_t counted = s.session.cpuAt.load() - cpuStartAt;
    if (counted > 0) {
        state.counters["link_thread_ns_per_record"] =
            static_cast<double>(s.session.cpuNs.load() - cpuStart) / static_cast<double>(counted);
    }
}

}  // namespace linkbench
