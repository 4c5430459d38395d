/*
 * Runs the monitor window: a protocol list fed by posted log records, a console and menu that act
 * on the session, and a panel for long waits. The constructor builds the controls and then
 * registers the window with the log, the settings and the session; the destructor undoes this
 * before the window handle goes. Log records arrive through HandleMessage and go to the list, the
 * protocol file or both. The heartbeat is made on first start, and publication runs from posted
 * messages or once the trading systems are ready. Closing only hides the window, so its state
 * outlives each showing.
 */
#include "shell/monitor/Tfor_main.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "crypto/OpenSSLBinding.h"
#include "crypto/autorize_tarvo.h"
#include "export/TTCSQLData.h"
#include "foundation/IntText.h"
#include "foundation/MessageStats.h"
#include "net/tuz_shared.h"
#include "session/client/ApServ_work_util.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/CompilerDirsForm.h"
#include "shell/main/client_main.h"
#include "shell/monitor/SessionStateDump.h"
#include "shell/monitor/TCryptoContextsForm.h"
#include "shell/monitor/TFileUploadForm.h"
#include "shell/monitor/Tfor_ApServ_view_cl.h"
#include "shell/monitor/Tfor_DB_view.h"
#include "shell/monitor/Tfor_DB_zapros_view.h"
#include "shell/monitor/Tfor_v_main.h"
#include "shell/monitor/Tfor_client_stat.h"
#include "shell/settings/Tfor_param.h"
#include "shell/settings/Tfor_param_sp.h"
#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "foundation/mxFiles.h"
#include "foundation/mxStrings.h"
#include "net/TDataTCP.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/cl_log_message.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "session/trading/TorgExport.h"
#include "shell/monitor/ProtocolDisplay.h"
#include "shell/monitor/StartupReport.h"
#include "ui/controls/ShowTextForm.h"
#include "ui/layout/TCBaseData.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// A wait shorter than this shows no panel: with a timeout of 3000 ms wait_with_prompt ends before
// its first call of ShowConnectPanel.
constexpr int kPanelAfterMs = 5000;
constexpr std::int32_t kBuggyLength = 50;  // data bytes of the faulty-length test records
const std::string kRestartCaption = " Торговый клиент";
// The longest single pump of wait_with_prompt, and so the longest gap between its looks at the
// stop button, the link's error and the end of the program.
constexpr std::chrono::milliseconds kWaitRound{50};
// The status bar's panels in pixels of the 8-point font whose line is 13 pixels high.
constexpr int kPanelWidths[4] = {70, 250, 300, 50};
constexpr int kDesignLineHeight = 13;

// The instance is tested first because qApp is null before the application object exists, and
// asking it for its thread would then crash.
bool OnUiThread() { return QCoreApplication::instance() && QThread::currentThread() == qApp->thread(); }

QString Qs(const std::string& text) { return QString::fromStdString(text); }

constexpr int kDisplayPaceMs = 100;  // the protocol list's drawing pace: it is read, not watched

std::string ProgramBaseName() { return std::filesystem::path(ProgramPath()).stem().string(); }

}  // namespace

// The order matters: the list model must exist before BuildControls hands it to the view, and all
// controls must exist before FormCreate hides, fills and connects them to the rest of the program.
Tfor_main::Tfor_main() : lines_(new TProtocolLineModel(this)) {
    setObjectName("for_main");
    setWindowTitle("ORTA55 Клиент информационного сервера");
    BuildControls();
    FormCreate();
}

// FormDestroy withdraws the handle from the log before DestroyHandle destroys it; in the other
// order a record could be posted to a window that is gone.
Tfor_main::~Tfor_main() {
    FormDestroy();
    DestroyHandle();
}

// Stacks the parts from top to bottom in the order they are added. The menu and the console are
// built by their own methods first, as the connections at the end need the console's check boxes
// to exist.
void Tfor_main::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    BuildMenu();
    layout->setMenuBar(MainMenu);

    Panel_main = new QFrame(this);
    Panel_main->setObjectName("Panel_main");
    Panel_main->setFrameShape(QFrame::StyledPanel);
    BuildConsole(Panel_main);
    layout->addWidget(Panel_main);

    // The connect panel stands on its own above the list: it must show while the console is hidden.
    Pconnect = new QFrame(this);
    Pconnect->setObjectName("Pconnect");
    Pconnect->setFrameShape(QFrame::StyledPanel);
    auto* connect = new QHBoxLayout(Pconnect);
    lbPrompt = new QLabel(Pconnect);
    lbPrompt->setObjectName("lbPrompt");
    lbTicker = new QLabel(Pconnect);
    lbTicker->setObjectName("lbTicker");
    bt_Stop = new QPushButton("Прервать процесс", Pconnect);
    bt_Stop->setObjectName("bt_Stop");
    connect->addWidget(lbPrompt, 1);
    connect->addWidget(lbTicker);
    connect->addWidget(bt_Stop);
    layout->addWidget(Pconnect);

    lab_schet = new QLabel(this);
    lab_schet->setObjectName("lab_schet");
    lab_schet->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(lab_schet);

    DISPLAY = new QListView(this);
    DISPLAY->setObjectName("DISPLAY");
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(8);
    DISPLAY->setFont(fixed);
    DISPLAY->setModel(lines_);
    DISPLAY->setItemDelegate(new TProtocolLineDelegate(DISPLAY));
    // Lets the view measure one row and use that size for all of them, which keeps layout cheap
    // with many lines. The delegate must therefore give every row the same height.
    DISPLAY->setUniformItemSizes(true);
    DISPLAY->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DISPLAY->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DISPLAY->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(DISPLAY, 1);
    displayPace_ = new QTimer(this);
    // The other half of the drawing pace in AddDisplayLine: that method turns drawing off and
    // starts this timer, whose single shot turns it on again.
    displayPace_->setSingleShot(true);
    displayPace_->setInterval(kDisplayPaceMs);
    QObject::connect(displayPace_, &QTimer::timeout, this, [this] { DISPLAY->setUpdatesEnabled(true); });

    PopupDisplay = new QMenu(this);
    PopupDisplay->setObjectName("PopupDisplay");
    Copy1 = PopupDisplay->addAction("Copy");
    Copy1->setObjectName("Copy1");
    File1 = PopupDisplay->addAction("File");
    File1->setObjectName("File1");
    PopupDisplay->addSeparator();
    Ndisplay_clear = PopupDisplay->addAction("Очистить протокол");
    Ndisplay_clear->setObjectName("Ndisplay_clear");

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    const int lineHeight = QFontMetrics(font()).height();
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        // Scales the design width to the actual font in whole pixels: with a line height of 16 the
        // second panel gets 250 * 16 / 13 = 307. The multiplication comes first, since 16 / 13
        // alone would be cut to 1.
        StatusPanels[i]->setMinimumWidth(kPanelWidths[i] * lineHeight / kDesignLineHeight);
        // Only the third panel, which holds the version text, stretches; the others stay near
        // their minimum width.
        StatusBar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    layout->addWidget(StatusBar);

    // Before the heartbeat exists a toggle is not lost: StartHeartbeat reads the box when it
    // creates the heartbeat.
    QObject::connect(ch_no_reconnect, &QCheckBox::toggled, this, [this](bool on) {
        if (heartbeat_) heartbeat_->noReconnect = on;
    });
    // The click only leaves a flag. The waiting code looks at it between its pumps, so the wait
    // ends there and not inside this handler.
    QObject::connect(bt_Stop, &QPushButton::clicked, this, [this] { stopRequested_ = true; });
    QObject::connect(DISPLAY, &QListView::doubleClicked, this, [this] { DISPLAYDblClick(); });
    QObject::connect(DISPLAY, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { PopupDisplay->popup(DISPLAY->viewport()->mapToGlobal(at)); });
    QObject::connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
    QObject::connect(File1, &QAction::triggered, this, [this] { File1Click(); });
    QObject::connect(Ndisplay_clear, &QAction::triggered, this, [this] { Ndisplay_clearClick(); });

    const QFontMetrics metrics(font());
    resize(metrics.averageCharWidth() * 119, metrics.height() * 37);
}

namespace {

// One item of the menu bar: the member that keeps it (none for an item nobody refers to), its
// name, its caption (none: a separator) and its handler (none: an item that does nothing).
struct TMenuItemDef {
    QAction* Tfor_main::*field;
    const char* name;
    const char* caption;
    void (Tfor_main::*handler)();
};

// One menu of the bar with its items in display order. Unlike an item's field, this one must not
// be null, as BuildMenu writes through it without a test.
struct TMenuDef {
    QMenu* Tfor_main::*field;
    const char* name;
    const char* caption;
    std::vector<TMenuItemDef> items;
};

// The whole menu bar as a table, built at the first call and kept for the life of the program. A
// new item needs a row here and, where other code hides or enables it, a member to hold its
// action. An item may share a handler with another control, as clearing the protocol does with the
// list's context menu.
const std::vector<TMenuDef>& MenuBarDefs() {
    using M = Tfor_main;
    static const std::vector<TMenuDef> defs = {
        {&M::mnService,
         "mnService",
         "&Сервис",
         {{&M::N_Params, "N_Params", "Параметры", &M::N_ParamsClick},
          {&M::N_Crypto, "N_Crypto", "Криптосистема", &M::N_CryptoClick},
          {&M::N_ClearProtocol, "N_ClearProtocol", "Очистить протокол", &M::Ndisplay_clearClick},
          {&M::N_HtmlSep, "N_HtmlSep", nullptr, nullptr},
          {&M::N_HtmlSettings, "N_HtmlSettings", "Настройки HTML генератора", &M::N_HtmlSettingsClick}}},
        {&M::mnDebug,
         "mnDebug",
         "Отладка",
         {{&M::N_State, "N_State", "Состояние", &M::N_StateClick},
          {&M::N_Storage, "N_Storage", "Система хранения", &M::N_StorageClick},
          {&M::N_TorgSystems, "N_TorgSystems", "Клиент: торговые системы", &M::N_TorgSystemsClick},
          {&M::N_DepoSystems, "N_DepoSystems", "Клиент: депозитарные системы", &M::N_DepoSystemsClick},
          {&M::N_TimeZone, "N_TimeZone", "Клиент: временная зона", &M::N_TimeZoneClick},
          {&M::N_BuggySep, "N_BuggySep", nullptr, nullptr},
          {&M::N_Buggy1, "N_Buggy1", "BUGGY MESSAGE #1", &M::N_Buggy1Click},
          {&M::N_Buggy2, "N_Buggy2", "BUGGY MESSAGE #2", &M::N_Buggy2Click},
          {&M::N_ConnectSep, "N_ConnectSep", nullptr, nullptr},
          {&M::N_ConnectDisconnect, "N_ConnectDisconnect", "Connect / Disconnect", nullptr}}},
        {&M::mnView,
         "mnView",
         "Просмотр",
         {{&M::N_CryptoContexts, "N_CryptoContexts", "Криптоконтексты", &M::N_CryptoContextsClick},
          {&M::N_DBView, "N_DBView", "Просмотр сист. хранения", &M::N_DBViewClick},
          {&M::N_Zapros, "N_Zapros", "Запросы", &M::N_ZaprosClick},
          {&M::N_ApServ, "N_ApServ", "Клиетские торговые системы", &M::N_ApServClick},
          {&M::N_Traffic, "N_Traffic", "Статистика трафика", &M::N_TrafficClick},
          {&M::N_Gateway, "N_Gateway", "Шлюз", nullptr},
          {&M::N_MessageStats, "N_MessageStats", "Статистика сообщений", &M::N_MessageStatsClick},
          {&M::N_ClearMessageStats, "N_ClearMessageStats", "Очистить статистику сообщений",
           &M::N_ClearMessageStatsClick},
          {&M::N_CompilerDirs, "N_CompilerDirs", "Compiler Directives", &M::N_CompilerDirsClick}}},
        {&M::mnControl,
         "mnControl",
         "Управление",
         {{&M::N_SoftRestart, "N_SoftRestart", "Мягкий рестарт системы", &M::N_SoftRestartClick},
          {&M::N_HardRestart, "N_HardRestart", "Жесткий рестарт системы", &M::N_HardRestartClick},
          {&M::N_GatewayOpen, "N_GatewayOpen", "Шлюз", nullptr},
          {&M::N_GatewayClose, "N_GatewayClose", "Закрыть шлюз", nullptr}}},
        {&M::mnExport,
         "mnExport",
         "Экспорт",
         {{&M::acFileUpload, "acFileUpload", "Отправить файл на сервер...", &M::acFileUploadExecute},
          {&M::N_Publish, "N_Publish", "Публикация таблиц", &M::N_PublishClick},
          {&M::N_PublishClear, "N_PublishClear", "Публикация таблиц (форсированная очистка базы)",
           &M::N_PublishClearClick}}},
        {&M::mnImport,
         "mnImport",
         "Импорт",
         {{&M::acTorgResults1, "acTorgResults1", "Результаты торгов (ФСФР)", &M::acTorgResults1Execute},
          {&M::acTorgResults2, "acTorgResults2", "Результаты торгов (Didazidadi)", &M::acTorgResults2Execute},
          {&M::N_ServerFiles, "N_ServerFiles", "Получить список файлов на сервере", &M::N_ServerFilesClick}}},
        // The reports are not served by this terminal: the menu stays hidden and its items do nothing.
        {&M::mnReports,
         "mnReports",
         "Отчеты",
         {{nullptr, "N_ReportOrder", "Заказ отчета", nullptr},
          {nullptr, "N_ReportView", "Просмотр отчетов", nullptr},
          {nullptr, "N_ReportParams", "Параметры отчетов", nullptr},
          {nullptr, "N_ReportInit", "Инициализировать систему", nullptr},
          {nullptr, "N_ReportReset", "Сбросить инициализацию", nullptr}}},
    };
    return defs;
}

}  // namespace

// Walks the table once and stores each menu and action in the member its row points to. FormCreate
// must come after this, since it shows and hides items through those members.
void Tfor_main::BuildMenu() {
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    for (const TMenuDef& def : MenuBarDefs()) {
        QMenu* menu = MainMenu->addMenu(def.caption);
        menu->setObjectName(def.name);
        this->*def.field = menu;
        for (const TMenuItemDef& item : def.items) {
            // A separator is an action too, so it gets a name and a member like any item; that is
            // how FormCreate hides a separator together with the items it sets apart.
            QAction* action = item.caption ? menu->addAction(item.caption) : menu->addSeparator();
            action->setObjectName(item.name);
            if (item.field) this->*item.field = action;
            // The handler is copied into the connection as a member pointer and called on this
            // window. Rows without one stay unconnected, so choosing them has no effect.
            if (const auto handler = item.handler)
                QObject::connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        }
    }
}

// Lays the console out on a grid of six columns. The two helper lambdas give each field and button
// its parent and object name, and buttons their handler, so a control made through them needs no
// further connection.
void Tfor_main::BuildConsole(QFrame* panel) {
    auto* console = new QGridLayout(panel);
    const auto edit = [panel](const char* name) {
        auto* e = new QLineEdit(panel);
        e->setObjectName(name);
        return e;
    };
    const auto button = [this, panel](const char* name, const char* caption, void (Tfor_main::*handler)()) {
        auto* b = new QPushButton(caption, panel);
        b->setObjectName(name);
        QObject::connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    ed_address = edit("ed_address");
    ed_port = edit("ed_port");
    ch_ssl = new QCheckBox("SSL", panel);
    ch_ssl->setObjectName("ch_ssl");
    ed_message = edit("ed_message");
    ed_test_len = edit("ed_test_len");
    bt_Connect = button("bt_Connect", "Соединение", &Tfor_main::bt_ConnectClick);
    bt_Send = button("bt_Send", "Послать", &Tfor_main::bt_SendClick);
    bt_Disconnect = button("bt_Disconnect", "Разрыв", &Tfor_main::bt_DisconnectClick);
    bt_LogDisconnect = button("bt_LogDisconnect", "Лог.разрыв ", &Tfor_main::bt_LogDisconnectClick);
    bt_DisconnectSilent = button("bt_DisconnectSilent", "Разрыв без сообщения", &Tfor_main::bt_DisconnectSilentClick);
    bt_lager_text = button("bt_lager_text", "bt_lager_text", &Tfor_main::bt_lager_textClick);
    bt_View = button("bt_View", "Просмотр", &Tfor_main::bt_ViewClick);
    bt_Exit = button("bt_Exit", "Выход", &Tfor_main::bt_ExitClick);
    ch_no_reconnect = new QCheckBox("Не востанавливать соединение", panel);
    ch_no_reconnect->setObjectName("ch_no_reconnect");
    ch_scroll_no = new QCheckBox("Остановить прокрутку", panel);
    ch_scroll_no->setObjectName("ch_scroll_no");

    // The numbers are row, column, and then rows and columns spanned: the address takes columns 0
    // and 1 of the first row, the message columns 0 to 3 of the second.
    console->addWidget(ed_address, 0, 0, 1, 2);
    console->addWidget(ed_port, 0, 2);
    console->addWidget(ch_ssl, 0, 3);
    console->addWidget(bt_Connect, 0, 4);
    console->addWidget(bt_Disconnect, 0, 5);
    console->addWidget(ed_message, 1, 0, 1, 4);
    console->addWidget(bt_Send, 1, 4);
    console->addWidget(bt_LogDisconnect, 1, 5);
    console->addWidget(ed_test_len, 2, 0);
    console->addWidget(bt_lager_text, 2, 1);
    console->addWidget(bt_View, 2, 4);
    console->addWidget(bt_DisconnectSilent, 2, 5);
    console->addWidget(ch_no_reconnect, 3, 0, 1, 2);
    console->addWidget(ch_scroll_no, 3, 2, 1, 2);
    console->addWidget(bt_Exit, 3, 5);
    // Columns 0 and 3 share the spare width, so the fields grow with the window while the button
    // columns keep their size.
    console->setColumnStretch(0, 1);
    console->setColumnStretch(3, 1);
}

// Puts the finished controls into their starting state and connects the window to the program. The
// handle is created first because the log, and the message posted at the end, both need it.
// Without settings the version text, the startup report and the log server are left out, but the
// session hooks and the registration as monitor still happen.
void Tfor_main::FormCreate() {
    CreateHandle();
    SetLogWindow(Handle());
    if (TTCBaseData* data = TCBaseData()) data->SetFormIcons(this);
    T_CPU_DEBUG::LogEIP("EIP");
    // A monitor starts a run: the end of an earlier one (its monitor's destruction) is over.
    prog_terminating = false;
    restart_active = false;
    // The main block's switches: the menu stays, the console stays hidden, the program starts
    // the client itself.
    MainMenu->setVisible(SysMonitorStartSwitches().menu);
    Panel_main->setVisible(SysMonitorStartSwitches().consolePanel);
    // Shown once the trading systems say what they allow.
    for (QAction* action : {acTorgResults1, acTorgResults2, acFileUpload}) {
        action->setEnabled(false);
        action->setVisible(false);
    }
    for (QAction* action : {N_ConnectDisconnect, N_ConnectSep, N_HtmlSettings, N_HtmlSep}) action->setVisible(false);
    mnReports->menuAction()->setVisible(false);
    const T_system_control* settings = SystemControl();
    if (settings != nullptr) {
        // The faulty-length test items appear only when the settings ask for them, and their
        // separator goes with them.
        for (QAction* action : {N_Buggy1, N_Buggy2, N_BuggySep}) action->setVisible(settings->buggy_message);
        protocol_.SetKeep(settings->logs_count);
        ossl_LoadLibraries();
        std::string date, version, comments;
        GetAppVersionInfo(date, version, comments);
        StatusPanels[2]->setText(Qs(" Версия от " + date + "    " + version + "   " + comments));
        lab_schet->clear();
        for (QLineEdit* field : {ed_address, ed_port, ed_message}) field->clear();
        ch_ssl->setChecked(false);
        ed_test_len->setText("0");
        // Called only inside the settings check, because StartRLOServer dereferences
        // SystemControl() without testing it.
        StartRLOServer();
        for (const TStartupLine& line : StartupReportLines()) WriteLog(1, 1, line.text, line.category);
        WriteLog(1, 1, PGPEngineLine());
        // The user's temporary folder: TMPDIR, else the system's (/tmp).
        std::error_code noTemp;
        const std::string temp = std::filesystem::temp_directory_path(noTemp).string();
        std::string seed;
        for (const TStartupLine& line : PGPRandSeedLines(temp, seed)) WriteLog(1, 1, line.text, line.category);
        // The callback keeps a pointer to this window in the settings, which can outlive it;
        // FormDestroy clears the callback for that reason.
        SystemControl()->appServerToMonitor = [this](const std::string& host, std::int32_t port, bool ssl) {
            ShowConnection(host, port, ssl);
        };
    }
    Pconnect->hide();
    InstallSessionHooks(true);
    SetSysMonitor(this);
    SetLogReady();
    PostMessage(Handle(), WM_APP_MONITOR_CREATED, 0, 0);
}

// Fills the facts and installs the callback before Start, so the server has an answer ready for
// its first reader. The remote hook is given to the log only when Start succeeds; otherwise the
// log keeps no reference to it.
void Tfor_main::StartRLOServer() {
    rlo_.reset(new TRLOServer(ProgramDir()));
    {
        std::lock_guard lock(factsLock_);
        GetAppVersionInfo(facts_.versionDate, facts_.version, facts_.versionComment);
    }
    RefreshSummaryFacts();
    // Returns a copy made under the lock, so the caller can use the facts while
    // RefreshSummaryFacts is changing the originals.
    rlo_->SummaryFacts = [this] {
        std::lock_guard lock(factsLock_);
        return facts_;
    };
    if (rlo_->Start(*SystemControl())) SetRemoteLogServer(rlo_->RemoteHook());
}

void Tfor_main::RefreshSummaryFacts() {
    const TTorgClientMainFace* main = torg_client_main();
    std::string state = main ? main->AppState() : "???";
    std::lock_guard lock(factsLock_);
    facts_.programState = std::move(state);
}

// Sets or clears the three callbacks through which the session drives the connect panel. They
// capture this window, so they must be cleared before it is destroyed. With no session there is
// nothing to do, and a session created later gets no callbacks from an earlier call.
void Tfor_main::InstallSessionHooks(bool install) {
    Tclient_full_description* session = ClientSession();
    if (session == nullptr) return;
    if (!install) {
        session->on_show_connect_panel = nullptr;
        session->on_hide_connect_panel = nullptr;
        session->on_connect_cancelled = nullptr;
        return;
    }
    session->on_show_connect_panel = [this](const std::string& prompt, const std::string& elapsed) {
        ShowConnectPanel(prompt, elapsed);
    };
    session->on_hide_connect_panel = [this] { HideConnectPanel(); };
    session->on_connect_cancelled = [this] { return ConnectCancelled(); };
}

// Takes back in turn what FormCreate gave out: first the callbacks and the monitor registration,
// then the log window, so that nothing new reaches this object. Only after that are the heartbeat,
// the protocol and the log server ended. The server goes last because finishing the protocol may
// still broadcast through it.
void Tfor_main::FormDestroy() {
    InstallSessionHooks(false);
    if (T_system_control* settings = SystemControl()) settings->appServerToMonitor = nullptr;
    // Another monitor may have taken the place meanwhile; its registration must stay.
    if (SysMonitor() == this) SetSysMonitor(nullptr);
    SetLogWindow(0);
    // From here on ShowRecord no longer brings the window up for an error record.
    prog_terminating = true;
    heartbeat_.reset();
    const std::int32_t mode = SystemControl() ? SystemControl()->ProtFilter()->mode : 0;
    // The closing lines go to remote readers only if the server exists, the mode is 1 or -1 and
    // the hook is listening.
    const bool remote = rlo_ && (mode == 1 || mode == -1) && rlo_->RemoteHook()->listening();
    // The callback decides for each closing line. Without remote readers it returns true; with
    // them it broadcasts the line and returns true in mode 1 but false in mode -1.
    protocol_.Finish(close_count.load(), close_runs.load(), [&](TDateTime time, char kind, const std::string& text) {
        if (!remote) return true;
        rlo_->BroadcastLog(kind, true, text, true, time);
        return mode == 1;
    });
    if (rlo_) {
        // The log lets go of the hook before the server that owns it is flushed and destroyed, so
        // no later record can go through a dangling pointer.
        SetRemoteLogServer(nullptr);
        rlo_->Flush();
        rlo_.reset();
    }
}

void Tfor_main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

// Runs at every showing. The registration is tried again if the last one returned null, and
// FormClose clears the flag so that the next showing registers anew.
void Tfor_main::FormShow() {
    if (!registered_) registered_ = RegActiveForm(this, "Inst0001") != nullptr;
    UpdateCaption();
}

void Tfor_main::ShowConnection(const std::string& host, std::int32_t port, bool ssl) {
    ed_address->setText(Qs(host));
    ed_port->setText(QString::number(port));
    ch_ssl->setChecked(ssl);
    UpdateCaption();
}

// Builds the caption from the user's server, name, host and port. With no user yet it leaves the
// existing caption in place.
void Tfor_main::UpdateCaption() {
    const T_tuz_shi_user* user = shi_user_get();
    if (user == nullptr) return;
    std::string host;
    shi_user_server_host(*user, host);
    setWindowTitle(Qs("Клиент: " + user->app_server + " (" + user->user_name + ")" + "  имя машины: " + host + " (" +
                      std::to_string(shi_user_port(*user)) + ")"));
}

void Tfor_main::closeEvent(QCloseEvent* event) {
    // Only hidden: the monitor lives as long as the program.
    FormClose();
    event->accept();
}

// Gives up what a visible window holds: its registration, and the monitor button of the main
// client. Exceptions are swallowed so that closeEvent still gets to accept the close.
void Tfor_main::FormClose() {
    try {
        if (registered_) UnregActiveForm(this);
        registered_ = false;
        if (Ttuz_database_xran* store = tuz_database_xran()) store->send_event("main_form", "close", "", "", "");
        if (TTorgClientMainFace* main = torg_client_main()) main->ReleaseSysMonitorButton();
    } catch (...) {}
}

// Logs changes of activation once a user has entered; other change events pass through to Qt
// alone. The last two values are fixed zeros: an active window that is not minimized gives
// "WM_ACTIVATE 1 -- 0 -- 0000000000 -- 0".
void Tfor_main::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !shi_user_entered()) return;
    char text[96];
    std::snprintf(text, sizeof text, "Tfor_main --> WM_ACTIVATE %d -- %d -- %.10d -- %d", isActiveWindow() ? 1 : 0,
                  isMinimized() ? 1 : 0, 0, 0);
    WriteLog(1, 1, text, "wm");
}

void Tfor_main::ShowMonitor() {
    show();
    raise();
}

void Tfor_main::HideMonitor() { hide(); }

bool Tfor_main::MonitorVisible() const { return isVisible(); }

// Creates the heartbeat at the first call and only restarts it later. If the decoder services are
// not there yet it returns without one, and the next call tries again. Reconnect is read just at
// the creation, so it must be set before the first successful start.
void Tfor_main::StartHeartbeat() {
    if (!heartbeat_) {
        TDecoderServices* services = DecoderServices ? DecoderServices() : nullptr;
        if (services == nullptr) return;
        heartbeat_ = std::make_unique<TMonitorHeartbeat>(*services, this);
        heartbeat_->reconnect = Reconnect;
        heartbeat_->noReconnect = ch_no_reconnect->isChecked();
        // The delay has a floor of four seconds: a setting of 1 becomes 4, a setting of 10 stays
        // 10. Without settings the heartbeat keeps its own default.
        if (const T_system_control* settings = SystemControl())
            heartbeat_->reconnectDelaySeconds = std::max(4, settings->reconnect_delay);
    }
    heartbeat_->StartHeartbeat();
}

void Tfor_main::StopHeartbeat() {
    if (heartbeat_) heartbeat_->StopHeartbeat();
}

// Runs one main tick by direct call, and MsgsTimerOnTimer does the same for draining records;
// before StartHeartbeat has made a heartbeat both do nothing.
void Tfor_main::MainTimerOnTimer() {
    if (heartbeat_) heartbeat_->MainTimerProc();
}

void Tfor_main::MsgsTimerOnTimer() {
    if (heartbeat_) heartbeat_->DrainRecords();
}

void Tfor_main::ShowLinkState(const std::string& state) {
    StatusPanels[0]->setText(Qs(state));
    // Each main tick: the program's state for a reader that logs on meanwhile.
    if (rlo_) RefreshSummaryFacts();
}

void Tfor_main::ShowTraffic(const std::string& text) { lab_schet->setText(Qs(text)); }

// Stops the periodic work before closing windows, so no tick runs against windows being closed.
// The close at the end leads through closeEvent to FormClose and hides the monitor; the object
// stays. WM_APP_HOLT_TE takes the same path.
void Tfor_main::bt_ExitClick() {
    StopHeartbeat();
    StopVMain();
    if (Ttuz_msg_storage* storage = tuz_msg_storage()) storage->close_all_windows();
    close();
}

void Tfor_main::Ndisplay_clearClick() { lines_->Clear(); }

void Tfor_main::Copy1Click() {
    const QModelIndexList selected = DISPLAY->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    QList<int> rows;
    for (const QModelIndex& index : selected) rows.append(index.row());
    // The selection lists rows in no promised order: lines picked as 7, 3, 5 are copied as 3, 5,
    // 7, the order in which they were logged.
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int row : rows) text += lines_->Line(row) + "\r\n";
    QApplication::clipboard()->setText(text);
}

// Writes the selected lines to the protocol file in list order, through the same writer that takes
// the live records. An empty selection writes nothing.
void Tfor_main::File1Click() {
    QList<int> rows;
    for (const QModelIndex& index : DISPLAY->selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    for (int row : rows) protocol_.Write(lines_->Line(row).toStdString());
}

void Tfor_main::DISPLAYDblClick() {
    const QModelIndex current = DISPLAY->currentIndex();
    if (current.isValid()) ShowLineInViewer(current.row());
}

// Opens one line in the text viewer with callbacks for the previous and next line. Returns false,
// and shows nothing, for a row outside the list. Rows are positions and not identities: when
// AddDisplayLine drops the top line, the same number stands for the line after.
bool Tfor_main::ShowLineInViewer(std::int32_t row) {
    if (row < 0 || row >= lines_->Count()) return false;
    std::string text, comment;
    ProtocolViewerText(lines_->Line(row).toStdString(), text, comment);
    ShowTextEx(
        text, " " + ProgramBaseName(), comment, row,
        [this](std::int32_t& value) {
            // The row is passed by reference and changed before the new line is shown, so the
            // viewer's number follows. At row 0 the step is refused and the number stays.
            if (value <= 0) return false;
            --value;
            return ShowLineInViewer(value);
        },
        [this](std::int32_t& value) {
            // The count is read at each step, so lines added since the viewer opened can be
            // reached. With 10 lines, row 9 is refused as 9 + 1 >= 10.
            if (value + 1 >= lines_->Count()) return false;
            ++value;
            return ShowLineInViewer(value);
        });
    return true;
}

// Receives the messages posted to the window handle and hands each to its method. The result is 0
// for every message, known or not, so a sender learns nothing from it.
LResult Tfor_main::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
        case WM_APP_LOG_MESSAGE: ShowRecord(wParam, lParam); break;
        case WM_APP_HOLT_TE:
            WriteLog(1, 1, "WMAppHoltTE");
            bt_ExitClick();
            break;
        case WM_APP_REFRESH_VIEWS: PostMessage(MainWindow, WM_APP_REFRESH_VIEWS, 0, 0); break;
        case WM_APP_TORG_SYSTEMS_READY: WMTorgSystemsReady(); break;
        case WM_APP_PUBLISH_TABLES: WMPublishTables(wParam != 0, lParam != 0); break;
        case WM_APP_TORG_EXPORT: {
            // The export kind travels as a character in the low byte: 0x31 is '1'. It is checked
            // here, since a posted message does not pass through the menu items that
            // WMTorgSystemsReady disables.
            const char kind = static_cast<char>(wParam & 0xFF);
            if (torg_export_type_allowed(kind)) GetTorgExportData(kind, "", "TORG_EXPORT", 0);
            break;
        }
        default: break;
    }
    return 0;
}

// Takes one log record and sends it where the bits of lParam say: 1 is the list, 2 the file, 3
// both. Zero or a negative value drops the record, which is still freed. The text is cleaned once,
// so list and file get the same content.
void Tfor_main::ShowRecord(WParam wParam, LParam lParam) {
    // The record is ours whatever its flags say: the sink allocated it for this message alone.
    const std::unique_ptr<TSystemMessage> record(reinterpret_cast<TSystemMessage*>(wParam));
    if (!record || lParam <= 0) return;
    const std::string text = CleanProtocolText(record->text);
    if (lParam & 1) {
        AddDisplayLine(ProtocolDisplayLine(record->time, record->kind, text));
        // An error record brings a hidden monitor up, but only if it was meant for the list and
        // the program is not ending.
        if (!prog_terminating.load() && record->kind == 'e' && !isVisible()) ShowMonitor();
    }
    if (lParam & 2) protocol_.Write(ProtocolFileLine(record->time, record->kind, text));
}

// Appends a line, drops the oldest when the list is over its limit, and schedules the rest of the
// work. Drawing and following are both put off, so a burst of lines costs one repaint per pace and
// one move of the current line.
void Tfor_main::AddDisplayLine(const std::string& line) {
    lines_->Append(Qs(line));
    if (!ch_scroll_no->isChecked() && lines_->Count() > kProtocolKeptLines) {
        // Each line dropped at the top moves the current line up; were it the one dropped, the
        // list would lay all its lines out anew for every line after it: until the burst is in,
        // the list has no current line.
        if (DISPLAY->currentIndex().row() == 0) DISPLAY->selectionModel()->clearCurrentIndex();
        lines_->RemoveFirst();
    }
    // The list lays every kept line out anew before it can show a current line after a change of
    // its lines: the current line follows once for all the lines that came meanwhile, not once
    // for each, which at thousands of lines a second would leave the message loop no time.
    // Each change of lines makes the list lay out and draw all it shows anew, and the link's
    // traffic brings lines at every turn of the message loop: the list draws the lines of a
    // pace at once, ten times a second at most. Drawing back on repaints it whole.
    if (DISPLAY->updatesEnabled() && DISPLAY->isVisible()) {
        DISPLAY->setUpdatesEnabled(false);
        // Later lines of the same pace find drawing off and do not restart the timer, so a steady
        // stream cannot postpone the repaint: it comes about 100 ms after the first line.
        displayPace_->start();
    }
    // One queued call serves all lines that arrive before it runs. Without the flag each line
    // would queue its own.
    if (followPending_) return;
    followPending_ = true;
    QTimer::singleShot(0, this, [this] { FollowNewestLine(); });
}

void Tfor_main::FollowNewestLine() {
    // Cleared before anything else, including the early return below, so that the next line can
    // schedule a new call; left set, the list would stop following.
    followPending_ = false;
    const bool scrollStopped = ch_scroll_no->isChecked();
    // A stopped list keeps its current line (lines are only added then); a running one goes to
    // the newest.
    const int target =
        scrollStopped ? (DISPLAY->currentIndex().isValid() ? DISPLAY->currentIndex().row() : -1) : lines_->Count() - 1;
    // The target is -1 for an empty list, or for a stopped one without a current line.
    if (target < 0) return;
    const QModelIndex index = lines_->index(target);
    DISPLAY->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (!scrollStopped) DISPLAY->scrollTo(index);
}

// Called again and again during a wait. The first call, with the panel hidden, sets the prompt and
// clears an old stop request so that a click from an earlier wait does not end this one. Later
// calls only change the elapsed time, which keeps the prompt steady and a fresh click in force.
void Tfor_main::ShowConnectPanel(const std::string& prompt, const std::string& elapsed) {
    if (Pconnect->isHidden()) {
        stopRequested_ = false;
        std::string shown;
        StrReplace(prompt, "\r\n", "\n", shown, true);
        lbPrompt->setText(Qs(shown));
        Pconnect->show();
    }
    lbTicker->setText(Qs(elapsed));
}

void Tfor_main::HideConnectPanel() { Pconnect->hide(); }

// Waits until value lies between low and high, both included, and returns whether it does. The
// wait also ends at the timeout, on a stop click, at the end of the program or on a link error. It
// pumps messages meanwhile, so other handlers of this window can run inside it, and callers must
// expect state to have changed on return.
bool Tfor_main::wait_with_prompt(const std::string& prompt, std::int32_t timeoutMs,
                                 const std::atomic<std::int32_t>& value, std::int32_t low, std::int32_t high) {
    const auto inRange = [&] {
        const std::int32_t v = value.load();
        return v >= low && v <= high;
    };
    if (inRange()) return true;
    // Only the interface thread may pump and touch the panel. From another thread the wait is
    // refused with an error line, and the answer is just the present value.
    if (!OnUiThread()) {
        WriteLog(1, 1, "Tfor_main.wait_with_prompt: ожидание отклонено: вызов не из потока интерфейса", "error");
        return inRange();
    }
    stopRequested_ = false;
    Clock& clock = ProcessClock();
    const Clock::TimePoint started = clock.Now();
    bool shown = false;
    for (;;) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started).count();
        // The timeout is compared before each round, so the last round may run past it by up to
        // kWaitRound.
        if (waited > timeoutMs) break;
        if (waited >= kPanelAfterMs) {
            // The elapsed time is turned into a fraction of a day, the unit of date values: 65000
            // / 86400000.0 is about 0.00075, which is 1 minute 5 seconds.
            ShowConnectPanel(prompt, FormatDateTime("n \"мин.\" ss \"сек.\"", waited / 86400000.0));
            shown = true;
        }
        clock.PumpUntil(clock.Now() + kWaitRound, inRange);
        // A stop request counts only once this wait has shown the panel, as the button belongs to
        // it.
        if (inRange() || (shown && stopRequested_) || ApplicationTerminated()) break;
        // The session is fetched anew in each round because the messages just pumped may have
        // changed it or its link.
        const Tclient_full_description* session = ClientSession();
        if (session && session->link() && session->link()->get_error_code() != 0) break;
    }
    if (shown) HideConnectPanel();
    // The value is read once more, so a change that came together with the timeout or a stop still
    // counts as success.
    return inRange();
}

// ---- Menu commands ---------------------------------------------------------------------------

void Tfor_main::N_ParamsClick() {
    T_system_control* settings = SystemControl();
    if (!settings) return;
    // The dialog works on the live settings object by reference and is modal, so this handler
    // returns only after it is closed.
    Tfor_param dialog(*settings, this);
    dialog.exec();
}

void Tfor_main::N_CryptoClick() { autorize_tarvo_show(); }

void Tfor_main::N_HtmlSettingsClick() { ShowParamSp(); }

void Tfor_main::N_StateClick() {
    for (const std::string& line : SessionStateLines()) cl_log(line);
}

void Tfor_main::N_StorageClick() {
    if (Ttuz_database_xran* store = tuz_database_xran()) store->state_text();
}

void Tfor_main::N_TorgSystemsClick() { apserv_dump_state(); }

void Tfor_main::N_DepoSystemsClick() {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return;
    // The published list stays whole while it is held here.
    if (const std::shared_ptr<const TServiceList> services = store->Services()) services->depo.dump();
}

void Tfor_main::N_TimeZoneClick() { apserv_time_zone_report(); }

void Tfor_main::N_Buggy1Click() { SendTestRecord(kBuggyLength, '1'); }

void Tfor_main::N_Buggy2Click() { SendTestRecord(kBuggyLength, '2'); }

void Tfor_main::N_CryptoContextsClick() { ShowCryptoContexts(); }

void Tfor_main::N_DBViewClick() { ShowDBView(); }

void Tfor_main::N_ZaprosClick() { ShowDBZaprosView(); }

void Tfor_main::N_ApServClick() { ShowApServView(); }

void Tfor_main::bt_ViewClick() { ShowVMain(); }

// The window is made at the first use and reused afterwards. It gets the function client_stats and
// not its result, so the statistics are looked up when needed and may still be absent now.
void Tfor_main::N_TrafficClick() {
    if (!clientStat_) clientStat_ = std::make_unique<Tfor_client_stat>(client_stats);
    clientStat_->Open();
}

void Tfor_main::N_MessageStatsClick() { ShowMessageStats(true); }

void Tfor_main::N_ClearMessageStatsClick() { ClearMessageStats(); }

void Tfor_main::N_CompilerDirsClick() { ShowCompilerDirs(); }

void Tfor_main::N_SoftRestartClick() {
    if (tuz_yes_no_box(kRestartCaption, "Подтвердите мягкий рестарт системы")) soft_reconnect(false);
}

void Tfor_main::N_HardRestartClick() {
    if (tuz_yes_no_box(kRestartCaption, "Подтвердите жесткий рестарт системы")) hard_reconnect(true);
}

void Tfor_main::acFileUploadExecute() { ShowFileUpload(); }

// Publication is posted and not called, so the menu handler returns before the work starts. The
// first parameter forces it even when publishing is switched off; the second, set by
// N_PublishClearClick, asks for the tables to be cleared.
void Tfor_main::N_PublishClick() { PostMessage(Handle(), WM_APP_PUBLISH_TABLES, 1, 0); }

void Tfor_main::N_PublishClearClick() { PostMessage(Handle(), WM_APP_PUBLISH_TABLES, 1, 1); }

// No check of the kind is needed here: WMTorgSystemsReady shows and enables this item and the next
// only when their kinds '1' and '2' are allowed.
void Tfor_main::acTorgResults1Execute() { GetTorgExportData('1', "", "TORG_EXPORT", 0); }

void Tfor_main::acTorgResults2Execute() { GetTorgExportData('2', "", "TORG_EXPORT", 0); }

void Tfor_main::N_ServerFilesClick() { GetTorgExportData('0', "", "TORG_EXPORT", 0); }

// ---- Console ---------------------------------------------------------------------------------

void Tfor_main::bt_ConnectClick() {
    const std::string host = ed_address->text().trimmed().toStdString();
    const std::int32_t port = StrToIntDef(ed_port->text().trimmed().toStdString(), 0);
    if (T_system_control* settings = SystemControl()) settings->SetAppServer(host, port, false, ch_ssl->isChecked());
    if (Ttuz_database_xran* store = tuz_database_xran()) {
        // Only a store in the Ready state has its tables reset in place; in another state
        // xran_clear is called instead.
        if (store->get_state() == TStoreState::Ready)
            store->reset_tables();
        else
            xran_clear(false);
    }
    cl_connect(false);
}

void Tfor_main::bt_SendClick() {
    const Tclient_full_description* session = ClientSession();
    if (TDataTCP* link = session ? session->link() : nullptr) link->send_text(ed_message->text().toStdString());
}

void Tfor_main::bt_DisconnectClick() { cl_disconnect(true); }

// Does what the plain disconnect does and then also marks the client as disconnected, without
// waiting for the link to report it.
void Tfor_main::bt_LogDisconnectClick() {
    cl_disconnect(true);
    cl_set_disconnected();
}

void Tfor_main::bt_DisconnectSilentClick() { cl_disconnect(false); }

// Sends a test record of the length typed in. Text that is not a number counts as 0, and lengths
// of 0 or less send nothing.
void Tfor_main::bt_lager_textClick() {
    const std::int32_t n = StrToIntDef(ed_test_len->text().trimmed().toStdString(), 0);
    if (n > 0) SendTestRecord(n, 0);
}

// Builds a record with n data bytes and sends it over the session's link; without a link, or if
// the factory makes no record, it does nothing. A distortion of 0 comes from the length test, '1'
// and '2' from the two menu items, and it is passed on to the link unchanged.
void Tfor_main::SendTestRecord(std::int32_t n, char distortion) {
    const Tclient_full_description* session = ClientSession();
    TDataTCP* link = session ? session->link() : nullptr;
    if (!link) return;
    PMessageRecord record = link->get_factory().new_message(n, "tst ", "1   ");
    if (!record) return;
    std::int32_t length = 0, offset = 0;
    // The fill uses the length reported by the record and not n, so it stays inside the data area;
    // with no data area it is skipped.
    if (std::uint8_t* data = tuz_get_message_param(record.get(), length, offset))
        std::fill(data, data + length, static_cast<std::uint8_t>('s'));
    // The link takes ownership of the record here, so it must not be used after this call.
    link->send_message(std::move(record), distortion);
}

// ---- Trading systems and publication ---------------------------------------------------------

void Tfor_main::WMTorgSystemsReady() {
    ApServ_set_torg_systems_ready(true);
    const auto allow = [](QAction* action, bool allowed) {
        action->setEnabled(allowed);
        action->setVisible(allowed);
    };
    allow(acTorgResults1, torg_export_type_allowed('1'));
    allow(acTorgResults2, torg_export_type_allowed('2'));
    allow(acFileUpload, FileUploadAllowed());
    // Publication follows only if the publisher has already tried to connect. It is not forced, so
    // PublishProper still leaves when publishing is switched off.
    TTCSQLData* publisher = TCSQLData();
    if (publisher && publisher->ConnectAttempts > 0) PublishProper(false, false);
}

// Handles a posted request for publication, with a note in the status bar and, if configured, a
// wait cursor. When publishing is off and the request is not forced, it logs that and closes the
// database connection.
void Tfor_main::WMPublishTables(bool force, bool clear) {
    TTCSQLData* publisher = TCSQLData();
    if (!publisher) return;
    if (!publisher->Active && !force) {
        WriteLog(1, 1, "Публикация таблиц выключена", "txt");
        publisher->Disconnect();
        return;
    }
    StatusPanels[1]->setText(" Публикация таблиц...");
    // Decided once and kept, because override cursors are stacked: each one set needs exactly one
    // restore, even if the publisher's setting changes while tables are being published.
    const bool hourglass = publisher->Cursor && !ServiceMode();
    if (hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
    PublishProper(force, clear);
    if (hourglass) QApplication::restoreOverrideCursor();
    StatusPanels[1]->clear();
}

// Applies changed settings, makes sure of a connection and publishes. Standard exceptions are
// logged here and do not leave the method, so WMPublishTables reaches the lines that restore its
// cursor and status text.
void Tfor_main::PublishProper(bool force, bool clear) {
    TTCSQLData* publisher = TCSQLData();
    if (!publisher) return;
    // The publisher's thread asks here for a catch-up once the database is back.
    publisher->SetCatchUpTarget(Handle());
    if (!publisher->Active && !force) return;
    try {
        if (publisher->SettingsChanged) {
            // The mark is cleared before the work, so a change made while the connection is being
            // opened sets it again and is taken up next time.
            publisher->SettingsChanged = false;
            publisher->PublicationsDone = 0;
            if (publisher->IsConnected()) {
                // The old name is logged and the old connection closed before ApplyConnParams puts
                // the new parameters in place.
                WriteLog(
                    1, 1,
                    "Изменились настройки. Закрываем соединение с базой " + publisher->Connection().GetDatabaseName());
                publisher->Disconnect();
            }
            publisher->ApplyConnParams();
        }
        // Read after the settings were applied, so the messages below name the database now in
        // use.
        const std::string server = publisher->Connection().GetServerName();
        const std::string database = publisher->Connection().GetDatabaseName();
        if (publisher->IsConnected()) {
            WriteLog(1, 1, "Используем активное соединение с базой " + database);
        } else {
            WriteLog(1, 1, "Устанавливаем соединение с базой " + database);
            // The open runs on the connection's worker thread while this one pumps: the
            // heartbeat and the link go on meanwhile.
            try {
                publisher->Connect(true);
            } catch (const std::exception& e) {
                WriteLog(1, 1, std::string("Tfor_main.PublishTables: ") + e.what(), "error");
            }
            // The connection's state decides, not the exception: a failure that throws and one
            // that returns quietly both end here without publishing.
            if (!publisher->IsConnected()) {
                // The first letter is the Latin C, as the operators' log filters expect it.
                WriteLog(1, 1, "Cоединение с базой " + server + " не установлено", "error");
                return;
            }
            WriteLog(1, 1, "Соединение с базой " + server + " установлено");
        }
        // The last argument is true when the publisher is switched off, which happens here for a
        // forced request.
        publisher->PublishTables(force, clear, !publisher->Active);
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("Tfor_main.PublishTables: ") + e.what(), "error");
    }
}
