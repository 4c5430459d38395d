// The dataset engine against SQLite in memory, side by side in one run, on the same rows:
// ten fields (an integer key, three texts with Cyrillic, currency, 64-bit integer,
// float, date-time, boolean, small integer) at 10^6 rows (BENCH_ROWS overrides).
//
//   append with one index    rows appended to a table with an index on the key (the
//                            engine with its change log off, as the local store runs;
//                            SQLite inside one transaction with a prepared statement)
//   key look-up              every key in random order, reading one field of the row
//   filtered scan            price > 500 and name LIKE '%12%', walking the rows found
//   second index             an index on the text code built over the full table
//   save, load               the whole table to a file and back (SQLite: its backup API),
//                            loaded once with the key's index only and once with both
//
// For each it prints the engine's rate, SQLite's and their ratio (the median of BENCH_ROUNDS
// rounds, 3 by default, and beside it the ratio of the best times), then the engine's memory (heap in use for the
// table, as built and as loaded) against the raw size of the data. For the engine's saves
// and loads it also prints the processor time and the page faults of the best round: on
// a loaded machine they tell the work done from the waiting, and fresh memory is dear.

#include "bench/BenchSpread.h"
#include "platform/dataset/BlockPool.h"
#include "platform/dataset/ClientDataSet.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Row {
    int id;
    std::string code;
    std::string name;
    Currency price;
    std::int64_t qty;
    double amount;
    TDateTime dt;
    bool flag;
    int kind;
    std::string note;
};

std::vector<Row> MakeRows(int n) {
    std::vector<int> ids(static_cast<std::size_t>(n));
    std::iota(ids.begin(), ids.end(), 1);
    std::mt19937 rng(42);
    std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<Row> rows(static_cast<std::size_t>(n));
    char buf[64];
    for (int i = 0; i < n; ++i) {
        Row& r = rows[static_cast<std::size_t>(i)];
        r.id = ids[static_cast<std::size_t>(i)];
        std::snprintf(buf, sizeof buf, "S%07u", static_cast<unsigned>(rng() % 10000000));
        r.code = buf;
        r.name = "Товар " + std::to_string(rng() % 1000000);
        r.price = Currency::FromRaw(static_cast<std::int64_t>(rng() % 10000000));  // 0 .. 999.9999
        r.qty = static_cast<std::int64_t>(rng() % 100000);
        r.amount = static_cast<double>(rng() % 1000000) / 100;
        r.dt = 43000 + static_cast<double>(rng() % 86400000) / 86400000.0 * 365;
        r.flag = rng() % 2;
        r.kind = static_cast<int>(rng() % 100);
        r.note = "прим " + std::to_string(rng() % 1000);
    }
    return rows;
}

std::size_t RawSize(const std::vector<Row>& rows) {
    std::size_t sum = 0;
    for (const Row& r : rows) sum += 4 + r.code.size() + r.name.size() + 8 + 8 + 8 + 8 + 1 + 2 + r.note.size();
    return sum;
}

// The heap's bytes in use and the engine's pooled blocks held by their owners (which the
// heap's figures do not see).
std::size_t HeapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd + PooledBlock::BytesInUse();
}

// Processor time and minor page faults of this process so far.
struct Usage {
    double cpu = 0;
    long faults = 0;
};

Usage UsageNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {
        static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6,
        u.ru_minflt};
}

Usage UsageSince(const Usage& from) {
    const Usage now = UsageNow();
    return {now.cpu - from.cpu, now.faults - from.faults};
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("SQLite: ") + what + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// One operation's figures over the rounds: the seconds of each round, the engine's and SQLite's.
struct Result {
    const char* name;
    std::vector<double> engine;
    std::vector<double> sqlite;
};

// Copies one database into another through SQLite's backup API.
void Backup(sqlite3* from, sqlite3* to) {
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) throw std::runtime_error(std::string("SQLite backup: ") + sqlite3_errmsg(to));
    sqlite3_backup_step(b, -1);
    Check(sqlite3_backup_finish(b), to, "backup");
}

struct Times {
    double append = 0, lookup = 0, scan = 0, index = 0, save = 0, loadOne = 0, load = 0;
    Usage saveUse, loadOneUse, loadUse;  // the engine's, in the round of each best time
    int found = 0;
    std::uintmax_t fileSize = 0;
};

struct Memory {
    std::size_t oneIndex = 0, twoIndexes = 0, loaded = 0;
};

Times RunEngine(const std::vector<Row>& rows, const std::vector<int>& lookupOrder, const std::filesystem::path& dir,
                Memory& memory) {
    Times t;
    const int n = static_cast<int>(rows.size());
    const std::size_t heapBefore = HeapInUse();
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("id", ftInteger, 0, true);
    ds->FieldDefs().Add("code", ftString, 12);
    ds->FieldDefs().Add("name", ftString, 40);
    ds->FieldDefs().Add("price", ftCurrency);
    ds->FieldDefs().Add("qty", ftLargeint);
    ds->FieldDefs().Add("amount", ftFloat);
    ds->FieldDefs().Add("dt", ftDateTime);
    ds->FieldDefs().Add("flag", ftBoolean);
    ds->FieldDefs().Add("kind", ftSmallint);
    ds->FieldDefs().Add("note", ftString, 30);
    ds->AddIndex("pk", "id", ixPrimary);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    TField* f[10];
    for (int k = 0; k < 10; ++k) f[k] = &ds->Fields(k);
    auto t0 = std::chrono::steady_clock::now();
    for (const Row& r : rows) {
        ds->Append();
        f[0]->SetAsInteger(r.id);
        f[1]->SetAsString(r.code);
        f[2]->SetAsString(r.name);
        f[3]->SetAsCurrency(r.price);
        f[4]->SetAsLargeInt(r.qty);
        f[5]->SetAsFloat(r.amount);
        f[6]->SetAsDateTime(r.dt);
        f[7]->SetAsBoolean(r.flag);
        f[8]->SetAsInteger(r.kind);
        f[9]->SetAsString(r.note);
        ds->Post();
    }
    t.append = Seconds(t0);
    memory.oneIndex = HeapInUse() - heapBefore;

    ds->SetIndexName("pk");
    std::int64_t sink = 0;
    t0 = std::chrono::steady_clock::now();
    for (int id : lookupOrder) {
        if (!ds->FindKey({Variant(id)})) throw std::runtime_error("engine: key not found");
        sink += f[3]->AsCurrency().raw;
    }
    t.lookup = Seconds(t0);
    benchmark::DoNotOptimize(sink);

    ds->SetIndexName("");
    t0 = std::chrono::steady_clock::now();
    ds->SetFilter("price > 500 and name LIKE '%12%'");
    ds->SetFiltered(true);
    for (ds->First(); !ds->Eof(); ds->Next()) {
        sink += f[0]->AsInteger();
        ++t.found;
    }
    t.scan = Seconds(t0);
    ds->SetFiltered(false);
    benchmark::DoNotOptimize(sink);

    const std::string fileOne = (dir / "one.cds").string();
    ds->SaveToFile(fileOne);

    t0 = std::chrono::steady_clock::now();
    ds->AddIndex("byCode", "code");
    t.index = Seconds(t0);
    memory.twoIndexes = HeapInUse() - heapBefore;

    // Into a new file, as SQLite's save below: replacing the last round's file would add
    // the freeing of its blocks (tens of milliseconds on a file system mounted with discard).
    const std::string file = (dir / "table.cds").string();
    std::filesystem::remove(file);
    Usage u0 = UsageNow();
    t0 = std::chrono::steady_clock::now();
    ds->SaveToFile(file);
    t.save = Seconds(t0);
    t.saveUse = UsageSince(u0);
    t.fileSize = std::filesystem::file_size(file);
    ds.reset();  // as SQLite closes its database before loading it back
    auto loadOne = std::make_unique<TClientDataSet>();
    const std::size_t heapLoad = HeapInUse();
    u0 = UsageNow();
    t0 = std::chrono::steady_clock::now();
    loadOne->LoadFromFile(fileOne);
    t.loadOne = Seconds(t0);
    t.loadOneUse = UsageSince(u0);
    memory.loaded = HeapInUse() - heapLoad;
    if (loadOne->RecordCount() != n) throw std::runtime_error("engine: load lost rows");
    loadOne.reset();
    auto loaded = std::make_unique<TClientDataSet>();
    u0 = UsageNow();
    t0 = std::chrono::steady_clock::now();
    loaded->LoadFromFile(file);
    t.load = Seconds(t0);
    t.loadUse = UsageSince(u0);
    if (loaded->RecordCount() != n) throw std::runtime_error("engine: load lost rows");
    return t;
}

Times RunSqlite(const std::vector<Row>& rows, const std::vector<int>& lookupOrder, const std::filesystem::path& dir) {
    Times t;
    sqlite3* db = nullptr;
    Check(sqlite3_open(":memory:", &db), db, "open");
    Exec(db,
         "CREATE TABLE t(id INTEGER NOT NULL, code TEXT, name TEXT, price INTEGER, qty INTEGER, amount REAL, "
         "dt REAL, flag INTEGER, kind INTEGER, note TEXT)");
    Exec(db, "CREATE UNIQUE INDEX t_pk ON t(id)");
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr), db, "prepare");
    auto t0 = std::chrono::steady_clock::now();
    Exec(db, "BEGIN");
    for (const Row& r : rows) {
        sqlite3_bind_int(ins, 1, r.id);
        sqlite3_bind_text(ins, 2, r.code.data(), static_cast<int>(r.code.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
        sqlite3_bind_int64(ins, 4, r.price.raw);
        sqlite3_bind_int64(ins, 5, r.qty);
        sqlite3_bind_double(ins, 6, r.amount);
        sqlite3_bind_double(ins, 7, r.dt);
        sqlite3_bind_int(ins, 8, r.flag);
        sqlite3_bind_int(ins, 9, r.kind);
        sqlite3_bind_text(ins, 10, r.note.data(), static_cast<int>(r.note.size()), SQLITE_STATIC);
        Check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    Exec(db, "COMMIT");
    t.append = Seconds(t0);
    sqlite3_finalize(ins);

    std::int64_t sink = 0;
    sqlite3_stmt* sel = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT price FROM t WHERE id = ?", -1, &sel, nullptr), db, "prepare");
    t0 = std::chrono::steady_clock::now();
    for (int id : lookupOrder) {
        sqlite3_bind_int(sel, 1, id);
        if (sqlite3_step(sel) != SQLITE_ROW) throw std::runtime_error("SQLite: key not found");
        sink += sqlite3_column_int64(sel, 0);
        sqlite3_reset(sel);
    }
    t.lookup = Seconds(t0);
    sqlite3_finalize(sel);

    sqlite3_stmt* scan = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT id FROM t WHERE price > 5000000 AND name LIKE '%12%'", -1, &scan, nullptr), db,
          "prepare");
    t0 = std::chrono::steady_clock::now();
    while (sqlite3_step(scan) == SQLITE_ROW) {
        sink += sqlite3_column_int(scan, 0);
        ++t.found;
    }
    t.scan = Seconds(t0);
    sqlite3_finalize(scan);
    benchmark::DoNotOptimize(sink);

    const std::string dbFileOne = (dir / "one.sqlite").string();
    std::filesystem::remove(dbFileOne);
    {
        sqlite3* out = nullptr;
        Check(sqlite3_open(dbFileOne.c_str(), &out), out, "open file");
        Backup(db, out);
        sqlite3_close(out);
    }

    t0 = std::chrono::steady_clock::now();
    Exec(db, "CREATE INDEX t_code ON t(code)");
    t.index = Seconds(t0);

    const std::string dbFile = (dir / "table.sqlite").string();
    std::filesystem::remove(dbFile);
    t0 = std::chrono::steady_clock::now();
    {
        sqlite3* out = nullptr;
        Check(sqlite3_open(dbFile.c_str(), &out), out, "open file");
        Backup(db, out);
        sqlite3_close(out);
    }
    t.save = Seconds(t0);
    t.fileSize = std::filesystem::file_size(dbFile);
    sqlite3_close(db);
    auto load = [](const std::string& from) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3* in = nullptr;
        sqlite3* mem = nullptr;
        Check(sqlite3_open(from.c_str(), &in), in, "open file");
        Check(sqlite3_open(":memory:", &mem), mem, "open");
        Backup(in, mem);
        sqlite3_close(in);
        sqlite3_close(mem);
        return Seconds(start);
    };
    t.loadOne = load(dbFileOne);
    t.load = load(dbFile);
    return t;
}

void KeepBest(Times& best, const Times& t, bool first) {
    auto keep = [&](double& b, double v) { b = first ? v : std::min(b, v); };
    auto keepWith = [&](double& b, Usage& bu, double v, const Usage& u) {
        if (first || v < b) bu = u;
        keep(b, v);
    };
    keep(best.append, t.append);
    keep(best.lookup, t.lookup);
    keep(best.scan, t.scan);
    keep(best.index, t.index);
    keepWith(best.save, best.saveUse, t.save, t.saveUse);
    keepWith(best.loadOne, best.loadOneUse, t.loadOne, t.loadOneUse);
    keepWith(best.load, best.loadUse, t.load, t.loadUse);
    best.found = t.found;
    best.fileSize = t.fileSize;
}

}  // namespace

int main() {
    const char* envRows = std::getenv("BENCH_ROWS");
    const char* envRounds = std::getenv("BENCH_ROUNDS");
    const int n = envRows ? std::max(1000, std::atoi(envRows)) : 1000000;
    const int rounds = envRounds ? std::max(1, std::atoi(envRounds)) : 3;
    const std::vector<Row> rows = MakeRows(n);
    std::vector<int> lookupOrder(static_cast<std::size_t>(n));
    std::iota(lookupOrder.begin(), lookupOrder.end(), 1);
    std::shuffle(lookupOrder.begin(), lookupOrder.end(), std::mt19937(7));
    const std::size_t raw = RawSize(rows);
    const auto dir = std::filesystem::temp_directory_path() / ("dataset-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    // Rounds alternate the two, and each operation keeps its best time: on a shared
    // machine that is the figure least disturbed by other work.
    // The median of the rounds is printed beside the best: the two apart show rounds that fell
    // in groups.
    Times engine, sqlite;
    Memory memory;
    Result results[] = {{"append with one index", {}, {}},
                        {"key look-up of every row", {}, {}},
                        {"filtered scan (<, LIKE)", {}, {}},
                        {"building a second index", {}, {}},
                        {"save to file", {}, {}},
                        {"load, one index", {}, {}},
                        {"load, two indexes", {}, {}}};
    constexpr double Times::*kOperations[] = {&Times::append, &Times::lookup,  &Times::scan, &Times::index,
                                              &Times::save,   &Times::loadOne, &Times::load};
    for (int round = 0; round < rounds; ++round) {
        Memory m;
        const Times e = RunEngine(rows, lookupOrder, dir, m);
        KeepBest(engine, e, round == 0);
        if (round == 0) memory = m;
        const Times q = RunSqlite(rows, lookupOrder, dir);
        KeepBest(sqlite, q, round == 0);
        if (engine.found != sqlite.found) throw std::runtime_error("the scans found different rows");
        for (std::size_t i = 0; i < std::size(results); ++i) {
            results[i].engine.push_back(e.*kOperations[i]);
            results[i].sqlite.push_back(q.*kOperations[i]);
        }
    }
    std::filesystem::remove_all(dir);

    std::printf(
        "Dataset engine against SQLite in memory: %d rows of 10 fields, median and best of %d rounds (%d found by the "
        "scan)\n",
        n, rounds, engine.found);
    std::printf("%-26s %16s %16s %8s %8s\n", "operation", "engine rows/s", "SQLite rows/s", "ratio", "best");
    for (const Result& r : results) {
        const double e = MedianOf(r.engine), q = MedianOf(r.sqlite);
        std::printf("%-26s %16.0f %16.0f %7.2fx %7.2fx\n", r.name, n / e, n / q, q / e,
                    LeastOf(r.sqlite) / LeastOf(r.engine));
    }
    const std::pair<const char*, Usage> uses[] = {{"save to file", engine.saveUse},
                                                  {"load, one index", engine.loadOneUse},
                                                  {"load, two indexes", engine.loadUse}};
    for (const auto& [what, u] : uses)
        std::printf("engine %-19s processor %.3f s, %ld page faults\n", what, u.cpu, u.faults);
    std::printf("files: engine %.1f MB, SQLite %.1f MB\n", engine.fileSize / 1048576.0, sqlite.fileSize / 1048576.0);
    std::printf("memory: raw data %.1f MB\n", raw / 1048576.0);
    const std::pair<const char*, std::size_t> lines[] = {{"appended, one index", memory.oneIndex},
                                                         {"appended, two indexes", memory.twoIndexes},
                                                         {"loaded, one index", memory.loaded}};
    for (const auto& [what, bytes] : lines)
        std::printf("memory: engine %-22s %8.1f MB %7.2fx raw\n", what, bytes / 1048576.0,
                    static_cast<double>(bytes) / raw);
    return 0;
}
