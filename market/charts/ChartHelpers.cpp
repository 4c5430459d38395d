/*
 * Works directly on the series and axes of a chart widget that the caller passes in. SmoothSeries
 * rewrites a target series, SetTimeAxisFormat and SetChartGrids change axis settings, and the
 * other two routines only read. The visible-point count and the time format depend on the axis
 * ranges at the moment of the call, so they need calling again after a zoom.
 */
#include "market/charts/ChartHelpers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "market/charts/widget/ChartWidget.h"

void SmoothSeries(const TChartSeries* source, TChartSeries* target, bool smooth, int passes) {
    if (!target) return;
    // Hiding comes first, so each early return leaves the target hidden, with its earlier values
    // untouched.
    target->SetActive(false);
    if (!source || !source->Active() || !smooth) return;
    std::vector<double> x = source->XValues();
    std::vector<double> y = source->YValues();
    const std::size_t count = y.size();
    const int k = passes < 0 ? 0 : passes;
    // Three or fewer points are copied without averaging; only the cut at zero still applies.
    if (count > 3) {
        const std::size_t last = count - 1;
        // Each pass reads the values as the pass before left them.
        for (int pass = 0; pass < k; ++pass) {
            const std::vector<double> t = y;
            // This is the least-squares line through the three outermost points, taken at its end:
            // 3, 6, 0 gives (15 + 12 - 0) / 6 = 4.5.
            y[0] = (5 * t[0] + 2 * t[1] - t[2]) / 6;
            for (std::size_t i = 1; i < last; ++i) y[i] = (t[i - 1] + t[i] + t[i + 1]) / 3;
            y[last] = (5 * t[last] + 2 * t[last - 1] - t[last - 2]) / 6;
        }
    }
    // The end formula can fall below zero, as 0, 0, 6 gives -1. The cut comes after the last pass,
    // so passes work on uncut values.
    for (double& v : y) v = std::max(v, 0.0);
    target->SetValues(std::move(x), std::move(y));
    target->SetActive(true);
}

int CountVisiblePoints(const TChartWidget& chart, int limit) {
    int count = 0;
    const double xlo = chart.BottomAxis().Minimum(), xhi = chart.BottomAxis().Maximum();
    for (int s = 0; s < chart.SeriesCount(); ++s) {
        const TChartSeries* series = chart.Series(s);
        if (!series->Active()) continue;
        // Each series is measured against the axis it is drawn on.
        const TChartAxis& vertical = series->OnRightAxis ? chart.RightAxis() : chart.LeftAxis();
        const double ylo = vertical.Minimum(), yhi = vertical.Maximum();
        const auto& xs = series->XValues();
        const auto& ys = series->YValues();
        // X ascends: only the points of the visible X range are looked at.
        const auto from = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), xlo) - xs.begin());
        const auto to = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), xhi) - xs.begin());
        for (std::size_t k = from; k < to; ++k) {
            if (ys[k] >= ylo && ys[k] <= yhi) {
                ++count;
                // Stopping here saves the rest of the walk when the caller only asks whether
                // enough points remain.
                if (limit > 0 && count >= limit) return count;
            }
        }
    }
    return count;
}

int SeriesPointAt(const TChartSeries* series, int x, int y) {
    if (!series) return -1;
    try {
        return series->Clicked(x, y);
    } catch (const std::exception&) {
        return -1;
    }
}

void SetTimeAxisFormat(TChartAxis& axis) {
    // The whole part of a date value is its day. A span from 0.9 to 1.1 is under five hours but
    // crosses midnight, so it gets dates.
    const bool days = std::trunc(axis.Maximum()) != std::trunc(axis.Minimum());
    axis.SetDateTimeFormat(days ? "dd:MM:yyyy" : "hh:mm:ss");
}

void SetChartGrids(TChartWidget& chart, bool show) {
    chart.LeftAxis().SetGridVisible(show && chart.LeftAxis().Visible());
    // Reads the left grid as the line above has just set it, so the left axis must be handled
    // first.
    chart.RightAxis().SetGridVisible(show && chart.RightAxis().Visible() && !chart.LeftAxis().GridVisible());
    chart.BottomAxis().SetGridVisible(show && chart.BottomAxis().Visible());
}
