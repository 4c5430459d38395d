// A new order on the demo day's sunflower, the one instrument that takes addressed orders, opened
// from its row of the own-orders list (Ctrl+A) and written to the order desk. The list opens an
// addressed order, so on this instrument «Адресная» is ticked as the form opens; what the trader
// leaves in the box is what the desk gets: cleared, a standard order, ticked, an addressed one.
// Новая takes the type its opener asked for, never the type of the order shown before it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <optional>
#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/lists/ZavList.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/Variant.h"
#include "session/trading/TShareData.h"
#include "tests/shell/trading/ZavFormOrderDesk.h"
#include "ui/layout/TAction.h"

namespace {

using orderdesk::kHungMs;

const std::string kSunflower = "SRT-FCA-PODS01-EL1-NAV";

class ZavFormAddressedDesk : public orderdesk::ZavFormOrderDesk {
protected:
    void TearDown() override {
        if (list) list->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        orderdesk::ZavFormOrderDesk::TearDown();
    }

    // The terminal at work with a sale of sunflower resting at the desk, the own-orders list
    // standing on its row, and a new order opened from there as Ctrl+A opens it.
    void OpenFromTheList(demoday::Terminal& terminal) {
        ASSERT_NO_FATAL_FAILURE(Ready(terminal));
        TWOXZav resting = orderdesk::NewOrder('s', 20, 34000);
        resting.share = kSunflower;
        char state = 0;
        std::string zav;
        resting.SendZav(state, zav);
        ASSERT_EQ(state, '1') << zav;
        list = new Tfor_ZavList;
        list->PostCreateForm("NORMAL");
        list->show();
        ASSERT_TRUE(pumpFor(kHungMs, [&] {
            list->acTableRefreshExecute();
            return list->frame_List_1_1->clidsCL1.Locate("zav", Variant(zav));
        })) << terminal.log.Dump();
        list->AddZavExecute();
        form = FindOpenForm<Tfor_ZavForm1>();
        ASSERT_TRUE(form);
        QApplication::setActiveWindow(form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }

    // The form shows a new sunflower order that takes addressed orders, addressed or not.
    void ExpectNewOrder(bool addressed) {
        EXPECT_EQ(form->EditMode, 'i');
        ASSERT_TRUE(form->ShareData);
        EXPECT_EQ(form->ShareData->share, kSunflower);
        EXPECT_TRUE(form->ShareData->addr_zav);
        EXPECT_EQ(form->cbAddr->isChecked(), addressed);
        EXPECT_TRUE(form->cbAddr->isEnabled());
    }

    // A sale of one lot at 34 000 for the participant's client, written with Ctrl+W; what the
    // desk took from the instrument on: the session, the side, quantity, price and order type.
    std::string WriteSale() {
        TypeOrder("1", "34000");
        QTest::mouseClick(form->rbSale, Qt::LeftButton);
        form->LastWritePress = 0;  // the second press within a second has its own test
        Write();
        const std::string text = DeskText();
        const std::size_t at = text.find("'" + kSunflower + "',");
        return at == std::string::npos ? text : text.substr(at + kSunflower.size() + 3, 40);
    }

    QPointer<Tfor_ZavList> list;
};

TEST_F(ZavFormAddressedDesk, TheOrderGoesOutOfTheTypeTheTraderLeavesInTheForm) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(OpenFromTheList(terminal));
    ExpectNewOrder(true);
    EXPECT_EQ(form->pnBrocer2->currentWidget(), form->cbBrocer2);
    form->cbAddr->setFocus();
    QTest::keyClick(form->cbAddr, Qt::Key_Space);
    ASSERT_FALSE(form->cbAddr->isChecked());
    EXPECT_EQ(form->pnBrocer2->currentWidget(), form->cbBrocer22) << "no counterparty to choose";
    const std::size_t calls = DeskCalls();
    EXPECT_EQ(WriteSale().substr(0, 31), "'T','s',20.0000,34000.0000,'1',") << DeskText();
    EXPECT_EQ(DeskCalls(), calls + 1);
    EXPECT_EQ(form->Zav->tip_dop, '1');
    EXPECT_TRUE(form->Zav->brocer2.empty());

    // Новая after the standard order: addressed again, as the list asked; left ticked, the order
    // goes addressed to everyone ("*").
    form->ZavAdd->trigger();
    ExpectNewOrder(true);
    EXPECT_EQ(form->pnBrocer2->currentWidget(), form->cbBrocer2);
    form->cbBrocer2->setCurrentIndex(form->cbBrocer2->findText("*"));
    EXPECT_EQ(WriteSale().substr(0, 31), "'T','s',20.0000,34000.0000,'6',") << DeskText();
    EXPECT_EQ(form->Zav->tip_dop, '6');
    EXPECT_NE(DeskText().find(",'*',"), std::string::npos) << "addressed to everyone: " << DeskText();
    EXPECT_TRUE(BoxTexts(0).empty()) << BoxTexts(0).front();
}

// The addressed quotes open an addressed order: the form takes the type it is opened with.
TEST_F(ZavFormAddressedDesk, AnOpenerAskingForAnAddressedOrderGetsOne) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Ready(terminal));
    for (const char type : {'6', '1'}) {
        SCOPED_TRACE(type);
        TZavPresets presets;
        presets.session = TTorgChar::Ascii('T');
        presets.share = kSunflower;
        presets.tip_dop = type;
        ASSERT_TRUE(ShowZavForm("", &presets));
        form = FindOpenForm<Tfor_ZavForm1>();
        ASSERT_TRUE(form);
        ExpectNewOrder(type == '6');
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
