/*
 * Holds the process-wide record of the current user, checks the logon's entries and copies
 * accepted ones into the record the caller passes, from which the accessors then read host, port
 * and SSL. The record must be created before shi_user_get returns anything but nullptr. Neither
 * the record nor the host callback has a lock here.
 */
#include "session/client/T_tuz_shi_user.h"

#include <unistd.h>

#include <array>

#include "foundation/IntText.h"
#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"

namespace {

std::unique_ptr<T_tuz_shi_user>& Instance() {
    static std::unique_ptr<T_tuz_shi_user> user;
    return user;
}

std::string LocalHostName() {
    // Zero-filled and passed one byte short, so the text stays terminated even if gethostname cuts
    // a long name without a terminator.
    std::array<char, 257> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

}  // namespace

// Replacing destroys the earlier record, so pointers got from shi_user_get before this call are no
// longer valid.
void shi_user_create() { Instance() = std::make_unique<T_tuz_shi_user>(); }

void shi_user_free() { Instance().reset(); }

void shi_user_set_default(T_tuz_shi_user* user, const std::string& name, std::uint8_t kind) {
    if (!user) return;
    user->system_name = name;
    user->client_kind = kind;
}

T_tuz_shi_user* shi_user_get() { return Instance().get(); }

bool shi_user_entered() { return Instance() && Instance()->entered; }

void shi_user_server_host(const T_tuz_shi_user& user, std::string& text) {
    // The record itself stays unchanged; if the host name cannot be read either, text becomes
    // empty.
    text = user.app_server_comp.empty() ? LocalHostName() : user.app_server_comp;
}

std::int32_t shi_user_port(const T_tuz_shi_user& user) { return user.port; }

void shi_user_port_text(const T_tuz_shi_user& user, std::string& text) { text = std::to_string(user.port); }

bool shi_user_ssl(const T_tuz_shi_user& user) { return user.ssl; }

std::optional<T_shi_user_refusal> shi_user_confirm(const T_shi_user_entry& entry, T_tuz_shi_user& user) {
    const std::string name = TrimEx(entry.name);
    if (name.empty()) return T_shi_user_refusal{"Не задано имя пользователя", "ed_name"};
    if (SameText(name, "SA")) return T_shi_user_refusal{"Использование имени SA запрещено", "ed_name"};
    const std::string appServer = TrimEx(entry.app_server);
    if (appServer.empty()) return T_shi_user_refusal{"Не задано имя сервера баз данных", "ed_app_server"};
    const std::string computer = TrimEx(entry.app_server_comp);
    if (computer.empty()) return T_shi_user_refusal{"Не задано имя компьютера", "ed_app_server_comp"};
    // A port outside the range would reach the link cut to 16 bits: another server's port.
    const std::int32_t port = StrToIntDef(TrimEx(entry.port), 0);
    // For example, 70000 cut to 16 bits would be 4464.
    if (port < 1 || port > 65535) return T_shi_user_refusal{"Не задан порт", "ed_app_lport"};
    // Writing starts only here, after the last refusal; a new check belongs above this line.
    user.user_name = name;
    user.database = TrimEx(entry.database);
    user.database_server = appServer;
    user.app_server = appServer;
    user.app_server_comp = computer;
    user.port = port;
    user.ssl = entry.ssl;
    // Passwords are not trimmed: a single blank counts as given and keeps the default out.
    user.password = entry.password.empty() ? "958" : entry.password;
    user.key_password = entry.key_password.empty() ? "46093175" : entry.key_password;
    user.local_host = LocalHostName();
    user.exit_chosen = false;
    user.entered = true;
    return std::nullopt;
}

namespace {
TLogonDialogHostCallback gHostCallback = nullptr;  // user-interface thread only
}  // namespace

void SetLogonDialogHostCallback(TLogonDialogHostCallback callback) { gHostCallback = callback; }

TLogonDialogHostCallback logon_dialog_host_callback() { return gHostCallback; }
