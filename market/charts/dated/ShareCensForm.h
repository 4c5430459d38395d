#pragma once
// TShareCensForm, "Цены": the instrument's days over a date window, read from the store's saved
// file of daily prices: the closing price and the index value of each day as lines and the day's
// volume in lots as a bar. The store reopens it after the prices table changed. Per-share window
// of kind 5. User-interface thread only.

#include <functional>

#include "market/charts/dated/ShareDatedChartForm.h"

class TShareCensForm final : public TShareDatedChartForm {
    Q_OBJECT
public:
    TShareCensForm(TTorgChar session, const std::string& share);

    // The axes follow the show flags at once.
    void SetShow(int series, bool on) override;

protected:
    // The price line, the index line and the volume bars, each only while it is shown.
    void BuildSeries() override;
    std::unique_ptr<QDialog> MakePropsDialog() override;

private:
    // Each day's closing price.
    void BuildPriceLine();
    // Each day's index value.
    void BuildIndexLine();
    // Each day's volume in lots.
    void BuildVolumeBars();
    // One point per row of the window, oldest first; active when shown with more than one.
    void BuildLine(TChartSeries* series, int setting, const std::function<double(const TChartRow&)>& value);
    // The table's rows of the date window.
    bool CensFilterRecord(TClientDataSet& data) const { return InDateWindow(data); }
};

// The price chart's maker of kind 5 and the order slot that opens it, while it lives.
class TShareCensChartRegistration {
public:
    TShareCensChartRegistration();
    ~TShareCensChartRegistration();
    TShareCensChartRegistration(const TShareCensChartRegistration&) = delete;
    TShareCensChartRegistration& operator=(const TShareCensChartRegistration&) = delete;
};
