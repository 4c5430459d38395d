// Whole-record encipherment of the link in message mode 3 (zlib, then CAST5-CFB) under an
// authorised context: records of about 200 bytes and 60 KB whose data is a dataset packet of a
// table, enciphered as the user-interface thread sends them and deciphered as the socket's
// thread receives them; beside them bare zlib compress and inflate of the same bytes, the part
// of the work that no cipher adds. Goal: at least 10,000 enciphered 200-byte records/s and
// 50 MB/s deciphered in 60 KB records.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <memory>
#include <string>

#include "foundation/DebugLog.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/wire/uds_packet.h"
#include "tests/session/AutorizeFixtures.h"

namespace {

using namespace autorizefixtures;

// A table's rows as a dataset packet, the fewest that make the record `recordBytes` long.
std::string TablePacket(std::size_t recordBytes) {
    TClientDataSet ds;
    ds.FieldDefs().Add("share", ftString, 20);
    ds.FieldDefs().Add("sess", ftString, 1);
    ds.FieldDefs().Add("price", ftFloat);
    ds.FieldDefs().Add("kol", ftInteger);
    ds.FieldDefs().Add("dat", ftDateTime);
    ds.FieldDefs().Add("brocer", ftString, 12);
    ds.CreateDataSet();
    std::string packet;
    for (int row = 0;; ++row) {
        ds.Append();
        ds.FieldByName("share").SetAsString("SHR" + std::to_string(1000 + row % 300));
        ds.FieldByName("sess").SetAsString(row % 2 ? "A" : "B");
        ds.FieldByName("price").SetAsFloat(1250.5 + row % 97);
        ds.FieldByName("kol").SetAsInteger(10 * (row % 13 + 1));
        ds.FieldByName("dat").SetAsDateTime(45000.5 + row / 86400.0);
        ds.FieldByName("brocer").SetAsString("BR" + std::to_string(row % 40));
        ds.Post();
        if (uds_packet_write(2, {}, &ds, packet) != UDS_OK || packet.size() + kMsgHeaderLen >= recordBytes)
            return packet;
    }
}

struct Bench {
    Bench() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        // The traced locks' lines are switched off, as a working terminal's monitor has them.
        SetLogKindOutput('V', false, false);
        cache = std::make_unique<AuthorisedCache>();
    }
    std::unique_ptr<AuthorisedCache> cache;
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

std::size_t SizeOf(const benchmark::State& state) { return state.range(0) == 0 ? 200 : 60 * 1024; }

void Label(benchmark::State& state, std::size_t recordBytes) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * recordBytes));
    state.counters["record_bytes"] = static_cast<double>(recordBytes);
}

void BM_EncipherWhole(benchmark::State& state) {
    Ttautorize_work_cesh_item* item = Shared().cache->item.get();
    const PMessageRecord plain = Record(1, TablePacket(SizeOf(state)));
    for (auto _ : state) {
        PMessageRecord record = std::make_unique<TMessageRecord>(*plain);
        PMessageRecord sealed = t_message_set_cript('1', record, item, item->option_bits);
        if (!sealed) state.SkipWithError("не зашифрована");
        benchmark::DoNotOptimize(sealed);
    }
    Label(state, plain->Size());
}

void BM_DecipherWhole(benchmark::State& state) {
    Ttautorize_work_cesh_item* item = Shared().cache->item.get();
    const PMessageRecord plain = Record(1, TablePacket(SizeOf(state)));
    PMessageRecord copy = std::make_unique<TMessageRecord>(*plain);
    const PMessageRecord sealed = t_message_set_cript('1', copy, item, item->option_bits);
    for (auto _ : state) {
        PMessageRecord record = std::make_unique<TMessageRecord>(*sealed);
        PMessageRecord opened = t_message_set_cript('2', record, item, item->option_bits);
        if (!opened) state.SkipWithError("не расшифрована");
        benchmark::DoNotOptimize(opened);
    }
    Label(state, plain->Size());
    state.counters["sealed_bytes"] = static_cast<double>(sealed->Size());
}

// Level 9 into a stream made once and reset for each record, as the cipher compresses.
void BM_ZlibCompress(benchmark::State& state) {
    const std::string bytes = TablePacket(SizeOf(state));
    std::string out(compressBound(bytes.size()), '\0');
    z_stream z{};
    deflateInit(&z, 9);
    for (auto _ : state) {
        deflateReset(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate");
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&z);
    Label(state, bytes.size() + kMsgHeaderLen);
}

void BM_ZlibInflate(benchmark::State& state) {
    const std::string bytes = TablePacket(SizeOf(state));
    std::string packed(compressBound(bytes.size()), '\0');
    uLongf packedSize = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()),
              bytes.size(), 9);
    std::string out(bytes.size(), '\0');
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    Label(state, bytes.size() + kMsgHeaderLen);
}

// Argument 0: a 200-byte record; 1: a 60 KB record.
BENCHMARK(BM_EncipherWhole)->Arg(0)->Arg(1);
BENCHMARK(BM_DecipherWhole)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibCompress)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
