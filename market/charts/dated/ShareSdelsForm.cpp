/*
 * Turns the saved deals of one instrument into two lines, a histogram and a status total on top of
 * the dated base window. The constructor hands the base a fixed description and a row filter, then
 * starts it; afterwards each redraw arrives through BuildSeries. The lines are built first because
 * they read the rows into rows_, which the bars reuse. A separate registration object plugs the
 * window's maker into the store and the order slot.
 */
#include "market/charts/dated/ShareSdelsForm.h"

#include <cstdio>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/CurrencyText.h"
#include "foundation/mxWordProcs.h"
#include "market/charts/props/ShareChartPropsForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "session/client/TTorgSessionValues.h"

namespace {

const TShareChartKind kKind{4,
                            "ShareSdelsForm",
                            "ShareSdels.ini",
                            "Сделки:  ",
                            662,
                            423,
                            {160, 100, 120, 500},
                            false,
                            true,
                            true,
                            "Кол-во интервалов (для объёмов)"};

}  // namespace

TShareSdelsForm::TShareSdelsForm(TTorgChar session, const std::string& share)
    : TShareDatedChartForm(kKind, session, share,
                           {{"ShowSdels", "SdelsColor", true, clBlue},
                            {"ShowSdelsAver", "SdelsAverColor", false, 0x008000},
                            {"ShowVolume", "VolumeColor", true, 0xC08080}},
                           "tor_tab_sdel_all", "summ", nullptr, "kolich", true) {
    // Construct ends by opening the data, so the filter has to be in place before it.
    table.SetOnFilterRecord([this](TClientDataSet& data) { return SdelsFilterRecord(data); });
    Construct();
}

void TShareSdelsForm::BuildSeries() {
    BuildDealLines();
    BuildVolumeBars();
}

void TShareSdelsForm::BuildDealLines() {
    Line1->SetActive(false);
    Line2->SetActive(false);
    // Zeroed before reading, so a failed read leaves no totals of an earlier window.
    quantity_ = money_ = 0;
    try {
        ReadRows();
        // The leading :: reaches the free function, which the member of the same name hides.
        TDealLines lines = ::BuildDealLines(rows_, cen_factor());
        quantity_ = lines.quantity;
        money_ = lines.money;
        // x is passed without a move here because Line2 still needs it.
        Line1->SetValues(lines.x, std::move(lines.price));
        Line2->SetValues(std::move(lines.x), std::move(lines.average));
        Line1->SetActive(Settings().Series[kLine1].show && Line1->Count() > 1);
        Line2->SetActive(Settings().Series[kLine2].show && Line2->Count() > 1);
    } catch (...) {
        // Blanks the totals, then lets RefreshChart log the error; the bars are skipped.
        SetPanel(3, {}, clWindowText);
        throw;
    }
    char lots[64];
    // Keeps four decimals without trailing zeros: 1000 units in lots of 3 give 333.3333.
    std::snprintf(lots, sizeof lots, "%.15g", std::round(quantity_ / lotSize_ * 10000) / 10000);
    SetPanel(
        3,
        QString::fromStdString(" объём(лот-руб):  " + ChartGrouped(lots) + " (" +
                               ChartGrouped(CurrToStrNoSymbol(Currency::FromRaw(std::llround(money_ * 10000)))) + ")"),
        clWindowText);
}

void TShareSdelsForm::BuildVolumeBars() {
    Volume->SetActive(false);
    std::vector<double> x, y;
    ::BuildVolumeBars(rows_, Settings().Intervals, lotSize_, x, y);
    Volume->SetValues(std::move(x), std::move(y));
    Volume->SetActive(Settings().Series[kVolume].show && Volume->Count() > 1);
}

std::unique_ptr<QDialog> TShareSdelsForm::MakePropsDialog() { return std::make_unique<TShareSdelsPropsForm>(this); }

TShareSdelsChartRegistration::TShareSdelsChartRegistration() {
    // The maker returns a bare pointer; the window deletes itself when closed.
    SharesStoreSetMaker(4, [](TTorgChar session, const std::string& share) -> TShareWindowForm* {
        return new TShareSdelsForm(session, share);
    });
    OrderSlots().ShowShareSdelsChart = ShowShareSdelsChart;
}

TShareSdelsChartRegistration::~TShareSdelsChartRegistration() {
    OrderSlots().ShowShareSdelsChart = nullptr;
    SharesStoreSetMaker(4, nullptr);
}
