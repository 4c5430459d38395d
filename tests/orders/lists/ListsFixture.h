#pragma once
// The trade lists' fixture: the trading session of the window tests with the orders and deals
// of the participant "BR01" in memory tables and the data module with its clients and deal mirrors.

#include <QPointer>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orders/OrderSlots.h"
#include "session/datamodule/DatModTorgCli.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/TorgClientFakes.h"
#include "tests/session/TorgFixtures.h"
#include "tests/ui/controls/TradeSession.h"

namespace liststest {

using TFields = std::map<std::string, Variant>;

// Appends a row that sets the named fields only.
inline void AddNamedRow(TClientDataSet& ds, const TFields& fields) {
    ds.Append();
    for (const auto& [name, value] : fields) ds.FieldByName(name).SetValue(value);
    ds.Post();
}

class ListsTest : public TradeSession {
protected:
    void SetUp() override {
        TradeSession::SetUp();
        if (IsSkipped()) return;
        OpenSession();
        mainWindow->SetTablesInitDone(true);
        mainWindow->SetAfterConnectDone(true);
        main.brocer = "BR01";
        torg->brocer = "BR01";
        zavs = torgfixtures::Table("tor_tab_zav", torgfixtures::kOrderFields, "");
        tuz_database_xran()->AddTable(zavs);
        module = std::make_unique<TdatmodTorgClient>();
        module->cdsClientBr.FieldDefs().Add("client", ftString, 16);
        module->cdsClientBr.FieldDefs().Add("name", ftString, 60);
        module->cdsClientBr.FieldDefs().Add("own_list", ftString, 1);
        module->cdsClientBr.SetLogChanges(false);
        module->cdsClientBr.CreateDataSet();
        set_torg_data_module(module.get());
    }
    void TearDown() override {
        OrderSlots() = {};
        set_torg_data_module(nullptr);
        module.reset();
        TradeSession::TearDown();
    }

    void AddOrder(const std::string& zav, const std::string& state, const std::string& tipDop = "1",
                  const std::string& brocer = "BR01", TDateTime dat = 0) {
        TFields f{{"zav", zav},
                  {"session", "T"},
                  {"share", "PSH4"},
                  {"tip_op", "s"},
                  {"tip_dop", tipDop},
                  {"state", state},
                  {"brocer", brocer},
                  {"shlot_num", 0},
                  {"summ", Variant(Currency::FromInt(100))},
                  {"kolich", Variant(Currency::FromInt(2))}};
        if (dat > 0) f["dat"] = dat;
        AddNamedRow(*zavs->memoryTable, f);
    }

    // The settings files the windows write go below a temporary folder.
    QTemporaryDir folder;
    ProgramIn program{folder.path().toStdString()};
    FakeMainWindow main;
    std::shared_ptr<Td_table_description> zavs;
    std::unique_ptr<TdatmodTorgClient> module;
};

}  // namespace liststest
