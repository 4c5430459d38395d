// The live demo day end to end, offscreen: the day's market plays on the server's clock into the
// order desk's one book, and a trader works as on `make run`: the instruments list, every window
// of a moving instrument (current and summary quotes, the three charts, deal messages), the order
// form opened from a quote, a purchase that crosses the market's best offer, the deal in the
// deals list at its real time with both sides, the position it moves, the offer gone from every
// quote window, and the deletion of an order that rests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "market/charts/dated/ShareCensForm.h"
#include "market/charts/dated/ShareSdelsForm.h"
#include "market/charts/quotes/ShareCotirsForm.h"
#include "market/current/TorgCotirsN.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "orders/form/ZavForm1.h"
#include "orders/order/WOX_Zav1.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "orders/lists/PozList.h"
#include "orders/lists/SdelsList.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "session/client/TTorgClientParams.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "refdata/share/ShareList.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"

namespace {

using orderdesk::kHungMs;

const TTorgChar kT = TTorgChar::Ascii('T');
// Wheat of the 4th class: the market moves it; lots of 60 t.
const std::string kWheat = "KRD-FCA-PSH401-EL1-NAV";
// Feed barley: its market moves too, and the store keeps its days.
const std::string kBarley = "VRN-FCA-YACH02-EL1-NAV";
// The client the trader buys for, who holds none of it yet.
const std::string kClient = "ДЕМ/002/00042";

std::vector<std::string> Column(TClientDataSet& ds, const char* field) {
    std::vector<std::string> values;
    if (!ds.Active()) return values;
    TClientDataSet c;
    c.CloneCursor(ds, true, true);
    for (c.First(); !c.Eof(); c.Next()) values.push_back(c.FieldByName(field).AsString());
    return values;
}

bool Holds(TClientDataSet* ds, const char* field, const std::string& value) {
    if (!ds) return false;
    const std::vector<std::string> values = Column(*ds, field);
    return std::find(values.begin(), values.end(), value) != values.end();
}

template <class Form>
Form* Shown(QWidget* window) {
    auto* form = qobject_cast<Form*>(window);
    if (form) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    return form;
}

// The live day on the desk, whose windows a test leaves open.
class LiveDay : public orderdesk::LiveDeskDay {
protected:
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        orderdesk::LiveDeskDay::TearDown();
    }

    // Moves the day on and waits until the server has sent what fell due.
    void Play(std::chrono::seconds by) {
        clock.Advance(by);
        server.DayClockMoved();
        ASSERT_TRUE(server.WaitUntil([&](const appserver::Journal& j) { return j.dayPlayedTo >= clock.now(); }));
    }

    // The best offer of the instrument as the desk holds it now.
    appserver::BookOrder BestOffer() const { return desk->Resting("T", kWheat, appserver::Side::Sell).front(); }
};

TEST_F(LiveDay, ATraderWorksTheMovingInstrumentFromItsWindowsToItsDealAndPosition) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal));
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [module] {
        return TablesInitialized() && module->cdsShares.Active() && module->cdsShares.RecordCount() > 0;
    })) << terminal.log.Dump();
    ASSERT_NO_FATAL_FAILURE(Play(std::chrono::seconds(30)));

    // The instruments list lists the wheat.
    terminal.main->MainActionList.Action("ShareList")->trigger();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return ShareListWindow() && ShareListWindow()->isVisible(); }));
    EXPECT_TRUE(Holds(&ShareListWindow()->frame_List_1_1->clidsCL1, "share", kWheat));

    // Every window of the instrument opens and fills.
    ShowShareCotirs('N', kT, kWheat);
    Tfor_TorgCotirsN* quotes = nullptr;
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        for (Tfor_TorgCotirsN* w : CotirsNWindows())
            if (w->Share() == kWheat && w->Book() && w->isVisible()) quotes = w;
        return quotes && quotes->RightView() && quotes->RightView()->RecordCount() > 0;
    })) << terminal.log.Dump();
    quotes->PageNorm->trigger();
    OpenCotirsWindow('I', "T", kWheat);
    Tfor_TorgCotirsItog* summary = nullptr;
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        for (Tfor_TorgCotirsItog* w : CotirsItogWindows())
            if (w->Share() == kWheat && w->Book() && w->isVisible()) summary = w;
        return summary && summary->View().RecordCount() > 0;
    })) << terminal.log.Dump();
    auto* quotesChart = Shown<TShareCotirsForm>(ShowShareCotirsChart(kT, kWheat));
    ASSERT_NE(quotesChart, nullptr) << terminal.log.Dump();
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return quotesChart->Side(false).quantity > 0; }));
    // The dated charts read the days the store saved, as at the end of work: of the barley, whose
    // market moves too and whose days are kept.
    tuz_database_xran()->save_tables();
    auto* dealsChart = Shown<TShareSdelsForm>(ShowShareSdelsChart(kT, kBarley));
    ASSERT_NE(dealsChart, nullptr) << terminal.log.Dump();
    EXPECT_FALSE(dealsChart->Rows().empty());
    auto* pricesChart = Shown<TShareCensForm>(ShowShareCensChart(kT, kBarley));
    ASSERT_NE(pricesChart, nullptr) << terminal.log.Dump();
    EXPECT_FALSE(pricesChart->Rows().empty());
    auto* messages = Shown<TShareMsgsForm>(ShowShareMsgs(kT, kWheat));
    ASSERT_NE(messages, nullptr) << terminal.log.Dump();
    const std::size_t dealLines = messages->Lines().size();

    // The order form opened from the best offer's quote: a purchase of a lot more than every
    // offer at its price crosses them and rests.
    const appserver::BookOrder offer = BestOffer();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return Holds(quotes->RightView(), "zav", offer.zav); }));
    quotes->activateWindow();
    quotes->DBGridRight->setFocus();
    ASSERT_TRUE(quotes->RightView()->Locate("zav", Variant(offer.zav)));
    const QRect cell = quotes->DBGridRight->visualRect(quotes->DBGridRight->Model().index(0, 1));
    QTest::mouseClick(quotes->DBGridRight->viewport(), Qt::LeftButton, {}, cell.center());
    quotes->AddZav->trigger();
    QPointer<Tfor_ZavForm1> form;
    ASSERT_TRUE(pumpFor(5000, [&] { return (form = FindOpenForm<Tfor_ZavForm1>()) != nullptr; }));
    TorgClientParams.closezavform = false;
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::mouseClick(form->rbBuy, Qt::LeftButton);
    const auto type = [](QLineEdit* edit, const std::string& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    };
    // For the participant's client ДЕМ/002/00042: its trading system's prefix and its number.
    const int prefix = form->cbClientPrefix->findText(QString::fromUtf8("ДЕМ/002/"));
    ASSERT_GE(prefix, 0);
    form->cbClientPrefix->setCurrentIndex(prefix);
    type(form->edClientNum, "42");
    // Every offer at the price (the day's own offer of a fraction of a lot among them) and a lot more.
    std::int64_t offered = 0;
    for (const appserver::BookOrder& o : desk->Resting("T", kWheat, appserver::Side::Sell))
        if (o.price == offer.price) offered += o.quantity;
    type(form->edKolich, std::to_string(offered / (60 * 10000) + 1));
    type(form->edSummRUR, appserver::AmountText(offer.price));
    // The deal's time lies between the moments the purchase was written and answered, as the
    // day's one clock tells both (a minute's leeway each side for the seconds they are rounded to).
    const TDateTime sentFrom = ClockDateTime();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    const std::string zav = form->Zav->zav;
    ASSERT_EQ(zav.rfind("001/001/", 0), 0u) << (BoxTexts(0).empty() ? "" : BoxTexts(0).back()) << terminal.log.Dump();
    const TDateTime dealtAt = ClockDateTime();
    // What it bought: the offer, and any other at its price after it.
    std::int64_t bought = 0;  // in 1/10000 t, as the currency fields keep it
    {
        const appserver::Table all = model.Rows(orderdesk::kGroup, "tor_tab_sdel_all");
        std::size_t zbuy = 0, kolich = 0;
        for (std::size_t i = 0; i < all.fields.size(); ++i) {
            if (all.fields[i].name == "zbuy") zbuy = i;
            if (all.fields[i].name == "kolich") kolich = i;
        }
        for (const auto& row : all.rows)
            if (row[zbuy] == zav) {
                appserver::Amount amount = 0;
                appserver::ParseAmount(row[kolich].value_or(""), amount);
                bought += amount;
            }
    }
    ASSERT_GE(bought, offer.quantity);
    // Its rest, a lot and the offer's fraction of one less what it bought, rests at the price.
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return orderdesk::ZavRow(zav).rfind("1|", 0) == 0; })) << orderdesk::ZavRow(zav);

    // The deal in the deals list: the day's time now, the purchase and its client, both orders.
    auto* deals = new Tfor_SdelsList;
    deals->PostCreateForm("NORMAL");
    deals->show();
    deals->acTableRefreshExecute();
    TClientDataSet& dealRows = deals->frame_List_11->clidsCL1;
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return Holds(&dealRows, "zbuy", zav); })) << terminal.log.Dump();
    ASSERT_TRUE(dealRows.Locate("zbuy", Variant(zav)));
    EXPECT_EQ(dealRows.FieldByName("zsale").AsString(), offer.zav);
    EXPECT_EQ(deals->CellText(dealRows, "VisOper"), "покуп");
    EXPECT_EQ(dealRows.FieldByName("cbuy").AsString(), kClient);
    EXPECT_NE(deals->CellText(dealRows, "VisCBuy"), "");
    const TDateTime dealTime = dealRows.FieldByName("dat").AsDateTime();
    constexpr double kLeeway = 60.0 / 86400;
    EXPECT_GE(dealTime, sentFrom - kLeeway) << FormatDateTime("dd.mm.yyyy hh:nn:ss", dealTime);
    EXPECT_LE(dealTime, dealtAt + kLeeway) << FormatDateTime("dd.mm.yyyy hh:nn:ss", dealTime);

    // The position of the client grows by what was bought.
    ShowPozList();
    Tfor_PozList* positions = nullptr;
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* list = qobject_cast<Tfor_PozList*>(w)) positions = list;
        return positions != nullptr;
    }));
    TClientDataSet& goods = positions->frame_ListShares->clidsCL1;
    const auto kol = [&] {
        TClientDataSet c;
        c.CloneCursor(goods, true, true);
        for (c.First(); !c.Eof(); c.Next())
            if (c.FieldByName("client").AsString() == kClient && c.FieldByName("share").AsString() == kWheat)
                return c.FieldByName("kol").AsCurrency().raw;
        return std::int64_t{0};
    };
    EXPECT_TRUE(pumpFor(kHungMs, [&] {
        positions->frame_ListShares->HardRefreshExecute();
        return kol() == bought;
    })) << kol();

    // The offer left every quote window: no offer stands at its price any more; the deal's
    // message came.
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return !Holds(quotes->RightView(), "zav", offer.zav); }));
    EXPECT_TRUE(pumpFor(kHungMs, [&] {
        TClientDataSet& levels = summary->View();
        for (levels.First(); !levels.Eof(); levels.Next())
            if (levels.FieldByName("summ").AsCurrency().raw == offer.price)
                return levels.FieldByName("SaleKolich").AsFloat() == 0;
        return true;
    }));
    EXPECT_TRUE(pumpFor(kHungMs, [&] {
        quotesChart->RefreshChart();
        // No offer left at all, or the lowest above the price bought at.
        const double lowest = quotesChart->Side(false).lowest;
        return lowest == 0 || lowest > static_cast<double>(offer.price) / 10000;
    })) << quotesChart->Side(false).lowest;
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return messages->Lines().size() > dealLines; }));

    // The rest of the purchase, resting in the quotes window, deleted as the trader deletes an
    // order by its number.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return Holds(quotes->LeftView(), "zav", zav); }));
    std::string error;
    ASSERT_TRUE(DeleteZavByNum(zav, std::string(), std::string(), error, true, false)) << error;
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return orderdesk::ZavRow(zav).rfind("n|", 0) == 0; })) << orderdesk::ZavRow(zav);
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return !Holds(quotes->LeftView(), "zav", zav); }));
    EXPECT_FALSE(desk->Crossed("T", kWheat));
}

}  // namespace
