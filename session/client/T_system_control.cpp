/*
 * Reads the workstation's settings from the main settings file, repairs what is out of range,
 * writes them back and exchanges them with the settings dialog. Load fills the object and ends in
 * Save; SaveServers and SetAppServer write their own parts separately. Load has to come before
 * either save, because a save writes what the object holds, and an object not yet loaded would put
 * its starting values and empty lists over the file. The log filter is shared as an immutable
 * snapshot behind a lock, and the functions at the end answer from the snapshot of the instance
 * given to SetSystemControl.
 */
#include "session/client/T_system_control.h"
#include "session/client/cl_log_message.h"

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <optional>
#include <utility>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "net/sockets/svSockProcs.h"
#include "platform/TextCodec.h"

// The program-wide copy of the setting, atomic so that it can be read without a lock. Load stores
// the value it has read here; 5000 holds until then and also replaces a negative value.
std::atomic<std::int32_t> recall_cycles{5000};

namespace {

using namespace main_ini;
// Used by Load when a mask key is absent. Read with MaskOn, categories 0 and 4 to 8 are on and the
// rest are off.
constexpr const char* kDefaultMask = "100011111000000000000000";

// Bounds of the hand-edited sections: a longer line or a further entry is refused.
constexpr std::size_t kMaxSectionLine = 1024;
// Taken from the list class, so that LoadServers refuses and keeps a surplus line by the same
// limit the list itself declares.
constexpr std::int32_t kMaxServers = TApServerList::kMaxItems;
constexpr std::int32_t kMaxRLOUsers = 1000;
// How much of a refused text a log line quotes.
constexpr std::size_t kQuotedChars = 80;

// The server list keeps servers added under no group of the server's answers in this group.
constexpr std::int32_t kSettingsGroup = INT32_MAX;

// Does not own the instance. It is null until SetSystemControl is called, and readers have to be
// ready for that.
std::atomic<T_system_control*> programInstance{nullptr};

void LogError(const std::string& place, const std::string& text) { WriteLog(1, 1, place + ": " + text, "error"); }

// The cut is made at a character offset, not at byte 80, so that a Cyrillic letter of two bytes is
// not split in the log. The dots appear only when something was cut off.
std::string Quoted(const std::string& text) {
    const std::size_t end = Utf8Offset(text, kQuotedChars);
    return "\"" + text.substr(0, end) + (end < text.size() ? "...\"" : "\"");
}

// A value goes into a settings file as one line.
std::string OneLine(std::string text) {
    // Left in, a line break would end the value early and the rest would be read as another line
    // of the section. The characters are removed without a replacement, so "a\r\nb" becomes "ab".
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// 24 positions, one for each of the first 24 characters: '0' stays off, any other character
// is on ('1'); missing positions are off. odd: a character was neither '0' nor '1'.
std::string NormalizedMask(const std::string& text, bool& odd) {
    // Reset on entry, so after two calls with the same variable it speaks of the last text only.
    odd = false;
    std::string mask;
    std::size_t pos = 0;
    // Counts characters, not bytes: a letter of several bytes takes one position. For "10x" the
    // loop gives "101" and sets odd.
    while (mask.size() < kProtMaskLength && pos < text.size()) {
        const char32_t c = Utf8Next(text, pos);
        odd = odd || (c != U'0' && c != U'1');
        mask += c == U'0' ? '0' : '1';
    }
    // Only ever lengthens, since the loop stops at the full length: "101" gets 21 zeros.
    mask.resize(kProtMaskLength, '0');
    return mask;
}

// A time of day; midnight, a time that is not positive and one past a day read as the default
// (a whole day more or less would be written back as another time).
TDateTime ReadTimeOfDay(TSDS_CustomIniFile& ini, const char* key, TDateTime defaultValue) {
    const TDateTime time = TimeOf(ini.ReadISOTime(kDepo, key, defaultValue));
    return time > 0 ? time : defaultValue;
}

// Allows 0, 1 and 2 and turns anything else into 1, so 7 becomes 1. Load passes it to ReadNumber,
// which logs the change; SetProtFilter applies it again without a log line, which covers filters
// that do not come from the file.
std::int32_t RepairedRemoteMode(std::int32_t value) { return value >= 0 && value <= 2 ? value : 1; }

// The repair for keys without a range: value and repaired value are equal, so ReadNumber logs
// nothing about the range.
std::int32_t Unchanged(std::int32_t value) { return value; }

// An integer key: a value that is there but no number gives the default, and a number that
// the repair changes gives the repaired one; both are logged.
std::int32_t ReadNumber(TSDS_CustomIniFile& ini, const char* section, const char* key, std::int32_t defaultValue,
                        std::int32_t (*repair)(std::int32_t) = Unchanged) {
    // The section and key serve only to name the setting in the log lines. To find a text that is
    // no number, the key is read with two different defaults: "abc" comes back as 0 and then as 1,
    // while "0" gives 0 twice and "1" gives 1 twice. A missing or blank value is not logged.
    const std::string where = std::string(section) + "/" + key;
    const std::string text = TrimEx(ini.ReadString(section, key, ""));
    // A text that reads as whichever default is given is no number.
    if (!text.empty() && ini.ReadInteger(section, key, 0) == 0 && ini.ReadInteger(section, key, 1) == 1)
        LogError("T_system_control.Load",
                 where + "=" + Quoted(text) + " не число, взято " + std::to_string(defaultValue));
    const std::int32_t value = ini.ReadInteger(section, key, defaultValue);
    // The default goes through the repair as well, so a default outside the range would also be
    // corrected and logged.
    const std::int32_t repaired = repair(value);
    if (repaired != value)
        LogError("T_system_control.Load",
                 where + "=" + std::to_string(value) + " вне допустимых значений, взято " + std::to_string(repaired));
    return repaired;
}

// Any number except 0 means on, so "2" is on. A text that is no number is logged by ReadNumber and
// leaves the default.
bool ReadFlag(TSDS_CustomIniFile& ini, const char* section, const char* key, bool defaultValue) {
    return ReadNumber(ini, section, key, defaultValue ? 1 : 0) != 0;
}

// A SERVERS line "host:port=priority" (the port with an optional TLS letter); the reason
// when it is refused.
struct ServerLine {
    // Filled step by step by ParseServerKey, so after a refusal it may hold a host without a port;
    // callers use it only when parsing returned true.
    std::string host;
    int port = 0;
    bool ssl = false;
    std::int32_t priority = 0;
};

bool ParseServerKey(const std::string& key, ServerLine& out, std::string& reason) {
    const std::size_t colon = key.find(':');
    // Exactly one colon is accepted; this also refuses IPv6 addresses, which contain several.
    if (colon == std::string::npos || key.find(':', colon + 1) != std::string::npos) {
        reason = "ключ не вида адрес:порт";
        return false;
    }
    out.host = NormalizeIPv4(key.substr(0, colon));
    if (out.host.empty()) {
        reason = "адрес не IPv4";
        return false;
    }
    // The lower bound is tested here, so 1024 is refused and 1025 is accepted.
    if (!ParsePortSSL(key.substr(colon + 1), out.port, out.ssl) || out.port < 1025) {
        reason = "порт вне 1025..65535";
        return false;
    }
    return true;
}

bool ParseServerLine(const std::string& line, ServerLine& out, std::string& reason) {
    // The length is tested before the line is split, so that an overlong line is refused without
    // being parsed.
    if (line.size() > kMaxSectionLine) {
        reason = "строка длиннее " + std::to_string(kMaxSectionLine) + " байт";
        return false;
    }
    std::string key, value;
    SplitAtChar(line, key, value, true, U'=');
    if (!ParseServerKey(key, out, reason)) return false;
    // A priority that is no number counts as 0 and does not cause the server to be refused.
    out.priority = StrToIntDef(value, 0);
    return true;
}

std::string ServerKey(const TApServerItem& item) {
    return item.host + ":" + std::to_string(item.port) + (item.SSL ? "s" : "");
}

// A kept line whose key names a server of the list gives way to that server's own line.
bool NamesListedServer(const std::string& line, const TApServerList& list) {
    std::string key, value;
    SplitAtChar(line, key, value, true, U'=');
    const std::size_t colon = key.find(':');
    int port = 0;
    bool ssl = false;
    return colon != std::string::npos && ParsePortSSL(key.substr(colon + 1), port, ssl) &&
           list.Find(TrimEx(key.substr(0, colon)), port) != nullptr;
}

// The keys of one proxy (the prefix and a name), its settings and the dialog's controls.
template <class T>
using SettingsMember = T T_system_control::*;
template <class T>
using FormMember = T Tfor_param_fields::*;
// Holds pointers to members, so that loading, saving and both dialog directions run the same loop
// for each proxy. A setting added here needs its line in LoadDepo, SaveDepo, ToForm and FromForm.
struct ProxyMembers {
    const char* prefix;
    // Used by FromForm when the port field holds no number. Load does not use it: there the port
    // member's own value is the default.
    std::int32_t defaultPort;
    SettingsMember<bool> active;
    SettingsMember<std::string> server;
    SettingsMember<std::int32_t> port;
    SettingsMember<bool> auth;
    SettingsMember<std::string> username;
    SettingsMember<T_CFG_CryptString> passphrase;
    FormMember<bool> formActive;
    FormMember<std::string> formServer;
    FormMember<std::string> formPort;
    FormMember<bool> formAuth;
    FormMember<std::string> formUsername;
    FormMember<std::string> formPassphrase;
};
// The entries follow the field order of ProxyMembers. Several fields have the same type, so
// exchanging two of them, say server and username, would still compile and would mix up the
// settings. A prefix plus a name gives the key: "http_proxy_" and "port" make "http_proxy_port".
constexpr std::array<ProxyMembers, 2> kProxies{{
    {"http_proxy_", 3128, &T_system_control::http_proxy_active, &T_system_control::http_proxy_server,
     &T_system_control::http_proxy_port, &T_system_control::http_proxy_auth, &T_system_control::http_proxy_username,
     &T_system_control::http_proxy_passphrase, &Tfor_param_fields::http_proxy_active,
     &Tfor_param_fields::http_proxy_server, &Tfor_param_fields::http_proxy_port, &Tfor_param_fields::http_proxy_auth,
     &Tfor_param_fields::http_proxy_username, &Tfor_param_fields::http_proxy_passphrase},
    {"socks5_proxy_", 1080, &T_system_control::socks5_proxy_active, &T_system_control::socks5_proxy_server,
     &T_system_control::socks5_proxy_port, &T_system_control::socks5_proxy_auth,
     &T_system_control::socks5_proxy_username, &T_system_control::socks5_proxy_passphrase,
     &Tfor_param_fields::socks5_proxy_active, &Tfor_param_fields::socks5_proxy_server,
     &Tfor_param_fields::socks5_proxy_port, &Tfor_param_fields::socks5_proxy_auth,
     &Tfor_param_fields::socks5_proxy_username, &Tfor_param_fields::socks5_proxy_passphrase},
}};

}  // namespace

// Position n of the mask answers for category n. A negative category or one past the end is off:
// with "1000", category 0 is on, 1 is off and 4 is off too.
bool TProtFilter::MaskOn(const std::string& mask, std::int32_t category) {
    return category >= 0 && static_cast<std::size_t>(category) < mask.size() &&
           mask[static_cast<std::size_t>(category)] != '0';
}

T_system_control::T_system_control() : T_system_control(GetMainIniName()) {}

// Publishes a filter with the default values at once, so that ProtFilter has something to return
// before Load. The settings file is not read here.
T_system_control::T_system_control(std::string iniFileName)
    : iniFileName(std::move(iniFileName)), protFilter_(std::make_shared<const TProtFilter>()) {}

// The lock covers only the copying of the pointer. The caller's copy keeps that filter alive and
// unchanged even if SetProtFilter replaces it a moment later.
std::shared_ptr<const TProtFilter> T_system_control::ProtFilter() const {
    MutexLock guard(protFilterLock_);
    return protFilter_;
}

// The one way to change the filter. A published filter is const, so a change means copying the
// current one, editing the copy and passing it here. Masks and modes are brought into form before
// publishing, so readers need not check them.
void T_system_control::SetProtFilter(TProtFilter filter) {
    bool odd = false;
    filter.prot_display = NormalizedMask(filter.prot_display, odd);
    filter.prot_file = NormalizedMask(filter.prot_file, odd);
    filter.file = RepairedRemoteMode(filter.file);
    filter.display = RepairedRemoteMode(filter.display);
    std::shared_ptr<const TProtFilter> published = std::make_shared<const TProtFilter>(std::move(filter));
    // The program's filter also sets which kinds the debug log formats at all.
    if (SystemControl() == this) cl_log_follow_filter(published.get());
    {
        MutexLock guard(protFilterLock_);
        protFilter_.swap(published);
    }
    // The filter replaced is freed here, outside the lock, unless a reader still holds it.
}

// HTTP wins when both are on. FromForm copies both switches as the dialog gives them, so both can
// be on until Save calls this.
void T_system_control::DropSecondProxy() {
    if (http_proxy_active && socks5_proxy_active) socks5_proxy_active = false;
}

// Reads the sections in turn, with log lines for values it had to replace, and finishes by writing
// the result back. It can be called again: the server and user lists are emptied before they are
// filled.
void T_system_control::Load() {
    TSDS_MemIniFile ini(iniFileName);
    LoadDepo(ini);
    if (http_proxy_active && socks5_proxy_active)
        LogError("T_system_control.Load", "включены оба прокси, SOCKS5 выключен: работает HTTP");
    // Comes after the test above, which could no longer see that both were on.
    DropSecondProxy();
    LoadServers(ini);

    // The member itself is passed as the default here, so a missing key leaves the value it
    // already has.
    prot_path = ini.ReadString(kDepo, "prot_path", prot_path);
    path_database = ini.ReadString(kDepo, "path_database", path_database);
    path_report = ini.ReadString(kDepo, "path_report", path_report);
    path_smp = ini.ReadString(kDepo, "path_smp", path_smp);
    print_font = ini.ReadString(kDepo, "print_font", print_font);
    select_cart = ReadFlag(ini, kDepo, "select_cart", select_cart);
    list_otbor = ReadFlag(ini, kDepo, "list_otbor", list_otbor);
    ask_edit = ReadFlag(ini, kDepo, "ask_edit", ask_edit);
    spis_ins = ReadFlag(ini, kDepo, "spis_ins", spis_ins);
    spis_kol = ReadFlag(ini, kDepo, "spis_kol", spis_kol);
    reconnect_yes = ReadFlag(ini, kDepo, "reconnect_yes", reconnect_yes);
    // The default is the fixed 4, not the member's value, and smaller numbers are raised: 2
    // becomes 4, 30 stays 30. The line below keeps the same delay as a fraction of a day, so it
    // has to follow this one.
    reconnect_delay = ReadNumber(ini, kDepo, "reconnect_delay", 4, [](std::int32_t v) { return std::max(4, v); });
    reconnectDelayDays = reconnect_delay / kSecsPerDay;

    time_zone = ReadFlag(ini, kDepo, "time_zone", time_zone);
    AutoDisconnect = ReadFlag(ini, kDepo, "AutoDisconnect", AutoDisconnect);
    AutoDCTimeActive = ReadFlag(ini, kDepo, "AutoDCTimeActive", AutoDCTimeActive);
    AutoDCStartTime = ReadTimeOfDay(ini, "AutoDCStartTime", EncodeTime(8, 0, 0, 0));
    AutoDCStopTime = ReadTimeOfDay(ini, "AutoDCStopTime", EncodeTime(20, 0, 0, 0));
    AutoDCPeriod = ReadNumber(ini, kDepo, "AutoDCPeriod", AutoDCPeriod);
    // Minutes turned into a fraction of a day, the unit of TDateTime: 90 minutes become 0.0625. It
    // has to be recomputed wherever AutoDCPeriod changes, as FromForm also does.
    autoDCPeriodDays = AutoDCPeriod / 1440.0;
    AutoDCSoft = ReadFlag(ini, kDepo, "AutoDCSoft", AutoDCSoft);

    IPRules.LoadFromIni(&ini, kIPRules);
    LoadRLO(ini);
    LoadRLOUsers(ini);

    // 1 and 2 are kept, any other number becomes 0. The repair runs on the full integer before the
    // cast, so 257 becomes 0 and is not cut down to 1.
    kol_format = static_cast<std::uint8_t>(
        ReadNumber(ini, kDepo, "kol_format", kol_format, [](std::int32_t v) { return v == 1 || v == 2 ? v : 0; }));
    kol_share_len = ReadNumber(ini, kDepo, "kol_share_len", kol_share_len);
    kol_share_dec = ReadNumber(ini, kDepo, "kol_share_dec", kol_share_dec);
    kol_money_len = ReadNumber(ini, kDepo, "kol_money_len", kol_money_len);
    kol_money_dec = ReadNumber(ini, kDepo, "kol_money_dec", kol_money_dec);

    // Works on a copy of the current filter and publishes it once, after the last key. Readers
    // therefore see the old set or the new one, not a mixture.
    TProtFilter filter = *ProtFilter();
    filter.prot_use_display = ReadFlag(ini, kDepo, "prot_use_display", filter.prot_use_display);
    filter.prot_use_file = ReadFlag(ini, kDepo, "prot_use_file", filter.prot_use_file);
    const std::array<std::pair<const char*, std::string*>, 2> masks{
        {{"prot_display", &filter.prot_display}, {"prot_file", &filter.prot_file}}};
    for (const auto& [key, mask] : masks) {
        // An absent key gives kDefaultMask, not the mask of the current filter.
        const std::string stored = ini.ReadString(kDepo, key, kDefaultMask);
        bool odd = false;
        *mask = NormalizedMask(stored, odd);
        if (odd)
            LogError("T_system_control.Load",
                     std::string("в маске ") + key + " знаки, кроме 0 и 1, прочитаны как 1: " + Quoted(stored));
    }
    // These three belong to the filter although they are stored in the other section, which is why
    // they are read here and not in LoadRLO.
    filter.mode = ReadNumber(ini, kRLO, "mode", filter.mode);
    filter.file = ReadNumber(ini, kRLO, "file", filter.file, RepairedRemoteMode);
    filter.display = ReadNumber(ini, kRLO, "display", filter.display, RepairedRemoteMode);
    SetProtFilter(std::move(filter));

    logs_count = ReadNumber(ini, kDepo, "logs_count", logs_count);
    cripto_pack = ReadNumber(ini, kDepo, "cripto_pack", cripto_pack, [](std::int32_t v) { return v == 1 ? 1 : 0; });
    // Inside this method the plain name means the member; the program-wide atomic of the same name
    // is reached with the leading "::". A negative number gives 5000, while 0 is accepted.
    recall_cycles =
        ReadNumber(ini, kDepo, "recall_cycles", recall_cycles, [](std::int32_t v) { return v < 0 ? 5000 : v; });
    ::recall_cycles.store(recall_cycles);
    buggy_message = ReadFlag(ini, kDepo, "buggy_message", buggy_message);

    // Puts defaults and repaired values into the file, so a repaired number is not reported again
    // at the next start. Save does not write the server list or the IP rules, so those sections
    // stay as they were read. If writing fails, the loaded values remain in use.
    Save();
}

void T_system_control::LoadDepo(TSDS_CustomIniFile& ini) {
    app_server_comp = ini.ReadString(kDepo, "app_server_comp", app_server_comp);
    app_server = ini.ReadString(kDepo, "app_server", app_server);
    app_lport = ReadNumber(ini, kDepo, "app_lport", app_lport);
    app_SSL = ReadFlag(ini, kDepo, "app_SSL", app_SSL);
    app_SSLCAFile = ini.ReadString(kDepo, "app_SSLCAFile", app_SSLCAFile);
    app_SSLCAPath = ini.ReadString(kDepo, "app_SSLCAPath", app_SSLCAPath);
    server = ini.ReadString(kDepo, "server", server);
    database = ini.ReadString(kDepo, "database", database);
    user = ini.ReadString(kDepo, "user", user);
    for (const ProxyMembers& proxy : kProxies) {
        // Builds the full key from the prefix. The temporary string behind c_str() in the calls
        // below lives until the end of its statement, which is long enough for the read.
        const auto key = [&proxy](const char* name) { return proxy.prefix + std::string(name); };
        this->*proxy.active = ReadFlag(ini, kDepo, key("active").c_str(), this->*proxy.active);
        this->*proxy.server = ini.ReadString(kDepo, key("server"), this->*proxy.server);
        this->*proxy.port = ReadNumber(ini, kDepo, key("port").c_str(), this->*proxy.port);
        this->*proxy.auth = ReadFlag(ini, kDepo, key("auth").c_str(), this->*proxy.auth);
        this->*proxy.username = ini.ReadString(kDepo, key("username"), this->*proxy.username);
        // The pass phrase is stored encoded and is decoded into a record of text and tag. For a
        // missing key the decoder is given an empty text, not the value in memory.
        cfg_value_decode_rec(ini.ReadString(kDepo, key("passphrase"), ""), this->*proxy.passphrase);
    }
}

void T_system_control::LoadRLO(TSDS_CustomIniFile& ini) {
    ADDR = ini.ReadString(kRLO, "ADDR", ADDR);
    HOST = ini.ReadString(kRLO, "HOST", HOST);
    PORT = ReadNumber(ini, kRLO, "PORT", PORT);
    // At least 1: a 0 or a negative number in the file is raised to 1 and logged.
    reconnect_timeout =
        ReadNumber(ini, kRLO, "reconnect_timeout", reconnect_timeout, [](std::int32_t v) { return std::max(1, v); });
    SSLActive = ReadFlag(ini, kRLO, "SSLActive", SSLActive);
    SSLCertFile = ini.ReadString(kRLO, "SSLCertFile", SSLCertFile);
    SSLKeyFile = ini.ReadString(kRLO, "SSLKeyFile", SSLKeyFile);
    SSLDHParamsFile = ini.ReadString(kRLO, "SSLDHParamsFile", SSLDHParamsFile);
    IncCountThreshold = ReadNumber(ini, kRLO, "IncCountThreshold", IncCountThreshold);
}

// Returns false when a value could not be prepared or the file could not be written; both cases
// are logged. The server list is not included: SaveServers writes it.
bool T_system_control::Save() {
    // The file is read afresh, so that sections and keys this class does not handle are written
    // back with the rest.
    TSDS_MemIniFile ini(iniFileName);
    DropSecondProxy();
    try {
        SaveDepo(ini);
        SaveRLO(ini);
        SaveRLOUsers(ini);
        SaveProt(ini);
    } catch (const std::exception& e) {
        // Written without its pass phrase, the file would lose it: it stays as it was.
        LogError("T_system_control.Save", e.what());
        return false;
    }
    // These two keys are removed from the file; Load does not read them.
    ini.DeleteKey(kDepo, "app_lports");
    ini.DeleteKey(kDepo, "app_lport_reset");
    // The changes reach the disk only here. An exception in the steps above therefore leaves the
    // file untouched.
    return WriteFile(ini, "T_system_control.Save");
}

void T_system_control::SaveDepo(TSDS_CustomIniFile& ini) {
    // Both pass phrases are encoded before the first key is written, so a failure to encode leaves
    // ini unchanged. Entry i belongs to kProxies[i] in the loop below.
    std::array<std::string, kProxies.size()> passphrases;
    for (std::size_t i = 0; i < kProxies.size(); ++i)
        cfg_value_encode_rec(this->*kProxies[i].passphrase, passphrases[i]);
    // For texts of this section; OneLine keeps a pasted line break from splitting the entry.
    const auto text = [&ini](const char* key, const std::string& value) {
        ini.WriteString(kDepo, key, OneLine(value));
    };
    text("app_server_comp", app_server_comp);
    text("app_server", app_server);
    ini.WriteInteger(kDepo, "app_lport", app_lport);
    ini.WriteBool(kDepo, "app_SSL", app_SSL);
    text("app_SSLCAFile", app_SSLCAFile);
    text("app_SSLCAPath", app_SSLCAPath);
    text("server", server);
    text("database", database);
    text("user", user);
    for (std::size_t i = 0; i < kProxies.size(); ++i) {
        const ProxyMembers& proxy = kProxies[i];
        const auto key = [&proxy](const char* name) { return proxy.prefix + std::string(name); };
        ini.WriteBool(kDepo, key("active"), this->*proxy.active);
        ini.WriteString(kDepo, key("server"), OneLine(this->*proxy.server));
        ini.WriteInteger(kDepo, key("port"), this->*proxy.port);
        ini.WriteBool(kDepo, key("auth"), this->*proxy.auth);
        ini.WriteString(kDepo, key("username"), OneLine(this->*proxy.username));
        ini.WriteString(kDepo, key("passphrase"), passphrases[i]);
    }
    text("prot_path", prot_path);
    text("path_database", path_database);
    text("path_report", path_report);
    text("path_smp", path_smp);
    text("print_font", print_font);
    ini.WriteBool(kDepo, "select_cart", select_cart);
    ini.WriteBool(kDepo, "list_otbor", list_otbor);
    ini.WriteBool(kDepo, "ask_edit", ask_edit);
    ini.WriteBool(kDepo, "spis_ins", spis_ins);
    ini.WriteBool(kDepo, "spis_kol", spis_kol);
    ini.WriteBool(kDepo, "reconnect_yes", reconnect_yes);
    ini.WriteInteger(kDepo, "reconnect_delay", reconnect_delay);
    ini.WriteBool(kDepo, "time_zone", time_zone);
    ini.WriteBool(kDepo, "AutoDisconnect", AutoDisconnect);
    ini.WriteBool(kDepo, "AutoDCTimeActive", AutoDCTimeActive);
    ini.WriteISOTime(kDepo, "AutoDCStartTime", AutoDCStartTime);
    ini.WriteISOTime(kDepo, "AutoDCStopTime", AutoDCStopTime);
    ini.WriteInteger(kDepo, "AutoDCPeriod", AutoDCPeriod);
    ini.WriteBool(kDepo, "AutoDCSoft", AutoDCSoft);
}

void T_system_control::SaveRLO(TSDS_CustomIniFile& ini) {
    // One snapshot is held for all three values, so they come from the same filter even if another
    // is published meanwhile.
    const std::shared_ptr<const TProtFilter> filter = ProtFilter();
    ini.WriteInteger(kRLO, "mode", filter->mode);
    ini.WriteInteger(kRLO, "file", filter->file);
    ini.WriteInteger(kRLO, "display", filter->display);
    ini.WriteString(kRLO, "ADDR", OneLine(ADDR));
    ini.WriteString(kRLO, "HOST", OneLine(HOST));
    ini.WriteInteger(kRLO, "PORT", PORT);
    ini.WriteInteger(kRLO, "reconnect_timeout", reconnect_timeout);
    ini.WriteBool(kRLO, "SSLActive", SSLActive);
    ini.WriteString(kRLO, "SSLCertFile", OneLine(SSLCertFile));
    ini.WriteString(kRLO, "SSLKeyFile", OneLine(SSLKeyFile));
    ini.WriteString(kRLO, "SSLDHParamsFile", OneLine(SSLDHParamsFile));
    ini.WriteInteger(kRLO, "IncCountThreshold", IncCountThreshold);
}

// A mask that has passed through SetProtFilter consists of 24 characters 0 or 1, so it is written
// without OneLine.
void T_system_control::SaveProt(TSDS_CustomIniFile& ini) {
    const std::shared_ptr<const TProtFilter> filter = ProtFilter();
    ini.WriteInteger(kDepo, "kol_format", kol_format);
    ini.WriteInteger(kDepo, "kol_share_len", kol_share_len);
    ini.WriteInteger(kDepo, "kol_share_dec", kol_share_dec);
    ini.WriteInteger(kDepo, "kol_money_len", kol_money_len);
    ini.WriteInteger(kDepo, "kol_money_dec", kol_money_dec);
    ini.WriteBool(kDepo, "prot_use_display", filter->prot_use_display);
    ini.WriteString(kDepo, "prot_display", filter->prot_display);
    ini.WriteBool(kDepo, "prot_use_file", filter->prot_use_file);
    ini.WriteString(kDepo, "prot_file", filter->prot_file);
    ini.WriteInteger(kDepo, "logs_count", logs_count);
    ini.WriteInteger(kDepo, "cripto_pack", cripto_pack);
    ini.WriteInteger(kDepo, "recall_cycles", recall_cycles);
    ini.WriteBool(kDepo, "buggy_message", buggy_message);
}

// A failure is logged with the file name and reported to the caller; the settings in memory are
// not rolled back.
bool T_system_control::WriteFile(TSDS_CustomIniFile& ini, const char* place) {
    if (ini.UpdateFile()) return true;
    LogError(place, "файл настроек не записан: " + ini.FileName);
    return false;
}

void T_system_control::LoadServers(TSDS_CustomIniFile& ini) {
    // The list and the kept lines are emptied together; otherwise a second Load would add the kept
    // lines again and SaveServers would write them twice.
    servers.Clear();
    serverKeptLines_.clear();
    TStrArray lines;
    ini.GetSectionLines(kServers, lines);
    for (const std::string& line : lines) {
        if (TrimEx(line).empty()) continue;
        // Comments are remembered, because SaveServers rebuilds the whole section and would
        // otherwise lose them.
        if (cfg_line_is_comment(line)) {
            serverKeptLines_.push_back(line);
            continue;
        }
        ServerLine parsed;
        std::string reason;
        bool taken = ParseServerLine(line, parsed, reason);
        // The limit applies to new servers only. When the list is full, a line for a host and port
        // already listed is still passed on, because it needs no further place.
        if (taken && servers.Count() >= kMaxServers && servers.Find(parsed.host, parsed.port) == nullptr) {
            reason = "в списке уже " + std::to_string(kMaxServers) + " серверов";
            taken = false;
        }
        // A refused line is kept word for word, so that a typing mistake in a hand-edited section
        // can still be corrected after the next SaveServers.
        if (!taken) {
            LogError("T_system_control.LoadServers", "строка оставлена как есть, " + reason + ": " + Quoted(line));
            serverKeptLines_.push_back(line);
            continue;
        }
        // All servers from the file go into the settings group, which sets them apart from groups
        // that come with a server's answers.
        servers.AddServer(parsed.host, parsed.port, parsed.priority, kSettingsGroup, parsed.ssl);
    }
}

bool T_system_control::SaveServers() {
    TSDS_MemIniFile ini(iniFileName);
    ini.EraseSection(kServers);
    // A kept line that names a server of the list has given way to it for good.
    std::erase_if(serverKeptLines_, [this](const std::string& line) { return NamesListedServer(line, servers); });
    for (const std::string& line : serverKeptLines_) ini.AddLine(kServers, line);
    for (std::int32_t i = 0; i < servers.Count(); ++i) {
        const TApServerItem& item = *servers.GetItem(i);
        ini.AddLine(kServers, OneLine(ServerKey(item)) + "=" + std::to_string(item.priority));
    }
    return WriteFile(ini, "T_system_control.SaveServers");
}

// Reads lines of the form limit=value, where the value decodes to name:password. Lines that cannot
// be taken are kept for SaveRLOUsers, with the exception of repeated users, which are dropped.
void T_system_control::LoadRLOUsers(TSDS_CustomIniFile& ini) {
    RLOUsers.Clear();
    userKeptLines_.clear();
    TStrArray lines;
    ini.GetSectionLines(kRLOUsers, lines);
    // The lines hold pass words: a log line names a refused line by its number only.
    const auto refuse = [this](std::size_t index, const std::string& line, const std::string& reason) {
        LogError("T_system_control.LoadRLOUsers",
                 "строка " + std::to_string(index + 1) + " оставлена как есть, " + reason);
        // Kept unchanged, so the next Save writes the line back.
        userKeptLines_.push_back(line);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (TrimEx(line).empty()) continue;
        if (cfg_line_is_comment(line)) {
            userKeptLines_.push_back(line);
            continue;
        }
        if (line.size() > kMaxSectionLine) {
            refuse(i, line, "строка длиннее " + std::to_string(kMaxSectionLine) + " байт");
            continue;
        }
        std::string limit, stored;
        SplitAtChar(line, limit, stored, true, U'=');
        // Tested before decoding, so a line such as "5=" is refused and kept and does not become a
        // user without a name.
        if (stored.empty()) {
            refuse(i, line, "нет значения после \"=\"");
            continue;
        }
        // Tested before the search for duplicates, so once the list is full a repeated user is
        // kept as a refused line too.
        if (RLOUsers.Count() >= kMaxRLOUsers) {
            refuse(i, line, "в списке уже " + std::to_string(kMaxRLOUsers) + " пользователей");
            continue;
        }
        char tag = 0;
        std::string text, name, password;
        cfg_value_decode(stored, tag, text);
        SplitAtChar(text, name, password, false, U':');
        // Looks for the name and the password together. The repeated line is not kept, so it
        // disappears from the file at the next Save.
        if (RLOUsers.Exists(name, password)) {
            LogError("T_system_control.LoadRLOUsers",
                     "строка " + std::to_string(i + 1) + " повторяет пользователя и отброшена");
            continue;
        }
        // This tag marks a value that could not be decoded. It is logged, but the user is still
        // added with the tag, so the entry is not lost.
        if (tag == '!')
            LogError("T_system_control.LoadRLOUsers",
                     "строка " + std::to_string(i + 1) + " не расшифрована, значение сохранено как есть");
        // An entry the list rejects with an exception is treated like any other refused line, and
        // reading goes on with the next one. A limit that is no number counts as 0.
        try {
            RLOUsers.Add(name, password, tag, StrToIntDef(limit, 0));
        } catch (const std::exception& e) {
            refuse(i, line, e.what());
        }
    }
}

void T_system_control::SaveRLOUsers(TSDS_CustomIniFile& ini) {
    // A file without this section does not get one.
    if (!ini.SectionExists(kRLOUsers)) return;
    // Works on a copy, because the kept lines are needed again at the next Save. Users whose line
    // is empty are left out, and the finished list replaces the section as a whole.
    TStrArray lines = userKeptLines_;
    for (std::int32_t i = 0; i < RLOUsers.Count(); ++i)
        if (!RLOUsers.GetItem(i)->line.empty()) lines.push_back(RLOUsers.GetItem(i)->line);
    ini.SetSectionLines(kRLOUsers, lines);
}

// Sets just these two fields; the rest of user stays as the caller left it.
void T_system_control::LinkTrust(TLinkUser& user) const {
    user.caFile = app_SSLCAFile;
    user.caPath = app_SSLCAPath;
}

// The members are set before the two callbacks run, so a callback that reads this object finds the
// new address. A callback that is not set is skipped, and both run whether or not the file is
// written.
void T_system_control::SetAppServer(const std::string& host, std::int32_t port, bool write, bool ssl) {
    app_server_comp = host;
    app_lport = port;
    app_SSL = ssl;
    if (appServerToUser) appServerToUser(host, port, ssl);
    if (appServerToMonitor) appServerToMonitor(host, port, ssl);
    // Without write the new address stays in memory, but a later Save still puts it into the file.
    if (!write) return;
    // A fresh copy of the file gets only these three keys, so other unsaved changes of the object
    // are not written along with them.
    TSDS_MemIniFile ini(iniFileName);
    ini.WriteString(kDepo, "app_server_comp", OneLine(app_server_comp));
    ini.WriteInteger(kDepo, "app_lport", app_lport);
    ini.WriteBool(kDepo, "app_SSL", app_SSL);
    WriteFile(ini, "T_system_control.SetAppServer");
}

// Replaces a value outside its range by a fixed one, not by the nearest bound: a share length of
// 20 becomes 12, not 14, and a money length of 3 becomes 14. Load and FromForm take lengths and
// decimals as they come; this is the step that limits them.
void T_system_control::ValidateNumberFormats() {
    if (kol_format < 1 || kol_format > 2) kol_format = 0;
    if (kol_share_len < 6 || kol_share_len > 14) kol_share_len = 12;
    if (kol_money_len < 6 || kol_money_len > 14) kol_money_len = 14;
    if (kol_share_dec < 0 || kol_share_dec > 4) kol_share_dec = 0;
    if (kol_money_dec < 0 || kol_money_dec > 2) kol_money_dec = 2;
}

// Fills the dialog from the object. Ports, the log count and the period go in as text, because
// their fields are edited as text; FromForm turns them back into numbers.
bool T_system_control::ToForm(Tfor_param_fields& form) {
    form.ed_server = server;
    form.ed_database = database;
    form.ed_user = user;
    form.ed_app_server_comp = app_server_comp;
    form.ed_app_lport = std::to_string(app_lport);
    form.ed_app_server = app_server;
    form.CB_app_SSL = app_SSL;
    for (const ProxyMembers& proxy : kProxies) {
        form.*proxy.formActive = this->*proxy.active;
        form.*proxy.formServer = this->*proxy.server;
        form.*proxy.formPort = std::to_string(this->*proxy.port);
        form.*proxy.formAuth = this->*proxy.auth;
        form.*proxy.formUsername = this->*proxy.username;
        // Only the text goes to the dialog. The tag stays in the object, and FromForm leaves it
        // alone.
        form.*proxy.formPassphrase = (this->*proxy.passphrase).text;
    }
    form.ed_path_database = path_database;
    form.ed_prot_path = prot_path;
    form.ed_path_report = path_report;
    form.ed_path_smp = path_smp;
    form.ed_select_cart = select_cart;
    form.ed_list_otbor = list_otbor;
    form.ed_ask_edit = ask_edit;
    form.ed_spis_kol = spis_kol;
    form.ed_spis_ins = spis_ins;
    form.ed_print_font = print_font;
    form.kol_format_index = kol_format == 1 || kol_format == 2 ? kol_format : 0;
    form.kol_share_len = kol_share_len;
    form.kol_share_dec = kol_share_dec;
    form.kol_money_len = kol_money_len;
    form.kol_money_dec = kol_money_dec;
    const std::shared_ptr<const TProtFilter> filter = ProtFilter();
    form.prot_use_display = filter->prot_use_display;
    form.prot_use_file = filter->prot_use_file;
    // One check box for each category. MaskOn also covers a mask shorter than the list: its
    // missing positions show as off.
    for (std::size_t n = 0; n < kProtCategoryCount; ++n) {
        form.prot_display_list[n] = TProtFilter::MaskOn(filter->prot_display, static_cast<std::int32_t>(n));
        form.prot_file_list[n] = TProtFilter::MaskOn(filter->prot_file, static_cast<std::int32_t>(n));
    }
    form.edLogsCount = std::to_string(logs_count);
    // Corrects the member itself, not just the dialog's copy, so this method can change the
    // object.
    if (cripto_pack < 0 || cripto_pack > 1) cripto_pack = 0;
    form.cripto_pack_index = cripto_pack;
    form.reconnect_yes = reconnect_yes;
    form.time_zone = time_zone;
    form.AutoDisconnect = AutoDisconnect;
    form.ED_AutoDCPeriod = std::to_string(AutoDCPeriod);
    form.AutoDCStartTime = TimeOf(AutoDCStartTime);
    form.AutoDCStopTime = TimeOf(AutoDCStopTime);
    form.AutoDCSoft = AutoDCSoft;
    form.AutoDCTimeActive = AutoDCTimeActive;
    return true;
}

// Takes the dialog's values into memory only; Save has to follow to put them into the file.
// Settings without a field in the dialog, such as reconnect_delay and the CA paths, keep their
// values.
bool T_system_control::FromForm(Tfor_param_fields& form) {
    server = form.ed_server;
    database = form.ed_database;
    user = form.ed_user;
    app_server_comp = form.ed_app_server_comp;
    // A text that is no number gives port 0; unlike the proxies below, there is no usual port to
    // fall back on.
    app_lport = StrToIntDef(form.ed_app_lport, 0);
    app_server = form.ed_app_server;
    app_SSL = form.CB_app_SSL;
    for (const ProxyMembers& proxy : kProxies) {
        this->*proxy.active = form.*proxy.formActive;
        this->*proxy.server = form.*proxy.formServer;
        // A text that is no number gives the proxy's usual port: 3128 for HTTP, 1080 for SOCKS5.
        this->*proxy.port = StrToIntDef(form.*proxy.formPort, proxy.defaultPort);
        this->*proxy.auth = form.*proxy.formAuth;
        this->*proxy.username = form.*proxy.formUsername;
        (this->*proxy.passphrase).text = form.*proxy.formPassphrase;  // its tag stays
    }
    path_database = form.ed_path_database;
    prot_path = form.ed_prot_path;
    path_report = form.ed_path_report;
    path_smp = form.ed_path_smp;
    select_cart = form.ed_select_cart;
    list_otbor = form.ed_list_otbor;
    ask_edit = form.ed_ask_edit;
    spis_kol = form.ed_spis_kol;
    spis_ins = form.ed_spis_ins;
    print_font = form.ed_print_font;
    kol_format =
        static_cast<std::uint8_t>(form.kol_format_index == 1 || form.kol_format_index == 2 ? form.kol_format_index : 0);
    kol_share_len = form.kol_share_len;
    kol_share_dec = form.kol_share_dec;
    kol_money_len = form.kol_money_len;
    kol_money_dec = form.kol_money_dec;
    // Starts from the current filter, because the dialog has no fields for mode, file and display;
    // a new filter would reset them.
    TProtFilter filter = *ProtFilter();
    filter.prot_use_display = form.prot_use_display;
    filter.prot_use_file = form.prot_use_file;
    // The whole mask is switched off first, so a position without a check box ends as '0' even if
    // the settings file had it on.
    filter.prot_display.assign(kProtMaskLength, '0');
    filter.prot_file.assign(kProtMaskLength, '0');
    for (std::size_t n = 0; n < kProtCategoryCount; ++n) {
        filter.prot_display[n] = form.prot_display_list[n] ? '1' : '0';
        filter.prot_file[n] = form.prot_file_list[n] ? '1' : '0';
    }
    SetProtFilter(std::move(filter));
    // A text that is no number gives 4. The next line writes the result back, so the dialog shows
    // the number that was really taken.
    logs_count = StrToIntDef(form.edLogsCount, 4);
    form.edLogsCount = std::to_string(logs_count);
    cripto_pack = form.cripto_pack_index == 1 ? 1 : 0;
    reconnect_yes = form.reconnect_yes;
    time_zone = form.time_zone;
    AutoDisconnect = form.AutoDisconnect;
    // A text that is no number gives 0. The fraction of a day has to be recomputed right after it,
    // or the two would disagree until the next Load.
    AutoDCPeriod = StrToIntDef(form.ED_AutoDCPeriod, 0);
    autoDCPeriodDays = AutoDCPeriod / 1440.0;
    AutoDCStartTime = TimeOf(form.AutoDCStartTime);
    AutoDCStopTime = TimeOf(form.AutoDCStopTime);
    AutoDCSoft = form.AutoDCSoft;
    AutoDCTimeActive = form.AutoDCTimeActive;
    return true;
}

// Names the instance that answers for the program, without taking ownership. The owner has to pass
// null before destroying it, because SystemControl hands out the bare pointer. The release store
// pairs with the acquire load there, so a thread that sees the pointer also sees what was written
// to the object before this call.
void SetSystemControl(T_system_control* instance) {
    programInstance.store(instance, std::memory_order_release);
    // The log follows the new instance's filter at once; later changes reach it through
    // SetProtFilter. The temporary snapshot lives until the end of this statement, so the bare
    // pointer is valid during the call.
    cl_log_follow_filter(instance != nullptr ? instance->ProtFilter().get() : nullptr);
}

T_system_control* SystemControl() { return programInstance.load(std::memory_order_acquire); }

// Null while there is no program instance; the functions below then answer false.
std::shared_ptr<const TProtFilter> ProtFilterSnapshot() {
    const T_system_control* instance = SystemControl();
    return instance == nullptr ? nullptr : instance->ProtFilter();
}

namespace {

// One output of the log filter: its switch and its category mask.
struct ProtOutput {
    // Pointers to members let the two functions below serve the display and the file with the same
    // code.
    bool TProtFilter::*use;
    std::string TProtFilter::*mask;
};
constexpr ProtOutput kDisplayOutput{&TProtFilter::prot_use_display, &TProtFilter::prot_display};
constexpr ProtOutput kFileOutput{&TProtFilter::prot_use_file, &TProtFilter::prot_file};

// False when there is no filter, so an output counts as off before the program's settings exist.
bool OutputSwitchOn(const ProtOutput& output) {
    const auto filter = ProtFilterSnapshot();
    return filter && (*filter).*output.use;
}

// The category under the output's own switch, or under the one given.
bool OutputCategoryOn(const ProtOutput& output, std::int32_t category, std::optional<bool> on = std::nullopt) {
    // Switch and mask are read from one snapshot, so they belong together even if the filter is
    // replaced during the call. A value in on takes the place of the switch, but the mask still
    // decides: with on true and the switch off, category 4 is on if its position in the mask is
    // not '0'.
    const auto filter = ProtFilterSnapshot();
    return filter && on.value_or((*filter).*output.use) && TProtFilter::MaskOn((*filter).*output.mask, category);
}

}  // namespace

// Each of these calls takes a snapshot of its own, so two calls in a row can see different
// filters. The _flag forms use the caller's value in place of the stored switch.
bool prot_use_display_get() { return OutputSwitchOn(kDisplayOutput); }
bool prot_display_on(std::int32_t category) { return OutputCategoryOn(kDisplayOutput, category); }
bool prot_display_on_flag(bool on, std::int32_t category) { return OutputCategoryOn(kDisplayOutput, category, on); }
bool prot_use_file_get() { return OutputSwitchOn(kFileOutput); }
bool prot_file_on(std::int32_t category) { return OutputCategoryOn(kFileOutput, category); }
bool prot_file_on_flag(bool on, std::int32_t category) { return OutputCategoryOn(kFileOutput, category, on); }
