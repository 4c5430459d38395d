// The summary-quotes window in a terminal logged on to the test server's demo day: opened as the
// instrument's summary quotes are opened, it shows the day's price levels with their buy and
// sale quantities, marks the best bid and offer, and opens the order form from a level by the
// selected column. On the order desk's demo day a quote placed after the window opened comes in
// as a level with the user's own quantity, which the window deletes; two own orders at one level
// cannot be told apart.

#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <string>

#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "orders/form/ZavForm1.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

// The view's levels: price (whole units) to "buy/sale/own buy/own sale".
std::map<std::int64_t, std::string> Levels(TClientDataSet& view) {
    std::map<std::int64_t, std::string> out;
    if (!view.Active()) return out;
    TClientDataSet c;
    c.CloneCursor(view, true, true);
    for (c.First(); !c.Eof(); c.Next()) {
        const auto q = [&](const char* f) {
            return std::to_string(static_cast<long long>(c.FieldByName(f).AsFloat()));
        };
        out[c.FieldByName("summ").AsCurrency().raw / Currency::kScale] =
            q("BuyKolich") + "/" + q("SaleKolich") + "/" + q("OwnBuyKolich") + "/" + q("OwnSaleKolich");
    }
    return out;
}

// The instrument's summary window once it shows on its book.
Tfor_TorgCotirsItog* OpenItog(const std::string& share) {
    OpenCotirsWindow('I', "T", share);
    Tfor_TorgCotirsItog* found = nullptr;
    pumpFor(kHungMs, [&] {
        for (Tfor_TorgCotirsItog* w : CotirsItogWindows())
            if (w->Share() == share && w->Book() && w->isVisible()) found = w;
        return found != nullptr;
    });
    if (found) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(found));
    }
    return found;
}

// The view's row number of the price; -1 when none.
int RowOf(TClientDataSet& view, std::int64_t price) {
    const int kept = view.RecNo();
    int row = -1;
    for (view.First(); !view.Eof() && row < 0; view.Next())
        if (view.FieldByName("summ").AsCurrency().raw == price * Currency::kScale) row = view.RecNo();
    view.SetRecNo(kept);
    return row;
}

// Makes the view's row of the price current and selects the column's cell in the grid.
bool SelectCell(Tfor_TorgCotirsItog& w, std::int64_t price, const char* field) {
    TClientDataSet& view = w.View();
    for (view.First(); !view.Eof(); view.Next())
        if (view.FieldByName("summ").AsCurrency().raw == price * Currency::kScale) break;
    if (view.Eof()) return false;
    int column = -1;
    for (int i = 0; i < w.DBGrid->Columns().Count(); ++i)
        if (w.DBGrid->Columns().Items(i)->FieldName() == field) column = i;
    const int row = view.RecNo() - 1 - w.DBGrid->Model().WindowTop();
    if (column < 0 || row < 0) return false;
    w.DBGrid->setFocus();
    w.DBGrid->setCurrentIndex(w.DBGrid->Model().index(row, column));
    return w.SelectedColumn() == field;
}

class CotirsItogDemoDay : public demoday::Fixture {
protected:
    void Start(demoday::Terminal& terminal) { ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal)); }
    void TearDown() override {
        if (form) form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        demoday::Fixture::TearDown();
    }

    // The order form the window opened; none.
    Tfor_ZavForm1* OpenedForm() {
        pumpFor(5000, [&] { return (form = FindOpenForm<Tfor_ZavForm1>()) != nullptr; });
        return form;
    }

    QPointer<Tfor_ZavForm1> form;
};

TEST_F(CotirsItogDemoDay, ShowsTheDaysLevelsAndMarksTheSpread) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_TorgCotirsItog* w = OpenItog("KRD-FCA-PSH401-EL1-NAV");
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    EXPECT_EQ(w->WindowKey(), "ITKRD-FCA-PSH401-EL1-NAV");
    // The day's bid of 12 at 15200 and offer of 8 at 15300, the offer on top.
    const std::map<std::int64_t, std::string> levels = Levels(w->View());
    EXPECT_EQ(levels.at(15200).substr(0, 4), "12/0");
    EXPECT_EQ(levels.at(15300).substr(0, 4), "0/8/");
    EXPECT_EQ(w->DBGrid->Model().rowCount(), w->View().RecordCount());
    EXPECT_EQ(w->BestRows().offer, RowOf(w->View(), 15300));
    EXPECT_EQ(w->BestRows().bid, RowOf(w->View(), 15200));
    EXPECT_LT(RowOf(w->View(), 15300), RowOf(w->View(), 15200));
    EXPECT_EQ(w->L_ShareData->text().left(13), QStringLiteral("Сдел. средн: "));

    // The current line fixed: a change marks no best rows.
    w->FixCurrentLine->trigger();
    EXPECT_EQ(w->DBGrid->toolTip(), QStringLiteral("Фиксация текущей строки"));
    w->AfterChangeCotirs();
    EXPECT_EQ(w->BestRows().bid, -1);
    EXPECT_EQ(w->BestRows().offer, -1);

    // A level clicked twice: chosen, then cleared.
    ASSERT_TRUE(SelectCell(*w, 15200, "VisSumm"));
    const QRect cell = w->DBGrid->visualRect(w->DBGrid->currentIndex());
    QTest::mouseClick(w->DBGrid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w->ChosenPrice(), 15200 * Currency::kScale);
    QTest::mouseClick(w->DBGrid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w->ChosenPrice(), Tfor_TorgCotirsItog::kNoPrice);
}

// The order form from a level: the selected column gives the side; a counter order takes the
// level's price and the quantity it answers.
TEST_F(CotirsItogDemoDay, TheSelectedColumnDecidesTheSideOfTheOrder) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_TorgCotirsItog* w = OpenItog("KRD-FCA-PSH401-EL1-NAV");
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    w->activateWindow();
    w->UpdateActions();

    struct Case {
        std::int64_t price;
        const char* column;
        bool counter;
        char side;
        std::int64_t quantity;  // -1: not checked
    } cases[] = {
        {15200, "VisBuyKolich", true, 's', 12},
        {15300, "VisSaleKolich", true, 'b', 8},
        {15200, "VisOwnBuyKolich", false, 'b', -1},
        {15300, "VisSumm", false, 's', -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_TRUE(SelectCell(*w, c.price, c.column));
        (c.counter ? w->CounterZav : w->NewZav)->trigger();
        ASSERT_NE(OpenedForm(), nullptr);
        EXPECT_EQ(form->Zav->tip_op, c.side);
        if (c.counter) {
            EXPECT_EQ(form->Zav->summ.raw, c.price * Currency::kScale);
            EXPECT_EQ(form->Zav->kolich.raw, c.quantity * Currency::kScale);
        }
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(pumpFor(5000, [&] { return !form; }));
    }
    // A counter order from the price column opens nothing.
    ASSERT_TRUE(SelectCell(*w, 15300, "VisSumm"));
    w->CounterZav->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(FindOpenForm<Tfor_ZavForm1>(), nullptr);
}

class CotirsItogDesk : public orderdesk::OrderDeskDemoDay {
protected:
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        orderdesk::OrderDeskDemoDay::TearDown();
    }

    // A standard sale of the demo trader resting at the desk; its number.
    std::string Sell(std::int64_t price) {
        TWOXZav order = orderdesk::NewOrder('s', 1, price);
        order.tip_dop = '1';
        char state = 0;
        std::string zav;
        order.SendZav(state, zav);
        EXPECT_EQ(state, '1') << zav;
        return zav;
    }
};

TEST_F(CotirsItogDesk, AnOwnQuoteComesInAsALevelAndIsDeletedFromItsOwnColumn) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal));
    Tfor_TorgCotirsItog* w = OpenItog("KRD-FCA-PSH401-EL1-NAV");
    ASSERT_NE(w, nullptr) << terminal.log.Dump();

    const std::string zav = Sell(15400);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return Levels(w->View())[15400] == "0/1/0/1"; }))
        << Levels(w->View())[15400] << "\n"
        << terminal.log.Dump();
    EXPECT_EQ(w->DBGrid->Model().rowCount(), w->View().RecordCount());

    // The own sale cell of the level and "Удалить заявку" confirmed: the desk withdraws it and
    // the level goes.
    w->activateWindow();
    ASSERT_TRUE(SelectCell(*w, 15400, "VisOwnSaleKolich"));
    const std::size_t calls = DeskCalls();
    w->DelZav->trigger();
    EXPECT_EQ(DeskCalls(), calls + 1);
    EXPECT_EQ(DeskText(), "'" + zav + "'");
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return Levels(w->View()).count(15400) == 0; })) << terminal.log.Dump();

    // Two own sales at one level: their sum names neither, so the window warns and calls nothing.
    Sell(15500);
    Sell(15500);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return Levels(w->View())[15500] == "0/2/0/2"; })) << terminal.log.Dump();
    ASSERT_TRUE(SelectCell(*w, 15500, "VisOwnSaleKolich"));
    const std::size_t shown = boxes.Shown().size();
    const std::size_t before = DeskCalls();
    w->DelZav->trigger();
    EXPECT_EQ(DeskCalls(), before);
    const std::vector<std::string> texts = BoxTexts(shown);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Для котировки невозможно определить свою заявку");
}

}  // namespace
