// The current-quotes window in a terminal logged on to the test server's demo day: opened as the
// instrument's quotes are opened, it shows the day's quote book as the server's tables give it,
// opens the order form from a quote, and on an auction instrument offers the standard
// page only and runs the countdown the server's timer notices start.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <set>
#include <string>

#include "market/current/TorgCotirsN.h"
#include "market/store/SharesStore.h"
#include "orders/form/ZavForm1.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "orders/order/WOX_Zav1.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/TorgClientWindows.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"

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

class CotirsNDemoDay : public demoday::Fixture {
protected:
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [module] {
            return TablesInitialized() && module->cdsShares.Active() && module->cdsShares.RecordCount() > 0;
        })) << terminal.log.Dump();
    }
    // The instrument's quotes opened as the instruments list opens them: through the share-window
    // store for a code of the exchange's structure, through the window launcher for a short one.
    Tfor_TorgCotirsN* Open(const std::string& share, demoday::Terminal& terminal) {
        if (share.size() < 14)
            OpenCotirsWindow('N', "T", share);
        else
            ShowShareCotirs('N', kT, share);
        Tfor_TorgCotirsN* found = nullptr;
        EXPECT_TRUE(pumpFor(kHungMs, [&] {
            for (Tfor_TorgCotirsN* w : CotirsNWindows())
                if (w->Share() == share && w->Book() && w->isVisible()) found = w;
            return found != nullptr;
        })) << terminal.log.Dump();
        if (found) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(found));
        }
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
    Tfor_TorgCotirsN* w = Open("PSH4", terminal);
    ASSERT_NE(w, nullptr);
    // An ordinary instrument that takes addressed orders opens on their page, empty today.
    ASSERT_EQ(w->ActivePageLetter(), '3');
    EXPECT_EQ(w->TitleText(), "Купить - АДРЕСНЫЕ- Продать");
    EXPECT_EQ(w->DBGridLeft->Model().rowCount(), 0);
    ASSERT_TRUE(w->ToolButtonN->isVisible());
    w->PageNorm->trigger();
    EXPECT_EQ(w->TitleText(), "Купить -СТАНДАРТ- Продать");
    EXPECT_TRUE(Zavs(w->LeftView()).count("7001"));
    EXPECT_TRUE(Zavs(w->RightView()).count("7002"));
    EXPECT_EQ(w->DBGridLeft->Model().rowCount(), w->LeftView()->RecordCount());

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
    EXPECT_EQ(form->Zav->share, "PSH4");
    EXPECT_EQ(form->Zav->tip_op, 'b');
    EXPECT_EQ(form->Zav->summ.raw, price.raw);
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

}  // namespace
