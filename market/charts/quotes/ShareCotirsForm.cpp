/*
 * Charts one share's buy and sale quotes as two price histograms with optional smoothed lines, an
 * info panel and status texts. Opening the data makes three clones of the quotes table: two are
 * filtered by side and ordered by price for reading, the third is there to hear changes. A change
 * heard on it is queued to the window's thread, which rebuilds the series through ReadSide and
 * BuildQuoteHistogram. The totals kept in buy_ and sale_ then feed the panel labels and the
 * painted status panel. Rows are read under the table's lock, because other threads write them.
 */
#include "market/charts/quotes/ShareCotirsForm.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <exception>

#include "foundation/CurrencyText.h"
#include "foundation/mxWordProcs.h"
#include "market/charts/ChartHelpers.h"
#include "market/charts/props/ShareChartPropsForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "session/client/TTorgSessionValues.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_table1.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxVCL.h"

namespace {

// The clones are opened and closed by this name, and the lock that guards their rows is found
// through it.
constexpr const char* kTable = "tor_tab_cotir";

const TShareChartKind kKind{
    3,    "ShareCotirsForm",  "ShareCotirs.ini", "Котировки:  ", 627, 423, {100, 120, 500}, true, false,
    true, "Кол-во интервалов"};

// The runtime's "%g": up to 15 significant digits, no exponent for amounts of the trade.
std::string General(double v) {
    // Fifteen digits hide the binary tail of a sum: 0.1 + 0.2 prints as 0.3. Trailing zeros go
    // too, so 12.0 prints as 12.
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// For prices, which keep their four decimals even when these are zeros: 12.5 gives 12.5000.
std::string Fixed4(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// A Currency counts ten-thousandths, so 12.5 becomes the raw value 125000. llround takes the
// nearest unit, where a plain cast could lose one to a product such as 124999.99999.
std::string Money(double v) { return ChartGrouped(CurrToStrNoSymbol(Currency::FromRaw(std::llround(v * 10000)))); }

}  // namespace

// Takes the lowest and highest price from the ends of the list, so the quotes must come ordered by
// price. lotSize is a divisor and must not be zero.
TQuoteSide BuildQuoteHistogram(const std::vector<TChartQuote>& quotes, int intervals, double lotSize) {
    TQuoteSide side;
    if (quotes.empty()) return side;
    // A single price spans no interval. The bar vectors stay empty, and BuildSeries then leaves
    // the bars inactive.
    if (quotes.size() == 1) {
        side.quantity = quotes[0].quantity;
        side.money = ChartRound4(quotes[0].price * quotes[0].quantity);
        side.lowest = side.highest = quotes[0].price;
        side.lots = ChartRound4(side.quantity / lotSize);
        return side;
    }
    side.highest = quotes.back().price;
    side.lowest = quotes.front().price;
    // At least two bars, because k - 1 divides the price range. With prices from 100 to 110 and 6
    // intervals the step is 2 and the bars stand at 100, 102 and so on to 110.
    const int k = std::max(intervals, 2);
    const double step = (side.highest - side.lowest) / (k - 1);
    const double half = step / 2;
    // When the quotes share one price the step is 0: one bar takes them all, and the division by
    // step below is skipped.
    const int top = step > 0 ? k - 1 : 0;
    for (int i = 0; i <= top; ++i) {
        side.barX.push_back(side.lowest + i * step);
        side.barY.push_back(0);
    }
    for (const TChartQuote& q : quotes) {
        // Rounding after each addition keeps the running sums on four decimals, so binary errors
        // do not build up over a long list.
        side.money = ChartRound4(side.money + q.price * q.quantity);
        side.quantity = ChartRound4(side.quantity + q.quantity);
        // Adding half a step before truncating picks the nearest centre. With bars from 100 by 2,
        // a price of 102.9 gives 3.9 / 2 = 1.95, bar 1 at 102, and 103 gives exactly 2, bar 2 at
        // 104.
        int index = step > 0 ? static_cast<int>(std::trunc((q.price - side.lowest + half) / step)) : 0;
        // Keeps a rounding error in the division from writing outside barY.
        index = std::clamp(index, 0, top);
        side.barY[static_cast<std::size_t>(index)] += q.quantity / lotSize;
    }
    side.lots = ChartRound4(side.quantity / lotSize);
    return side;
}

// The three settings stand in the order of kBuy, kSale and kSmooth, the indexes by which the other
// methods read Settings().Series.
TShareCotirsForm::TShareCotirsForm(TTorgChar session, const std::string& share)
    : TShareChartForm(kKind, session, share,
                      {{"ShowBuy", "BuyColor", true, 0xFF80FF},
                       {"ShowSale", "SaleColor", true, 0xFF8080},
                       {"ShowSmooth", "SmoothColor", false, clBlack}}) {
    BuildInfoPanel();
    // The chart paints its series in the order they are added, so each smoothed line lies over its
    // own side's bars, and the sale bars lie over the buy bars.
    Buy = Chart->AddSeries(TChartSeriesKind::Bar, "Buy");
    BuySmooth = Chart->AddSeries(TChartSeriesKind::Line, "BuySmooth");
    Sale = Chart->AddSeries(TChartSeriesKind::Bar, "Sale");
    SaleSmooth = Chart->AddSeries(TChartSeriesKind::Line, "SaleSmooth");
    Buy->SetColor(0xFF80FF);
    Sale->SetColor(0xFF8080);
    for (TChartSeries* line : {BuySmooth, SaleSmooth}) {
        line->SetColor(clBlack);
        line->PenWidth = 2;
    }
    Chart->LeftAxis().MinorTicksVisible = false;
    Chart->RightAxis().MinorTicksVisible = false;
    Chart->BottomAxis().SetGridColor(clSilver);
    Chart->LeftAxis().SetGridColor(clSilver);
    // The painter reads buy_ and sale_ at the moment of drawing, so new totals need no more than
    // an update() of the panel.
    Panels[2]->Draw = [this](QPainter& painter, const QRect& rect) { DrawTotals(painter, rect); };
    connect(acInfo, &QAction::triggered, this, [this] { SetInfoPanelVisible(!infoVisible_); });
    // Without this data module the band shrinks to the single price -1, and SideFilter then passes
    // no row whose price is zero or positive.
    if (auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module()))
        module->GetShareMinMaxSum(session, share, bandLow_, bandHigh_);
    else
        bandLow_ = bandHigh_ = Currency::FromInt(-1);
    // Comes last, when the labels, the series and the price band that this class's overrides use
    // are all in place.
    Construct();
}

// An exception leaving a destructor would end the program, so it is logged here. Closing also
// takes watch_ off the table before the member is destroyed.
TShareCotirsForm::~TShareCotirsForm() {
    try {
        CloseDataSets();
    } catch (const std::exception& e) {
        LogException("ShareCotirs.TShareCotirsForm.FormDestroy", e, true);
    }
}

void TShareCotirsForm::BuildInfoPanel() {
    pnInfo = new QWidget(this);
    pnInfo->setObjectName(QStringLiteral("pnInfo"));
    // Measured once from a sample row in the window's font. The fixed width keeps the chart beside
    // the panel from shifting as the numbers grow.
    pnInfo->setFixedWidth(
        std::max(180, fontMetrics().horizontalAdvance(QStringLiteral("Средняя цена  000 000 000.0000"))));
    auto* column = new QVBoxLayout(pnInfo);
    column->setContentsMargins(2, 2, 2, 2);
    const char* names[6] = {"KolichLot", "Kolich", "Summ", "SummMin", "SummMax", "SummAver"};
    const char* captions[6] = {"Кол-во лотов", "Кол-во товара", "Сумма", "Мин. цена", "Макс. цена", "Средняя цена"};
    // Fills both label arrays in the order of `names`, which ShowSideTotals repeats in its own
    // list of values: a change of one needs the same change in the other. A caption's object name
    // is the value's name with a 0 added, as in lblBuySumm0 and lblBuySumm.
    const auto group = [&](const char* side, const char* title, std::array<QLabel*, 6>& nameLabels,
                           std::array<QLabel*, 6>& valueLabels) {
        auto* box = new QGroupBox(QString::fromUtf8(title), pnInfo);
        box->setObjectName(QStringLiteral("gb") + QString::fromUtf8(side));
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
        auto* grid = new QGridLayout(box);
        for (int i = 0; i < 6; ++i) {
            const QString base = QStringLiteral("lbl") + QString::fromUtf8(side) + QString::fromUtf8(names[i]);
            auto* name = new QLabel(QString::fromUtf8(captions[i]), box);
            name->setObjectName(base + QStringLiteral("0"));
            auto* value = new QLabel(box);
            value->setObjectName(base);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Labels inherit the bold font of their group box, so the rows are set back to normal
            // weight.
            QFont normal = box->font();
            normal.setBold(false);
            name->setFont(normal);
            value->setFont(normal);
            grid->addWidget(name, i, 0);
            grid->addWidget(value, i, 1);
            nameLabels[static_cast<std::size_t>(i)] = name;
            valueLabels[static_cast<std::size_t>(i)] = value;
        }
        column->addWidget(box);
        return box;
    };
    gbBuy = group("Buy", "Покупка", buyNames, buyValues);
    gbSale = group("Sale", "Продажа", saleNames, saleValues);
    column->addStretch(1);
    chartRow_->addWidget(pnInfo);
}

// Three settings drive four series: the smoothing setting covers both lines. An unknown index
// gives an empty list.
std::vector<TChartSeries*> TShareCotirsForm::SeriesOf(int setting) const {
    switch (setting) {
        case kBuy: return {Buy};
        case kSale: return {Sale};
        case kSmooth: return {BuySmooth, SaleSmooth};
        default: return {};
    }
}

// Smoothing has no group box, so for it the base class's part is all that happens.
void TShareCotirsForm::SetSeriesColor(int series, TColor color) {
    TShareChartForm::SetSeriesColor(series, color);
    QGroupBox* box = series == kBuy ? gbBuy : series == kSale ? gbSale : nullptr;
    if (!box) return;
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, ResolveColor(color));
    box->setPalette(palette);
    // The rows keep the window's text colour; only the caption takes the side's.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setPalette(this->palette());
}

// Brings the info panel back even if the user has hidden it before.
void TShareCotirsForm::ApplyOwnSettings() { SetInfoPanelVisible(true); }

// Keeps the flag, the menu action, the button and the panel in step. setChecked does not emit
// triggered, so the handler connected in the constructor is not called again from here.
void TShareCotirsForm::SetInfoPanelVisible(bool on) {
    infoVisible_ = on;
    acInfo->setChecked(on);
    if (sbtnInfo) {
        sbtnInfo->setChecked(on);
        sbtnInfo->setToolTip(on ? QStringLiteral("Скрыть информационную панель")
                                : QStringLiteral("Показать информационную панель"));
    }
    pnInfo->setVisible(on);
}

// ---- data ----

bool TShareCotirsForm::SideFilter(TClientDataSet& data, char op) const {
    // The length is checked before tip[0] is read; an empty or longer operation code belongs to
    // neither side.
    const std::string tip = data.FieldByName("tip_op").AsString();
    if (tip.size() != 1 || tip[0] != op) return false;
    if (data.FieldByName("session").AsString() != Session().str()) return false;
    if (data.FieldByName("share").AsString() != Share()) return false;
    // Prices are compared as whole ten-thousandths, so the band's two bounds are exact and both
    // belong to it.
    const std::int64_t summ = data.FieldByName("summ").AsCurrency().raw;
    return bandLow_.raw <= summ && summ <= bandHigh_.raw;
}

// Runs on the thread that changed the table, so it touches nothing of the window but the atomic
// flag. Cursor moves and state changes leave the rows as they were and are ignored.
void TShareCotirsForm::Watch::DataSetChanged(TClientDataSet&, TDataChange change, int) {
    if (change == TDataChange::Scrolled || change == TDataChange::StateChanged) return;
    // exchange returns the old value: the first change finds false and posts, and the following
    // ones find true and leave until OnDataChange clears the flag. With the form as context, Qt
    // drops a posted call if the form is destroyed first.
    if (owner_.redrawPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &owner_, [form = &owner_] { form->OnDataChange(); }, Qt::QueuedConnection);
}

void TShareCotirsForm::OnDataChange() {
    // Cleared before the rows are read, so a change arriving during the redraw posts another one
    // and is not lost.
    redrawPosted_ = false;
    if (!isVisible() || Loading || IsProgTerminated()) return;
    Loading = true;
    try {
        RefreshChart();
    } catch (const std::exception& e) {
        LogException("ShareCotirs.TShareCotirsForm.dsCotirsDataChange", e, true);
    }
    // Reached after a logged exception too; otherwise one failed redraw would block the later
    // ones.
    Loading = false;
}

// The listener goes first, under the table's lock, so that no writer is notifying it while it is
// removed. The lock is released at the end of the inner block, before the clones are closed. A
// second call finds open_ false and goes straight to the base class.
void TShareCotirsForm::CloseDataSets() {
    if (open_) {
        std::shared_ptr<Td_table_description> table = FindTradeTable(kTable, false);
        {
            std::unique_ptr<T_CS_Guard> hold;
            if (table) hold = std::make_unique<T_CS_Guard>(table->tableLock);
            cdsCotirs.RemoveListener(&watch_);
        }
        for (TClientDataSet* ds : {&cdsSale, &cdsBuy, &cdsCotirs}) {
            CloseTradeTableClone(kTable, ds);
            ds->Close();
        }
        open_ = false;
    }
    TShareChartForm::CloseDataSets();
}

// Closes first, so that a reopening does not register watch_ twice or open a clone over an open
// one. The chart is refreshed even when the table is not loaded: ReadSide then returns no quotes
// and the chart is drawn empty.
void TShareCotirsForm::OpenDataSets(bool) {
    CloseDataSets();
    if (SharesStoreIsClosing()) return;
    Loading = true;
    try {
        std::shared_ptr<Td_table_description> table = FindTradeTable(kTable, true);
        if (table && !TableNotLoaded(table.get()) && OpenTradeTableClone(kTable, &cdsCotirs) &&
            OpenTradeTableClone(kTable, &cdsBuy) && OpenTradeTableClone(kTable, &cdsSale)) {
            open_ = true;
            // The rows change under the table's lock on the threads that write them.
            T_CS_Guard hold(table->tableLock);
            TIndexDef byPrice;
            byPrice.name = "ChartIndexASC";
            byPrice.fields = "summ";
            // The filter is off while the index and the handler are set and goes on once both are
            // in place. The index on summ gives the price order that BuildQuoteHistogram relies
            // on.
            cdsBuy.SetFiltered(false);
            cdsBuy.SetCursorIndex(byPrice);
            cdsBuy.SetOnFilterRecord([this](TClientDataSet& d) { return BuyFilterRecord(d); });
            cdsBuy.SetFiltered(true);
            cdsSale.SetFiltered(false);
            cdsSale.SetCursorIndex(byPrice);
            cdsSale.SetOnFilterRecord([this](TClientDataSet& d) { return SaleFilterRecord(d); });
            cdsSale.SetFiltered(true);
            cdsCotirs.AddListener(&watch_);
        }
        // Loading held off OnDataChange during the setup. The table's lock is already released
        // here, and ReadSide takes it again for each side.
        Loading = false;
        RefreshChart();
    } catch (const std::exception& e) {
        Loading = false;
        LogException("ShareCotirs.TShareCotirsForm.OpenDataSets", e, true);
    }
}

// Returns an empty list when the data is not open, which leads to zero totals and no bars.
std::vector<TChartQuote> TShareCotirsForm::ReadSide(TClientDataSet& side) const {
    std::vector<TChartQuote> quotes;
    if (!open_ || !side.Active()) return quotes;
    std::shared_ptr<Td_table_description> table = FindTradeTable(kTable, false);
    if (!table) return quotes;
    T_CS_Guard hold(table->tableLock);  // the writers change the rows under it
    // Stored prices are divided by this multiplier for display: a raw 1525000 is 152.5, and a
    // multiplier of 10 shows it as 15.25.
    const double multiplier = cen_value();
    const TField& summ = side.FieldByName("summ");
    const TField& kolich = side.FieldByName("kolich");
    for (side.First(); !side.Eof(); side.Next())
        quotes.push_back(
            {ChartRound4(summ.AsCurrency().raw / 10000.0 / multiplier), kolich.AsCurrency().raw / 10000.0});
    // The index orders the stored prices; the shown ones keep that order.
    return quotes;
}

void TShareCotirsForm::BuildSeries() {
    const auto build = [this](bool buy) {
        TChartSeries* bars = buy ? Buy : Sale;
        TChartSeries* line = buy ? BuySmooth : SaleSmooth;
        // The bars are off while their points are replaced. They come back if the side is switched
        // on and has at least two bars, and the smoothed line is made last, from the new bars.
        bars->SetActive(false);
        TQuoteSide& side = buy ? buy_ : sale_;
        side = BuildQuoteHistogram(ReadSide(buy ? cdsBuy : cdsSale), Settings().Intervals, lotSize_);
        bars->SetValues(side.barX, side.barY);
        bars->SetActive(Settings().Series[buy ? kBuy : kSale].show && bars->Count() > 1);
        SmoothSeries(bars, line, Settings().Series[kSmooth].show, Settings().SmoothParam);
    };
    build(true);
    build(false);
    ShowSideTotals(true);
    ShowSideTotals(false);
    Panels[2]->Text = QString::fromStdString(General(buy_.lots) + "+" + General(sale_.lots));
    Panels[2]->update();
}

void TShareCotirsForm::ShowSideTotals(bool buy) {
    const TQuoteSide& side = buy ? buy_ : sale_;
    QGroupBox* box = buy ? gbBuy : gbSale;
    auto& names = buy ? buyNames : saleNames;
    auto& values = buy ? buyValues : saleValues;
    // A side without quotes gets blank, disabled rows and not a column of zeros.
    const bool any = side.quantity > 0 || side.money > 0;
    EnableGroupControls(box, any);
    for (std::size_t i = 0; i < 6; ++i) {
        std::string text;
        if (any) {
            // The average is weighted by quantity: 10 at 100 and 30 at 104 make 4120 / 40 = 103.
            const double average = side.quantity != 0 ? ChartRound4(side.money / side.quantity) : 0;
            const double v[6] = {side.lots, side.quantity, side.money, side.lowest, side.highest, average};
            text = ChartGrouped(i < 3 ? General(v[i]) : Fixed4(v[i]));
        }
        values[i]->setText(QString::fromStdString(text));
        names[i]->setToolTip(QString::fromStdString(text));
    }
}

// The smoothed lines do not count here: with both sides' bars inactive the axes would have nothing
// to measure.
void TShareCotirsForm::SetAxesVisible() {
    const bool shown = Buy->Active() || Sale->Active();
    Chart->LeftAxis().SetVisible(shown);
    Chart->BottomAxis().SetVisible(shown);
}

// ---- info line ----

void TShareCotirsForm::HitTestSeries(TChartInfo& info, int x, int y) {
    if (!anySeriesActive_) return;
    // The buy bars are tried first, so where bars of both sides overlap the buy side answers. The
    // price shown is the centre of the bar, not the price at the mouse.
    for (const auto& [bars, setting] : {std::pair{Buy, kBuy}, std::pair{Sale, kSale}}) {
        const int i = SeriesPointAt(bars, x, y);
        if (i >= 0) {
            info.value[0] = ChartRound4(bars->XValues()[static_cast<std::size_t>(i)]);
            info.value[1] = ChartRound4(bars->YValues()[static_cast<std::size_t>(i)]);
            info.color[0] = info.color[1] = Settings().Series[static_cast<std::size_t>(setting)].color;
            return;
        }
    }
    // Away from the bars the volume is read off the left axis at the mouse's height.
    info.value[1] = ChartRound4(Chart->LeftAxis().CalcPosPoint(y));
}

void TShareCotirsForm::ShowInfoLine(const TChartInfo& shown) {
    TChartInfo info = shown;
    // Below the axis the height at the mouse is negative; it is shown as 0.
    for (double& v : info.value) v = std::max(v, 0.0);
    SetInfo(info);
    std::string price = "0", volume = "0";
    if (Settings().Series[kBuy].show || Settings().Series[kSale].show) {
        if (info.value[0] > 0) price = ChartGrouped(Fixed4(info.value[0]));
        // The volume is shown in whole lots, with halves going up: 12.5 gives 13.
        if (info.value[1] > 0) volume = ChartGrouped(std::to_string(std::llround(info.value[1])));
    }
    SetPanel(0, QString::fromStdString(" цена: " + price), info.color[0]);
    SetPanel(1, QString::fromStdString(" объём(лот): " + volume), info.color[1]);
}

void TShareCotirsForm::DrawTotals(QPainter& painter, const QRect& rect) const {
    QFont normal = painter.font();
    QFont bold = normal;
    bold.setBold(true);
    int x = rect.left();
    const int y = rect.top() + 1;
    // Normal and bold pieces share one line, so each is measured in its own font and moves x on
    // for the next.
    const auto write = [&](const QString& text, const QFont& font, int gapBefore) {
        x += gapBefore;
        painter.setFont(font);
        const QRect r(x, y, QFontMetrics(font).horizontalAdvance(text) + 1, rect.height());
        painter.drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
        x += r.width();
    };
    painter.setPen(palette().color(QPalette::WindowText));
    write(QStringLiteral(" объём(лот-руб):"), normal, 0);
    write(QStringLiteral("покупка"), bold, 8);
    write(QString::fromStdString(Money(buy_.lots) + " (" + Money(buy_.money) + ")"), normal, 4);
    write(QStringLiteral("продажа"), bold, 8);
    write(QString::fromStdString(Money(sale_.lots) + " (" + Money(sale_.money) + ")"), normal, 4);
}

std::unique_ptr<QDialog> TShareCotirsForm::MakePropsDialog() { return std::make_unique<TShareCotirsPropsForm>(this); }

// ---- registration ----

TShareCotirsChartRegistration::TShareCotirsChartRegistration() {
    // The kind here is the one kKind carries. The maker returns a bare pointer and keeps no hold
    // on the form.
    SharesStoreSetMaker(3, [](TTorgChar session, const std::string& share) -> TShareWindowForm* {
        return new TShareCotirsForm(session, share);
    });
    OrderSlots().ShowShareCotirsChart = ShowShareCotirsChart;
}

// Clears the slot and the maker, so that neither can open this chart once the registration is
// gone.
TShareCotirsChartRegistration::~TShareCotirsChartRegistration() {
    OrderSlots().ShowShareCotirsChart = nullptr;
    SharesStoreSetMaker(3, nullptr);
}
