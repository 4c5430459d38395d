#include "shell/main/TorgMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/T_system_control.h"
#include "shell/main/AucsPanels.h"
#include "shell/main/ClientLayout.h"
#include "shell/main/MainStatusPanels.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainFormData.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"
#include "ui/layout/TCBaseData.h"

namespace {

constexpr int kBandHeight = 22;  // the least height of every band
constexpr int kODMenusResource = 9990;

// The icons of the bars' commands, which the action list itself does not carry.
struct TActionIcon {
    const char* action;
    QStyle::StandardPixmap icon;
};
constexpr TActionIcon kIcons[] = {
    {"ShareList", QStyle::SP_FileDialogListView},
    {"ZavsList", QStyle::SP_FileIcon},
    {"SdelsList", QStyle::SP_DialogApplyButton},
    {"acExport", QStyle::SP_DriveHDIcon},
    {"ExtendMenu", QStyle::SP_ArrowForward},
    {"Options", QStyle::SP_FileDialogContentsView},
    {"Connect", QStyle::SP_MediaPlay},
    {"Disconnect", QStyle::SP_MediaStop},
    {"SysMonitor", QStyle::SP_ComputerIcon},
    {"acHelp", QStyle::SP_MessageBoxQuestion},
    {"TheEnd", QStyle::SP_DialogCloseButton},
};

QToolBar* MakeToolBar(QWidget* parent, const char* name, int minWidth) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setMinimumSize(minWidth, kBandHeight);
    return bar;
}

// A button of the bar for the action; with a menu, the menu drops down from it.
void AddButton(QToolBar* bar, QAction* action, QMenu* menu = nullptr,
               QToolButton::ToolButtonPopupMode mode = QToolButton::MenuButtonPopup) {
    if (action == nullptr) return;
    auto* button = new QToolButton(bar);
    button->setDefaultAction(action);
    if (menu != nullptr) {
        button->setMenu(menu);
        button->setPopupMode(mode);
    }
    bar->addWidget(button);
}

// A centred text panel of the main status bar, wide enough for the widest of its texts in the
// bar's font and never below the least width.
QLabel* AddTextPanel(QStatusBar* bar, int minWidth, std::initializer_list<const char*> widest) {
    auto* panel = new QLabel(bar);
    panel->setAlignment(Qt::AlignCenter);
    int width = minWidth;
    for (const char* text : widest)
        width = std::max(width, panel->fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + 8);
    panel->setMinimumWidth(width);
    bar->addWidget(panel);
    return panel;
}

QStatusBar* MakeStatusBar(QWidget* parent, const char* name) {
    auto* bar = new QStatusBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setSizeGripEnabled(false);
    bar->setMinimumSize(220, kBandHeight);
    return bar;
}

bool ServersLogged() {
    const T_system_control* settings = SystemControl();
    return settings != nullptr && settings->serversLogged;
}

}  // namespace

TTorgMainWindow::TTorgMainWindow(Tfor_TorgClient_main& core) : core_(core) {
    setObjectName(QStringLiteral("Tfor_TorgClient_main"));
    CreateHandle();
    // One of the screen's forms, first in the window list.
    RegisterScreenForm(this);
    SetClientLayoutFileName();
    CreateMenus();
    CreateBars();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(cbMain);
    pnAucs = new QWidget(this);
    pnAucs->setObjectName(QStringLiteral("pnAucs"));
    auto* aucs = new QVBoxLayout(pnAucs);
    aucs->setContentsMargins(0, 0, 0, 0);
    aucs->setSpacing(0);
    aucs->setAlignment(Qt::AlignTop);
    layout->addWidget(pnAucs, 1);

    // The owner-drawn menus in the main window's colours.
    mxODMenusInit(kODMenusResource);
    SetODMenuParams(0xB8B8DC, 0x5050A0);
    SetODMenuParam2(-1);
    ODMenusHook({ExtendPopupMenu, pmHelp});
    setWindowTitle(QString::fromStdString(FormDefCaption));
    if (TTCBaseData* data = TCBaseData()) {
        data->SetMenuImages();
        data->SetFormIcons(this);
        data->SetMainForm(this);
    }
    // Every command's shortcut works anywhere in the window, also those only the menus show.
    addActions(core_.MainActionList.Actions());
    SetBarsColor(cbMain, clWhite, true);
    for (int panel : {0, 1, 3}) StatusPanelChanged(panel);

    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.LoadCoolBarLayout = [this] { LoadCoolBarLayout(); };
    hooks.SaveCoolBarLayout = [this] { SaveCoolBarLayout(); };
    hooks.CoolBarHeight = [this] { return static_cast<std::uint32_t>(CoolBarHeight(cbMain)); };
    hooks.RestoreClientLayout = [this] { RestoreClientLayout(core_); };
    hooks.SaveClientLayout = [] { SaveClientLayout(); };
    hooks.AucsPanelHost = [this] { return pnAucs; };
    hooks.AucsPanelResize = [this] { AucsPanelResize(); };
    // The auction panels are made in pnAucs once the session's tables are in.
    InstallAucsPanelHooks();
    core_.SetForm(this);
    resize(cbMain->sizeHint().width(), height());
    AucsPanelResize();
}

TTorgMainWindow::~TTorgMainWindow() {
    core_.SetForm(nullptr);
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.LoadCoolBarLayout = nullptr;
    hooks.SaveCoolBarLayout = nullptr;
    hooks.CoolBarHeight = nullptr;
    hooks.RestoreClientLayout = nullptr;
    hooks.SaveClientLayout = nullptr;
    hooks.AucsPanelHost = nullptr;
    hooks.AucsPanelResize = nullptr;
    hooks.CreateAucsPanels = nullptr;
    hooks.RefreshAucsPanels = nullptr;
    DestroyHandle();
}

void TTorgMainWindow::CreateMenus() {
    const TMainActionList& actions = core_.MainActionList;
    ExtendPopupMenu = new QMenu(this);
    ExtendPopupMenu->setObjectName(QStringLiteral("ExtendPopupMenu"));
    ExtendPopupMenu->addAction(actions.Action("PozList"));
    ExtendPopupMenu->addSeparator();
    // "Информатор" is a sub-menu that follows its action's state.
    QAction* informator = actions.Action("acInformator");
    auto* informatorMenu = new QMenu(ExtendPopupMenu);
    informatorMenu->setObjectName(QStringLiteral("miInformator"));
    informatorMenu->setTitle(informator->text());
    informatorMenu->addAction(actions.Action("acWebNews"));
    informatorMenu->addAction(actions.Action("acTorgTables"));
    QAction* informatorItem = ExtendPopupMenu->addMenu(informatorMenu);
    informatorItem->setEnabled(informator->isEnabled());
    connect(informator, &QAction::changed, informatorItem,
            [informator, informatorItem] { informatorItem->setEnabled(informator->isEnabled()); });
    const char* const groups[][3] = {
        {"MessagesPanel", nullptr, nullptr},
        {"AdmTraders", "AdmTraderLimits", nullptr},
        {"acAcc", "acAccDepo", "acAccTrader"},
        {"acVBSdelList", "acVBSdelReport", "acVBSdelEdit"},
        {"acBaseShareList", "acShareObjects", nullptr},
        {"acEnableDSControls", "acServerTimeSynch", "acGetApServers"},
        {"Who_I_am", nullptr, nullptr},
    };
    for (const auto& group : groups) {
        if (&group != &groups[0]) ExtendPopupMenu->addSeparator();
        for (const char* name : group)
            if (name != nullptr) ExtendPopupMenu->addAction(actions.Action(name));
    }

    pmHelp = new QMenu(this);
    pmHelp->setObjectName(QStringLiteral("pmHelp"));
    pmHelp->addAction(actions.Action("acManual"));
    pmHelp->addSeparator();
    pmHelp->addAction(actions.Action("acHomePage"));
    pmHelp->addAction(actions.Action("acTerminalPage"));
}

void TTorgMainWindow::CreateBars() {
    const TMainActionList& actions = core_.MainActionList;
    for (const TActionIcon& row : kIcons) {
        QAction* action = actions.Action(row.action);
        if (action->icon().isNull()) action->setIcon(style()->standardIcon(row.icon));
    }
    cbMain = new TCoolBar(this);
    cbMain->setObjectName(QStringLiteral("cbMain"));

    ToolBar1 = MakeToolBar(cbMain, "ToolBar1", 236);
    for (const char* name : {"ShareList", "ZavsList", "SdelsList", "acExport"})
        AddButton(ToolBar1, actions.Action(name));
    AddButton(ToolBar1, actions.Action("ExtendMenu"), ExtendPopupMenu);
    AddButton(ToolBar1, actions.Action("Options"));
    if (const TTCBaseData* data = TCBaseData()) {
        AddButton(ToolBar1, data->acSaveDesktop);
        // A click drops the list down: the button's own command, bringing the main window up, is
        // the list's first item, and a click that showed nothing left the trader without the list.
        AddButton(ToolBar1, data->acWndList, data->pmWndList, QToolButton::InstantPopup);
    }
    cbMain->AddBand(ToolBar1, true);

    pnExit = new QFrame(cbMain);
    pnExit->setObjectName(QStringLiteral("pnExit"));
    pnExit->setFixedWidth(24);
    pnExit->setMinimumHeight(kBandHeight);
    auto* exitLayout = new QHBoxLayout(pnExit);
    exitLayout->setContentsMargins(0, 0, 0, 0);
    auto* exit = new QToolButton(pnExit);
    exit->setObjectName(QStringLiteral("btExit"));
    exit->setDefaultAction(actions.Action("TheEnd"));
    exit->setAutoRaise(true);
    exitLayout->addWidget(exit);
    cbMain->AddBand(pnExit);

    ToolBar2 = MakeToolBar(cbMain, "ToolBar2", 116);
    for (const char* name : {"Connect", "Disconnect", "SysMonitor"}) AddButton(ToolBar2, actions.Action(name));
    AddButton(ToolBar2, actions.Action("acHelp"), pmHelp, QToolButton::InstantPopup);
    cbMain->AddBand(ToolBar2);

    pnIndex = new QFrame(cbMain);
    pnIndex->setObjectName(QStringLiteral("pnIndex"));
    pnIndex->setMinimumHeight(kBandHeight);
    cbMain->SetBandVisible(cbMain->AddBand(pnIndex, true), false);

    CreateStatusBars();
    cbMain->AddBand(MainStatusBar, true);
    cbMain->AddBand(StateStatusBar, true);
}

void TTorgMainWindow::CreateStatusBars() {
    MainStatusBar = MakeStatusBar(cbMain, "MainStatusBar");
    panels_[0] = AddTextPanel(MainStatusBar, 40, {"Wait", "Conn", "DisC"});
    panels_[1] = AddTextPanel(MainStatusBar, 40, {"00:00"});
    countdown_ = new TDrawnPanel(MainStatusBar, [this](QPainter& canvas, const QRect& rect) {
        const TCountdownLook look = SessionCountdown(core_.SessionEndTime(), ClockDateTime());
        countdownShown_ = look.Shown;
        MainStatusBarDrawPanel(canvas, rect, look);
    });
    countdown_->setMinimumWidth(
        std::max(40, countdown_->fontMetrics().horizontalAdvance(QStringLiteral("59:59 ")) + 8));
    MainStatusBar->addWidget(countdown_);
    panels_[2] = countdown_;
    panels_[3] = AddTextPanel(MainStatusBar, 50, {});
    panels_[3]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    StateStatusBar = MakeStatusBar(cbMain, "StateStatusBar");
    statePanel_ = new TDrawnPanel(StateStatusBar, [this](QPainter& canvas, const QRect& rect) {
        StateStatusBarDrawPanel(canvas, rect, StatePanelLook(ServersLogged(), core_.TablesInitDone()));
    });
    QFont bold = statePanel_->font();
    bold.setBold(true);
    statePanel_->setFont(bold);
    statePanel_->setMinimumWidth(
        statePanel_->fontMetrics().horizontalAdvance(QStringLiteral("система не проинициализирована")) + 8);
    StateStatusBar->addWidget(statePanel_, 1);
}

void TTorgMainWindow::StatusPanelChanged(int panel) {
    if (panel == 2) return;  // the countdown is drawn, not written
    QLabel* label = panels_[panel & 3];
    label->setText(QString::fromStdString(core_.StatusPanelText(panel)));
    if (panel == 3) label->setMinimumWidth(std::max(50, label->sizeHint().width()));
}

void TTorgMainWindow::RepaintStatusBars() {
    countdown_->update();
    statePanel_->update();
}

void TTorgMainWindow::ClearCountdown() {
    if (countdownShown_) countdown_->update();
}

void TTorgMainWindow::LoadCoolBarLayout() {
    core_.FormsDir = GetConfigDir("FORMS");
    core_.BarLayoutFile = core_.FormsDir + "WebNews.ini";
    LoadCoolBarBands(cbMain, core_.BarLayoutFile);
    SaveCoolBarLayout();
}

void TTorgMainWindow::SaveCoolBarLayout() {
    // The file belongs to the news window: the main window only adds its section to it.
    if (!core_.BarLayoutFile.empty() && std::filesystem::exists(core_.BarLayoutFile))
        SaveCoolBarBands(cbMain, core_.BarLayoutFile, true);
}

void TTorgMainWindow::SetBarHeight(std::uint32_t height) {
    int cached = static_cast<int>(core_.LastBarHeight);
    SetCoolBarHeight(cbMain, cached, static_cast<int>(height));
    core_.LastBarHeight = static_cast<std::uint32_t>(cached);
}

void TTorgMainWindow::AucsPanelResize() {
    int height = cbMain->sizeHint().height();
    for (QWidget* panel : pnAucs->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!panel->isHidden()) height += panel->sizeHint().height();
    resize(width(), height);
    update();
}

void TTorgMainWindow::WMCoolbarLayout() {
    SetBarHeight(static_cast<std::uint32_t>(CoolBarHeight(cbMain)));
    // A bar grown since (a button whose picture went shows its text): the window follows, so that
    // every button stays in it.
    if (const int wanted = cbMain->sizeHint().width(); width() < wanted) resize(wanted, height());
}

void TTorgMainWindow::WMActivate(bool active) {
    const QWidget* other = QApplication::activeWindow();
    const WindowHandle otherHandle = other != this ? FormHandle(other) : 0;
    char line[128];
    std::snprintf(line, sizeof line, "Tfor_TorgClient_main --> WM_ACTIVATE %d -- %d -- %.10d -- %d", active ? 1 : 0,
                  isMinimized() ? 1 : 0, static_cast<int>(otherHandle), 0);
    WriteLog(1, 1, line, "wm");
}

LResult TTorgMainWindow::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
        case WM_APP_COOLBAR_LAYOUT: WMCoolbarLayout(); return 0;
        default: return SendMessage(core_.Handle(), msg, wParam, lParam);
    }
}

bool TTorgMainWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        WMActivate(event->type() == QEvent::WindowActivate);
    return handled;
}

void TTorgMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The start pumps messages for a long time: it runs from the loop once the window shows, and
    // outside this window's message handler, so that the window's own messages go on meanwhile.
    if (StartOnFirstShow) QTimer::singleShot(0, this, [this] { StartApplication(core_); });
}

void TTorgMainWindow::closeEvent(QCloseEvent* event) {
    // The close box of the title bar is the system command: the table viewers close and the
    // cool bar is saved first, and the close proper comes back here through the core.
    if (event->spontaneous()) {
        event->ignore();
        QToolTip::hideText();
        core_.WMSysCommand(SC_CLOSE);
        return;
    }
    if (!CloseQueryApplication(core_)) {
        event->ignore();
        return;
    }
    FadeOut();
    CloseApplication(core_);
    event->accept();
}

void TTorgMainWindow::FadeOut() {
    if (FadeOutMs <= 0 || !isVisible()) return;
    QPropertyAnimation fade(this, "windowOpacity");
    fade.setDuration(FadeOutMs);
    fade.setStartValue(windowOpacity());
    fade.setEndValue(0.0);
    fade.start();
    // The close waits for the fade with the loop running, as the toolkit's animation did; twice
    // the time only ends a fade that the loop never finishes.
    pumpFor(2 * FadeOutMs, [&fade] { return fade.state() == QAbstractAnimation::Stopped; });
    // A fade cut short by a loop too busy to finish it still leaves the window as it ends.
    fade.stop();
    setWindowOpacity(0.0);
}
