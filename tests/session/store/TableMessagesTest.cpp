// "tabl" records into the local store, as sequences of "sen1" parts given to the "tabl" handler:
// the first data gives the table its dataset and described indexes, "new" starts a reload and
// the part marked "3" ends it, rows update by the primary key or are appended by the table's
// tip_work, and the store's events follow each part. Rows the table refuses are counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/mxDateText.h"
#include "net/TTCP_message.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/trading/TorgRowChange.h"
#include "session/wire/uds_packet.h"
#include "tests/support/LogRecorder.h"

namespace {

struct Part {
    const char* status;
    bool isNew;
    std::vector<std::pair<int, const char*>> rows;  // k, v
};

// A "tabl"/"sen1" record of the table T of group W with the part's rows (fields k, v, vdat).
PMessageRecord Sen1(const Part& part) {
    auto ds = NewDataSet({{"k", ftInteger}, {"v", ftString, 10}, {"vdat", ftDateTime}});
    int second = 0;
    for (const auto& [k, v] : part.rows) AddRow(*ds, {k, v, EncodeDate(2026, 12, 1) + ++second / 86400.0});
    std::string packet;
    const std::string soprov = std::string(part.status) + ";T;W;" + (part.isNew ? "new" : "");
    EXPECT_EQ(uds_packet_write(2, soprov, ds.get(), packet), UDS_OK);
    TTCP_message factory;
    return factory.create_message3_from_array("tabl", "sen1", static_cast<std::int32_t>(packet.size()), packet.data(),
                                              "W", "APSERV");
}

class TableMessages : public ::testing::Test {
protected:
    void SetUp() override {
        xran_create(events.Callback(), [this](const std::string& wservis, const std::string& name) {
            loaded.push_back(wservis + "/" + name);
            return true;
        });
        Ttuz_database_xran& store = *tuz_database_xran();
        store.systemWservis = "SYS";
        store.AddTable(dt);
        store.AddTable(di);
        t->tip_xran = 1;
        store.AddTable(t);
    }
    void TearDown() override { xran_free(); }
    // A new store with a new table T, for the next case of a table.
    void Restart() {
        TearDown();
        t = std::make_shared<Td_table_description>("T", "S", "W");
        dt = DescTablesTable();
        di = DescIndexesTable();
        SetUp();
    }

    // T as the descriptions give it: its tip_work, and an index on k of that kind ("p" primary,
    // "0" plain) besides the descending vdat index.
    void Describe(const char* tipWork, const char* keyKind) {
        AddRow(*dt->memoryTable,
               {"S", "T", "Таблица", tipWork, "vdat", "d", 8, true, false, false, false, false, false});
        AddRow(*di->memoryTable, {"S", "T", "T_k", "k", "Ключ", keyKind, 0, true, true});
        AddRow(*di->memoryTable, {"S", "T", "T_vdat", "vdat DESC", "По дате", "0", 1, false, true});
    }

    // The table's rows as "k=v", in key order.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        TClientDataSet* ds = t->get_dataset();
        if (!ds) return rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.push_back(ds->FieldByName("k").AsString() + "=" + ds->FieldByName("v").AsString());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    LogLines log;
    RecordedEvents events;
    std::vector<std::string> loaded;
    std::shared_ptr<Td_table_description> dt = DescTablesTable();
    std::shared_ptr<Td_table_description> di = DescIndexesTable();
    std::shared_ptr<Td_table_description> t = std::make_shared<Td_table_description>("T", "S", "W");
};

TEST_F(TableMessages, PartSequencesBuildTheTable) {
    struct Case {
        const char* name;
        const char* tipWork;
        const char* keyKind;
        std::vector<Part> parts;
        std::vector<std::string> rows;
        char state;
        std::vector<std::string> events;
        const char* line;  // a line the parts write; empty: none looked for
    };
    const std::string changed = "tabl sen1 T|W|2", whole = "tabl sen1 T|W|1";
    const Case cases[] = {
        {"new, ordinary, last",
         "u",
         "p",
         {{"1", true, {{1, "a"}, {2, "b"}}}, {"1", false, {{3, "c"}}}, {"3", false, {{4, "d"}}}},
         {"1=a", "2=b", "3=c", "4=d"},
         'a',
         {changed, changed, whole, changed},
         "table|После обновления в таблице W/T : 4 записи"},
        {"status 2 before the table has a dataset",
         "u",
         "p",
         {{"2", false, {{1, "a"}}}},
         {},
         '0',
         {},
         "error|d_cl_obrab_DATASET_into_cl: по несозданной таблице поступило сообщение в статусе 2 sost=2 table=W/T"},
        {"tip_work a appends rows whose key is present",
         "a",
         "0",
         {{"3", true, {{1, "a"}, {2, "b"}}}, {"3", false, {{1, "x"}, {5, "e"}}}},
         {"1=a", "1=x", "2=b", "5=e"},
         'a',
         {whole, changed, whole, changed},
         ""},
        {"tip_work u replaces rows whose key is present",
         "u",
         "p",
         {{"3", true, {{1, "a"}, {2, "b"}}}, {"3", false, {{1, "x"}, {5, "e"}}}},
         {"1=x", "2=b", "5=e"},
         'a',
         {whole, changed, whole, changed},
         ""},
        {"a reload appends, and the primary key refuses a repeated row",
         "u",
         "p",
         {{"3", true, {{1, "a"}, {2, "b"}}}, {"3", true, {{1, "x"}, {1, "y"}}}},
         {"1=x"},
         'a',
         {whole, changed, whole, changed},
         // Counted in the final line of its part.
         " не принято 1 запись"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = log.Size();
        Restart();
        events.events.clear();
        loaded.clear();
        Describe(c.tipWork, c.keyKind);
        for (const Part& part : c.parts) {
            PMessageRecord record = Sen1(part);
            EXPECT_TRUE(d_cl_obrab_message(record.get(), 1, false));
        }
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(static_cast<char>(t->state.load()), c.state);
        EXPECT_FALSE(t->Loading());
        EXPECT_EQ(events.events, c.events);
        EXPECT_EQ(loaded.size(), static_cast<std::size_t>(std::count(c.events.begin(), c.events.end(), whole)));
        if (*c.line) {
            EXPECT_EQ(log.Containing(c.line, mark), 1) << log.Dump();
        }
    }
    EXPECT_EQ(t->primaryIndex, "T_k");
    EXPECT_EQ(t->vdatIndex, "T_vdat");
    EXPECT_EQ(DateTimeToText(true, t->vdat.load()), DateTimeToText(true, EncodeDate(2026, 12, 1) + 2 / 86400.0));
}

TEST_F(TableMessages, AStructureThatCannotTakeTheRowsRefusesTheTableAndEndsItsReload) {
    Describe("u", "p");
    PMessageRecord first = Sen1({"1", true, {{1, "abc"}, {2, "12"}}});
    ASSERT_TRUE(d_cl_obrab_message(first.get(), 1, false));
    ASSERT_TRUE(t->Loading());
    // The reload's next part makes v a number, which "abc" is not.
    auto ds = NewDataSet({{"k", ftInteger}, {"v", ftInteger}, {"vdat", ftDateTime}});
    AddRow(*ds, {3, 3, EncodeDate(2026, 12, 1)});
    std::string packet;
    ASSERT_EQ(uds_packet_write(2, "3;T;W;", ds.get(), packet), UDS_OK);
    TTCP_message factory;
    PMessageRecord second = factory.create_message3_from_array("tabl", "sen1", static_cast<std::int32_t>(packet.size()),
                                                               packet.data(), "W", "APSERV");
    ASSERT_TRUE(d_cl_obrab_message(second.get(), 1, false));

    EXPECT_EQ(static_cast<char>(t->state.load()), 'e');
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=abc", "2=12"}));
    // No reader waits for a reload that can no longer end.
    EXPECT_FALSE(t->Loading());
    EXPECT_TRUE(TableReadGuard(t).Reading());
    EXPECT_EQ(log.Count("error|d_cl_obrab_DATASET_into_cl: ошибка при копировании структуры =W/T sost=3 table=W/T"), 1)
        << log.Dump();
}

// Records what the store asks of a publisher's hooks, each step's line once it runs, with
// whether the table's lock was free for another thread then. listening: whether the publisher
// takes the table's rows.
class PublishRecorder {
public:
    PublishRecorder(bool listening, std::shared_ptr<Td_table_description> t) : t_(std::move(t)) {
        TPublishHooks hooks;
        hooks.listens = [listening](const std::string&) { return listening; };
        hooks.buildPost = [this](const std::string& table, TClientDataSet& ds) -> TPublishStep {
            const std::string row = Row(ds);
            lines.push_back(table + " строка " + row);
            return [this, row] { lines.push_back("в очередь " + row + Lock()); };
        };
        hooks.buildDelete = [this](const std::string& table, TClientDataSet& ds, bool) -> TPublishStep {
            lines.push_back(table + " удаление " + Row(ds));
            return [this] { lines.push_back("в очередь удаление" + Lock()); };
        };
        hooks.buildReload = [this](const std::string& table, TClientDataSet& ds) -> TPublishReload {
            lines.push_back(table + " сравнение с" + Rows(ds));
            return [this, table](TClientDataSet& after) -> TPublishStep {
                lines.push_back(table + " сравнение:" + Rows(after));
                return [this] { lines.push_back("в очередь сравнение" + Lock()); };
            };
        };
        set_publish_hooks(std::move(hooks));
    }
    ~PublishRecorder() { set_publish_hooks({}); }
    PublishRecorder(const PublishRecorder&) = delete;
    PublishRecorder& operator=(const PublishRecorder&) = delete;

    std::vector<std::string> lines;

private:
    static std::string Row(TClientDataSet& ds) {
        return ds.FieldByName("k").AsString() + "=" + ds.FieldByName("v").AsString();
    }
    static std::string Rows(TClientDataSet& ds) {
        std::vector<std::string> rows;
        for (ds.First(); !ds.Eof(); ds.Next()) rows.push_back(Row(ds));
        std::sort(rows.begin(), rows.end());
        std::string text;
        for (const std::string& row : rows) text += " " + row;
        return text;
    }
    // Whether another thread could take the table's lock while the step ran.
    std::string Lock() const NO_THREAD_SAFETY_ANALYSIS {
        bool taken = false;
        std::thread other([&]() NO_THREAD_SAFETY_ANALYSIS {
            taken = t_->tableLock.try_lock();
            if (taken) t_->tableLock.unlock();
        });
        other.join();
        return taken ? "" : " под блокировкой таблицы";
    }

    std::shared_ptr<Td_table_description> t_;
};

// The server's parts change a table in use without a trading message. While a publisher takes
// the table's rows, a changes part's rows reach it as the handlers' rows do, and a reload is
// compared once: with the rows it empties when it begins and with the rows it leaves at its last
// part, its parts publishing nothing meanwhile. Every statement reaches the publisher only once
// the table's lock is free. With no publisher taking the rows nothing is asked of it: the rows
// go the plain way (the reload empties the table at once). A table's first load is left to the
// full publication that follows it.
TEST_F(TableMessages, PartsOfATableInUsePublishWhatChangedOnlyWhileAPublisherTakesTheRows) {
    using Lines = std::vector<std::string>;
    const Part parts[] = {
        {"3", true, {{1, "a"}, {2, "b"}}}, {"3", false, {{1, "x"}, {5, "e"}}}, {"1", true, {{1, "y"}, {3, "c"}}},
        {"3", false, {{4, "d"}}},          {"3", false, {{4, "z"}}},
    };
    const struct {
        const char* name;
        bool listening;
        Lines lines[std::size(parts)];
    } cases[] = {
        {"no publisher takes the rows", false, {}},
        {"a publisher takes the rows",
         true,
         {{},
          {"T строка 1=x", "T строка 5=e", "в очередь 1=x", "в очередь 5=e"},
          {"T сравнение с 1=x 2=b 5=e"},
          {"T сравнение: 1=y 3=c 4=d", "в очередь сравнение"},
          {"T строка 4=z", "в очередь 4=z"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Describe("u", "p");
        PublishRecorder hooks(c.listening, t);
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            SCOPED_TRACE(i);
            hooks.lines.clear();
            PMessageRecord record = Sen1(parts[i]);
            ASSERT_TRUE(d_cl_obrab_message(record.get(), 1, false));
            EXPECT_EQ(hooks.lines, c.lines[i]);
        }
        EXPECT_EQ(Rows(), (Lines{"1=y", "3=c", "4=z"}));
        EXPECT_FALSE(t->publishReload);
    }
}

// A reload that began under a publisher that went before its last part ends without asking
// anything of the publisher that took its place.
TEST_F(TableMessages, AReloadsComparisonEndsWithNothingWhenItsPublisherWent) {
    Describe("u", "p");
    PMessageRecord first = Sen1({"3", true, {{1, "a"}}});
    ASSERT_TRUE(d_cl_obrab_message(first.get(), 1, false));
    std::optional<PublishRecorder> gone(std::in_place, true, t);
    PMessageRecord begins = Sen1({"1", true, {{2, "b"}}});
    ASSERT_TRUE(d_cl_obrab_message(begins.get(), 1, false));
    EXPECT_EQ(gone->lines, std::vector<std::string>{"T сравнение с 1=a"});
    gone.reset();
    PublishRecorder next(true, t);
    PMessageRecord ends = Sen1({"3", false, {{3, "c"}}});
    ASSERT_TRUE(d_cl_obrab_message(ends.get(), 1, false));
    EXPECT_TRUE(next.lines.empty());
    EXPECT_FALSE(t->publishReload);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2=b", "3=c"}));
}

// A reset that sets a table in use for reloading (its rows emptied or kept) begins the
// published copy's comparison from the rows it had, and the reload that follows ends it without
// beginning another. With no publisher taking the rows nothing is asked.
TEST_F(TableMessages, AResetComparesTheTablesRowsWithTheReloadThatFollowsIt) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* name;
        char mode;
        bool listening;
        Lines atReset;
        std::vector<std::string> rowsAfterReset;
        Lines atReload;
    } cases[] = {
        {"emptied, publisher",
         '3',
         true,
         {"T сравнение с 1=a 2=b"},
         {},
         {"T сравнение: 1=a 3=c", "в очередь сравнение"}},
        {"kept, publisher",
         '2',
         true,
         {"T сравнение с 1=a 2=b"},
         {"1=a", "2=b"},
         {"T сравнение: 1=a 3=c", "в очередь сравнение"}},
        {"not reloaded: the reload begins its own",
         '0',
         true,
         {},
         {"1=a", "2=b"},
         {"T сравнение с 1=a 2=b", "T сравнение: 1=a 3=c", "в очередь сравнение"}},
        {"emptied, no publisher", '3', false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Describe("u", "p");
        PublishRecorder hooks(c.listening, t);
        PMessageRecord first = Sen1({"3", true, {{1, "a"}, {2, "b"}}});
        ASSERT_TRUE(d_cl_obrab_message(first.get(), 1, false));
        ASSERT_EQ(t->state.load(), TTableState::Active);
        t->ref_soft = c.mode;
        tuz_database_xran()->reset_tables();
        EXPECT_EQ(hooks.lines, c.atReset);
        EXPECT_EQ(Rows(), c.rowsAfterReset);
        hooks.lines.clear();
        PMessageRecord reload = Sen1({"3", true, {{1, "a"}, {3, "c"}}});
        ASSERT_TRUE(d_cl_obrab_message(reload.get(), 1, false));
        EXPECT_EQ(hooks.lines, c.atReload);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"1=a", "3=c"}));
    }
}

}  // namespace

namespace {

TEST(TableMessagesKey, ATradingSystemsBodyKeyGoesToItsSystemOrIsRefusedWithItsLine) {
    LogLines log;
    std::vector<std::string> given;
    auto ds = NewDataSet({{"wservis", ftString, 20}, {"key", ftString, 20}});
    AddRow(*ds, {"TORG_COM/MAIN", "ключ-1"});
    std::string packet;
    ASSERT_EQ(uds_packet_write(2, "", ds.get(), packet), UDS_OK);
    TTCP_message factory;
    PMessageRecord record = factory.create_message3_from_array("tabl", "skey", static_cast<std::int32_t>(packet.size()),
                                                               packet.data(), "TORG_COM/MAIN", "APSERV");

    EXPECT_TRUE(d_cl_obrab_message(record.get(), 1, false));
    EXPECT_EQ(log.Count("error|d_cl_obrab_message: skey: не найдена торговая система по сервису TORG_COM/MAIN"), 1);

    set_torg_body_key_setter([&](const std::string& wservis, const std::string& key) {
        given.push_back(wservis + ":" + key);
        return true;
    });
    EXPECT_TRUE(d_cl_obrab_message(record.get(), 1, false));
    set_torg_body_key_setter(nullptr);
    EXPECT_EQ(given, std::vector<std::string>{"TORG_COM/MAIN:ключ-1"});
    EXPECT_EQ(log.Containing("error|"), 1);
}

}  // namespace
