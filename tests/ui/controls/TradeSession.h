#pragma once
// The session as the windows' routines on the trade tables read it: the store with the trading
// system kGroup, a main window working with it, and active memory tables of the system; all of
// it taken down at the end of each test.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "tests/session/StoredTableFixtures.h"
#include "tests/session/TorgFixtures.h"
#include "tests/ui/UiTestSupport.h"

class TradeSession : public uitest::WidgetTest {
protected:
    void TearDown() override {
        set_cur_torg_system_source(nullptr);
        mainWindow.reset();
        apserv_internal_data_free();
        if (tuz_database_xran()) xran_free();
    }

    // The store with the trading system kGroup, the main window working with it.
    void OpenSession() {
        xran_create([](const TStoreEvent&) {}, nullptr);
        torg = torgfixtures::MakeTradingSystem(torgfixtures::kGroup);
        ASSERT_NE(torg, nullptr);
        mainWindow.emplace();
        set_cur_torg_system_source([] { return std::string(torgfixtures::kGroup); });
    }

    // An active memory table of the trading system with these rows.
    std::shared_ptr<Td_table_description> AddTable(const std::string& name, std::initializer_list<FieldSpec> fields,
                                                   std::initializer_list<std::initializer_list<Variant>> rows) {
        auto t = torgfixtures::Table(name, fields, "");
        for (const auto& row : rows) AddRow(*t->memoryTable, row);
        tuz_database_xran()->AddTable(t);
        return t;
    }

    // An active empty memory table of the trading system, served by its replication service.
    std::shared_ptr<Td_table_description> AddTable(const std::string& name, std::initializer_list<FieldSpec> fields) {
        auto t = MemoryTable(name, fields, torgfixtures::kGroup, "TOR_REPL");
        ActivateWithKey(*t, "");
        tuz_database_xran()->AddTable(t);
        return t;
    }

    std::optional<uitest::FakeMainWindow> mainWindow;
    TApserv_internal_data_item* torg = nullptr;
};
