// Table messages into the local store beside the packet reader alone, in one run: a table of
// 10^5 rows of ten fields (BENCH_ROWS overrides) in "sen1" parts, handed to d_cl_obrab_message,
// into a memory table with a primary index and a descending vdat index. A part holds 2,000 rows
// when they fit in one record (65,535 bytes); rows of these ten fields take some 85 bytes, so a
// part holds as many as fit.
//
//   load    a full load: the first part "new", the last one "3"; every row appended
//   update  an update pass over the loaded table: every key present, every row edited in place
//   read    uds_packet_read of the same packets, which every table message does first
//
// Goals: at least 200,000 rows a second for the full load and 100,000 for the update pass. Every
// case runs five times, the runs of all cases interleaved at random; the summary gives the
// median of the runs and the fastest beside it, which tells the work from the waiting on a
// loaded machine.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSpread.h"
#include "foundation/DebugLog.h"
#include "net/TMessageRecord.h"
#include "net/TTCP_message.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/wire/uds_packet.h"

namespace {

constexpr int kRepetitions = 5;
constexpr int kWantedPartRows = 2000;

int Rows() {
    const char* text = std::getenv("BENCH_ROWS");
    const int rows = text ? std::atoi(text) : 0;
    return rows > 0 ? rows : 100000;
}

// The log goes nowhere, and the traced locks write nothing, as with the workstation's masks.
struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
    }
};

std::unique_ptr<TClientDataSet> Part() {
    auto ds = std::make_unique<TClientDataSet>();
    TFieldDefs& defs = ds->FieldDefs();
    defs.Add("k", ftInteger);
    defs.Add("code", ftString, 12);
    defs.Add("name", ftString, 40);
    defs.Add("price", ftFloat);
    defs.Add("qty", ftLargeint);
    defs.Add("side", ftString, 1);
    defs.Add("acc", ftString, 12);
    defs.Add("note", ftString, 20);
    defs.Add("flag", ftBoolean);
    defs.Add("vdat", ftDateTime);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    return ds;
}

// Rows first to first + count of a pass (its serial changes every value but the key).
std::unique_ptr<TClientDataSet> PassRows(int first, int count, int serial, TDateTime now) {
    std::unique_ptr<TClientDataSet> ds = Part();
    for (int i = first; i < first + count; ++i) {
        ds->Append();
        ds->Fields(0).SetAsInteger(i);
        ds->Fields(1).SetAsString("S" + std::to_string(i * 7919 % 1000003));
        ds->Fields(2).SetAsString("Бумага " + std::to_string((i + serial) % 5000));
        ds->Fields(3).SetAsFloat(100 + (i + serial) % 1000 / 4.0);
        ds->Fields(4).SetAsLargeInt(i + serial);
        ds->Fields(5).SetAsString(i % 2 ? "B" : "S");
        ds->Fields(6).SetAsString("ACC" + std::to_string(i % 300));
        ds->Fields(7).SetAsString("прим " + std::to_string(serial));
        ds->Fields(8).SetAsBoolean(i % 3 == 0);
        ds->Fields(9).SetAsDateTime(now - 1 + (i + serial) / 1e7);
        ds->Post();
    }
    return ds;
}

std::string Packet(const std::string& soprov, TClientDataSet& ds) {
    std::string packet;
    if (uds_packet_write(2, soprov, &ds, packet) != UDS_OK) std::abort();
    return packet;
}

// The most rows, up to 2,000, whose part fits in one record.
int PartRows() {
    static const int rows = [] {
        constexpr std::size_t kRoom = kMsgMaxLen - msgoff::data3;
        int count = kWantedPartRows;
        while (Packet("1;T;W;new", *PassRows(0, count, 0, ClockDateTime())).size() > kRoom) count = count * 19 / 20;
        return count;
    }();
    return rows;
}

// The parts of the table as records, with the accompanying strings of a full load or of an
// update.
std::vector<PMessageRecord> Records(bool fullLoad, int serial, std::vector<std::string>* packets) {
    const TDateTime now = ClockDateTime();
    TTCP_message factory;
    std::vector<PMessageRecord> records;
    const int rows = Rows();
    for (int first = 0; first < rows; first += PartRows()) {
        const bool last = first + PartRows() >= rows;
        const std::string soprov = std::string(last ? "3" : "1") + ";T;W;" + (fullLoad && first == 0 ? "new" : "");
        std::string packet = Packet(soprov, *PassRows(first, std::min(PartRows(), rows - first), serial, now));
        records.push_back(factory.create_message3_from_array("tabl", "sen1", static_cast<std::int32_t>(packet.size()),
                                                             packet.data(), "W", "APSERV"));
        if (packets) packets->push_back(std::move(packet));
    }
    return records;
}

void Add(TClientDataSet& ds, std::initializer_list<Variant> values) {
    ds.Append();
    int i = 0;
    for (const Variant& v : values) ds.Fields(i++).SetValue(v);
    ds.Post();
}

std::shared_ptr<Td_table_description> Memory(const std::string& name, const std::string& wservis,
                                             std::initializer_list<const char*> texts,
                                             std::initializer_list<std::pair<const char*, TFieldType>> others = {}) {
    auto t = std::make_shared<Td_table_description>(name, "S", wservis);
    t->tip_xran = 1;
    t->memoryTable = std::make_unique<TClientDataSet>();
    for (const char* f : texts) t->memoryTable->FieldDefs().Add(f, ftString, 40);
    for (const auto& [f, type] : others) t->memoryTable->FieldDefs().Add(f, type);
    t->memoryTable->CreateDataSet();
    return t;
}

// The process's store with the descriptions of T (updated by key; a primary index on k and a
// descending one on vdat) and T itself, not yet loaded.
class Store {
public:
    Store() {
        xran_create(nullptr, nullptr);
        Ttuz_database_xran& store = *tuz_database_xran();
        store.systemWservis = "SYS";
        auto dt = Memory("desc_tab_table", "SYS", {"servis", "ntable", "name", "tip_work", "vdat_field"});
        Add(*dt->memoryTable, {"S", "T", "Таблица", "u", "vdat"});
        auto di = Memory("desc_tab_table_index", "SYS", {"servis", "ntable", "kod", "param", "name", "tip"},
                         {{"ivdat", ftInteger}, {"base", ftBoolean}, {"id_active", ftBoolean}});
        Add(*di->memoryTable, {"S", "T", "pk", "k", "", "p", 0, true, true});
        Add(*di->memoryTable, {"S", "T", "by_vdat", "vdat DESC", "", "0", 1, false, true});
        store.AddTable(dt);
        store.AddTable(di);
        table = std::make_shared<Td_table_description>("T", "S", "W");
        table->tip_xran = 1;
        store.AddTable(table);
        load = Records(true, 0, &packets);
        update = Records(false, 1, nullptr);
    }

    void Apply(const std::vector<PMessageRecord>& records) {
        for (const PMessageRecord& r : records) d_cl_obrab_message(r.get(), 1, false);
    }

    std::shared_ptr<Td_table_description> table;
    std::vector<PMessageRecord> load;
    std::vector<PMessageRecord> update;
    std::vector<std::string> packets;
};

Store& TheStore() {
    static QuietLog quiet;
    static Store s;
    return s;
}

void Check(benchmark::State& state, Store& s) {
    const TClientDataSet* ds = s.table->get_dataset();
    if (!ds || ds->RecordCount() != Rows() || s.table->state.load() != TTableState::Active)
        state.SkipWithError("the table did not end with every row");
}

void BM_Load(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) s.Apply(s.load);
    Check(state, s);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(Rows()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Update(benchmark::State& state) {
    Store& s = TheStore();
    if (!s.table->has_dataset()) s.Apply(s.load);
    for (auto _ : state) s.Apply(s.update);
    Check(state, s);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(Rows()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Read(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) {
        for (const std::string& p : s.packets) {
            std::unique_ptr<TClientDataSet> ds;
            std::string text;
            if (uds_packet_read(2, p.data(), p.size(), ds, text) != UDS_OK) state.SkipWithError("a packet was refused");
        }
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(Rows()) * state.iterations(), benchmark::Counter::kIsRate);
}

#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_Load);
HEAVY(BM_Update);
HEAVY(BM_Read);

}  // namespace

int main(int argc, char** argv) {
    // The records and the loaded table are made first, outside every case.
    TheStore().Apply(TheStore().load);
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    const auto median = [&](const char* name) { return reporter.Median(std::string("BM_") + name).real; };
    const auto best = [&](const char* name) { return reporter.Best(std::string("BM_") + name).real; };
    const double read = median("Read");
    std::printf("\n%d rows of ten fields in parts of %d%s; median of %d runs (fastest in brackets):\n", Rows(),
                PartRows(), PartRows() < kWantedPartRows ? " (2,000 do not fit in one record)" : "", kRepetitions);
    struct Goal {
        const char* name;
        const char* text;
        double rowsPerSecond;
    };
    for (const Goal g : {Goal{"Load", "full load", 200000}, Goal{"Update", "update pass", 100000}}) {
        const double seconds = median(g.name);
        const double rate = Rows() / seconds;
        std::printf(
            "  %-12s %10.0f rows/s (%.0f), %8.3f ms (%.3f), %.1f times the packet reading alone (%.1f); goal "
            "at least %.0f%s\n",
            g.text, rate, Rows() / best(g.name), seconds * 1e3, best(g.name) * 1e3, seconds / read,
            best(g.name) / best("Read"), g.rowsPerSecond, rate >= g.rowsPerSecond ? "" : "  below the goal");
    }
    std::printf("  %-12s %10.0f rows/s (%.0f), %8.3f ms (%.3f)\n", "packet read", Rows() / read, Rows() / best("Read"),
                read * 1e3, best("Read") * 1e3);
    benchmark::Shutdown();
    xran_free();
    return 0;
}
