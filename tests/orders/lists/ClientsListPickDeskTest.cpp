// The clients list as the order form's chooser, end to end: the demo trader's whole terminal on
// the order desk's demo day, the form's client button enabled by the clients list's maker, the
// list opened in "SELECT" over the day's clients, and the row the trader picks with Enter taken
// into the order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "orders/lists/ClientsList.h"
#include "orders/order/WOX_Zav1.h"
#include "session/datamodule/DatModTorgCli.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/layout/TAction.h"

namespace {

using orderdesk::kHungMs;

// Once the chooser shows, its row of the code is made current and Enter pressed in its grid, as
// the trader picks; the instance name the chooser was opened under is kept.
class PickOnShow : public QObject {
public:
    explicit PickOnShow(std::string code) : code_(std::move(code)) { qApp->installEventFilter(this); }
    ~PickOnShow() override { qApp->removeEventFilter(this); }
    std::string instance;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* list = event->type() == QEvent::Show ? qobject_cast<Tfor_ClientsList*>(watched) : nullptr;
        if (!list || !instance.empty()) return false;
        instance = list->InstanceName();
        QPointer<Tfor_ClientsList> chooser(list);
        QMetaObject::invokeMethod(
            this,
            [this, chooser] {
                if (!chooser) return;
                // The window's keys reach it once it is active.
                EXPECT_TRUE(QTest::qWaitForWindowActive(chooser));
                EXPECT_TRUE(chooser->frame_List_11->clidsCL1.Locate("client", Variant(code_)));
                QTest::keyClick(chooser->frame_List_11->DBGrid1, Qt::Key_Return);
                // A chooser that took no pick is closed, so that the form's wait ends.
                if (chooser && chooser->isVisible()) {
                    ADD_FAILURE() << "Enter picked nothing";
                    chooser->close();
                }
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::string code_;
};

class ClientsListPickDesk : public orderdesk::OrderDeskDemoDay {
protected:
    void TearDown() override {
        if (form) form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        orderdesk::OrderDeskDemoDay::TearDown();
    }
    QPointer<Tfor_ZavForm1> form;
};

TEST_F(ClientsListPickDesk, TheOrderFormsClientButtonPicksFromTheClientsList) {
    demoday::Terminal terminal;
    Start(terminal);
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [module] {
        return TablesInitialized() && module->cdsShares.Active() && module->cdsClientBr.Active() &&
               module->cdsClientBr.RecordCount() == 5;
    })) << terminal.log.Dump();
    TZavPresets presets;
    ZavPresetsInit(presets);
    presets.session = TTorgChar::Ascii('T');
    presets.share = "KRD-FCA-PSH401-EL1-NAV";
    ASSERT_TRUE(ShowZavForm("", &presets));
    form = FindOpenForm<Tfor_ZavForm1>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->acSelectDepo->isEnabled());

    PickOnShow pick("K2");
    form->acSelectDepo->trigger();
    EXPECT_EQ(pick.instance, "SELECT");
    EXPECT_EQ(form->Zav->subclient, "K2");
}

}  // namespace
