#pragma once
// The logon of the current user: the dialog "Доступ к системе" filled from the workstation
// settings, then confirmed without being shown when the logon profile or a start string
// ("OUTSTART;name;password;server;computer;port[;CONNECT]") gives valid values, shown modally
// otherwise. In service mode, or without a widget application (no display), nothing is shown:
// the same values are confirmed or refused (the refusal logged) without a window.
// User-interface thread only.
//
// A start string's password is visible to every local user in the process list for as long as
// the program runs; a profile file readable only by its owner keeps it private.

#include <optional>
#include <string>

#include "foundation/mxTypes.h"
#include "session/client/T_tuz_shi_user.h"

class TClientLogon;

// A start string's values: the entry's name, password, application-server name, computer, port
// and SSL (a port written with an 'S'); connect when a seventh part "CONNECT" follows.
struct TOutStart {
    std::string name;
    std::string password;
    std::string app_server;
    std::string computer;
    int port = 0;  // 0 when the sixth part is no port of 1 to 65535
    bool ssl = false;
    bool connect = false;
};

// The values of text split at ';' when it has more than five parts and the first is "OUTSTART";
// none otherwise.
std::optional<TOutStart> ParseOutStart(const std::string& text);

// The entry with the profile's host, port, SSL, server name, user, password and key password.
T_shi_user_entry ProfileEntry(const TClientLogon& profile, T_shi_user_entry entry);

// Runs the logon for the process-wide record (shi_user_get; nothing happens without one):
//   - the logon's host (logon_dialog_host_callback), when installed, is asked with 'B' first
//     (false: the dialog is not run) and with 'F' once the record is entered;
//   - a confirmed start string's "CONNECT" presses the system monitor's connect (SysMonitor);
//   - profile: the logon profile (ClientLogon()), none when none was read; its host, port, SSL,
//     server name, user, password and key password are tried first. The trading system
//     (torgsystem) stays with the profile: the dialog has no field for it;
//   - arguments: the program's command-line parameters without the program path, as the main
//     block got them; the first may be a start string.
// Answers whether the record is entered (shi_user_entered); its user name, passwords, host,
// port, SSL and server name then hold what the session and the signing-key store need. Exit
// leaves exit_chosen set; the caller ends the start then.
bool shi_user_logon_dialog(const TClientLogon* profile, const TStrArray& arguments);

// A program run without a display (the offscreen platform) has no one to answer a window: the
// dialog then confirms or refuses the given values without one, as in service mode.
void SetLogonWithoutWindow(bool on);
