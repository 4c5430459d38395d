// The memory tables saved in the master folder: which are saved, that a new store loads them
// back with their change date, and that a damaged file is refused and the table asked for whole.

#include "session/store/d_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/store/load_data_from_client.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A ready store with its master folder in a temporary folder.
class SavedTables : public ::testing::Test {
protected:
    void SetUp() override {
        store = NewStore();
        store->set_state(TStoreState::Ready);
    }
    std::unique_ptr<Ttuz_database_xran> NewStore() {
        auto s = std::make_unique<Ttuz_database_xran>();
        s->set_catalog("", "IV");
        s->set_master_dir();
        return s;
    }
    // An active memory table in work, to be saved, with a row per age in hours.
    std::shared_ptr<Td_table_description> Savable(const std::string& name, std::initializer_list<int> ageHours,
                                                  const std::string& wservis = "W") {
        auto t = MemoryTable(name, {{"code", ftString, 10}, {"vdat", ftDateTime}}, wservis);
        for (int hours : ageHours)
            AddRow(*t->memoryTable, {std::to_string(hours), Variant::FromDateTime(now - hours / 24.0)});
        t->state = TTableState::Active;
        t->in_work = true;
        t->id_save = true;
        t->vdat_field = "vdat";
        return t;
    }
    // A description of the same table in a new store, as the initialisation makes it.
    std::shared_ptr<Td_table_description> Described(const std::string& name, const std::string& wservis = "W") {
        auto t = std::make_shared<Td_table_description>(name, "S", wservis);
        t->tip_xran = 1;
        t->vdat_field = "vdat";
        return t;
    }
    std::string File(const std::string& name) const { return store->masterDir + "/" + name; }

    testsupport::TempDir dir;
    ProgramIn program{dir.path().string()};
    LogLines log;
    RecordedRequests requests;
    const TDateTime now = ClockDateTime();
    std::unique_ptr<Ttuz_database_xran> store;
};

TEST_F(SavedTables, OnlyActiveTablesInWorkThatAreToBeSavedAreSaved) {
    struct Case {
        const char* name;
        std::function<void(Td_table_description&)> change;
        bool saved;
    };
    const Case cases[] = {
        {"saved", [](Td_table_description&) {}, true},
        {"not_to_save", [](Td_table_description& t) { t.id_save = false; }, false},
        {"loading", [](Td_table_description& t) { t.state = TTableState::Loading; }, false},
        {"not_in_work", [](Td_table_description& t) { t.in_work = false; }, false},
        {"closed", [](Td_table_description& t) { t.memoryTable->Close(); }, false},
        {"local", [](Td_table_description& t) { t.tip_xran = 2; }, false},
    };
    for (const Case& c : cases) {
        auto t = Savable(c.name, {1});
        c.change(*t);
        store->AddTable(t);
    }
    store->set_state(TStoreState::TablesAsked);
    store->save_tables();
    EXPECT_FALSE(fs::exists(File("W_saved.CDS")));  // not before the store is ready

    store->set_state(TStoreState::Ready);
    store->save_tables();
    for (const Case& c : cases) EXPECT_EQ(fs::exists(File(std::string("W_") + c.name + ".CDS")), c.saved) << c.name;
    EXPECT_EQ(log.Count("|Начинаем выгрузку таблиц в каталог " + store->masterDir), 1);
    EXPECT_EQ(log.Count("table_war|сохранена таблица " + File("W_saved.CDS")), 1);
}

// Saved without its old rows; read back by a new store with the same rows and change date.
TEST_F(SavedTables, ANewStoreLoadsTheSavedRowsAndChangeDate) {
    auto t = Savable("tor_tab_deals", {3, 1, 50, 2});
    t->clear_time = 24;
    store->AddTable(t);
    store->save_tables();
    EXPECT_EQ(Column(*t->memoryTable, "code"), (std::vector<std::string>{"3", "1", "2"}));
    std::string error;
    ASSERT_TRUE(store->compute_vdat(t.get(), true, error)) << error;
    const TDateTime saved = t->vdat;
    store.reset();  // lets the master folder go

    store = NewStore();
    auto again = Described("tor_tab_deals");
    bool loaded = false;
    store->load_table(again.get(), true, error, loaded, true);
    EXPECT_EQ(error, "");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(requests.asked.empty());
    EXPECT_EQ(Column(*again->memoryTable, "code"), (std::vector<std::string>{"3", "1", "2"}));
    ASSERT_TRUE(store->compute_vdat(again.get(), true, error)) << error;
    EXPECT_EQ(again->vdat, saved);
    EXPECT_EQ(log.Count("table|загружена таблица " + File("W_tor_tab_deals.CDS") + " RecCount=3"), 1);
}

// A cut or altered file is refused by the engine's checks; nothing of it is kept, the table is
// asked for whole, and the next save replaces the file. A stale temporary file is ignored.
TEST_F(SavedTables, ADamagedFileIsAskedForWholeAndReplacedAtTheNextSave) {
    auto t = Savable("T", {1, 2});
    store->AddTable(t);
    store->save_tables();
    const std::string file = File("W_T.CDS");
    const std::string good = testsupport::ReadBytes(file);
    ASSERT_GT(good.size(), 40u);
    testsupport::WriteBytes(file + ".AbC123", good.substr(0, 20));  // a save that never finished
    store.reset();

    std::string altered = good;
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x20);
    std::string otherVersion = good;
    otherVersion[8] = 99;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"cut", good.substr(0, good.size() - 7)}, {"altered", altered}, {"version", otherVersion}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteBytes(file, c.bytes);
        store = NewStore();
        store->set_state(TStoreState::Ready);
        auto again = Described("T");
        store->AddTable(again);
        requests.asked.clear();
        std::string error = "x";
        bool loaded = true;
        const std::size_t from = log.Size();
        store->load_table(again.get(), true, error, loaded, true);
        EXPECT_EQ(error, "");
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(again->memoryTable);
        EXPECT_EQ(requests.asked, std::vector<std::string>{"W/T whole"});
        EXPECT_EQ(log.Containing("error|load_data_from_client: Ошибка при загрузке таблицы " + file + " : ", from), 1);
        EXPECT_EQ(log.Containing("table|load_data_from_client: таблица не прочитана, выполняем запрос " + file, from),
                  1);

        // The whole table arrives; the next save writes a sound file again.
        again->memoryTable = NewDataSet({{"code", ftString, 10}, {"vdat", ftDateTime}});
        AddRow(*again->memoryTable, {"new", Variant::FromDateTime(now)});
        again->state = TTableState::Active;
        again->in_work = true;
        again->id_save = true;
        store->save_tables();
        store.reset();
        store = NewStore();
        auto check = Described("T");
        store->load_table(check.get(), true, error, loaded, true);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(Column(*check->memoryTable, "code"), std::vector<std::string>{"new"});
        store.reset();
    }
}

TEST_F(SavedTables, AMissingFileIsAskedForOrAnError) {
    auto t = Described("T");
    std::string error;
    bool loaded = true;
    store->load_table(t.get(), true, error, loaded, true);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(requests.asked, std::vector<std::string>{"W/T whole"});
    EXPECT_EQ(log.Count("table|load_data_from_client: таблица не найдена, выполняем запрос " + File("W_T.CDS")), 1);

    store->load_table(t.get(), true, error, loaded, false);
    EXPECT_EQ(error, "load_data_from_client: W/T: не найден сохраненный файл");
    struct Case {
        int kind;
        bool hasTable;
        const char* error;
    };
    for (const Case c :
         {Case{4, false, "не поддерживаемый тип хранения (4)"}, Case{1, true, "load_data_from_client: W/T: cl<>NIL"}}) {
        t->tip_xran = c.kind;
        if (c.hasTable) t->memoryTable = NewDataSet({{"a", ftInteger}});
        store->load_table(t.get(), true, error, loaded, true);
        EXPECT_EQ(error, c.error);
    }
    store->load_table(nullptr, true, error, loaded, true);
    EXPECT_EQ(error, "t=NIL");
}

// A store that has no master folder (all twenty held) asks the server for every memory table.
TEST_F(SavedTables, WithoutAMasterFolderEveryMemoryTableIsAskedFor) {
    store->release_folders();
    auto t = Savable("T", {1});
    store->AddTable(t);
    store->save_tables();
    auto again = Described("T2");
    std::string error;
    bool loaded = true;
    store->load_table(again.get(), true, error, loaded, true);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(requests.asked, std::vector<std::string>{"W/T2 whole"});
    EXPECT_EQ(log.Containing("Начинаем выгрузку"), 0);
}

TEST_F(SavedTables, ServiceGroupsWithColonsAndBackslashesGiveOneFileName) {
    auto t = Savable("T", {1}, "TORG:MAIN\\2");
    store->AddTable(t);
    store->save_tables();
    EXPECT_TRUE(fs::exists(File("TORG_MAIN_2_T.CDS")));
    EXPECT_EQ(local_table_file_name(*t), "TORG_MAIN_2_T.CDS");
}

}  // namespace
