// The commodity-information window as the current-quotes window opens it in a terminal logged on
// to the test server's demo day: the auction lot's description and the terms of the quote that
// offers it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <string>

#include "market/comminfo/CommInfoForm.h"
#include "market/current/TorgCotirsN.h"
#include "market/store/SharesStore.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/ClientState.h"
#include "ui/grid/DBGrid.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
const TTorgChar kT = TTorgChar::Ascii('T');

class CommInfoDemoDay : public demoday::Fixture {
protected:
    void TearDown() override {
        delete CommInfoFormInstance();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        demoday::Fixture::TearDown();
    }
};

TEST_F(CommInfoDemoDay, TheQuoteWindowOpensItForItsInstrument) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    const std::string share = "RST-EXW-YACH01-EL1-MSH";
    ShowShareCotirs('N', kT, share);
    Tfor_TorgCotirsN* w = nullptr;
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        for (Tfor_TorgCotirsN* c : CotirsNWindows())
            if (c->Share() == share && c->Book() && c->isVisible()) w = c;
        return w != nullptr;
    })) << terminal.log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return w->LeftView() && w->RightView() && w->RightView()->RecordCount() > 0; }));

    // The offer chosen in the sale grid: the window describes its row.
    w->activateWindow();
    const QRect cell = w->DBGridRight->visualRect(w->DBGridRight->Model().index(0, 1));
    QTest::mouseClick(w->DBGridRight->viewport(), Qt::LeftButton, {}, cell.center());
    w->UpdateActions();
    ASSERT_TRUE(w->acCommInfo->isEnabled());
    w->acCommInfo->trigger();
    TCommInfoForm* info = CommInfoFormInstance();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->Share(), share);
    EXPECT_EQ(info->edCCRegion->text().toStdString(), "Ростовская область");
    EXPECT_EQ(info->edCSection->text().toStdString(), "Зерновые культуры / Ячмень");
    // The offer's terms: delivery by road in 10 days, prepaid in 5, from the elevator.
    EXPECT_EQ(info->edCStPos->text().toStdString(), "Доставка автотранспортом");
    EXPECT_EQ(info->edCSrPos->text().toStdString(), "Срок поставки: 10 дней");
    EXPECT_EQ(info->edCSrOpl->text().toStdString(), "Срок оплаты: 5 дней");
    EXPECT_EQ(info->meCDop->toPlainText().toStdString(), "с элеватора");
}

}  // namespace
