/*
 * Builds a chart's settings dialog from the chart's kind and settings, then carries each edit back
 * through the chart's setters. The constructor creates the groups first and fills them afterwards,
 * with the chart's Building flag raised so that filling causes no redraws. From then on number
 * edits, check boxes and colour panels call the chart directly from their signal handlers. The
 * date choice takes another path: its controls only enable Apply, and acApplyExecute later reads
 * them, stores the choice and reopens the data. The dialog keeps no copy of the settings; current
 * values are read from chart_->Settings() when needed.
 */
#include "market/charts/props/ShareChartPropsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "foundation/MessageDialogs.h"
#include "foundation/mxCDSTable.h"
#include "market/charts/frame/ShareChartForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "platform/Clock.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/mxVCL.h"

namespace {

// The check boxes' captions by their show keys.
const std::map<std::string, const char*>& Captions() {
    // Built once, on the first call. BuildView looks keys up with at(), so a series whose show key
    // is absent here makes the dialog's constructor throw std::out_of_range; a new series needs
    // its entry in this map.
    static const std::map<std::string, const char*> captions{
        {"ShowBuy", "Покупка"},  {"ShowSale", "Продажа"}, {"ShowSmooth", "Сглаживание"},
        {"ShowSdels", "Цена"},   {"ShowCens", "Цена"},    {"ShowSdelsAver", "Средневзвеш. цена"},
        {"ShowIndex", "Индекс"}, {"ShowVolume", "Объём"}};
    return captions;
}

// Days count from 30 December 1899, and floor drops the time of day: 45000.75 becomes 45000, which
// is 15 March 2023. DayOfDate is the inverse for whole days.
QDate DateOfDay(double day) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(day))); }
double DayOfDate(const QDate& date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

}  // namespace

// ---- colour panel ----

TChartColorPanel::TChartColorPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    // The square follows the font but never gets smaller than 13 pixels: a font height of 20 gives
    // 18, a height of 12 gives 13 rather than 10.
    const int side = std::max(13, fontMetrics().height() - 2);
    setFixedSize(side, side);
}

void TChartColorPanel::paintEvent(QPaintEvent* event) {
    // The base class draws the box first; the fill then covers only contentsRect, which lies
    // inside the frame, so the border stays visible.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(contentsRect(), ResolveColor(Color));
}

void TChartColorPanel::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

// ---- dialog ----

TShareChartPropsForm::TShareChartPropsForm(TShareChartForm* chart) : QDialog(chart), chart_(chart) {
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* column = new QVBoxLayout(this);
    // These three run for every chart kind, because the layout below and FillControls use their
    // groups without a null test.
    BuildParams();
    BuildView();
    BuildMargins();
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(gbParams);
    left->addWidget(gbView);
    left->addWidget(gbMargins);
    left->addStretch(1);
    top->addLayout(left);
    // Only a chart with a date window gets this group. BuildSelect also creates btnApply and
    // acApply, so it has to run before the button row below tests btnApply; in the other dialogs
    // gbSelect, btnApply and acApply stay null.
    if (chart_->ChartKind().dates) {
        BuildSelect();
        auto* right = new QVBoxLayout;
        right->addWidget(gbSelect);
        right->addStretch(1);
        top->addLayout(right);
    }
    column->addLayout(top);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (btnApply) buttons->addWidget(btnApply);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnClose);
    column->addLayout(buttons);
    // The group is hidden, not left out, so FillControls can still write to the interval controls.
    // Disabling it also disables its up-downs, which makes their change handlers return early.
    if (!chart_->ChartKind().params) {
        gbParams->setVisible(false);
        gbParams->setEnabled(false);
    }

    // Filling the controls emits their signals, and some handlers call the chart's setters.
    // Building suppresses the redraws meanwhile; the earlier value is put back on both the normal
    // and the exception path, so a chart that was already building stays so.
    const bool building = chart_->Building;
    chart_->Building = true;
    try {
        FillControls();
    } catch (const std::exception& e) {
        chart_->Building = building;
        throw;
    }
    chart_->Building = building;
    // Must follow FillControls: filling the date controls runs ChangeParams, which enables Apply
    // although the user has chosen nothing yet.
    SetApplyEnabled(false);
}

TShareChartPropsForm::~TShareChartPropsForm() = default;

// Ties one edit and its up-down to a single apply function, reached in three ways: Enter, leaving
// the edit, and a click on the arrows.
void TShareChartPropsForm::BindNumber(QLineEdit* edit, QSpinBox* updown, const std::function<void()>& apply) {
    SetKeyPressHandler(edit, [](QChar& key) {
        // Character 13 is Enter; it bypasses the digit filter.
        if (key == QChar(13)) return;
        KeyPressDigitsOnly(key);
    });
    connect(edit, &QLineEdit::returnPressed, this, apply);
    // Qt emits editingFinished after Enter too, right behind returnPressed. The focus test leaves
    // that case to the handler above and applies here only when the edit has been left.
    connect(edit, &QLineEdit::editingFinished, this, [edit, apply] {
        if (!edit->hasFocus()) apply();
    });
    connect(updown, &QSpinBox::valueChanged, this, [this, updown, edit, apply] {
        // Two cases are ignored: the constructor filling the controls, and an up-down disabled by
        // ApplyIntervals or ApplySmoothParam, whose own work must not start a second apply.
        if (chart_->Building || !updown->isEnabled()) return;
        // The edit gets the new number before apply runs, since apply passes both controls to
        // BindEditUpDown and they have to agree.
        edit->setText(QString::number(updown->value()));
        apply();
    });
}

void TShareChartPropsForm::BuildParams() {
    gbParams = new QGroupBox(QStringLiteral("Параметры"), this);
    gbParams->setObjectName(QStringLiteral("gbParams"));
    auto* grid = new QGridLayout(gbParams);
    // Creates an edit and its up-down and stores them through the reference parameters, so the
    // same code serves the interval and smoothing members. The caller places them in the grid.
    const auto number = [this](const char* edit, const char* updown, int lo, int hi, int maxLength, QLineEdit*& e,
                               QSpinBox*& u) {
        e = new QLineEdit(gbParams);
        e->setObjectName(QString::fromUtf8(edit));
        e->setMaxLength(maxLength);
        e->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8);
        u = MakeUpDown(gbParams, updown, lo, hi);
    };
    const TShareChartKind& kind = chart_->ChartKind();
    lblIntervals = new QLabel(QString::fromUtf8(kind.kind == 3 ? "Кол-во интервалов" : kind.intervalsLabel), gbParams);
    lblIntervals->setObjectName(QStringLiteral("lblIntervals"));
    number("edIntervals", "udIntervals", 2, 500, 4, edIntervals, udIntervals);
    grid->addWidget(lblIntervals, 0, 0);
    grid->addWidget(edIntervals, 0, 1);
    grid->addWidget(udIntervals, 0, 2);
    BindNumber(edIntervals, udIntervals, [this] { ApplyIntervals(); });
    // Without smoothing these members stay null; FillControls tests udSmoothParam for that reason,
    // and ApplySmoothParam is then never connected.
    if (kind.smoothing) {
        lblSmoothParam = new QLabel(QStringLiteral("Коэфф. сглаживания"), gbParams);
        lblSmoothParam->setObjectName(QStringLiteral("lblSmoothParam"));
        number("edSmoothParam", "udSmoothParam", 0, 100, 3, edSmoothParam, udSmoothParam);
        grid->addWidget(lblSmoothParam, 1, 0);
        grid->addWidget(edSmoothParam, 1, 1);
        grid->addWidget(udSmoothParam, 1, 2);
        BindNumber(edSmoothParam, udSmoothParam, [this] { ApplySmoothParam(); });
    }
    grid->setColumnStretch(3, 1);
}

void TShareChartPropsForm::BuildView() {
    gbView = new QGroupBox(QStringLiteral("Вид"), this);
    gbView->setObjectName(QStringLiteral("gbView"));
    auto* grid = new QGridLayout(gbView);
    int row = 0;
    // Adds one grid row with a colour panel and a check box. It captures row by reference and
    // advances it, so the order of the calls is the order on screen.
    const auto pair = [&](TChartColorPanel*& panel, QCheckBox*& box, const QString& name, const QString& caption) {
        panel = new TChartColorPanel(gbView);
        panel->setObjectName(QStringLiteral("pn") + name + QStringLiteral("Color"));
        box = new QCheckBox(caption, gbView);
        box->setObjectName(QStringLiteral("cbShow") + name);
        grid->addWidget(panel, row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    };
    const auto& series = chart_->Settings().Series;
    // Both vectors get their full size first because the rows may be created in any order, while
    // index i must keep meaning series i of the chart's settings.
    colorPanels.assign(series.size(), nullptr);
    showBoxes.assign(series.size(), nullptr);
    const auto seriesPair = [&](std::size_t i) {
        const std::string key = series[i].showKey;
        // substr(4) cuts off "Show": the key "ShowBuy" gives "Buy", hence the object names
        // pnBuyColor and cbShowBuy. Show keys must therefore begin with those four letters.
        pair(colorPanels[i], showBoxes[i], QString::fromStdString(key.substr(4)),
             QString::fromUtf8(Captions().at(key)));
        // Captured by value, as the handlers run long after this function and its locals are gone.
        const int index = static_cast<int>(i);
        connect(showBoxes[i], &QCheckBox::toggled, this, [this, index](bool on) { chart_->SetShow(index, on); });
        connect(colorPanels[i], &TChartColorPanel::doubleClicked, this, [this, index] {
            // SelectColor starts from the colour now in the settings and changes the local copy.
            // When it returns false, neither the panel nor the chart is touched.
            auto colour = static_cast<std::uint32_t>(chart_->Settings().Series[static_cast<std::size_t>(index)].color);
            if (!SelectColor(colour)) return;
            colorPanels[static_cast<std::size_t>(index)]->Color = static_cast<TColor>(colour);
            // Color is a plain field, so assigning it repaints nothing by itself.
            colorPanels[static_cast<std::size_t>(index)]->update();
            chart_->SetSeriesColor(index, static_cast<TColor>(colour));
        });
    };
    const auto gridPair = [&] {
        pair(pnGridColor, cbShowGrid, QStringLiteral("Grid"), QStringLiteral("Сетка"));
        connect(cbShowGrid, &QCheckBox::toggled, this, [this](bool on) { chart_->SetShowGrid(on); });
        connect(pnGridColor, &TChartColorPanel::doubleClicked, this, [this] {
            auto colour = static_cast<std::uint32_t>(chart_->Settings().GridColor);
            if (!SelectColor(colour)) return;
            pnGridColor->Color = static_cast<TColor>(colour);
            pnGridColor->update();
            chart_->SetGridColor(static_cast<TColor>(colour));
        });
    };
    // Kind 3 puts the grid row between its second and third series, and needs at least three
    // series in its settings. It has no points box, so cbShowPoints stays null there.
    if (chart_->ChartKind().kind == 3) {
        seriesPair(0);
        seriesPair(1);
        gridPair();
        seriesPair(2);
    } else {
        gridPair();
        for (std::size_t i = 0; i < series.size(); ++i) seriesPair(i);
        cbShowPoints = new QCheckBox(QStringLiteral("Точки"), gbView);
        cbShowPoints->setObjectName(QStringLiteral("cbShowPoints"));
        grid->addWidget(cbShowPoints, row++, 1);
        connect(cbShowPoints, &QCheckBox::toggled, this, [this](bool on) { chart_->SetShowPoints(on); });
    }
    grid->setColumnStretch(1, 1);
}

void TShareChartPropsForm::BuildMargins() {
    gbMargins = new QGroupBox(QStringLiteral("Отступы"), this);
    gbMargins->setObjectName(QStringLiteral("gbMargins"));
    auto* grid = new QGridLayout(gbMargins);
    const char* names[4] = {"Top", "Left", "Right", "Bottom"};
    const char* captions[4] = {"Сверху", "Слева", "Справа", "Снизу"};
    // The index m has one meaning throughout: the place in Margins, the argument of SetMargin and
    // the slot in both control arrays. Reordering the names here would send values to the wrong
    // side.
    for (int m = 0; m < 4; ++m) {
        auto* label = new QLabel(QString::fromUtf8(captions[m]), gbMargins);
        auto* edit = new QLineEdit(gbMargins);
        edit->setObjectName(QStringLiteral("edMargin") + QString::fromUtf8(names[m]));
        edit->setMaxLength(2);
        edit->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000")) + 8);
        auto* updown = MakeUpDown(gbMargins, ("udMargin" + std::string(names[m])).c_str(), 0, 10);
        marginEdits[m] = edit;
        marginUpDowns[m] = updown;
        // Two margins per row, three columns each: m = 1 (left) goes to row 0 from column 3, m = 2
        // (right) to row 1 from column 0.
        const int row = m / 2, col = (m % 2) * 3;
        grid->addWidget(label, row, col);
        grid->addWidget(edit, row, col + 1);
        grid->addWidget(updown, row, col + 2);
        BindNumber(edit, updown, [this, m] { ApplyMargin(m); });
    }
}

void TShareChartPropsForm::BuildSelect() {
    gbSelect = new QGroupBox(QStringLiteral("Отбор"), this);
    gbSelect->setObjectName(QStringLiteral("gbSelect"));
    auto* grid = new QGridLayout(gbSelect);
    rbtnDatePeriod = new QRadioButton(
        chart_->ChartKind().kind == 4 ? QStringLiteral("Показывать сделки за") : QStringLiteral("Показывать цены за"),
        gbSelect);
    rbtnDatePeriod->setObjectName(QStringLiteral("rbtnDatePeriod"));
    cbDatePeriod = new QComboBox(gbSelect);
    cbDatePeriod->setObjectName(QStringLiteral("cbDatePeriod"));
    rbtnDateRange = new QRadioButton(QStringLiteral("Начало периода"), gbSelect);
    rbtnDateRange->setObjectName(QStringLiteral("rbtnDateRange"));
    cbDateStart = new QComboBox(gbSelect);
    cbDateStart->setObjectName(QStringLiteral("cbDateStart"));
    // Focus by click only, which keeps the list out of the Tab order; the keyboard goes to the
    // date picker beside it.
    cbDateStart->setFocusPolicy(Qt::ClickFocus);
    dtpDateStart = new QDateEdit(gbSelect);
    dtpDateStart->setObjectName(QStringLiteral("dtpDateStart"));
    lblDateEnd = new QLabel(QStringLiteral("Конец периода"), gbSelect);
    lblDateEnd->setObjectName(QStringLiteral("lblDateEnd"));
    cbDateEnd = new QComboBox(gbSelect);
    cbDateEnd->setObjectName(QStringLiteral("cbDateEnd"));
    cbDateEnd->setFocusPolicy(Qt::ClickFocus);
    dtpDateEnd = new QDateEdit(gbSelect);
    dtpDateEnd->setObjectName(QStringLiteral("dtpDateEnd"));
    for (QDateEdit* picker : {dtpDateStart, dtpDateEnd}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        picker->setFixedHeight(cbDatePeriod->sizeHint().height());
    }
    grid->addWidget(rbtnDatePeriod, 0, 0, 1, 2);
    grid->addWidget(cbDatePeriod, 1, 0, 1, 2);
    grid->addWidget(rbtnDateRange, 2, 0, 1, 2);
    grid->addWidget(cbDateStart, 3, 0);
    grid->addWidget(dtpDateStart, 3, 1);
    grid->addWidget(lblDateEnd, 4, 0, 1, 2);
    grid->addWidget(cbDateEnd, 5, 0);
    grid->addWidget(dtpDateEnd, 5, 1);

    acApply = new QAction(QStringLiteral("Применить"), this);
    acApply->setObjectName(QStringLiteral("acApply"));
    acApply->setShortcut(QKeySequence(Qt::Key_F5));
    // The action has to belong to the dialog for its F5 shortcut to work there.
    addAction(acApply);
    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    // The button only triggers the action and follows its enabled state, so F5 and the button
    // share one handler and are blocked together.
    connect(btnApply, &QPushButton::clicked, acApply, &QAction::trigger);
    connect(acApply, &QAction::triggered, this, &TShareChartPropsForm::acApplyExecute);
    connect(acApply, &QAction::enabledChanged, btnApply, &QPushButton::setEnabled);

    // clicked comes from the user, not from setChecked, so FillDateControls has to call
    // DateModeClicked itself.
    connect(rbtnDatePeriod, &QRadioButton::clicked, this, [this] { DateModeClicked(true); });
    connect(rbtnDateRange, &QRadioButton::clicked, this, [this] { DateModeClicked(false); });
    connect(cbDatePeriod, &QComboBox::currentIndexChanged, this, &TShareChartPropsForm::ChangeParams);
    connect(dtpDateStart, &QDateEdit::dateChanged, this, &TShareChartPropsForm::ChangeParams);
    connect(dtpDateEnd, &QDateEdit::dateChanged, this, &TShareChartPropsForm::ChangeParams);
    const auto comboToPicker = [this](QComboBox* combo, QDateEdit* picker) {
        // The list is only a quick way to fill the picker, which is what acApplyExecute reads.
        // activated fires on a user's choice alone, so selecting an entry from code does not
        // overwrite the picker.
        connect(combo, &QComboBox::activated, this, [this, combo, picker] {
            picker->setDate(DateOfDay(ComboGetDate(combo)));
            picker->setFocus();
            // Called explicitly because setDate emits no dateChanged when the picker already holds
            // that date.
            ChangeParams();
        });
    };
    comboToPicker(cbDateStart, dtpDateStart);
    comboToPicker(cbDateEnd, dtpDateEnd);
}

void TShareChartPropsForm::FillControls() {
    const TShareChartSettings& s = chart_->Settings();
    udIntervals->setValue(s.Intervals);
    // The text is read back from the up-down rather than from the settings, so both show the same
    // number even where the spin box limits the stored one.
    edIntervals->setText(QString::number(udIntervals->value()));
    if (udSmoothParam) {
        udSmoothParam->setValue(s.SmoothParam);
        edSmoothParam->setText(QString::number(udSmoothParam->value()));
    }
    for (std::size_t i = 0; i < s.Series.size(); ++i) {
        // Checking a box emits toggled and so calls SetShow with the value already stored. That is
        // harmless only because the constructor holds Building on.
        showBoxes[i]->setChecked(s.Series[i].show);
        colorPanels[i]->Color = s.Series[i].color;
    }
    cbShowGrid->setChecked(s.ShowGrid);
    pnGridColor->Color = s.GridColor;
    if (cbShowPoints) cbShowPoints->setChecked(s.ShowPoints);
    for (int m = 0; m < 4; ++m) {
        marginUpDowns[m]->setValue(s.Margins[static_cast<std::size_t>(m)]);
        marginEdits[m]->setText(QString::number(marginUpDowns[m]->value()));
    }
    if (gbSelect) FillDateControls();
}

void TShareChartPropsForm::FillDateControls() {
    std::vector<int> days = chart_->TableDays();
    // Day 0 is no real date and is dropped from the lists: {0, 45002, 45001} leaves {45002,
    // 45001}.
    days.erase(std::remove(days.begin(), days.end(), 0), days.end());
    const TShareChartSettings& s = chart_->Settings();
    // DateType 0 means a period counted by DatePeriod; any other value means the range with
    // explicit start and end dates.
    const bool period = s.DateType == 0;
    rbtnDatePeriod->setChecked(period);
    rbtnDateRange->setChecked(!period);
    DateModeClicked(period);
    FillPeriodCombo(cbDatePeriod);
    ComboSetIndex(cbDatePeriod, s.DatePeriod);
    const std::vector<int> list(days.begin(), days.end());
    FillDateCombo(cbDateStart, list);
    dtpDateStart->setDate(DateOfDay(s.DateRange.begin));
    ComboSelectDate(cbDateStart, s.DateRange.begin);
    FillDateCombo(cbDateEnd, list);
    dtpDateEnd->setDate(DateOfDay(s.DateRange.end));
    ComboSelectDate(cbDateEnd, s.DateRange.end);
}

// Enables the controls of one mode and disables those of the other. Their values are kept, and
// acApplyExecute stores both sets whichever mode is chosen.
void TShareChartPropsForm::DateModeClicked(bool period) {
    cbDatePeriod->setEnabled(period);
    for (QWidget* w : std::initializer_list<QWidget*>{dtpDateStart, dtpDateEnd, cbDateStart, cbDateEnd}) {
        w->setEnabled(!period);
        w->update();
    }
    ChangeParams();
}

void TShareChartPropsForm::ChangeParams() { SetApplyEnabled(true); }

void TShareChartPropsForm::SetApplyEnabled(bool on) {
    // Both pointers are null in a dialog without a date window, yet the constructor calls this for
    // every kind.
    if (acApply) acApply->setEnabled(on);
    if (btnApply) btnApply->setEnabled(on);
}

void TShareChartPropsForm::ApplyIntervals() {
    // Disabling an edit takes the focus away from it, so the focused widget is remembered here and
    // gets the focus back at the end.
    QWidget* focused = focusWidget();
    edIntervals->setEnabled(false);
    udIntervals->setEnabled(false);
    try {
        // The last argument, 50, equals the initial Intervals in TShareChartSettings; keep the two
        // in step.
        const int value = BindEditUpDown(edIntervals, udIntervals, 50);
        edIntervals->setText(QString::number(value));
        // Enter followed by leaving the edit applies the same number twice; this test keeps the
        // second from reaching the chart.
        if (value != chart_->Settings().Intervals) chart_->SetIntervals(value);
    } catch (const std::exception& e) {
        // The exception ends here, so the controls below are enabled again and the focus returns
        // after a failure as well.
        LogException("ShareChartProps.ApplyIntervals", e, true);
    }
    edIntervals->setEnabled(true);
    udIntervals->setEnabled(true);
    if (focused) focused->setFocus();
}

// Follows the same steps as ApplyIntervals: disable, read, store if changed, enable, restore the
// focus. It may run only when BuildParams made the smoothing controls.
void TShareChartPropsForm::ApplySmoothParam() {
    QWidget* focused = focusWidget();
    edSmoothParam->setEnabled(false);
    udSmoothParam->setEnabled(false);
    try {
        const int value = BindEditUpDown(edSmoothParam, udSmoothParam, 2);
        edSmoothParam->setText(QString::number(value));
        if (value != chart_->Settings().SmoothParam) chart_->SetSmoothParam(value);
    } catch (const std::exception& e) {
        LogException("ShareChartProps.ApplySmoothParam", e, true);
    }
    edSmoothParam->setEnabled(true);
    udSmoothParam->setEnabled(true);
    if (focused) focused->setFocus();
}

void TShareChartPropsForm::ApplyMargin(int which) {
    const int value = BindEditUpDown(marginEdits[which], marginUpDowns[which], 0);
    marginEdits[which]->setText(QString::number(value));
    // The up-down stays enabled here, so if it changes during the call its handler may apply the
    // margin first; the comparison then finds the value stored and stops.
    if (value != chart_->Settings().Margins[static_cast<std::size_t>(which)]) chart_->SetMargin(which, value);
}

void TShareChartPropsForm::acApplyExecute() {
    const bool loading = chart_->Loading;
    // Loading makes the chart ignore change notices while its data are reopened. The previous
    // value is restored at the end, also after a logged exception.
    chart_->Loading = true;
    try {
        // The three setters only store, so all of them must come before OpenDataSets(true), which
        // recomputes the date window.
        chart_->SetDateType(rbtnDatePeriod->isChecked() ? 0 : 1);
        chart_->SetDatePeriod(ComboGetIndex(cbDatePeriod));
        chart_->SetDateRange({DayOfDate(dtpDateStart->date()), DayOfDate(dtpDateEnd->date())});
        chart_->OpenDataSets(true);
        // A zoom left from the previous data would frame an area chosen for another date window,
        // so it is undone once the new data are open.
        if (chart_->Chart->Zoomed()) chart_->Chart->UndoZoom();
        // Reached only when everything above succeeded; after an exception Apply stays enabled and
        // the user can try again.
        SetApplyEnabled(false);
    } catch (const std::exception& e) {
        LogException("ShareChartProps.acApplyExecute", e, true);
    }
    chart_->Loading = loading;
}

// The three dialog classes differ only in object name; which controls they show follows from the
// chart's ChartKind.
TShareCotirsPropsForm::TShareCotirsPropsForm(TShareChartForm* chart) : TShareChartPropsForm(chart) {
    setObjectName(QStringLiteral("TShareCotirsPropsForm"));
}

TShareSdelsPropsForm::TShareSdelsPropsForm(TShareChartForm* chart) : TShareChartPropsForm(chart) {
    setObjectName(QStringLiteral("TShareSdelsPropsForm"));
}

TShareCensPropsForm::TShareCensPropsForm(TShareChartForm* chart) : TShareChartPropsForm(chart) {
    setObjectName(QStringLiteral("TShareCensPropsForm"));
}
