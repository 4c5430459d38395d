#include "shell/main/TorgMainForm.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QWidget>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxFiles.h"
#include "platform/AppMessages.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/ServerTimeSync.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/client_main.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxVCL.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/grid/FormsDataSets.h"
#include "ui/layout/TCInformer.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

Tfor_TorgClient_main* gMainForm = nullptr;

struct TActionRow {
    const char* name;
    const char* caption;  // empty: the hint is the caption
    const char* hint;
    const char* shortcut;
};

// The commands in the order of the tool bars and menus that carry them.
constexpr TActionRow kActions[] = {
    {"ShareList", "", "Торговые инструменты", "Ctrl+F"},
    {"ZavsList", "", "Заявки", "Ctrl+Z"},
    {"SdelsList", "", "Сделки", "Ctrl+S"},
    {"acExport", "", "Экспорт таблиц", "Ctrl+E"},
    {"ExtendMenu", "", "Дополн.команды / Последн.команда", "Ctrl+M"},
    {"Options", "", "Параметры и установки", "Ctrl+O"},
    {"Connect", "", "Установить соединение", ""},
    {"Disconnect", "", "Разорвать соединение", ""},
    {"SysMonitor", "", "Монитор активности", "Ctrl+Shift+M"},
    {"acHelp", "Справка", "Справка", "F1"},
    {"TheEnd", "", "Завершение работы", ""},
    {"PozList", "Позиции (деньги, товары)", "", "Ctrl+P"},
    {"acInformator", "Информатор", "", ""},
    {"acWebNews", "Новости...", "", "Ctrl+N"},
    {"acTorgTables", "Таблицы...", "", "Ctrl+T"},
    {"MessagesPanel", "Вкл / Выкл окно сообщений", "", "Ctrl+I"},
    {"AdmTraders", "Адм. упр. трейдерами", "", ""},
    {"AdmTraderLimits", "Адм. упр. лимитами трейдеров", "", ""},
    {"acAcc", "Клиринговые счета", "", ""},
    {"acAccDepo", "Соответствие клиентов и клиринговых счетов", "", ""},
    {"acAccTrader", "Доступ трейдеров к клир. счетам", "", ""},
    {"acVBSdelList", "Внебиржевые сделки. Список", "", ""},
    {"acVBSdelReport", "Внебиржевые сделки. Уведомления", "", ""},
    {"acVBSdelEdit", "Новая внебиржевая сделка", "", ""},
    {"acBaseShareList", "Базовые товары", "", ""},
    {"acShareObjects", "Торговые объекты", "", ""},
    {"acEnableDSControls", "Разблокировать таблицы", "", ""},
    {"acServerTimeSynch", "Синхронизировать время с сервером", "", ""},
    {"acGetApServers", "Получить список доступных серверов", "", ""},
    {"Who_I_am", "О клиенте ...", "", "Ctrl+Shift+W"},
    {"acManual", "Описание программы...", "", ""},
    {"acHomePage", "WOX Home Page...", "WOX Home Page", ""},
    {"acTerminalPage", "WOX Terminal Page...", "WOX Terminal Page", ""},
    {"acZavT", "Шаблоны заявок", "", ""},
    {"DebugC", "DebugC", "", "Ctrl+Shift+F12"},
    {"acCompiler", "", "", "Ctrl+F10"},
};

// The rights of the client-account action follow the tables' state; the windows of client
// accounts come with the accounts' subsystem, which fills this in.
void AccDepoUpdateAccess() {}

}  // namespace

TMainActionList::TMainActionList() : owner_(new QObject) {
    for (const TActionRow& row : kActions) {
        auto* action = new QAction(owner_);
        action->setObjectName(QString::fromLatin1(row.name));
        const QString hint = QString::fromUtf8(row.hint);
        action->setText(*row.caption ? QString::fromUtf8(row.caption) : hint);
        action->setToolTip(hint.isEmpty() ? action->text() : hint);
        if (*row.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
    }
}

TMainActionList::~TMainActionList() { delete owner_; }

QAction* TMainActionList::Action(const std::string& name) const {
    return owner_->findChild<QAction*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly);
}

void TMainActionList::OnExecute(QAction* action) {
    if (action == nullptr || !action->isEnabled()) return;
    if (action->objectName() != QLatin1String("ExtendMenu")) LastAction = action;
    action->trigger();
}

Tfor_TorgClient_main* for_TorgClient_main() { return gMainForm; }

Tfor_TorgClient_main::Tfor_TorgClient_main() : InstName("Inst0001") {
    SetAppState("CreatingApp");
    panels_[0] = "Wait";
    CreateHandle();
    gMainForm = this;
    set_torg_client_main(this);
    SetMainWindowState(this);
    set_cur_torg_system_source([this] { return TorgSystem; });
    UnlockDataControls();
    QObject::connect(MainActionList.Action("Connect"), &QAction::triggered, [this] { ConnectExecute(); });
    QObject::connect(MainActionList.Action("Disconnect"), &QAction::triggered, [this] {
        DisconnectExecute(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
    });
}

Tfor_TorgClient_main::~Tfor_TorgClient_main() {
    set_cur_torg_system_source(nullptr);
    SetMainWindowState(nullptr);
    set_torg_client_main(nullptr);
    gMainForm = nullptr;
}

void Tfor_TorgClient_main::SetAppState(const std::string& state) {
    if (state == AppState_) return;
    AppState_ = state;
    if (SameText(state, "Working_Disc")) {
        SetTablesInitDone(false);
    } else if (SameText(state, "Working_Init_Done")) {
        SetTablesInitDone(true);
    }
}

void Tfor_TorgClient_main::SetTablesInitDone(bool done) {
    if (done == TablesInitDone_) return;
    TablesInitDone_ = done;
    if (done) ++init_count;
    InvalidateStatusBar();
    InformTablesState(done ? 1 : 0);
    if (done) {
        UnlockDataControls();
    } else {
        LockDataControls();
    }
    AccDepoUpdateAccess();
}

void Tfor_TorgClient_main::LockDataControls() {
    FormsDataSetsClose(false);
    MainActionList.Action("acEnableDSControls")->setEnabled(true);
}

void Tfor_TorgClient_main::UnlockDataControls() {
    FormsDataSetsOpen(false);
    MainActionList.Action("acEnableDSControls")->setEnabled(false);
}

void Tfor_TorgClient_main::RegisterMainForm() {
    if (form_ == nullptr) return;
    RegActiveForm(form_, InstName);
    SetMainCaption();
}

void Tfor_TorgClient_main::UnregisterMainForm() {
    if (form_ != nullptr) UnregActiveForm(form_);
}

void Tfor_TorgClient_main::SetMainCaption() {
    Caption_ = "ТоргСист: " + cur_torg_system_get();
    if (form_ != nullptr) form_->setWindowTitle(QString::fromStdString(Caption_));
}

void Tfor_TorgClient_main::WaitForConnect() { ::WaitForConnect(*this); }

void Tfor_TorgClient_main::BuildTraderTables() {
    TraderTables = {"tor_tab_share", "tor_tab_sharev", "tor_tab_brocer_list"};
    if (!::IsInformMode())
        TraderTables.insert(TraderTables.end(),
                            {"tor_tab_zav", "tor_tab_sdel", "dep_tab_client_br", "tor_tab_mpoz", "tor_tab_spoz",
                             "tor_tab_prava_mm", "tor_tab_obuz", "tor_tab_zavaddr"});
    EnableActionsByRights(*this);
    if (MainActionList.Action("AdmTraderLimits")->isEnabled()) TraderTables.push_back("tor_tab_mpoz_client");
    if (MainActionList.Action("AdmTraders")->isEnabled())
        TraderTables.insert(TraderTables.end(), {"tor_tab_trader_br", "tor_tab_trader_client"});
    TraderTables.push_back(TorgClientParams.cotirbestitogonly ? "tor_tab_cotir_best" : "tor_tab_cotir");
}

void Tfor_TorgClient_main::ReleaseSysMonitorButton() { MainActionList.Action("SysMonitor")->setChecked(false); }

std::string Tfor_TorgClient_main::StatusPanelText(int panel) const { return panels_[panel & 3]; }

void Tfor_TorgClient_main::SetStatusPanelText(int panel, const std::string& text) { panels_[panel & 3] = text; }

// The status bars are drawn by the window of panels; without it there is nothing to repaint.
void Tfor_TorgClient_main::InvalidateStatusBar() {}
void Tfor_TorgClient_main::ClearStatusBarCountdown() {}

void Tfor_TorgClient_main::GetMainTorgSystem(std::string& brocer, std::int32_t& trader) const {
    brocer = BrokerName;
    trader = TraderNumber;
}

bool Tfor_TorgClient_main::IsInformMode() const { return ::IsInformMode(); }

std::string Tfor_TorgClient_main::GetCurTorgVyzel() const { return ::GetCurTorgVyzel(); }

bool Tfor_TorgClient_main::basdelsexp() const { return TorgClientParams.basdelsexp; }

std::int32_t Tfor_TorgClient_main::cashwriteperiod() const { return TorgClientParams.cashwriteperiod; }

void Tfor_TorgClient_main::ConnectExecute() {
    if (!MainActionList.Action("Connect")->isEnabled()) return;
    if (AppState_ != "Before_Connect" && AppState_ != "Working_Disc") return;
    std::string host;
    Tclient_full_description* session = ClientSession();
    if (session != nullptr && session->user() != nullptr) shi_user_server_host(*session->user(), host);
    if (host.empty()) {
        ShowMessageAndLog("Не задан app_server_HOST", " Сообщение о событии", MB_ICONWARNING | MB_TOPMOST, true);
        // Connecting to no host from a closing window only fails later and less clearly.
        CloseMainWindow();
        return;
    }
    try {
        if (Ttuz_database_xran* store = tuz_database_xran()) {
            if (store->get_state() == TStoreState::Ready) {
                store->reset_tables();
            } else {
                xran_clear(true);
            }
        }
        if (cl_connect(true)) {
            WaitForConnect();
        } else {
            WriteLog(1, 1, "Ошибка при установлении соединения с сервером\r\n" + ClientDescription(), "error");
        }
    } catch (const std::exception&) {
        WriteLog(1, 1, "ConnectExecute except\r\n" + ClientDescription(), "error");
    }
}

void Tfor_TorgClient_main::DisconnectExecute(bool ctrlHeld) {
    restart_soft = !ctrlHeld;
    if (MainActionList.Action("Disconnect")->isEnabled()) DisconnectWithRestart(ctrlHeld);
}

void Tfor_TorgClient_main::DisconnectWithRestart(bool hard) {
    if (AppState_ != "Working_Conn" && AppState_ != "Working_Init_Done") return;
    try {
        QAction* action = MainActionList.Action("Disconnect");
        const bool asked = action->data().toInt() == 0;
        action->setData(0);
        if (asked &&
            MessageDlgQuiet(std::string("Разорвать соединение ?\r\n") + (hard ? "Жёсткий рестарт" : "Мягкий рестарт"),
                            "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
            return;
        CloseFormsOfClass("Tfor_ZavForm1");
        CloseFormsOfClass("TShareCotirsForm");
        cl_disconnect(false);
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("TorgMainForm.Tfor_TorgClient_main.DisconnectExecute ") + e.what(), "error");
        Beep(1000, 300);
    }
}

std::string Tfor_TorgClient_main::ClientDescription() const {
    std::string text;
    if (!BrokerName.empty()) text += BrokerName + " - " + std::to_string(TraderNumber) + " \r\n";
    text += "торг.сист = " + cur_torg_system_get() + "; prog.state = " + AppState_ + "\r\n\r\n";
    std::string date;
    std::string version;
    std::string comments;
    GetAppVersionInfo(date, version, comments);
    text += "Версия: " + version + " от " + date + " *InMain*\r\n" + comments;
    return text;
}

void Tfor_TorgClient_main::CloseMainWindow() {
    if (form_ != nullptr) form_->close();
}

void Tfor_TorgClient_main::WMAppHoltTE() {
    WriteLog(1, 1, "WMAppHoltTE");
    MainActionList.OnExecute(MainActionList.Action("TheEnd"));
}

LResult Tfor_TorgClient_main::HandleMessage(MessageId msg, WParam wParam, LParam) {
    switch (msg) {
        case WM_APP_HOLT_TE: WMAppHoltTE(); break;
        case WM_APP_START_DONE: StartDoneArrived(*this); break;
        case WM_APP_TORG_SYSTEMS_READY: TorgSystemsArrived(*this); break;
        case WM_APP_INIT_FINISH: InitFinish(*this); break;
        case WM_APP_REFRESH_VIEWS: RedrawTradingWindows(); break;
        case WM_APP_PARAMS_SAVED: ScheduleAutoDisconnect(Handle(), 0); break;
        case WM_TIMER:
            if (wParam == kAutoDisconnectTimerId) AutoDisconnectStep(Handle());
            break;
        default: break;
    }
    return 0;
}
