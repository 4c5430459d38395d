/*
 * Runs the main window's commands and messages apart from the widget that shows them. User
 * commands come in as QActions and either run a method here or a hook filled by the part that owns
 * the window; posted messages and timers come in through HandleMessage. The application state
 * drives the rest: SetAppState opens or locks the tables, and the connect and disconnect commands
 * check it before acting. The constructor publishes the object to the session and the destructor
 * withdraws it. The form is attached later through SetForm, and much of the code also works
 * without one.
 */
#include "shell/main/TorgMainForm.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QWidget>

#include <string_view>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxFiles.h"
#include "platform/AppMessages.h"
#include "platform/TextCodec.h"
#include "session/client/TApServerList.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/T_tuz_shi_user.h"
#include "crypto/autorize_tarvo.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/MainTorgClientWindows.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/CompilerDirsForm.h"
#include "shell/main/ServerTimeSync.h"
#include "shell/monitor/SysMonitor.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/client_main.h"
#include "shell/settings/ProgramDoc.h"
#include "net/TDataTCP.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/HelpLinks.h"
#include "ui/controls/SignKeyCheck.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxVCL.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/grid/FormsDataSets.h"
#include "ui/layout/TCInformer.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// Set by the constructor and cleared by the destructor; for_TorgClient_main() answers null outside
// that span.
Tfor_TorgClient_main* gMainForm = nullptr;

// One command. The name is the key for TMainActionList::Action, and an empty shortcut sets none.
// Either of caption and hint may be empty and the other then stands for both; acCompiler has
// neither and so carries no text.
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

// The rights of the client-account action follow the tables' state, as the accounts' subsystem
// answers them.
void AccDepoUpdateAccess(TMainActionList& actions) {
    // Without the hook the action keeps the state it had.
    if (const auto& access = MainWindowHooks().AccDepoAccess) actions.Action("acAccDepo")->setEnabled(access());
}

const char* const kEventCaption = " Сообщение о событии";

// The command of a trading window: runs the hook of the part that owns the window.
void Connect(const TMainActionList& list, const char* name, std::function<void()> run) {
    // The name must be one from kActions: for an unknown one Action() answers null and the command
    // stays unconnected.
    QObject::connect(list.Action(name), &QAction::triggered, [run = std::move(run)] { run(); });
}

}  // namespace

// Builds the actions as children of owner_, which keeps and later frees them. The handlers capture
// this, so the list must stay at its address while its actions live.
TMainActionList::TMainActionList() : owner_(new QObject) {
    for (const TActionRow& row : kActions) {
        auto* action = new QAction(owner_);
        action->setObjectName(QString::fromLatin1(row.name));
        const QString hint = QString::fromUtf8(row.hint);
        action->setText(*row.caption ? QString::fromUtf8(row.caption) : hint);
        action->setToolTip(hint.isEmpty() ? action->text() : hint);
        if (*row.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        // Connected before the command's own handler: the action is the last one while it runs.
        if (std::string_view(row.name) != "ExtendMenu")
            QObject::connect(action, &QAction::triggered, [this, action] { LastAction = action; });
    }
}

// Deleting the owner deletes its child actions and their connections with them.
TMainActionList::~TMainActionList() { delete owner_; }

// Answers null when no action has that name.
QAction* TMainActionList::Action(const std::string& name) const {
    return owner_->findChild<QAction*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly);
}

QList<QAction*> TMainActionList::Actions() const {
    return owner_->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
}

// Runs a command from code without changing what the user's repeat command will run: the trigger
// records the action as last, and the earlier value is put back afterwards. If SdelsList was last
// and the sync timer runs acServerTimeSynch through here, ExtendMenu still repeats SdelsList.
void TMainActionList::OnExecute(QAction* action) {
    if (action == nullptr || !action->isEnabled()) return;
    QAction* const last = LastAction;
    action->trigger();
    LastAction = last;
}

Tfor_TorgClient_main* for_TorgClient_main() { return gMainForm; }

// Builds the non-visual main window. The global pointers are set as soon as the message handle
// exists, so the steps after them can already reach this object; the commands are connected near
// the end.
Tfor_TorgClient_main::Tfor_TorgClient_main() : InstName("Inst0001") {
    // A new main window starts from scratch: the start and close of an earlier one are over.
    ResetTorgMainFormData();
    SetAppState("CreatingApp");
    panels_[0] = "Wait";
    std::string date;
    std::string version;
    std::string comments;
    GetAppVersionInfo(date, version, comments);
    panels_[3] = " Ver. " + version;
    CreateHandle();
    gMainForm = this;
    set_torg_client_main(this);
    SetMainWindowState(this);
    // The source reads TorgSystem at each call, so a later change of system is seen without
    // setting it again.
    set_cur_torg_system_source([this] { return TorgSystem; });
    UnlockDataControls();
    windows_ = std::make_unique<TMainTorgClientWindows>();
    set_torg_client_windows(windows_.get());
    MainActionList.Action("SysMonitor")->setCheckable(true);
    for (const char* name : {"acVBSdelList", "acVBSdelReport", "acVBSdelEdit"}) {
        MainActionList.Action(name)->setVisible(true);
        MainActionList.Action(name)->setEnabled(true);
    }
    ConnectActions();
    SetSignKeyOptionsAction(MainActionList.Action("Options"));
}

// Binds the commands to their handlers. Hooks are captured by reference or by address and not
// copied, so a part that fills or empties its hook after this point is still followed by the
// action.
void Tfor_TorgClient_main::ConnectActions() {
    const TMainActionList& list = MainActionList;
    TMainWindowHooks& hooks = MainWindowHooks();
    Connect(list, "Connect", [this] { ConnectExecute(); });
    Connect(list, "Disconnect",
            [this] { DisconnectExecute(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)); });
    Connect(list, "SysMonitor", [this] { SysMonitorExecute(true); });
    Connect(list, "Options", [this] { ShowTorgClientParams(*this); });
    Connect(list, "TheEnd", [this] {
        CloseViewersAndSaveBar();
        // Posted and not called, so the command's handler has returned before the close begins.
        PostMessage(Handle(), WM_CLOSE, 0, 0);
    });
    Connect(list, "ExtendMenu", [this] {
        // Run through OnExecute, which keeps LastAction, so the same command can be repeated again
        // and again.
        QAction* last = MainActionList.LastAction;
        if (last != nullptr && last != MainActionList.Action("ExtendMenu")) MainActionList.OnExecute(last);
    });
    Connect(list, "MessagesPanel", [&hooks] {
        // With no MessagesVisible hook the panel counts as hidden and the command tries to open
        // it.
        if (hooks.MessagesVisible && hooks.MessagesVisible()) {
            RunHook(hooks.CloseMessages);
        } else {
            RunHook(hooks.OpenMessages);
        }
        ProcessMessagesLogged();
    });
    Connect(list, "acEnableDSControls", [this] { UnlockDataControls(); });
    Connect(list, "acServerTimeSynch", [] { ServerTimeSynchronization(); });
    Connect(list, "acGetApServers", [] {
        std::string text;
        ApServerListText(text);
        WriteLog(1, 1, "Список доступных серверов:\u00a0\u00a0" + text);
    });
    Connect(list, "Who_I_am", [this] {
        ShowMessageAndLog(ClientDescription(), "Сведения о клиенте", MB_ICONINFORMATION | MB_TOPMOST, true);
    });
    Connect(list, "DebugC", [] {
        if (TTorgDataModule* module = torg_data_module()) module->DebugDump("DIBCM", "Ctrl + Shift + F12");
    });
    Connect(list, "acCompiler", [] { ShowCompilerDirs(); });
    Connect(list, "acManual", [] { ShowProgramDoc(); });
    Connect(list, "acHomePage", [] { OpenHomePage(); });
    Connect(list, "acTerminalPage", [] { OpenInstallerPage(); });
    // TraderNumber is read when the command runs, not when it is connected.
    Connect(list, "acAccTrader", [this, &hooks] { RunHook(hooks.ShowAccTrader, TraderNumber); });
    Connect(list, "acVBSdelEdit", [&hooks] { RunHook(hooks.ShowVBSdelEdit, 'i'); });
    // Commands that do nothing but run a hook without arguments. The array is local, but the
    // pointers in it lead to the shared hooks, which outlast this call.
    const std::pair<const char*, std::function<void()>*> windows[] = {
        {"ShareList", &hooks.ShowShareList},
        {"ZavsList", &hooks.ShowZavList},
        {"SdelsList", &hooks.ShowSdelsList},
        {"acExport", &hooks.ExpTablesShow},
        {"PozList", &hooks.ShowPozList},
        {"acWebNews", &hooks.ShowWebNews},
        {"acTorgTables", &hooks.ShowTorgTables},
        {"AdmTraders", &hooks.ShowAdmClients},
        {"AdmTraderLimits", &hooks.ShowAdmLimits},
        {"acAcc", &hooks.ShowAccList},
        {"acAccDepo", &hooks.ShowAccDepo},
        {"acVBSdelList", &hooks.ShowVBSdelList},
        {"acVBSdelReport", &hooks.ShowVBSdelReport},
        {"acBaseShareList", &hooks.ShowBaseShareList},
        {"acShareObjects", &hooks.ShowShareObjects},
        {"acZavT", &hooks.ShowZavTMain},
    };
    // A plain pointer to capture: clang takes no structured binding into a lambda.
    for (const auto& window : windows) {
        std::function<void()>* hook = window.second;
        Connect(list, window.first, [hook] { RunHook(*hook); });
    }
}

// Withdraws what the constructor published. This body runs before the members are destroyed, so
// the session loses its pointer to windows_ and the key check its Options action while both still
// exist.
Tfor_TorgClient_main::~Tfor_TorgClient_main() {
    KillTimer(Handle(), kServerSyncTimerId);
    SetSignKeyOptionsAction(nullptr);
    set_torg_client_windows(nullptr);
    set_cur_torg_system_source(nullptr);
    SetMainWindowState(nullptr);
    set_torg_client_main(nullptr);
    gMainForm = nullptr;
}

// Two states move the tables: Working_Disc marks them as not ready and Working_Init_Done as ready.
// Other states leave that flag alone, and setting the current state again does nothing.
void Tfor_TorgClient_main::SetAppState(const std::string& state) {
    if (state == AppState_) return;
    AppState_ = state;
    if (SameText(state, "Working_Disc")) {
        SetTablesInitDone(false);
    } else if (SameText(state, "Working_Init_Done")) {
        SetTablesInitDone(true);
    }
}

bool Tfor_TorgClient_main::AfterConnectDone() const { return ::AfterConnectDone(); }

// Acts on a change only, so init_count grows once per passage from not ready to ready and a
// repeated call neither closes nor reopens the data sets.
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
    // Last, because the hook's answer follows the tables' state, which the lock or unlock above
    // has just changed.
    AccDepoUpdateAccess(MainActionList);
}

// The unlock command is enabled here and disabled again by UnlockDataControls. A user who unlocks
// by hand changes the data sets but not TablesInitDone_.
void Tfor_TorgClient_main::LockDataControls() {
    FormsDataSetsClose(false);
    MainActionList.Action("acEnableDSControls")->setEnabled(true);
}

void Tfor_TorgClient_main::UnlockDataControls() {
    FormsDataSetsOpen(false);
    MainActionList.Action("acEnableDSControls")->setEnabled(false);
}

// A form that does not implement TMainFormView leaves view_ null: panel texts are then still
// stored, but nothing is repainted. Passing null detaches both.
void Tfor_TorgClient_main::SetForm(QWidget* form) {
    form_ = form;
    view_ = dynamic_cast<TMainFormView*>(form);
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
    // The caption is kept even without a form; RegisterMainForm calls this again once there is
    // one.
    Caption_ = "ТоргСист: " + cur_torg_system_get();
    if (form_ != nullptr) form_->setWindowTitle(QString::fromStdString(Caption_));
}

void Tfor_TorgClient_main::WaitForConnect() { ::WaitForConnect(*this); }

// Rebuilds the list of tables from the client's kind and rights, then takes the trading system's
// price settings and the currency rates. The list is assigned afresh, so a second call adds no
// duplicates. An inform client without admin rights gets four tables, a full one without them
// twelve.
void Tfor_TorgClient_main::BuildTraderTables() {
    TraderTables = {"tor_tab_share", "tor_tab_sharev", "tor_tab_brocer_list"};
    if (!::IsInformMode())
        TraderTables.insert(TraderTables.end(),
                            {"tor_tab_zav", "tor_tab_sdel", "dep_tab_client_br", "tor_tab_mpoz", "tor_tab_spoz",
                             "tor_tab_prava_mm", "tor_tab_obuz", "tor_tab_zavaddr"});
    EnableActionsByRights(*this);
    // By the rights themselves: an action also waits for its window to be built.
    if (::IsAdminMoney()) TraderTables.push_back("tor_tab_mpoz_client");
    if (::IsAdminClient()) TraderTables.insert(TraderTables.end(), {"tor_tab_trader_br", "tor_tab_trader_client"});
    TraderTables.push_back(TorgClientParams.cotirbestitogonly ? "tor_tab_cotir_best" : "tor_tab_cotir");
    std::string code;
    TApserv_internal_data_item* torg = nullptr;
    GetMainTorgSystem(code, torg);
    // With no trading system found, the user and the session keep their earlier values.
    if (torg != nullptr) {
        if (T_tuz_shi_user* user = shi_user_get()) {
            user->cen = torg->cen;
            user->cen_sdel = torg->cen_sdel;
            user->cen_sbor = torg->cen_sbor;
        }
        TTorgSessionValues& values = TorgSessionValues();
        values.SetCen(torg->cen);
        values.cen_sdel = torg->cen_sdel;
        values.cen_sbor = torg->cen_sbor;
        values.BASE_VALUT = torg->BASE_VALUT;
    }
    // Must come after BASE_VALUT is set above, as the base currency's rate is looked up by it.
    TakeCurrencyRates();
}

void Tfor_TorgClient_main::TakeCurrencyRates() {
    TTorgSessionValues& values = TorgSessionValues();
    std::string code;
    GetValutCurs(TorgClientParams.moneyuevalut, 0, code, values.ue_curs);
    GetValutCursEx(values.BASE_VALUT, 0, values.base_curs);
}

// Unchecking by code does not emit triggered, so the monitor command is not run by this.
void Tfor_TorgClient_main::ReleaseSysMonitorButton() { MainActionList.Action("SysMonitor")->setChecked(false); }

// The mask keeps the index within 0 to 3: panel 5 reads panel 1.
std::string Tfor_TorgClient_main::StatusPanelText(int panel) const { return panels_[panel & 3]; }

void Tfor_TorgClient_main::SetStatusPanelText(int panel, const std::string& text) {
    std::string& shown = panels_[panel & 3];
    // An unchanged text ends here, which spares the view a repaint.
    if (shown == text) return;
    shown = text;
    if (view_ != nullptr) view_->StatusPanelChanged(panel & 3);
}

// The status bars are drawn by the window of panels; without it there is nothing to repaint.
void Tfor_TorgClient_main::InvalidateStatusBar() {
    if (view_ != nullptr) view_->RepaintStatusBars();
}

void Tfor_TorgClient_main::ClearStatusBarCountdown() {
    if (view_ != nullptr) view_->ClearCountdown();
}

void Tfor_TorgClient_main::GetMainTorgSystem(std::string& brocer, std::int32_t& trader) const {
    brocer = BrokerName;
    trader = TraderNumber;
}

// The item can be null when the code is not found, so callers test it, as BuildTraderTables does.
void Tfor_TorgClient_main::GetMainTorgSystem(std::string& code, TApserv_internal_data_item*& item) const {
    code = TorgSystem;
    item = get_torg(code);
}

bool Tfor_TorgClient_main::IsInformMode() const { return ::IsInformMode(); }

std::string Tfor_TorgClient_main::GetCurTorgVyzel() const { return ::GetCurTorgVyzel(); }

double Tfor_TorgClient_main::PriceMultiplier() const { return cen_value(); }

bool Tfor_TorgClient_main::basdelsexp() const { return TorgClientParams.basdelsexp; }

std::int32_t Tfor_TorgClient_main::cashwriteperiod() const { return TorgClientParams.cashwriteperiod; }

// Connects from the two states that have no link, before the first connection and after a
// disconnect. The order is host check, local store, connection, then the wait; a failure is logged
// and a standard exception goes no further than this method.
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
            // A store that is ready has its tables reset; in any other state it goes through
            // xran_clear instead. Both come before the connection is opened.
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
            // A failed first connection brings up the monitor; a failed reconnection from
            // Working_Disc is just logged.
            if (AppState_ == "Before_Connect") SysMonitorExecute(false);
        }
    } catch (const std::exception&) {
        WriteLog(1, 1, "ConnectExecute except\r\n" + ClientDescription(), "error");
    }
}

void Tfor_TorgClient_main::DisconnectExecute(bool ctrlHeld) {
    // Set before the link is broken, so the choice of restart is known by the time cl_disconnect
    // runs.
    restart_soft = !ctrlHeld;
    if (MainActionList.Action("Disconnect")->isEnabled()) DisconnectWithRestart(ctrlHeld);
}

// Asks, closes the windows that depend on the link and disconnects. It acts only in the two states
// that have a connection.
void Tfor_TorgClient_main::DisconnectWithRestart(bool hard) {
    if (AppState_ != "Working_Conn" && AppState_ != "Working_Init_Done") return;
    try {
        QAction* action = MainActionList.Action("Disconnect");
        // The action's data is a one-time pass: a nonzero value set before the trigger skips the
        // question, and the reset to 0 makes the next disconnect ask again.
        const bool asked = action->data().toInt() == 0;
        action->setData(0);
        if (asked &&
            MessageDlgQuiet(std::string("Разорвать соединение ?\r\n") + (hard ? "Жёсткий рестарт" : "Мягкий рестарт"),
                            "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
            return;
        // Closed after the user's yes and before the link goes, so a refusal leaves these windows
        // open.
        CloseFormsOfClass("Tfor_ZavForm1");
        CloseFormsOfClass("TShareCotirsForm");
        cl_disconnect(false);
    } catch (const std::exception& e) {
        LogException("TorgMainForm.Tfor_TorgClient_main.DisconnectExecute", e, true);
        Beep(1000, 300);
    }
}

// The action's data tells whether the monitor was asked for before. The first command shows it and
// sets the data to 1, later ones toggle it. With bySender false it is shown and not toggled, so a
// call from code cannot hide a monitor already open.
void Tfor_TorgClient_main::SysMonitorExecute(bool bySender) {
    QAction* action = MainActionList.Action("SysMonitor");
    if (!action->isEnabled()) return;
    TSysMonitor* monitor = SysMonitor();
    if (bySender && action->data().toInt() != 0) {
        if (monitor != nullptr && monitor->MonitorVisible()) {
            monitor->HideMonitor();
        } else if (monitor != nullptr) {
            monitor->ShowMonitor();
        }
    } else {
        action->setData(1);
        if (monitor != nullptr) monitor->ShowMonitor();
    }
    // A click flips a checkable action by itself; this sets the mark to what is really shown, and
    // clears it when there is no monitor.
    action->setChecked(monitor != nullptr && monitor->MonitorVisible());
}

void Tfor_TorgClient_main::CloseViewersAndSaveBar() {
    CloseFormsOfClass("Tfor_v_table1");
    CloseFormsOfClass("Tfor_DB_view");
    RunHook(MainWindowHooks().SaveCoolBarLayout);
}

// Warns when orders cannot be signed: no key chosen gives page -1, an empty password or a failed
// trial signature gives page -3. Inform clients are not asked. On OK the options open at that
// page.
void Tfor_TorgClient_main::WMCheckSignKey() {
    if (::IsInformMode()) return;
    std::string text;
    int page = 0;
    const std::string keyId = zavdsignkeyident_get();
    if (keyId.empty()) {
        text = "Не установлен ключ ЭЦП.\r\n";
        page = -1;
    } else {
        Tautorize_tarvo_xran* store = autorize_tarvo();
        // With no store or another status the password cannot be tried, so the check ends without
        // a warning.
        if (store == nullptr || store->status() != '1') return;
        const std::string password = store->Password();
        if (!password.empty() && !store->SignString(password, keyId).empty()) return;
        text = "Введён неправильный пароль шифрования.\r\n";
        page = -3;
    }
    text +=
        "Некоторые операции (напр. операции с заявками) будут недоступны.\r\n\r\n"
        "OK\t\t- открыть окно настроек и установить ключ ЭЦП\r\n"
        "ОТМЕНА\t- продолжить работу";
    if (MessageDlgQuiet(text, kEventCaption, TMsgDlgType::mtWarning, mbOK | mbCancel, 0) != mrOk) return;
    QAction* options = MainActionList.Action("Options");
    // The page travels to the options command in the action's data. A 1 found there afterwards
    // asks for a new check.
    options->setData(page);
    MainActionList.OnExecute(options);
    // Posted, so the new check begins after this handler has returned and the data is back at 0.
    if (options->data().toInt() == 1) PostMessage(Handle(), WM_APP_CHECK_SIGN_KEY, 0, 0);
    options->setData(0);
}

// Takes a close request from a message or the system menu. Requests are counted in close_count and
// those let through in close_runs; one that arrives while another is being handled, or after the
// application has closed, goes no further.
void Tfor_TorgClient_main::WMClose() {
    close_requested = true;
    ++close_count;
    if (close_handling.load() || CloseApplicationDone()) return;
    close_handling = true;
    ++close_runs;
    // Clears the flag on any way out, an exception included; left set, it would block later close
    // requests.
    struct Release {
        ~Release() { close_handling = false; }
    } release;
    // With a form, closing goes through the widget; without one, the question and the shutdown are
    // called directly.
    if (form_ != nullptr) {
        form_->close();
    } else if (CloseQueryApplication(*this)) {
        CloseApplication(*this);
    }
}

// Sets up the periodic clock sync for the current trading system, then builds the panels and
// restores the layout. A failure in these steps is logged and the publishing message is still
// posted.
void Tfor_TorgClient_main::WMInitTimeSync() {
    try {
        const std::int32_t minutes = torg_cs_sync_period(cur_torg_system_get());
        KillTimer(Handle(), kServerSyncTimerId);
        // Zero also tells ServerSyncTimerProc not to set the timer again, so a system without a
        // period stays without syncs.
        serverSyncMs_ = 0;
        if (minutes > 0) {
            // The period is in minutes: 5 gives 300000 ms.
            serverSyncMs_ = static_cast<unsigned>(minutes) * 60000u;
            SetTimer(Handle(), kServerSyncTimerId, serverSyncMs_);
        }
        TMainWindowHooks& hooks = MainWindowHooks();
        // The panels are created before the layout is restored and refreshed after it.
        RunHook(hooks.CreateAucsPanels);
        RunHook(hooks.RestoreClientLayout);
        RunHook(hooks.RefreshAucsPanels);
    } catch (const std::exception& e) {
        LogException("TorgMainForm.Tfor_TorgClient_main.WMInitTimeSync", e, true);
    }
    PostMessage(Handle(), WM_APP_INIT_PUBLISH, 0, 0);
}

// The timer is off while the sync runs, so a tick cannot start a second one inside it. The next
// interval counts from the end of this one, also after an exception. With the action disabled the
// sync is skipped but the timer goes on.
void Tfor_TorgClient_main::ServerSyncTimerProc() {
    KillTimer(Handle(), kServerSyncTimerId);
    try {
        MainActionList.OnExecute(MainActionList.Action("acServerTimeSynch"));
    } catch (const std::exception& e) {
        LogException("TorgMainForm.Tfor_TorgClient_main.ServerSyncTimerProc", e, true);
    }
    if (serverSyncMs_ != 0) SetTimer(Handle(), kServerSyncTimerId, serverSyncMs_);
}

// Text for the client information box and for the connection errors in the log. The broker line
// and the trading system's block are left out while they are unknown, so it can be called before a
// connection.
std::string Tfor_TorgClient_main::ClientDescription() const {
    std::string text;
    if (!BrokerName.empty()) text += BrokerName + " - " + std::to_string(TraderNumber) + " \r\n";
    TApserv_internal_data* model = apserv_internal_data();
    if (TApserv_internal_data_item* torg = model != nullptr ? model->Current() : nullptr) {
        std::string brocerName;
        torg->get_brocer_name(brocerName);
        text += "brocer = " + brocerName + "\r\n";
        text += "vyzel = " + torg->vyzel + "; name = " + torg->name + "\r\n";
        text += "adm_client, adm_money, mon_client = [" + torg->admin_client + ", " + torg->admin_money + ", " +
                torg->mon_client + "]\r\n";
        text += torg->s_inform ? "информ. клиент\r\n" : "полный клиент\r\n";
        if (torg->vb_sdel) text += "ВБС клиент\r\n";
        if (torg->t_object) text += "объект. клиент\r\n";
    }
    text += "торг.сист = " + cur_torg_system_get() + "; prog.state = " + AppState_ + "\r\n\r\n";
    std::string date;
    std::string version;
    std::string comments;
    GetAppVersionInfo(date, version, comments);
    text += "Версия: " + version + " от " + date + " *InMain*\r\n" + comments;
    return text;
}

// Does nothing without a form, unlike WMClose, which can then shut the application down itself.
void Tfor_TorgClient_main::CloseMainWindow() {
    if (form_ != nullptr) form_->close();
}

void Tfor_TorgClient_main::WMAppHoltTE() {
    WriteLog(1, 1, "WMAppHoltTE");
    // Goes through OnExecute, so a disabled exit command ignores the request.
    MainActionList.OnExecute(MainActionList.Action("TheEnd"));
}

void Tfor_TorgClient_main::WMStartDone() { StartDoneArrived(*this); }

void Tfor_TorgClient_main::WMTorgSystemsReady() { TorgSystemsArrived(*this); }

void Tfor_TorgClient_main::WMInitFinish() { InitFinish(*this); }

void Tfor_TorgClient_main::WMRefreshViews() { RedrawTradingWindows(); }

// A delay of 0 has the next disconnect worked out from the settings just saved.
void Tfor_TorgClient_main::WMParamsSaved() { ScheduleAutoDisconnect(Handle(), 0); }

void Tfor_TorgClient_main::WMInitPublish() {
    if (TSysMonitor* monitor = SysMonitor()) PostMessage(monitor->MonitorHandle(), WM_APP_PUBLISH_TABLES, 0, 0);
}

void Tfor_TorgClient_main::WMApplyFormSettings() { SetMainCaption(); }

void Tfor_TorgClient_main::WMStatusRepaint() { InvalidateStatusBar(); }

// Does what the exit command does, but calls WMClose at once instead of posting WM_CLOSE. Other
// system commands are ignored.
void Tfor_TorgClient_main::WMSysCommand(WParam command) {
    if (command != SC_CLOSE) return;
    CloseViewersAndSaveBar();
    WMClose();
}

// Hands the message to its method and answers 0 for known and unknown ones alike.
LResult Tfor_TorgClient_main::HandleMessage(MessageId msg, WParam wParam, LParam) {
    switch (msg) {
        case WM_APP_HOLT_TE: WMAppHoltTE(); break;
        case WM_APP_START_DONE: WMStartDone(); break;
        case WM_APP_TORG_SYSTEMS_READY: WMTorgSystemsReady(); break;
        case WM_APP_INIT_FINISH: WMInitFinish(); break;
        case WM_APP_REFRESH_VIEWS: WMRefreshViews(); break;
        case WM_APP_PARAMS_SAVED: WMParamsSaved(); break;
        case WM_APP_CHECK_SIGN_KEY: WMCheckSignKey(); break;
        case WM_APP_INIT_TIME_SYNC: WMInitTimeSync(); break;
        case WM_APP_INIT_PUBLISH: WMInitPublish(); break;
        case WM_APP_APPLY_FORM_SETTINGS: WMApplyFormSettings(); break;
        case WM_APP_STATUS_REPAINT: WMStatusRepaint(); break;
        case WM_CLOSE: WMClose(); break;
        case WM_SYSCOMMAND: WMSysCommand(wParam); break;
        case WM_TIMER:
            // Both timers of this window arrive as WM_TIMER and are told apart by their id;
            // another id is ignored.
            if (wParam == kAutoDisconnectTimerId) AutoDisconnectStep(Handle());
            if (wParam == kServerSyncTimerId) ServerSyncTimerProc();
            break;
        default: break;
    }
    return 0;
}
