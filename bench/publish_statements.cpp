// The row statements of the publication: BuildUpsertSQL over 10^6 generated rows,
// per dialect, beside a bare snprintf of texts of the same shape in the same run. Each reports
// rows per second (items_per_second); the builder is meant to keep 300,000 and stay within three
// times the bare texts.
// Then the full publication of 10^5 rows into PostgreSQL and MariaDB, started on 127.0.0.1 for the
// run as the live tests start them, beside the same rows sent over the same connection as bare
// multi-row INSERTs of 500 rows after a DELETE, in one transaction: the least a publication that
// clears its table could cost. Without the servers' packages those two are skipped.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/GeneratedRows.h"
#include "export/T__ADOConnection.h"
#include "export/T__DBConnData.h"
#include "export/publish/TADOTableScheme.h"
#include "platform/DateTime.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/export/DatabaseServers.h"
#include "tests/support/TestSupport.h"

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

constexpr int kPublishedRows = 100000;

// The two servers, started at the first publication's run and stopped at the program's end.
struct Servers {
    dbservers::Postgres postgres;
    dbservers::MariaDB mariadb;
    std::string error;
};
Servers& TheServers() {
    static Servers servers;
    static const bool started = [] {
        if (!servers.postgres.Start())
            servers.error = dbservers::Postgres::Error();
        else if (!servers.mariadb.Start())
            servers.error = dbservers::MariaDB::Error();
        return servers.error.empty();
    }();
    (void)started;
    return servers;
}

// The published rows: a key, a Cyrillic name, a price and a date-time, as the live test's.
TClientDataSet& Published() {
    static TClientDataSet ds;
    if (ds.Active()) return ds;
    ds.FieldDefs().Add("k", ftInteger);
    ds.FieldDefs().Add("name", ftString, 40);
    ds.FieldDefs().Add("price", ftCurrency);
    ds.FieldDefs().Add("at", ftDateTime);
    ds.CreateDataSet();
    ds.SetLogChanges(false);
    const TDateTime day = EncodeDate(2026, 12, 14);
    for (int k = 0; k < kPublishedRows; ++k) {
        ds.Append();
        ds.Fields(0).SetAsInteger(k);
        ds.Fields(1).SetAsString("Пшеница 3 кл. " + std::to_string(k % 977));
        ds.Fields(2).SetAsCurrency(Currency::FromRaw(std::int64_t(k) * 12345));
        ds.Fields(3).SetAsDateTime(day + k / 86400.0);
        ds.Post();
    }
    return ds;
}

// A connection to the server of the dialect with the table made afresh; false, the benchmark
// told why, when the server or the connection is not there.
bool Prepare(benchmark::State& state, std::uint8_t dialect, const std::string& table, T__ADOConnection& connection) {
    testsupport::CoreApp();
    Servers& servers = TheServers();
    if (!servers.error.empty()) {
        state.SkipWithError(servers.error.c_str());
        return false;
    }
    const bool pg = dialect == kDialectPostgreSQL;
    const std::string ddl = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                            " (k int PRIMARY KEY, name varchar(40) NOT NULL, price numeric(19,4), at " +
                            (pg ? "timestamp(3)" : "datetime(3)") + ")";
    if (!(pg ? servers.postgres.Sql(ddl) : servers.mariadb.Sql("USE pub; " + ddl))) {
        state.SkipWithError("the table could not be made");
        return false;
    }
    connection.SetConnParams(dbservers::ConnectionData(pg, pg ? servers.postgres.Port() : servers.mariadb.Port()));
    connection.SetODBCConnection(dbservers::kPassword);
    if (!connection.OpenClean()) {
        state.SkipWithError(connection.ErrorText().c_str());
        return false;
    }
    return true;
}

void Publication(benchmark::State& state, std::uint8_t dialect) {
    T__ADOConnection connection;
    if (!Prepare(state, dialect, "tenth", connection)) return;
    TClientDataSet& ds = Published();
    TADOTableScheme scheme("tenth", "");
    scheme.Load(&connection);
    for (auto _ : state) {
        int rows = 0;
        if (!scheme.PublishDataSet(&ds, true, rows) || rows != kPublishedRows) {
            state.SkipWithError(("the publication failed: " + connection.ErrorText()).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPublishedRows);
}

// The peer's statements are made before the clock runs: it stands for the database's own share.
void BareInserts(benchmark::State& state, std::uint8_t dialect) {
    T__ADOConnection connection;
    if (!Prepare(state, dialect, "tenth_bare", connection)) return;
    TClientDataSet& ds = Published();
    std::vector<std::string> batches;
    std::string batch;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        batch += batch.empty() ? "INSERT INTO tenth_bare VALUES " : ",";
        batch += "(" + ds.Fields(0).AsString() + ",'" + ds.Fields(1).AsString() + "'," +
                 std::to_string(ds.Fields(2).AsCurrency().raw) + "/10000.0,'" +
                 FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", ds.Fields(3).AsDateTime()) + "')";
        if (ds.RecNo() % 500 == 0) batches.push_back(std::move(batch)), batch.clear();
    }
    if (!batch.empty()) batches.push_back(std::move(batch));
    for (auto _ : state) {
        bool ok = connection.BeginTransaction() && connection.Execute("DELETE FROM tenth_bare");
        for (const std::string& b : batches) ok = ok && connection.Execute(b);
        connection.EndTransaction(ok);
        if (!ok) {
            state.SkipWithError(("the inserts failed: " + connection.ErrorText()).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPublishedRows);
}

BENCHMARK_CAPTURE(Upsert, MSSQL, kDialectMSSQL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Upsert, PostgreSQL, kDialectPostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Upsert, MySQL, kDialectMySQL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Bare)->Unit(benchmark::kMillisecond)->Iterations(1);
// The database's work is not this process's: rows per second by the clock, not by its CPU time.
BENCHMARK_CAPTURE(Publication, PostgreSQL, kDialectPostgreSQL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BareInserts, PostgreSQL, kDialectPostgreSQL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(Publication, MariaDB, kDialectMySQL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BareInserts, MariaDB, kDialectMySQL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
