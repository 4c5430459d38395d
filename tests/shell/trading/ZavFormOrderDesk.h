#pragma once
// The order form on the demo day's order desk: the terminal at work and a new order form of
// wheat opened as the quote windows open it, typed into as the trader types (keys and clicks,
// offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

#include "orders/form/ZavForm1.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/client/TTorgClientParams.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/mxVCL.h"

namespace orderdesk {

class ZavFormOrderDesk : public orderdesk::OrderDeskDemoDay {
protected:
    // The terminal at work, its data module holding the day's instruments, orders and clients;
    // the written order stays in its form.
    void Ready(demoday::Terminal& terminal) {
        Start(terminal);
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [module] {
            return TablesInitialized() && module->cdsShares.Active() && module->cdsZavs.Active() &&
                   module->cdsClientBr.Active() && module->cdsClientBr.RecordCount() > 1;
        })) << terminal.log.Dump();
        TorgClientParams.closezavform = false;
    }

    // The terminal ready, and the order form open on a new order of wheat.
    void Open(demoday::Terminal& terminal) {
        Ready(terminal);
        if (HasFatalFailure()) return;
        // A new order of wheat, as the quote windows open it: the instrument alone.
        TZavPresets presets;
        ZavPresetsInit(presets);
        presets.session = TTorgChar::Ascii('T');
        presets.share = "KRD-FCA-PSH401-EL1-NAV";
        ASSERT_TRUE(ShowZavForm("", &presets));
        form = FindOpenForm<Tfor_ZavForm1>();
        ASSERT_TRUE(form);
        QApplication::setActiveWindow(form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    void TearDown() override {
        if (form) form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        orderdesk::OrderDeskDemoDay::TearDown();
    }

    // Types into an edit as the trader does: focus, select all, keys (a letter beyond Latin-1
    // as the keyboard gives it, a key press carrying its text).
    void Type(QWidget* edit, const QString& text) {
        edit->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(edit, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // A purchase for the participant's client ДЕМ/002/00042 (the trading system's prefix and
    // its number), the lots, the price and a note whose quotes and semicolon the form and the order
    // clean on their way.
    void TypeOrder(const QString& lots, const QString& price) {
        QTest::mouseClick(form->rbBuy, Qt::LeftButton);
        const int prefix = form->cbClientPrefix->findText(QString::fromUtf8("ДЕМ/002/"));
        ASSERT_GE(prefix, 0);
        form->cbClientPrefix->setFocus();
        while (form->cbClientPrefix->currentIndex() != prefix)
            QTest::keyClick(form->cbClientPrefix,
                            form->cbClientPrefix->currentIndex() < prefix ? Qt::Key_Down : Qt::Key_Up);
        Type(form->edClientNum, "42");
        Type(form->edKolich, lots);
        Type(form->edSummRUR, price);
        Type(form->ED_Prim, QString::fromUtf8("до 'обеда'; срочно"));
    }
    // Ctrl+W in the focused control.
    void Write() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); }

    QPointer<Tfor_ZavForm1> form;
};

}  // namespace orderdesk
