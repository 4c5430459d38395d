/*
 * Loads one share's rows from a trading table and serves the chart with them. OpenDataSets fixes
 * the date window, opens the filtered table and refreshes the chart; ReadRows copies the table
 * into rows_, from which derived forms build their series. The mouse handlers then read the
 * series, not the table, and ShowInfoLine writes what they found into the panels. The window
 * bounds must be set before the table opens, since filtering by date relies on them.
 */
#include "market/charts/dated/ShareDatedChartForm.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "foundation/mxWordProcs.h"
#include "market/charts/ChartHelpers.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/store/SharesStore.h"
#include "market/tables/TorgTables.h"
#include "platform/Clock.h"
#include "platform/dataset/FilterExpr.h"
#include "ui/controls/ExceptionLog.h"

// Rows must come oldest first, as the average runs forward. With factor 1, a deal of 1 at 10 and
// then 3 at 20 bring money to 10 and then 70, quantity to 1 and then 4, and the average to 10 and
// then 17.5.
TDealLines BuildDealLines(const std::vector<TChartRow>& rows, double priceFactor) {
    TDealLines lines;
    // One row cannot make a line, so the totals are filled in and the three lists stay empty.
    if (rows.size() == 1) {
        const double p = ChartRound4(rows[0].price * priceFactor);
        lines.quantity = rows[0].quantity;
        lines.money = ChartRound4(p * rows[0].quantity);
        return lines;
    }
    for (auto* v : {&lines.x, &lines.price, &lines.average}) v->reserve(rows.size());
    for (const TChartRow& row : rows) {
        const double p = ChartRound4(row.price * priceFactor);
        // Totals are rounded after every row, so binary fractions do not pile up over a long list,
        // and each average is taken from the rounded totals.
        lines.money = ChartRound4(lines.money + p * row.quantity);
        lines.quantity = ChartRound4(lines.quantity + row.quantity);
        lines.x.push_back(row.dat);
        lines.price.push_back(p);
        // A zero running quantity gives an average of 0 instead of a division by zero.
        lines.average.push_back(lines.quantity != 0 ? ChartRound4(lines.money / lines.quantity) : 0);
    }
    return lines;
}

void BuildVolumeBars(const std::vector<TChartRow>& rows, int intervals, double lotSize, std::vector<double>& x,
                     std::vector<double>& y) {
    x.clear();
    y.clear();
    if (rows.size() < 2) return;
    // The ends are taken from the first and last row without a search, which holds only for rows
    // sorted oldest first.
    const double oldest = rows.front().dat, newest = rows.back().dat;
    // At least two bars are made, so k - 1 is never zero in the next line. The first bar is
    // centred on the oldest row and the last on the newest.
    const int k = std::max(intervals, 2);
    const double step = (newest - oldest) / (k - 1);
    const double half = step / 2;
    if (step > 0) {
        for (int i = 0; i < k; ++i) {
            x.push_back(oldest + i * step);
            y.push_back(0);
        }
        for (const TChartRow& row : rows) {
            // Adding half a step makes truncation pick the nearest centre. From 0 to 10 with 3
            // bars the step is 5, and a row at 2.5 gives (2.5 + 2.5) / 5 = 1, the bar at 5. The
            // clamp keeps a rounding error in the division from indexing outside the list.
            const int index = std::clamp(static_cast<int>(std::trunc((row.dat - oldest + half) / step)), 0, k - 1);
            y[static_cast<std::size_t>(index)] += row.quantity / lotSize;
        }
        return;
    }
    // The step is zero when all rows share a moment, so everything is summed into one bar there.
    x.push_back(oldest);
    y.push_back(0);
    for (const TChartRow& row : rows) y[0] += row.quantity / lotSize;
}

void CalcChartDateWindow(const TShareChartSettings& settings, double& begin, double& end) {
    TDateTime b = 0, e = 0;
    GetPeriodDates(settings.DateType == 1, settings.DatePeriod, settings.DateRange, b, e);
    begin = b;
    // The last day counts in full: if the period gives day 5 for both ends, the window is [5, 6)
    // and a row at 5.75 is still inside.
    end = e + 1;
}

// The table and field names are kept as bare pointers, not copied, so they must outlive the form;
// string literals do. secondField may be null, and the second value of each row is then 0.
TShareDatedChartForm::TShareDatedChartForm(const TShareChartKind& kind, TTorgChar session, const std::string& share,
                                           std::vector<TChartSeriesSetting> series, const char* tableName,
                                           const char* priceField, const char* secondField, const char* quantityField,
                                           bool filterBlank)
    : TShareChartForm(kind, session, share, std::move(series)),
      tableName_(tableName),
      priceField_(priceField),
      secondField_(secondField),
      quantityField_(quantityField) {
    Volume = Chart->AddSeries(TChartSeriesKind::Bar, kind.kind == 4 ? "SdelsVol" : "CensVol");
    Line1 = Chart->AddSeries(TChartSeriesKind::Line, kind.kind == 4 ? "Sdels" : "Cens");
    Line2 = Chart->AddSeries(TChartSeriesKind::Line, kind.kind == 4 ? "SdelsAver" : "Index");
    // Lots and prices differ in scale, so the bars get an axis of their own. CountVisiblePoints
    // reads this flag as well to choose the range it checks.
    Volume->OnRightAxis = true;
    Volume->SetColor(0xC08080);
    Line1->SetColor(clBlue);
    Line2->SetColor(0x008000);
    for (TChartSeries* line : {Line1, Line2}) {
        line->PenWidth = 2;
        line->PointerSize = 2;
        line->SetPointerVisible(true);
    }
    Chart->BottomAxis().SetDateTime(true);
    Chart->LeftAxis().SetValueFormat("#,##0.0000");
    Chart->LeftAxis().MinorTicksVisible = false;
    Chart->RightAxis().MinorTicksVisible = false;
    for (TChartAxis* axis : {&Chart->BottomAxis(), &Chart->LeftAxis(), &Chart->RightAxis()})
        axis->SetGridColor(clSilver);
    // The label format is chosen again before each drawing of the axes, so it follows the range
    // after a zoom or new data.
    Chart->OnBeforeDrawAxes = [this] { SetTimeAxisFormat(Chart->BottomAxis()); };

    // The store's table, ordered by the store's own index of the rows by change date, the newest
    // first.
    if (PrepareTorgTable(table, tableName_)) table.SetIndexName(std::string(tableName_) + "_vdat");
    // Quoted, so that a share code holding a quote finds its own rows only.
    table.SetFilter("(session=" + QuotedFilterText(session.str()) + ") and (share=" + QuotedFilterText(share) + ")" +
                    (filterBlank ? " " : ""));
    // The form only displays these rows, so editing through its table is closed off.
    table.SetReadOnly(true);
}

// An exception leaving a destructor would end the program, so it is logged instead. The virtual
// call here runs this class's CloseDataSets, because the derived part is already gone.
TShareDatedChartForm::~TShareDatedChartForm() {
    try {
        CloseDataSets();
    } catch (const std::exception& e) {
        LogException(std::string(ChartKind().objectName) + ".FormDestroy", e, true);
    }
}

void TShareDatedChartForm::CollectOwnSettings() {
    const double today = DateOf(ClockDateTime());
    // A range with both ends at zero counts as not set yet and becomes today alone; a range with
    // either end set is kept.
    if (Settings().DateRange.begin == 0 && Settings().DateRange.end == 0) SetDateRange({today, today});
}

void TShareDatedChartForm::CalcDateWindow() { CalcChartDateWindow(Settings(), begin_, end_); }

bool TShareDatedChartForm::InDateWindow(TClientDataSet& data) const {
    const double dat = data.FieldByName("dat").AsDateTime();
    return begin_ <= dat && dat < end_;
}

void TShareDatedChartForm::OpenDataSets(bool recompute) {
    if (SharesStoreIsClosing()) return;
    // The earlier value is kept and put back at the end, so a call made while Loading was already
    // set does not clear it too soon. The catch below lets a failed opening reach that line as
    // well.
    const bool loading = Loading;
    Loading = true;
    try {
        // Without recompute the table reopens on the window already in force, so a reload does not
        // move the dates shown.
        if (recompute) CalcDateWindow();
        table.SetFiltered(true);
        // Opened afresh each time, on the rows the terminal holds now: the store's live table of
        // the day, or the file it wrote last where it keeps none in memory.
        OpenTorgTableRows(table, tableName_, clonedSystem_);
        RefreshChart();
    } catch (const std::exception& e) {
        LogException(
            ChartKind().kind == 4 ? "ShareSdels.TShareSdelsForm.OpenDataSets" : "ShareCens.TShareCensForm.OpenDataSets",
            e, true);
    }
    Loading = loading;
}

std::vector<int> TShareDatedChartForm::TableDays() const { return TorgTableDays(tableName_); }

// Takes the same clonedSystem_ that was handed to OpenTorgTableRows, so the closing call can tell
// which system's table was cloned.
void TShareDatedChartForm::ReleaseShareData() { CloseTorgTableRows(table, tableName_, clonedSystem_); }

void TShareDatedChartForm::CloseDataSets() {
    // The table is let go before the copied rows are dropped, and the base form's own closing
    // comes last.
    ReleaseShareData();
    rows_.clear();
    TShareChartForm::CloseDataSets();
}

void TShareDatedChartForm::ReadRows() {
    // Old rows go first, so a closed table leaves the list empty instead of showing the previous
    // window.
    rows_.clear();
    if (!table.Active()) return;
    // The table is opened after the window's bounds were computed, so its filter kept the rows
    // of this window.
    rows_.reserve(static_cast<std::size_t>(table.RecordCount()));
    // The fields are looked up once, before the walk; these references then give the values of
    // whichever row the cursor stands on.
    const TField& dat = table.FieldByName("dat");
    const TField& price = table.FieldByName(priceField_);
    const TField* second = secondField_ ? &table.FieldByName(secondField_) : nullptr;
    const TField& quantity = table.FieldByName(quantityField_);
    // The index gives the newest first: the walk runs back from the last row.
    for (table.Last(); !table.Bof(); table.Prior()) {
        const auto number = [](const TField& f) {
            // A currency field holds a whole number of ten-thousandths: raw 125000 is 12.5. Other
            // field types are read as floating point.
            return f.DataType() == TFieldType::ftCurrency ? f.AsCurrency().raw / 10000.0 : f.AsFloat();
        };
        rows_.push_back({dat.AsDateTime(), number(price), second ? number(*second) : 0, number(quantity)});
    }
}

void TShareDatedChartForm::SetAxesVisible() {
    // Visibility goes by which series are active, not by the settings, so a series switched on but
    // without points brings up no axis. The time axis stays while anything is drawn.
    const bool lines = Line1->Active() || Line2->Active();
    Chart->LeftAxis().SetVisible(lines);
    Chart->RightAxis().SetVisible(Volume->Active());
    Chart->BottomAxis().SetVisible(lines || Volume->Active());
}

std::vector<TChartSeries*> TShareDatedChartForm::SeriesOf(int setting) const {
    switch (setting) {
        case kLine1: return {Line1};
        case kLine2: return {Line2};
        case kVolume: return {Volume};
        // An unknown index yields an empty list, so a caller looping over the result does nothing.
        default: return {};
    }
}

void TShareDatedChartForm::HitTestSeries(TChartInfo& info, int x, int y) {
    if (!anySeriesActive_) return;
    // The first line is tested before the second, so it wins where both have a point under the
    // mouse. The hit sets date and price together and colours both with that line's colour.
    for (const auto& [line, setting] : {std::pair{Line1, kLine1}, std::pair{Line2, kLine2}}) {
        const int i = SeriesPointAt(line, x, y);
        if (i >= 0) {
            info.value[0] = line->XValues()[static_cast<std::size_t>(i)];
            info.value[1] = line->YValues()[static_cast<std::size_t>(i)];
            info.color[0] = info.color[1] = Settings().Series[static_cast<std::size_t>(setting)].color;
            return;
        }
    }
    // With no point hit, the price is read off the axis at the mouse height, while the date and
    // colours stay as the caller set them.
    info.value[1] = Chart->LeftAxis().CalcPosPoint(y);
}

void TShareDatedChartForm::HitTestVolume(TChartInfo& info, int x, int y) {
    // Works like the line test but fills the volume slot, index 2. A hit here also replaces the
    // date and its colour, so the handler called later decides them.
    const int i = SeriesPointAt(Volume, x, y);
    if (i >= 0) {
        info.value[0] = Volume->XValues()[static_cast<std::size_t>(i)];
        info.value[2] = Volume->YValues()[static_cast<std::size_t>(i)];
        info.color[0] = info.color[2] = Settings().Series[kVolume].color;
        return;
    }
    info.value[2] = Chart->RightAxis().CalcPosPoint(y);
}

void TShareDatedChartForm::ShowInfoLine(const TChartInfo& shown) {
    TChartInfo info = shown;
    // Axis positions below zero are raised to 0 in the copy before SetInfo stores it, so the
    // stored values agree with the panels and the caller's structure is not changed.
    for (double& v : info.value) v = std::max(v, 0.0);
    SetInfo(info);
    const auto& s = Settings().Series;
    std::string date, price = "0", volume = "0";
    // With all three series hidden the date stays blank and the numbers stay "0", whatever the
    // mouse position gave.
    if (s[kLine1].show || s[kLine2].show || s[kVolume].show) {
        if (info.value[0] > 0) date = FormatDateTime("dd.mm.yyyy hh:nn:ss", info.value[0]);
        if ((s[kLine1].show || s[kLine2].show) && info.value[1] > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%.4f", info.value[1]);
            price = ChartGrouped(text);
        }
        // Lots are rounded to whole numbers with halves going up, so 2.5 shows as 3 and 0.4 as 0.
        // Prices keep four decimals.
        if (s[kVolume].show && info.value[2] > 0) volume = ChartGrouped(std::to_string(std::llround(info.value[2])));
    }
    SetPanel(0, QString::fromStdString(" дата: " + date), info.color[0]);
    SetPanel(1, QString::fromStdString(" цена: " + price), info.color[1]);
    SetPanel(2, QString::fromStdString(" объём(лот): " + volume), info.color[2]);
}
