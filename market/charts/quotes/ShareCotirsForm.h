#pragma once
// TShareCotirsForm, "Котировки": how the instrument's current buy and sale quotes spread over
// the price. Each side is a histogram of its volume in lots per price interval, with a smoothed
// line on request; the info panel on the right gives each side's totals, and the status bar the
// price and volume under the mouse and both sides' totals. The quotes are clones of the live
// quotes table, so every change of it redraws the chart. Per-share window of kind 3.
// User-interface thread only.

#include <QGroupBox>

#include <atomic>
#include <memory>

#include "market/charts/frame/ShareChartForm.h"
#include "platform/dataset/ClientDataSet.h"

class QLabel;

// A quote as the histogram takes it: the shown price and the quantity.
struct TChartQuote {
    double price;
    double quantity;
};

// One side's histogram and totals (all with four decimals).
struct TQuoteSide {
    std::vector<double> barX, barY;
    double money = 0, lowest = 0, highest = 0, quantity = 0, lots = 0;
};

// The histogram of quotes ordered by price: `intervals` bars from the lowest to the highest
// price, each quote in the bar whose centre is nearest (halfway goes up); no bars for fewer than
// two quotes, only the totals.
TQuoteSide BuildQuoteHistogram(const std::vector<TChartQuote>& quotes, int intervals, double lotSize);

class TShareCotirsForm final : public TShareChartForm {
    Q_OBJECT
public:
    TShareCotirsForm(TTorgChar session, const std::string& share);
    ~TShareCotirsForm() override;

    // Setting indexes.
    enum { kBuy = 0, kSale = 1, kSmooth = 2 };

    void OpenDataSets(bool recompute) override;
    void CloseDataSets() override;
    void SetSeriesColor(int series, TColor color) override;
    void SetInfoPanelVisible(bool on);
    bool InfoPanelVisible() const { return infoVisible_; }
    const TQuoteSide& Side(bool buy) const { return buy ? buy_ : sale_; }

    // A quote row passes for its side: its operation, the window's session and share, and a
    // price within the share's band.
    bool BuyFilterRecord(TClientDataSet& data) const { return SideFilter(data, 'b'); }
    bool SaleFilterRecord(TClientDataSet& data) const { return SideFilter(data, 's'); }

    TClientDataSet cdsCotirs, cdsBuy, cdsSale;
    TChartSeries *Buy = nullptr, *BuySmooth = nullptr, *Sale = nullptr, *SaleSmooth = nullptr;
    QWidget* pnInfo = nullptr;
    QGroupBox *gbBuy = nullptr, *gbSale = nullptr;
    // Per side: lots, quantity, money, lowest, highest and average price; names and values.
    std::array<QLabel*, 6> buyNames{}, buyValues{}, saleNames{}, saleValues{};

protected:
    void BuildSeries() override;
    void SetAxesVisible() override;
    void HitTestSeries(TChartInfo& info, int x, int y) override;
    void ShowInfoLine(const TChartInfo& info) override;
    std::unique_ptr<QDialog> MakePropsDialog() override;
    std::vector<TChartSeries*> SeriesOf(int setting) const override;
    void ApplyOwnSettings() override;

private:
    // Hears the quotes table's changes (on whatever thread writes it) and asks the window for
    // one redraw.
    class Watch : public TDataSetListener {
    public:
        explicit Watch(TShareCotirsForm& owner) : owner_(owner) {}
        void DataSetChanged(TClientDataSet&, TDataChange change, int) override;

    private:
        TShareCotirsForm& owner_;
    };
    // The info panel beside the chart.
    void BuildInfoPanel();
    bool SideFilter(TClientDataSet& data, char op) const;
    std::vector<TChartQuote> ReadSide(TClientDataSet& side) const;
    void ShowSideTotals(bool buy);
    void DrawTotals(QPainter& painter, const QRect& rect) const;
    void OnDataChange();

    TQuoteSide buy_, sale_;
    Currency bandLow_, bandHigh_;
    bool infoVisible_ = true;
    bool open_ = false;
    Watch watch_{*this};
    // A redraw is posted and not yet run: the table's changes coalesce into it.
    std::atomic<bool> redrawPosted_{false};
};

// The quotes chart's maker of kind 3 and the order slot that opens it, while it lives.
class TShareCotirsChartRegistration {
public:
    TShareCotirsChartRegistration();
    ~TShareCotirsChartRegistration();
    TShareCotirsChartRegistration(const TShareCotirsChartRegistration&) = delete;
    TShareCotirsChartRegistration& operator=(const TShareCotirsChartRegistration&) = delete;
};
