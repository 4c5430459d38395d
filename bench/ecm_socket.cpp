// The secure socket protocol on 127.0.0.1. SendData from an authorised client to the server at
// four message sizes, without a session key and under RC4, beside socket-library frames of the
// same sizes (TsvClientSocket to TsvServerSocket) in the same run, each size's three runs one
// after the other; and the time from configuring a new client to status "7" (median and 99th
// percentile) without providers, with RSA keys made for the session (2048 bits, generated
// inside the measured time), RSA keys from the key table, and Diffie-Hellman keys of the
// session.

#include "crypto/ecm/ecmCSP.h"
#include "crypto/ecm/mxDataPacket.h"
#include "net/ecm/ecmClientSocket.h"
#include "net/ecm/ecmProtocol.h"
#include "net/ecm/ecmServerSocket.h"
#include "net/sockets/svClientSocket.h"
#include "net/sockets/svServerSocket.h"
#include "platform/cryptoapi/CryptoApi.h"
#include "tests/crypto/KeyTableWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An iteration moves this much, so that the small sizes are not timed by their waits.
constexpr std::int64_t kBytesPerIteration = 4 << 20;
// What the writer lets wait in the send queue before it yields to the sender.
constexpr std::int32_t kQueueWindow = 8 << 20;
const std::int64_t kSizes[] = {256, 4096, 65536, 1 << 20};

// Waits up to a limit that only ends a hung run.
bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A message of exactly size bytes that its receiver reads and leaves alone (action 11).
std::string MessageOfSize(std::size_t size) {
    const auto image = [](const std::string& data) {
        T_TransportDataPacket p;
        const std::int32_t fields[] = {1, 11, 0};
        const char* names[] = {"userid", "action", "requid"};
        for (int i = 0; i < 3; ++i) p.AddField(names[i], &fields[i], 4);
        p.AddField("data", data.data(), static_cast<std::int32_t>(data.size()));
        std::string out;
        p.SaveToStream(&out);
        return out;
    };
    return image(std::string(size - image("").size(), 'd'));
}

// The key table of the stored RSA keys (2048 bits), in a folder of its own.
const std::string& KeyFile() {
    static const std::string file = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("ecm-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const KeyBlobs sign = MakeKeyBlobs(PROV_RSA_FULL, AT_SIGNATURE, 2048),
                       cryp = MakeKeyBlobs(PROV_RSA_FULL, AT_KEYEXCHANGE, 2048),
                       serverCryp = MakeKeyBlobs(PROV_RSA_FULL, AT_KEYEXCHANGE, 2048);
        KeyTableRow client{"client", 3,         1,     "A", "pw", "{S}",    "",       "",
                           sign.pub, sign.priv, "{C}", "",  "",   cryp.pub, cryp.priv};
        KeyTableRow server{"server",       3, 1, "A", "", "{S}", "", "", "", "", "{C}", "", "", serverCryp.pub,
                           serverCryp.priv};
        const std::string path = (folder / "keys.db").string();
        WriteKeyTable(path, {client, server});
        return path;
    }();
    return file;
}

struct KeyTableRemover {
    ~KeyTableRemover() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("ecm-bench-" + std::to_string(getpid())),
                                    ec);
    }
} removeKeyTable;

TEcmSecureContext Side(int csp) {
    TEcmSecureContext c;
    c.User = "client";
    c.Svc = 3;
    c.Csp = csp;
    c.StoreKind = 1;
    c.StoreFile = KeyFile();
    c.StorePassword = "pw";
    return c;
}

// A listening server of the protocol that counts the session-data bytes it took.
struct EcmServer {
    EcmServer() : socket(new TecmServerSocket({"server", 1, KeyFile()})) {
        socket->SetAddress("127.0.0.1");
        socket->MessageProc = [this](TsvBaseSocket*, const TsvMsgHeader& h, std::int32_t length, const char*) {
            if (h.Code == kEcmDataCode) received.fetch_add(length, std::memory_order_relaxed);
        };
        socket->Open();
    }
    std::atomic<std::int64_t> received{0};
    TsvSocketPtr<TecmServerSocket> socket;
};

// A new client configured with the two sides and connected to the server; true at "7".
bool Authorise(TsvSocketPtr<TecmClientSocket>& client, const EcmServer& server, int signCsp, int crypCsp) {
    client.reset(new TecmClientSocket);
    client->SetHost("127.0.0.1");
    client->SetPort(server.socket->GetLocalPort());
    client->SetCrypto({}, false, false, Side(signCsp), Side(crypCsp));
    client->Open();
    return WaitUntil([&] { return client->Status() == '7' || client->IsClosed(); }) && client->Status() == '7';
}

// Sends perIteration messages per iteration and waits until the receiver took their bytes.
template <class Send, class Received>
void Stream(benchmark::State& state, std::int64_t size, Send send, Received received) {
    const std::int64_t perIteration = std::max<std::int64_t>(1, kBytesPerIteration / size);
    std::int64_t target = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < perIteration; ++i) send();
        target += perIteration * size;
        if (!WaitUntil([&] { return received() >= target; })) {
            state.SkipWithError("the receiver stopped");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.SetBytesProcessed(state.iterations() * perIteration * size);
}

void BM_LibraryFrames(benchmark::State& state, std::int64_t size) {
    std::atomic<std::int64_t> received{0};
    TsvSocketPtr<TsvServerSocket> server(new TsvServerSocket);
    server->SetAddress("127.0.0.1");
    server->MessageProc = [&](TsvBaseSocket*, const TsvMsgHeader&, std::int32_t length, const char*) {
        received.fetch_add(length, std::memory_order_relaxed);
    };
    server->Open();
    TsvSocketPtr<TsvClientSocket> client(new TsvClientSocket);
    client->SetHost("127.0.0.1");
    client->SetPort(server->GetLocalPort());
    client->Open();
    if (!WaitUntil([&] { return client->Ready.load() && server->ClientCount() > 0; })) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string payload(static_cast<std::size_t>(size), 'f');
    Stream(
        state, size,
        [&] {
            while (client->QueueStats().Bytes > kQueueWindow) std::this_thread::yield();
            client->SendBinMsg(1, 0, static_cast<std::int32_t>(size), payload.data(), 0);
        },
        [&] { return received.load(std::memory_order_relaxed); });
    client.reset();
}

void BM_EcmSendData(benchmark::State& state, std::int64_t size, bool rc4) {
    EcmServer server;
    TsvSocketPtr<TecmClientSocket> client;
    if (!Authorise(client, server, 0, rc4 ? -1 : 0)) {
        state.SkipWithError("not authorised");
        return;
    }
    const std::string message = MessageOfSize(static_cast<std::size_t>(size));
    Stream(
        state, size,
        [&] {
            while (client->QueueStats().Bytes > kQueueWindow) std::this_thread::yield();
            std::int32_t id = -1;
            client->SendData(message.data(), static_cast<std::int32_t>(size), id);
        },
        [&] { return server.received.load(std::memory_order_relaxed); });
    client.reset();
}

void BM_EcmHandshake(benchmark::State& state, int signCsp, int crypCsp) {
    EcmServer server;
    std::vector<double> millis;
    for (auto _ : state) {
        TsvSocketPtr<TecmClientSocket> client;
        const auto start = std::chrono::steady_clock::now();
        const bool authorised = Authorise(client, server, signCsp, crypCsp);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!authorised) {
            state.SkipWithError("not authorised");
            return;
        }
        state.SetIterationTime(elapsed);
        millis.push_back(elapsed * 1000.0);
    }
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        state.counters["median_ms"] = millis[millis.size() / 2];
        state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::int64_t size : kSizes) {
        const std::string n = std::to_string(size);
        benchmark::RegisterBenchmark(("LibraryFrames/" + n).c_str(), BM_LibraryFrames, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EcmSendData/plain/" + n).c_str(), BM_EcmSendData, size, false)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EcmSendData/rc4/" + n).c_str(), BM_EcmSendData, size, true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    struct Handshake {
        const char* name;
        int sign, cryp, iterations;
    };
    for (const Handshake& h : {Handshake{"none", 0, 0, 200}, Handshake{"rsa-session-2048", -1, -1, 20},
                               Handshake{"rsa-stored-2048", 1, 1, 100}, Handshake{"dh-session", -2, -2, 100}})
        benchmark::RegisterBenchmark((std::string("EcmHandshake/") + h.name).c_str(), BM_EcmHandshake, h.sign, h.cryp)
            ->UseManualTime()
            ->Iterations(h.iterations)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
