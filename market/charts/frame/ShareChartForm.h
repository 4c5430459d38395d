#pragma once
// TShareChartForm: what the instrument's three charts (quotes, deals, prices) share. A per-share
// window of the store (kinds 3-5) with a cool bar of tool buttons and the intervals edit, the
// chart, a status bar whose panels follow the mouse with the date, price and volume under it,
// the actions and pop-up menu, the settings file of its kind, the redraw protocol (a redraw is
// skipped while the window is building or its data load) and the zoom rules: a zoom into an area
// without points snaps back, and a double click undoes a zoom or, on an unzoomed chart, opens the
// settings dialog. User-interface thread only.

#include <QDialog>
#include <QFrame>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "market/store/ShareWindowForm.h"
#include "ui/controls/PeriodDates.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QToolButton;
class TChartSeries;
class TChartWidget;
class TCoolBar;

// A status panel painted by its window: its text in the colour the window gives, or a drawing of
// the window's own.
class TChartStatusPanel : public QFrame {
    Q_OBJECT
public:
    TChartStatusPanel(QWidget* parent, int designWidth);
    QString Text;
    QColor TextColor;
    std::function<void(QPainter&, const QRect&)> Draw;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A series with a shown flag and a colour kept in the settings file under two keys.
struct TChartSeriesSetting {
    const char* showKey;
    const char* colorKey;
    bool show;
    TColor color;
};

// What a chart kind is: its store kind, settings file, caption prefix, design size, status
// panels and which of the common parts it has.
struct TShareChartKind {
    int kind;
    const char* objectName;
    const char* ini;
    const char* captionPrefix;
    int width, height;
    std::vector<int> panels;
    bool smoothing;  // the quotes chart's smoothing passes
    bool dates;      // a date window (deals and prices)
    bool params;     // the intervals band shown
    const char* intervalsLabel;
};

// The values the status panels show: three values (date or price first) and their colours.
struct TChartInfo {
    std::array<double, 3> value{0, 0, 0};
    std::array<TColor, 3> color{clWindowText, clWindowText, clWindowText};
};

// The stored settings in the order of the file.
struct TShareChartSettings {
    bool UpPanelVis = true;
    std::int32_t SmoothParam = 2;
    std::int32_t Intervals = 50;
    std::uint8_t DateType = 0;
    std::uint8_t DatePeriod = 0;
    TPeriodRange DateRange;
    std::int32_t DockState = 0;
    std::vector<TChartSeriesSetting> Series;
    bool ShowGrid = true;
    TColor GridColor = 0;
    bool ShowPoints = true;
    // Top, left, right, bottom.
    std::array<std::int32_t, 4> Margins{0, 0, 0, 0};
};

class TShareChartForm : public TShareWindowForm {
    Q_OBJECT
public:
    ~TShareChartForm() override;

    const TShareChartKind& ChartKind() const { return kind_; }
    const TShareChartSettings& Settings() const { return settings_; }
    // The whole path of the settings file.
    std::string SettingsPath() const;

    // Open the data (the date window recomputed when asked) and redraw; close them and clear.
    virtual void OpenDataSets(bool recompute) = 0;
    virtual void CloseDataSets();
    // Rebuilds every series from the open data; nothing while building.
    void RefreshChart();
    // Empties and hides every series.
    void ClearSeries(bool repaint);
    void ArrangeControls();

    // Setters of the settings dialogs: each stores and applies at once.
    virtual void SetShow(int series, bool on);
    virtual void SetSeriesColor(int series, TColor color);
    void SetIntervals(int value);
    void SetSmoothParam(int value);
    void SetShowGrid(bool on);
    void SetGridColor(TColor color);
    void SetShowPoints(bool on);
    // 0 top, 1 left, 2 right, 3 bottom.
    void SetMargin(int which, int value);
    void SetUpPanelVis(bool on);
    void SetDockable(bool on);
    void SetDateType(int value) { settings_.DateType = static_cast<std::uint8_t>(value); }
    void SetDatePeriod(int value) { settings_.DatePeriod = static_cast<std::uint8_t>(value); }
    void SetDateRange(const TPeriodRange& range) { settings_.DateRange = range; }
    // The days of the table the date lists come from, day 0 first, then from the newest; empty
    // without a date window.
    virtual std::vector<int> TableDays() const { return {}; }

    // Redraws are skipped while on (construction and the filling of the settings dialog).
    bool Building = false;
    // The data are being opened: their change notices are ignored.
    bool Loading = false;
    // Redraws run since construction.
    int RefreshCount() const { return refreshCount_; }
    // The record the status bar shows.
    const TChartInfo& Info() const { return info_; }
    // The panel texts as shown (the owner-drawn third of the quotes chart: its text).
    QString PanelText(int index) const;

    void ArrangeDocked() override;
    void RefreshShareData() override;

    TFormColors FormColors{};

    TCoolBar* cbMain = nullptr;
    QWidget *pnTools = nullptr, *pnParams = nullptr, *pnExit = nullptr, *pnChart = nullptr, *sbMain = nullptr;
    QToolButton *sbtnParams = nullptr, *sbtnInfo = nullptr, *sbtnRefresh = nullptr;
    QLabel *lblIntervals = nullptr, *lblSmoothParam = nullptr;
    QLineEdit *edIntervals = nullptr, *edSmoothParam = nullptr;
    QSpinBox *udIntervals = nullptr, *udSmoothParam = nullptr;
    TChartWidget* Chart = nullptr;
    std::vector<TChartStatusPanel*> Panels;
    QMenu* pmMain = nullptr;
    QAction *acExit = nullptr, *acUpPanelVis = nullptr, *acParams = nullptr, *acDockable = nullptr,
            *acTorgCotirsItog = nullptr, *acTorgCotirsN = nullptr, *acCotirsChart = nullptr, *acSdelsChart = nullptr,
            *acCensChart = nullptr, *acShareMsgs = nullptr, *acSdelsTable = nullptr, *acCensTable = nullptr,
            *acFormEdit = nullptr, *acFormSave = nullptr, *acRefresh = nullptr, *acInfo = nullptr;
    // As opening the pop-up menu does: the layout items only while docked.
    void UpdatePopupItems();

protected:
    TShareChartForm(const TShareChartKind& kind, TTorgChar session, const std::string& share,
                    std::vector<TChartSeriesSetting> series);
    // The second half of construction, run by the chart's own constructor once its series
    // exist: settings read and applied, the data opened.
    void Construct();

    // The chart's own parts.
    virtual void BuildSeries() = 0;
    virtual void SetAxesVisible() = 0;
    virtual void HitTestSeries(TChartInfo& info, int x, int y) = 0;
    virtual void HitTestVolume(TChartInfo&, int, int) {}
    virtual void ShowInfoLine(const TChartInfo& info) = 0;
    virtual std::unique_ptr<QDialog> MakePropsDialog() = 0;
    // The series a setting colours.
    virtual std::vector<TChartSeries*> SeriesOf(int setting) const = 0;
    // The chart's own actions of the settings (the quotes chart's info panel).
    virtual void ApplyOwnSettings() {}
    // Sets the settings that no control holds before the file is read.
    virtual void CollectOwnSettings() {}
    // Sets the panel's text and colour of the info record's part.
    void SetPanel(int index, const QString& text, TColor color);
    void SetInfo(const TChartInfo& info) { info_ = info; }

    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // The row under the cool bar: the chart, and what a chart puts beside it.
    QHBoxLayout* chartRow_ = nullptr;
    bool anySeriesActive_ = false;
    bool scrolled_ = false;
    double lotSize_ = 1;
    TChartInfo info_;

private:
    void BuildActions();
    void BuildControls();
    void BuildMenu();
    void ConnectChart();
    void ConnectNumberEdit(QLineEdit* edit, QSpinBox* updown, int def, const std::function<void(int)>& apply);
    void CollectSettings();
    void ReadWriteSettings(bool write);
    void RegisterLayout(bool takeDockState);
    void UpdateCaption(bool takeCurrent);
    void ApplyFormColors();
    void SetDefaultFormColors();
    void SaveOnClose();
    void ApplyEdit(QLineEdit* edit, QSpinBox* updown, int value, std::int32_t& stored);
    void ShowParams();

    TShareChartKind kind_;
    TShareChartSettings settings_;
    std::string savedCaption_;
    int showCount_ = 0;
    int refreshCount_ = 0;
    int coolBarHeight_ = 0;
};

// An up-down beside its edit: the spin box's arrows only, its own text hidden.
QSpinBox* MakeUpDown(QWidget* parent, const char* name, int lowest, int highest);

// The text with its integer part grouped in threes (the program's GroupDigits).
std::string ChartGrouped(const std::string& text);
// The value kept with four decimals, as the charts keep money and prices.
double ChartRound4(double value);

// Reads the lot of a share (1 when it has none) for the charts' volumes in lots.
double ChartLotSize(TTorgChar session, const std::string& share);
