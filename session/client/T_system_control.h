#pragma once
// The workstation's settings (as opposed to the trader's): where the application server is
// and how to reach it, the terminal's folders, which log categories are shown and written,
// reconnection, the automatic disconnection, the number display, the remote-log server and
// the list of further application servers. They live in sections DEPO, SERVERS, RLO,
// RLOUsers and IPRules of the main settings file, which also holds the trader's sections;
// neither touches the other's.
//
// Threads: the instance belongs to the user-interface thread, except for the log filter
// (the category masks, their switches and the remote-log modes), which the log sink reads on
// any thread: it is published as an immutable snapshot, replaced whole on every change.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ThreadSafety.h"
#include "net/TLinkSession.h"
#include "net/mxIPRules.h"
#include "platform/DateTime.h"
#include "session/client/TApServerList.h"
#include "session/client/TRLOServerUsers.h"
#include "session/client/cfg_values.h"

class TSDS_CustomIniFile;

// The number of categories of a mask; the positions after the named categories are spare.
inline constexpr std::size_t kProtMaskLength = 24;
// The categories the settings dialog lists, 0 "Debug" to 12 "Instruction Pointer".
inline constexpr std::size_t kProtCategoryCount = 13;

// What decides where a log line goes: the monitor display and the log file, each with its
// switch and its category mask ('0' off, any other character on), and the remote-log modes.
struct TProtFilter {
    bool prot_use_display = true;
    std::string prot_display = "100011111000000000000000";
    bool prot_use_file = true;
    std::string prot_file = "100011111000000000000000";
    std::int32_t mode = 0;     // 1 or -1: the remote-log server runs; -1: lines stay off the monitor
    std::int32_t file = 1;     // remote copy of file lines: 0 none, 1 as the file's switch, 2 always
    std::int32_t display = 1;  // the same for the display's lines

    // Position category of the mask is on; false for a category outside the mask.
    static bool MaskOn(const std::string& mask, std::int32_t category);
};

// The settings dialog's controls as values: the dialog shows what ToForm puts here and hands
// back what the user left for FromForm. Number edits that take any text are texts here, so
// that the settings decide what an unreadable number becomes.
struct Tfor_param_fields {
    std::string ed_server, ed_database, ed_user, ed_app_server_comp, ed_app_lport, ed_app_server;
    bool CB_app_SSL = false;
    bool http_proxy_active = false;
    std::string http_proxy_server, http_proxy_port;
    bool http_proxy_auth = false;
    std::string http_proxy_username, http_proxy_passphrase;
    bool socks5_proxy_active = false;
    std::string socks5_proxy_server, socks5_proxy_port;
    bool socks5_proxy_auth = false;
    std::string socks5_proxy_username, socks5_proxy_passphrase;
    std::string ed_path_database, ed_prot_path, ed_path_report, ed_path_smp;
    bool ed_select_cart = false, ed_list_otbor = false, ed_ask_edit = false, ed_spis_kol = false, ed_spis_ins = false;
    std::string ed_print_font;
    std::int32_t kol_format_index = 0;  // "нет", "при отображении", "при редактировании"
    std::int32_t kol_share_len = 0, kol_share_dec = 0, kol_money_len = 0, kol_money_dec = 0;
    bool prot_use_display = false;
    std::array<bool, kProtCategoryCount> prot_display_list{};
    bool prot_use_file = false;
    std::array<bool, kProtCategoryCount> prot_file_list{};
    std::string edLogsCount;
    std::int32_t cripto_pack_index = 0;  // "PGP", "DUMMY"
    bool reconnect_yes = false, time_zone = false, AutoDisconnect = false;
    std::string ED_AutoDCPeriod;
    TDateTime AutoDCStartTime = 0, AutoDCStopTime = 0;  // the pickers' times of day
    bool AutoDCSoft = false, AutoDCTimeActive = false;
};

class T_system_control {
public:
    // On the program's main settings file (GetMainIniName), or on iniFileName. Loads nothing.
    T_system_control();
    explicit T_system_control(std::string iniFileName);
    T_system_control(const T_system_control&) = delete;
    T_system_control& operator=(const T_system_control&) = delete;

    // Reads every setting with its repairs, then Save brings the file into its current form.
    void Load();
    // Writes every setting but the server list and the IP rules; false (logged) when the file
    // could not be written or a pass phrase could not be enciphered (the file is then left as
    // it was).
    bool Save();
    void LoadServers(TSDS_CustomIniFile& ini);
    // Rewrites section "SERVERS" from the list on a file object of its own and writes the file.
    bool SaveServers();
    void LoadRLOUsers(TSDS_CustomIniFile& ini);
    // Only a file that has the section "RLOUsers" gets its lines.
    void SaveRLOUsers(TSDS_CustomIniFile& ini);
    // The application server after a fail-over (write: also into the file) or as the monitor
    // typed it; the current user and the monitor follow through their hooks.
    void SetAppServer(const std::string& host, std::int32_t port, bool write, bool ssl);
    // The number-display settings into their ranges.
    void ValidateNumberFormats();

    // The link's trust in the application server: the CA file and folder above.
    void LinkTrust(TLinkUser& user) const;

    bool ToForm(Tfor_param_fields& form);
    bool FromForm(Tfor_param_fields& form);

    // The log filter as set now; any thread. Never empty.
    std::shared_ptr<const TProtFilter> ProtFilter() const EXCLUDES(protFilterLock_);
    // Replaces the log filter (masks brought to 24 characters, remote modes repaired) and
    // publishes it.
    void SetProtFilter(TProtFilter filter) EXCLUDES(protFilterLock_);

    // Called by SetAppServer with host, port and SSL flag: the current user's and the system
    // monitor's copies of the application server, set by their owners.
    using TAppServerHook = std::function<void(const std::string& host, std::int32_t port, bool ssl)>;
    TAppServerHook appServerToUser;
    TAppServerHook appServerToMonitor;

    TApServerList servers;
    // LogApServers has run for these settings (it runs once).
    bool serversLogged = false;
    std::string app_server_comp = "127.0.0.1";
    std::string app_server = "MAIN";
    std::int32_t app_lport = 2030;
    bool app_SSL = false;
    // The CA file and the CA folder (hashed names) that the application server's certificate
    // must chain to; with neither the link connects unverified and says so in the log.
    std::string app_SSLCAFile;
    std::string app_SSLCAPath;
    std::string server;
    std::string database;
    std::string user = "b";
    bool http_proxy_active = false;
    std::string http_proxy_server;
    std::int32_t http_proxy_port = 3128;
    bool http_proxy_auth = false;
    std::string http_proxy_username;
    T_CFG_CryptString http_proxy_passphrase;
    bool socks5_proxy_active = false;
    std::string socks5_proxy_server;
    std::int32_t socks5_proxy_port = 1080;
    bool socks5_proxy_auth = false;
    std::string socks5_proxy_username;
    T_CFG_CryptString socks5_proxy_passphrase;
    std::string prot_path;
    std::string path_database;
    std::string path_report;
    std::string path_smp;
    std::string print_font;
    bool select_cart = false;
    bool list_otbor = false;
    std::uint8_t kol_format = 0;
    std::int32_t kol_share_len = 12;
    std::int32_t kol_share_dec = 0;
    std::int32_t kol_money_len = 14;
    std::int32_t kol_money_dec = 2;
    bool ask_edit = false;
    bool spis_ins = false;
    bool spis_kol = false;
    std::int32_t logs_count = 4;
    std::int32_t cripto_pack = 0;  // 0 PGP, 1 DUMMY
    bool reconnect_yes = true;
    std::int32_t reconnect_delay = 4;  // seconds
    double reconnectDelayDays = 4 / kSecsPerDay;
    bool time_zone = true;
    bool AutoDisconnect = false;
    bool AutoDCTimeActive = true;
    TDateTime AutoDCStartTime = 8.0 / 24;
    TDateTime AutoDCStopTime = 20.0 / 24;
    std::int32_t AutoDCPeriod = 5;  // minutes
    double autoDCPeriodDays = 5 / 1440.0;
    bool AutoDCSoft = true;
    TmxIPRules IPRules;
    std::string ADDR;
    std::string HOST;
    std::int32_t PORT = 11713;
    std::int32_t reconnect_timeout = 20;
    bool SSLActive = false;
    std::string SSLCertFile = ".\\SSL\\woxRLOs.crt";
    std::string SSLKeyFile = ".\\SSL\\woxRLOs.key";
    std::string SSLDHParamsFile = ".\\SSL\\woxRLOs.dhp";
    std::int32_t IncCountThreshold = 400;
    TRLOServerUsers RLOUsers;
    std::int32_t recall_cycles = 5000;
    bool buggy_message = false;
    const std::string iniFileName;

private:
    void LoadDepo(TSDS_CustomIniFile& ini);
    void LoadRLO(TSDS_CustomIniFile& ini);
    void SaveDepo(TSDS_CustomIniFile& ini);
    void SaveRLO(TSDS_CustomIniFile& ini);
    void SaveProt(TSDS_CustomIniFile& ini);
    void DropSecondProxy();
    bool WriteFile(TSDS_CustomIniFile& ini, const char* place);

    // Section lines that LoadServers and LoadRLOUsers did not take (comments and refused
    // lines): written back as they stood, so that no hand-made line is lost.
    TStrArray serverKeptLines_;
    TStrArray userKeptLines_;
    // Held only to copy or replace the published filter's pointer, never while anything else
    // runs: the log sink takes it on every thread, also inside the log's own path.
    mutable Mutex protFilterLock_;
    // The published log filter: replaced whole, never changed in place.
    std::shared_ptr<const TProtFilter> protFilter_ GUARDED_BY(protFilterLock_);
};

// The program-wide copy of the recall cycles, set by Load.
extern std::atomic<std::int32_t> recall_cycles;

// The program's one instance (set by the client's settings initialisation, nullptr before);
// the caller keeps it alive as long as any thread may ask the queries below.
void SetSystemControl(T_system_control* instance);
T_system_control* SystemControl();
// The program's log filter now; nullptr without the instance. Any thread.
std::shared_ptr<const TProtFilter> ProtFilterSnapshot();

// The protocol queries over the program's instance; all false without one. Any thread.
bool prot_use_display_get();
bool prot_display_on(std::int32_t category);
bool prot_display_on_flag(bool on, std::int32_t category);
bool prot_use_file_get();
bool prot_file_on(std::int32_t category);
bool prot_file_on_flag(bool on, std::int32_t category);
