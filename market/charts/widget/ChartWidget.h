#pragma once
// TChartWidget: the program's own chart of the instrument windows, drawn with QPainter. It has
// four axes (left, right, top, bottom), an ordered list of bar and line series over numeric X
// values, margins, zooming by a rubber band dragged with the left button (dragged up and to the
// left it undoes the zoom), scrolling by a drag with the right button, and the events the chart
// windows handle. Colours are the program's TColor ($BBGGRR or a system colour).
//
// A series keeps its X values ascending, so drawing and the hit test find the visible points
// by binary search. A line is drawn per pixel column (its first, lowest, highest and last
// point there), so a million points cost no more than the plot is wide; markers are drawn only
// where they fall on distinct pixels, those touching in a column as one rectangle, and the bars
// of a column as one. The reduced shapes are kept until the points, the plot or the ranges
// change. User-interface thread only.

#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/VclColors.h"

class TChartWidget;

enum class TChartAxisSide { Left, Right, Top, Bottom };

class TChartAxis {
public:
    TChartAxis(TChartWidget* chart, TChartAxisSide side) : chart_(chart), side_(side) {}

    TChartAxisSide Side() const { return side_; }
    bool Vertical() const { return side_ == TChartAxisSide::Left || side_ == TChartAxisSide::Right; }
    double Minimum() const;
    double Maximum() const;
    // Fixes the range (the axis leaves its automatic range until the zoom is undone).
    void SetMinMax(double minimum, double maximum);
    // The range of the series drawn against the axis again.
    void AdjustMaxMin();

    bool Visible() const { return visible_; }
    void SetVisible(bool on);
    bool GridVisible() const { return gridVisible_; }
    void SetGridVisible(bool on);
    TColor GridColor() const { return gridColor_; }
    void SetGridColor(TColor color);
    // Labels as dates in the program's date notation ("dd:MM:yyyy", "hh:mm:ss": m after h counts
    // minutes), else values in the number format ("#,##0.0000" groups thousands, four decimals).
    bool DateTime() const { return dateTime_; }
    void SetDateTime(bool on) { dateTime_ = on; }
    const std::string& DateTimeFormat() const { return dateTimeFormat_; }
    void SetDateTimeFormat(const std::string& format);
    void SetValueFormat(const std::string& format) { valueFormat_ = format; }
    bool AxisLineVisible = true;
    bool MinorTicksVisible = true;

    // The value at a pixel of the chart (x for the horizontal axes, y for the vertical ones).
    double CalcPosPoint(int pixel) const;
    // The pixel of a value.
    double CalcPosValue(double value) const;
    // The text of a label of the value.
    std::string LabelText(double value) const;

private:
    friend class TChartWidget;
    TChartWidget* chart_;
    TChartAxisSide side_;
    // Computed lazily by a const chart for an automatic axis.
    mutable double min_ = 0, max_ = 1;
    bool automatic_ = true;
    bool visible_ = true;
    bool gridVisible_ = true;
    TColor gridColor_ = 0xC0C0C0;
    bool dateTime_ = false;
    std::string dateTimeFormat_;
    std::string valueFormat_;
};

enum class TChartSeriesKind { Bar, Line };

class TChartSeries {
public:
    TChartSeries(TChartWidget* chart, TChartSeriesKind kind, std::string name);

    TChartSeriesKind Kind() const { return kind_; }
    const std::string& Name() const { return name_; }
    TChartWidget* Chart() const { return chart_; }

    bool Active() const { return active_; }
    void SetActive(bool on);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // Drawn against the right axis, else the left one.
    bool OnRightAxis = false;
    int PenWidth = 1;
    // Point markers of a line: shown, and their size in pixels.
    bool PointerVisible() const { return pointerVisible_; }
    void SetPointerVisible(bool on);
    int PointerSize = 2;
    // Bar width in percent of the distance between bars.
    int BarWidthPercent = 100;

    int Count() const { return static_cast<int>(x_.size()); }
    const std::vector<double>& XValues() const { return x_; }
    const std::vector<double>& YValues() const { return y_; }
    // Adds a point at its place in X order and answers its index.
    int AddXY(double x, double y);
    // Every point at once in place of the series' own (x[i], y[i]), as adding them one by one
    // would leave them: in X order, points of equal X in the order given.
    void SetValues(std::vector<double> x, std::vector<double> y);
    void SetY(int index, double y);
    void Clear();

    // The index of the point drawn at the pixel; -1 when none (or the series is not shown).
    int Clicked(int x, int y) const;

private:
    friend class TChartWidget;
    // What a drawing of the series reduced its visible points to, and what for: a repaint over the
    // same points, plot, ranges and markers (the rubber band's at each mouse move) draws it again.
    struct Shapes {
        bool valid = false;
        std::uint64_t generation = 0;
        QRect plot;
        double lo = 0, hi = 0, vlo = 0, vhi = 0;
        bool pointer = false;
        int pointerSize = 0, barPercent = 0;
        // A line's points, a few per pixel column; the markers of a line or the bars.
        QPolygonF line;
        std::vector<QRectF> rects;
    };
    void Changed();
    // Counts the changes of the points, so that the drawn shapes know they are stale.
    std::uint64_t generation_ = 0;
    mutable Shapes shapes_;
    TChartWidget* chart_;
    TChartSeriesKind kind_;
    std::string name_;
    bool active_ = true;
    TColor color_ = clBlack;
    bool pointerVisible_ = false;
    std::vector<double> x_, y_;
};

class TChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit TChartWidget(QWidget* parent = nullptr);
    ~TChartWidget() override;

    TChartAxis& LeftAxis() { return left_; }
    TChartAxis& RightAxis() { return right_; }
    TChartAxis& TopAxis() { return top_; }
    TChartAxis& BottomAxis() { return bottom_; }
    const TChartAxis& LeftAxis() const { return left_; }
    const TChartAxis& RightAxis() const { return right_; }
    const TChartAxis& BottomAxis() const { return bottom_; }

    TChartSeries* AddSeries(TChartSeriesKind kind, const std::string& name);
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    TChartSeries* Series(int index) const { return series_.at(static_cast<std::size_t>(index)).get(); }

    // Margins in percent of the chart's size.
    int MarginTop() const { return margins_[0]; }
    int MarginLeft() const { return margins_[1]; }
    int MarginRight() const { return margins_[2]; }
    int MarginBottom() const { return margins_[3]; }
    void SetMargins(int top, int left, int right, int bottom);

    // Zooming by the mouse is allowed (the chart windows forbid it until the next move after a
    // double click).
    bool AllowZoom = true;
    bool Zoomed() const { return zoomed_; }
    // Zooms into the rectangle of the plot (pixels) and fires OnZoom.
    void ZoomRect(const QRect& rect);
    // The automatic ranges again; fires OnUndoZoom.
    void UndoZoom();
    // Recomputes the automatic ranges (and repaints).
    void RecalcRanges();
    // The rectangle the series are drawn in.
    QRect PlotRect() const;

    std::function<void()> OnZoom, OnUndoZoom, OnScroll, OnBeforeDrawAxes, OnDblClick;
    std::function<void(Qt::MouseButton button, int x, int y)> OnMouseDown;
    std::function<void(int x, int y)> OnMouseMove;

    // Painted frames since construction (the tests count redraws by them).
    int PaintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TChartAxis;
    friend class TChartSeries;
    void ComputeAutomatic() const;
    void SeriesChanged();
    void DrawAxis(QPainter& painter, const TChartAxis& axis, const QRect& plot) const;
    void DrawSeries(QPainter& painter, const TChartSeries& series) const;
    // The series' shapes in the plot, reduced afresh when its points or the ranges changed.
    const TChartSeries::Shapes& ShapesOf(const TChartSeries& series, const QRect& plot) const;
    // The bar width in pixels of a bar series.
    double BarPixels(const TChartSeries& series) const;
    const TChartAxis& VerticalOf(const TChartSeries& series) const { return series.OnRightAxis ? right_ : left_; }

    TChartAxis left_, right_, top_, bottom_;
    std::vector<std::unique_ptr<TChartSeries>> series_;
    int margins_[4] = {0, 0, 0, 0};
    bool zoomed_ = false;
    // Mouse drags: the rubber band of a zoom (left button), the last point of a scroll (right).
    bool banding_ = false, scrolling_ = false;
    QPoint pressAt_, bandTo_, scrollFrom_;
    int paintCount_ = 0;
    // The automatic ranges are stale: a series changed since they were computed.
    mutable bool rangesDirty_ = true;
    // The font's label room, measured on first use and again after a font change.
    mutable int labelWidth_ = 0, timeHalf_ = 0, textHeight_ = 0;
};
