// The order-template window end to end on the demo day: opened by the main window's action, a
// template placed from its menu reaches the order desk and its message shows; a scheduled entry
// fires at its time and its orders carry the entry's SID text as their 24th value; an auction
// list file makes one template per usable line through the order form's defaults.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "orders/templates/ZavTADD.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTMainWindow.h"
#include "orders/templates/ZavTShe.h"
#include "session/client/TTorgClientParams.h"
#include "shell/main/MainWindowHooks.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "tests/shell/trading/ZavTemplateDesk.h"

namespace {

using namespace orderdesk;

// The last value of an order call: the SID text the template's run gave it.
std::string LastValue(const std::string& call) { return call.substr(call.rfind(',') + 1); }

class ZavTemplateWindowDesk : public OrderDeskDemoDay {
protected:
    void TearDown() override {
        ZavTMainClose();
        OrderDeskDemoDay::TearDown();
    }

    // The window as the main window's action opens it, with one template of the name and count.
    TZavTMainWindow* OpenWithTemplate(const char* name, std::int32_t count) {
        TZavTMainForm& data = ZavTMainFormNeeded();
        EXPECT_EQ(AddTemplate(data, NewOrder('b', 2, 14000), name, count), 1);
        EXPECT_TRUE(MainWindowHooks().ShowZavTMain) << "the main window's action is wired";
        if (MainWindowHooks().ShowZavTMain) MainWindowHooks().ShowZavTMain();
        return ZavTMainWindowFind();
    }
};

TEST_F(ZavTemplateWindowDesk, ATemplatePlacedFromTheWindowsMenuReachesTheDesk) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainWindow* window = OpenWithTemplate("пшеница", 2);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Шаблоны заявок - ZAVT.XML");
    // The main window's action again brings up the same window.
    MainWindowHooks().ShowZavTMain();
    EXPECT_EQ(ZavTMainWindowFind(), window);

    window->UpdateActions();
    ASSERT_TRUE(window->acWriteAll->isEnabled());
    const std::size_t from = DeskCalls();
    window->acWriteAll->trigger();
    EXPECT_FALSE(window->acWriteAll->isEnabled()) << "no second run while one goes";
    EXPECT_TRUE(window->acOperStop->isEnabled());
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !window->Data().GroupRunning(); })) << terminal.log.Dump();
    EXPECT_EQ(DeskCalls(), from + 2);
    EXPECT_EQ(DeskText().rfind("'000/000/00000000',", 0), 0u) << DeskText();
    EXPECT_EQ(LastValue(DeskText()), "''");
    ASSERT_EQ(window->lvMsgs->topLevelItemCount(), 2);
    QTreeWidgetItem* line = window->lvMsgs->topLevelItem(1);
    EXPECT_EQ(line->text(2).toStdString(), "заявка выставлена на торги");
    EXPECT_EQ(line->foreground(2).color(), QColor(Qt::blue));
    EXPECT_EQ(window->sbProgress->text().toStdString().rfind(" • выставлено - 2 заявки за ", 0), 0u);
    // The write time shows in the grid's text for the row.
    EXPECT_NE(window->GetDBGridDrawString("write_time"), "?");
}

// The description of the selected template: the instrument's title, its session and its price
// bounds and step, per unit or per lot as the trader shows prices.
TEST_F(ZavTemplateWindowDesk, TheDescriptionShowsTheInstrumentsBoundsAndStepPerUnitOrPerLot) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainWindow* window = OpenWithTemplate("пшеница", 1);
    ASSERT_NE(window, nullptr);
    const struct {
        bool perLot;
        const char* text;
    } cases[] = {
        {false, "ПШ4-КРД,товар,зерно,лот:60\r\nСессия: T; Цена мин-макс-шаг: 14\u00A0000 - 16\u00A0500 - 50"},
        {true,
         "ПШ4-КРД,товар,зерно,лот:60\r\nСессия: T; Цена лота мин-макс-шаг: 840\u00A0000 - 990\u00A0000 - 3\u00A0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perLot);
        TorgClientParams.summshowlot = c.perLot;
        window->ShowTemplateDetails();
        EXPECT_EQ(window->lbShare->text().toStdString(), c.text);
    }
    TorgClientParams.summshowlot = false;
    const std::string prim = window->lbPrim->text().toStdString();
    EXPECT_NE(prim.find("\r\nВремя добавления шаблона в список\t: "), std::string::npos) << prim;
    EXPECT_NE(prim.find("\r\nВремя записи шаблона заявки в БД\t: ?"), std::string::npos) << prim;
}

TEST_F(ZavTemplateWindowDesk, AScheduledEntryFiresAtItsTimeWithItsSidText) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainWindow* window = OpenWithTemplate("по плану", 1);
    ASSERT_NE(window, nullptr);
    window->acShowShe->trigger();
    TZavTSheForm* she = ZavTSheFormFind();
    ASSERT_NE(she, nullptr);
    EXPECT_EQ(she->cbIdent->currentText().toStdString(), "по плану");
    // The entry made in the editor: by name, two orders each, SID "NT", at 10:30:00.
    she->rbIdent->setChecked(true);
    she->dtpTime->setTime(QTime(10, 30, 0));
    she->edZCount->setText("2");
    she->cbSID->setCurrentText("NT");
    she->acADDItem->trigger();
    ASSERT_EQ(she->Items().Count(), 1);
    window->acToggleShe->trigger();
    ASSERT_TRUE(window->Data().SheRunning());
    EXPECT_EQ(window->acToggleShe->toolTip().toStdString(), "Выключить планировщик шаблонов");

    const TDateTime today = Today();
    const std::size_t from = DeskCalls();
    window->Data().SheTimerTimer(today + EncodeTime(10, 29, 59, 0));
    EXPECT_FALSE(window->Data().GroupRunning());
    window->Data().SheTimerTimer(today + EncodeTime(10, 30, 0, 0));
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !window->Data().GroupRunning(); })) << terminal.log.Dump();
    EXPECT_EQ(DeskCalls(), from + 2);
    EXPECT_EQ(LastValue(DeskText()), "'1=10:30:00'");
    EXPECT_FALSE(she->Items().GetItem(0)->pending);
    EXPECT_FALSE(window->Data().SheRunning()) << "nothing left pending";
    EXPECT_EQ(window->acToggleShe->toolTip().toStdString(), "Включить планировщик шаблонов");
    EXPECT_TRUE(she->LV_She->topLevelItem(0)->font(0).strikeOut());
}

TEST_F(ZavTemplateWindowDesk, AnAuctionListMakesATemplateOfEveryUsableLine) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm& data = ZavTMainFormNeeded();
    MainWindowHooks().ShowZavTMain();
    TZavTMainWindow* window = ZavTMainWindowFind();
    ASSERT_NE(window, nullptr);
    const std::string list = folder.file("торги.AUC");
    testsupport::WriteBytes(list,
                            "[AUCTIONS]\n"
                            "T RST-FCA-SOYA01 u 1=1\n"              // 20 characters: a sell
                            "T RST-FCA-SOYA01 v A 1=1\n"            // 22 characters: a buy
                            "T KRD-FCA-LEN001-EL2-MSH01 u B 1=1\n"  // 32 characters
                            "T TRG-TRG-GOROH1-EL1-NAV01 v B 1=1\n"
                            "T RST-FCA-SOYA01 u 0=1\n"    // inactive
                            "T RST-FCA-SOYA01 u 1x=1\n"   // 21 characters
                            "T RST-FCA-SOYA01 u 1\n"      // no "="
                            "T RST-FCA-SOYA01 x 1=1\n"    // kind x
                            "T KRD-FCA-SOYA0  u 1=1\n");  // no such instrument
    dialogs.ScriptFile(list);
    std::string offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TZavTADDForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->edIdent->text().toStdString();
        QTest::mouseClick(dialog->btOK, Qt::LeftButton);
    });
    window->acNewZavs->trigger();
    EXPECT_EQ(offered, "торги.AUC");
    ASSERT_FALSE(data.Messages().empty());
    EXPECT_EQ(data.Messages().back().text, "Добавили 4 шаблона; Пропущено 5 товаров; Обработано 100.00% товаров");
    EXPECT_EQ(data.OperState(), TZavTOperation::None);
    EXPECT_EQ(data.StatusProgress(), "");

    struct Row {
        const char* share;
        const char* tip_op;
    };
    const Row rows[] = {{"RST-FCA-SOYA01", "s"},
                        {"RST-FCA-SOYA01", "b"},
                        {"KRD-FCA-LEN001-EL2-MSH01", "s"},
                        {"TRG-TRG-GOROH1-EL1-NAV01", "b"}};
    TZavTMainForm reread;
    ASSERT_TRUE(OpenTemplateList(reread));
    TClientDataSet& ds = reread.cdsZavT();
    ASSERT_EQ(ds.RecordCount(), 4);
    ds.First();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.share);
        EXPECT_EQ(ds.FieldByName("share").AsString(), r.share);
        EXPECT_EQ(ds.FieldByName("tip_op").AsString(), r.tip_op);
        EXPECT_EQ(ds.FieldByName("tip_dop").AsString(), "1");
        EXPECT_EQ(ds.FieldByName("ident").AsString(), "торги.AUC");
        EXPECT_EQ(ds.FieldByName("zcount").AsInteger(), 1);
        EXPECT_EQ(ds.FieldByName("kolich").AsFloat(), 60) << "one lot";
        ds.Next();
    }

    // A file that is no auction list is refused and makes nothing.
    const std::string bad = folder.file("не список.AUC");
    testsupport::WriteBytes(bad, "[OTHER]\nT RST-FCA-SOYA01 u 1=1\n");
    dialogs.ScriptFile(bad);
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<TZavTADDForm*>(QApplication::activeModalWidget()))
            QTest::mouseClick(dialog->btOK, Qt::LeftButton);
    });
    const std::size_t asked = dialogs.Asked().size();
    window->acNewZavs->trigger();
    ASSERT_EQ(dialogs.Asked().size(), asked + 1);
    EXPECT_EQ(dialogs.Asked().back().text,
              "Файл <" + bad + "> не является списком аукционов: в нём нет раздела [AUCTIONS]");
    EXPECT_EQ(data.cdsZavT().RecordCount(), 4);
}

}  // namespace
