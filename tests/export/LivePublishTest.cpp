// The publication against live servers: PostgreSQL and MariaDB started for the tests on
// 127.0.0.1, reached through their Debian ODBC drivers. Every literal of the dialect is executed
// and read back with the server's own client (hostile texts among them); the statements insert,
// update, keep a key-only row, delete and clear; the schemes read their tables' keys; a batch that
// fails rolls the whole publication back; and the publisher's row publication goes through its
// thread, holds off its reconnects while the database is away and asks for a catch-up after.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/TTCSQLData.h"
#include "export/T__ADOConnection.h"
#include "export/publish/TADOTableScheme.h"
#include "foundation/SDSIniFiles.h"
#include "net/TTCP_message.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TorgRowChange.h"
#include "session/wire/uds_packet.h"
#include "tests/export/DatabaseServers.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// The two servers, started once for the suite.
struct Servers {
    dbservers::Postgres postgres;
    dbservers::MariaDB mariadb;
    bool started = false;
    std::string error;
};
// Stopped with the program: servers running as another user do not get the signal a dying
// parent sends, so a server left over would outlive the run with its folder in /tmp.
Servers& TheServers() {
    static const std::unique_ptr<Servers> servers = [] {
        auto s = std::make_unique<Servers>();
        if (!s->postgres.Start())
            s->error = s->postgres.Failure();
        else if (!s->mariadb.Start())
            s->error = s->mariadb.Failure();
        else
            s->started = true;
        return s;
    }();
    return *servers;
}

// One server as the tests use it: its driver, database, DDL words and client.
struct Target {
    const char* name;
    std::uint8_t dialect;
    bool Sql(const std::string& sql) const {
        return dialect == kDialectPostgreSQL ? TheServers().postgres.Sql(sql)
                                             : TheServers().mariadb.Sql("USE pub; " + sql);
    }
    std::vector<std::string> Rows(const std::string& sql) const {
        const auto rows =
            dialect == kDialectPostgreSQL ? TheServers().postgres.Rows(sql) : TheServers().mariadb.Rows(sql);
        return rows ? *rows : std::vector<std::string>{"<query failed>"};
    }
    T__DBConnData Data() const {
        const bool pg = dialect == kDialectPostgreSQL;
        return dbservers::ConnectionData(pg, pg ? TheServers().postgres.Port() : TheServers().mariadb.Port());
    }
    // A DDL type by dialect.
    const char* Type(const char* postgres, const char* mysql) const {
        return dialect == kDialectPostgreSQL ? postgres : mysql;
    }
};

const Target kTargets[] = {{"PostgreSQL", kDialectPostgreSQL}, {"MariaDB", kDialectMySQL}};

class LivePublish : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        ASSERT_TRUE(TheServers().started) << TheServers().error;
        connection.SetConnParams(T().Data());
        connection.SetODBCConnection(dbservers::kPassword);
        ASSERT_TRUE(connection.OpenClean()) << connection.ErrorText();
    }
    const Target& T() const { return GetParam(); }
    // A fresh table made of the columns' DDL.
    void Table(const std::string& name, const std::string& ddl) {
        ASSERT_TRUE(T().Sql("DROP TABLE IF EXISTS " + name + "; CREATE TABLE " + name + " (" + ddl + ")")) << name;
    }
    // The table big with three rows, whose trigger refuses the row of key 700.
    void BigRefusingRow700() {
        const bool pg = T().dialect == kDialectPostgreSQL;
        Table("big", "k int PRIMARY KEY, v varchar(20) NOT NULL");
        ASSERT_TRUE(T().Sql("INSERT INTO big VALUES (5000,'a'),(5001,'b'),(5002,'c')"));
        ASSERT_TRUE(
            pg ? T().Sql("CREATE OR REPLACE FUNCTION big_700() RETURNS trigger AS $$ BEGIN IF NEW.k=700 THEN "
                         "RAISE EXCEPTION 'row 700'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql; CREATE "
                         "TRIGGER big_700 BEFORE INSERT OR UPDATE ON big FOR EACH ROW EXECUTE FUNCTION big_700()")
               // Row 700 gets a null in its NOT NULL column, which the strict mode refuses.
               : T().Sql("CREATE TRIGGER big_700 BEFORE INSERT ON big FOR EACH ROW SET NEW.v=IF(NEW.k=700, "
                         "NULL, NEW.v)"));
    }
    int Count(const std::string& table) {
        const std::vector<std::string> rows = T().Rows("SELECT COUNT(*) FROM " + table);
        return rows.size() == 1 ? std::atoi(rows[0].c_str()) : -1;
    }

    T__ADOConnection connection;
    LogLines log;
};

// A dataset of the given fields with one row being appended.
std::unique_ptr<TClientDataSet> DataSet(const std::vector<std::pair<std::string, TFieldType>>& fields) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const auto& [name, type] : fields) ds->FieldDefs().Add(name, type, type == ftString ? 100 : 0);
    ds->CreateDataSet();
    return ds;
}

struct ReadBackCase {
    const char* what;
    const char* column;
    TFieldType type;
    std::function<void(TField&)> set;  // empty: null
    const char* postgresRead;          // the expression read back
    const char* postgres;
    const char* mysqlRead;
    const char* mysql;
};

TEST_P(LivePublish, EveryLiteralIsExecutedAndReadBack) {
    Table("lit", std::string("id int PRIMARY KEY, t varchar(100), b ") + T().Type("boolean", "boolean") +
                     ", d date, tm time(3), dt " + T().Type("timestamp(3)", "datetime(3)") + ", f " +
                     T().Type("double precision", "double") + ", c numeric(18,4), bt " +
                     T().Type("bytea", "varbinary(16)"));
    const TDateTime date = EncodeDate(2019, 8, 9);
    const TDateTime time = EncodeTime(7, 5, 3, 45);
    const std::vector<ReadBackCase> cases{
        {"apostrophe, backslash, blanks", "t", ftString, [](TField& f) { f.SetAsString(R"(  it's \ x\'  )"); }, "t",
         R"(it's \ x\')", "t", R"(it's \ x\')"},
        {"Cyrillic", "t", ftString, [](TField& f) { f.SetAsString("Привет, мир"); }, "t", "Привет, мир", "t",
         "Привет, мир"},
        {"an injection", "t", ftString, [](TField& f) { f.SetAsString("x';DROP TABLE lit;--"); }, "t",
         "x';DROP TABLE lit;--", "t", "x';DROP TABLE lit;--"},
        {"NUL", "t", ftMemo, [](TField& f) { f.SetAsString(std::string("a\0b", 3)); }, "t", "ab", "HEX(t)", "610062"},
        {"null", "t", ftString, {}, "coalesce(t,'<null>')", "<null>", "IFNULL(t,'<null>')", "<null>"},
        {"true", "b", ftBoolean, [](TField& f) { f.SetAsBoolean(true); }, "b", "t", "b", "1"},
        {"date", "d", ftDate, [&](TField& f) { f.SetAsDateTime(date); }, "d", "2019-08-09", "d", "2019-08-09"},
        {"time", "tm", ftTime, [&](TField& f) { f.SetAsDateTime(time); }, "tm", "07:05:03.045", "tm", "07:05:03.045"},
        {"date-time", "dt", ftDateTime, [&](TField& f) { f.SetAsDateTime(date + time); }, "dt",
         "2019-08-09 07:05:03.045", "dt", "2019-08-09 07:05:03.045"},
        {"float", "f", ftFloat, [](TField& f) { f.SetAsFloat(12.5); }, "f", "12.5", "f", "12.5"},
        {"not a number", "f", ftFloat, [](TField& f) { f.SetAsFloat(std::nan("")); }, "f", "NaN", "IFNULL(f,'<null>')",
         "<null>"},
        {"currency", "c", ftCurrency, [](TField& f) { f.SetAsCurrency(Currency::FromRaw(-1234567)); }, "c", "-123.4567",
         "c", "-123.4567"},
        {"bytes", "bt", ftBlob, [](TField& f) { f.SetAsString(std::string("\x00\xff'\\", 4)); }, "encode(bt,'hex')",
         "00ff275c", "LOWER(HEX(bt))", "00ff275c"},
    };
    int id = 0;
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        TADOTableScheme scheme("lit", "");
        scheme.Load(&connection);
        ASSERT_TRUE(scheme.Ready());
        auto ds = DataSet({{"id", ftInteger}, {c.column, c.type}});
        ds->Append();
        ds->FieldByName("id").SetAsInteger(id);
        if (c.set) c.set(ds->FieldByName(c.column));
        ds->Post();
        std::string sql, error;
        ASSERT_TRUE(scheme.BuildUpsertSQL(*ds, sql));
        EXPECT_TRUE(scheme.ExecUpsertSQL(sql, error)) << error << "\n" << sql;
        const bool pg = T().dialect == kDialectPostgreSQL;
        EXPECT_EQ(T().Rows(std::string("SELECT ") + (pg ? c.postgresRead : c.mysqlRead) +
                           " FROM lit WHERE id=" + std::to_string(id)),
                  std::vector<std::string>{pg ? c.postgres : c.mysql});
    }
    EXPECT_EQ(Count("lit"), id);
}

TEST_P(LivePublish, StatementsInsertUpdateKeepAKeyOnlyRowAndDelete) {
    Table("stm", "k1 int NOT NULL, k2 varchar(10) NOT NULL, a varchar(20) NOT NULL, b int NULL, PRIMARY KEY (k2, k1)");
    Table("ko", "k1 int NOT NULL, k2 varchar(10) NOT NULL, PRIMARY KEY (k1, k2)");
    TADOTableScheme stm("stm", ""), ko("ko", "");
    stm.Load(&connection);
    ko.Load(&connection);
    ASSERT_TRUE(stm.Ready());
    ASSERT_TRUE(ko.Ready());
    auto ds = DataSet({{"extra", ftString}, {"b", ftInteger}, {"a", ftString}, {"k1", ftInteger}, {"k2", ftString}});
    const auto put = [&](int k1, const char* k2, const char* a, int b) {
        ds->Append();
        ds->FieldByName("extra").SetAsString("not in the table");
        ds->FieldByName("k1").SetAsInteger(k1);
        ds->FieldByName("k2").SetAsString(k2);
        ds->FieldByName("a").SetAsString(a);
        ds->FieldByName("b").SetAsInteger(b);
        ds->Post();
    };
    const auto upsert = [&](TADOTableScheme& scheme) {
        std::string sql, error;
        ASSERT_TRUE(scheme.BuildUpsertSQL(*ds, sql));
        EXPECT_TRUE(scheme.ExecUpsertSQL(sql, error)) << error << "\n" << sql;
    };
    put(1, "z", "o'k", 7);
    upsert(stm);
    EXPECT_EQ(T().Rows("SELECT k1, k2, a, b FROM stm"), std::vector<std::string>{"1\tz\to'k\t7"});
    ds->Edit();
    ds->FieldByName("a").SetAsString("новое");
    ds->FieldByName("b").Clear();
    ds->Post();
    upsert(stm);
    EXPECT_EQ(T().Rows(std::string("SELECT k1, k2, a, ") + T().Type("coalesce", "IFNULL") + "(b, -1) FROM stm"),
              std::vector<std::string>{"1\tz\tновое\t-1"});
    // A key-only table keeps the one row, however often it comes.
    upsert(ko);
    upsert(ko);
    EXPECT_EQ(T().Rows("SELECT k1, k2 FROM ko"), std::vector<std::string>{"1\tz"});
    // Delete one, then every row of the dataset.
    std::string sql, error;
    ASSERT_TRUE(stm.BuildDeleteSQL(*ds, sql));
    EXPECT_TRUE(stm.ExecDeleteSQL(sql, error)) << error;
    EXPECT_EQ(Count("stm"), 0);
    put(2, "y", "b", 1);
    put(3, "x", "c", 2);
    for (ds->First(); !ds->Eof(); ds->Next()) upsert(stm);
    EXPECT_EQ(Count("stm"), 3);
    std::vector<std::string> list;
    ASSERT_TRUE(stm.BuildDeleteAllSQL(*ds, list));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(stm.ExecSQLList(list, error)) << error;
    EXPECT_EQ(Count("stm"), 0);
}

// Two rows of a reference list with the same list, group and change time and their own codes:
// the target keyed as the server keys the list (list and code), by its primary key or by a unique
// index named for the scheme, keeps both through a full publication, a row's change and the
// other row's deletion. The rows' identity is the target's key; their change time is no part of it.
// A unique index also takes a row without a code, which PostgreSQL's statements find again by its
// null.
struct ListKeyCase {
    const char* what;
    const char* key;       // the DDL that keys the table
    const char* keyIndex;  // the scheme's key index; empty: the primary key
};

TEST_P(LivePublish, TwoListRowsOfOneChangeTimeAreBothKeptByTheListsKey) {
    const bool pg = T().dialect == kDialectPostgreSQL;
    const std::string group = pg ? "\"group\"" : "`group`";
    const std::string columns = "spis varchar(4) NOT NULL, " + group +
                                " varchar(4), kod varchar(10), name varchar(80), vdat " +
                                T().Type("timestamp(3)", "datetime(3)");
    const ListKeyCase cases[] = {
        {"primary key", ", PRIMARY KEY (spis, kod)", ""},
        {"unique index", "); CREATE UNIQUE INDEX spislist_pk ON spislist (spis, kod", "spislist_pk"},
    };
    const TDateTime vdat = EncodeDate(2026, 12, 14) + EncodeTime(8, 13, 13, 0);
    for (const ListKeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Table("spislist", columns + c.key);
        TADOTableScheme scheme("spislist", c.keyIndex);
        scheme.Load(&connection);
        ASSERT_TRUE(scheme.Ready());
        auto ds = DataSet(
            {{"spis", ftString}, {"group", ftString}, {"kod", ftString}, {"name", ftString}, {"vdat", ftDateTime}});
        for (const auto& [kod, name] : {std::pair{"MSK", "Москва"}, std::pair{"SRT", "Саратовская область"}}) {
            ds->Append();
            ds->FieldByName("spis").SetAsString("REGZ");
            ds->FieldByName("group").SetAsString("ЦЕН");
            ds->FieldByName("kod").SetAsString(kod);
            ds->FieldByName("name").SetAsString(name);
            ds->FieldByName("vdat").SetAsDateTime(vdat);
            ds->Post();
        }
        const auto rows = [&] { return T().Rows("SELECT spis, " + group + ", kod, name FROM spislist ORDER BY kod"); };
        int count = 0;
        ASSERT_TRUE(scheme.PublishDataSet(ds.get(), true, count)) << connection.ErrorText();
        EXPECT_EQ(count, 2);
        EXPECT_EQ(rows(), (std::vector<std::string>{"REGZ\tЦЕН\tMSK\tМосква", "REGZ\tЦЕН\tSRT\tСаратовская область"}));

        // The second row changes its name: the first stays as it was.
        ASSERT_TRUE(ds->Locate("kod", Variant(std::string("SRT"))));
        ds->Edit();
        ds->FieldByName("name").SetAsString("Саратов");
        ds->Post();
        std::string sql, error;
        ASSERT_TRUE(scheme.BuildUpsertSQL(*ds, sql));
        EXPECT_TRUE(scheme.ExecUpsertSQL(sql, error)) << error << "\n" << sql;
        EXPECT_EQ(rows(), (std::vector<std::string>{"REGZ\tЦЕН\tMSK\tМосква", "REGZ\tЦЕН\tSRT\tСаратов"}));

        // The first row goes: the second stays.
        ASSERT_TRUE(ds->Locate("kod", Variant(std::string("MSK"))));
        ASSERT_TRUE(scheme.BuildDeleteSQL(*ds, sql));
        EXPECT_TRUE(scheme.ExecDeleteSQL(sql, error)) << error << "\n" << sql;
        EXPECT_EQ(rows(), std::vector<std::string>{"REGZ\tЦЕН\tSRT\tСаратов"});
        // MySQL's insert-or-update never meets a null in a unique index (nulls are distinct
        // there), so it adds such a row anew each time: only PostgreSQL's form finds it again.
        if (!*c.keyIndex || !pg) continue;

        // A unique index takes a row without a code: written, changed and deleted as one row.
        ds->Append();
        ds->FieldByName("spis").SetAsString("REGZ");
        ds->FieldByName("name").SetAsString("Без кода");
        ds->Post();
        const auto nameless = [&] { return T().Rows("SELECT name FROM spislist WHERE kod IS NULL"); };
        for (const char* name : {"Без кода", "Регион без кода"}) {
            ds->Edit();
            ds->FieldByName("name").SetAsString(name);
            ds->Post();
            ASSERT_TRUE(scheme.BuildUpsertSQL(*ds, sql));
            EXPECT_TRUE(scheme.ExecUpsertSQL(sql, error)) << error << "\n" << sql;
        }
        EXPECT_EQ(nameless(), std::vector<std::string>{"Регион без кода"});
        ASSERT_TRUE(scheme.BuildDeleteSQL(*ds, sql));
        EXPECT_TRUE(scheme.ExecDeleteSQL(sql, error)) << error << "\n" << sql;
        EXPECT_EQ(nameless(), std::vector<std::string>{});
        EXPECT_EQ(rows(), std::vector<std::string>{"REGZ\tЦЕН\tSRT\tСаратов"});
    }
}

struct LoadCase {
    const char* what;
    const char* table;
    const char* keyIndex;
    bool exists;
    bool ready;
    const char* postgresKey;
    const char* mysqlKey;
    std::vector<std::string> keys;
};

TEST_P(LivePublish, SchemesReadTablesKeysAndIndexes) {
    const bool pg = T().dialect == kDialectPostgreSQL;
    Table("pk2", "a varchar(5) NOT NULL, k2 int NOT NULL, k1 int NOT NULL, PRIMARY KEY (k1, k2)");
    Table("uq", std::string("id ") + T().Type("serial", "int AUTO_INCREMENT") +
                    " PRIMARY KEY, code varchar(10) NOT NULL, v int");
    ASSERT_TRUE(T().Sql("CREATE UNIQUE INDEX ux_code ON uq (code)"));
    Table("nokey", "a int, b int");
    // A catalog-qualified name: in MySQL the database, in PostgreSQL a schema named like it.
    ASSERT_TRUE(pg ? T().Sql("DROP SCHEMA IF EXISTS postgres CASCADE; CREATE SCHEMA postgres; CREATE TABLE "
                             "postgres.incat (id int PRIMARY KEY, v int)")
                   : T().Sql("DROP TABLE IF EXISTS incat; CREATE TABLE incat (id int PRIMARY KEY, v int)"));
    const std::string catalog = pg ? "postgres.incat" : "pub.incat";
    const std::vector<LoadCase> cases{
        {"primary key, in its order", "pk2", "", true, true, "pk2_pkey", "PRIMARY", {"k1", "k2"}},
        {"a named unique index", "uq", "ux_code", true, true, "ux_code", "ux_code", {"code"}},
        {"an index no index carries", "uq", "no_such_index", true, false, "", "", {}},
        {"no key", "nokey", "", true, false, "", "", {}},
        {"a missing table", "no_such_table", "", false, false, "", "", {}},
        {"a catalog prefix", catalog.c_str(), "", true, true, "incat_pkey", "PRIMARY", {"id"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TADOTableScheme scheme(c.table, c.keyIndex);
        scheme.Load(&connection);
        EXPECT_EQ(scheme.Exists(), c.exists);
        EXPECT_EQ(scheme.Ready(), c.ready);
        EXPECT_EQ(scheme.KeyName(), pg ? c.postgresKey : c.mysqlKey);
        std::vector<std::string> keys;
        for (const TSchemeColumn& k : scheme.Layout()->keys) keys.push_back(k.name);
        EXPECT_EQ(keys, c.keys);
    }
    // The prefixed table is written under its prefix.
    TADOTableScheme prefixed(catalog, "");
    prefixed.Load(&connection);
    auto ds = DataSet({{"id", ftInteger}, {"v", ftInteger}});
    ds->Append();
    ds->FieldByName("id").SetAsInteger(1);
    ds->FieldByName("v").SetAsInteger(2);
    ds->Post();
    std::string sql, error;
    ASSERT_TRUE(prefixed.BuildUpsertSQL(*ds, sql));
    EXPECT_NE(sql.find(" INSERT INTO " + catalog + " "), std::string::npos) << sql;
    EXPECT_TRUE(prefixed.ExecUpsertSQL(sql, error)) << error;
    EXPECT_EQ(T().Rows(pg ? "SELECT v FROM postgres.incat" : "SELECT v FROM incat"), std::vector<std::string>{"2"});
}

TEST_P(LivePublish, AFailingBatchRollsTheWholeTableBackAndAnEmptyClearEmptiesIt) {
    const bool pg = T().dialect == kDialectPostgreSQL;
    ASSERT_NO_FATAL_FAILURE(BigRefusingRow700());
    auto ds = DataSet({{"k", ftInteger}, {"v", ftString}});
    for (int k = 0; k < 1001; ++k) {
        ds->Append();
        ds->FieldByName("k").SetAsInteger(k);
        ds->FieldByName("v").SetAsString("r" + std::to_string(k));
        ds->Post();
    }
    TADOTableScheme scheme("big", "");
    scheme.Load(&connection);
    ASSERT_TRUE(scheme.Ready());
    int rows = 0;
    EXPECT_FALSE(scheme.PublishDataSet(ds.get(), false, rows));
    EXPECT_EQ(rows, 1001);
    EXPECT_EQ(Count("big"), 3);
    ASSERT_TRUE(T().Sql("DROP TRIGGER big_700" + std::string(pg ? " ON big" : "")));
    EXPECT_TRUE(scheme.PublishDataSet(ds.get(), false, rows)) << connection.ErrorText();
    EXPECT_EQ(Count("big"), 1004);
    EXPECT_TRUE(scheme.PublishDataSet(ds.get(), true, rows));
    EXPECT_EQ(Count("big"), 1001);
    auto empty = DataSet({{"k", ftInteger}, {"v", ftString}});
    EXPECT_TRUE(scheme.PublishDataSet(empty.get(), true, rows));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(Count("big"), 0);
    // A dataset without the key column clears nothing.
    ASSERT_TRUE(T().Sql("INSERT INTO big VALUES (1,'a')"));
    auto keyless = DataSet({{"v", ftString}});
    if (!pg) GTEST_SKIP() << "MySQL writes a row without its key column";
    EXPECT_FALSE(scheme.PublishDataSet(keyless.get(), true, rows));
    EXPECT_EQ(Count("big"), 1);
}

// A MySQL table whose engine has no transactions is told once under "error" (a failed publication
// into it cannot be rolled back), however often its scheme loads; one with transactions, and
// PostgreSQL's, say nothing.
TEST_P(LivePublish, ATableWithoutTransactionsIsToldOnce) {
    const bool pg = T().dialect == kDialectPostgreSQL;
    ASSERT_TRUE(T().Sql(std::string("DROP TABLE IF EXISTS plain; CREATE TABLE plain (k int PRIMARY KEY, v int)") +
                        (pg ? "" : " ENGINE=MyISAM")));
    Table("safe", "k int PRIMARY KEY, v int");
    const std::size_t mark = log.Size();
    TADOTableScheme plain("plain", "");
    plain.Load(&connection);
    plain.Load(&connection);
    TADOTableScheme safe("safe", "");
    safe.Load(&connection);
    ASSERT_TRUE(plain.Ready() && safe.Ready());
    EXPECT_EQ(log.Containing("error|Таблица plain хранится без транзакций", mark), pg ? 0 : 1) << log.Dump();
    EXPECT_EQ(log.Containing("Таблица safe хранится без транзакций", mark), 0);
}

// A full publication of 10^5 rows: all of them arrive, and its rows per second are printed
// beside those of the same rows sent over the same connection as bare multi-row INSERTs of 500
// rows each in one transaction (no key test, no update: the least a publication could cost).
TEST_P(LivePublish, AFullPublicationOfATenthOfAMillionRowsArrivesWhole) {
    constexpr int kRows = 100000;
    const std::string columns = std::string("k int PRIMARY KEY, name varchar(40) NOT NULL, price numeric(19,4), ") +
                                "at " + T().Type("timestamp(3)", "datetime(3)");
    Table("tenth", columns);
    Table("tenth_bare", columns);
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("k", ftInteger);
    ds->FieldDefs().Add("name", ftString, 40);
    ds->FieldDefs().Add("price", ftCurrency);
    ds->FieldDefs().Add("at", ftDateTime);
    ds->CreateDataSet();
    ds->SetLogChanges(false);
    const TDateTime day = EncodeDate(2026, 12, 14);
    for (int k = 0; k < kRows; ++k) {
        ds->Append();
        ds->Fields(0).SetAsInteger(k);
        ds->Fields(1).SetAsString("Пшеница 3 кл. " + std::to_string(k % 977));
        ds->Fields(2).SetAsCurrency(Currency::FromRaw(std::int64_t(k) * 12345));
        ds->Fields(3).SetAsDateTime(day + k / 86400.0);
        ds->Post();
    }
    TADOTableScheme scheme("tenth", "");
    scheme.Load(&connection);
    ASSERT_TRUE(scheme.Ready());
    int rows = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(scheme.PublishDataSet(ds.get(), true, rows)) << connection.ErrorText();
    const double published = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(rows, kRows);
    EXPECT_EQ(Count("tenth"), kRows);

    std::vector<std::string> batches;
    std::string batch;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        batch += batch.empty() ? "INSERT INTO tenth_bare VALUES " : ",";
        batch += "(" + ds->Fields(0).AsString() + ",'" + ds->Fields(1).AsString() + "'," +
                 std::to_string(ds->Fields(2).AsCurrency().raw) + "/10000.0,'" +
                 FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", ds->Fields(3).AsDateTime()) + "')";
        if (ds->RecNo() % 500 == 0) batches.push_back(std::move(batch)), batch.clear();
    }
    if (!batch.empty()) batches.push_back(std::move(batch));
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(connection.BeginTransaction());
    bool ok = true;
    for (const std::string& b : batches) ok = ok && connection.Execute(b);
    connection.EndTransaction(ok);
    const double bare = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    ASSERT_TRUE(ok) << connection.ErrorText();
    EXPECT_EQ(Count("tenth_bare"), kRows);
    std::printf("%s: full publication of %d rows %.0f rows/s, bare multi-row INSERTs %.0f rows/s, ratio %.2f\n",
                T().name, kRows, kRows / published, kRows / bare, published / bare);
}

TEST_P(LivePublish, TransactionsAndErrorTexts) {
    T__ADOCommand unbound;
    EXPECT_EQ(unbound.Dialect(), 0);
    EXPECT_FALSE(unbound.BeginTransaction());
    Table("tx", "k int PRIMARY KEY");
    ASSERT_TRUE(connection.BeginTransaction());
    ASSERT_TRUE(connection.Execute("INSERT INTO tx VALUES (1)"));
    connection.EndTransaction(false);
    EXPECT_EQ(Count("tx"), 0);
    ASSERT_TRUE(connection.BeginTransaction());
    ASSERT_TRUE(connection.Execute("INSERT INTO tx VALUES (2)"));
    connection.EndTransaction(true);
    EXPECT_EQ(Count("tx"), 1);
    connection.ClearErrors();
    EXPECT_FALSE(connection.Execute("INSERT INTO no_such_table VALUES (1)"));
    ASSERT_FALSE(connection.NoErrors());
    const std::string text = connection.ErrorText();
    EXPECT_NE(text.find("no_such_table"), std::string::npos) << text;
    EXPECT_EQ(connection.ErrorTextExcept(text), "");
    EXPECT_FALSE(connection.Execute("SELECT * FROM no_such_table_2"));
    EXPECT_EQ(connection.ErrorText().find(text + "\r\n•••\r\n"), 0u) << connection.ErrorText();
    const std::string except = connection.ErrorTextExcept(AnsiUpperCase(text));
    EXPECT_EQ(except.find(text), std::string::npos) << except;
    EXPECT_NE(except.find("no_such_table_2"), std::string::npos) << except;
}

// The publishing settings of a publisher on target in dir: publishing on, these tables published.
std::string PublisherSettings(const Target& target, const testsupport::TempDir& dir,
                              const std::vector<std::string>& tables) {
    const std::string ini = dir.file("torgclient.SQL.INI");
    T__DBConnData file(ini);
    static_cast<T__DBConnBaseData&>(file) = target.Data();
    EXPECT_TRUE(file.Save());
    TSDS_MemIniFile settings(ini);
    settings.WriteString("Params", "Active", "1");
    for (const std::string& table : tables) settings.WriteString("Tables", table + ":", "1");
    EXPECT_TRUE(settings.UpdateFile());
    return ini;
}

// The process's store while it lives, with its system group's description tables.
class StoreForTest {
public:
    StoreForTest() {
        xran_create(events_.Callback(), [](const std::string&, const std::string&) { return true; });
        tuz_database_xran()->systemWservis = "SYS";
        tuz_database_xran()->AddTable(dt);
        tuz_database_xran()->AddTable(di);
    }
    ~StoreForTest() { xran_free(); }
    StoreForTest(const StoreForTest&) = delete;
    StoreForTest& operator=(const StoreForTest&) = delete;
    Ttuz_database_xran& operator*() const { return *tuz_database_xran(); }

    const std::shared_ptr<Td_table_description> dt = DescTablesTable();
    const std::shared_ptr<Td_table_description> di = DescIndexesTable();

private:
    RecordedEvents events_;
};

// Records the catch-up messages the publisher's thread posts.
class CatchUp : public MessageTarget {
public:
    CatchUp() { CreateHandle(); }
    ~CatchUp() override { DestroyHandle(); }
    int asked = 0;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override {
        if (msg == WM_APP_PUBLISH_TABLES && wParam == 0 && lParam == 0) ++asked;
        return 0;
    }
};

TEST_P(LivePublish, RowsGoThroughThePublishersThreadAndComeBackAfterAnOutage) {
    Table("pubrows", "k int PRIMARY KEY, v varchar(20) NOT NULL");
    testsupport::TempDir dir;
    ManualClock clock;
    TTCSQLData publisher(PublisherSettings(T(), dir, {"pubrows"}));
    ASSERT_TRUE(publisher.Active);
    CatchUp catchUp;
    publisher.SetCatchUpTarget(catchUp.Handle());
    publisher.Connect(false);
    ASSERT_TRUE(publisher.IsConnected());
    ASSERT_TRUE(publisher.FindScheme(false, "pubrows")->Ready());
    auto ds = DataSet({{"k", ftInteger}, {"v", ftString}});
    const auto put = [&](int k, const char* v) {
        ds->Locate("k", {Variant(k)}) ? ds->Edit() : ds->Append();
        ds->FieldByName("k").SetAsInteger(k);
        ds->FieldByName("v").SetAsString(v);
        return PublishPostData("pubrows", *ds, "pubrows");
    };
    EXPECT_TRUE(put(1, "a"));
    EXPECT_TRUE(put(2, "b"));
    EXPECT_TRUE(put(1, "c"));
    ASSERT_TRUE(ds->Locate("k", {Variant(2)}));
    EXPECT_EQ(PublishDeleteData("pubrows", *ds, false, "pubrows"), 1);
    publisher.WaitIdle();
    EXPECT_EQ(T().Rows("SELECT k, v FROM pubrows"), std::vector<std::string>{"1\tc"});
    EXPECT_EQ(publisher.DroppedStatements(), 0);

    // The database goes away: the rows still change here, nothing waits, and no attempt is made
    // before the back-off has passed.
    publisher.Disconnect();
    const int attempts = publisher.ConnectAttempts;
    EXPECT_TRUE(put(3, "d"));
    publisher.WaitIdle();
    EXPECT_EQ(publisher.DroppedStatements(), 1);
    EXPECT_EQ(publisher.ConnectAttempts, attempts);
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(log.Containing("error|Публикация строк таблицы pubrows: не записано 1"), 1) << log.Dump();
    clock.Advance(std::chrono::milliseconds(TTCSQLData::kConnectBackoffMs) + 1s);
    EXPECT_TRUE(put(4, "e"));
    publisher.WaitIdle();
    EXPECT_EQ(publisher.ConnectAttempts, attempts + 1);
    EXPECT_TRUE(publisher.IsConnected());
    ASSERT_TRUE(pumpFor(60000, [&] { return catchUp.asked == 1; }));
    // Failures within the minute are counted, not logged again.
    EXPECT_EQ(log.Containing("error|Публикация строк таблицы pubrows"), 1) << log.Dump();
    EXPECT_TRUE(put(5, "f"));
    publisher.WaitIdle();
    EXPECT_EQ(T().Rows("SELECT k, v FROM pubrows ORDER BY k"), (std::vector<std::string>{"1\tc", "5\tf"}));
}

// The replica's rows of a stored table and a target's rows, each "k<tab>v" in key order.
std::vector<std::string> ReplicaRows(Td_table_description& t) {
    std::vector<std::string> rows;
    TClientDataSet& ds = *t.get_dataset();
    for (ds.First(); !ds.Eof(); ds.Next())
        rows.push_back(ds.FieldByName("k").AsString() + "\t" + ds.FieldByName("v").AsString());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A reload of a published table in use, through the store's own path of the server's parts:
// the copy keeps its rows while the reload's parts come, and at its end gets only what the
// reload changed (the vanished row deleted, the changed and the new row written), after which it
// equals the replica. With publishing off the reload sends nothing.
TEST_P(LivePublish, AReloadOfATableInUseSendsOnlyTheRowsItChanged) {
    Table("pubreload", "k int PRIMARY KEY, v varchar(10) NOT NULL");
    testsupport::TempDir dir;
    TTCSQLData publisher(PublisherSettings(T(), dir, {"pubreload"}));
    publisher.Connect(false);
    ASSERT_TRUE(publisher.IsConnected());
    StoreForTest store;
    const auto t = std::make_shared<Td_table_description>("pubreload", "S", "W");
    t->tip_xran = 1;
    (*store).AddTable(t);
    AddRow(*store.dt->memoryTable,
           {"S", "pubreload", "Таблица", "u", "vdat", "d", 8, true, false, false, false, false, false});
    AddRow(*store.di->memoryTable, {"S", "pubreload", "pubreload_k", "k", "Ключ", "p", 0, true, true});
    // One "tabl"/"sen1" part of the server's for the table.
    const auto part = [&](const char* status, bool isNew, const std::vector<std::pair<int, const char*>>& rows) {
        auto ds = NewDataSet({{"k", ftInteger}, {"v", ftString, 10}, {"vdat", ftDateTime}});
        for (const auto& [k, v] : rows) AddRow(*ds, {k, v, EncodeDate(2026, 12, 1)});
        std::string packet;
        const std::string soprov = std::string(status) + ";pubreload;W;" + (isNew ? "new" : "");
        ASSERT_EQ(uds_packet_write(2, soprov, ds.get(), packet), UDS_OK);
        TTCP_message factory;
        PMessageRecord record = factory.create_message3_from_array(
            "tabl", "sen1", static_cast<std::int32_t>(packet.size()), packet.data(), "W", "APSERV");
        ASSERT_TRUE(d_cl_obrab_message(record.get(), 1, false));
    };
    const auto target = [&] { return T().Rows("SELECT k, v FROM pubreload ORDER BY k"); };

    // The first load reaches the copy by a full publication: here it is written as one would.
    part("3", true, {{1, "a"}, {2, "b"}, {3, "c"}});
    ASSERT_EQ(t->state.load(), TTableState::Active);
    ASSERT_TRUE(T().Sql("INSERT INTO pubreload VALUES (1,'a'),(2,'b'),(3,'c')"));
    const std::vector<std::string> before{"1\ta", "2\tb", "3\tc"};
    ASSERT_EQ(target(), before);

    std::int64_t deletions = publisher.QueuedDeletions(), upserts = publisher.QueuedUpserts();
    part("1", true, {{1, "a"}, {2, "x"}});
    publisher.WaitIdle();
    EXPECT_EQ(target(), before);
    part("3", false, {{4, "d"}});
    publisher.WaitIdle();
    EXPECT_EQ(ReplicaRows(*t), (std::vector<std::string>{"1\ta", "2\tx", "4\td"}));
    EXPECT_EQ(target(), ReplicaRows(*t));
    EXPECT_EQ(publisher.QueuedDeletions() - deletions, 1);
    EXPECT_EQ(publisher.QueuedUpserts() - upserts, 2);
    EXPECT_EQ(publisher.FailedStatements(), 0);

    // A reload that changes nothing sends nothing.
    deletions = publisher.QueuedDeletions(), upserts = publisher.QueuedUpserts();
    part("3", true, {{4, "d"}, {2, "x"}, {1, "a"}});
    publisher.WaitIdle();
    EXPECT_EQ(publisher.QueuedDeletions() - deletions, 0);
    EXPECT_EQ(publisher.QueuedUpserts() - upserts, 0);
    EXPECT_EQ(target(), ReplicaRows(*t));

    // Publishing off: the reload goes the plain way, and the copy keeps its rows.
    publisher.Active = false;
    part("3", true, {{5, "e"}});
    publisher.WaitIdle();
    EXPECT_EQ(publisher.QueuedDeletions() - deletions, 0);
    EXPECT_EQ(publisher.QueuedUpserts() - upserts, 0);
    EXPECT_EQ(ReplicaRows(*t), std::vector<std::string>{"5\te"});
    EXPECT_EQ(target(), (std::vector<std::string>{"1\ta", "2\tx", "4\td"}));
}

// The full publication's lines: a table whose second batch fails (a trigger refuses row 700) is
// rolled back whole, keeps its earlier rows and ends its line with the dash and its rows; the
// other table is still published. Once the trigger went, the next publication writes all rows.
TEST_P(LivePublish, AFullPublicationLogsEachTableAndAFailingOneKeepsItsRows) {
    const bool pg = T().dialect == kDialectPostgreSQL;
    ASSERT_NO_FATAL_FAILURE(BigRefusingRow700());
    Table("small", "k int PRIMARY KEY, v varchar(20) NOT NULL");
    testsupport::TempDir dir;
    TTCSQLData publisher(PublisherSettings(T(), dir, {"big", "small"}));
    StoreForTest store;
    // The tables of the current trading system (none chosen: its code stands for its group).
    const auto table = [&](const char* name, int rows) {
        auto t = MemoryTable(name, {{"k", ftInteger}, {"v", ftString, 20}}, cur_torg_system_get());
        for (int k = 0; k < rows; ++k) AddRow(*t->memoryTable, {k, "r" + std::to_string(k)});
        ActivateWithKey(*t, "k");
        (*store).AddTable(t);
    };
    table("big", 1001);
    table("small", 2);
    const std::string key = pg ? "big_pkey" : "PRIMARY", smallKey = pg ? "small_pkey" : "PRIMARY";
    const std::size_t mark = log.Size();
    publisher.PublishTables(false, false, false);
    EXPECT_EQ(log.Containing("error|Публикация таблицы big (PK:" + key + ") (+DELETE) –/1001", mark), 1) << log.Dump();
    EXPECT_EQ(log.Containing("|Публикация таблицы small (PK:" + smallKey + ") (+DELETE) +/2", mark), 1);
    EXPECT_EQ(log.Containing("Время публикации таблиц =", mark), 1);
    EXPECT_EQ(Count("big"), 3);
    EXPECT_EQ(Count("small"), 2);
    ASSERT_TRUE(T().Sql("DROP TRIGGER big_700" + std::string(pg ? " ON big" : "")));
    const std::size_t again = log.Size();
    publisher.PublishTables(false, false, false);
    EXPECT_EQ(log.Containing("|Публикация таблицы big (PK:" + key + ") (+DELETE) +/1001", again), 1) << log.Dump();
    EXPECT_EQ(Count("big"), 1001);
    EXPECT_EQ(publisher.PublicationsDone, 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, LivePublish, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection whose driver's name tells no dialect, or tells Oracle's, opens and its scheme
// loads, but no statement is built for it and a publication writes nothing.
TEST(LiveUnwrittenDialects, SchemesLoadButPublishNothing) {
    testsupport::CoreApp();
    ASSERT_TRUE(TheServers().started) << TheServers().error;
    const Target& postgres = kTargets[0];
    ASSERT_TRUE(postgres.Sql("DROP TABLE IF EXISTS unwritten; CREATE TABLE unwritten (k int PRIMARY KEY, v int)"));
    const struct {
        const char* driver;
        std::uint8_t dialect;
    } cases[] = {{dbservers::kNoDialectDriver, kDialectNone}, {dbservers::kOracleDriver, kDialectOracle}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        T__DBConnData data = postgres.Data();
        data.Provider = c.driver;
        // The string of these dialects names no port: the driver takes it among the extras.
        data.Extras = "PORT=" + std::to_string(TheServers().postgres.Port()) + ";";
        T__ADOConnection connection;
        connection.SetConnParams(data);
        EXPECT_EQ(connection.Dialect(), c.dialect);
        connection.SetODBCConnection(dbservers::kPassword);
        ASSERT_TRUE(connection.OpenClean()) << connection.ErrorText();
        TADOTableScheme scheme("unwritten", "");
        scheme.Load(&connection);
        EXPECT_TRUE(scheme.Exists());
        EXPECT_TRUE(scheme.Ready());
        auto ds = DataSet({{"k", ftInteger}, {"v", ftInteger}});
        ds->Append();
        ds->FieldByName("k").SetAsInteger(1);
        ds->FieldByName("v").SetAsInteger(2);
        ds->Post();
        std::string sql;
        EXPECT_FALSE(scheme.BuildUpsertSQL(*ds, sql));
        EXPECT_FALSE(scheme.BuildDeleteSQL(*ds, sql));
        int rows = -1;
        EXPECT_FALSE(scheme.PublishDataSet(ds.get(), true, rows));
        EXPECT_EQ(rows, 0);
    }
    EXPECT_EQ(postgres.Rows("SELECT COUNT(*) FROM unwritten"), std::vector<std::string>{"0"});
}

struct CancelCase {
    const char* what;
    std::function<void(TClientDataSet&)> start;
    int rows;
    const char* value;
};

TEST(RowRoutines, CancelIfEditingAnswersTrueWhenNothingIsPendingAfterwards) {
    const std::vector<CancelCase> cases{
        {"nothing pending", [](TClientDataSet&) {}, 1, "kept"},
        {"an edit",
         [](TClientDataSet& ds) {
             ds.Edit();
             ds.FieldByName("v").SetAsString("changed");
         },
         1, "kept"},
        {"an insert",
         [](TClientDataSet& ds) {
             ds.Append();
             ds.FieldByName("v").SetAsString("new");
         },
         1, "kept"},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto ds = DataSet({{"v", ftString}});
        ds->Append();
        ds->FieldByName("v").SetAsString("kept");
        ds->Post();
        c.start(*ds);
        EXPECT_TRUE(CancelIfEditing(*ds));
        EXPECT_EQ(ds->State(), dsBrowse);
        EXPECT_EQ(ds->RecordCount(), c.rows);
        ds->First();
        EXPECT_EQ(ds->FieldByName("v").AsString(), c.value);
    }
}

}  // namespace
