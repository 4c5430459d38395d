#pragma once
// The instrument charts' settings dialogs "Настройки": the intervals (and the quotes chart's
// smoothing), the series shown and their colours, the grid, the point markers and the margins go
// to the chart at once; the deals and price dialogs also choose the date window, which takes
// effect only through "Применить". One family of three: TShareCotirsPropsForm,
// TShareSdelsPropsForm and TShareCensPropsForm. Modal; user-interface thread only.

#include <QDialog>
#include <QFrame>

#include <functional>
#include <vector>

#include "ui/controls/VclColors.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TShareChartForm;

// A colour panel: painted in its colour; a double click asks for another one.
class TChartColorPanel : public QFrame {
    Q_OBJECT
public:
    explicit TChartColorPanel(QWidget* parent);
    TColor Color = clBlack;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TShareChartPropsForm : public QDialog {
    Q_OBJECT
public:
    ~TShareChartPropsForm() override;

    TShareChartForm* Chart() const { return chart_; }

    QGroupBox *gbParams = nullptr, *gbView = nullptr, *gbMargins = nullptr, *gbSelect = nullptr;
    QLabel *lblIntervals = nullptr, *lblSmoothParam = nullptr, *lblDateEnd = nullptr;
    QLineEdit *edIntervals = nullptr, *edSmoothParam = nullptr;
    QSpinBox *udIntervals = nullptr, *udSmoothParam = nullptr;
    // In the order of the chart's settings: a panel and a check box per series.
    std::vector<TChartColorPanel*> colorPanels;
    std::vector<QCheckBox*> showBoxes;
    TChartColorPanel* pnGridColor = nullptr;
    QCheckBox *cbShowGrid = nullptr, *cbShowPoints = nullptr;
    // Top, left, right, bottom.
    QLineEdit* marginEdits[4] = {};
    QSpinBox* marginUpDowns[4] = {};
    QRadioButton *rbtnDatePeriod = nullptr, *rbtnDateRange = nullptr;
    QComboBox *cbDatePeriod = nullptr, *cbDateStart = nullptr, *cbDateEnd = nullptr;
    QDateEdit *dtpDateStart = nullptr, *dtpDateEnd = nullptr;
    QPushButton *btnApply = nullptr, *btnClose = nullptr;
    QAction* acApply = nullptr;

    void ApplyIntervals();
    void ApplySmoothParam();
    // Takes the date choice: the chart reopens its data with the window recomputed, unzoomed.
    void acApplyExecute();
    void SetApplyEnabled(bool on);
    // The date choice changed: Apply may be taken.
    void ChangeParams();

protected:
    explicit TShareChartPropsForm(TShareChartForm* chart);

private:
    void BuildParams();
    void BuildView();
    void BuildMargins();
    void BuildSelect();
    void FillControls();
    void FillDateControls();
    void ApplyMargin(int which);
    void DateModeClicked(bool period);
    // Edits that end their value by Enter or by leaving them, and their up-downs' clicks.
    void BindNumber(QLineEdit* edit, QSpinBox* updown, const std::function<void()>& apply);

    TShareChartForm* chart_;
};

class TShareCotirsPropsForm final : public TShareChartPropsForm {
    Q_OBJECT
public:
    explicit TShareCotirsPropsForm(TShareChartForm* chart);
};

class TShareSdelsPropsForm final : public TShareChartPropsForm {
    Q_OBJECT
public:
    explicit TShareSdelsPropsForm(TShareChartForm* chart);
};

class TShareCensPropsForm final : public TShareChartPropsForm {
    Q_OBJECT
public:
    explicit TShareCensPropsForm(TShareChartForm* chart);
};
