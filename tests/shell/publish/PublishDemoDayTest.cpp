// The table publication on the demo day, end to end: the demo trader's terminal logged on to the
// test server, which plays the day's market on its manual clock, publishes into PostgreSQL and
// MariaDB started for the program's tests. A full publication makes the default tables in the database
// equal to the replica (the clearing markers and the counts in its log lines); the market's quote
// changes, deals and quote deletions then reach the database row by row. With publishing off nothing connects until the
// monitor's forced publication, which disconnects after it.
//
// The target tables are made from the replica's own columns, keyed as the database's owner would
// key them; the comparison reads every column back with the server's client.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "export/TTCSQLData.h"
#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/TracedCriticalSection.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/monitor/Tfor_main.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/export/DatabaseServers.h"
#include "tests/shell/main/DemoDayTerminal.h"

namespace {

constexpr int kHungMs = 180000;     // only ends a hung test
constexpr int kLookAgainMs = 1000;  // a database compared unequal is read again after this at the latest
const char* const kGroup = "TORG_COM/MAIN";
const char* const kTimeLine = "Время публикации таблиц =";

// The default published tables the demo day's replica holds, with the key the database gives
// them. The best quotes are keyed by their side: the replica's price in its key only orders them.
// The reference lists are keyed as the server keys them, by list and code, through a unique
// index that the publication is told of: the day's lists hold a row without a code, which a
// primary key refuses, and rows of one list, group and change time, which only the code tells
// apart.
struct Published {
    const char* table;
    std::vector<const char*> key;
    const char* keyIndex = "";  // a unique index as the key; empty: the primary key
};
const Published kPublished[] = {
    {"sys_tab_spis30", {"spis", "kod"}, "sys_tab_spis30_pk"},
    {"tor_tab_share", {"session", "share"}},
    {"tor_tab_cotir", {"zav"}},
    {"tor_tab_cotir_best", {"session", "share", "tip_op"}},
    {"tor_tab_sdel_all", {"sdel"}},
    {"tor_tab_cen_day", {"kod"}},
    {"tor_tab_index", {"istoch", "dat", "tip", "tip_v"}},
    {"tor_tab_index_cgroup", {"kod"}},
};

// A database server of the program's tests, started by the first test that publishes into it and
// stopped with the program (servers running as another user do not get the signal a dying parent
// sends): starting one costs seconds, and each test makes its tables afresh. A test that stops
// its server has one of its own (Instance 1), so that no other test meets a server it stopped.
template <class Server, int Instance>
struct Shared {
    Server server;
    std::string error;
};
template <class Server, int Instance>
Shared<Server, Instance>& TheServer() {
    static const std::unique_ptr<Shared<Server, Instance>> shared = [] {
        auto s = std::make_unique<Shared<Server, Instance>>();
        if (!s->server.Start()) s->error = s->server.Failure();
        return s;
    }();
    return *shared;
}

// One database as the test uses it.
struct Target {
    const char* name;
    bool postgres;
    bool own = false;  // the test stops and starts its server: one of its own

    dbservers::Postgres& Pg() const {
        return own ? TheServer<dbservers::Postgres, 1>().server : TheServer<dbservers::Postgres, 0>().server;
    }
    // Why the server did not start (it starts here when no test has started it); empty when it runs.
    const std::string& Error() const {
        return postgres ? own ? TheServer<dbservers::Postgres, 1>().error : TheServer<dbservers::Postgres, 0>().error
                        : TheServer<dbservers::MariaDB, 0>().error;
    }
    bool Sql(const std::string& sql) const {
        return postgres ? Pg().Sql(sql) : TheServer<dbservers::MariaDB, 0>().server.Sql("USE pub; " + sql);
    }
    std::vector<std::string> Rows(const std::string& sql) const {
        const auto rows = postgres ? Pg().Rows(sql) : TheServer<dbservers::MariaDB, 0>().server.Rows(sql);
        return rows ? *rows : std::vector<std::string>{"<запрос не выполнен: " + sql + ">"};
    }
    std::string KeyName(const Published& p) const {
        return *p.keyIndex ? p.keyIndex : postgres ? std::string(p.table) + "_pkey" : "PRIMARY";
    }
    // The settings file of the program's publisher: this database, publishing on or off.
    void WriteSettings(bool active, bool clearOnFirst) const {
        ASSERT_TRUE(Error().empty()) << Error();
        const std::string ini = GetSqlIniName();
        T__DBConnData data(ini);
        data.Provider = postgres ? "{PostgreSQL Unicode}" : "{MariaDB Unicode}";
        data.Server = "127.0.0.1";
        data.Port = postgres ? Pg().Port() : TheServer<dbservers::MariaDB, 0>().server.Port();
        data.Database = postgres ? "postgres" : "pub";
        data.Username = dbservers::kUser;
        data.UserPass = dbservers::kPassword;
        data.UserPassKind = '?';
        ASSERT_TRUE(data.Save());
        TSDS_MemIniFile settings(ini);
        settings.WriteString("Params", "Active", active ? "1" : "0");
        settings.WriteString("Params", "Cursor", "0");
        settings.WriteString("Params", "ClearOnFirstPublish", clearOnFirst ? "1" : "0");
        for (const Published& p : kPublished)
            settings.WriteString("Tables", std::string(p.table) + ":" + p.keyIndex, "1");
        ASSERT_TRUE(settings.UpdateFile());
    }
};
const Target kPostgres{"PostgreSQL", true};
const Target kMariaDB{"MariaDB", false};
// PostgreSQL of the test that stops it.
const Target kStoppedPostgres{"PostgreSQL", true, true};

std::shared_ptr<Td_table_description> ReplicaTable(const std::string& table) {
    Ttuz_database_xran* store = tuz_database_xran();
    return store ? store->find_table(table, kGroup) : nullptr;
}

bool ReplicaReady() {
    for (const Published& p : kPublished) {
        const std::shared_ptr<Td_table_description> t = ReplicaTable(p.table);
        if (!t || t->state.load() != TTableState::Active || !t->has_dataset()) return false;
    }
    return true;
}

// A name in the dialect's quotes: the reference list has a column named "group".
std::string Quoted(const std::string& name, bool pg) { return pg ? '"' + name + '"' : '`' + name + '`'; }

bool Numeric(TFieldType type) { return type == ftFloat || type == ftCurrency || type == ftBCD; }

std::string ColumnType(const TField& f, bool pg) {
    switch (f.DataType()) {
        case ftString:
        case ftWideString: return "varchar(" + std::to_string(std::max(f.Size(), 1)) + ")";
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc: return "int";
        case ftLargeint: return "bigint";
        case ftBoolean: return "boolean";
        case ftFloat: return pg ? "double precision" : "double";
        case ftCurrency:
        case ftBCD: return "numeric(19,4)";
        case ftDate: return "date";
        case ftTime: return "time(3)";
        case ftDateTime: return pg ? "timestamp(3)" : "datetime(3)";
        case ftBlob: return pg ? "bytea" : "longblob";
        default: return pg ? "text" : "longtext";
    }
}

// A column read back as the replica's value is written below; a null reads as nothing.
std::string ReadBack(const TField& f, bool pg) {
    const std::string c = Quoted(f.FieldName(), pg);
    const auto text = [&](const std::string& e) {
        return pg ? "coalesce((" + e + ")::text,'')" : "IFNULL(" + e + ",'')";
    };
    switch (f.DataType()) {
        case ftBoolean: return pg ? text(c + "::int") : text(c);
        case ftDate: return pg ? text("to_char(" + c + ",'YYYY-MM-DD')") : text("DATE_FORMAT(" + c + ",'%Y-%m-%d')");
        case ftTime:
            return pg ? text("to_char(" + c + ",'HH24:MI:SS.MS')")
                      : text("LEFT(TIME_FORMAT(" + c + ",'%H:%i:%s.%f'),12)");
        case ftDateTime:
            return pg ? text("to_char(" + c + ",'YYYY-MM-DD HH24:MI:SS.MS')")
                      : text("LEFT(DATE_FORMAT(" + c + ",'%Y-%m-%d %H:%i:%s.%f'),23)");
        case ftBlob: return pg ? text("encode(" + c + ",'hex')") : text("LOWER(HEX(" + c + "))");
        default: return text(c);
    }
}

std::string FourPlaces(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string Trimmed(const std::string& s) {
    const std::size_t from = s.find_first_not_of(' ');
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(' ') - from + 1);
}

std::string ReplicaValue(const TField& f) {
    if (f.IsNull()) return "";
    switch (f.DataType()) {
        case ftBoolean: return f.AsBoolean() ? "1" : "0";
        case ftFloat:
        case ftCurrency:
        case ftBCD: return FourPlaces(f.AsFloat());
        case ftDate: return FormatDateTime("yyyy-mm-dd", f.AsDateTime());
        case ftTime: return FormatDateTime("hh:nn:ss.zzz", f.AsDateTime());
        case ftDateTime: return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", f.AsDateTime());
        case ftBlob: {
            static const char* const kHex = "0123456789abcdef";
            std::string hex;
            for (const unsigned char b : f.AsString()) hex += std::string{kHex[b >> 4], kHex[b & 15]};
            return hex;
        }
        default: return Trimmed(f.AsString());
    }
}

// A table's columns as the replica holds them, read under the table's lock.
struct Columns {
    std::vector<std::string> names, types, readBack;
    std::vector<bool> numeric;
};
Columns ColumnsOf(const std::string& table, bool pg) {
    Columns columns;
    const std::shared_ptr<Td_table_description> t = ReplicaTable(table);
    T_CS_Guard hold(t->tableLock);  // the handlers change the table meanwhile
    TClientDataSet& ds = *t->get_dataset();
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TField& f = ds.Fields(i);
        columns.names.push_back(Quoted(f.FieldName(), pg));
        columns.types.push_back(ColumnType(f, pg));
        columns.readBack.push_back(ReadBack(f, pg));
        columns.numeric.push_back(Numeric(f.DataType()));
    }
    return columns;
}

// The replica's rows of a table, each its values joined by a tab, sorted.
std::vector<std::string> ReplicaRows(const std::string& table) {
    std::vector<std::string> rows;
    const std::shared_ptr<Td_table_description> t = ReplicaTable(table);
    T_CS_Guard hold(t->tableLock);  // the handlers change the table meanwhile
    TClientDataSet clone;
    clone.CloneCursor(*t->get_dataset(), true, false);
    for (clone.First(); !clone.Eof(); clone.Next()) {
        std::string row;
        for (int i = 0; i < clone.FieldCount(); ++i) row += (i ? "\t" : "") + ReplicaValue(clone.Fields(i));
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The database's rows of a table in the same form.
std::vector<std::string> DatabaseRows(const Target& target, const std::string& table, const Columns& columns) {
    std::string select;
    for (std::size_t i = 0; i < columns.names.size(); ++i) select += (i ? ", " : "") + columns.readBack[i];
    std::vector<std::string> rows = target.Rows("SELECT " + select + " FROM " + table);
    for (std::string& row : rows) {
        std::string normal;
        std::size_t from = 0;
        for (std::size_t i = 0; i < columns.names.size(); ++i) {
            const std::size_t end = row.find('\t', from);
            std::string value = row.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (columns.numeric[i] && !value.empty()) value = FourPlaces(std::strtod(value.c_str(), nullptr));
            normal += (i ? "\t" : "") + value;
            from = end == std::string::npos ? row.size() : end + 1;
        }
        row = normal;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::set<std::string> Column(const std::string& table, const std::string& field) {
    std::set<std::string> values;
    const std::shared_ptr<Td_table_description> t = ReplicaTable(table);
    T_CS_Guard hold(t->tableLock);  // the handlers change the table meanwhile
    TClientDataSet clone;
    clone.CloneCursor(*t->get_dataset(), true, false);
    for (clone.First(); !clone.Eof(); clone.Next()) values.insert(clone.FieldByName(field).AsString());
    return values;
}

class PublishDemoDay : public demoday::Fixture {
protected:
    // The day opens a minute after the server starts: the terminal logs on before the market.
    void SetUp() override {
        model.Load("demo-day/model.list");
        day.emplace(model, appserver::ReadDayPlan("demo-day/day.plan"), appserver::DayMarket{},
                    dayClock.now() + std::chrono::minutes(1), appserver::DateTimeMs("2026-12-14 10:00:00"));
        server.PlayDay(*day, dayClock);
        demoday::Fixture::SetUp();
    }
    void TearDown() override {
        server.Stop();  // the server's thread steps the day until it stops
        demoday::Fixture::TearDown();
    }

    // The terminal started and its replica loaded; the target tables made afresh from it.
    void Start(demoday::Terminal& terminal, const Target& target) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        ASSERT_TRUE(pumpFor(kHungMs, ReplicaReady)) << terminal.log.Dump();
        for (const Published& p : kPublished) {
            const Columns columns = ColumnsOf(p.table, target.postgres);
            std::string ddl, key;
            for (std::size_t i = 0; i < columns.names.size(); ++i)
                ddl += columns.names[i] + " " + columns.types[i] + ", ";
            for (const char* k : p.key) key += (key.empty() ? "" : ", ") + Quoted(k, target.postgres);
            const std::string keyed = *p.keyIndex ? ddl.substr(0, ddl.size() - 2) + "); CREATE UNIQUE INDEX " +
                                                        p.keyIndex + " ON " + p.table + " (" + key + ")"
                                                  : ddl + "PRIMARY KEY (" + key + "))";
            ASSERT_TRUE(
                target.Sql(std::string("DROP TABLE IF EXISTS ") + p.table + "; CREATE TABLE " + p.table + " (" + keyed))
                << p.table;
        }
        // A row the day never had: only a clearing takes it away.
        ASSERT_TRUE(target.Sql(
            "INSERT INTO tor_tab_cotir (zav, session, share) VALUES ('STALE', 'T', 'KRD-FCA-PSH401-EL1-NAV')"));
        publisher = TCSQLData();
        ASSERT_NE(publisher, nullptr);
        // The schemes are read again at the next publication: the tables are new.
        publisher->SettingsChanged = true;
    }
    // The day's clock moved on by `by`: the server sends what fell due.
    void Play(std::chrono::seconds by) {
        dayClock.Advance(by);
        server.DayClockMoved();
    }
    // Everything the day sent up to its clock is in the replica, with the server's own rows of
    // the published tables: the server has stepped the day to its clock; the terminal, which asks
    // for its tables' changes every few seconds, has asked again for each published table it
    // asks for (the server answers a request as it reads it); a probe sent after those answers
    // came back answered (the terminal's link reads its records in order and answers a probe when
    // it reads it); and the terminal has dispatched every record it took in.
    ::testing::AssertionResult PlayedIn() {
        const appserver::DayClock::TimePoint now = dayClock.now();
        // The terminal's loop goes on meanwhile: its heartbeat asks for the tables' changes.
        const auto wait = [&](const std::function<bool(const appserver::Journal&)>& done) {
            return pumpFor(kHungMs, [&] { return server.WaitUntil(done, std::chrono::milliseconds(0)); });
        };
        if (!wait([&](const appserver::Journal& j) { return j.dayPlayedTo >= now; }))
            return ::testing::AssertionFailure() << "the server did not step the day to its clock";
        const appserver::Journal stepped = server.Snapshot();
        std::set<std::string> asked;
        for (const appserver::RequestFields& r : stepped.requests)
            for (const Published& p : kPublished)
                if (r.table == p.table) asked.insert(r.table);
        const std::size_t mark = stepped.requests.size();
        if (!wait([&](const appserver::Journal& j) {
                std::set<std::string> again;
                for (std::size_t i = mark; i < j.requests.size(); ++i)
                    if (asked.count(j.requests[i].table)) again.insert(j.requests[i].table);
                return again == asked;
            }))
            return ::testing::AssertionFailure() << "the terminal did not ask for its tables' changes again";
        const std::size_t answers = server.Snapshot().Count("tcp", "2");
        server.SendKeepAlive(0);
        if (!wait([&](const appserver::Journal& j) { return j.Count("tcp", "2") > answers; }))
            return ::testing::AssertionFailure() << "the probe after the day's records was not answered";
        if (!pumpFor(kHungMs, [] { return cl_message_count() == 0; }))
            return ::testing::AssertionFailure() << "the terminal's records were not dispatched";
        return ::testing::AssertionSuccess();
    }
    // The rows of every published table, in kPublished's order.
    using ReplicaSnapshot = std::vector<std::vector<std::string>>;
    static ReplicaSnapshot Replica() {
        ReplicaSnapshot rows;
        for (const Published& p : kPublished) rows.push_back(ReplicaRows(p.table));
        return rows;
    }
    // Every published table of the database equal to the replica's, or to the rows it had when
    // `published` was taken; the first difference in `difference`.
    bool Equal(const Target& target, std::string* difference = nullptr,
               const ReplicaSnapshot* published = nullptr) const {
        for (std::size_t i = 0; i < std::size(kPublished); ++i) {
            const Published& p = kPublished[i];
            const std::vector<std::string> replica = published ? (*published)[i] : ReplicaRows(p.table);
            const std::vector<std::string> database =
                DatabaseRows(target, p.table, ColumnsOf(p.table, target.postgres));
            if (replica != database) {
                if (difference) {
                    *difference = std::string(p.table) + ": реплика\n";
                    for (const std::string& r : replica) *difference += "  " + r + "\n";
                    *difference += "база\n";
                    for (const std::string& r : database) *difference += "  " + r + "\n";
                }
                return false;
            }
        }
        return true;
    }
    // Pumps until the database equals the replica (or the rows `published` holds); the
    // difference when it never does. Only the publisher's statements change the database, and
    // each look runs the server's client once per table: the database is read once every
    // statement queued so far has run, and again when the publisher has done more (queued
    // statements of changed rows, published, connected), or a second later.
    ::testing::AssertionResult BecomesEqual(const Target& target, const ReplicaSnapshot* published = nullptr) const {
        const auto progress = [this] {
            return publisher->QueuedUpserts() + publisher->QueuedDeletions() + publisher->DroppedStatements() +
                   publisher->FailedStatements() + publisher->PublicationsDone + publisher->ConnectAttempts.load();
        };
        // Only ends a hung test: the standard clock.
        using Steady = std::chrono::steady_clock;
        const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(kHungMs);
        for (auto left = deadline - Steady::now(); left > Steady::duration::zero(); left = deadline - Steady::now()) {
            const std::int64_t seen = progress();
            publisher->WaitIdle();
            if (Equal(target, nullptr, published)) return ::testing::AssertionSuccess();
            const auto slice =
                std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), kLookAgainMs);
            pumpFor(static_cast<int>(slice), [&] { return progress() != seen; });
        }
        std::string difference;
        Equal(target, &difference, published);
        return ::testing::AssertionFailure() << difference;
    }
    // The line of each table of the first publication since log line `from`, by table; a
    // catch-up the publisher asked for may follow it.
    std::vector<std::string> TableLines(const demoday::Terminal& terminal, std::size_t from) const {
        std::vector<std::string> lines;
        const std::vector<std::string> texts = terminal.log.Texts();
        for (std::size_t i = from; i < texts.size() && texts[i].rfind(kTimeLine, 0) != 0; ++i)
            if (texts[i].rfind("Публикация таблицы ", 0) == 0) lines.push_back(texts[i]);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The lines a publication writes for the tables: the key, the marker and the replica's count.
    std::vector<std::string> ExpectedLines(const Target& target, const std::string& marker) const {
        std::vector<std::string> lines;
        for (const Published& p : kPublished)
            lines.push_back(std::string("Публикация таблицы ") + p.table + " (PK:" + target.KeyName(p) + ")" + marker +
                            " +/" + std::to_string(ReplicaRows(p.table).size()));
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The monitor's publication step, as its menu and the timer ask for it.
    static void Publish(const demoday::Terminal& terminal, bool force) {
        SendMessage(terminal.objects.Monitor().Handle(), WM_APP_PUBLISH_TABLES, force ? 1 : 0, 0);
    }

    appserver::ManualDayClock dayClock;
    std::optional<appserver::DayEngine> day;
    TTCSQLData* publisher = nullptr;
};

class PublishBothDatabases : public PublishDemoDay, public ::testing::WithParamInterface<Target> {};

TEST_P(PublishBothDatabases, AFullPublicationThenTheMarketsRowsKeepTheDatabaseEqualToTheReplica) {
    const Target& target = GetParam();
    target.WriteSettings(true, true);
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal, target));
    ASSERT_TRUE(publisher->Active);

    // The first publication clears every table: the replica's quotes alone stay.
    std::size_t from = terminal.log.Size();
    Publish(terminal, false);
    EXPECT_TRUE(BecomesEqual(target));
    EXPECT_TRUE(publisher->IsConnected());
    EXPECT_EQ(TableLines(terminal, from), ExpectedLines(target, " (++DELETE)")) << terminal.log.Dump();
    EXPECT_GE(terminal.log.Containing(kTimeLine, from), 1);

    // The market: quotes move and deals print; then some of its quotes are taken away (it
    // keeps each side's book between two and four orders of its own).
    const std::size_t dealsBefore = ReplicaRows("tor_tab_sdel_all").size();
    const std::int64_t dropped = publisher->DroppedStatements();
    Play(std::chrono::seconds(100));
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return ReplicaRows("tor_tab_sdel_all").size() > dealsBefore + 2; }))
        << terminal.log.Dump();
    EXPECT_TRUE(BecomesEqual(target));
    const std::set<std::string> quotesBefore = Column("tor_tab_cotir", "zav");
    Play(std::chrono::seconds(100));
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        const std::set<std::string> quotes = Column("tor_tab_cotir", "zav");
        return std::any_of(quotesBefore.begin(), quotesBefore.end(),
                           [&](const std::string& z) { return quotes.count(z) == 0; });
    })) << terminal.log.Dump();
    EXPECT_TRUE(BecomesEqual(target));
    EXPECT_EQ(publisher->DroppedStatements(), dropped);
    EXPECT_EQ(publisher->FailedStatements(), 0);
    EXPECT_EQ(terminal.log.Containing("error|Публикация"), 0) << terminal.log.Dump();

    // The next publication is no first one: only the tables rebuilt at every publication are
    // cleared, as the day's replica tables all are. The day sent its step's records at once and
    // the replica may still be taking them in: the publication waits until the replica holds
    // every deal and quote the server's model holds, so that both count the same rows.
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        for (const char* table : {"tor_tab_sdel_all", "tor_tab_cotir"})
            if (ReplicaRows(table).size() != model.Rows(kGroup, table).rows.size()) return false;
        return true;
    })) << terminal.log.Dump();
    from = terminal.log.Size();
    Publish(terminal, false);
    EXPECT_EQ(TableLines(terminal, from), ExpectedLines(target, " (+DELETE)")) << terminal.log.Dump();
    EXPECT_TRUE(BecomesEqual(target));
}

INSTANTIATE_TEST_SUITE_P(Databases, PublishBothDatabases, ::testing::Values(kPostgres, kMariaDB),
                         [](const auto& info) { return std::string(info.param.name); });

// PostgreSQL stopped while the market goes on: the local tables still change, the rows meanwhile
// are counted and not waited for, and each table's failures make one error line a minute. Started
// again, the first row after the back-off reconnects and asks for the catch-up publication,
// which makes the database equal to the replica.
TEST_F(PublishDemoDay, AStoppedDatabaseLetsTheDayGoOnAndItsReturnBringsACatchUp) {
    kStoppedPostgres.WriteSettings(true, true);
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal, kStoppedPostgres));
    Publish(terminal, false);
    ASSERT_TRUE(BecomesEqual(kStoppedPostgres));
    const int publications = publisher->PublicationsDone;
    const std::int64_t lost = publisher->DroppedStatements() + publisher->FailedStatements();

    ASSERT_TRUE(kStoppedPostgres.Pg().Stop());
    const std::int64_t stoppedMs = ClockMs();
    const std::size_t from = terminal.log.Size();
    const std::size_t deals = ReplicaRows("tor_tab_sdel_all").size();
    Play(std::chrono::seconds(100));
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return ReplicaRows("tor_tab_sdel_all").size() > deals + 2; }))
        << terminal.log.Dump();
    publisher->WaitIdle();
    EXPECT_GT(publisher->DroppedStatements() + publisher->FailedStatements(), lost);
    EXPECT_FALSE(Equal(kStoppedPostgres));

    // Back: the market goes on a second of the day for each second here, until a row after the
    // back-off has reconnected and the catch-up it asked for has run.
    ASSERT_TRUE(kStoppedPostgres.Pg().Restart());
    std::int64_t playedMs = ClockMs();
    EXPECT_TRUE(pumpFor(kHungMs, [&] {
        if (publisher->PublicationsDone > publications && Equal(kStoppedPostgres)) return true;
        if (ClockMs() - playedMs >= 1000) {
            playedMs = ClockMs();
            Play(std::chrono::seconds(1));
        }
        return false;
    })) << terminal.log.Dump();
    EXPECT_GE(terminal.log.Containing("txt|Соединение с базой 127.0.0.1::postgres восстановлено", from), 1)
        << terminal.log.Dump();
    // One line a minute for each table that lost rows.
    const std::int64_t minutes = (ClockMs() - stoppedMs) / TTCSQLData::kFailureLogMs + 1;
    for (const Published& p : kPublished)
        EXPECT_LE(terminal.log.Containing(std::string("error|Публикация строк таблицы ") + p.table + ":", from),
                  minutes)
            << p.table << "\n"
            << terminal.log.Dump();
    EXPECT_TRUE(BecomesEqual(kStoppedPostgres));
}

using PublishOff = PublishDemoDay;

TEST_F(PublishOff, NothingConnectsUntilAForcedPublicationWhichDisconnectsAfterIt) {
    kMariaDB.WriteSettings(false, true);
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal, kMariaDB));
    EXPECT_FALSE(publisher->Active);
    const std::size_t dealsBefore = ReplicaRows("tor_tab_sdel_all").size();
    Play(std::chrono::seconds(100));
    ASSERT_TRUE(PlayedIn()) << terminal.log.Dump();
    ASSERT_GT(ReplicaRows("tor_tab_sdel_all").size(), dealsBefore + 2);
    const std::size_t off = terminal.log.Size();
    Publish(terminal, false);
    EXPECT_EQ(terminal.log.Containing("txt|Публикация таблиц выключена", off), 1) << terminal.log.Dump();
    EXPECT_EQ(publisher->ConnectAttempts, 0);
    EXPECT_FALSE(publisher->IsConnected());
    EXPECT_EQ(kMariaDB.Rows("SELECT zav FROM tor_tab_cotir"), std::vector<std::string>{"STALE"});

    // Forced: connected, published with the first publication's clearing, disconnected. What
    // changes after the publication stays unpublished: the database holds the replica of the
    // publication's moment.
    std::size_t from = terminal.log.Size();
    Publish(terminal, true);
    ReplicaSnapshot published = Replica();
    EXPECT_TRUE(BecomesEqual(kMariaDB, &published));
    EXPECT_FALSE(publisher->IsConnected());
    EXPECT_EQ(publisher->ConnectAttempts, 1);
    EXPECT_EQ(TableLines(terminal, from), ExpectedLines(kMariaDB, " (++DELETE)")) << terminal.log.Dump();

    // The market's rows are not published meanwhile; the next forced publication brings them,
    // without clearing.
    const std::size_t dealsPublished = ReplicaRows("tor_tab_sdel_all").size();
    Play(std::chrono::seconds(60));
    ASSERT_TRUE(PlayedIn()) << terminal.log.Dump();
    ASSERT_GT(ReplicaRows("tor_tab_sdel_all").size(), dealsPublished);
    EXPECT_FALSE(Equal(kMariaDB));
    EXPECT_EQ(publisher->ConnectAttempts, 1);
    from = terminal.log.Size();
    Publish(terminal, true);
    published = Replica();
    EXPECT_TRUE(BecomesEqual(kMariaDB, &published));
    EXPECT_FALSE(publisher->IsConnected());
    EXPECT_EQ(TableLines(terminal, from), ExpectedLines(kMariaDB, " (+DELETE)")) << terminal.log.Dump();
}

}  // namespace
