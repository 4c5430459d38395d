#include "session/client/T_tuz_shi_user.h"

#include <unistd.h>

#include <array>

namespace {

std::unique_ptr<T_tuz_shi_user>& Instance() {
    static std::unique_ptr<T_tuz_shi_user> user;
    return user;
}

std::string LocalHostName() {
    std::array<char, 257> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

}  // namespace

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
    text = user.app_server_comp.empty() ? LocalHostName() : user.app_server_comp;
}

std::int32_t shi_user_port(const T_tuz_shi_user& user) { return user.port; }

void shi_user_port_text(const T_tuz_shi_user& user, std::string& text) { text = std::to_string(user.port); }

bool shi_user_ssl(const T_tuz_shi_user& user) { return user.ssl; }

namespace {
TLogonDialogHostCallback gHostCallback = nullptr;  // user-interface thread only
}  // namespace

void SetLogonDialogHostCallback(TLogonDialogHostCallback callback) { gHostCallback = callback; }

TLogonDialogHostCallback logon_dialog_host_callback() { return gHostCallback; }
