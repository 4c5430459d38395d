#pragma once
// TShareSdelsForm, "Сделки": the instrument's deals over a date window, read from the store's
// saved file of all deals: each deal's price and the running volume-weighted average price as
// lines, the deal volumes in lots as a histogram over equal time intervals, and the window's lot
// and money totals in the status bar. The store reopens it after the deals table changed.
// Per-share window of kind 4. User-interface thread only.

#include "market/charts/dated/ShareDatedChartForm.h"

class TShareSdelsForm final : public TShareDatedChartForm {
    Q_OBJECT
public:
    TShareSdelsForm(TTorgChar session, const std::string& share);

    // The lots and money totals of the last redraw.
    double QuantityTotal() const { return quantity_; }
    double MoneyTotal() const { return money_; }

protected:
    // The deal lines, then the volume bars.
    void BuildSeries() override;
    std::unique_ptr<QDialog> MakePropsDialog() override;

private:
    // Reads the window's rows; each deal's price and the running average, with the totals of
    // the window.
    void BuildDealLines();
    // The volumes in lots over equal time intervals, of the rows the deal lines read.
    void BuildVolumeBars();
    // The table's rows of the date window.
    bool SdelsFilterRecord(TClientDataSet& data) const { return InDateWindow(data); }

    double quantity_ = 0, money_ = 0;
};

// The deals chart's maker of kind 4 and the order slot that opens it, while it lives.
class TShareSdelsChartRegistration {
public:
    TShareSdelsChartRegistration();
    ~TShareSdelsChartRegistration();
    TShareSdelsChartRegistration(const TShareSdelsChartRegistration&) = delete;
    TShareSdelsChartRegistration& operator=(const TShareSdelsChartRegistration&) = delete;
};
