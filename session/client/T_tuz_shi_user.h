#pragma once
// The current user: who logs on and the application server the link connects to. The logon
// dialog fills it on the user-interface thread before anything connects; afterwards the
// session, the link and the signing-key store read it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct T_tuz_shi_user {
    std::string system_name;        // the information system the client belongs to
    std::uint8_t client_kind = 32;  // 99 once the defaults are set
    bool exit_chosen = false;       // the user left the logon dialog with Exit
    bool entered = false;           // the logon dialog was confirmed with valid values
    std::string user_name;
    std::string app_server;       // the server's service-side name, e.g. "MAIN"
    std::string app_server_comp;  // host name or address
    std::int32_t port = 0;        // never 0 after a confirmation
    bool ssl = false;
    std::string database_server;
    std::string database;
    std::string password;
    std::string key_password;  // wiped once the signing-key store exists
    std::string local_host;
    double cen = 0;
    std::int32_t cen_sdel = 0;
    std::int32_t cen_sbor = 0;
    bool closing = false;
};

// Makes the process-wide record (client kind 32, nothing entered), replacing any earlier one.
void shi_user_create();
// Frees the process-wide record.
void shi_user_free();
void shi_user_set_default(T_tuz_shi_user* user, const std::string& name, std::uint8_t kind);
// The process-wide record; nullptr before shi_user_create.
T_tuz_shi_user* shi_user_get();
// The entered flag of the process-wide record; false without one.
bool shi_user_entered();
// The application-server computer; the local host name when it is empty.
void shi_user_server_host(const T_tuz_shi_user& user, std::string& text);
std::int32_t shi_user_port(const T_tuz_shi_user& user);
void shi_user_port_text(const T_tuz_shi_user& user, std::string& text);
bool shi_user_ssl(const T_tuz_shi_user& user);

// What the logon's fields hold when it is confirmed: texts as typed (or as a profile or a start
// string gave them), the port as text.
struct T_shi_user_entry {
    std::string app_server_comp;
    std::string name;
    std::string password;
    std::string app_server;
    std::string port;
    std::string key_password;
    std::string database = "ed_database";  // the hidden field's fixed text
    bool ssl = false;
};

// Why a logon was refused: the message for the user and the objectName of the field it names.
struct T_shi_user_refusal {
    std::string message;
    std::string field;
};

// The logon's checks, in their order: an empty password becomes "958" and an empty key password
// "46093175" (servers may rely on those defaults); the trimmed name must be given and must not
// be "SA" in any case; the application-server name, the computer and a port of 1 to 65535 must
// be given. On success the record takes every value (trimmed, the local host name with them)
// and is entered; on a refusal the record is left as it was.
std::optional<T_shi_user_refusal> shi_user_confirm(const T_shi_user_entry& entry, T_tuz_shi_user& user);

// The logon dialog's host: asked with 'B' before the dialog shows (false: it is not shown), with
// 'F' after it was confirmed and with 'I' from its "Настройки" button. None unless the start
// sequence installs one for the length of the client's start. User-interface thread only.
using TLogonDialogHostCallback = bool (*)(char code);
void SetLogonDialogHostCallback(TLogonDialogHostCallback callback);
TLogonDialogHostCallback logon_dialog_host_callback();
