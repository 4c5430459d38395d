// The trader's preferences dialog in a terminal logged on to the test server's demo day: the
// conventional unit found in the day's currency list (or put before it), and the warning about a
// missing signing key, answered both ways.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/T_tuz_shi_user.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/settings/TBroc_Param.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using BrocParamDemoDay = demoday::Fixture;

// One logged-on terminal serves both loops, and each pass builds a new dialog, so what the dialog
// shows comes from the TorgClientParams fields set just before it. The two asserts at the start
// matter because the currency list and the enabled combo depend on a finished logon.
TEST_F(BrocParamDemoDay, CurrencyAndSigningKeyAfterLogon) {
    demoday::Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn") << terminal.log.Dump();
    ASSERT_TRUE(shi_user_entered());

    struct CurrencyCase {
        const char* stored;
        int count;
        const char* shown;
    };
    // The stored "usd|доллар" differs from the list's "USD|Доллар США" in case and in the name,
    // yet it selects that entry and the count stays 2. "EUR|Евро" has no entry, so it is added and
    // selected, which makes 3.
    for (const CurrencyCase& c :
         {CurrencyCase{"usd|доллар", 2, "USD|Доллар США"}, CurrencyCase{"EUR|Евро", 3, "EUR|Евро"}}) {
        SCOPED_TRACE(c.stored);
        TorgClientParams.moneyuevalut = c.stored;
        TBroc_Param form;
        form.show();
        EXPECT_EQ(form.CB_UEValut->count(), c.count);
        EXPECT_EQ(form.CB_UEValut->currentText().toStdString(), c.shown);
        EXPECT_TRUE(form.CB_UEValut->isEnabled());
        form.close();
    }

    const std::string warning =
        "Не установлен ключ ЭЦП.\r\nНекоторые операции (напр. операции с заявками) будут недоступны.\r\n\r\n"
        "OK\t\t- возвратиться к установке параметров\r\nОТМЕНА\t- установить параметры и продолжить работу";
    struct KeyCase {
        int answer;
        bool closed;
    };
    // The answer decides whether btOK may close the dialog: IDOK goes back to the settings and
    // leaves it visible, IDCANCEL accepts the missing key and closes it.
    for (const KeyCase& c : {KeyCase{IDOK, false}, KeyCase{IDCANCEL, true}}) {
        SCOPED_TRACE(c.answer);
        TorgClientParams.zavdsignkeyident.clear();
        TRecordedMessageBoxes answers(c.answer);
        // This pass needs its own recorder because the fixture's boxes give one fixed answer. It
        // has to be in place before the click that raises the warning.
        SetMessageBoxes(&answers);
        TBroc_Param form;
        form.show();
        form.btOK->click();
        EXPECT_EQ(form.isVisible(), !c.closed);
        ASSERT_EQ(answers.Shown().size(), 1u);
        EXPECT_EQ(answers.Shown()[0].text, warning);
        EXPECT_EQ(answers.Shown()[0].type, MB_OKCANCEL | MB_ICONWARNING);
        form.close();
        // The recorder dies at the end of the pass, so the fixture's boxes go back in before the
        // global pointer would dangle.
        SetMessageBoxes(&boxes);
    }
}

}  // namespace
