// The order form opened in a terminal logged on to the test server's demo day: how it loads the
// day's orders (unprocessed, postponed, missing), a new order with several clients, a price off
// the instrument's step, and a copy after Новая.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/MessageLoop.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/TorgClientWindows.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/mxSpisComboBox.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

class ZavFormDemoDay : public demoday::Fixture {
protected:
    ZavFormDemoDay() : demoday::Fixture(IDOK) {}
    // The terminal at work with the day's orders, instruments and clients in its replica.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [module] {
            return TablesInitialized() && module->cdsShares.Active() && module->cdsZavs.Active() &&
                   module->cdsZavs.RecordCount() >= 2 && module->cdsClientBr.Active() &&
                   module->cdsClientBr.RecordCount() == 5;
        })) << terminal.log.Dump();
    }
    Tfor_ZavForm1* Open(const std::string& zav, const TZavPresets* presets = nullptr) {
        EXPECT_TRUE(ShowZavForm(zav, presets));
        form = FindOpenForm<Tfor_ZavForm1>();
        return form;
    }
    void TearDown() override {
        if (form) form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        demoday::Fixture::TearDown();
    }
    std::string BoxTexts() const {
        std::string all;
        for (const auto& b : boxes.Shown()) all += b.text + "\n";
        return all;
    }

    QPointer<Tfor_ZavForm1> form;
};

TZavPresets Wheat(std::int64_t price) {
    TZavPresets p;
    p.session = TTorgChar::Ascii('T');
    p.share = "KRD-FCA-PSH401-EL1-NAV";
    p.tip_op = 'b';
    p.tip_dop = '1';
    p.kolich = Currency::FromInt(120);
    p.summ = Currency::FromInt(price);
    return p;
}

// An unprocessed order opens in view mode with its number; a change makes it an edit.
TEST_F(ZavFormDemoDay, AnUnprocessedOrderIsViewedAndAChangeEditsIt) {
    demoday::Terminal terminal;
    Start(terminal);
    ASSERT_TRUE(Open("7001"));
    EXPECT_EQ(form->EditMode, 'b');
    EXPECT_EQ(form->windowTitle().toStdString(), "7001 : н.обр");
    EXPECT_EQ(form->Zav->subclient, "ДЕМ/002/00042");
    EXPECT_EQ(form->edClientName->text().toStdString(), "ИП Петров П.П.");
    EXPECT_EQ(form->Zav->kolich.raw, Currency::FromInt(12).raw);
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 15200);
    EXPECT_FALSE(form->ZavWrite->isEnabled());
    form->ED_Prim->setFocus();
    QTest::keyClicks(form->ED_Prim, "x");
    EXPECT_EQ(form->EditMode, 'e');
    EXPECT_TRUE(form->ZavWrite->isEnabled());
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts();

    // Новая keeps the number, so that Копия brings the order back as a new one.
    form->ZavAdd->trigger();
    EXPECT_EQ(form->EditMode, 'i');
    EXPECT_EQ(form->windowTitle().toStdString(), "Новая заявка");
    ASSERT_TRUE(form->ZavCopy->isEnabled());
    form->ZavCopy->trigger();
    EXPECT_EQ(form->windowTitle().toStdString(), "Копия заявки 7001");
    EXPECT_EQ(form->Zav->state, 'W');
    EXPECT_EQ(form->EditMode, 'i');
}

// An order no longer unprocessed ('2' postponed) is loaded as a new order.
TEST_F(ZavFormDemoDay, AnOrderNoLongerUnprocessedLoadsAsNew) {
    demoday::Terminal terminal;
    Start(terminal);
    ASSERT_TRUE(Open("7005"));
    EXPECT_EQ(form->EditMode, 'i');
    EXPECT_EQ(form->windowTitle().toStdString(), "Новая заявка");
    EXPECT_TRUE(form->Zav->zav.empty());
    EXPECT_EQ(form->Zav->state, 'W');
    EXPECT_EQ(form->Zav->share, "VRN-FCA-YACH02-EL1-NAV");
}

// A missing order: with the wait for the local copy it is refused; without it the form shows its
// own values as a new order and never another order's row.
TEST_F(ZavFormDemoDay, AMissingOrder) {
    demoday::Terminal terminal;
    Start(terminal);
    ASSERT_TRUE(Open("9999"));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Не удалось найти заявку: 9999");
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TorgClientParams.waitforbackread = false;
    ASSERT_TRUE(Open("9999"));
    EXPECT_EQ(form->EditMode, 'i');
    EXPECT_EQ(form->windowTitle().toStdString(), "Новая заявка");
    EXPECT_TRUE(form->Zav->share.empty()) << "not the share of the row the cursor stood on";
    EXPECT_EQ(form->Zav->kolich.raw, 0);
    EXPECT_EQ(boxes.Shown().size(), 1u) << BoxTexts();
}

// A new order of a participant with several clients starts without one; a price off the step is
// corrected down at once, with a warning naming both prices.
TEST_F(ZavFormDemoDay, ANewOrderWithSeveralClientsAndAPriceOffTheStep) {
    demoday::Terminal terminal;
    Start(terminal);
    const TZavPresets p = Wheat(15230);
    ASSERT_TRUE(Open("", &p));
    EXPECT_EQ(form->EditMode, 'i');
    EXPECT_TRUE(form->Zav->subclient.empty());
    EXPECT_TRUE(form->edClientNum->text().trimmed().isEmpty());
    EXPECT_TRUE(form->rbBuy->isChecked());
    EXPECT_DOUBLE_EQ(form->edKolich->GetAsFloat(), 2);
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 15200);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("Цена не отвечает установленному шагу цены для товара."), std::string::npos);
    EXPECT_NE(boxes.Shown()[0].text.find("15"), std::string::npos) << boxes.Shown()[0].text;
    EXPECT_NE(form->meShareTotalResult->toPlainText().toStdString().find("Цена контракта: "), std::string::npos);
    EXPECT_EQ(form->pcShare->currentWidget(), form->tsGood);
}

// The default clearing account on the day's account tables: the participant's own default
// account of every session for the participant's own order; for a participant and client that
// no rule finds, none (-1), so that «!» stays off and never puts an account of nobody's (1) into
// the order.
TEST_F(ZavFormDemoDay, TheDefaultAccountIsFoundOrNone) {
    demoday::Terminal terminal;
    Start(terminal);
    const TZavPresets p = Wheat(15200);
    ASSERT_TRUE(Open("", &p));
    struct Case {
        const char* brocer;
        const char* client;
        std::int32_t account;
    };
    const Case cases[] = {
        {"DEMO01", "DEMO01", 101},  // the own default account of every session
        {"DEMO01", "K2", 102},      // the participant's default client account of the session
        {"DEMO01", "K1", 103},      // the client's depository account
        {"NOBODY", "NOBODY", -1},   // every rule fails
        {"NOBODY", "K2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.brocer) + " " + c.client);
        form->Zav->brocer = c.brocer;
        form->Zav->subclient = c.client;
        form->Zav->FindDefaultAccount();
        EXPECT_EQ(form->Zav->defaultAccount, c.account);
        form->cbAcc->setEditText("");
        form->acDefAccount->Update();
        EXPECT_EQ(form->acDefAccount->isEnabled(), c.account > 0);
        form->acDefAccount->trigger();
        EXPECT_EQ(form->cbAcc->currentText().toStdString(), c.account > 0 ? std::to_string(c.account) : "");
    }
}

// An auction instrument of section 'u' without the user as customer: a purchase, locked.
TEST_F(ZavFormDemoDay, ANonCustomersAuctionOrderBuysAndIsLocked) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavPresets p = Wheat(13400);
    p.share = "RST-EXW-YACH01-EL1-MSH";
    p.tip_op = 's';
    ASSERT_TRUE(Open("", &p));
    ASSERT_TRUE(ZavFormIsAuction(form));
    EXPECT_TRUE(form->rbBuy->isChecked());
    EXPECT_FALSE(form->z_tipop->isEnabled());
    EXPECT_FALSE(form->cbLocked->isEnabled());
}

// The day's instruments as the form's rules read them: the barley auction of section 'u' gives a
// non-customer a purchase of its fixed 5 lots of 60 t on the customer's terms, indivisible as the
// customer's offer; on the maize auction of section 'v' the demo participant is the customer and
// buys; the oats without a price step take a price in kopecks without a warning. New orders take
// the standard's own terms, "01".
TEST_F(ZavFormDemoDay, TheDaysAuctionsAndAnInstrumentWithoutAStep) {
    demoday::Terminal terminal;
    Start(terminal);
    struct Case {
        const char* share;
        char tipOp;
        double price;
        bool buys;
        bool operationFree;
        std::int64_t kolich;   // units
        const char* delivery;  // code and text of the delivery terms
        const char* deliveryText;
        const char* extra;
        bool indivisible;
    };
    const Case cases[] = {
        {"RST-EXW-YACH01-EL1-MSH", 's', 13400, true, false, 300, "2", "Доставка автотранспортом", "с элеватора", true},
        {"VRN-FCA-KUKU01-EL1-NAV", 's', 12000, true, false, 120, "01", "По условиям биржевого стандарта", "", false},
        {"KVR-001-OVES01-EL1-NAV", 's', 11037.25, false, true, 120, "01", "По условиям биржевого стандарта", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        TZavPresets p = Wheat(0);
        p.share = c.share;
        p.tip_op = c.tipOp;
        p.summ = *Currency::FromDouble(c.price);
        ASSERT_TRUE(Open("", &p));
        EXPECT_EQ(form->rbBuy->isChecked(), c.buys);
        EXPECT_EQ(form->z_tipop->isEnabled(), c.operationFree);
        EXPECT_EQ(form->Zav->kolich.raw, Currency::FromInt(c.kolich).raw);
        EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), c.price);
        EXPECT_EQ(form->cbCStPos->Value(), c.delivery);
        EXPECT_EQ(form->cbCStPos->currentText().toStdString(), c.deliveryText);
        EXPECT_EQ(form->meCDop->toPlainText().toStdString(), c.extra);
        EXPECT_EQ(form->CB_nodrob_zav->isChecked(), c.indivisible);
        EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts();
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The data module's notices reach the open form through the shell's answer to it: the form is
// among the trading forms, and an instrument refresh takes its instrument again.
TEST_F(ZavFormDemoDay, TheDataModulesNoticesReachTheOpenForm) {
    demoday::Terminal terminal;
    Start(terminal);
    const std::string auction = "RST-EXW-YACH01-EL1-MSH";
    TZavPresets p = Wheat(13400);
    p.share = auction;
    ASSERT_TRUE(Open("", &p));
    TTorgClientWindows* windows = torg_client_windows();
    ASSERT_NE(windows, nullptr);
    const std::vector<TTradingFormRef> forms = windows->TradingForms();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].form, form->Handle());
    EXPECT_EQ(forms[0].kind, TTradingFormKind::ZavForm1);
    EXPECT_EQ(forms[0].session, TTorgChar::Ascii('T'));
    EXPECT_EQ(forms[0].share, auction);

    const std::string name = form->ShareData->name;
    form->ShareData->name = "устаревшее";
    windows->ZavFormShareRefresh(form->Handle(), TTorgChar::Ascii('T'), "KRD-FCA-PSH401-EL1-NAV");
    EXPECT_EQ(form->ShareData->name, "устаревшее") << "another instrument's notice";
    windows->ZavFormShareRefresh(form->Handle(), TTorgChar::Ascii('T'), auction);
    EXPECT_EQ(form->ShareData->name, name);
    EXPECT_TRUE(form->rbBuy->isChecked());
}

}  // namespace
