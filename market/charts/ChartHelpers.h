#pragma once
// The small routines the three instrument charts share over their chart widget: the smoothing
// of a quotes histogram into a line, the count of points left visible by a zoom, a hit test that
// never raises, the date or time labels of a time axis and the switching of the grids. They keep
// no state. User-interface thread only.

class TChartAxis;
class TChartSeries;
class TChartWidget;

// Fills the target with the source's points smoothed by `passes` three-point averages (the end
// points on the straight line through the three outermost ones), negative values cut to 0, and
// shows it; the target stays hidden when the source is hidden or smoothing is off.
void SmoothSeries(const TChartSeries* source, TChartSeries* target, bool smooth, int passes);
// Points of shown series inside the current ranges (borders included), counting up to the
// limit (none when 0 or less).
int CountVisiblePoints(const TChartWidget& chart, int limit);
// The index of the series' point under the pixel; -1 for no series or a failed test.
int SeriesPointAt(const TChartSeries* series, int x, int y);
// Dates ("dd:MM:yyyy") when the axis spans days, else times ("hh:mm:ss").
void SetTimeAxisFormat(TChartAxis& axis);
// The left, right (only without the left one's) and bottom grids shown as asked and their axes are.
void SetChartGrids(TChartWidget& chart, bool show);
