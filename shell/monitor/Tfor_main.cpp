#include "shell/monitor/Tfor_main.h"

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include "crypto/OpenSSLBinding.h"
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

constexpr int kPanelAfterMs = 5000;
constexpr std::chrono::milliseconds kWaitRound{50};
// The status bar's panels in pixels of the 8-point font whose line is 13 pixels high.
constexpr int kPanelWidths[4] = {70, 250, 300, 50};
constexpr int kDesignLineHeight = 13;

bool OnUiThread() { return QCoreApplication::instance() && QThread::currentThread() == qApp->thread(); }

QString Qs(const std::string& text) { return QString::fromStdString(text); }

std::string ProgramBaseName() { return std::filesystem::path(ProgramPath()).stem().string(); }

}  // namespace

Tfor_main::Tfor_main() : lines_(new TProtocolLineModel(this)) {
    setObjectName("for_main");
    setWindowTitle("ORTA55 Клиент информационного сервера");
    BuildControls();
    FormCreate();
}

Tfor_main::~Tfor_main() {
    FormDestroy();
    DestroyHandle();
}

void Tfor_main::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    Panel_main = new QFrame(this);
    Panel_main->setObjectName("Panel_main");
    Panel_main->setFrameShape(QFrame::StyledPanel);
    auto* console = new QHBoxLayout(Panel_main);
    ch_no_reconnect = new QCheckBox("Не востанавливать соединение", Panel_main);
    ch_no_reconnect->setObjectName("ch_no_reconnect");
    ch_scroll_no = new QCheckBox("Остановить прокрутку", Panel_main);
    ch_scroll_no->setObjectName("ch_scroll_no");
    bt_Exit = new QPushButton("Выход", Panel_main);
    bt_Exit->setObjectName("bt_Exit");
    console->addWidget(ch_no_reconnect);
    console->addWidget(ch_scroll_no);
    console->addStretch(1);
    console->addWidget(bt_Exit);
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
    DISPLAY->setUniformItemSizes(true);
    DISPLAY->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DISPLAY->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DISPLAY->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(DISPLAY, 1);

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
        StatusPanels[i]->setMinimumWidth(kPanelWidths[i] * lineHeight / kDesignLineHeight);
        StatusBar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    layout->addWidget(StatusBar);

    QObject::connect(ch_no_reconnect, &QCheckBox::toggled, this, [this](bool on) {
        if (heartbeat_) heartbeat_->noReconnect = on;
    });
    QObject::connect(bt_Exit, &QPushButton::clicked, this, [this] { bt_ExitClick(); });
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

void Tfor_main::FormCreate() {
    CreateHandle();
    SetLogWindow(Handle());
    if (TTCBaseData* data = TCBaseData()) data->SetFormIcons(this);
    T_CPU_DEBUG::LogEIP("EIP");
    // A monitor starts a run: the end of an earlier one (its monitor's destruction) is over.
    prog_terminating = false;
    restart_active = false;
    // The main block's switches: the console stays hidden, the program starts the client itself.
    Panel_main->setVisible(SysMonitorStartSwitches().consolePanel);
    const T_system_control* settings = SystemControl();
    if (settings != nullptr) {
        protocol_.SetKeep(settings->logs_count);
        ossl_LoadLibraries();
        std::string date, version, comments;
        GetAppVersionInfo(date, version, comments);
        StatusPanels[2]->setText(Qs(" Версия от " + date + "    " + version + "   " + comments));
        lab_schet->clear();
        StartRLOServer();
        for (const TStartupLine& line : StartupReportLines()) WriteLog(1, 1, line.text, line.category);
        WriteLog(1, 1, PGPEngineLine());
        // The user's temporary folder: TMPDIR, else the system's (/tmp).
        std::error_code noTemp;
        const std::string temp = std::filesystem::temp_directory_path(noTemp).string();
        std::string seed;
        for (const TStartupLine& line : PGPRandSeedLines(temp, seed)) WriteLog(1, 1, line.text, line.category);
    }
    Pconnect->hide();
    InstallSessionHooks(true);
    SetSysMonitor(this);
    SetLogReady();
    PostMessage(Handle(), WM_APP_MONITOR_CREATED, 0, 0);
}

void Tfor_main::StartRLOServer() {
    rlo_.reset(new TRLOServer(ProgramDir()));
    {
        std::lock_guard lock(factsLock_);
        GetAppVersionInfo(facts_.versionDate, facts_.version, facts_.versionComment);
    }
    RefreshSummaryFacts();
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

void Tfor_main::FormDestroy() {
    InstallSessionHooks(false);
    if (SysMonitor() == this) SetSysMonitor(nullptr);
    SetLogWindow(0);
    prog_terminating = true;
    heartbeat_.reset();
    const std::int32_t mode = SystemControl() ? SystemControl()->ProtFilter()->mode : 0;
    const bool remote = rlo_ && (mode == 1 || mode == -1) && rlo_->RemoteHook()->listening();
    protocol_.Finish(close_count.load(), close_runs.load(), [&](TDateTime time, char kind, const std::string& text) {
        if (!remote) return true;
        rlo_->BroadcastLog(kind, true, text, true, time);
        return mode == 1;
    });
    if (rlo_) {
        SetRemoteLogServer(nullptr);
        rlo_->Flush();
        rlo_.reset();
    }
}

void Tfor_main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void Tfor_main::FormShow() {
    if (!registered_) registered_ = RegActiveForm(this, "Inst0001") != nullptr;
    UpdateCaption();
}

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

void Tfor_main::FormClose() {
    try {
        if (registered_) UnregActiveForm(this);
        registered_ = false;
        if (Ttuz_database_xran* store = tuz_database_xran()) store->send_event("main_form", "close", "", "", "");
        if (TTorgClientMainFace* main = torg_client_main()) main->ReleaseSysMonitorButton();
    } catch (...) {}
}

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

void Tfor_main::StartHeartbeat() {
    if (!heartbeat_) {
        TDecoderServices* services = DecoderServices ? DecoderServices() : nullptr;
        if (services == nullptr) return;
        heartbeat_ = std::make_unique<TMonitorHeartbeat>(*services, this);
        heartbeat_->reconnect = Reconnect;
        heartbeat_->noReconnect = ch_no_reconnect->isChecked();
        if (const T_system_control* settings = SystemControl())
            heartbeat_->reconnectDelaySeconds = std::max(4, settings->reconnect_delay);
    }
    heartbeat_->StartHeartbeat();
}

void Tfor_main::StopHeartbeat() {
    if (heartbeat_) heartbeat_->StopHeartbeat();
}

void Tfor_main::MainTimerOnTimer() {
    if (heartbeat_) heartbeat_->MainTimerProc();
}

void Tfor_main::MsgsTimerOnTimer() {
    if (heartbeat_) heartbeat_->MsgsTimerProc();
}

void Tfor_main::ShowLinkState(const std::string& state) {
    StatusPanels[0]->setText(Qs(state));
    // Each main tick: the program's state for a reader that logs on meanwhile.
    if (rlo_) RefreshSummaryFacts();
}

void Tfor_main::ShowTraffic(const std::string& text) { lab_schet->setText(Qs(text)); }

void Tfor_main::bt_ExitClick() {
    StopHeartbeat();
    if (Ttuz_msg_storage* storage = tuz_msg_storage()) storage->close_all_windows();
    close();
}

void Tfor_main::Ndisplay_clearClick() { lines_->Clear(); }

void Tfor_main::Copy1Click() {
    const QModelIndexList selected = DISPLAY->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    QList<int> rows;
    for (const QModelIndex& index : selected) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int row : rows) text += lines_->Line(row) + "\r\n";
    QApplication::clipboard()->setText(text);
}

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

bool Tfor_main::ShowLineInViewer(std::int32_t row) {
    if (row < 0 || row >= lines_->Count()) return false;
    std::string text, comment;
    ProtocolViewerText(lines_->Line(row).toStdString(), text, comment);
    ShowTextEx(
        text, " " + ProgramBaseName(), comment, row,
        [this](std::int32_t& value) {
            if (value <= 0) return false;
            --value;
            return ShowLineInViewer(value);
        },
        [this](std::int32_t& value) {
            if (value + 1 >= lines_->Count()) return false;
            ++value;
            return ShowLineInViewer(value);
        });
    return true;
}

LResult Tfor_main::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
        case WM_APP_LOG_MESSAGE: ShowRecord(wParam, lParam); break;
        case WM_APP_HOLT_TE:
            WriteLog(1, 1, "WMAppHoltTE");
            bt_ExitClick();
            break;
        case WM_APP_REFRESH_VIEWS: PostMessage(MainWindow, WM_APP_REFRESH_VIEWS, 0, 0); break;
        case WM_APP_TORG_EXPORT: {
            const char kind = static_cast<char>(wParam & 0xFF);
            if (torg_export_type_allowed(kind)) GetTorgExportData(kind, "", "TORG_EXPORT", 0);
            break;
        }
        default: break;
    }
    return 0;
}

void Tfor_main::ShowRecord(WParam wParam, LParam lParam) {
    // The record is ours whatever its flags say: the sink allocated it for this message alone.
    const std::unique_ptr<TSystemMessage> record(reinterpret_cast<TSystemMessage*>(wParam));
    if (!record || lParam <= 0) return;
    const std::string text = CleanProtocolText(record->text);
    if (lParam & 1) {
        AddDisplayLine(ProtocolDisplayLine(record->time, record->kind, text));
        if (!prog_terminating.load() && record->kind == 'e' && !isVisible()) ShowMonitor();
    }
    if (lParam & 2) protocol_.Write(ProtocolFileLine(record->time, record->kind, text));
}

void Tfor_main::AddDisplayLine(const std::string& line) {
    const bool scrollStopped = ch_scroll_no->isChecked();
    int selected = DISPLAY->currentIndex().isValid() ? DISPLAY->currentIndex().row() : -1;
    DISPLAY->setUpdatesEnabled(false);
    lines_->Append(Qs(line));
    if (!scrollStopped && lines_->Count() > kProtocolKeptLines) {
        lines_->RemoveFirst();
        selected = std::max(0, selected - 1);
    }
    const int target = scrollStopped ? selected : lines_->Count() - 1;
    if (target >= 0) {
        const QModelIndex index = lines_->index(target);
        DISPLAY->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        if (!scrollStopped) DISPLAY->scrollTo(index);
    }
    DISPLAY->setUpdatesEnabled(true);
}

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

bool Tfor_main::wait_with_prompt(const std::string& prompt, std::int32_t timeoutMs,
                                 const std::atomic<std::int32_t>& value, std::int32_t low, std::int32_t high) {
    const auto inRange = [&] {
        const std::int32_t v = value.load();
        return v >= low && v <= high;
    };
    if (inRange()) return true;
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
        if (waited > timeoutMs) break;
        if (waited >= kPanelAfterMs) {
            ShowConnectPanel(prompt, FormatDateTime("n \"мин.\" ss \"сек.\"", waited / 86400000.0));
            shown = true;
        }
        clock.PumpUntil(clock.Now() + kWaitRound, inRange);
        if (inRange() || (shown && stopRequested_) || ApplicationTerminated()) break;
        const Tclient_full_description* session = ClientSession();
        if (session && session->link() && session->link()->get_error_code() != 0) break;
    }
    if (shown) HideConnectPanel();
    return inRange();
}
