/*
 * Draws bar and line series against their axes and turns mouse input into zooming and scrolling. A
 * change of data marks the ranges as stale and asks for a repaint, and the next reading of an axis
 * limit recomputes the automatic ranges. CalcPosPoint and CalcPosValue convert between pixels and
 * values over PlotRect, and hit testing and zooming rest on them. ShapesOf turns the points of a
 * series into rectangles and a polyline and keeps them until the data, plot, ranges or look
 * change. Zooming and scrolling fix the ranges until UndoZoom hands them back to the data.
 */
#include "market/charts/widget/ChartWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "foundation/FormatSettings.h"
#include "foundation/mxUtils.h"
#include "foundation/mxWordProcs.h"
#include "platform/DateTime.h"

namespace {

constexpr int kAxisGap = 4;      // between a plot edge and its labels
constexpr int kBandMinimum = 4;  // a smaller rubber band is a click, not a zoom

// The program's notation counts m as month; after an hour it means minutes here.
std::string LabelPattern(const std::string& format) {
    // Replaces the first mm after the first hh, so "dd.mm hh:mm" becomes "dd.mm hh:nn" and the
    // month before the hour stays.
    std::string out = format;
    const std::size_t hour = out.find("hh");
    if (hour != std::string::npos) {
        const std::size_t minutes = out.find("mm", hour);
        if (minutes != std::string::npos) out.replace(minutes, 2, "nn");
    }
    return out;
}

// A step of 1, 2 or 5 times a power of ten that leaves about `room` pixels between labels.
double NiceStep(double span, double pixels, double room) {
    // An empty range has no logarithm to take, so any positive step will do.
    if (span <= 0 || pixels <= 0) return 1;
    // The smallest allowed step that is not below raw wins. A span of 100 over 500 pixels with
    // room for 90 gives raw = 18 and power = 10; 10 is too small, so the step is 20, which is 100
    // pixels.
    const double raw = span * room / pixels;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    // Reached if rounding in log10 or pow leaves power a little too small.
    return 10 * power;
}

// Time steps in days, from a second to a year.
double TimeStep(double span, double pixels, double room) {
    static const double kSteps[] = {
        1.0 / 86400, 5.0 / 86400, 10.0 / 86400, 30.0 / 86400, 1.0 / 1440, 5.0 / 1440, 10.0 / 1440,
        30.0 / 1440, 1.0 / 24,    2.0 / 24,     6.0 / 24,     12.0 / 24,  1,          2,
        7,           14,          30,           91,           182,        365};
    if (span <= 0 || pixels <= 0) return 1;
    // The first listed step that leaves enough room is taken. One day over 600 pixels with room
    // for 80 needs 0.133 days, or 3.2 hours, so the labels stand 6 hours apart.
    const double raw = span * room / pixels;
    for (const double s : kSteps)
        if (s >= raw) return s;
    // Beyond a year the steps become round numbers of days, such as 500 or 1000.
    return NiceStep(span, pixels, room);
}

QColor Colour(TColor color) { return ResolveColor(color); }

}  // namespace

// ---- axes ----

double TChartAxis::Minimum() const {
    // The limits are worked out on demand: reading min_ directly after a change of data could give
    // the old range.
    chart_->ComputeAutomatic();
    return min_;
}

double TChartAxis::Maximum() const {
    chart_->ComputeAutomatic();
    return max_;
}

// Accepts the limits in either order. With automatic_ off, ComputeAutomatic leaves this axis alone
// until AdjustMaxMin or UndoZoom turns it on again.
void TChartAxis::SetMinMax(double minimum, double maximum) {
    automatic_ = false;
    min_ = std::min(minimum, maximum);
    max_ = std::max(minimum, maximum);
    chart_->update();
}

// The old limits stay in min_ and max_ until the next reading, which finds the ranges stale and
// computes them from the series.
void TChartAxis::AdjustMaxMin() {
    automatic_ = true;
    chart_->rangesDirty_ = true;
    chart_->update();
}

void TChartAxis::SetVisible(bool on) {
    if (visible_ == on) return;
    // Showing or hiding the left, right or bottom axis also resizes the plot (PlotRect). ShapesOf
    // notices the new plot by itself, so a repaint is enough.
    visible_ = on;
    chart_->update();
}

void TChartAxis::SetGridVisible(bool on) {
    if (gridVisible_ == on) return;
    gridVisible_ = on;
    chart_->update();
}

void TChartAxis::SetGridColor(TColor color) {
    gridColor_ = color;
    chart_->update();
}

void TChartAxis::SetDateTimeFormat(const std::string& format) {
    if (dateTimeFormat_ == format) return;
    dateTimeFormat_ = format;
    chart_->update();
}

// Pixel rows grow downwards, so a vertical axis counts from the plot's bottom. The divisor is
// height - 1 because bottom() is the last row itself: with 101 rows, bottom 110 and a range of 0
// to 50, pixel 60 gives 50 * 50 / 100 = 25.
double TChartAxis::CalcPosPoint(int pixel) const {
    const QRect plot = chart_->PlotRect();
    const double lo = Minimum(), hi = Maximum();
    if (Vertical()) {
        if (plot.height() <= 1) return lo;
        return lo + (plot.bottom() - pixel) * (hi - lo) / (plot.height() - 1);
    }
    if (plot.width() <= 1) return lo;
    return lo + (pixel - plot.left()) * (hi - lo) / (plot.width() - 1);
}

// The inverse of CalcPosPoint, left unrounded. A value outside the range gives a position outside
// the plot, and an empty range puts everything on the starting edge.
double TChartAxis::CalcPosValue(double value) const {
    const QRect plot = chart_->PlotRect();
    const double lo = Minimum(), hi = Maximum();
    const double span = hi - lo;
    if (span <= 0) return Vertical() ? plot.bottom() : plot.left();
    if (Vertical()) return plot.bottom() - (value - lo) * (plot.height() - 1) / span;
    return plot.left() + (value - lo) * (plot.width() - 1) / span;
}

std::string TChartAxis::LabelText(double value) const {
    if (dateTime_) return FormatDateTime(LabelPattern(dateTimeFormat_.empty() ? "dd.mm.yyyy" : dateTimeFormat_), value);
    int decimals = 0;
    if (valueFormat_.find(".0000") != std::string::npos) {
        decimals = 4;
    } else {
        // Without a four-decimal format the decimals follow the range, taking about a tenth of it
        // as the step. A range of 5 gives a step of 0.5 and one decimal; a range of 1000 gives a
        // step of 100 and none.
        const double step = NiceStep(Maximum() - Minimum(), 100, 10);
        decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 6);
    }
    char text[64];
    // Steps added up across zero can leave a remainder such as -1e-17, which would print as a
    // negative zero.
    std::snprintf(text, sizeof text, "%.*f", decimals, std::abs(value) < 1e-12 ? 0.0 : value);
    // A number format groups the whole part only: "15 250.0000", as the grids show prices.
    const std::string_view plain(text);
    // Without a point this is npos, and substr then takes the whole number. The point printed by
    // snprintf is replaced by the program's own decimal separator.
    const std::size_t point = plain.find('.');
    std::string grouped;
    GroupDigitsSep(plain.substr(0, point), FormatThousandSeparator(), grouped);
    if (point != std::string_view::npos) {
        grouped.push_back(GetDecimalSeparator());
        grouped.append(plain.substr(point + 1));
    }
    return grouped;
}

// ---- series ----

TChartSeries::TChartSeries(TChartWidget* chart, TChartSeriesKind kind, std::string name)
    : chart_(chart), kind_(kind), name_(std::move(name)) {}

// A change of points or of activity has to pass through here: the new generation makes ShapesOf
// rebuild the cached shapes, and SeriesChanged marks the ranges as stale.
void TChartSeries::Changed() {
    ++generation_;
    chart_->SeriesChanged();
}

void TChartSeries::SetActive(bool on) {
    if (active_ == on) return;
    active_ = on;
    Changed();
}

// Colour enters neither the ranges nor the cached shapes, so a repaint is enough.
void TChartSeries::SetColor(TColor color) {
    color_ = color;
    chart_->update();
}

void TChartSeries::SetPointerVisible(bool on) {
    pointerVisible_ = on;
    chart_->update();
}

// Keeps x_ ascending, which the binary searches and the range computation depend on. An equal X
// goes after those already there: adding 2 to 1, 2, 2, 3 returns index 3, and the points behind it
// move up by one.
int TChartSeries::AddXY(double x, double y) {
    const auto at = std::upper_bound(x_.begin(), x_.end(), x);
    const auto index = at - x_.begin();
    x_.insert(at, x);
    y_.insert(y_.begin() + index, y);
    Changed();
    return static_cast<int>(index);
}

void TChartSeries::SetValues(std::vector<double> x, std::vector<double> y) {
    // Thrown before anything is changed, so the series keeps its old points.
    if (x.size() != y.size()) throw std::invalid_argument("TChartSeries::SetValues: as many X values as Y values");
    if (!std::is_sorted(x.begin(), x.end())) {
        // Sorts indexes and not the values, so that each Y follows its X: X values 3, 1 give the
        // order 1, 0, applied to both lists. The stable sort keeps points of equal X in the order
        // given.
        std::vector<std::size_t> order(x.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
        std::vector<double> sortedX(x.size()), sortedY(y.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            sortedX[i] = x[order[i]];
            sortedY[i] = y[order[i]];
        }
        x.swap(sortedX);
        y.swap(sortedY);
    }
    x_ = std::move(x);
    y_ = std::move(y);
    Changed();
}

void TChartSeries::SetY(int index, double y) {
    // at() throws on a bad index, a negative one included, since the cast makes it a huge number.
    y_.at(static_cast<std::size_t>(index)) = y;
    Changed();
}

void TChartSeries::Clear() {
    x_.clear();
    y_.clear();
    Changed();
}

// Returns the index of the point under the pixel, or -1. For a line hit between two points it is
// the index of the left one. An inactive or empty series cannot be hit.
int TChartSeries::Clicked(int x, int y) const {
    if (!active_ || x_.empty()) return -1;
    const TChartAxis& bottom = chart_->BottomAxis();
    const TChartAxis& vertical = chart_->VerticalOf(*this);
    // Only the points about the pixel's column can be under it.
    const double slack = kind_ == TChartSeriesKind::Bar ? chart_->BarPixels(*this) / 2 + 1 : PointerSize + 3;
    // Turns the reach in pixels into a range of X and finds its points by binary search, so that a
    // mouse move does not walk through a long series.
    const double lo = bottom.CalcPosPoint(static_cast<int>(std::floor(x - slack)));
    const double hi = bottom.CalcPosPoint(static_cast<int>(std::ceil(x + slack)));
    auto first = std::lower_bound(x_.begin(), x_.end(), std::min(lo, hi)) - x_.begin();
    auto last = std::upper_bound(x_.begin(), x_.end(), std::max(lo, hi)) - x_.begin();
    if (kind_ == TChartSeriesKind::Bar) {
        const double half = chart_->BarPixels(*this) / 2;
        // Bars stand on zero, or on the nearer edge of the plot when zero is out of range.
        // ShapesOf takes the same base, so what is hit matches what is drawn.
        const double base = vertical.CalcPosValue(std::clamp(0.0, vertical.Minimum(), vertical.Maximum()));
        for (auto i = first; i < last; ++i) {
            const double px = bottom.CalcPosValue(x_[i]);
            const double py = vertical.CalcPosValue(y_[i]);
            // The extra pixel above and below lets a bar of zero height, drawn one pixel high, be
            // hit.
            if (x >= px - half && x <= px + half && y >= std::min(py, base) - 1 && y <= std::max(py, base) + 1)
                return static_cast<int>(i);
        }
        return -1;
    }
    // A line: a point within its marker's reach, else the segment passing within 3 pixels.
    first = std::max<std::ptrdiff_t>(first - 1, 0);
    // One more point on each side: a segment can pass under the mouse while both its ends lie
    // outside the searched range.
    last = std::min<std::ptrdiff_t>(last + 1, static_cast<std::ptrdiff_t>(x_.size()));
    for (auto i = first; i < last; ++i) {
        const double px = bottom.CalcPosValue(x_[i]), py = vertical.CalcPosValue(y_[i]);
        if (std::abs(px - x) <= PointerSize + 1 && std::abs(py - y) <= PointerSize + 1) return static_cast<int>(i);
    }
    for (auto i = first; i + 1 < last; ++i) {
        const QPointF a(bottom.CalcPosValue(x_[i]), vertical.CalcPosValue(y_[i]));
        const QPointF b(bottom.CalcPosValue(x_[i + 1]), vertical.CalcPosValue(y_[i + 1]));
        const QPointF d = b - a;
        const double length2 = d.x() * d.x() + d.y() * d.y();
        // t is the place on the segment nearest the mouse, held between its ends. For a segment
        // from (0, 0) to (10, 0) and the mouse at (4, 2), t is 0.4 and the distance 2, a hit. Two
        // points on the same spot have no length and use t = 0.
        const double t = length2 > 0 ? std::clamp(((x - a.x()) * d.x() + (y - a.y()) * d.y()) / length2, 0.0, 1.0) : 0;
        const QPointF near = a + t * d;
        if (std::hypot(near.x() - x, near.y() - y) <= 3) return static_cast<int>(i);
    }
    return -1;
}

// ---- chart ----

TChartWidget::TChartWidget(QWidget* parent)
    : QWidget(parent),
      left_(this, TChartAxisSide::Left),
      right_(this, TChartAxisSide::Right),
      top_(this, TChartAxisSide::Top),
      bottom_(this, TChartAxisSide::Bottom) {
    // Without tracking Qt reports mouse moves only while a button is held, and OnMouseMove could
    // not follow a free mouse.
    setMouseTracking(true);
    setAutoFillBackground(false);
    setMinimumSize(60, 40);
}

TChartWidget::~TChartWidget() = default;

TChartSeries* TChartWidget::AddSeries(TChartSeriesKind kind, const std::string& name) {
    // The chart owns its series. Each one is allocated separately, so the returned pointers stay
    // valid as the list grows; the order of adding is the order of painting.
    series_.push_back(std::make_unique<TChartSeries>(this, kind, name));
    SeriesChanged();
    return series_.back().get();
}

void TChartWidget::SeriesChanged() {
    rangesDirty_ = true;
    update();
}

// The margins are percentages of the widget's size, which PlotRect applies. Mind the order of the
// arguments: left and right stand between top and bottom.
void TChartWidget::SetMargins(int top, int left, int right, int bottom) {
    margins_[0] = top;
    margins_[1] = left;
    margins_[2] = right;
    margins_[3] = bottom;
    update();
}

void TChartWidget::ComputeAutomatic() const {
    if (!rangesDirty_) return;
    rangesDirty_ = false;
    // The limits start inverted, so that finding no active points leaves lo above hi, which `set`
    // below recognises.
    double xlo = std::numeric_limits<double>::max(), xhi = std::numeric_limits<double>::lowest();
    double ylo[2] = {xlo, xlo}, yhi[2] = {xhi, xhi};
    double barPad = 0;
    for (const auto& s : series_) {
        if (!s->Active() || s->Count() == 0) continue;
        const auto& xs = s->XValues();
        // X values are kept sorted, so the ends of the list are its limits; Y values have to be
        // searched.
        xlo = std::min(xlo, xs.front());
        xhi = std::max(xhi, xs.back());
        const int side = s->OnRightAxis ? 1 : 0;
        const auto [ymin, ymax] = std::minmax_element(s->YValues().begin(), s->YValues().end());
        ylo[side] = std::min(ylo[side], *ymin);
        yhi[side] = std::max(yhi[side], *ymax);
        if (s->Kind() == TChartSeriesKind::Bar) {
            // Bars stand on zero and their outer halves stay inside the plot.
            ylo[side] = std::min(ylo[side], 0.0);
            yhi[side] = std::max(yhi[side], 0.0);
            // Half the average distance between bars: six bars from 100 to 110 give 10 / 5 / 2 =
            // 1, and the axis runs from 99 to 111. The widest padding among the series applies.
            if (s->Count() > 1) barPad = std::max(barPad, (xs.back() - xs.front()) / (s->Count() - 1) / 2);
        }
    }
    const auto set = [](const TChartAxis& axis, double lo, double hi) {
        // A zoomed or scrolled axis keeps its range when the data changes.
        if (!axis.automatic_) return;
        if (lo > hi) lo = 0, hi = 1;
        if (lo == hi) {
            // A single value is given some room, since a range of zero width cannot be scaled: 200
            // becomes 198 to 202, and 0 becomes -1 to 1.
            const double pad = lo == 0 ? 1 : std::abs(lo) * 0.01;
            lo -= pad;
            hi += pad;
        }
        axis.min_ = lo;
        axis.max_ = hi;
    };
    set(bottom_, xlo - barPad, xhi + barPad);
    set(top_, xlo - barPad, xhi + barPad);
    set(left_, ylo[0], yhi[0]);
    set(right_, ylo[1], yhi[1]);
}

// Leaves automatic_ as it is, so axes with a fixed range are not affected.
void TChartWidget::RecalcRanges() {
    rangesDirty_ = true;
    update();
}

QRect TChartWidget::PlotRect() const {
    // Text is measured once and kept, because this method runs for every conversion between pixels
    // and values. A width of 0 means not measured yet; changeEvent sets it back to that.
    if (labelWidth_ == 0) {
        const QFontMetrics metrics(font());
        labelWidth_ = metrics.horizontalAdvance(QStringLiteral("000 000 000.0000")) + kAxisGap * 2;
        timeHalf_ = metrics.horizontalAdvance(QStringLiteral("00:00:00")) / 2;
        textHeight_ = metrics.height();
    }
    QRect r = rect();
    const int h = r.height(), w = r.width();
    r.adjust(w * margins_[1] / 100, h * margins_[0] / 100, -w * margins_[2] / 100, -h * margins_[3] / 100);
    const int labelWidth = labelWidth_;
    const int textHeight = textHeight_;
    // Half a line of text stays free at the top for the uppermost label, which is centred on the
    // plot's edge. Without a right axis, half a time label stays free there for the last label of
    // the bottom axis.
    r.adjust(left_.Visible() ? labelWidth : kAxisGap, textHeight / 2 + kAxisGap,
             right_.Visible() ? -labelWidth : -kAxisGap - timeHalf_,
             bottom_.Visible() ? -(textHeight + kAxisGap * 2) : -kAxisGap);
    // At least two pixels each way, so that width - 1 and height - 1 stay usable as divisors.
    if (r.width() < 2) r.setWidth(2);
    if (r.height() < 2) r.setHeight(2);
    return r;
}

// The width follows the average distance between points: six bars whose outer centres are 500
// pixels apart get 100 each, of which BarWidthPercent is filled. A lone point has the whole plot
// as its distance, and the result is at least one pixel.
double TChartWidget::BarPixels(const TChartSeries& series) const {
    const auto& xs = series.XValues();
    const QRect plot = PlotRect();
    double spacing = plot.width();
    if (xs.size() > 1)
        spacing = std::abs(bottom_.CalcPosValue(xs.back()) - bottom_.CalcPosValue(xs.front())) / (xs.size() - 1);
    return std::max(1.0, spacing * series.BarWidthPercent / 100.0);
}

void TChartWidget::ZoomRect(const QRect& rect) {
    const QRect r = rect.normalized();
    // Left and right convert the rectangle each by its own scale, while the top axis takes over
    // the bottom one's range. Rows grow downwards, so the lower limits come from r.bottom().
    const double x0 = bottom_.CalcPosPoint(r.left()), x1 = bottom_.CalcPosPoint(r.right());
    const double l0 = left_.CalcPosPoint(r.bottom()), l1 = left_.CalcPosPoint(r.top());
    const double r0 = right_.CalcPosPoint(r.bottom()), r1 = right_.CalcPosPoint(r.top());
    bottom_.SetMinMax(x0, x1);
    top_.SetMinMax(x0, x1);
    left_.SetMinMax(l0, l1);
    right_.SetMinMax(r0, r1);
    zoomed_ = true;
    update();
    if (OnZoom) OnZoom();
}

// Undoes scrolling as well, since that fixes the ranges in the same way. The handler is called
// last, when the axes are automatic again.
void TChartWidget::UndoZoom() {
    for (TChartAxis* axis : {&left_, &right_, &top_, &bottom_}) axis->automatic_ = true;
    zoomed_ = false;
    rangesDirty_ = true;
    update();
    if (OnUndoZoom) OnUndoZoom();
}

// ---- painting ----

void TChartWidget::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    painter.fillRect(rect(), Colour(clWindow));
    // The ranges are fresh before the handler sees them, and the plot is taken after it, so axes
    // it shows or hides count in this very paint.
    ComputeAutomatic();
    if (OnBeforeDrawAxes) OnBeforeDrawAxes();
    const QRect plot = PlotRect();
    // Grids under the series, labels beside the plot.
    for (const TChartAxis* axis : {&left_, &right_, &bottom_}) DrawAxis(painter, *axis, plot);
    painter.save();
    // Lines reach one point beyond the plot (see ShapesOf) and are cut at its edges here.
    painter.setClipRect(plot.adjusted(0, 0, 1, 1));
    for (const auto& s : series_)
        if (s->Active() && s->Count() > 0) DrawSeries(painter, *s);
    painter.restore();
    if (banding_) {
        painter.setPen(QPen(Colour(clWindowText), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(pressAt_, bandTo_).normalized());
    }
}

void TChartWidget::DrawAxis(QPainter& painter, const TChartAxis& axis, const QRect& plot) const {
    if (!axis.Visible()) return;
    const QFontMetrics metrics(font());
    const bool vertical = axis.Vertical();
    const double lo = axis.Minimum(), hi = axis.Maximum();
    const double pixels = vertical ? plot.height() : plot.width();
    double step = 1;
    if (axis.DateTime()) {
        // The room for a date or time label is the width of the last one plus a gap, as its length
        // depends on the format.
        const int room = metrics.horizontalAdvance(QString::fromStdString(axis.LabelText(hi))) + 16;
        step = TimeStep(hi - lo, pixels, room);
    } else {
        step = NiceStep(hi - lo, pixels, vertical ? metrics.height() * 2.5 : 90);
    }
    // Keeps a range out of proportion to its step from drawing thousands of labels.
    if (step <= 0 || (hi - lo) / step > 1000) return;
    // The first multiple of the step inside the range: from 99 with a step of 2 it is 100. The
    // small tolerance keeps a tick that rounding has put just below the lower limit.
    const double first = std::ceil(lo / step - 1e-9) * step;
    painter.setPen(Colour(clWindowText));
    const QPen grid(Colour(axis.GridColor()), 1, Qt::DotLine);
    const QPen text(Colour(clWindowText));
    if (axis.AxisLineVisible) {
        painter.setPen(text);
        if (axis.Side() == TChartAxisSide::Left) painter.drawLine(plot.topLeft(), plot.bottomLeft());
        if (axis.Side() == TChartAxisSide::Right) painter.drawLine(plot.topRight(), plot.bottomRight());
        if (axis.Side() == TChartAxisSide::Bottom) painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    }
    // Adding up steps gathers rounding errors, and the tolerance keeps the tick at the upper limit
    // from being lost to them.
    for (double v = first; v <= hi + step * 1e-9; v += step) {
        const int p = static_cast<int>(std::lround(axis.CalcPosValue(v)));
        const QString label = QString::fromStdString(axis.LabelText(v));
        if (axis.GridVisible()) {
            painter.setPen(grid);
            if (vertical)
                painter.drawLine(plot.left(), p, plot.right(), p);
            else
                painter.drawLine(p, plot.top(), p, plot.bottom());
        }
        painter.setPen(text);
        switch (axis.Side()) {
            case TChartAxisSide::Left:
                painter.drawLine(plot.left() - 3, p, plot.left(), p);
                painter.drawText(QRect(0, p - metrics.height() / 2, plot.left() - kAxisGap - 2, metrics.height()),
                                 Qt::AlignRight | Qt::AlignVCenter, label);
                break;
            case TChartAxisSide::Right:
                painter.drawLine(plot.right(), p, plot.right() + 3, p);
                painter.drawText(QRect(plot.right() + kAxisGap + 2, p - metrics.height() / 2,
                                       width() - plot.right() - kAxisGap - 2, metrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, label);
                break;
            default: {
                painter.drawLine(p, plot.bottom(), p, plot.bottom() + 3);
                // The label is centred under its tick, by its own width.
                const int w = metrics.horizontalAdvance(label);
                painter.drawText(QRect(p - w / 2 - 1, plot.bottom() + kAxisGap, w + 2, metrics.height()),
                                 Qt::AlignCenter, label);
            }
        }
    }
}

const TChartSeries::Shapes& TChartWidget::ShapesOf(const TChartSeries& series, const QRect& plot) const {
    const TChartAxis& vertical = VerticalOf(series);
    const double lo = bottom_.Minimum(), hi = bottom_.Maximum();
    const double vlo = vertical.Minimum(), vhi = vertical.Maximum();
    TChartSeries::Shapes& shapes = series.shapes_;
    // The key holds all that the shapes are computed from. Anything new that affects the geometry
    // has to be compared here and stored below, or the old shapes would be drawn. Colour and pen
    // width are left out because DrawSeries applies them.
    if (shapes.valid && shapes.generation == series.generation_ && shapes.plot == plot && shapes.lo == lo &&
        shapes.hi == hi && shapes.vlo == vlo && shapes.vhi == vhi && shapes.pointer == series.PointerVisible() &&
        shapes.pointerSize == series.PointerSize && shapes.barPercent == series.BarWidthPercent)
        return shapes;
    shapes = {};
    shapes.generation = series.generation_;
    shapes.plot = plot;
    shapes.lo = lo;
    shapes.hi = hi;
    shapes.vlo = vlo;
    shapes.vhi = vhi;
    shapes.pointer = series.PointerVisible();
    shapes.pointerSize = series.PointerSize;
    shapes.barPercent = series.BarWidthPercent;
    shapes.valid = true;
    const auto& xs = series.XValues();
    const auto& ys = series.YValues();
    // The ranges are taken once: a series may have a million points.
    const double sx = hi > lo ? (plot.width() - 1) / (hi - lo) : 0;
    // A zero scale puts the points on the plot's edge where a division would fail.
    const double sy = vhi > vlo ? (plot.height() - 1) / (vhi - vlo) : 0;
    const auto px = [&](double x) { return plot.left() + (x - lo) * sx; };
    const auto py = [&](double y) { return plot.bottom() - (y - vlo) * sy; };
    // The visible points and one beyond each side, so that lines leave the plot at its edges.
    auto first = std::lower_bound(xs.begin(), xs.end(), lo) - xs.begin();
    auto last = std::upper_bound(xs.begin(), xs.end(), hi) - xs.begin();
    first = std::max<std::ptrdiff_t>(first - 1, 0);
    last = std::min<std::ptrdiff_t>(last + 1, static_cast<std::ptrdiff_t>(xs.size()));
    // An empty series ends here, with its empty shapes kept as valid.
    if (last <= first) return shapes;
    if (series.Kind() == TChartSeriesKind::Bar) {
        const double width = BarPixels(series);
        const double base = py(std::clamp(0.0, vlo, vhi));
        // The bars that fill the same pixel columns make one rectangle over all their heights
        // (each stands on the base, so together they fill one run of rows).
        for (auto i = first; i < last;) {
            const double left = px(xs[i]) - width / 2;
            // Bars merge when both their rounded edges agree: with a width of 1, left edges of
            // 10.2 and 10.4 both cover 10 to 11. The first bar agrees with itself, so the inner
            // loop moves on by at least one.
            const long from = std::lround(left), to = std::lround(left + width);
            double top = std::numeric_limits<double>::max(), bottom = std::numeric_limits<double>::lowest();
            for (; i < last; ++i) {
                const double l = px(xs[i]) - width / 2;
                if (std::lround(l) != from || std::lround(l + width) != to) break;
                const double y = py(ys[i]);
                top = std::min(top, std::min(y, base));
                // A bar is at least one pixel high, so that a zero value can still be seen.
                bottom = std::max(bottom, std::min(y, base) + std::max(1.0, std::abs(base - y)));
            }
            shapes.rects.emplace_back(left, top, width, bottom - top);
        }
        return shapes;
    }
    // Per pixel column: the first, the lowest, the highest and the last point.
    QPolygonF& line = shapes.line;
    // Bars and markers share the same list: for a line series, rects holds its markers.
    std::vector<QRectF>& markers = shapes.rects;
    long column = std::numeric_limits<long>::min();
    // Up to four points per column draw the same strokes as all of them. Heights 5, 9, 2, 6 in one
    // column become 5, 2, 9, 6: enter at the first, cover the extremes, leave at the last.
    double firstY = 0, minY = 0, maxY = 0, lastY = 0;
    // The markers of the column by pixel row; rows far outside the plot are kept at its edges,
    // where their markers are clipped away.
    const int size = series.PointerSize;
    const int rowLow = plot.top() - size - 2, rowHigh = plot.bottom() + size + 2;
    const bool pointer = series.PointerVisible();
    std::vector<char> rows(pointer ? static_cast<std::size_t>(rowHigh - rowLow + 1) : 0);
    // An empty span, from which the first marker sets both ends. Without markers it stays empty
    // and flush skips its loop.
    int marked = rowHigh + 1, markedTo = rowLow - 1;
    // A marker is a square of 2 * size + 1 pixels: those on rows at most that far apart touch and
    // are drawn as one rectangle.
    const auto flush = [&] {
        if (column == std::numeric_limits<long>::min()) return;
        const double x = static_cast<double>(column);
        line << QPointF(x, firstY);
        if (minY != firstY && minY != lastY) line << QPointF(x, minY);
        if (maxY != firstY && maxY != lastY && maxY != minY) line << QPointF(x, maxY);
        if (lastY != firstY) line << QPointF(x, lastY);
        int runFrom = 0, runTo = 0;
        bool run = false;
        // Looks at the touched rows alone and clears them on the way, so the buffer is ready for
        // the next column without being wiped whole.
        for (int r = marked; r <= markedTo; ++r) {
            char& on = rows[static_cast<std::size_t>(r - rowLow)];
            if (!on) continue;
            on = 0;
            // With a size of 3 a marker is 7 pixels high: rows 10 and 17 touch and share a
            // rectangle, while row 18 would start a new one.
            if (run && r - runTo > 2 * size + 1) {
                markers.emplace_back(x - size, runFrom - size, 2 * size, runTo - runFrom + 2 * size);
                run = false;
            }
            if (!run) runFrom = r;
            runTo = r;
            run = true;
        }
        if (run) markers.emplace_back(x - size, runFrom - size, 2 * size, runTo - runFrom + 2 * size);
        marked = rowHigh + 1;
        markedTo = rowLow - 1;
    };
    for (auto i = first; i < last; ++i) {
        const double y = py(ys[i]);
        const long c = std::lround(px(xs[i]));
        // X values are sorted, so the points of a column come in one run, and a new column means
        // that the last one is complete.
        if (c != column) {
            flush();
            column = c;
            firstY = minY = maxY = lastY = y;
        } else {
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            lastY = y;
        }
        if (pointer) {
            const int r = static_cast<int>(std::clamp<long>(std::lround(y), rowLow, rowHigh));
            rows[static_cast<std::size_t>(r - rowLow)] = 1;
            marked = std::min(marked, r);
            markedTo = std::max(markedTo, r);
        }
    }
    // The last column has no successor to flush it.
    flush();
    return shapes;
}

void TChartWidget::DrawSeries(QPainter& painter, const TChartSeries& series) const {
    const TChartSeries::Shapes& shapes = ShapesOf(series, PlotRect());
    const QColor color = Colour(series.Color());
    if (series.Kind() == TChartSeriesKind::Bar) {
        // Without an outline a bar covers just its computed width. Markers are drawn with a pen of
        // one pixel, which adds the last pixel to their 2 * size.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRects(shapes.rects.data(), static_cast<int>(shapes.rects.size()));
        painter.setBrush(Qt::NoBrush);
        return;
    }
    // A wide pen goes segment by segment: it strokes a polyline as one outline, and filling an
    // outline of thousands of overlapping edges costs seconds, while each segment is filled as it
    // is drawn. Their ends are flat, as a polyline's joins are; square ends would stand out a
    // pixel at each. A pen of one pixel traces a polyline directly.
    const QPolygonF& line = shapes.line;
    if (series.PenWidth > 1 && line.size() > 1) {
        painter.setPen(QPen(color, series.PenWidth, Qt::SolidLine, Qt::FlatCap));
        std::vector<QLineF> segments;
        segments.reserve(static_cast<std::size_t>(line.size()) - 1);
        for (qsizetype i = 1; i < line.size(); ++i) segments.emplace_back(line[i - 1], line[i]);
        painter.drawLines(segments.data(), static_cast<int>(segments.size()));
    } else {
        painter.setPen(QPen(color, series.PenWidth));
        painter.drawPolyline(line);
    }
    if (!shapes.rects.empty()) {
        painter.setPen(QPen(color, 1));
        painter.setBrush(color);
        painter.drawRects(shapes.rects.data(), static_cast<int>(shapes.rects.size()));
        painter.setBrush(Qt::NoBrush);
    }
}

// ---- mouse ----

void TChartWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (OnMouseDown) OnMouseDown(event->button(), at.x(), at.y());
    // A rubber band has to start inside the plot, while scrolling with the right button may start
    // anywhere in the widget.
    if (event->button() == Qt::LeftButton && AllowZoom && PlotRect().contains(at)) {
        banding_ = true;
        pressAt_ = bandTo_ = at;
    } else if (event->button() == Qt::RightButton) {
        scrolling_ = true;
        scrollFrom_ = at;
    }
}

void TChartWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (OnMouseMove) OnMouseMove(at.x(), at.y());
    if (banding_) {
        bandTo_ = at;
        update();
    } else if (scrolling_ && at != scrollFrom_) {
        // The ranges follow the mouse: the point under it stays under it.
        for (TChartAxis* axis : {&bottom_, &top_, &left_, &right_}) {
            const bool vertical = axis->Vertical();
            // The value at the old place minus that at the new one. With 0 to 100 over 101 pixels,
            // a drag from 50 to 60 gives -10, and the range -10 to 90 puts the value 50 under
            // pixel 60.
            const double delta = vertical ? axis->CalcPosPoint(scrollFrom_.y()) - axis->CalcPosPoint(at.y())
                                          : axis->CalcPosPoint(scrollFrom_.x()) - axis->CalcPosPoint(at.x());
            axis->SetMinMax(axis->Minimum() + delta, axis->Maximum() + delta);
        }
        // The next move is measured from here, in the ranges just set.
        scrollFrom_ = at;
        if (OnScroll) OnScroll();
    }
}

void TChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) scrolling_ = false;
    if (event->button() != Qt::LeftButton || !banding_) return;
    banding_ = false;
    const QPoint to = event->position().toPoint();
    update();
    // A drag down and to the right zooms in, and one up and to the left undoes the zoom. Both
    // directions must reach kBandMinimum: 50 pixels right and 3 down does nothing. The mouse may
    // be released outside the plot, hence the intersection.
    if (to.x() - pressAt_.x() >= kBandMinimum && to.y() - pressAt_.y() >= kBandMinimum)
        ZoomRect(QRect(pressAt_, to).intersected(PlotRect()));
    else if (pressAt_.x() - to.x() >= kBandMinimum && pressAt_.y() - to.y() >= kBandMinimum)
        UndoZoom();
}

void TChartWidget::changeEvent(QEvent* event) {
    // Makes PlotRect measure the text again in the new font.
    if (event->type() == QEvent::FontChange) labelWidth_ = 0;
    QWidget::changeEvent(event);
}

void TChartWidget::mouseDoubleClickEvent(QMouseEvent*) {
    // Drops a rubber band in progress, so that the release which follows a double click neither
    // zooms nor undoes a zoom.
    banding_ = false;
    if (OnDblClick) OnDblClick();
}
