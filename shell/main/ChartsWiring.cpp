/*
 * Keeps one registration object per chart for as long as the wiring is installed, so that making
 * and destroying these objects switches the charts on and off.
 */
#include "shell/main/ChartsWiring.h"

#include <memory>

#include "market/charts/dated/ShareCensForm.h"
#include "market/charts/dated/ShareSdelsForm.h"
#include "market/charts/quotes/ShareCotirsForm.h"

namespace {

// The charts' makers and order slots while the wiring is installed.
std::unique_ptr<TShareCotirsChartRegistration> gCotirsChart;
std::unique_ptr<TShareSdelsChartRegistration> gSdelsChart;
std::unique_ptr<TShareCensChartRegistration> gCensChart;

}  // namespace

void InstallChartsWiring(bool on) {
    // The old registrations go before new ones are made, so installing twice never has two of a
    // kind alive.
    gCotirsChart.reset();
    gSdelsChart.reset();
    gCensChart.reset();
    if (!on) return;
    gCotirsChart = std::make_unique<TShareCotirsChartRegistration>();
    gSdelsChart = std::make_unique<TShareSdelsChartRegistration>();
    gCensChart = std::make_unique<TShareCensChartRegistration>();
}
