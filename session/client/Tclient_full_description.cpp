/*
 * Answers what the link asks of its session and gives the rest of the client plain functions for
 * the current connection. Questions from the link are met from the user's record, from the
 * workstation settings when they exist, or by a hook that a higher layer has set, with a fallback
 * when it is empty. Received records go the other way, from the link into the session's buffer.
 * The cl_ functions load the process-wide session pointer, take its link and forward the call, so
 * they may be called when no session is set.
 */
#include "session/client/Tclient_full_description.h"

#include <climits>
#include <stdexcept>

#include "net/T_TCPClient.h"
#include "net/sockets/svSockProcs.h"
#include "session/client/T_system_control.h"
#include "session/store/d_server.h"

std::atomic<bool> prog_terminating{false};

namespace {

// Not owned. The atomic covers the pointer alone: a session must outlive the calls that have
// already loaded it.
std::atomic<Tclient_full_description*> g_session{nullptr};

// Loads the pointer once, so that the null test and the use see the same session even if it is
// cleared in between.
TDataTCP* Link() {
    Tclient_full_description* session = g_session.load();
    return session ? session->link() : nullptr;
}

const T_TCPClient* Socket() {
    TDataTCP* link = Link();
    return link ? &link->get_socket() : nullptr;
}

}  // namespace

// The buffer is built and initialised before the link, which receives this session and delivers
// its records into that buffer.
Tclient_full_description::Tclient_full_description(T_tuz_shi_user* user, TSessionLogSink log, TLinkCrypto* crypto)
    : user_(user), log_(std::move(log)) {
    if (!user_) throw std::runtime_error("Tclient_full_description.Create: не верны параметры инициализации");
    buffer_ = std::make_unique<Tcl_obrab_DataModule>();
    // Passes log_ and not log, whose content the initialiser list has already moved away.
    buffer_->init(log_, 0);
    link_ = std::make_unique<TDataTCP>(this, crypto);
}

Tclient_full_description::~Tclient_full_description() {
    // The link goes first because it holds a pointer to this session and can still call back;
    // buffer_, the hooks and the log must exist until it is gone.
    link_.reset();
    buffer_.reset();
}

// The leading :: picks the free function, since the plain name would find this method. That
// function also copes with a null buffer, by logging and dropping the record.
void Tclient_full_description::message_add(PMessageRecord record) {
    ::message_add(buffer_.get(), std::move(record), log_);
}

void Tclient_full_description::log_text(const std::string& text) {
    if (log_) log_(text);
}

void Tclient_full_description::add_stat(const std::string& kind, const std::string& text, std::int32_t dataBytes,
                                        std::int32_t bytes) {
    if (on_add_stat) on_add_stat(kind, text, dataBytes, bytes);
}

// Built anew from the user's record on every call, so a server changed by set_workstation_server
// shows in the next answer. The trust hook runs last and sees the filled fields.
TLinkUser Tclient_full_description::current_user() {
    TLinkUser out;
    out.name = user_->user_name;
    out.appServerName = user_->app_server;
    out.host = user_->app_server_comp;
    out.port = static_cast<std::uint16_t>(shi_user_port(*user_));
    out.tls = shi_user_ssl(*user_);
    if (on_tls_trust) on_tls_trust(out);
    return out;
}

TLinkProxySettings Tclient_full_description::proxy_settings() {
    return on_proxy_settings ? on_proxy_settings() : TLinkProxySettings{};
}

// Chosen on each call: once settings exist, later calls work on their list and no longer on
// ownServers_.
TApServerList& Tclient_full_description::fail_over_list() {
    T_system_control* settings = SystemControl();
    return settings ? settings->servers : ownServers_;
}

// The own server is added before the weights are set, so that the list is complete by then.
void Tclient_full_description::fail_over_begin(const TLinkServer& own) {
    TApServerList& list = fail_over_list();
    list.AddServer(own.host, own.port, 0, 0, own.tls);
    list.SetWeights(1);
}

std::int32_t Tclient_full_description::fail_over_usable() { return fail_over_list().UsableCount(); }

// Answers a copy, so the link holds no pointer into a list that may change during the connection
// attempts.
std::optional<TLinkServer> Tclient_full_description::fail_over_pick() {
    const TApServerItem* item = fail_over_list().PickRandom();
    if (!item) return std::nullopt;
    return TLinkServer{item->host, item->port, item->SSL};
}

void Tclient_full_description::fail_over_exclude_host(const std::string& host) { fail_over_list().ExcludeHost(host); }

void Tclient_full_description::fail_over_exclude_entry(const TLinkServer& server) {
    // The entry stays in the list with weight 0; a server that is not listed is ignored.
    if (TApServerItem* item = fail_over_list().Find(server.host, server.port)) item->weight = 0;
}

void Tclient_full_description::fail_over_connected(const TLinkServer& server) {
    // Counts successful connections up to a ceiling: 4 becomes 5, while INT32_MAX stays, as adding
    // 1 would overflow.
    if (TApServerItem* item = fail_over_list().Find(server.host, server.port))
        item->priority = item->priority < INT32_MAX ? item->priority + 1 : item->priority;
    // Without settings nothing is saved, and the raised priority lasts only as long as the
    // session's own list.
    if (T_system_control* settings = SystemControl()) settings->SaveServers();
}

TLinkServer Tclient_full_description::workstation_server() {
    if (const T_system_control* settings = SystemControl())
        return {settings->app_server_comp, settings->app_lport, settings->app_SSL};
    const TLinkUser user = current_user();
    return {user.host, user.port, user.tls};
}

// Writes both places: current_user answers from the user's record, workstation_server from the
// settings when they exist. Changing one alone would let the two answers differ.
void Tclient_full_description::set_workstation_server(const TLinkServer& server) {
    user_->app_server_comp = server.host;
    user_->port = server.port;
    user_->ssl = server.tls;
    if (T_system_control* settings = SystemControl())
        settings->SetAppServer(server.host, server.port, true, server.tls);
}

void Tclient_full_description::show_connect_panel(const std::string& prompt, const std::string& elapsed) {
    if (on_show_connect_panel) on_show_connect_panel(prompt, elapsed);
}

void Tclient_full_description::hide_connect_panel() {
    if (on_hide_connect_panel) on_hide_connect_panel();
}

bool Tclient_full_description::connect_cancelled() { return on_connect_cancelled && on_connect_cancelled(); }

// With a hook set, this method leaves the link's state alone; without one there is no handshake to
// wait for, so the link goes straight to kWorking.
void Tclient_full_description::autorisation(TDataTCP& link) {
    if (on_autorisation)
        on_autorisation(link);
    else
        link.set_state(TDataTCP::kWorking);
}

void Tclient_full_description::set_session_stopping(bool stopping) {
    // The flag is set before the hook runs, so that whatever the hook calls already sees the new
    // value.
    requests_abort.store(stopping);
    if (on_set_session_stopping) on_set_session_stopping(stopping);
}

void Tclient_full_description::clear_session() {
    if (on_clear_session) on_clear_session();
}

void Tclient_full_description::link_connected() {
    if (on_link_connected) on_link_connected();
}

PMessageRecord Tclient_full_description::reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields) {
    return on_reconnect_record ? on_reconnect_record(factory, fields) : nullptr;
}

PMessageRecord Tclient_full_description::goodbye_record(const TTCP_message& factory, const std::string& user,
                                                        const std::string& wservis, const std::string& server) {
    return on_goodbye_record ? on_goodbye_record(factory, user, wservis, server) : nullptr;
}

void SetClientSession(Tclient_full_description* session) { g_session.store(session); }

Tclient_full_description* ClientSession() { return g_session.load(); }

const T_TCPClient* cl_link_socket() { return Socket(); }

const T_TCPClient* cl_get_socket_data(T_ClientSocketData& data) {
    const T_TCPClient* socket = Socket();
    if (!socket) return nullptr;
    // One copy of the peer's address fills all three peer fields, so they belong to the same
    // reading.
    const TsvPeerAddress peer = socket->PeerAddress();
    SockLocalHostNameAndIP(data.local_host, data.local_address);
    data.peer_host = peer.HostName;
    data.peer_address = peer.AddressText;
    data.peer_port = peer.Port;
    return socket;
}

bool cl_link_connected() {
    TDataTCP* link = Link();
    return link && link->link_connected();
}

bool cl_is_connected() {
    TDataTCP* link = Link();
    return link && link->is_ready();
}

// True without a session as well, since cl_socket_connected is then false.
bool cl_is_disconnected() { return !cl_socket_connected(); }

bool cl_socket_connected() {
    TDataTCP* link = Link();
    return link && link->connected();
}

// False stands both for a failed connect and for no session; the caller cannot tell them apart
// here.
bool cl_connect(bool failOver) {
    TDataTCP* link = Link();
    return link && link->TCP_connect(failOver);
}

bool cl_reconnect() {
    TDataTCP* link = Link();
    return link && link->TCP_reconnect();
}

bool cl_disconnect(bool sayGoodbye) {
    TDataTCP* link = Link();
    return link && link->TCP_disconnect(sayGoodbye);
}

bool cl_connection_lost() {
    TDataTCP* link = Link();
    // No link counts as lost, so this answers true where cl_is_connected answers false.
    return !link || link->peer_lost();
}

// The answer says only whether there was a link to reset.
bool cl_set_disconnected() {
    TDataTCP* link = Link();
    if (!link) return false;
    link->reset_session();
    return true;
}

std::int32_t cl_message_count() {
    Tclient_full_description* session = g_session.load();
    return session && session->buffer() ? session->buffer()->count() : 0;
}
