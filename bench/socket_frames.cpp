// Socket-library frames over 127.0.0.1: throughput of 1 KiB frames from one socket to
// another (writer -> send queue -> event thread -> receiving thread -> parser), beside
// plain blocking send/recv of the same bytes in the same run, and the round trip of the
// identification exchange (-2 answered by -3).

#include "tests/net/SocketPeers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace sockpeers;

namespace {

constexpr std::int32_t kPayload = 1024;
constexpr std::int64_t kFrameBytes = kPayload + SV_FRAME_HEADER_SIZE;
constexpr int kFramesPerIteration = 20000;
// Frames the writer lets wait in the queue before it waits for the sender.
constexpr int kWindow = 4096;

void BM_Frames1KiB(benchmark::State& state) {
    std::atomic<std::int64_t> received{0};
    Loopback net;
    net.server->MessageProc = [&](TsvBaseSocket*, const TsvMsgHeader&, std::int32_t, const char*) {
        received.fetch_add(1, std::memory_order_relaxed);
    };
    if (!net.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    auto client = net.Connect();
    if (!client) {
        state.SkipWithError("client did not connect");
        return;
    }
    const std::string payload(kPayload, 'f');
    std::int64_t target = 0;
    for (auto _ : state) {
        target += kFramesPerIteration;
        for (int i = 0; i < kFramesPerIteration; ++i) {
            while (client->QueueStats().Items > kWindow) std::this_thread::yield();
            client->SendBinMsg(1, i, kPayload, payload.data(), 0);
        }
        while (received.load(std::memory_order_relaxed) < target) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    state.SetBytesProcessed(state.iterations() * kFramesPerIteration * kFrameBytes);
}
BENCHMARK(BM_Frames1KiB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The physical limit here: the same bytes in sends of one frame's size, blocking.
void BM_PlainSendRecv1KiB(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    const int sender = RawConnect(ntohs(a.sin_port));
    const int receiver = accept(listener, nullptr, nullptr);
    close(listener);
    if (sender < 0 || receiver < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const std::string chunk(kFrameBytes, 'p');
    const std::int64_t perIteration = kFramesPerIteration * kFrameBytes;
    for (auto _ : state) {
        std::thread reader([&] {
            std::vector<char> buffer(256 * 1024);
            std::int64_t got = 0;
            while (got < perIteration) {
                const ssize_t n = recv(receiver, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                got += n;
            }
        });
        for (int i = 0; i < kFramesPerIteration; ++i) RawSendAll(sender, chunk);
        reader.join();
    }
    close(sender);
    close(receiver);
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    state.SetBytesProcessed(state.iterations() * perIteration);
}
BENCHMARK(BM_PlainSendRecv1KiB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One identification exchange: the client queues -2, the server's connection thread parses it
// and queues -3, the client's thread parses the answer.
void BM_IdentifyRoundTrip(benchmark::State& state) {
    std::atomic<int> answers{0};
    Loopback net;
    if (!net.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    auto client = net.Connect([&](TestClient& c) {
        c.MessageProc = [&](TsvBaseSocket*, const TsvMsgHeader& h, std::int32_t, const char*) {
            if (h.Code == SV_CODE_IDENTIFY_ANSWER) answers.fetch_add(1, std::memory_order_release);
        };
    });
    if (!client) {
        state.SkipWithError("client did not connect");
        return;
    }
    std::vector<double> micros;
    micros.reserve(1 << 20);
    int expected = 0;
    for (auto _ : state) {
        ++expected;
        const auto start = std::chrono::steady_clock::now();
        client->SendStrMsg(SV_CODE_IDENTIFY, 7, "bench", 9);
        while (answers.load(std::memory_order_acquire) < expected) {}
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_IdentifyRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
