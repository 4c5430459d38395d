#pragma once
// What the link asks of the layers above it. The link belongs to the transport, but connecting
// to an application server is part of a session: the session owns the incoming buffer, the
// user and the workstation's settings, runs the authorisation handshake and builds the
// session's own records; the crypto-context cache keeps what the handshake agreed. The link
// reaches both only through these two interfaces, which the session layer implements.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/TMessageRecord.h"
#include "platform/DateTime.h"

class TDataTCP;
class TTCP_message;
class TsvBaseProxy;

// An application server: one entry of the workstation's list that the fail-over chooses from,
// or the workstation's current server. The port is as listed, not yet checked.
struct TLinkServer {
    std::string host;
    std::int32_t port = 0;
    bool tls = false;
};

// One proxy of the workstation's settings.
struct TLinkProxy {
    bool on = false;
    std::string host;
    std::uint16_t port = 0;
    bool auth = false;
    std::string user;
    std::string password;  // already deciphered by the settings
};

// Sets a socket's proxy of either kind to the settings' proxy.
void ApplyLinkProxy(const TLinkProxy& from, TsvBaseProxy& to);

struct TLinkProxySettings {
    TLinkProxy http;
    TLinkProxy socks5;
};

// The current user as far as the link is concerned.
struct TLinkUser {
    std::string name;
    std::string appServerName;  // the application server's name in addressed records
    std::string host;           // the application server's computer; empty: the local host
    std::uint16_t port = 0;
    bool tls = false;
    // With TLS: the CA file and the CA folder (hashed names) that the server's certificate must
    // chain to, its name matching the host; with neither the server is not verified. The
    // client's certificate and key (PEM) with the key's password, when the server asks for one.
    std::string caFile{};
    std::string caPath{};
    std::string certFile{};
    std::string keyFile{};
    std::string keyPassword{};
};

// The fields of the reconnect record ("syst"/"reco") and of its address.
struct TLinkReconnect {
    std::int32_t thread_n = -1;
    std::int32_t thread_a = -1;
    std::int32_t nomer_input = 0;
    std::string user;
    std::string server;
    TDateTime dat = 0;
    std::string wservis;
};

class TLinkSession {
public:
    virtual ~TLinkSession() = default;

    // The incoming buffer; takes ownership. Runs on the socket's thread.
    virtual void message_add(PMessageRecord record) = 0;
    // The session's message log.
    virtual void log_text(const std::string& text) = 0;
    // Traffic statistics: kind "ot"/"it" count sizes only, "on"/"in" count the message too.
    virtual void add_stat(const std::string& kind, const std::string& text, std::int32_t dataBytes,
                          std::int32_t bytes) = 0;

    virtual TLinkUser current_user() = 0;
    virtual TLinkProxySettings proxy_settings() = 0;
    // The fail-over's choice over the workstation's list of servers: the user's own server
    // joins the list (best priority) and every entry gets its weight; then, while entries are
    // usable, one is picked at random by weight. A failed host leaves the choice with all its
    // ports, an unusable entry alone; a server that took the session is picked less often
    // next time, and the list is saved.
    virtual void fail_over_begin(const TLinkServer& own) = 0;
    virtual std::int32_t fail_over_usable() = 0;
    virtual std::optional<TLinkServer> fail_over_pick() = 0;
    virtual void fail_over_exclude_host(const std::string& host) = 0;
    virtual void fail_over_exclude_entry(const TLinkServer& server) = 0;
    virtual void fail_over_connected(const TLinkServer& server) = 0;
    // The workstation's current application server, replaced after a fail-over chose another.
    virtual TLinkServer workstation_server() = 0;
    virtual void set_workstation_server(const TLinkServer& server) = 0;

    // The system monitor's connect panel: shown with a prompt and the time waited so far,
    // hidden, and whether its user cancelled.
    virtual void show_connect_panel(const std::string& prompt, const std::string& elapsed) = 0;
    virtual void hide_connect_panel() = 0;
    virtual bool connect_cancelled() = 0;

    // The authorisation handshake; leaves the link's state working ('4') when the server
    // authorised the session. User-interface thread.
    virtual void autorisation(TDataTCP& link) = 0;
    // Ends every request that waits for the server (the session is being torn down) or lets
    // them wait again.
    virtual void set_session_stopping(bool stopping) = 0;
    // The shell's clearing of the session model after a drop; user-interface thread.
    virtual void clear_session() = 0;
    // The local store's state letter 'e' (aborted) becomes '0' once the link is up again.
    virtual void link_connected() = 0;

    // The addressed records of the session's layouts, built with the link's factory; nothing
    // (with the reason logged) when they cannot be built.
    virtual PMessageRecord reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields) = 0;
    virtual PMessageRecord goodbye_record(const TTCP_message& factory, const std::string& user,
                                          const std::string& wservis, const std::string& server) = 0;
};

// The crypto-context cache as the link sees it. A slot names one authorisation context.
class TLinkCrypto {
public:
    virtual ~TLinkCrypto() = default;

    // Forgets every context (before a new connection).
    virtual void clear() = 0;
    // The context of a slot exists and is not removed.
    virtual bool has_item(std::int32_t slot) = 0;
    // Records on a context whether the connection runs over an established TLS session.
    virtual void set_tls(std::int32_t slot, bool established) = 0;
    // The slot of the link's authorisation context; -1 when none.
    virtual std::int32_t current_index() = 0;
    // The slot of a server's context; -1 when none.
    virtual std::int32_t find_server(const std::string& server) = 0;
    // The peer server a slot's context names; empty when none.
    virtual std::string server_name(std::int32_t slot) = 0;
    // The service of the session's "syst" records, named by the server at authorisation.
    virtual std::string service_name() = 0;
    // The session's thread numbers, kept since the handshake.
    virtual void session_threads(std::int32_t& thread_n, std::int32_t& thread_a) = 0;
    // How long a connection (and the server's answer to the handshake) may take.
    virtual std::int32_t max_connect_ms() = 0;
    // The link went down: a working session becomes disconnected as of `when`.
    virtual void link_disconnected(TDateTime when) = 0;
    // Enciphers ('1') or deciphers ('2') the whole record under a slot's context. Answers the
    // record to use in its place, or nothing when it must be dropped (the reason is logged).
    virtual PMessageRecord cript_message(std::int32_t slot, char direction, PMessageRecord record) = 0;
};
