#include "shell/main/client_main.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <optional>

#include <openssl/crypto.h>

#include "crypto/acPGPCore.h"
#include "crypto/autorize_tarvo.h"
#include "foundation/BDEConvert.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "net/TDataTCP.h"
#include "platform/Clock.h"
#include "session/trading/ApServ_client1_tor1.h"
#include "session/client/ApServ_work_util.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/logon/TCP_autorisation.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/T_system_control.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/cl_log_message.h"
#include "market/quotes/TCotirWindow_KVR.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/client/Tuser_cl_stat_all.h"
#include "session/store/d_cl_obrab.h"
#include "session/datamodule/msg_proc.h"
#include "shell/logon/shi_user_logon.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "shell/monitor/SysMonitor.h"
#include "ui/controls/CacheClearing.h"
#include "ui/controls/MessageDates.h"
#include "ui/controls/ProgramVersion.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// The session's objects; user-interface thread.
// The workstation settings; they live to the program's end (the link reads them while it runs).
std::unique_ptr<T_system_control> gSettings;
// InitFormsControl succeeded: the layout store keeps the windows' layouts.
bool gFormsControl = false;
std::unique_ptr<Tautorize_work_cesh> gCache;
std::unique_ptr<Tclient_full_description> gSession;
std::unique_ptr<TAutorizeDecoderServices> gServices;
std::unique_ptr<Tclient_command_mas> gCommands;
// The traffic statistics; the session adds to them from the link's threads while it lives.
std::unique_ptr<Tuser_cl_stat_all> gStats;

void Log(const std::string& text) { WriteLog(1, 1, text); }

// No screen to show the monitor on: no widget application, or Qt's offscreen platform.
bool NoDisplay() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
           QGuiApplication::platformName() == QLatin1String("offscreen");
}

// The message-type registry reads the store's description tables of the system service.
std::optional<TApServ_desc_table> StoreDescTable(char letter) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_system_table(letter) : nullptr;
    if (!t) return std::nullopt;
    return TApServ_desc_table{t->wservis, t->name, t->get_dataset(), &t->tableLock};
}

}  // namespace

void client_settings_init() {
    // The new settings are published before the earlier ones go.
    auto settings = std::make_unique<T_system_control>();
    settings->Load();
    SetSystemControl(settings.get());
    gSettings = std::move(settings);
    shi_user_create();
    shi_user_set_default(shi_user_get(), "ORTA55", 99);
    tuz_SetDateFormats();
}

void client_init() {
    client_settings_init();
    gFormsControl = InitFormsControl();
    if (!gFormsControl)
        MessageDlgQuiet("Ошибки при инициализации подсистемы управления формами", "", TMsgDlgType::mtError, mbOK, 0);
    // Without a screen nobody sees the monitor: errors and warnings also go to stderr.
    const bool toStderr = NoDisplay();
    InstallLogState(std::make_unique<TTuz_global_var>(
        [toStderr](int toFile, int toDisplay, const std::string& text, const std::string& category) {
            cl_log_message(toFile, toDisplay, text, category);
            if (toStderr && (category == "error" || text.rfind("warning:", 0) == 0))
                std::fprintf(stderr, "%s%s%s\n", category.c_str(), category.empty() ? "" : ": ", text.c_str());
        }));
    tuz_msg_storage_create();
    // The registry makes the market-data windows' quote books.
    cotir_main_create(cotir_book_maker());
    gStats = std::make_unique<Tuser_cl_stat_all>();
    gCommands = std::make_unique<Tclient_command_mas>();
    SetClientCommandMas(gCommands.get());
}

bool client_forms_control() { return gFormsControl; }

bool client_work_start(TStoreEventCallback onEvent, TTableLoadedCallback onTableLoaded) {
    // The logon dialog fills the current user, confirmed from the profile or a start string
    // without being shown; nothing starts unless the user is entered.
    if (!shi_user_logon_dialog(ClientLogon(), StartArguments())) return false;
    T_tuz_shi_user* user = shi_user_get();
    // The handshake's security package enciphers through the OpenPGP engine.
    if (!PGPLoaded()) PGPLoadAndInit();
    // The signing-key store opens with the key password; the password then leaves the user
    // record, its bytes overwritten first.
    autorize_tarvo_create(user->key_password);
    OPENSSL_cleanse(user->key_password.data(), user->key_password.size());
    user->key_password.clear();
    // The close of the main window closes the store at its step, before the windows go.
    MainWindowHooks().CloseSignKeyStore = autorize_tarvo_free;
    gCache = std::make_unique<Tautorize_work_cesh>('c', user->user_name);
    SetAutorizeWorkCesh(gCache.get());
    gSession = std::make_unique<Tclient_full_description>(
        user, [](const std::string& text) { Log(text); }, gCache.get());
    Tclient_full_description& session = *gSession;
    session.on_reconnect_record = link_reconnect_record;
    session.on_goodbye_record = link_goodbye_record;
    session.on_clear_session = client_session_clear;
    if (gStats) session.on_add_stat = gStats->Hook();
    session.handlers.d_cl_obrab_message = [](TMessageRecord& record, std::int32_t context, bool enciphered) {
        return d_cl_obrab_message(&record, context, enciphered);
    };
    session.handlers.d_server_input_soob = [](TMessageRecord& r) { d_server_input_soob(tuz_database_xran(), &r); };
    session.handlers.ApServ_client1_tor1 = ApServ_client1_tor1;
    session.handlers.ApServ_client1_new_soob = ApServ_client1_new_soob;
    torg_dispatch_install();
    cl_autorize_install(session);
    SetClientSession(gSession.get());
    gServices = std::make_unique<TAutorizeDecoderServices>(*gCache);
    gServices->on_get_torg = torg_body_key;

    std::string fileDate;
    std::string version;
    std::string comments;
    std::uint32_t build = 0;
    tuz_GetProgramVersion(fileDate, version, comments, build);
    Log("DATE: " + fileDate + (version.empty() ? "" : "  BUILD: " + version) +
        (comments.empty() ? "" : "  " + comments));
    // A loaded table completes its trading system unless the caller watches the loads itself;
    // the store's events go to the event store unless the caller watches them.
    xran_create(onEvent ? std::move(onEvent) : TStoreEventCallback(msg_proc_event),
                onTableLoaded ? std::move(onTableLoaded) : TTableLoadedCallback(torg_load_complete));
    Ttuz_database_xran& store = *tuz_database_xran();
    torg_install_store_hooks(store);
    store.set_catalog("", user->user_name);
    store.set_master_dir();
    std::string folder;
    d_server_set_work_dir(&store, folder);
    // Every run asks the server for each table whole: the tables saved by an earlier run go,
    // and the old-format tables of the work folder are put aside.
    ClearCacheData_CDS();
    if (!folder.empty()) ConvertDBTablesToCDS(folder, "CACHE", "*.DB", ".CDS", true, TDataPacketFormat::dfBinary);
    ApServ_work_util_install(std::make_unique<TApServ_work_util>(StoreDescTable));
    Log("-------------------------------- НАЧАЛО РАБОТЫ ОТ " + FormatDateTime("dd.mm.yyyy", ClockDateTime()));
    return true;
}

TDecoderServices* client_decoder_services() { return gServices.get(); }

Tuser_cl_stat_all* client_stats() { return gStats.get(); }

void client_session_clear() {
    requests_abort = true;
    sleep_with_messages(11, 10);
    if (tuz_database_xran()) apserv_internal_data_free();
    if (gCache) gCache->clear();
    if (gStats) gStats->Clear();
    // A reload cut by the drop never gets its last part: no reader may wait for it.
    if (Ttuz_database_xran* store = tuz_database_xran())
        for (const std::shared_ptr<Td_table_description>& t : store->Tables())
            if (t) t->CutReload();
}

bool client_reconnect() {
    T_tuz_shi_user* user = shi_user_get();
    if (!gSession || user == nullptr) return false;
    // A link whose session was not reset may be resumed, though its socket dropped: the server
    // may still hold the session, unless the server's crypto context is gone or not authorised.
    if (cl_link_connected() && gCache) {
        const std::int32_t slot = gCache->find_server(user->app_server);
        if (slot < 0 || !gCache->item_ready(slot)) cl_set_disconnected();
    }
    const TRestartMark mark;
    if (cl_link_connected()) {
        Log("Выполняем восстановление соединения");
        return cl_reconnect();
    }
    Log(restart_soft.load() ? "Выполняем мягкий рестарт в рамках реконнекта"
                            : "Выполняем жёсткий рестарт в рамках реконнекта");
    cl_disconnect(true);
    cl_set_disconnected();
    reset_store_for_restart(false);
    sleep_with_messages(10, 100);
    return cl_connect(!restart_soft.load());
}

void client_stop() {
    // Each step on its own: one that raises leaves the others to run, and nothing leaves here.
    const auto step = [](const char* place, const auto& work) {
        try {
            work();
        } catch (const std::exception& e) {
            Log(std::string("client_stop: ") + place + ": " + e.what());
        } catch (...) {
            Log(std::string("client_stop: ") + place);
        }
    };
    step("heartbeat", [] {
        if (TSysMonitor* monitor = SysMonitor()) monitor->StopHeartbeat();
    });
    step("cl_disconnect", [] { cl_disconnect(true); });
    step("user", [] {
        if (T_tuz_shi_user* user = shi_user_get()) user->closing = false;
    });
    step("clear_descriptions", [] {
        if (Ttuz_database_xran* store = tuz_database_xran()) store->clear_descriptions(false);
    });
    step("TermFormsControl", [] { TermFormsControl(); });
}

void client_done() {
    // A run that never stopped the client still ends the layout store here: its editor is a window,
    // which must go while the application object exists.
    TermFormsControl();
    // The close's hook goes with the client; a run whose close never ran closes the store here.
    MainWindowHooks().CloseSignKeyStore = nullptr;
    autorize_tarvo_free();
    apserv_internal_data_free();
    ApServ_work_util_install(nullptr);
    xran_free();
    cotir_main_free();
    tuz_msg_storage_free();
    SetClientSession(nullptr);
    gServices.reset();
    gSession.reset();
    SetAutorizeWorkCesh(nullptr);
    gCache.reset();
    gStats.reset();
    SetClientCommandMas(nullptr);
    gCommands.reset();
}
