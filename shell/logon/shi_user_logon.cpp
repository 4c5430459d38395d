/*
 * Fills a logon entry from the settings, the profile and the start string, and tries to confirm it
 * before a window appears. shi_user_logon_dialog takes the process-wide record, asks the host,
 * then runs either the dialog or the check without a window. Both paths go through ConfirmGiven
 * and differ in the ok callback they hand it. The outcome comes back through the record's entered
 * and exit_chosen flags.
 */
#include "shell/logon/shi_user_logon.h"

#include <QApplication>

#include <exception>
#include <functional>

#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "net/tuz_shared.h"
#include "foundation/mxNumberText.h"
#include "session/client/T_system_control.h"
#include "session/logon/ClientLogon.h"
#include "shell/logon/Tfor_user_pass.h"
#include "shell/monitor/SysMonitor.h"

namespace {

// OK pressed on the entry: true when the record is entered.
using TPressOk = std::function<bool(const T_shi_user_entry&)>;

// The workstation settings' server and user; no password.
T_shi_user_entry SettingsEntry() {
    T_shi_user_entry entry;
    if (const T_system_control* settings = SystemControl()) {
        entry.name = settings->user;
        entry.app_server = settings->app_server;
        entry.app_server_comp = settings->app_server_comp;
        entry.port = std::to_string(settings->app_lport);
        entry.ssl = settings->app_SSL;
    }
    return entry;
}

// The show routine's steps before the dialog would appear: the settings, then the profile, then
// the start string, each confirmed through ok. Answers the last values tried.
T_shi_user_entry ConfirmGiven(const TClientLogon* profile, const TStrArray& arguments, T_tuz_shi_user& user,
                              const TPressOk& ok) {
    // Cleared first, because RunDialog and the final answer read this flag: an earlier logon would
    // otherwise pass for this one.
    user.entered = false;
    T_shi_user_entry entry = SettingsEntry();
    if (profile) {
        entry = ProfileEntry(*profile, entry);
        if (ok(entry)) return entry;
    }
    // The settings alone never go to ok, as they hold no password; they only prefill the dialog.
    if (arguments.empty()) return entry;
    const std::optional<TOutStart> start = ParseOutStart(arguments.front());
    if (!start) return entry;
    // The start string has no key password, so key_password keeps what the profile gave.
    entry.name = start->name;
    entry.password = start->password;
    entry.app_server = start->app_server;
    entry.app_server_comp = start->computer;
    entry.port = std::to_string(start->port);
    entry.ssl = start->ssl;
    WriteLog(1, 1, "Вход по строке запуска OUTSTART");
    if (ok(entry) && start->connect)
        if (TSysMonitor* monitor = SysMonitor()) monitor->PressConnect();
    return entry;
}

// The dialog confirmed from the given values, or shown with them when they were refused.
void RunDialog(const TClientLogon* profile, const TStrArray& arguments, T_tuz_shi_user& user) {
    Tfor_user_pass dialog(user);
    const T_shi_user_entry entry = ConfirmGiven(profile, arguments, user, [&dialog](const T_shi_user_entry& tried) {
        dialog.SetEntry(tried);
        return dialog.PressOk();
    });
    if (user.entered || user.exit_chosen) return;
    // Needed even after a try: with neither profile nor start string the callback never ran, and
    // the dialog has no values yet.
    dialog.SetEntry(entry);
    dialog.exec();
}

bool gWithoutWindow = false;  // set by the main block before the start, user-interface thread only

bool CanShowWindows() {
    // The cast gives null both for no application object and for one without widgets.
    return !gWithoutWindow && !ServiceMode() && qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace

T_shi_user_entry ProfileEntry(const TClientLogon& profile, T_shi_user_entry entry) {
    entry.app_server_comp = profile.srvhost;
    entry.name = profile.username;
    entry.password = profile.userpass;
    entry.app_server = profile.srvname;
    entry.port = std::to_string(profile.srvport);
    entry.ssl = profile.ssl;
    entry.key_password = profile.cryptpass;
    return entry;
}

std::optional<TOutStart> ParseOutStart(const std::string& text) {
    const TStrArray parts = tuz_split(text, ";", 1);
    // The size test comes first, so parts[0] to parts[5] exist below.
    // "OUTSTART;ann;pw;main;host1;5001" gives six parts and passes; without the port it has five
    // and is refused.
    if (parts.size() <= 5 || parts[0] != "OUTSTART") return std::nullopt;
    TOutStart start;
    start.name = parts[1];
    start.password = parts[2];
    start.app_server = parts[3];
    start.computer = parts[4];
    ParsePortSSL(parts[5], start.port, start.ssl);
    start.connect = parts.size() > 6 && parts[6] == "CONNECT";
    return start;
}

void SetLogonWithoutWindow(bool on) { gWithoutWindow = on; }

bool shi_user_logon_dialog(const TClientLogon* profile, const TStrArray& arguments) {
    T_tuz_shi_user* user = shi_user_get();
    if (!user) return false;
    const TLogonDialogHostCallback host = logon_dialog_host_callback();
    try {
        // Without a host the logon runs at once. When the host answers false, the record stays
        // untouched and its present entered flag is the answer.
        if (!host || host('B')) {
            if (CanShowWindows())
                RunDialog(profile, arguments, *user);
            else
                ConfirmGiven(profile, arguments, *user,
                             [user](const T_shi_user_entry& entry) { return !UserPassConfirm(entry, *user); });
        }
    } catch (const std::exception& e) {
        // The exception ends here; the answer still comes from the record.
        WriteLog(1, 1, std::string("shi_user_logon_dialog, Tfor_user_pass = ") + e.what(), "error");
    }
    if (user->entered && host) host('F');
    return user->entered;
}
