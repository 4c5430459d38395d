#pragma once
// The session: the current user, the buffer of received records and the link to the
// application server. One process-wide instance lives from the start of work after logon to
// the client's shut-down. The link asks the session for what a connection needs; the
// fail-over's choice and the workstation's server come from the workstation settings when they
// exist, and the other parts that answer (the handshake, the proxies, the system monitor's
// panel) are built above this layer and set the hooks below. Until the handshake's hook is set
// the link works unauthorised.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/TDataTCP.h"
#include "net/TLinkSession.h"
#include "session/client/TApServerList.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/cl_client_data.h"
#include "session/client/user_message_obrab.h"

class T_TCPClient;

class Tclient_full_description : public TLinkSession {
public:
    // Raises "Tclient_full_description.Create: не верны параметры инициализации" without a user.
    // The crypto-context cache, when given, is the link's: it enciphers and deciphers records.
    Tclient_full_description(T_tuz_shi_user* user, TSessionLogSink log, TLinkCrypto* crypto = nullptr);
    // Frees the link, then the buffer.
    ~Tclient_full_description() override;
    Tclient_full_description(const Tclient_full_description&) = delete;
    Tclient_full_description& operator=(const Tclient_full_description&) = delete;

    T_tuz_shi_user* user() const { return user_; }
    Tcl_obrab_DataModule* buffer() const { return buffer_.get(); }
    TDataTCP* link() const { return link_.get(); }
    const TSessionLogSink& log() const { return log_; }

    // ---- TLinkSession ----
    void message_add(PMessageRecord record) override;
    void log_text(const std::string& text) override;
    void add_stat(const std::string& kind, const std::string& text, std::int32_t dataBytes,
                  std::int32_t bytes) override;
    TLinkUser current_user() override;
    TLinkProxySettings proxy_settings() override;
    void fail_over_begin(const TLinkServer& own) override;
    std::int32_t fail_over_usable() override;
    std::optional<TLinkServer> fail_over_pick() override;
    void fail_over_exclude_host(const std::string& host) override;
    void fail_over_exclude_entry(const TLinkServer& server) override;
    void fail_over_connected(const TLinkServer& server) override;
    TLinkServer workstation_server() override;
    void set_workstation_server(const TLinkServer& server) override;
    void show_connect_panel(const std::string& prompt, const std::string& elapsed) override;
    void hide_connect_panel() override;
    bool connect_cancelled() override;
    void autorisation(TDataTCP& link) override;
    void set_session_stopping(bool stopping) override;
    void clear_session() override;
    void link_connected() override;
    PMessageRecord reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields) override;
    PMessageRecord goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                  const std::string& server) override;

    // The handlers of received records.
    TDispatchSlots handlers;

    // Given by the authorisation server at logon: the operator's code and name.
    std::string oper;
    std::string name;
    // Why the server refused the last logon ("Отказ в авторизации: " and its words); empty
    // while none was refused. User-interface thread.
    std::string last_logon_error;

    // What later layers answer for the link; an empty hook leaves the default named beside it.
    std::function<void(const std::string& kind, const std::string& text, std::int32_t dataBytes, std::int32_t bytes)>
        on_add_stat;                                        // nothing
    std::function<TLinkProxySettings()> on_proxy_settings;  // no proxy
    std::function<void(TLinkUser& user)> on_tls_trust;      // no CA: the server is not verified (logged)
    std::function<void(const std::string& prompt, const std::string& elapsed)> on_show_connect_panel;
    std::function<void()> on_hide_connect_panel;
    std::function<bool()> on_connect_cancelled;           // false
    std::function<void(TDataTCP& link)> on_autorisation;  // the link works unauthorised
    std::function<void(bool stopping)> on_set_session_stopping;
    std::function<void()> on_clear_session;
    std::function<void()> on_link_connected;
    std::function<PMessageRecord(const TTCP_message&, const TLinkReconnect&)> on_reconnect_record;  // none
    std::function<PMessageRecord(const TTCP_message&, const std::string& user, const std::string& wservis,
                                 const std::string& server)>
        on_goodbye_record;  // none
    // A text from the server ("syst"/"txt1"): the local store's event "mess"/"I".
    std::function<void(const std::string& server, const std::string& text)> on_server_text;  // nothing

    // The list the fail-over chooses from: the workstation settings' (SystemControl), or
    // without settings one of the session's own, which holds the user's server alone.
    TApServerList& fail_over_list();

private:
    T_tuz_shi_user* user_;  // not owned
    TApServerList ownServers_;
    TSessionLogSink log_;
    std::unique_ptr<Tcl_obrab_DataModule> buffer_;
    std::unique_ptr<TDataTCP> link_;
};

// The process-wide session; nullptr outside a session. Set and cleared on the user-interface
// thread by the client's start and shut-down.
void SetClientSession(Tclient_full_description* session);
Tclient_full_description* ClientSession();

// Set once when the program starts to end; any thread.
extern std::atomic<bool> prog_terminating;

// The trading-systems-ready flag is ApServ_torg_systems_ready (session/client/ApServ_work_util.h):
// the dispatcher logs parse failures under "error" once it is set, under "debug" before.

// ---- Connection accessors: each works on the process-wide session's link ----

struct T_ClientSocketData {
    std::string local_host;
    std::string local_address;
    std::string peer_host;
    std::string peer_address;
    std::uint16_t peer_port = 0;
};

const T_TCPClient* cl_link_socket();
// Fills data and answers the socket; nullptr (data untouched) without one.
const T_TCPClient* cl_get_socket_data(T_ClientSocketData& data);
// The link's connect was seen and its session not reset since (the socket may have dropped).
bool cl_link_connected();
bool cl_is_connected();
bool cl_is_disconnected();
bool cl_socket_connected();
bool cl_connect(bool failOver);
bool cl_reconnect();
bool cl_disconnect(bool sayGoodbye);
bool cl_connection_lost();
bool cl_set_disconnected();
std::int32_t cl_message_count();
