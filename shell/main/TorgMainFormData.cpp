#include "shell/main/TorgMainFormData.h"

#include <QAction>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "foundation/mxHOLT.h"
#include "platform/AppMessages.h"
#include "platform/TextCodec.h"
#include "session/client/TApServerList.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/Tclient_full_description.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/ServerTimeSync.h"
#include "shell/main/client_main.h"
#include "shell/main/TorgMainForm.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"

namespace {

bool gStartDoneArrived = false;
bool gSystemsReadyArrived = false;
bool gAfterConnect = false;
bool gCloseDone = false;

const char* const kEventCaption = " Сообщение о событии";

// Both messages have come: the second stage runs once for the pair.
void RunWhenBothArrived(Tfor_TorgClient_main& main) {
    if (!gStartDoneArrived || !gSystemsReadyArrived) return;
    gStartDoneArrived = false;
    gSystemsReadyArrived = false;
    AfterConnectInit(main);
}

void SetEnabled(Tfor_TorgClient_main& main, const char* name, bool on) {
    // Names of windows that come later (ObuzList, the index charts) have no action yet.
    if (QAction* action = main.MainActionList.Action(name)) action->setEnabled(on);
}

// The export window is made here once it exists.
void CreateExpTablesForm() {}

// The shutdown's steps of windows and stores that later parts of the program own; each fills
// its own in.
void StopDataModuleTimer() {}
void SaveClientLayout() {}
void CloseSignKeyStore() {}
void SharesStoreSetClosing() {}
void CloseTradingWindows() {}

// The offered code equal to text without regard to case.
std::optional<std::string> OfferedSpelling(const std::vector<std::string>& codes, const std::string& text) {
    for (const std::string& code : codes)
        if (SameText(code, text)) return code;
    return std::nullopt;
}

void WaitStopped(Tfor_TorgClient_main& main, const std::string& reason) {
    WriteLog(1, 1, reason + "\r\n" + main.ClientDescription(), "error");
}

std::string NotLoaded(const std::vector<std::string>& names) {
    std::string text = "Не загружены таблицы: ";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

}  // namespace

std::optional<std::string> ChooseTorgSystem(const std::vector<std::string>& codes, const std::string& current,
                                            bool serviceMode) {
    if (codes.empty()) return std::nullopt;
    if (std::optional<std::string> offered = OfferedSpelling(codes, current)) return offered;
    if (serviceMode) return codes.front();
    std::string prompt;
    for (const std::string& code : codes) prompt += (prompt.empty() ? "" : "\n") + code;
    for (;;) {
        std::string answer = codes.front();
        if (!InputQuery("Выберите торговую систему", prompt, answer) || answer.empty()) return std::nullopt;
        if (std::optional<std::string> offered = OfferedSpelling(codes, answer)) return offered;
    }
}

void WaitForConnect(Tfor_TorgClient_main& main) {
    try {
        main.SetAppState("Wait_Working_Conn");
        Ttuz_database_xran* store = tuz_database_xran();
        if (store == nullptr || !store->WaitForTables("", {"NNNNNNN"}, 0))
            return WaitStopped(main, NotLoaded({"tor_tab_share", "tor_tab_sharev"}));
        std::vector<std::string> codes;
        FillTorgSystemList(codes);
        if (codes.empty()) return WaitStopped(main, "Нет доступных торговых систем, завершаем работу");
        const std::optional<std::string> chosen = ChooseTorgSystem(codes, main.TorgSystem, ServiceMode());
        if (!chosen) return WaitStopped(main, "Торговая система не выбрана, завершаем работу");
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
        main.BuildTraderTables();
        if (store->WaitForTables(torg->wservis, main.TraderTables, 0)) {
            main.SetAppState("Working_Conn");
        } else {
            WaitStopped(main, NotLoaded(main.TraderTables));
            store->WaitForTables(torg->wservis, main.TraderTables, 0);
        }
    } catch (const std::exception&) {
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
    CreateExpTablesForm();
    ServerTimeSynchronization();
    SendMessage(main.Handle(), WM_APP_CHECK_SIGN_KEY, 0, 0);
    PostMessage(main.Handle(), WM_APP_INIT_TIME_SYNC, 0, 0);
    PostMessage(main.Handle(), WM_APP_INIT_FINISH, 0, 0);
}

bool AfterConnectDone() { return gAfterConnect; }

void InitFinish(Tfor_TorgClient_main& main) {
    LogApServers();
    ScheduleAutoDisconnect(main.Handle(), 0);
}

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

void EnableActionsByRights(Tfor_TorgClient_main& main) {
    const bool inform = IsInformMode();
    const bool adminClient = IsAdminClient();
    const bool adminMoney = IsAdminMoney();
    const bool vb = GetVbSdelFlag();
    const bool sVb = GetSVbSdelFlag();
    const bool obj = GetTObjectFlag();
    const bool sObj = GetSTObjectFlag();
    SetEnabled(main, "ShareList", inform ? !sObj : !sVb && !sObj);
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

bool CloseQueryApplication(Tfor_TorgClient_main& main) {
    // Where no dialog can show (service mode) nobody could answer: the close goes ahead, so that
    // the agent's terminate still ends the program.
    if (TorgClientParams.questexit && !ServiceMode() &&
        MessageDlgQuiet("Закрыть программу ?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
        return false;
    const std::string state = main.AppState();
    if (state == "ProgTerminated" || state == "BeginProgTerm") return true;
    StopDataModuleTimer();
    if (gAfterConnect) SaveClientLayout();
    main.SetAppState("BeginProgTerm");
    requests_abort = true;
    prog_terminating = true;
    main.MainActionList.Action("Disconnect")->setData(1);  // the shutdown asks nothing
    main.MainActionList.OnExecute(main.MainActionList.Action("Disconnect"));
    CloseSignKeyStore();
    SharesStoreSetClosing();
    CloseTradingWindows();
    client_stop();
    main.UnregisterMainForm();
    // Half a second for the link to go down after the goodbye; the loop keeps running meanwhile.
    pumpFor(500, [] { return !cl_is_connected(); });
    return true;
}

void CloseApplication(Tfor_TorgClient_main& main) {
    if (gCloseDone) return;
    HoltDone();
    main.SetAppState("ProgTerminated");
    gCloseDone = true;
}

bool CloseApplicationDone() { return gCloseDone; }

std::string zavdsignkeyident_get() { return TorgClientParams.zavdsignkeyident; }

void ResetTorgMainFormData() {
    gStartDoneArrived = false;
    gSystemsReadyArrived = false;
    gAfterConnect = false;
    gCloseDone = false;
}
