// Trading messages into the local store beside their bare decoding, in one run: 10^6 encoded
// "torg" records (BENCH_MESSAGES overrides) of a mix of quote entries and changes, quote
// withdrawals, addressed orders, best quotes and a few group deletions, each decoded
// (message type and service from their numbers) and dispatched by its letter into a trading
// system's tables, 10^5 quotes and 10^4 own orders to begin with, while three filtered clone
// cursors follow the quote table; every log category off.
//
//   apply   decoder, dispatch and handlers: every message applied
//   decode  the decoder, the message type and the body's field split of the same records
//
// Both decode records that they own, as the link hands them over; the copies of the stored
// records that this takes are made with the clock stopped.
//
// Goal: at least 400,000 messages a second applied, and at most 4 times the decoding. Every
// case runs five times, the runs interleaved at random; the summary gives the median of the
// runs and the fastest beside it, which tells the work from the waiting on a loaded machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSpread.h"
#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "net/TMessageRecord.h"
#include "net/tuz_shared.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_client1.h"
#include "session/client/ApServ_work_util.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/store/d_server.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/StoredTableFixtures.h"

namespace {

constexpr int kRepetitions = 5;
constexpr int kQuotes = 100000;
constexpr int kOwnOrders = 10000;
constexpr std::uint16_t kService = 7;
const char* const kGroup = "TORG_COM/MAIN";

int Messages() {
    const char* text = std::getenv("BENCH_MESSAGES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

// The log goes nowhere, and the traced locks write nothing, as with the workstation's masks.
struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
        SetLogKindOutput(LogCategoryCode("torgMess"), false, false);
    }
};

struct Letter {
    char letter;
    std::uint16_t type;
    const char* table;
};
constexpr Letter kLetters[] = {
    {'C', 201, "tor_tab_cotir"}, {'A', 202, "tor_tab_cotir"}, {'Z', 203, "tor_tab_cotir_best"}, {'D', 205, ""}};

std::uint16_t TypeOf(char letter) {
    for (const Letter& l : kLetters)
        if (l.letter == letter) return l.type;
    return 0;
}

// A version-5 record: the header with the two numbers, then the body.
PMessageRecord Record(char letter, const std::string& body) {
    auto r = std::make_unique<TMessageRecord>(15 + body.size());
    std::uint8_t* p = r->Data();
    p[0] = 5;
    p[2] = 15;
    p[3] = static_cast<std::uint8_t>((15 + body.size()) & 0xFF);
    p[4] = static_cast<std::uint8_t>((15 + body.size()) >> 8);
    std::memcpy(p + 7, "torg", 4);
    r->set_tip_codes(TypeOf(letter), kService);
    std::memcpy(p + 15, body.data(), body.size());
    return r;
}

std::string Share(int i) { return "S" + std::to_string(i % 500); }

std::string Quote(const std::string& zav, int share, int qty, int price, const std::string& brocer) {
    return "E;10:00:00.000;10:00:01.000;O;" + Share(share) + ";" + (share % 2 ? "B" : "S") + ";" + std::to_string(qty) +
           ";" + std::to_string(price) + ";" + zav + ";L;;0;0;R;P;O;0;0;D;" + brocer + ";C;0;1;";
}

// The mix, in ten: five changes of a held quote (one in ten of them own), one new quote and the
// withdrawal of one entered 2,000 messages of its kind before (the table keeps its size), one
// addressed order, two best quotes; one group deletion in 100,000.
std::vector<PMessageRecord> MakeRecords() {
    std::vector<PMessageRecord> records;
    const int n = Messages();
    records.reserve(n);
    int fresh = 0;
    for (int i = 0; i < n; ++i) {
        const int held = i * 7919 % kQuotes;
        if (i % 100000 == 99999) {
            records.push_back(Record('D', "Z~O~" + Share(i) + "~*~*~"));
            continue;
        }
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                records.push_back(Record('C', Quote("Q" + std::to_string(held), held, 1 + i % 50, 100 + held % 7,
                                                    held % 10 == 0 ? "B1" : "")));
                break;
            case 5: records.push_back(Record('C', Quote("N" + std::to_string(fresh++), i, 5, 101, ""))); break;
            case 6:
                records.push_back(
                    Record('C', "D;N" + std::to_string(fresh > 2000 ? fresh - 2000 : 0) + ";10:00:02.000;"));
                break;
            case 7:
                records.push_back(Record('A', "E;P1;*;10:00:00.000;O;" + Share(i) + ";S;3;105;A" +
                                                  std::to_string(i % 1000) + ";L;R;P;O;0;0;D;C;0;0;"));
                break;
            default:
                records.push_back(Record('Z', std::string(i % 20 == 8 ? "a" : "d") + "~O~" + Share(i) + "~B~" +
                                                  std::to_string(100 + i % 7) + "~" + std::to_string(i % 30) + "~"));
                break;
        }
    }
    return records;
}

std::shared_ptr<Td_table_description> Table(const std::string& name,
                                            const std::vector<std::pair<const char*, TFieldType>>& fields,
                                            const std::string& key) {
    auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", kGroup);
    t->tip_xran = 1;
    t->memoryTable = std::make_unique<TClientDataSet>();
    for (const auto& [f, type] : fields) t->memoryTable->FieldDefs().Add(f, type, type == ftString ? 20 : 0);
    t->memoryTable->SetLogChanges(false);
    t->memoryTable->CreateDataSet();
    ActivateWithKey(*t, key);
    return t;
}

const std::vector<std::pair<const char*, TFieldType>> kOrder = {
    {"zav", ftString},         {"vdat", ftDateTime},     {"dat", ftDateTime},      {"summ", ftCurrency},
    {"summ_obr", ftCurrency},  {"kolich", ftCurrency},   {"summ_cup", ftCurrency}, {"share", ftString},
    {"session", ftString},     {"tip_op", ftString},     {"tip_dop", ftString},    {"br_cot", ftString},
    {"c_reg", ftString},       {"c_st_pos", ftString},   {"c_st_opl", ftString},   {"c_sr_pos", ftInteger},
    {"c_sr_opl", ftInteger},   {"c_dop", ftString},      {"brocer", ftString},     {"subclient", ftString},
    {"nodrob_zav", ftBoolean}, {"shlot_num", ftInteger}, {"state", ftString},      {"brocer2", ftString},
    {"updated", ftBoolean},
};

void FillOrders(TClientDataSet& ds, const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
        ds.Append();
        ds.FieldByName("zav").SetAsString(prefix + std::to_string(i));
        ds.FieldByName("share").SetAsString(Share(i));
        ds.FieldByName("session").SetAsString("O");
        ds.FieldByName("tip_op").SetAsString(i % 2 ? "B" : "S");
        ds.FieldByName("tip_dop").SetAsString("L");
        ds.FieldByName("kolich").SetAsCurrency(Currency::FromInt(10));
        ds.FieldByName("summ").SetAsCurrency(Currency::FromInt(100 + i % 7));
        ds.FieldByName("state").SetAsString("1");
        ds.Post();
    }
}

// The process's store with the trading system and its tables, the message types, the three
// clone cursors and the records.
class Store {
public:
    Store() {
        xran_create(nullptr, nullptr);
        Ttuz_database_xran& store = *tuz_database_xran();
        auto list = std::make_unique<TClientDataSet>();
        for (const char* f : {"servis", "wservis", "tip"}) list->FieldDefs().Add(f, ftString, 20);
        list->CreateDataSet();
        for (const auto& [servis, tip] : {std::pair{"TO_PUBLI", "replic"}, std::pair{"", "APSERV"}}) {
            list->Append();
            list->FieldByName("servis").SetAsString(servis);
            list->FieldByName("wservis").SetAsString(kGroup);
            list->FieldByName("tip").SetAsString(tip);
            list->Post();
        }
        store.read_service_list(nullptr, *list);
        torg_create_model(&store);
        quotes = Table("tor_tab_cotir", kOrder, "zav");
        FillOrders(*quotes->memoryTable, "Q", kQuotes);
        auto own = Table("tor_tab_zav", kOrder, "zav");
        FillOrders(*own->memoryTable, "Q", kOwnOrders);
        for (const auto& t : {quotes, own, Table("tor_tab_zavaddr", kOrder, "zav"),
                              Table("tor_tab_share", {{"session", ftString}, {"share", ftString}}, "session;share"),
                              Table("tor_tab_cotir_best",
                                    {{"session", ftString},
                                     {"share", ftString},
                                     {"tip_op", ftString},
                                     {"summ", ftCurrency},
                                     {"kolich", ftCurrency}},
                                    "session;share;tip_op;summ")})
            store.AddTable(t);
        torg = get_torg(kGroup);
        torg->authorised = true;
        torg->brocer = "B1";
        torg->zav_addr = true;
        torg->asc_complite();
        torg_dispatch_install();

        // Three windows' cursors, each showing some of the quotes.
        for (const char* share : {"S1", "S2", "S3"}) {
            auto c = std::make_unique<TClientDataSet>();
            quotes->clone_cursor_get(c.get());
            c->SetFilter(std::string("share='") + share + "'");
            c->SetFiltered(true);
            clones.push_back(std::move(c));
        }

        types.FieldDefs().Add("soob", ftInteger);
        types.FieldDefs().Add("torg_kod", ftString, 4);
        types.FieldDefs().Add("table_name", ftString, 40);
        types.CreateDataSet();
        for (const Letter& l : kLetters) {
            types.Append();
            types.FieldByName("soob").SetAsInteger(l.type);
            types.FieldByName("torg_kod").SetAsString(std::string(1, l.letter));
            types.FieldByName("table_name").SetAsString(l.table);
            types.Post();
        }
        services.FieldDefs().Add("soob_wservis", ftInteger);
        services.FieldDefs().Add("gservis", ftString, 20);
        services.CreateDataSet();
        services.Append();
        services.FieldByName("soob_wservis").SetAsInteger(kService);
        services.FieldByName("gservis").SetAsString(kGroup);
        services.Post();
        ApServ_work_util_install(
            std::make_unique<TApServ_work_util>([this](char letter) -> std::optional<TApServ_desc_table> {
                if (letter == 's') return TApServ_desc_table{"SYS", "desc_tab_soob", &types, &typesLock};
                if (letter == 'v') return TApServ_desc_table{"SYS", "desc_tab_soob_wservis", &services, &servicesLock};
                return std::nullopt;
            }));
        records = MakeRecords();
    }

    // Every record decoded, in order, by each(decoder). The decoder owns its record, as it owns
    // the one the link received; the copies that let every run take every record are made a
    // batch at a time with the clock stopped, since the real path makes none.
    template <class Each>
    void ForEachDecoded(benchmark::State& state, Each&& each) {
        constexpr std::size_t kBatch = 4096;
        std::vector<PMessageRecord> batch;
        batch.reserve(kBatch);
        for (std::size_t at = 0; at < records.size(); at += kBatch) {
            state.PauseTiming();
            batch.clear();
            for (std::size_t i = at; i < std::min(at + kBatch, records.size()); ++i)
                batch.push_back(std::make_unique<TMessageRecord>(*records[i]));
            state.ResumeTiming();
            for (PMessageRecord& r : batch) {
                TTCP_message_obrab d(none, std::move(r), -1);
                if (!d.meso_into_param()) std::abort();
                each(d);
            }
        }
    }

    std::shared_ptr<Td_table_description> quotes;
    std::vector<std::unique_ptr<TClientDataSet>> clones;
    TApserv_internal_data_item* torg = nullptr;
    TClientDataSet types, services;
    // The registry reads the two tables under these, as it reads the store's under the tables' locks.
    T_CRITICAL_SECTION typesLock, servicesLock;
    decoderfakes::NoDecoderServices none;
    std::vector<PMessageRecord> records;
};

Store& TheStore() {
    static QuietLog quiet;
    static Store s;
    return s;
}

void BM_Apply(benchmark::State& state) {
    Store& s = TheStore();
    std::int64_t refused = 0;
    for (auto _ : state)
        s.ForEachDecoded(state, [&](TTCP_message_obrab& d) {
            if (!ApServ_client1_new_soob(d)) ++refused;
        });
    if (refused) state.SkipWithError("a message was refused");
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(s.records.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Decode(benchmark::State& state) {
    Store& s = TheStore();
    std::size_t fields = 0;
    for (auto _ : state)
        s.ForEachDecoded(state, [&](TTCP_message_obrab& d) {
            const std::string body = torg_soob_body(d);
            const char letter = d.soob->torg_kod[0];
            fields += letter == 'C' || letter == 'A' ? tuz_split(std::string_view(body).substr(2), ";", 1).size()
                                                     : torg_fields(body).size();
        });
    benchmark::DoNotOptimize(fields);
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(s.records.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_Apply);
HEAVY(BM_Decode);

}  // namespace

int main(int argc, char** argv) {
    TheStore();
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    const double n = TheStore().records.size();
    const double apply = reporter.Median("BM_Apply").real, applyBest = reporter.Best("BM_Apply").real;
    const double decode = reporter.Median("BM_Decode").real, decodeBest = reporter.Best("BM_Decode").real;
    constexpr double kGoal = 400000;
    constexpr double kGoalRatio = 4;
    std::printf(
        "\n%.0f trading messages into %d quotes and %d own orders, three filtered clones; median of %d runs "
        "(fastest in brackets):\n",
        n, kQuotes, kOwnOrders, kRepetitions);
    std::printf(
        "  %-8s %10.0f messages/s (%.0f), %9.3f ms (%.3f), %.1f times the bare decoding (%.1f); goal at least "
        "%.0f and at most %.0f times%s\n",
        "apply", n / apply, n / applyBest, apply * 1e3, applyBest * 1e3, apply / decode, applyBest / decodeBest, kGoal,
        kGoalRatio, n / apply >= kGoal && apply / decode <= kGoalRatio ? "" : "  short of the goal");
    std::printf("  %-8s %10.0f messages/s (%.0f), %9.3f ms (%.3f)\n", "decode", n / decode, n / decodeBest,
                decode * 1e3, decodeBest * 1e3);
    benchmark::Shutdown();
    ApServ_work_util_install(nullptr);
    apserv_internal_data_free();
    xran_free();
    return 0;
}
