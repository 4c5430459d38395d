// Opening the local table of a kind-2/3 stored table from the work folder, and creating the
// file of one of the five known tables when it is missing.

#include "session/store/load_data_from_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "platform/Clock.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/store/d_table1.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

class LocalTableLoader : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAllCDSTableSources(); }

    std::shared_ptr<Td_table_description> Kind(int kind, const std::string& name, const std::string& wservis = "W") {
        auto t = std::make_shared<Td_table_description>(name, "S", wservis);
        t->tip_xran = kind;
        return t;
    }
    // A file of the work folder with a row per age in hours.
    void WriteFile(const std::string& fileName, std::initializer_list<int> ageHours) {
        auto ds = NewDataSet({{"NAME", ftString, 20}, {"VDAT", ftDateTime}});
        for (int hours : ageHours)
            AddRow(*ds, {std::to_string(hours), Variant::FromDateTime(ClockDateTime() - hours / 24.0)});
        ds->SaveToFile(dir.file(fileName));
    }

    testsupport::TempDir dir;
    std::string workDir = dir.path().string() + "/";
    LogLines log;
};

TEST_F(LocalTableLoader, AMissingFileOfAKnownTableIsCreatedAndOpensEmpty) {
    auto t = Kind(2, "tor_tab_index", "W:1");
    std::string error;
    bool loaded = false;
    load_data_from_client(workDir, t.get(), true, error, loaded);
    EXPECT_EQ(error, "");
    ASSERT_TRUE(loaded);
    const std::string path = dir.file("W_1_tor_tab_index.CDS");
    EXPECT_TRUE(std::filesystem::exists(path));
    TClientDataSet& table = *t->localTable;
    EXPECT_EQ(t->get_dataset(), &table);
    EXPECT_EQ(table.RecordCount(), 0);
    struct Want {
        const char* name;
        TFieldType type;
        int size;
    };
    const Want want[] = {{"DAT", ftDateTime, 0}, {"CO_INDEX", ftString, 14}, {"C_SECTION", ftString, 4},
                         {"TIP", ftInteger, 0},  {"NAME", ftString, 255},    {"MNEM", ftString, 64},
                         {"VALUE", ftFloat, 0},  {"PVALUE", ftFloat, 0},     {"PR_CLOSE", ftFloat, 0},
                         {"VDAT", ftDateTime, 0}};
    ASSERT_EQ(table.FieldCount(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(table.Fields(i).FieldName(), want[i].name);
        EXPECT_EQ(table.Fields(i).DataType(), want[i].type);
        if (want[i].type == ftString) {
            EXPECT_EQ(table.Fields(i).Size(), want[i].size);
        }
        EXPECT_FALSE(table.Fields(i).Required());
    }
    EXPECT_EQ(log.Count("table|загружена таблица " + path + " RecCount=0"), 1);
}

TEST_F(LocalTableLoader, AMissingFileOfAnyOtherTableIsNotCreated) {
    auto t = Kind(3, "tor_tab_other");
    std::string error;
    bool loaded = true;
    load_data_from_client(workDir, t.get(), false, error, loaded);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(t->has_dataset());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(log.Count("error|load_data_from_client: Работа с таблицей не поддерживается: tor_tab_other"), 1);
}

TEST_F(LocalTableLoader, AnExistingFileOpensWithoutItsOldRows) {
    WriteFile("W_tor_tab_other.CDS", {1, 50});
    auto t = Kind(2, "tor_tab_other");
    t->clear_time = -2;
    t->vdat_field = "VDAT";
    std::string error;
    bool loaded = false;
    load_data_from_client(workDir, t.get(), true, error, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Column(*t->localTable, "NAME"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(log.Containing("table|загружена таблица " + dir.file("W_tor_tab_other.CDS") + " RecCount=2"), 1);
}

TEST_F(LocalTableLoader, ADamagedFileIsToldAndLeavesTheTableWithoutDataset) {
    testsupport::WriteBytes(dir.file("W_tor_tab_index.CDS"), "not a dataset");
    auto t = Kind(2, "tor_tab_index");
    std::string error;
    bool loaded = true;
    load_data_from_client(workDir, t.get(), true, error, loaded);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(t->has_dataset());
    EXPECT_EQ(log.Containing("error|load_data_from_client: Ошибка при открытии таблицы " +
                             dir.file("W_tor_tab_index.CDS") + " : "),
              1);
}

TEST_F(LocalTableLoader, ANameOfTheServerNeverLeadsOutOfTheWorkFolder) {
    struct Case {
        const char* wservis;
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"W", "a/b", "W_a_b.CDS"},
        {"W\\x", "..\\..\\t", "W_x_.._.._t.CDS"},
        {"../up", "../../t", ".._up_.._.._t.CDS"},
    };
    for (const Case& c : cases) EXPECT_EQ(local_table_file_name(*Kind(2, c.name, c.wservis)), c.file) << c.name;

    std::filesystem::create_directory(dir.path() / "W_x");
    WriteFile("W_x/y.CDS", {1, 2});
    WriteFile("W_x_.._y.CDS", {3});
    auto t = Kind(2, "x/../y");
    std::string error;
    bool loaded = false;
    load_data_from_client(workDir, t.get(), true, error, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Column(*t->localTable, "NAME"), (std::vector<std::string>{"3"}));
}

TEST_F(LocalTableLoader, RefusesWhatItCannotOpen) {
    auto kind1 = Kind(1, "tor_tab_index");
    auto open = Kind(2, "tor_tab_index");
    open->localTable = std::make_unique<TCDSTable>();
    struct Case {
        Td_table_description* t;
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "load_data_from_client: Td_table_description = nil"},
        {kind1.get(), "load_data_from_client: W/tor_tab_index: tip_xran<>(2,3) (1)"},
        {open.get(), "load_data_from_client: W/tor_tab_index: ctable<>NIL"},
    };
    for (const Case& c : cases) {
        std::string error;
        bool loaded = true;
        load_data_from_client(workDir, c.t, true, error, loaded);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(loaded);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(LocalTableLoader, FirstDataOfAKindTwoTableWithoutFileMakesItAMemoryTable) {
    auto source = NewDataSet({{"a", ftInteger}});
    auto other = Kind(2, "tor_tab_other");
    ASSERT_TRUE(create_empty_table(*other, *source, workDir));
    EXPECT_EQ(other->tip_xran, 1);
    ASSERT_TRUE(other->memoryTable);
    EXPECT_EQ(other->get_dataset(), other->memoryTable.get());
    EXPECT_EQ(log.Count("error|create_empty_table: не открыта таблица с типом хранения 2  : W/tor_tab_other"), 1);
    EXPECT_EQ(log.Count("error|---- переопределяем тип хранения в 1 "), 1);

    auto known = Kind(3, "web_tab_news");
    ASSERT_TRUE(create_empty_table(*known, *source, workDir));
    EXPECT_EQ(known->tip_xran, 3);
    EXPECT_EQ(known->get_dataset(), known->localTable.get());
    EXPECT_EQ(known->localTable->FieldCount(), 8);
}

}  // namespace
