// Received records on the user-interface thread: taken from the session's incoming buffer and
// decoded (address block, data position, crypto context, what counts as enciphered), each in a
// decoder of its own as every dispatch makes one, beside the bare take; and the whole dispatch
// of the oldest record to a handler that does nothing. Records of format 3 (a
// table message from a client's address block) and format 4 (a trading message whose type and
// service are looked up in the registry of message types). Goal: at least 1,000,000 records/s
// each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSpread.h"
#include "foundation/DebugLog.h"
#include "session/client/TTCP_message_obrab.h"
#include "session/client/cl_client_data.h"
#include "session/client/user_message_obrab.h"
#include "tests/session/DecoderFakes.h"

namespace {

using namespace decoderfakes;

// Records put into the buffer, untimed, before each timed drain.
constexpr int kBatch = 4096;

// Every record's context is found and authorised, as in a working session.
class WorkingSession : public TDecoderServices {
public:
    std::int32_t find_contecst(std::int32_t, std::int32_t, const std::string&, const std::string&, const std::string&,
                               char) override {
        return 0;
    }
    bool item_ready(std::int32_t) override { return true; }
    std::string autorize_item_text(std::int32_t) override { return {}; }
    PMessageRecord t_message_set_cript3(char, PMessageRecord record, std::int32_t) override { return record; }
    PMessageRecord t_message_set_cript_telo(char, const TMessageRecord&, const std::string&, std::int32_t) override {
        return nullptr;
    }
    std::int32_t autorize_cripto_option_bits() override { return 0; }
    std::optional<std::string> get_torg(const std::string&) override { return std::nullopt; }
};

PMessageRecord Version3() {
    auto r = Rec(3, 0, "tabl", "sen1", 89 + 40);
    Counted(*r, 15, "TORG_CB");
    Counted(*r, 33, "APP1");
    r->PutI32(51, 7);
    r->PutI32(55, 8);
    Counted(*r, 59, "alpha");
    r->PutI32(77, 12);
    r->PutI32(81, 3);
    r->PutI32(85, 40);
    return r;
}

PMessageRecord Version4() {
    auto r = Rec(4, 0, "torg", "", 41 + 40);
    r->set_tip_codes(5, 7);
    Counted(*r, 15, "SRV9");
    r->PutI32(33, 21);
    r->PutI32(37, 22);
    return r;
}

void Fill(Tcl_obrab_DataModule& buffer, const TMessageRecord& model) {
    for (int i = 0; i < kBatch; ++i) buffer.message_add(std::make_unique<TMessageRecord>(model));
}

enum class Work { Take, Decode, Dispatch };

void Drain(benchmark::State& state, const TMessageRecord& model, Work work) {
    InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
    SetLogReady();
    // The registry's lock traces under "EIP", which the workstation's default masks switch off.
    SetLogKindOutput('V', false, false);
    FakeTypeRegistry registry;
    WorkingSession services;
    Tcl_obrab_DataModule buffer;
    buffer.init([](const std::string&) {}, 1);
    Fill(buffer, model);  // the buffer grows once, outside the runs
    while (buffer.take(true)) {}
    // The handlers of a table and a trading message take the record and do nothing with it.
    TDispatchSlots handlers;
    std::int64_t handled = 0;
    handlers.d_cl_obrab_message = [&handled](TMessageRecord&, std::int32_t, bool) { return ++handled > 0; };
    handlers.ApServ_client1_new_soob = [&handled](TTCP_message_obrab&) { return ++handled > 0; };
    const TSessionLogSink sessionLog = [&state](const std::string& text) { state.SkipWithError(text.c_str()); };
    for (auto _ : state) {
        state.PauseTiming();
        Fill(buffer, model);
        state.ResumeTiming();
        for (int i = 0; i < kBatch; ++i) {
            if (work == Work::Dispatch) {
                dispatch_oldest(buffer, true, services, handlers, sessionLog);
                continue;
            }
            PMessageRecord record = buffer.take(true);
            if (work == Work::Take) {
                benchmark::DoNotOptimize(record.get());
                continue;
            }
            TTCP_message_obrab decoder(services);
            decoder.set_record(std::move(record));
            if (!decoder.meso_into_param() || !decoder.calculate_cripto_context(true) || !decoder.meso_addr_decript())
                state.SkipWithError("a record was refused");
            benchmark::DoNotOptimize(decoder.data);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (work == Work::Dispatch && handled != state.iterations() * kBatch)
        state.SkipWithError("a record was not handled");
    InstallLogState(nullptr);
}

void BM_TakeVersion3(benchmark::State& state) { Drain(state, *Version3(), Work::Take); }
void BM_TakeAndDecodeVersion3(benchmark::State& state) { Drain(state, *Version3(), Work::Decode); }
void BM_DispatchVersion3(benchmark::State& state) { Drain(state, *Version3(), Work::Dispatch); }
void BM_TakeVersion4(benchmark::State& state) { Drain(state, *Version4(), Work::Take); }
void BM_TakeAndDecodeVersion4(benchmark::State& state) { Drain(state, *Version4(), Work::Decode); }
void BM_DispatchVersion4(benchmark::State& state) { Drain(state, *Version4(), Work::Dispatch); }
BENCHMARK(BM_TakeVersion3);
BENCHMARK(BM_TakeAndDecodeVersion3);
BENCHMARK(BM_DispatchVersion3);
BENCHMARK(BM_TakeVersion4);
BENCHMARK(BM_TakeAndDecodeVersion4);
BENCHMARK(BM_DispatchVersion4);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The median of the repetitions, the best in brackets (one run without repetitions).
    for (const std::string& name : reporter.Names()) {
        const std::vector<double> rates = reporter.Counter(name, "items_per_second");
        if (rates.empty()) continue;
        const double rate = MedianOf(rates);
        std::printf("%s: %.0f (%.0f) records/s%s\n", name.c_str(), rate, MostOf(rates),
                    name.find("Take") == std::string::npos || name.find("Decode") != std::string::npos
                        ? (rate >= 1e6 ? " (goal met)" : " (below the goal)")
                        : "");
    }
    benchmark::Shutdown();
    return 0;
}
