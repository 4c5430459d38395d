/*
 * Carries the main window through its life: the start, the connect with its wait for tables, a
 * second stage once two messages have come, the preferences dialog and the shutdown.
 * StartApplication runs the Connect action and then judges the outcome by the state it finds, so
 * the AppState strings are the channel between the steps. The second stage needs both the start's
 * own message and the trading systems' message, in either order. File-level flags remember what
 * has arrived and how far the window got, and the shutdown reads them to decide what to save and
 * whether to run at all.
 */
#include "shell/main/TorgMainFormData.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>
#include <tuple>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "foundation/mxHOLT.h"
#include "net/TDataTCP.h"
#include "platform/AppMessages.h"
#include "platform/Ticks.h"
#include "platform/TextCodec.h"
#include "session/client/TApServerList.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/msg_proc.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/ServerTimeSync.h"
#include "shell/main/client_main.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "shell/monitor/SysMonitor.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxVCL.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "ui/controls/CacheClearing.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"

namespace {

// Each flag records one of the two messages; they are cleared together when the pair is complete.
bool gStartDoneArrived = false;
bool gSystemsReadyArrived = false;
// Set on entry to the second stage, before its tables are initialised, so it stays true even when
// that initialisation fails. The shutdown saves the client layout only when it is set.
bool gAfterConnect = false;
bool gCloseDone = false;

const char* const kEventCaption = " Сообщение о событии";

// Both messages have come: the second stage runs once for the pair.
void RunWhenBothArrived(Tfor_TorgClient_main& main) {
    // The messages may come in either order: the first one returns here and the second goes on.
    // The flags drop before the stage starts, so a message handled while the stage is still
    // running counts towards a new pair instead of starting the stage a second time.
    if (!gStartDoneArrived || !gSystemsReadyArrived) return;
    gStartDoneArrived = false;
    gSystemsReadyArrived = false;
    AfterConnectInit(main);
}

void SetEnabled(Tfor_TorgClient_main& main, const char* name, bool on) {
    // Names of windows that come later (ObuzList, the index charts) have no action yet.
    if (QAction* action = main.MainActionList.Action(name)) action->setEnabled(on);
}

// The start's and end's ticks, from which the load time is told.
std::uint32_t gStartTick = 0;
// The logon dialog's host callback is installed for the length of the client's start.
struct HostCallbackInstalled {
    // Tied to a scope so that the callback is removed also when the client's start raises.
    HostCallbackInstalled() { SetLogonDialogHostCallback(LogonDialogHostCallback); }
    ~HostCallbackInstalled() { SetLogonDialogHostCallback(nullptr); }
};

// A step of the shutdown that raised: logged at its place and beeped; the close goes on.
void ShutdownFailed(const char* place, const std::exception& e) {
    LogException(place, e, true);
    Beep(1000, 300);
}

// The offered code equal to text without regard to case.
std::optional<std::string> OfferedSpelling(const std::vector<std::string>& codes, const std::string& text) {
    // Returns the spelling of the list, not that of the text: "abc" against an offered "ABC" gives
    // "ABC". The first match wins, and no match gives an empty optional.
    for (const std::string& code : codes)
        if (SameText(code, text)) return code;
    return std::nullopt;
}

// A stop of the wait: told with the client's description, and the monitor shows the log.
void WaitStopped(Tfor_TorgClient_main& main, const std::string& reason) {
    // Leaves AppState alone. WaitForConnect thus ends in "Wait_Working_Conn" after a stop, which
    // StartApplication reads as a failed start.
    WriteLog(1, 1, reason + "\r\n" + main.ClientDescription(), "error");
    main.SysMonitorExecute(false);
}

// Two names "a" and "b" give "Не загружены таблицы: a, b"; the separator goes before each name but
// the first.
std::string NotLoaded(const std::vector<std::string>& names) {
    std::string text = "Не загружены таблицы: ";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

// The money texts' preferences, compared before and after the dialog.
auto MoneyPreferences() {
    // make_tuple copies the values, so a tuple taken before the dialog keeps the old ones while
    // the dialog changes the global preferences. A preference missing from this tuple would not
    // cause a redraw when it changes.
    const TTorgClientParams& p = TorgClientParams;
    return std::make_tuple(p.brocshareshow, p.shareshowkol, p.shareshowlot, p.moneyshowrub, p.moneyshowusd,
                           p.moneyuevalut, p.summshowlot, p.msummext);
}

// The start reached its end with a current trading system: the window takes its participant
// and trader and comes to the front.
void StartSucceeded(Tfor_TorgClient_main& main, const TApserv_internal_data_item& torg) {
    // The saved bar layout is loaded before the height is read, so that LastBarHeight is the
    // height with that layout applied. Without the height hook the old value stays, and without a
    // form only the fields and the bar are touched.
    main.BrokerName = torg.brocer;
    main.TraderNumber = torg.trader;
    TMainWindowHooks& hooks = MainWindowHooks();
    RunHook(hooks.LoadCoolBarLayout);
    if (hooks.CoolBarHeight) main.LastBarHeight = hooks.CoolBarHeight();
    if (QWidget* form = main.Form()) {
        form->show();
        form->raise();
        form->activateWindow();
    }
    ProcessMessages();
}

// The start ended short: the trading actions stay off and the link goes down; the window stays
// open so that the trader can connect by hand.
void StartFailed(Tfor_TorgClient_main& main) {
    // The actions go off before anything is shown or closed, so the trader cannot open a trading
    // window while the message is up. The message depends on the connect counter; with a count of
    // zero the tones alone tell of the failure.
    DisableTradeActions(main);
    Beep(600, 300);
    Beep(100, 300);
    Beep(1000, 300);
    if (TDataTCP::connectCount.load() != 0)
        ShowMessageAndLog("Connect.Execute не выполнен", kEventCaption, MB_ICONWARNING | MB_TOPMOST, true);
    CloseFormsOfClass("Tfor_ZavForm1");
    CloseFormsOfClass("TShareCotirsForm");
    cl_disconnect(true);
}

}  // namespace

// Override cursors stack in Qt, so each call needs its EndHourglass, on the exception path too.
// Without a GUI application the cursor is left alone. Pending messages are processed here, so
// other handlers can run before this returns.
void BeginHourglass() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ProcessMessages();
}

void EndHourglass() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        QGuiApplication::restoreOverrideCursor();
    ProcessMessages();
}

bool LogonDialogHostCallback(char code) {
    // The load time is told from the user's confirmation: the time the dialog stood open is not
    // the load's.
    if (code == 'F') gStartTick = GetTickCount32();
    // Code 'I' opens the preferences from within the logon; without a main window it does nothing.
    // The answer is true for every code, known or not.
    if (code == 'I')
        if (Tfor_TorgClient_main* main = for_TorgClient_main())
            main->MainActionList.OnExecute(main->MainActionList.Action("Options"));
    return true;
}

// Runs the first stage under the wait cursor. WM_APP_START_DONE is posted on every way out,
// whether the start succeeded, fell short or raised, since the second stage waits for it. The
// posted flag keeps it to one message even if the exception path is entered after the post was
// tried. An exception is passed on once the message is posted and the cursor restored.
void StartApplication(Tfor_TorgClient_main& main) {
    bool posted = false;
    const auto postDone = [&] {
        if (posted) return;
        posted = true;
        PostMessage(main.Handle(), WM_APP_START_DONE, 0, 0);
    };
    BeginHourglass();
    try {
        // A first value for the load time; the logon callback replaces it when the user confirms.
        gStartTick = GetTickCount32();
        main.SetAppState("StartingApp");
        InitTorgClientParams();
        bool started = false;
        {
            const HostCallbackInstalled installed;
            started = client_work_start(msg_proc_event, torg_load_complete);
        }
        if (!started) {
            Beep(1000, 1000);
            main.CloseMainWindow();
        } else {
            if (TorgClientParams.clearcacheonstart) {
                if (TorgClientParams.clearcacheconfirm) {
                    AskClearCache();
                } else {
                    ClearCacheData();
                }
            }
            // The code is taken from the preferences before the caption is built from it and
            // before the connect, where WaitForConnect looks for it among the offered codes.
            main.TorgSystem = TorgClientParams.usedtorgsystem;
            main.RegisterMainForm();
            main.SetMainCaption();
            if (main.Form() != nullptr) ShowMainFormByRegion(main.Form());
            main.SysMonitorExecute(false);
            if (TSysMonitor* monitor = SysMonitor()) monitor->StartHeartbeat();
            // The Connect command acts only in "Before_Connect" or "Working_Disc", so the state
            // has to be set before the action runs.
            main.SetAppState("Before_Connect");
            main.MainActionList.OnExecute(main.MainActionList.Action("Connect"));
            // Compared after the connect because WaitForConnect may itself have put another code
            // into usedtorgsystem; that choice is then saved as well.
            if (TorgClientParams.prevusedtorgsystem != TorgClientParams.usedtorgsystem) {
                WriteLog(1, 1, "Изменилась торговая система");
                TorgClientParams.prevusedtorgsystem = TorgClientParams.usedtorgsystem;
                SaveTorgClientParams();
            }
            const std::string state = main.AppState();
            TApserv_internal_data* model = apserv_internal_data();
            TApserv_internal_data_item* torg = model != nullptr ? model->Current() : nullptr;
            // Either of these states means that the connect did not get through: "Before_Connect"
            // that it never began to wait, "Wait_Working_Conn" that the wait was stopped, for
            // instance because the trader cancelled the choice of a trading system. A missing
            // current trading system counts as a failure too, as StartSucceeded needs one.
            if (state != "Before_Connect" && state != "Wait_Working_Conn" && torg != nullptr) {
                StartSucceeded(main, *torg);
            } else {
                StartFailed(main);
            }
        }
        postDone();
    } catch (...) {
        postDone();
        EndHourglass();
        throw;
    }
    EndHourglass();
}

// Picks a code without asking where it can. With the codes "A" and "B", a current "b" gives "B";
// an unknown current code gives "A" in service mode and a question otherwise. An empty list is
// turned away first because front() is used further down.
std::optional<std::string> ChooseTorgSystem(const std::vector<std::string>& codes, const std::string& current,
                                            bool serviceMode) {
    if (codes.empty()) return std::nullopt;
    if (std::optional<std::string> offered = OfferedSpelling(codes, current)) return offered;
    if (serviceMode) return codes.front();
    std::string prompt;
    for (const std::string& code : codes) prompt += (prompt.empty() ? "" : "\n") + code;
    // An answer that is not on the list asks again, with the first code filled in afresh.
    // Cancelling or an empty answer ends the loop with no choice.
    for (;;) {
        std::string answer = codes.front();
        if (!InputQuery("Выберите торговую систему", prompt, answer) || answer.empty()) return std::nullopt;
        if (std::optional<std::string> offered = OfferedSpelling(codes, answer)) return offered;
    }
}

// Goes from the connected link to "Working_Conn" in steps that each need the one before: the first
// tables, the choice of a trading system, the right to quotes, the share tables, then the trader's
// own tables. A step that fails reports itself through WaitStopped and leaves the state at
// "Wait_Working_Conn".
void WaitForConnect(Tfor_TorgClient_main& main) {
    try {
        main.SetAppState("Wait_Working_Conn");
        Ttuz_database_xran* store = tuz_database_xran();
        // A missing store ends the wait like a failed one, so the later steps can use the pointer
        // without checking it again.
        if (store == nullptr || !store->WaitForTables("", {"NNNNNNN"}, 0))
            return WaitStopped(main, NotLoaded({"tor_tab_share", "tor_tab_sharev"}));
        std::vector<std::string> codes;
        FillTorgSystemList(codes);
        if (codes.empty()) return WaitStopped(main, "Нет доступных торговых систем, завершаем работу");
        const std::optional<std::string> chosen = ChooseTorgSystem(codes, main.TorgSystem, ServiceMode());
        if (!chosen) return WaitStopped(main, "Торговая система не выбрана, завершаем работу");
        // The comparison is exact, while the choice ignored case. A stored "abc" for an offered
        // "ABC" therefore counts as a change and is replaced by the offered spelling.
        if (*chosen != main.TorgSystem) {
            main.TorgSystem = *chosen;
            TorgClientParams.usedtorgsystem = *chosen;
            main.SetMainCaption();
            if (ServiceMode()) WriteLog(1, 1, "Торговая система: " + *chosen);
        }
        TApserv_internal_data_item* torg = get_torg(*chosen);
        if (torg == nullptr) return WaitStopped(main, "Не найдена ТоргСистема " + *chosen + ", завершаем работу");
        if (!IsInformMode()) {
            if (!torg->cotirall && !torg->cotirbest)
                return WaitStopped(main, "Не разрешен доступ к котировкам (ВСЕ и ЛУЧШИЕ), завершаем работу");
            // At least one of the two rights is held here, so a switch lands on a permitted mode.
            // With the best-only preference set and just cotirall granted, the preference is
            // cleared and mode becomes "ВСЕ". When the preference already fits the rights, mode
            // stays null and nothing is told.
            const char* mode = nullptr;
            if (TorgClientParams.cotirbestitogonly && !torg->cotirbest) {
                TorgClientParams.cotirbestitogonly = false;
                mode = "ВСЕ";
            } else if (!TorgClientParams.cotirbestitogonly && !torg->cotirall) {
                TorgClientParams.cotirbestitogonly = true;
                mode = "ЛУЧШИЕ";
            }
            if (mode != nullptr) {
                const std::string text = std::string("Изменен режим показа котировок, установлено \"") + mode + "\"";
                MessageDlgQuiet(text, kEventCaption, TMsgDlgType::mtWarning, mbOK, 0);
                WriteLog(1, 1, text, "error");
            }
        }
        const std::vector<std::string> shares{"tor_tab_share", "tor_tab_sharev"};
        if (!store->WaitForTables(torg->wservis, shares, 0)) {
            WaitStopped(main, NotLoaded(shares));
            store->WaitForTables(torg->wservis, shares, 0);
            return;
        }
        // Fills TraderTables, the list that the next wait uses, so it has to come first.
        main.BuildTraderTables();
        if (store->WaitForTables(torg->wservis, main.TraderTables, 0)) {
            main.SetAppState("Working_Conn");
        } else {
            WaitStopped(main, NotLoaded(main.TraderTables));
            store->WaitForTables(torg->wservis, main.TraderTables, 0);
        }
    } catch (const std::exception&) {
        // Caught here so that the start continues to its failure branch. Exceptions not derived
        // from std::exception pass through to the caller.
        WaitStopped(main, "TorgMainFormData.WaitForConnect except");
    }
}

void StartDoneArrived(Tfor_TorgClient_main& main) {
    gStartDoneArrived = true;
    RunWhenBothArrived(main);
}

void TorgSystemsArrived(Tfor_TorgClient_main& main) {
    gSystemsReadyArrived = true;
    RunWhenBothArrived(main);
}

// The second stage, run once both messages have come. When the data module is missing or its
// tables fail, it reports that and returns before the key check, the time synchronisation and the
// finishing step are asked for.
void AfterConnectInit(Tfor_TorgClient_main& main) {
    gAfterConnect = true;
    TTorgDataModule* module = torg_data_module();
    if (module == nullptr || !module->InitTables(false)) {
        const std::string text = "datmodTorgClient.Init не выполнен";
        MessageDlgQuiet(text, kEventCaption, TMsgDlgType::mtWarning, mbOK, 0);
        WriteLog(1, 1, text, "error");
        return;
    }
    main.SetAppState("Working_Conn");
    RunHook(MainWindowHooks().CreateExpTablesForm);
    ServerTimeSynchronization();
    char line[96];
    // The ticks are divided by 1000, so 2500 elapsed ticks are logged as 2.50 seconds.
    std::snprintf(line, sizeof line, "TorgMainForm: Время загрузки =%.2f секунд",
                  static_cast<double>(TicksSince(gStartTick)) / 1000.0);
    WriteLog(1, 1, line);
    // Sent, not posted: the key check and any dialog it opens are over before the two messages
    // below are queued. Those are then handled in the order they were posted.
    SendMessage(main.Handle(), WM_APP_CHECK_SIGN_KEY, 0, 0);
    PostMessage(main.Handle(), WM_APP_INIT_TIME_SYNC, 0, 0);
    PostMessage(main.Handle(), WM_APP_INIT_FINISH, 0, 0);
}

bool AfterConnectDone() { return gAfterConnect; }

void InitFinish(Tfor_TorgClient_main& main) {
    LogApServers();
    ScheduleAutoDisconnect(main.Handle(), 0);
}

// Covers the same actions that EnableActionsByRights sets, apart from ExtendMenu, which stays as
// it was. Connect, Disconnect and Options are not listed, so the trader can still connect by hand
// after a failed start. acShareObjects is hidden as well as disabled, and has to exist in the
// action list.
void DisableTradeActions(Tfor_TorgClient_main& main) {
    for (const char* name :
         {"ShareList",    "ZavsList",        "acZavT",         "SdelsList",         "MessagesPanel",
          "PozList",      "ObuzList",        "AdmTraders",     "AdmTraderLimits",   "acExport",
          "acAcc",        "acAccDepo",       "acAccTrader",    "acVBSdelList",      "acVBSdelReport",
          "acVBSdelEdit", "acBaseShareList", "acShareObjects", "acInformator",      "acWebNews",
          "acIndexChart", "acIndexTable",    "acTorgTables",   "acServerTimeSynch", "acGetApServers"})
        SetEnabled(main, name, false);
    main.MainActionList.Action("acShareObjects")->setVisible(false);
}

// Sets each action either on or off from the current rights, so it can be called again after the
// rights change without first disabling anything.
void EnableActionsByRights(Tfor_TorgClient_main& main) {
    const bool inform = IsInformMode();
    const bool adminClient = IsAdminClient();
    const bool adminMoney = IsAdminMoney();
    const bool vb = GetVbSdelFlag();
    const bool sVb = GetSVbSdelFlag();
    const bool obj = GetTObjectFlag();
    const bool sObj = GetSTObjectFlag();
    // Information mode ignores sVb here: with sVb set and sObj clear the list is on in information
    // mode and off outside it. A set sObj turns it off in both.
    SetEnabled(main, "ShareList", inform ? !sObj : !sVb && !sObj);
    // obj outweighs sVb: with both set these actions are on, with sVb alone they are off.
    // Information mode turns them off whatever the rights.
    for (const char* name : {"ZavsList", "acZavT", "SdelsList"}) SetEnabled(main, name, !inform && (obj || !sVb));
    for (const char* name : {"ExtendMenu", "MessagesPanel", "acExport"}) SetEnabled(main, name, true);
    for (const char* name : {"PozList", "ObuzList", "acAcc"}) SetEnabled(main, name, !inform);
    SetEnabled(main, "AdmTraders", adminClient);
    SetEnabled(main, "AdmTraderLimits", adminMoney);
    for (const char* name : {"acAccDepo", "acAccTrader"}) SetEnabled(main, name, !inform && adminClient);
    for (const char* name : {"acVBSdelList", "acVBSdelReport"}) SetEnabled(main, name, vb);
    SetEnabled(main, "acVBSdelEdit", !inform && vb);
    SetEnabled(main, "acBaseShareList", vb);
    SetEnabled(main, "acShareObjects", obj);
    main.MainActionList.Action("acShareObjects")->setVisible(obj);
    for (const char* name : {"acInformator", "acWebNews", "acIndexChart", "acIndexTable", "acTorgTables",
                             "acServerTimeSynch", "acGetApServers"})
        SetEnabled(main, name, true);
}

void ShowTorgClientParams(Tfor_TorgClient_main& main) {
    QAction* options = main.MainActionList.Action("Options");
    if (!options->isEnabled()) return;
    // The action's data carries the page between calls. A positive value is put back to 0, while 0
    // or a negative one reaches the hook as it is: 3 hands over 0, -2 hands over -2. The hook's
    // result is stored for the next call.
    int page = options->data().toInt();
    if (page > 0) {
        options->setData(0);
        page = 0;
    }
    const auto before = MoneyPreferences();
    TMainWindowHooks& hooks = MainWindowHooks();
    if (hooks.ShowAtPage) options->setData(hooks.ShowAtPage(page));
    // Without a change in the money preferences the refresh below is skipped. Otherwise the order
    // matters: the share cache is dropped and the rates are taken anew before the books and
    // windows redraw, or they would show texts made with the old settings.
    if (MoneyPreferences() == before) return;
    if (TTorgDataModule* module = torg_data_module()) module->ResetShareCache();
    Tfor_TorgClient_main::TakeCurrencyRates();
    if (Tcotir_main* books = cotir_main()) books->refresh_all();
    RedrawTradingWindows();
}

// Returns false only when the trader declines the question. A failure during the shutdown is
// logged and the answer is still true, so an error cannot keep the program open.
bool CloseQueryApplication(Tfor_TorgClient_main& main) {
    // Where no dialog can show (service mode) nobody could answer: the close goes ahead, so that
    // the agent's terminate still ends the program.
    if (TorgClientParams.questexit && !ServiceMode() &&
        MessageDlgQuiet("Закрыть программу ?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
        return false;
    try {
        const std::string state = main.AppState();
        // A close query that comes while the shutdown is under way or after it is agreed to
        // without running the steps twice.
        if (state == "ProgTerminated" || state == "BeginProgTerm") return true;
        TMainWindowHooks& hooks = MainWindowHooks();
        if (TTorgDataModule* module = torg_data_module()) module->StopMainTimer();
        // The layout is saved while the windows are still open, before the closing steps below. A
        // start that never reached the second stage leaves the saved layout untouched.
        if (gAfterConnect && FormsControl() != nullptr) RunHook(hooks.SaveClientLayout);
        main.SetAppState("BeginProgTerm");
        requests_abort = true;
        prog_terminating = true;
        main.MainActionList.Action("Disconnect")->setData(1);  // the shutdown asks nothing
        main.MainActionList.OnExecute(main.MainActionList.Action("Disconnect"));
        // Has its own handler so that a failure in the key store does not skip the closing of the
        // windows. An exception from another step goes to the outer handler and leaves out the
        // steps after it.
        try {
            RunHook(hooks.CloseSignKeyStore);
        } catch (const std::exception& e) {
            ShutdownFailed("TorgMainForm.Tfor_TorgClient_main.FormCloseQuery.autorize_tarvo_xran_close", e);
        }
        RunHook(hooks.SharesStoreSetClosing);
        RunHook(hooks.StopZavTemplates);
        RunHook(hooks.CloseZavTemplates);
        RunHook(hooks.CloseMassDelete);
        CloseFormsOfClass("Tfor_ZavForm1");
        RunHook(hooks.CloseShareInfo);
        RunHook(hooks.CloseMessages);
        RunHook(hooks.SharesStoreCloseAll);
        // The main form is spared here because it is animated away at the end.
        CloseFormsExcept({main.Form()});
        client_stop();
        if (TSysMonitor* monitor = SysMonitor()) monitor->HideMonitor();
        main.UnregisterMainForm();
        // Half a second for the link to go down after the goodbye; the loop keeps running
        // meanwhile, and the wait ends with the link or the program.
        pumpFor(500, [] { return !cl_is_connected(); });
        if (main.Form() != nullptr) AnimateWindowSafe(main.Form(), 1000, 0x90000);
    } catch (const std::exception& e) {
        ShutdownFailed("TorgMainForm.Tfor_TorgClient_main.FormCloseQuery", e);
    }
    return true;
}

// The final step, which runs to its end once; later calls return at the flag. The flag is set
// last, so a call that raised halfway can be repeated. "ProgTerminated" also makes a later
// CloseQueryApplication agree at once.
void CloseApplication(Tfor_TorgClient_main& main) {
    if (gCloseDone) return;
    HoltDone();
    if (TSysMonitor* monitor = SysMonitor()) HideWindowByRegion(monitor->MonitorHandle());
    if (main.Form() != nullptr) HideFormByRegion(main.Form());
    main.SetAppState("ProgTerminated");
    gCloseDone = true;
}

bool CloseApplicationDone() { return gCloseDone; }

std::string zavdsignkeyident_get() { return TorgClientParams.zavdsignkeyident; }

// Returns the four stage flags to their initial values, so a new main window can go through all
// stages again. gStartTick needs no reset, as StartApplication sets it.
void ResetTorgMainFormData() {
    gStartDoneArrived = false;
    gSystemsReadyArrived = false;
    gAfterConnect = false;
    gCloseDone = false;
}
