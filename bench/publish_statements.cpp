// The row statements of the publication: BuildUpsertSQL over 10^6 generated rows,
// per dialect, beside a bare snprintf of texts of the same shape in the same run. Each reports
// rows per second (items_per_second); the builder is meant to keep 300,000 and stay within three
// times the bare texts.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/GeneratedRows.h"
#include "export/T__DBConnData.h"
#include "export/publish/TADOTableScheme.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

constexpr int kRows = 1000000;

const char* const kNames[] = {"CODE", "NAME", "PRICE", "QTY", "DT"};

// The grid benchmarks' generated rows: a code, a Cyrillic name, a price, a quantity, a date-time.
TClientDataSet& Source() {
    static TClientDataSet ds;
    if (!ds.Active()) benchrows::BuildTable(ds, kRows);
    return ds;
}

// The table's layout: the code the key, the rest data columns.
std::shared_ptr<TSchemeLayout> Layout(std::uint8_t dialect) {
    auto layout = std::make_shared<TSchemeLayout>();
    layout->dialect = dialect;
    layout->exists = layout->ready = true;
    layout->keyName = "pk";
    for (const char* name : kNames) {
        layout->columns.push_back({name, 0});
        const bool key = std::string(name) == "CODE";
        layout->isKey.push_back(key);
        layout->isNotNull.push_back(key);
        (key ? layout->keys : layout->data).push_back({name, 0});
    }
    return layout;
}

void Upsert(benchmark::State& state, std::uint8_t dialect) {
    TClientDataSet& ds = Source();
    TADOTableScheme scheme("T", "");
    scheme.SetLayout(Layout(dialect));
    std::string sql;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            scheme.BuildUpsertSQL(ds, sql);
            bytes += sql.size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same texts' shape written by snprintf from the fields' values, without escaping, the
// fields looked up once.
void Bare(benchmark::State& state) {
    TClientDataSet& ds = Source();
    TField* f[5];
    for (int i = 0; i < 5; ++i) f[i] = &ds.FieldByName(kNames[i]);
    char buffer[512];
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            const std::string code = f[0]->AsString(), name = f[1]->AsString();
            const long long price = f[2]->AsCurrency().raw;
            const int qty = f[3]->AsInteger();
            const double dt = f[4]->AsDateTime();
            const int n =
                std::snprintf(buffer, sizeof buffer,
                              " INSERT INTO T ( `CODE`, `NAME`, `PRICE`, `QTY`, `DT` )  VALUES ( '%s', '%s', "
                              "%lld.%04lld, %d, '%.10f' ) "
                              " ON DUPLICATE KEY  UPDATE `NAME`='%s', `PRICE`=%lld.%04lld, `QTY`=%d, `DT`='%.10f' ; ",
                              code.c_str(), name.c_str(), price / 10000, price % 10000, qty, dt, name.c_str(),
                              price / 10000, price % 10000, qty, dt);
            bytes += std::size_t(n);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK_CAPTURE(Upsert, MSSQL, kDialectMSSQL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Upsert, PostgreSQL, kDialectPostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Upsert, MySQL, kDialectMySQL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Bare)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
