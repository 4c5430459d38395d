/*
 * Checks that CheckSignKey lets an operation go on when a key identifier is set, and otherwise
 * logs a refusal and may offer to open the settings. The fixture replaces three pieces of global
 * state: the identifier, the message dialogs and the registered options action. Scripted answers
 * stand in for the user, and the action records its tag when triggered. A table covers the
 * combinations, and a last test deletes the action while it is still registered.
 */
#include "ui/controls/SignKeyCheck.h"

#include <gtest/gtest.h>

#include <QAction>

#include <memory>
#include <optional>
#include <string>

#include "foundation/MessageDialogs.h"
#include "session/client/TTorgClientParams.h"
#include "tests/foundation/FreshLog.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// The log line joins the two sentences with a no-break space where the dialog text has a line
// break.
const std::string kNbsp = "\u00A0";

class SignKeyCheck : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked about
        // before going on.
        if (IsSkipped()) return;
        savedIdent_ = TorgClientParams.zavdsignkeyident;
        SetMessageDialogs(&dialogs);
        // Made here: an action needs the application, which the first test of a run makes.
        options = std::make_unique<QAction>();
        options->setObjectName("Options");
        QObject::connect(options.get(), &QAction::triggered,
                         [this] { triggeredWith.push_back(options->data().toInt()); });
        SetSignKeyOptionsAction(options.get());
    }
    void TearDown() override {
        // Unregistered while the action still exists; the fixture's members are destroyed after
        // TearDown.
        SetSignKeyOptionsAction(nullptr);
        SetMessageDialogs(nullptr);
        TorgClientParams.zavdsignkeyident = savedIdent_;
    }

    TScriptedMessageDialogs dialogs;
    std::unique_ptr<QAction> options;
    std::vector<int> triggeredWith;  // the action's tag at each execution

private:
    std::string savedIdent_;
};

TEST_F(SignKeyCheck, WithoutAKeyTheTraderMayOpenTheSettings) {
    struct Case {
        const char* name;
        std::string ident;
        bool offer;
        bool service;
        std::optional<int> answer;  // none: nothing is asked
        bool result;
        std::vector<int> triggered;
    };
    const Case cases[] = {
        {"a key is set", "P/R/KTarvo/1", true, false, std::nullopt, true, {}},
        {"nothing offered", "", false, false, std::nullopt, false, {}},
        {"Cancel", "", true, false, mrCancel, false, {}},
        {"OK opens the signing-key page", "", true, false, mrOk, false, {1}},
        {"service mode", "", true, true, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TorgClientParams.zavdsignkeyident = c.ident;
        triggeredWith.clear();
        // The tag is reset so that the 1 expected after OK must have been set by this call.
        options->setData(0);
        // The list of asked dialogs grows across the cases, so each case compares with the count
        // before its call.
        const std::size_t asked = dialogs.Asked().size();
        if (c.answer) dialogs.Script({*c.answer, false});
        LogLines log;
        {
            // Service mode lasts as long as this object, and the block ends it before the next
            // case.
            std::optional<ServiceModeScope> service;
            if (c.service) service.emplace();
            // OK also gives false: opening the settings does not let the current operation
            // through.
            EXPECT_EQ(CheckSignKey(c.offer), c.result);
        }
        EXPECT_EQ(triggeredWith, c.triggered);
        const int refusals = log.Count("error|Error: Не определён ключ ЭЦП." + kNbsp + "Операция не будет выполнена.");
        // The refusal is logged once whether or not a dialog was shown as well.
        EXPECT_EQ(refusals, c.result ? 0 : 1) << log.Dump();
        // Fatal, because back() below needs at least one request.
        ASSERT_EQ(dialogs.Asked().size(), asked + (c.answer ? 1 : 0));
        if (!c.answer) continue;
        const TMessageDlgRequest request = dialogs.Asked().back();
        EXPECT_EQ(request.text,
                  "Не определён ключ ЭЦП.\r\nОперация не будет выполнена.\r\n\r\nOK\t\t- открыть окно настроек и "
                  "установить ключ ЭЦП\r\nОТМЕНА\t- продолжить работу");
        EXPECT_EQ(request.type, TMsgDlgType::mtWarning);
        EXPECT_EQ(request.caption, MsgDlgCaption(TMsgDlgType::mtWarning));
        EXPECT_EQ(request.buttons, mbOK | mbCancel);
        EXPECT_EQ(request.focusIndex, 1);  // Cancel
    }
}

// An action that went before its window unregistered it is not executed.
TEST_F(SignKeyCheck, AGoneActionIsNotExecuted) {
    TorgClientParams.zavdsignkeyident.clear();
    auto* gone = new QAction;
    SetSignKeyOptionsAction(gone);
    // The registration still stands at this point, so CheckSignKey has to notice that the object
    // is gone.
    delete gone;
    dialogs.Script({mrOk, false});
    EXPECT_FALSE(CheckSignKey(true));
    EXPECT_EQ(dialogs.Asked().size(), 1u);
}

}  // namespace
