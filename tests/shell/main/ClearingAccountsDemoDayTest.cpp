// The broker-client codes and the clearing accounts on the test application server's demo day,
// end to end: the commodity section's own client prefix and the participant's accounts reach the
// terminal over the link, an account the server closes is closed for the next call, and an
// administrator sees the traders' rights and the clients behind the accounts.

#include <gtest/gtest.h>

#include <string>

#include "platform/MessageLoop.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/TradeTables.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
const char* const kCommodity = "TORG_COM/MAIN";

class ClearingAccountsDemoDay : public demoday::Fixture {
protected:
    // The terminal at work with the day's accounts in its replica: four active ones of its own kinds.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        ASSERT_TRUE(pumpFor(kHungMs, [] { return AccountOwnCount() == 4; })) << terminal.log.Dump();
    }
};

TEST_F(ClearingAccountsDemoDay, TheServersClosingOfAnAccountIsSeenByTheNextCall) {
    demoday::Terminal terminal;
    Start(terminal);
    // The commodity section's prefix came in lower case over the wire, in code page 1251.
    EXPECT_EQ(BrClientMode(), "2");
    EXPECT_EQ(BrClientSysPrefix(), "ДЕМ/002/");
    std::string code;
    ASSERT_TRUE(BrClientFormat("ДЕМ/002/", "42", code));
    EXPECT_EQ(code, "ДЕМ/002/00042");
    std::string shown;
    BrClientDisplay("дем/002/00042", shown);
    EXPECT_EQ(shown, "00042");

    EXPECT_TRUE(AccountIsOwnUncontrolled(101));
    EXPECT_FALSE(AccountIsOwnUncontrolled(106)) << "under the administrator's control";
    EXPECT_FALSE(AccountIsActive(104));
    EXPECT_TRUE(AccountCheckKind(105, true));
    std::string client, name;
    ASSERT_TRUE(AccountTrustClient(105, client, shown, name));
    EXPECT_EQ(client, "K1");
    EXPECT_EQ(name, "ООО «Агроторг»");
    EXPECT_TRUE(AccountIsActive(103));
    AccountName(103, TAccountKind::Own, name);
    EXPECT_EQ(name, "Счёт клиента K1");

    ASSERT_TRUE(model.Change(kCommodity, "clr_tab_account", "account", "103", "status", "0"));
    ASSERT_TRUE(pumpFor(kHungMs, [] { return !AccountIsActive(103); })) << terminal.log.Dump();
    AccountName(103, TAccountKind::Any, name);
    EXPECT_EQ(name, "*** не найден ***");
    EXPECT_FALSE(AccountCheckKind(103, false));
}

TEST_F(ClearingAccountsDemoDay, AnAdministratorSeesTheTradersRightsAndTheClientsBehindTheAccounts) {
    demoday::ReadProfile(server.Port(), "admin");
    demoday::Terminal terminal;
    Start(terminal);
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        return module->cdsMpozClient.Active() && module->cdsMpozClient.RecordCount() == 2 &&
               module->cdsClientBr.Active() && module->cdsClientBr.RecordCount() == 5;
    })) << terminal.log.Dump();
    EXPECT_TRUE(TraderAccountAll()) << "trader 4 may use every account";
    EXPECT_TRUE(TraderAllAccounts(1));
    EXPECT_FALSE(TraderAllAccounts(2));
    std::string number, name;
    AccountClientNumber(102, number);
    EXPECT_EQ(number, "42");
    AccountClientName(103, name);
    EXPECT_EQ(name, "ООО «Агроторг»");
}

}  // namespace
