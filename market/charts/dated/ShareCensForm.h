#pragma once
// TShareCensForm, "Цены": the instrument's days over a date window, read from the store's saved
// file of daily prices: the closing price and the index value of each day as lines and the day's
// volume in lots as a bar. The store reopens it after the prices table changed. Per-share window
// of kind 5. User-interface thread only.

#include "market/charts/dated/ShareDatedChartForm.h"

class TShareCensForm final : public TShareDatedChartForm {
    Q_OBJECT
public:
    TShareCensForm(TTorgChar session, const std::string& share);

    // The axes follow the show flags at once.
    void SetShow(int series, bool on) override;

protected:
    void BuildSeries() override;
    std::unique_ptr<QDialog> MakePropsDialog() override;
};

// The price chart's maker of kind 5 and the order slot that opens it, while it lives.
class TShareCensChartRegistration {
public:
    TShareCensChartRegistration();
    ~TShareCensChartRegistration();
    TShareCensChartRegistration(const TShareCensChartRegistration&) = delete;
    TShareCensChartRegistration& operator=(const TShareCensChartRegistration&) = delete;
};
