#pragma once
// What the deals chart and the price chart share beyond the frame: the rows the terminal holds
// of their trading table (OpenTorgTableRows) read through a table of their own over a date window (a period counted
// back from today or a date range, its end exclusive), two lines against the left axis and volume bars against the
// right one, and the info line of date, price and volume under the mouse. User-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "market/charts/frame/ShareChartForm.h"

// A row of the chart's table as the builders take it, oldest first: its moment, the price of
// the first line, the value of the second line (the price chart's index) and the quantity.
struct TChartRow {
    double dat;
    double price;
    double second;
    double quantity;
};

// The deals chart's lines: each deal's price and the running volume-weighted average, with the
// quantity and money totals; a single deal gives the totals only.
struct TDealLines {
    std::vector<double> x, price, average;
    double quantity = 0, money = 0;
};
TDealLines BuildDealLines(const std::vector<TChartRow>& rows, double priceFactor);
// `intervals` bars spread evenly from the oldest row to the newest, each row's quantity in lots
// in the bar whose centre is nearest (halfway goes to the later one); one bar when all rows share
// a moment; none for fewer than two rows.
void BuildVolumeBars(const std::vector<TChartRow>& rows, int intervals, double lotSize, std::vector<double>& x,
                     std::vector<double>& y);
// The date window of the settings: [begin, end) with the end moved one day on.
void CalcChartDateWindow(const TShareChartSettings& settings, double& begin, double& end);

class TShareDatedChartForm : public TShareChartForm {
    Q_OBJECT
public:
    // Setting indexes: the first line, the second line, the volume bars.
    enum { kLine1 = 0, kLine2 = 1, kVolume = 2 };

    ~TShareDatedChartForm() override;

    void OpenDataSets(bool recompute) override;
    void CloseDataSets() override;
    void ReleaseShareData() override;
    std::vector<int> TableDays() const override;
    // The date window in force: start and (exclusive) end.
    double WindowBegin() const { return begin_; }
    double WindowEnd() const { return end_; }
    // The window's rows of its share, oldest first, as the last redraw read them.
    const std::vector<TChartRow>& Rows() const { return rows_; }

    TChartSeries *Volume = nullptr, *Line1 = nullptr, *Line2 = nullptr;
    TCDSTable table;

protected:
    TShareDatedChartForm(const TShareChartKind& kind, TTorgChar session, const std::string& share,
                         std::vector<TChartSeriesSetting> series, const char* tableName, const char* priceField,
                         const char* secondField, const char* quantityField, bool filterBlank);
    void CalcDateWindow();
    // A row of the table lies in the date window: start <= dat < end.
    bool InDateWindow(TClientDataSet& data) const;
    // The rows of the table that pass the filter, oldest first.
    void ReadRows();
    void SetAxesVisible() override;
    void HitTestSeries(TChartInfo& info, int x, int y) override;
    void HitTestVolume(TChartInfo& info, int x, int y) override;
    void ShowInfoLine(const TChartInfo& info) override;
    std::vector<TChartSeries*> SeriesOf(int setting) const override;
    void CollectOwnSettings() override;

    std::vector<TChartRow> rows_;

private:
    const char* tableName_;
    const char* priceField_;
    const char* secondField_;
    const char* quantityField_;
    // The trading system whose memory table `table` is a clone of; empty: none.
    std::string clonedSystem_;
    double begin_ = 0, end_ = 0;
};
