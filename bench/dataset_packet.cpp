// Dataset packets of 10^5 rows of ten fields: decoding into a dataset and encoding it back,
// in rows per second and bytes per second, beside memcpy of the same bytes in the same run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "session/wire/uds_packet.h"

namespace {

// MakeRows posts exactly this many rows; the decode check and the rows/s figure both rely on it.
constexpr int kRows = 100000;

// An order table's typical mix: codes and names, numbers, prices, a time stamp and a flag.
std::unique_ptr<TClientDataSet> MakeRows() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("nomer", ftInteger);
    ds->FieldDefs().Add("share", ftString, 12);
    ds->FieldDefs().Add("client", ftString, 20);
    ds->FieldDefs().Add("kol", ftInteger);
    ds->FieldDefs().Add("ostatok", ftLargeint);
    ds->FieldDefs().Add("cena", ftFloat);
    ds->FieldDefs().Add("summa", ftCurrency);
    ds->FieldDefs().Add("vremia", ftDateTime);
    ds->FieldDefs().Add("buy", ftBoolean);
    ds->FieldDefs().Add("prim", ftString, 40);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    for (int i = 0; i < kRows; ++i) {
        ds->Append();
        // Fields are reached by position, so these indexes must follow the order of the Add calls
        // above.
        ds->Fields(0).SetAsInteger(i + 1);
        ds->Fields(1).SetAsString("SHR" + std::to_string(i % 500));
        ds->Fields(2).SetAsString("Клиент " + std::to_string(i % 3000));
        ds->Fields(3).SetAsInteger(i % 1000);
        ds->Fields(4).SetAsLargeInt(static_cast<std::int64_t>(i) * 7);
        ds->Fields(5).SetAsFloat(100.25 + i % 77);
        // Raw units are ten-thousandths: row i = 2 gets 24690, that is 2.4690. The largest product
        // here, 99999 * 12345 = 1234487655, still fits 32 bits; the cast keeps it right for larger
        // row counts.
        ds->Fields(6).SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(i) * 12345));
        // One second per row, as a fraction of a day, so the table spans a little over a day.
        ds->Fields(7).SetAsDateTime(45000.0 + i / 86400.0);
        ds->Fields(8).SetAsBoolean(i % 2 == 0);
        if (i % 4 == 0) ds->Fields(9).SetAsString("примечание к заявке");
        ds->Post();
    }
    return ds;
}

// Encoded once, on the first call, and shared by the decoding and memcpy runs, which call it
// before their timed loops. A failed write leaves it empty, which BM_DecodePacket reports as an
// error.
const std::string& Packet() {
    static const std::string packet = [] {
        auto ds = MakeRows();
        std::string p;
        if (uds_packet_write(2, "", ds.get(), p) != UDS_OK) p.clear();
        return p;
    }();
    return packet;
}

// Takes the size of one packet and scales it by the iterations, so it is called after the loop: 10
// iterations count as 1000000 rows.
void Report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}

void BM_DecodePacket(benchmark::State& state) {
    const std::string& p = Packet();
    if (p.empty()) {
        state.SkipWithError("packet not written");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so freeing the decoded rows is timed as well.
        std::unique_ptr<TClientDataSet> ds;
        std::string text;
        if (uds_packet_read(2, p.data(), p.size(), ds, text) != UDS_OK || ds->RecordCount() != kRows) {
            state.SkipWithError("packet not read");
            return;
        }
        benchmark::DoNotOptimize(ds.get());
    }
    Report(state, p.size());
}

void BM_EncodePacket(benchmark::State& state) {
    auto ds = MakeRows();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A fresh string each pass keeps the cost of growing the buffer in the measurement.
        std::string p;
        if (uds_packet_write(2, "", ds.get(), p) != UDS_OK) {
            state.SkipWithError("packet not written");
            return;
        }
        bytes = p.size();
        benchmark::DoNotOptimize(p.data());
    }
    Report(state, bytes);
}

void BM_MemcpySameBytes(benchmark::State& state) {
    const std::string& p = Packet();
    // Allocated and zeroed before timing starts, so the loop measures the copy alone.
    std::vector<char> to(p.size());
    for (auto _ : state) {
        std::memcpy(to.data(), p.data(), p.size());
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so that it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    Report(state, p.size());
}

BENCHMARK(BM_DecodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
