// The current-quotes window in a terminal logged on to the test server's demo day: opened as the
// instrument's quotes are opened, it shows the day's quote book as the server's tables give it,
// opens the order form from a quote, and on an auction instrument offers the standard
// page only and runs the countdown the server's timer notices start. On the order desk's demo
// day a quote placed after the window opened comes into its grid, and its deletion from the
// window takes it out again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "market/current/TorgCotirsN.h"
#include "market/store/SharesStore.h"
#include "orders/form/ZavForm1.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "orders/order/WOX_Zav1.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/TorgClientWindows.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
const TTorgChar kT = TTorgChar::Ascii('T');

std::set<std::string> Zavs(TClientDataSet* view) {
    std::set<std::string> out;
    if (!view || !view->Active()) return out;
    TClientDataSet c;
    c.CloneCursor(*view, true, true);
    for (c.First(); !c.Eof(); c.Next()) out.insert(c.FieldByName("zav").AsString());
    return out;
}

// The quotes a grid shows, row by row, read through its model's rows rather than the dataset
// behind them.
std::vector<std::string> GridZavs(TDBGrid* grid) {
    std::vector<std::string> out;
    TClientDataSet* view = grid->DataSet();
    if (!view || !view->Active()) return out;
    TClientDataSet c;
    c.CloneCursor(*view, false);
    for (int row = 0; row < grid->Model().rowCount(); ++row) {
        const TBookmark bm = grid->Model().RowBookmark(row);
        if (bm.IsNull() || !c.BookmarkValid(bm)) {
            out.emplace_back();
            continue;
        }
        c.GotoBookmark(bm);
        out.push_back(c.FieldByName("zav").AsString());
    }
    return out;
}

// The grid's row of the quote; -1 when it does not show it.
int GridRow(TDBGrid* grid, const std::string& zav) {
    const std::vector<std::string> rows = GridZavs(grid);
    const auto at = std::find(rows.begin(), rows.end(), zav);
    return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
}

// The text of the window's status bar.
std::string StatusText(Tfor_TorgCotirsN* w) {
    const auto* label = w->StatusBar1->findChild<QLabel*>();
    return label ? label->text().toStdString() : std::string("(no panel)");
}

// The instrument's quotes opened as the instruments list opens them: through the share-window
// store for a code of the exchange's structure, through the window launcher for a short one;
// the window once it shows on its book.
Tfor_TorgCotirsN* OpenCotirs(const std::string& share) {
    if (share.size() < 14)
        OpenCotirsWindow('N', "T", share);
    else
        ShowShareCotirs('N', kT, share);
    Tfor_TorgCotirsN* found = nullptr;
    pumpFor(kHungMs, [&] {
        for (Tfor_TorgCotirsN* w : CotirsNWindows())
            if (w->Share() == share && w->Book() && w->isVisible()) found = w;
        return found != nullptr;
    });
    if (found) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(found));
    }
    return found;
}

class CotirsNDemoDay : public demoday::Fixture {
protected:
    void Start(demoday::Terminal& terminal) { ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal)); }
    Tfor_TorgCotirsN* Open(const std::string& share, demoday::Terminal& terminal) {
        Tfor_TorgCotirsN* found = OpenCotirs(share);
        if (!found) ADD_FAILURE() << "no window on " << share << "\n" << terminal.log.Dump();
        return found;
    }
    void TearDown() override {
        if (form) form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        demoday::Fixture::TearDown();
    }

    QPointer<Tfor_ZavForm1> form;
};

TEST_F(CotirsNDemoDay, ShowsTheDaysBookAndOpensTheOrderFormFromAQuote) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_TorgCotirsN* w = Open("KRD-FCA-PSH401-EL1-NAV", terminal);
    ASSERT_NE(w, nullptr);
    // An ordinary instrument without addressed orders opens on the standard page.
    ASSERT_EQ(w->ActivePageLetter(), '1');
    ASSERT_TRUE(w->ToolButtonN->isVisible());
    // The page buttons show their letters, the condition page's none at all, also after their
    // actions changed.
    EXPECT_EQ(w->ToolButtonN->text().toStdString(), "С");
    EXPECT_FALSE(w->ToolButtonC->isVisible());
    EXPECT_FALSE(w->ToolButtonA->isVisible());
    w->PageNorm->trigger();
    EXPECT_EQ(w->TitleText(), "Купить -СТАНДАРТ- Продать");
    EXPECT_TRUE(Zavs(w->LeftView()).count("7001"));
    EXPECT_TRUE(Zavs(w->RightView()).count("7002"));
    EXPECT_EQ(w->DBGridLeft->Model().rowCount(), w->LeftView()->RecordCount());
    // The exchange's structured code names its place: the region, basis, plant and packing in
    // the status bar.
    const std::string status = StatusText(w);
    EXPECT_NE(status.find("Краснодарский край"), std::string::npos) << status;
    EXPECT_EQ(std::count(status.begin(), status.end(), '/'), 3) << status;

    // The buy grid's quote clicked and "Создать заявку" chosen: the order form opens for a
    // purchase at that quote's price.
    w->activateWindow();
    w->DBGridLeft->setFocus();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return w->LeftView()->RecordCount() > 0; }));
    w->LeftView()->First();
    const Currency price = w->LeftView()->FieldByName("summ").AsCurrency();
    const QRect cell = w->DBGridLeft->visualRect(w->DBGridLeft->Model().index(0, 1));
    QTest::mouseClick(w->DBGridLeft->viewport(), Qt::LeftButton, {}, cell.center());
    w->AddZav->trigger();
    ASSERT_TRUE(pumpFor(5000, [&] { return (form = FindOpenForm<Tfor_ZavForm1>()) != nullptr; }))
        << "boxes: " << boxes.Shown().size() << (boxes.Shown().empty() ? "" : boxes.Shown().back().text);
    EXPECT_EQ(form->Zav->share, "KRD-FCA-PSH401-EL1-NAV");
    EXPECT_EQ(form->Zav->tip_op, 'b');
    EXPECT_EQ(form->Zav->summ.raw, price.raw);
}

// A double click on a quote's row opens the order form at that quote's price, as the menu's
// "Создать заявку" does.
TEST_F(CotirsNDemoDay, ADoubleClickOnAQuoteOpensTheOrderFormAtItsPrice) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_TorgCotirsN* w = Open("KRD-FCA-PSH401-EL1-NAV", terminal);
    ASSERT_NE(w, nullptr);
    w->PageNorm->trigger();
    w->activateWindow();
    const int row = GridRow(w->DBGridLeft, "7001");
    ASSERT_GE(row, 0);
    const QRect cell = w->DBGridLeft->visualRect(w->DBGridLeft->Model().index(row, 1));
    QTest::mouseDClick(w->DBGridLeft->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(pumpFor(5000, [&] { return (form = FindOpenForm<Tfor_ZavForm1>()) != nullptr; }))
        << "boxes: " << boxes.Shown().size() << (boxes.Shown().empty() ? "" : boxes.Shown().back().text);
    EXPECT_EQ(w->LeftView()->FieldByName("zav").AsString(), "7001");
    EXPECT_EQ(form->Zav->tip_op, 'b');
    EXPECT_EQ(form->Zav->summ.raw, w->LeftView()->FieldByName("summ").AsCurrency().raw);
}

// A quote's hint, opened by a click on it, goes when the pointer leaves the grid or another
// window is taken up.
TEST_F(CotirsNDemoDay, AQuotesHintGoesWhenThePointerLeavesOrTheWindowIsLeft) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_TorgCotirsN* w = Open("KRD-FCA-PSH401-EL1-NAV", terminal);
    ASSERT_NE(w, nullptr);
    w->PageNorm->trigger();
    QWidget other;
    const struct {
        const char* how;
        std::function<void()> leave;
    } cases[] = {
        {"the pointer leaves the grid",
         [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(w->DBGridLeft->viewport(), &leave);
         }},
        {"another window is taken up",
         [&] {
             other.show();
             QApplication::setActiveWindow(&other);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        w->DBGridLeft->setFocus();
        const int row = GridRow(w->DBGridLeft, "7001");
        ASSERT_GE(row, 0);
        const QRect cell = w->DBGridLeft->visualRect(w->DBGridLeft->Model().index(row, 1));
        QTest::mouseClick(w->DBGridLeft->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(w->HintWindow() && w->HintWindow()->isVisible());
        c.leave();
        EXPECT_FALSE(w->HintWindow()->isVisible());
    }
}

// The left grid's width is one setting for every window of the kind: a window that left it wide
// does not squeeze the sale grid of the next one shown, which keeps room for its columns.
TEST_F(CotirsNDemoDay, AWideLeftGridLeftByAnotherWindowLeavesTheSaleGridItsColumns) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_TorgCotirsN* w = Open("KRD-FCA-PSH401-EL1-NAV", terminal);
    ASSERT_NE(w, nullptr);
    w->PageNorm->trigger();
    const int total = w->VSplitter->width();
    w->VSplitter->setSizes({total - 20, 20});
    w->close();
    ASSERT_FALSE(w->isVisible());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    int columns = 4 + w->DBGridRight->verticalScrollBar()->sizeHint().width();
    for (int i = 0; i < w->DBGridRight->Columns().Count(); ++i)
        if (w->DBGridRight->Columns().Items(i)->Visible()) columns += w->DBGridRight->Columns().Items(i)->Width() + 1;
    EXPECT_GE(w->DBGridRight->width(), std::min(columns, w->VSplitter->width() / 2) - 2)
        << "splitter " << w->VSplitter->width() << ", columns " << columns;
}

TEST_F(CotirsNDemoDay, AnAuctionInstrumentHasTheStandardPageAndRunsTheCountdownOfTheTimerNotices) {
    demoday::Terminal terminal;
    Start(terminal);
    const std::string auction = "RST-EXW-YACH01-EL1-MSH";
    Tfor_TorgCotirsN* w = Open(auction, terminal);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ActivePageLetter(), '1');
    EXPECT_FALSE(w->ToolButtonA->isVisible());
    EXPECT_FALSE(w->pnAucTimer->isVisible());
    // The structured code's region and basis, and its plant and packing, in the status bar.
    const std::string status = StatusText(w);
    EXPECT_EQ(std::count(status.begin(), status.end(), '/'), 3) << status;
    EXPECT_NE(status.substr(0, 3), " / ") << status;
    EXPECT_NE(status.substr(status.size() - 2), " /") << status;

    // The data module's notices reach the window through the main window's forwarding.
    TTorgClientWindows* windows = torg_client_windows();
    ASSERT_NE(windows, nullptr);
    bool listed = false;
    for (const TTradingFormRef& f : windows->TradingForms())
        if (f.form == w->Handle() && f.kind == TTradingFormKind::TorgCotirsN) listed = true;
    ASSERT_TRUE(listed);
    windows->CotirsNAucState(w->Handle(), kT, auction, "", "2");
    windows->CotirsNAucTimer(w->Handle(), kT, auction, "+", 90.0 / 86400);
    EXPECT_TRUE(w->pnAucTimer->isVisible());
    EXPECT_TRUE(w->Countdown().Running());
    const std::string first = w->pnAucTimeout->text().toStdString();
    EXPECT_TRUE(first == "00:01:30" || first == "00:01:29") << first;
    // The countdown goes down on the window's timer, never below 00:00:00.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return w->pnAucTimeout->text().toStdString() != first; }));
    windows->CotirsNAucTimer(w->Handle(), kT, auction, "+", -1);
    EXPECT_EQ(w->pnAucTimeout->text().toStdString(), "00:00:00");
    windows->CotirsNAucTimer(w->Handle(), kT, auction, "-", 0);
    EXPECT_FALSE(w->pnAucTimer->isVisible());
    EXPECT_FALSE(w->Countdown().Running());
}

class CotirsNDesk : public orderdesk::OrderDeskDemoDay {
protected:
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        orderdesk::OrderDeskDemoDay::TearDown();
    }
};

TEST_F(CotirsNDesk, AQuotePlacedAfterTheWindowOpenedShowsInItsGridAndItsDeletionTakesItOut) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(Start(terminal));
    Tfor_TorgCotirsN* w = OpenCotirs("KRD-FCA-PSH401-EL1-NAV");
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    w->PageNorm->trigger();
    ASSERT_EQ(w->DBGridRight->DataSet(), w->RightView());
    const std::vector<std::string> before = GridZavs(w->DBGridRight);
    ASSERT_GE(GridRow(w->DBGridRight, "7002"), 0);

    // A sale above the day's bids rests at the desk, which sends it back to every participant.
    TWOXZav order = orderdesk::NewOrder('s', 1, 15400);
    char state = 0;
    std::string zav;
    order.SendZav(state, zav);
    ASSERT_EQ(state, '1') << zav;
    ASSERT_TRUE(pumpFor(kHungMs,
                        [&] {
                            return GridRow(w->DBGridRight, zav) >= 0 &&
                                   w->DBGridRight->Model().rowCount() == w->RightView()->RecordCount();
                        }))
        << "in the view: " << Zavs(w->RightView()).count(zav) << "\n"
        << terminal.log.Dump();

    // Its row chosen in the sale grid and "Удалить заявку" confirmed: the desk withdraws it and
    // the grid loses it.
    w->activateWindow();
    w->DBGridRight->setFocus();
    const int row = GridRow(w->DBGridRight, zav);
    ASSERT_GE(row, 0);
    const QRect cell = w->DBGridRight->visualRect(w->DBGridRight->Model().index(row, 1));
    QTest::mouseClick(w->DBGridRight->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(w->RightView()->FieldByName("zav").AsString(), zav);
    const std::size_t calls = DeskCalls();
    w->DelZav->trigger();
    EXPECT_EQ(DeskCalls(), calls + 1);
    EXPECT_EQ(DeskText(), "'" + zav + "'");
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return GridZavs(w->DBGridRight) == before; })) << terminal.log.Dump();
    EXPECT_EQ(w->DBGridRight->Model().rowCount(), w->RightView()->RecordCount());
}

}  // namespace
