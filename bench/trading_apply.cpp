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

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchSpread.h"
#include "bench/TradingStore.h"
#include "net/tuz_shared.h"

namespace {

using benchtorg::Record;

constexpr int kRepetitions = 5;
constexpr int kQuotes = 100000;
constexpr int kOwnOrders = 10000;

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
    const int n = benchtorg::Messages();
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

// The process's store with the trading system and its tables, the three clone cursors and the
// records.
class Store {
public:
    Store() {
        quotes = benchtorg::Table("tor_tab_cotir", torgfixtures::kOrderFields, "zav");
        FillOrders(*quotes->memoryTable, "Q", kQuotes);
        auto own = benchtorg::Table("tor_tab_zav", torgfixtures::kOrderFields, "zav");
        FillOrders(*own->memoryTable, "Q", kOwnOrders);
        trading.Ready(
            {quotes, own, benchtorg::Table("tor_tab_zavaddr", torgfixtures::kOrderFields, "zav"),
             benchtorg::Table("tor_tab_share", {{"session", ftString, 1}, {"share", ftString, 12}}, "session;share"),
             benchtorg::BestQuotes()});

        // Three windows' cursors, each showing some of the quotes.
        for (const char* share : {"S1", "S2", "S3"}) {
            auto c = std::make_unique<TClientDataSet>();
            quotes->clone_cursor_get(c.get());
            c->SetFilter(std::string("share='") + share + "'");
            c->SetFiltered(true);
            clones.push_back(std::move(c));
        }
        records = MakeRecords();
    }

    benchtorg::TradingStore trading;
    std::shared_ptr<Td_table_description> quotes;
    std::vector<std::unique_ptr<TClientDataSet>> clones;
    std::vector<PMessageRecord> records;
};

Store& TheStore() {
    static benchtorg::QuietLog quiet;
    static Store s;
    return s;
}

void BM_Apply(benchmark::State& state) {
    Store& s = TheStore();
    for (auto _ : state) s.trading.ApplyAll(state, s.records);
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(s.records.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Decode(benchmark::State& state) {
    Store& s = TheStore();
    std::size_t fields = 0;
    for (auto _ : state)
        s.trading.ForEachDecoded(state, s.records, [&](TTCP_message_obrab& d) {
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
    return 0;
}
