// The traders' client rights, end to end on the demo day: the all-clients flag toggled both
// ways goes as "@", the two mass removals go without a question as "*" and as trader 0, and the local
// tables change only after the server took the change.

#include <gtest/gtest.h>

#include <QAction>

#include <iterator>
#include <string>
#include <vector>

#include "orders/launcher/TableWindowOpeners.h"
#include "platform/Variant.h"
#include "refdata/accounts/AdmClients.h"
#include "session/datamodule/DatModTorgCli.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"
#include "ui/grid/DBGrid.h"

namespace {

using accountsday::kHungMs;

class AdmClientsDemoDay : public accountsday::Fixture {
protected:
    explicit AdmClientsDemoDay(int answer = IDYES) : accountsday::Fixture(answer) {}

    Tfor_AdmClients* Open() {
        ShowAdmClients();
        Tfor_AdmClients* form = nullptr;
        EXPECT_TRUE(pumpFor(kHungMs, [&] {
            form = accountsday::OpenWindow<Tfor_AdmClients>();
            return form && form->cdsTraders.Active() && form->frame_List_1_1->clidsCL1.Active();
        })) << ::testing::PrintToString(BoxTexts());
        return form;
    }
    // The traders grid on the trader's row and the column, focused.
    static void SelectTrader(Tfor_AdmClients& form, std::int32_t trader, int column) {
        ASSERT_TRUE(form.cdsTraders.Locate("trader", Variant(trader)));
        form.dbgrClientAll->setFocus();
        form.dbgrClientAll->setCurrentIndex(form.dbgrClientAll->model()->index(form.cdsTraders.RecNo() - 1, column));
    }
    static std::string ClientAll(std::int32_t trader) {
        TClientDataSet look;
        look.CloneCursor(dynamic_cast<TdatmodTorgClient*>(torg_data_module())->cdsTraderBr, false, true);
        return look.Locate("trader", Variant(trader)) ? look.FieldByName("client_all").AsString() : "?";
    }
    static bool Assigned(std::int32_t trader, const std::string& client) {
        TClientDataSet look;
        look.CloneCursor(dynamic_cast<TdatmodTorgClient*>(torg_data_module())->cdsTraderClient, false, true);
        return look.Locate("trader;client", {Variant(trader), Variant(client)});
    }
};

TEST_F(AdmClientsDemoDay, TheAllClientsFlagGoesAsAtSignBothWaysAndIsMirroredAfterSuccess) {
    const struct {
        std::int32_t trader;
        const char* call;
        const char* clientAll;  // in the local table at once
    } toggles[] = {
        {4, "'a','@','DEMO04',4", "y"},
        {2, "'d','@','DEMO04',2", "n"},
    };
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmClients* form = Open();
    ASSERT_NE(form, nullptr);
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.trader);
        SelectTrader(*form, t.trader, 1);
        form->ChangeAllFlag->trigger();
        EXPECT_EQ(Calls("tor_sp_set_trader_client").back(), t.call);
        EXPECT_EQ(ClientAll(t.trader), t.clientAll);
    }
    // A toggle in the assignments does nothing.
    form->frame_List_1_1->DBGrid1->setFocus();
    form->ChangeAllFlag->trigger();
    EXPECT_EQ(Calls("tor_sp_set_trader_client").size(), std::size(toggles));
    form->close();
}

// The removals go without a question, even where any question would be answered "no" (a question
// in service mode is answered at once without "yes").
class AdmClientsAnsweredNo : public AdmClientsDemoDay {
protected:
    AdmClientsAnsweredNo() : AdmClientsDemoDay(IDNO) {}
};

TEST_F(AdmClientsAnsweredNo, TheMassRemovalsGoWithoutAQuestionAsStarAndAsTraderZero) {
    const struct {
        const char* action;
        std::int32_t trader;  // the traders grid's row
        const char* client;   // the assignments' row; none: any
        const char* call;
        std::int32_t goneTrader;  // an assignment the removal took
        const char* goneClient;
    } removals[] = {
        {"DelAllClients", 2, nullptr, "'d','*','DEMO04',2", 2, "K1"},
        {"DelClientEverywhere", 2, "K2", "'d','K2','DEMO04',0", 4, "K2"},
    };
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmClients* form = Open();
    ASSERT_NE(form, nullptr);
    for (const auto& r : removals) {
        SCOPED_TRACE(r.action);
        SelectTrader(*form, r.trader, 0);
        if (r.client) {
            ASSERT_TRUE(form->frame_List_1_1->clidsCL1.Locate("client", Variant(std::string(r.client))));
        }
        ASSERT_TRUE(Assigned(r.goneTrader, r.goneClient));
        form->findChild<QAction*>(r.action)->trigger();
        EXPECT_EQ(Calls("tor_sp_set_trader_client").back(), r.call);
        EXPECT_FALSE(Assigned(r.goneTrader, r.goneClient));
    }
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    form->close();
}

TEST_F(AdmClientsDemoDay, ARefusedChangeLeavesTheLocalTablesAlone) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmClients* form = Open();
    ASSERT_NE(form, nullptr);
    SelectTrader(*form, 2, 0);
    EXPECT_FALSE(form->SetTraderClient('a', "K3", 2));
    EXPECT_EQ(Calls("tor_sp_set_trader_client"), std::vector<std::string>{"'a','K3','DEMO04',2"});
    EXPECT_FALSE(Assigned(2, "K3"));
    form->close();
}

}  // namespace
