// The order form end to end on the demo day's order desk: an order typed into the form as the
// trader types it (keys and clicks, offscreen) and written with Ctrl+W reaches the desk with the
// values typed, comes back into the local order table and the own-orders dataset, and the form
// shows it in view mode under its number; a change typed into it keeps the number. A refusal of
// the desk is told in Russian and leaves everything typed in the form, ready to be written again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/order/WOX_Zav1.h"
#include "session/datamodule/DatModTorgCli.h"
#include "tests/appserver/Script.h"
#include "tests/shell/trading/ZavFormOrderDesk.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"

namespace {

using namespace orderdesk;

TEST_F(ZavFormOrderDesk, AnOrderTypedAndWrittenReachesTheDeskAndComesBackIntoTheForm) {
    demoday::Terminal terminal;
    Open(terminal);
    ASSERT_EQ(form->EditMode, 'i');
    EXPECT_EQ(form->lblBrocerTrader->text().toStdString(), "Трейдер: DEMO01 - 1");
    // Two lots of 60 t at 15250, below the best offer (8 at 15300): the order rests.
    TypeOrder("2", "15250");
    EXPECT_EQ(form->edClientName->text().toStdString(), "ИП Петров П.П.");
    Write();
    const std::string zav = form->Zav->zav;
    ASSERT_EQ(zav.rfind("001/001/", 0), 0u) << zav << "\n" << BoxTexts(0).size() << terminal.log.Dump();
    EXPECT_EQ(DeskText(),
              "'000/000/00000000','ДЕМ/002/00042','KRD-FCA-PSH401-EL1-NAV','T','b',120.0000,15250.0000,'1','до "
              "‘обеда‘, срочно',0,"
              "0.0000,'',0,0,0.0000,'','01','01','',0,0,'',0,''");
    EXPECT_EQ(ZavRow(zav), "1|15250|120");
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    EXPECT_TRUE(module->cdsZavs.Locate("zav", Variant(zav))) << "the own-orders list shows it";
    // The form shows the written order under its number, in view mode.
    EXPECT_EQ(form->EditMode, 'b');
    EXPECT_EQ(form->windowTitle().toStdString(), zav + " : н.обр");
    EXPECT_DOUBLE_EQ(form->edKolich->GetAsFloat(), 2);
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 15250);
    EXPECT_FALSE(form->ZavWrite->isEnabled());

    // A change typed into it: three lots at one step less and a note of its own (the day's order
    // table keeps no note). The number stays.
    form->LastWritePress = 0;  // the second press within a second has its own test
    Type(form->edKolich, "3");
    Type(form->ED_Prim, QString::fromUtf8("изменена"));
    form->edSummRUR->setFocus();
    QTest::keyClick(form->edSummRUR, Qt::Key_Down);
    EXPECT_EQ(form->EditMode, 'e');
    Write();
    EXPECT_EQ(form->Zav->zav, zav);
    EXPECT_EQ(DeskText(), "'" + zav +
                              "','ДЕМ/002/00042','KRD-FCA-PSH401-EL1-NAV','T','b',180.0000,15200.0000,'1','изменена',0,"
                              "0.0000,'',0,0,0.0000,'','01','01','',0,0,'',0,''");
    EXPECT_EQ(ZavRow(zav), "1|15200|180");
    EXPECT_EQ(form->EditMode, 'b');
    EXPECT_TRUE(BoxTexts(0).empty()) << BoxTexts(0).front();
}

TEST_F(ZavFormOrderDesk, ARefusedOrderIsToldAndNothingTypedIsLost) {
    demoday::Terminal terminal;
    Open(terminal);
    server.Load(appserver::LoadScenario("order-desk/fault-error"));
    TypeOrder("1", "15000");
    Write();
    ASSERT_EQ(BoxTexts(0).size(), 1u);
    EXPECT_EQ(BoxTexts(0)[0],
              "SendZav: ERROR\r\nЗаявка не принята: торги по инструменту приостановлены\r\n\r\n"
              "Заявка не была изменена/добавлена");
    EXPECT_EQ(boxes.Shown()[0].caption, kOrderCaption);
    EXPECT_EQ(DeskCalls(), 0u) << "the refusal was the script's";
    EXPECT_EQ(form->EditMode, 'e');
    EXPECT_EQ(form->windowTitle().toStdString(), "Новая заявка");
    EXPECT_TRUE(form->ZavWrite->isEnabled());
    EXPECT_EQ(form->edClientNum->text().trimmed().toStdString(), "42");
    EXPECT_DOUBLE_EQ(form->edKolich->GetAsFloat(), 1);
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 15000);
    EXPECT_EQ(form->ED_Prim->text().toStdString(), "до `обеда`, срочно");
    EXPECT_TRUE(form->rbBuy->isChecked());

    // Written again as it stands, the order goes out with the values typed the first time.
    form->LastWritePress = 0;  // the second press within a second has its own test
    Write();
    ASSERT_EQ(form->Zav->zav.rfind("001/001/", 0), 0u) << BoxTexts(1).size();
    EXPECT_EQ(DeskText(),
              "'000/000/00000000','ДЕМ/002/00042','KRD-FCA-PSH401-EL1-NAV','T','b',60.0000,15000.0000,'1','до ‘обеда‘, "
              "срочно',0,"
              "0.0000,'',0,0,0.0000,'','01','01','',0,0,'',0,''");
    EXPECT_EQ(ZavRow(form->Zav->zav), "1|15000|60");
}

}  // namespace
