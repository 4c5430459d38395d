/*
 * Supplies the daily-price variant of the dated chart: which table and fields to read, and how
 * rows become series. The base form opens the table and BuildSeries then reads the rows once and
 * feeds the three builders from the same rows_. All of them go through BuildLine, differing only
 * in the value taken from a row. The registration object connects the window to the store and to
 * the order slot for as long as it exists.
 */
#include "market/charts/dated/ShareCensForm.h"

#include <cmath>
#include <utility>
#include <vector>

#include "market/charts/props/ShareChartPropsForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "session/client/TTorgSessionValues.h"

namespace {

// The leading 5 is the kind number. It must agree with the number given to SharesStoreSetMaker
// below, and the base form compares it with 4 to choose series names.
const TShareChartKind kKind{5,
                            "ShareCensForm",
                            "ShareCens.ini",
                            "Цены:  ",
                            632,
                            423,
                            {160, 100, 120, 50},
                            false,
                            true,
                            false,
                            "Кол-во интервалов (для объёмов)"};

}  // namespace

// The series settings are listed in the order of kLine1, kLine2 and kVolume, since they are looked
// up by those indexes. The fields after the table name are the price, the second line's value and
// the quantity.
TShareCensForm::TShareCensForm(TTorgChar session, const std::string& share)
    : TShareDatedChartForm(kKind, session, share,
                           {{"ShowCens", "CensColor", true, clBlue},
                            {"ShowIndex", "IndexColor", false, 0x008000},
                            {"ShowVolume", "VolumeColor", true, 0xC08080}},
                           "tor_tab_cen_day", "m_close", "ind_sred", "ob_kol", false) {
    // The callback holds this form's pointer and reads the window bounds when it runs, so a new
    // window needs no new callback.
    table.SetOnFilterRecord([this](TClientDataSet& data) { return CensFilterRecord(data); });
    Volume->BarWidthPercent = 50;
    Construct();
}

void TShareCensForm::SetShow(int series, bool on) {
    const auto& s = Settings().Series;
    // The changed series takes its flag from `on` and the other two from the settings, so the
    // result does not depend on whether the settings already hold the change. The left axis serves
    // both lines and goes only when neither is shown.
    const bool line1 = series == kLine1 ? on : s[kLine1].show;
    const bool line2 = series == kLine2 ? on : s[kLine2].show;
    const bool volume = series == kVolume ? on : s[kVolume].show;
    Chart->LeftAxis().SetVisible(line1 || line2);
    Chart->RightAxis().SetVisible(volume);
    TShareDatedChartForm::SetShow(series, on);
}

void TShareCensForm::BuildSeries() {
    // The builders read rows_ only, so this must run before them.
    ReadRows();
    if (Settings().Series[kLine1].show) BuildPriceLine();
    if (Settings().Series[kLine2].show) BuildIndexLine();
    if (Settings().Series[kVolume].show) BuildVolumeBars();
}

void TShareCensForm::BuildLine(TChartSeries* series, int setting,
                               const std::function<double(const TChartRow&)>& value) {
    // The series is hidden while its values are replaced and shown again only at the end, once the
    // new points are in.
    series->SetActive(false);
    if (rows_.size() >= 2) {
        std::vector<double> x, y;
        x.reserve(rows_.size());
        y.reserve(rows_.size());
        for (const TChartRow& row : rows_) {
            x.push_back(row.dat);
            y.push_back(value(row));
        }
        series->SetValues(std::move(x), std::move(y));
    }
    series->SetActive(Settings().Series[static_cast<std::size_t>(setting)].show && series->Count() > 1);
}

void TShareCensForm::BuildPriceLine() {
    const double multiplier = cen_value();
    // Prices and index values are divided by the same cen_value(), taken once per build, so both
    // lines share one scale on the left axis.
    BuildLine(Line1, kLine1, [multiplier](const TChartRow& r) { return r.price / multiplier; });
}

void TShareCensForm::BuildIndexLine() {
    const double multiplier = cen_value();
    BuildLine(Line2, kLine2, [multiplier](const TChartRow& r) { return r.second / multiplier; });
}

void TShareCensForm::BuildVolumeBars() {
    // The quantity is rounded to four decimals before the division into lots: 250 pieces at a lot
    // size of 100 give a bar of 2.5. lotSize_ must not be zero.
    BuildLine(Volume, kVolume,
              [this](const TChartRow& r) { return std::round(r.quantity * 10000) / 10000 / lotSize_; });
}

std::unique_ptr<QDialog> TShareCensForm::MakePropsDialog() { return std::make_unique<TShareCensPropsForm>(this); }

TShareCensChartRegistration::TShareCensChartRegistration() {
    // The maker returns a bare pointer to a new window; nothing here keeps or deletes it.
    SharesStoreSetMaker(5, [](TTorgChar session, const std::string& share) -> TShareWindowForm* {
        return new TShareCensForm(session, share);
    });
    OrderSlots().ShowShareCensChart = ShowShareCensChart;
}

TShareCensChartRegistration::~TShareCensChartRegistration() {
    // Both entries are emptied, in the reverse order of setting them, so neither the slot nor the
    // store keeps a function past this object's life.
    OrderSlots().ShowShareCensChart = nullptr;
    SharesStoreSetMaker(5, nullptr);
}
