/*
 * Runs the common body of the per-instrument chart windows: actions, tool bar, chart, status
 * panels, menu, settings and redraw. The constructor only makes the widgets; Construct, called
 * from the derived constructor, then reads the settings file, registers the window with the store,
 * applies the settings while Building holds redraws back, and opens the data last. From then on a
 * change goes through a setter, which stores it in settings_ and, where the points depend on it,
 * calls RefreshChart. That clears the chart and has the derived class fill it through BuildSeries.
 * Closing writes settings_ back and leaves the deletion to the event loop.
 */
#include "market/charts/frame/ShareChartForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/mxWordProcs.h"
#include "market/charts/ChartHelpers.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/quotewindow/QuoteWindowActions.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/FormCaption.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/SettingTransfer.h"

namespace {

// The design's panels were laid out for a font whose digits are 6 pixels wide.
int Scaled(const QWidget* w, int designPixels) {
    // Multiplies before dividing, so the integer division loses less than a pixel: 160 design
    // pixels with 8-pixel digits give 1280 / 6 = 213. Digits narrower than 6 count as 6, so
    // nothing shrinks below its design size.
    return designPixels * std::max(6, w->fontMetrics().horizontalAdvance(QLatin1Char('0'))) / 6;
}

}  // namespace

// ---- status panels ----

TChartStatusPanel::TChartStatusPanel(QWidget* parent, int designWidth) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setFixedWidth(Scaled(this, designWidth));
    setMinimumHeight(fontMetrics().height() + 4);
}

void TChartStatusPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.fillRect(r, palette().color(QPalette::Window));
    // A panel with its own Draw paints all of its contents itself; Text and TextColor then play no
    // part.
    if (Draw) {
        Draw(painter, r);
        return;
    }
    painter.setPen(TextColor.isValid() ? TextColor : palette().color(QPalette::WindowText));
    painter.drawText(r.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, Text);
}

// ---- making ----

QSpinBox* MakeUpDown(QWidget* parent, const char* name, int lowest, int highest) {
    auto* updown = new QSpinBox(parent);
    updown->setObjectName(QString::fromUtf8(name));
    updown->setRange(lowest, highest);
    // Squeezes the spin box's own text field to nothing, leaving the arrows. The number is shown
    // in a separate line edit, which ConnectNumberEdit and ApplyEdit keep in step with it.
    if (auto* text = updown->findChild<QLineEdit*>()) text->setFixedWidth(0);
    updown->setFixedWidth(updown->fontMetrics().height() + 6);
    return updown;
}

std::string ChartGrouped(const std::string& text) {
    std::string out;
    GroupDigits(text, out);
    return out;
}

// Rounds to four decimals, halves away from zero: 1.23456 becomes 12345.6, then 12346, then
// 1.2346.
double ChartRound4(double value) { return std::round(value * 10000) / 10000; }

// The result is used as a divisor, so it has to be positive. Without a client data module, or with
// a lot of zero or less, it is 1 and quantities pass through unchanged. The raw value counts
// ten-thousandths: 1000000 is a lot of 100.
double ChartLotSize(TTorgChar session, const std::string& share) {
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    if (!module) return 1;
    Currency lot;
    bool flot = false;
    double rate = 0;
    module->GetShareLotRate(session, share, lot, flot, rate);
    const double value = lot.raw / 10000.0;
    return value > 0 ? value : 1;
}

TShareChartForm::TShareChartForm(const TShareChartKind& kind, TTorgChar session, const std::string& share,
                                 std::vector<TChartSeriesSetting> series)
    : TShareWindowForm(kind.kind, session, share), kind_(kind) {
    setObjectName(QString::fromUtf8(kind.objectName));
    settings_.Series = std::move(series);
    // The order matters: the tool buttons take their actions from BuildActions, and BuildMenu
    // connects to the Chart that BuildControls makes.
    BuildActions();
    BuildControls();
    BuildMenu();
    savedCaption_ = "";
    for (TChartAxis* axis : {&Chart->LeftAxis(), &Chart->RightAxis(), &Chart->TopAxis(), &Chart->BottomAxis()})
        axis->SetVisible(false);
    Chart->BottomAxis().AxisLineVisible = false;
    Chart->LeftAxis().AxisLineVisible = false;
    acTorgCotirsItog->setVisible(false);
    acTorgCotirsItog->setEnabled(false);
    const bool cotir = CotirAllowed();
    acTorgCotirsN->setVisible(cotir);
    acTorgCotirsN->setEnabled(cotir);
    // Both ends are today as a whole day number, so until the file is read the window covers a
    // single day.
    settings_.DateRange = {static_cast<double>(DateOf(ClockDateTime())), static_cast<double>(DateOf(ClockDateTime()))};
    resize(Scaled(this, kind.width), Scaled(this, kind.height));
}

// Must be called from the final class's constructor, not from this one: it reaches virtual
// functions such as BuildSeries, and those dispatch to the derived class only once its own
// constructor is running.
void TShareChartForm::Construct() {
    // While this is set, RefreshChart and ClearSeries return at once and the arrow handlers ignore
    // changes. Without it, many of the setters below would redraw before the data is open.
    Building = true;
    try {
        // The bands as the file left them, written straight back so the file has the section.
        LoadCoolBarBands(cbMain, SettingsPath());
        SaveCoolBarBands(cbMain, SettingsPath(), true);
        SetDefaultFormColors();
        lotSize_ = ChartLotSize(Session(), Share());
        UpdateCaption(false);
        SharesStoreRegisterWindow(Session(), Share(), this);
        AddFormSysMenuItems(this);
        coolBarHeight_ = CoolBarHeight(cbMain);
        // Reads the settings file into settings_, so it has to come before the setters below,
        // which carry those values to the controls and the chart.
        RegisterLayout(true);
        udIntervals->setValue(settings_.Intervals);
        // The text is taken from the spin box, not from settings_, because the box limits the
        // value to its range: 900 in the file shows as 500, and SetIntervals then stores 500 as
        // well.
        edIntervals->setText(QString::number(udIntervals->value()));
        if (udSmoothParam) {
            udSmoothParam->setValue(settings_.SmoothParam);
            edSmoothParam->setText(QString::number(udSmoothParam->value()));
        }
        SetIntervals(settings_.Intervals);
        if (kind_.smoothing) SetSmoothParam(settings_.SmoothParam);
        for (std::size_t i = 0; i < settings_.Series.size(); ++i)
            SetShow(static_cast<int>(i), settings_.Series[i].show);
        ApplyOwnSettings();
        SetUpPanelVis(settings_.UpPanelVis);
        for (std::size_t i = 0; i < settings_.Series.size(); ++i)
            SetSeriesColor(static_cast<int>(i), settings_.Series[i].color);
        SetShowGrid(settings_.ShowGrid);
        SetGridColor(settings_.GridColor);
        if (kind_.dates) SetShowPoints(settings_.ShowPoints);
        for (int m = 0; m < 4; ++m) SetMargin(m, settings_.Margins[static_cast<std::size_t>(m)]);
        SetDockable(Dockable);
    } catch (const std::exception& e) {
        // Lowered ahead of the logging call, so the flag is down whatever that call does; left up,
        // it would block every later redraw.
        Building = false;
        LogException(std::string(kind_.objectName) + ".Create", e, true);
    }
    Building = false;
    SetBarsColor(cbMain, clWhite, true);
    ArrangeControls();
    ShowInfoLine({});
    // Comes last, when Building is down and the settings are applied, so a redraw that follows
    // from opening the data is not swallowed.
    OpenDataSets(true);
}

TShareChartForm::~TShareChartForm() = default;

void TShareChartForm::BuildActions() {
    const auto make = [this](const char* name, const char* text, QKeySequence key = {}) {
        return MakeShareWindowAction(this, name, text, key);
    };
    // Kinds 3, 4 and 5 are the quotes, deals and prices charts. Each leaves out the action that
    // would open itself, so code using acCotirsChart, acSdelsChart or acCensChart has to test the
    // pointer first.
    const bool quotes = kind_.kind == 3, deals = kind_.kind == 4, prices = kind_.kind == 5;
    acExit = make("acExit", "Закрыть", QKeySequence(Qt::ALT | Qt::Key_F4));
    acExit->setToolTip(QStringLiteral("Закрыть форму"));
    acUpPanelVis = make("acUpPanelVis", "Верхняя панель", QKeySequence(Qt::CTRL | Qt::Key_U));
    acUpPanelVis->setCheckable(true);
    acUpPanelVis->setChecked(true);
    acParams = make("acParams", "Настройки...", QKeySequence(Qt::CTRL | Qt::Key_P));
    acParams->setToolTip(QStringLiteral("Настройки"));
    acDockable = make("acDockable", "Плавающая");
    acDockable->setCheckable(true);
    acDockable->setChecked(true);
    acTorgCotirsItog = make("acTorgCotirsItog", "Котировки - итоговые");
    acTorgCotirsN = make("acTorgCotirsN", "Котировки - текущие");
    if (!quotes) acCotirsChart = make("acCotirsChart", "Котировки", QKeySequence(Qt::CTRL | Qt::Key_K));
    if (!deals) acSdelsChart = make("acSdelsChart", "Сделки", QKeySequence(Qt::CTRL | Qt::Key_S));
    if (!prices) acCensChart = make("acCensChart", "Цены", QKeySequence(Qt::CTRL | Qt::Key_C));
    acShareMsgs = make("acShareMsgs", "Окно сообщений о сделках", QKeySequence(Qt::CTRL | Qt::Key_M));
    // F3 goes to the table that matches the chart: deals on kind 4, prices on kind 5. The quotes
    // chart gives F3 to neither.
    acSdelsTable = deals ? make("acSdelsTable", "Сделки", QKeySequence(Qt::Key_F3)) : make("acSdelsTable", "Сделки...");
    acCensTable = prices ? make("acCensTable", "Цены...", QKeySequence(Qt::Key_F3))
                         : make("acCensTable", deals ? "Цены" : "Цены...");
    acFormEdit = make("acFormEdit", "Настройка формы...");
    acFormSave = make("acFormSave", "Сохранение формы");
    acRefresh = make("acRefresh", "Обновить", QKeySequence(Qt::Key_F5));
    acRefresh->setToolTip(QStringLiteral("Обновить график"));
    if (quotes) {
        acInfo = make("acInfo", "Информация");
        acInfo->setToolTip(QStringLiteral("Информационная панель"));
        acInfo->setCheckable(true);
        acInfo->setChecked(true);
    }

    // Copies for the handlers below, which capture them by value and so need nothing from the
    // window itself.
    const TTorgChar session = Session();
    const std::string share = Share();
    connect(acExit, &QAction::triggered, this, &QWidget::close);
    // Works from the stored flag, not from the action's check mark, which a click has already
    // flipped by the time triggered is sent.
    connect(acUpPanelVis, &QAction::triggered, this, [this] { SetUpPanelVis(!settings_.UpPanelVis); });
    connect(acParams, &QAction::triggered, this, &TShareChartForm::ShowParams);
    connect(acDockable, &QAction::triggered, this, [this] { SetDockable(!Dockable); });
    connect(acTorgCotirsN, &QAction::triggered, this, [session, share] { ShowShareCotirs('N', session, share); });
    if (acCotirsChart)
        connect(acCotirsChart, &QAction::triggered, this, [session, share] { ShowShareCotirsChart(session, share); });
    if (acSdelsChart)
        connect(acSdelsChart, &QAction::triggered, this, [session, share] { ShowShareSdelsChart(session, share); });
    if (acCensChart)
        connect(acCensChart, &QAction::triggered, this, [session, share] { ShowShareCensChart(session, share); });
    connect(acShareMsgs, &QAction::triggered, this, [session, share] { ShowShareMsgs(session, share); });
    connect(acSdelsTable, &QAction::triggered, this, [session, share] {
        // The slot is tested at each click, since whoever fills it may not be registered, and a
        // null slot makes the click do nothing.
        if (OrderSlots().ShowTorgTablesSdels) OrderSlots().ShowTorgTablesSdels(session, share);
    });
    connect(acCensTable, &QAction::triggered, this, [session, share] {
        if (OrderSlots().ShowTorgTablesCens) OrderSlots().ShowTorgTablesCens(session, share);
    });
    connect(acFormEdit, &QAction::triggered, this, [this] { EditFormSettings(Handle()); });
    connect(acFormSave, &QAction::triggered, this, [this] {
        SaveFormSettings(Handle());
        SaveCoolBarBands(cbMain, SettingsPath(), true);
    });
    connect(acRefresh, &QAction::triggered, this, &TShareChartForm::RefreshChart);
}

// Joins a line edit and its arrows to one apply function. There are three ways in: Enter, leaving
// the field, and the arrows. Text that is not a number, an empty field included, stands for def.
void TShareChartForm::ConnectNumberEdit(QLineEdit* edit, QSpinBox* updown, int def,
                                        const std::function<void(int)>& apply) {
    SetKeyPressHandler(edit, [](QChar& key) {
        // Enter is let past the digit filter, because returnPressed below depends on it.
        if (key == QChar(13)) return;
        KeyPressDigitsOnly(key);
    });
    connect(edit, &QLineEdit::returnPressed, this, [edit, def, apply] {
        bool ok = false;
        const int value = edit->text().toInt(&ok);
        apply(ok ? value : def);
        // apply disables the edit for a while, which takes the focus from it; this gives it back
        // so the user can go on typing.
        edit->setFocus();
    });
    // Qt sends editingFinished for Enter as well as for loss of focus. A field that still has the
    // focus means Enter, which has already been applied.
    connect(edit, &QLineEdit::editingFinished, this, [edit, updown, def, apply] {
        if (edit->hasFocus()) return;  // Enter: handled above
        bool ok = false;
        const int value = edit->text().toInt(&ok);
        // Leaving the field unchanged causes no redraw. With the arrows at 50, "80" applies 80 and
        // "50" does nothing, while an empty field applies def even if that is 50 too, so that the
        // text is filled in again.
        if ((ok ? value : def) != updown->value() || !ok) apply(ok ? value : def);
    });
    connect(updown, &QSpinBox::valueChanged, this, [this, updown, apply](int value) {
        // ApplyEdit disables the arrows before it sets their value, so the isEnabled test keeps
        // that change from calling apply a second time. Building does the same job during
        // Construct.
        if (!Building && updown->isEnabled()) apply(value);
    });
}

void TShareChartForm::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    cbMain = new TCoolBar(this);
    cbMain->setObjectName(QStringLiteral("cbMain"));
    column->addWidget(cbMain);

    const auto toolButton = [](QWidget* parent, const char* name, QAction* action) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromUtf8(name));
        b->setAutoRaise(true);
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    pnTools = new QWidget(cbMain);
    pnTools->setObjectName(QStringLiteral("pnTools"));
    auto* tools = new QHBoxLayout(pnTools);
    tools->setContentsMargins(2, 1, 2, 1);
    tools->setSpacing(2);
    tools->addWidget(MakeDockGrip(pnTools));
    sbtnParams = toolButton(pnTools, "sbtnParams", acParams);
    // Has to follow the default action, which has just given the button its own text with the
    // dots.
    sbtnParams->setText(QStringLiteral("Настройки"));
    tools->addWidget(sbtnParams);
    if (acInfo) {
        sbtnInfo = toolButton(pnTools, "sbtnInfo", acInfo);
        sbtnInfo->setText(QStringLiteral("Информация"));
        tools->addWidget(sbtnInfo);
    }
    sbtnRefresh = toolButton(pnTools, "sbtnRefresh", acRefresh);
    tools->addWidget(sbtnRefresh);

    pnParams = new QWidget(cbMain);
    pnParams->setObjectName(QStringLiteral("pnParams"));
    auto* params = new QHBoxLayout(pnParams);
    params->setContentsMargins(4, 1, 4, 1);
    lblIntervals = new QLabel(QString::fromUtf8(kind_.intervalsLabel), pnParams);
    lblIntervals->setObjectName(QStringLiteral("lblIntervals"));
    edIntervals = new QLineEdit(QStringLiteral("50"), pnParams);
    edIntervals->setObjectName(QStringLiteral("edIntervals"));
    edIntervals->setMaxLength(4);
    edIntervals->setFixedWidth(Scaled(this, 36));
    udIntervals = MakeUpDown(pnParams, "udIntervals", 2, 500);
    // Set before the handlers are connected, so the starting value calls nothing.
    udIntervals->setValue(50);
    params->addWidget(lblIntervals);
    params->addWidget(edIntervals);
    params->addWidget(udIntervals);
    ConnectNumberEdit(edIntervals, udIntervals, 50, [this](int v) { SetIntervals(v); });
    if (kind_.smoothing) {
        lblSmoothParam = new QLabel(QStringLiteral("Коэфф. сглаживания"), pnParams);
        lblSmoothParam->setObjectName(QStringLiteral("lblSmoothParam"));
        edSmoothParam = new QLineEdit(QStringLiteral("2"), pnParams);
        edSmoothParam->setObjectName(QStringLiteral("edSmoothParam"));
        edSmoothParam->setMaxLength(3);
        edSmoothParam->setFixedWidth(Scaled(this, 30));
        udSmoothParam = MakeUpDown(pnParams, "udSmoothParam", 0, 100);
        udSmoothParam->setValue(2);
        params->addSpacing(8);
        params->addWidget(lblSmoothParam);
        params->addWidget(edSmoothParam);
        params->addWidget(udSmoothParam);
        ConnectNumberEdit(edSmoothParam, udSmoothParam, 2, [this](int v) { SetSmoothParam(v); });
    }
    // The panel is made even for kinds without parameters, because SetIntervals and
    // CollectSettings use its controls regardless; it is only disabled here and its band hidden
    // below.
    if (!kind_.params) {
        pnParams->setEnabled(false);
    }

    pnExit = new QWidget(cbMain);
    pnExit->setObjectName(QStringLiteral("pnExit"));
    auto* exit = new QHBoxLayout(pnExit);
    exit->setContentsMargins(2, 1, 2, 1);
    auto* close = toolButton(pnExit, "btnExit", acExit);
    close->setText(QStringLiteral("Закрыть"));
    exit->addWidget(close);

    cbMain->AddBand(pnTools);
    cbMain->AddBand(pnParams);
    cbMain->AddBand(pnExit);
    // Index 1 is pnParams, following the order of the AddBand calls above; a band inserted before
    // it would change the number.
    if (!kind_.params) cbMain->SetBandVisible(1, false);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pnChart = new QWidget(this);
    pnChart->setObjectName(QStringLiteral("pnChart"));
    auto* inner = new QVBoxLayout(pnChart);
    inner->setContentsMargins(0, 0, 0, 0);
    Chart = new TChartWidget(pnChart);
    Chart->setObjectName(QStringLiteral("Chart"));
    // Makes the chart send customContextMenuRequested, which BuildMenu answers with pmMain.
    Chart->setContextMenuPolicy(Qt::CustomContextMenu);
    inner->addWidget(Chart);
    column->addLayout(row, 1);
    row->addWidget(pnChart, 1);
    chartRow_ = row;

    sbMain = new QWidget(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    auto* status = new QHBoxLayout(sbMain);
    status->setContentsMargins(0, 1, 0, 0);
    status->setSpacing(2);
    // Panels follow the order of the kind's widths, and that position is the index SetPanel and
    // PanelText take.
    for (const int w : kind_.panels) {
        auto* panel = new TChartStatusPanel(sbMain, w);
        Panels.push_back(panel);
        status->addWidget(panel);
    }
    status->addStretch(1);
    column->addWidget(sbMain);
    ConnectChart();
}

void TShareChartForm::BuildMenu() {
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    pmMain->addAction(acTorgCotirsItog);
    pmMain->addAction(acTorgCotirsN);
    pmMain->addSeparator();
    QMenu* charts = pmMain->addMenu(QStringLiteral("График"));
    for (QAction* a : {acCotirsChart, acSdelsChart, acCensChart})
        if (a) charts->addAction(a);
    QMenu* tables = pmMain->addMenu(QStringLiteral("Таблица"));
    tables->addAction(acSdelsTable);
    tables->addAction(acCensTable);
    pmMain->addAction(acShareMsgs);
    if (acInfo) pmMain->addAction(acInfo);
    pmMain->addSeparator();
    pmMain->addAction(acRefresh);
    pmMain->addSeparator();
    pmMain->addAction(acParams);
    // Matches the double click on an unzoomed chart, which triggers the same action.
    pmMain->setDefaultAction(acParams);
    pmMain->addAction(acFormEdit);
    pmMain->addAction(acFormSave);
    pmMain->addSeparator();
    pmMain->addAction(acDockable);
    pmMain->addSeparator();
    pmMain->addAction(acUpPanelVis);
    ODMenusHook({pmMain});
    connect(Chart, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Docking can change between two openings of the menu, so the visible items are worked out
        // again each time.
        UpdatePopupItems();
        pmMain->popup(Chart->mapToGlobal(at));
    });
}

// The two form items are offered only while the window is docked in a host.
void TShareChartForm::UpdatePopupItems() {
    const bool docked = IsDockedInHost();
    acFormEdit->setVisible(docked);
    acFormSave->setVisible(docked);
}

void TShareChartForm::ConnectChart() {
    Chart->OnMouseMove = [this](int x, int y) {
        try {
            // Turns zooming back on after a double click, whose handler switches it off until the
            // mouse moves again.
            Chart->AllowZoom = true;
            if (!anySeriesActive_) {
                ShowInfoLine({});
                return;
            }
            TChartInfo info;
            // Value 0 is the position on the bottom axis under the pointer; the two hit tests then
            // work on the same info before it is shown.
            info.value[0] = Chart->BottomAxis().CalcPosPoint(x);
            HitTestSeries(info, x, y);
            HitTestVolume(info, x, y);
            ShowInfoLine(info);
        } catch (const std::exception& e) {
            LogException(std::string(kind_.objectName) + ".ChartMouseMove", e, true);
        }
    };
    if (kind_.dates)
        Chart->OnMouseDown = [this](Qt::MouseButton button, int x, int y) {
            if (button != Qt::LeftButton) return;
            // Starts from a copy of info_ instead of an empty record, so values the hit test
            // leaves alone stay in the line.
            TChartInfo info = info_;
            HitTestSeries(info, x, y);
            ShowInfoLine(info);
            sbMain->update();
        };
    Chart->OnZoom = [this] {
        // A zoom for which no visible points are counted is undone at once, so the user is not
        // left looking at an empty chart.
        if (CountVisiblePoints(*Chart, 1) == 0) Chart->UndoZoom();
    };
    Chart->OnScroll = [this] { scrolled_ = true; };
    Chart->OnUndoZoom = [this] { scrolled_ = false; };
    Chart->OnDblClick = [this] {
        // The first double click on a moved or zoomed chart only restores the view; the settings
        // dialog opens when there is nothing to restore. scrolled_ is kept by the two handlers
        // above because scrolling is tracked apart from Zoomed.
        if (scrolled_ || Chart->Zoomed())
            Chart->UndoZoom();
        else
            acParams->trigger();
        Chart->AllowZoom = false;
    };
}

// ---- settings ----

std::string TShareChartForm::SettingsPath() const {
    // The name is built from the kind's ini alone, without the instrument, so windows of one kind
    // use the same file and the last one closed leaves its settings there.
    TListUserData data(kind_.ini);
    return data.FileName();
}

// Loads settings_ from the controls and from fixed starting values; RegisterLayout calls it just
// before reading the file over the result. The series' show flags and the date range are not
// touched here.
void TShareChartForm::CollectSettings() {
    settings_.UpPanelVis = acUpPanelVis->isChecked();
    Dockable = acDockable->isChecked();
    settings_.Intervals = udIntervals->value();
    if (udSmoothParam) settings_.SmoothParam = udSmoothParam->value();
    for (std::size_t i = 0; i < settings_.Series.size(); ++i) {
        const std::vector<TChartSeries*> series = SeriesOf(static_cast<int>(i));
        // A setting with no chart series behind it keeps the colour it had.
        if (!series.empty()) settings_.Series[i].color = series.front()->Color();
    }
    settings_.GridColor = Chart->BottomAxis().GridColor();
    // Top, left, right, bottom: the same order as the key names in ReadWriteSettings and the
    // arguments in SetMargin.
    settings_.Margins = {Chart->MarginTop(), Chart->MarginLeft(), Chart->MarginRight(), Chart->MarginBottom()};
    // The rectangle holds edges, not sizes: a window at x 100 that is 662 wide gives a right edge
    // of 762.
    DockRect = {x(), y(), x() + width(), y() + height()};
    UDLeft = x();
    UDTop = y();
    UDWidth = width();
    UDHeight = height();
    // Fixed values, not the chart's present state. Calling this just before a save would therefore
    // overwrite the user's choice of grid, points and period.
    settings_.ShowGrid = true;
    settings_.ShowPoints = true;
    if (kind_.dates) {
        settings_.DateType = 0;
        settings_.DatePeriod = kind_.kind == 5 ? 8 : 0;
    }
    CollectOwnSettings();
}

// One list of keys serves both directions, so a setting added here is both saved and loaded under
// the same name. Keys that depend on the kind sit under the same tests for reading and writing.
void TShareChartForm::ReadWriteSettings(bool write) {
    TListUserData data(kind_.ini);
    data.Open();
    TShareChartSettings& s = settings_;
    const auto flag = [&](const char* key, bool& value) { TransferSetting(data, write, key, value); };
    const auto integer = [&](const char* key, std::int32_t& value) { TransferSetting(data, write, key, value); };
    const auto colour = [&](const char* key, TColor& value) {
        if (write)
            data.WriteIntExVar(key, value);
        else
            data.ReadIntExVar(key, value);
    };
    flag("UpPanelVis", s.UpPanelVis);
    if (kind_.smoothing) integer("SmoothParam", s.SmoothParam);
    integer("Intervals", s.Intervals);
    if (kind_.dates) {
        if (write) {
            data.WriteInt01Var("DateType", s.DateType);
            data.WriteInt08Var("DatePeriod", s.DatePeriod);
            data.WriteFloatPairVar("DateRange", s.DateRange.begin, s.DateRange.end);
        } else {
            data.ReadInt01Var("DateType", s.DateType);
            data.ReadInt08Var("DatePeriod", s.DatePeriod);
            data.ReadFloatPairVar("DateRange", s.DateRange.begin, s.DateRange.end);
        }
    } else {
        integer("DockState", s.DockState);
    }
    for (TChartSeriesSetting& series : s.Series) {
        flag(series.showKey, series.show);
        colour(series.colorKey, series.color);
    }
    flag("ShowGrid", s.ShowGrid);
    colour("GridColor", s.GridColor);
    if (kind_.dates) flag("ShowPoints", s.ShowPoints);
    // The order has to match settings_.Margins, as the loop pairs name and value by index.
    const char* margins[] = {"MarginTop", "MarginLeft", "MarginRight", "MarginBottom"};
    for (int m = 0; m < 4; ++m) integer(margins[m], s.Margins[static_cast<std::size_t>(m)]);
    flag("Dockable", Dockable);
    integer("DockState", s.DockState);
    if (write) {
        data.WriteRectVar("DockRect", DockRect);
    } else {
        data.ReadRectVar("DockRect", DockRect);
    }
    integer("UDLeft", UDLeft);
    integer("UDTop", UDTop);
    integer("UDWidth", UDWidth);
    integer("UDHeight", UDHeight);
    data.Close();
}

void TShareChartForm::RegisterLayout(bool takeDockState) {
    // Does nothing while the store is closing or before the window has a handle.
    if (SharesStoreIsClosing() || !Handle()) return;
    RegActiveFormColors(this, LayoutKey(), FormColors);
    // Has to precede the read; the other way round it would replace the values from the file.
    CollectSettings();
    ReadWriteSettings(false);
    // Only Construct takes the docked state from the file. On later calls the window already has a
    // live state, which must not be overwritten.
    if (takeDockState) DockedFlag = settings_.DockState;
    UpdateCaption(true);
    ApplyFormColors();
}

void TShareChartForm::UpdateCaption(bool takeCurrent) {
    MakeFormCaption(this, takeCurrent, savedCaption_,
                    std::string(kind_.captionPrefix) + GetShareStoreTitle(Session(), Share()));
}

void TShareChartForm::ApplyFormColors() {
    // Colours saved with the form's layout win; without a layout the defaults are set again.
    if (HasFormLayout(this, LayoutKey()))
        GetFormColors(this, FormColors);
    else
        SetDefaultFormColors();
    sbMain->update();
}

void TShareChartForm::SetDefaultFormColors() {
    SetOwnFormColors(FormColors, {clWindow, clWindow, clWindow, clWindow, 0x0000FF});
    SetFormColors(this, FormColors);
}

void TShareChartForm::SaveOnClose() {
    if (!Handle()) return;
    // DockState in settings_ may be as old as the last read, so the live flag is copied in before
    // writing.
    settings_.DockState = DockedFlag;
    if (!HasFormLayout(this, LayoutKey())) SetDefaultFormColors();
    setWindowTitle(QString::fromStdString(savedCaption_));
    UnregActiveForm(this);
    // Writes settings_ as the setters left it. CollectSettings is not called here, since it would
    // put back its fixed values.
    ReadWriteSettings(true);
}

// ---- setters ----

void TShareChartForm::SetShow(int series, bool on) {
    // A series number outside the list throws from at() before anything is changed.
    settings_.Series.at(static_cast<std::size_t>(series)).show = on;
    // Whether a series is active is decided while it is built, so a changed flag needs a full
    // rebuild.
    RefreshChart();
}

void TShareChartForm::SetSeriesColor(int series, TColor color) {
    settings_.Series.at(static_cast<std::size_t>(series)).color = color;
    // Recolours the series in place; the points stay, so no redraw from the data is needed.
    for (TChartSeries* s : SeriesOf(series)) s->SetColor(color);
}

// The one path by which a number typed, stepped or loaded reaches the controls, the setting and
// the chart. Whatever comes in is limited to the range of the arrows: for intervals, 1 becomes 2
// and 900 becomes 500.
void TShareChartForm::ApplyEdit(QLineEdit* edit, QSpinBox* updown, int value, std::int32_t& stored) {
    // Disabling the field that has the focus takes the focus away, so it is remembered here and
    // restored at the end.
    QWidget* focused = focusWidget();
    edit->setEnabled(false);
    // Needed before setValue below: the arrows' handler ignores changes while they are disabled,
    // which stops apply from calling itself.
    updown->setEnabled(false);
    try {
        value = std::clamp(value, updown->minimum(), updown->maximum());
        updown->setValue(value);
        edit->setText(QString::number(value));
        // Stored before the redraw, because BuildSeries reads the number from settings_.
        stored = value;
        RefreshChart();
    } catch (const std::exception& e) {
        LogException(std::string(kind_.objectName) + ".SetIntervals", e, true);
    }
    // Stands after the catch and not inside the try, so a failed redraw that was logged still
    // gives the inputs back.
    edit->setEnabled(true);
    updown->setEnabled(true);
    if (focused) focused->setFocus();
}

void TShareChartForm::SetIntervals(int value) { ApplyEdit(edIntervals, udIntervals, value, settings_.Intervals); }

void TShareChartForm::SetSmoothParam(int value) {
    // The field exists only for kinds with smoothing; for the others the call has no effect.
    if (edSmoothParam) ApplyEdit(edSmoothParam, udSmoothParam, value, settings_.SmoothParam);
}

void TShareChartForm::SetShowGrid(bool on) {
    settings_.ShowGrid = on;
    Chart->BottomAxis().SetGridVisible(on);
    Chart->LeftAxis().SetGridVisible(on);
    SetChartGrids(*Chart, on);
}

void TShareChartForm::SetGridColor(TColor color) {
    settings_.GridColor = color;
    for (TChartAxis* axis : {&Chart->BottomAxis(), &Chart->LeftAxis(), &Chart->RightAxis()}) axis->SetGridColor(color);
}

void TShareChartForm::SetShowPoints(bool on) {
    settings_.ShowPoints = on;
    // Point marks belong to line series only; the histogram is passed over.
    for (int i = 0; i < Chart->SeriesCount(); ++i)
        if (Chart->Series(i)->Kind() == TChartSeriesKind::Line) Chart->Series(i)->SetPointerVisible(on);
}

void TShareChartForm::SetMargin(int which, int value) {
    // Margins stay within 0 to 10, so 15 is stored as 10. The chart takes all four at once, hence
    // the other three are passed again.
    value = std::clamp(value, 0, 10);
    settings_.Margins.at(static_cast<std::size_t>(which)) = value;
    const auto& m = settings_.Margins;
    Chart->SetMargins(m[0], m[1], m[2], m[3]);
}

void TShareChartForm::SetUpPanelVis(bool on) {
    settings_.UpPanelVis = on;
    // setChecked does not send triggered, so the action's handler is not entered again from here.
    acUpPanelVis->setChecked(on);
    cbMain->setVisible(on);
}

void TShareChartForm::SetDockable(bool on) {
    Dockable = on;
    // Drops are accepted only by a floating window; while docked the setting is left as it is.
    if (!IsDockedInHost()) setAcceptDrops(on);
    ArrangeControls();
    acDockable->setChecked(on);
    if (IsDockedInHost() && !on) {
        // Turning docking off for a docked window is left to ToggleDockable. The flag is put back
        // to true first, so that call starts from the state the window is really in.
        Dockable = !on;
        ToggleDockable();
    }
}

void TShareChartForm::ArrangeControls() {
    // The layouts place the bars; docked or floating, the chart fills what they leave.
    cbMain->setVisible(settings_.UpPanelVis);
    sbMain->setVisible(true);
}

void TShareChartForm::ArrangeDocked() {
    ArrangeControls();
    acDockable->setChecked(Dockable);
}

void TShareChartForm::RefreshShareData() { OpenDataSets(false); }

// ---- redraw ----

void TShareChartForm::ClearSeries(bool repaint) {
    // Returns during Construct even when a repaint was asked for.
    if (Building) return;
    for (int i = 0; i < Chart->SeriesCount(); ++i) {
        Chart->Series(i)->Clear();
        Chart->Series(i)->SetActive(false);
    }
    if (repaint) Chart->update();
}

void TShareChartForm::RefreshChart() {
    if (Building) return;
    ++refreshCount_;
    anySeriesActive_ = false;
    // Old points go before the rebuild, so a BuildSeries that fails leaves no data of the previous
    // window on show.
    ClearSeries(false);
    try {
        BuildSeries();
    } catch (const std::exception& e) {
        LogException(std::string(kind_.objectName) + ".RefreshChart", e, true);
    }
    // Counted after a failure too: series filled before the error stay active and the mouse
    // handler keeps reporting on them. With none active the info line is emptied.
    for (int i = 0; i < Chart->SeriesCount(); ++i) anySeriesActive_ = anySeriesActive_ || Chart->Series(i)->Active();
    if (!anySeriesActive_) ShowInfoLine({});
    SetAxesVisible();
    Chart->BottomAxis().AdjustMaxMin();
    SetChartGrids(*Chart, settings_.ShowGrid);
}

void TShareChartForm::CloseDataSets() { ClearSeries(true); }

void TShareChartForm::SetPanel(int index, const QString& text, TColor color) {
    // The number of panels depends on the kind, so an index without a panel is ignored.
    if (index < 0 || index >= static_cast<int>(Panels.size())) return;
    Panels[static_cast<std::size_t>(index)]->Text = text;
    Panels[static_cast<std::size_t>(index)]->TextColor = ResolveColor(color);
    Panels[static_cast<std::size_t>(index)]->update();
}

QString TShareChartForm::PanelText(int index) const {
    if (index < 0 || index >= static_cast<int>(Panels.size())) return {};
    return Panels[static_cast<std::size_t>(index)]->Text;
}

// ---- dialog, showing, closing ----

void TShareChartForm::ShowParams() {
    try {
        // The dialog lives only for this call: exec blocks until it is closed, and the pointer
        // then destroys it.
        std::unique_ptr<QDialog> dialog = MakePropsDialog();
        dialog->exec();
    } catch (const std::exception& e) {
        LogException(std::string(kind_.objectName) + ".acParamsExecute", e, true);
    }
}

void TShareChartForm::showEvent(QShowEvent* event) {
    TShareWindowForm::showEvent(event);
    // The counter is tested before it is raised, so the layout is registered again only once
    // earlier shows have brought it above 1. Construct has already done the first registration.
    if (showCount_ > 1) RegisterLayout(false);
    ++showCount_;
}

void TShareChartForm::closeEvent(QCloseEvent* event) {
    try {
        hide();
        // The store is told while the window still has its caption and registration, which
        // SaveOnClose then takes away.
        SharesStoreDockEvent(Session(), Share(), this, 3, nullptr, DockHostForm(this));
        SaveOnClose();
    } catch (const std::exception& e) {
        LogException(std::string(kind_.objectName) + ".FormClose", e, true);
    }
    event->accept();
    // Deletion is deferred because this object's own event is still being handled. It stands
    // outside the try, so an error that was logged while saving does not keep the window alive.
    deleteLater();
}

LResult TShareChartForm::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_APP_COOLBAR_LAYOUT) {
        // Passes both the height remembered in Construct and the present one, so the change in the
        // bar's height can be worked out.
        SetCoolBarHeight(cbMain, coolBarHeight_, CoolBarHeight(cbMain));
        return 0;
    }
    if (msg == WM_APP_APPLY_FORM_SETTINGS) {
        // Form settings were changed from outside the setters, so caption and colours are taken
        // again; the series are not rebuilt.
        UpdateCaption(true);
        ApplyFormColors();
        return 0;
    }
    if (msg == WM_SYSCOMMAND && wParam == SC_SAVEFORM) {
        // Saves only the bar's bands; the remaining settings are written when the window closes.
        SaveCoolBarBands(cbMain, SettingsPath(), true);
        return 0;
    }
    return TShareWindowForm::HandleMessage(msg, wParam, lParam);
}
