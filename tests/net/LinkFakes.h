#pragma once
// Stand-ins for what the link asks of the layers above it: a session that keeps what it is
// given (delivered records, statistics, panel calls, the server list) and whose handshake
// either authorises at once or refuses, and a crypto-context cache with a reversible cipher,
// so that the link's own rules can be watched without the real handshake.

#include "net/TDataTCP.h"
#include "net/TLinkSession.h"
#include "tests/appserver/TestCipher.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace linkfakes {

// The limit of every wait for an event of the link or the server; it only ends a test that hangs.
constexpr int kHungMs = 60000;

class TestSession : public TLinkSession {
public:
    void message_add(PMessageRecord record) override {
        if (TDataTCP* link = resumes.load();
            link && record->clas() == "syst" && link->get_state() == TDataTCP::kWaitingServer)
            link->set_state(TDataTCP::kWorking);
        std::lock_guard<std::mutex> g(lock_);
        ++deliveredCount_;
        if (keepDelivered) {
            delivered_.push_back(record->clas() + "/" + record->tip() + "/" +
                                 std::string(record->Bytes().substr(kMsgHeaderLen)));
            decipheredWhole_.push_back(record->deciphered_whole());
        }
    }
    void log_text(const std::string& text) override {
        std::lock_guard<std::mutex> g(lock_);
        sessionLog_.push_back(text);
    }
    void add_stat(const std::string& kind, const std::string&, std::int32_t, std::int32_t bytes) override {
        std::lock_guard<std::mutex> g(lock_);
        stats_[kind] += bytes;
        ++statCounts_[kind];
    }
    TLinkUser current_user() override { return user; }
    TLinkProxySettings proxy_settings() override { return proxies; }
    // The choice takes the usable entries in list order: the random choice is the list's own.
    void fail_over_begin(const TLinkServer& own) override {
        if (std::none_of(servers.begin(), servers.end(),
                         [&](const TLinkServer& s) { return s.host == own.host && s.port == own.port; }))
            servers.push_back(own);
        usable_.assign(servers.size(), true);
    }
    std::int32_t fail_over_usable() override {
        return static_cast<std::int32_t>(std::count(usable_.begin(), usable_.end(), true));
    }
    std::optional<TLinkServer> fail_over_pick() override {
        for (std::size_t i = 0; i < servers.size(); ++i)
            if (usable_[i]) return servers[i];
        return std::nullopt;
    }
    void fail_over_exclude_host(const std::string& host) override {
        for (std::size_t i = 0; i < servers.size(); ++i)
            if (servers[i].host == host) usable_[i] = false;
    }
    void fail_over_exclude_entry(const TLinkServer& server) override {
        for (std::size_t i = 0; i < servers.size(); ++i)
            if (servers[i].host == server.host && servers[i].port == server.port) usable_[i] = false;
    }
    void fail_over_connected(const TLinkServer& server) override {
        connectedTo.push_back(server.host + ":" + std::to_string(server.port));
        ++saves;
    }
    TLinkServer workstation_server() override { return {user.host, user.port, user.tls}; }
    void set_workstation_server(const TLinkServer& s) override {
        user.host = s.host;
        user.port = s.port;
        user.tls = s.tls;
    }
    void show_connect_panel(const std::string& prompt, const std::string& elapsed) override {
        panelPrompt = prompt;
        panelTicker = elapsed;
        ++panelShows;
    }
    void hide_connect_panel() override { ++panelHides; }
    bool connect_cancelled() override { return cancel; }
    void autorisation(TDataTCP& link) override {
        ++handshakes;
        if (authorise) link.set_state(TDataTCP::kWorking);
    }
    void set_session_stopping(bool stopping) override { sessionStopping = stopping; }
    void clear_session() override { ++clears; }
    void link_connected() override { ++connects; }
    PMessageRecord reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields) override {
        reconnectAsked = fields;
        const std::string data = fields.user + "|" + fields.server;
        return factory.create_message3_from_array("syst", "reco", static_cast<std::int32_t>(data.size()), data.data(),
                                                  fields.wservis, fields.server);
    }
    PMessageRecord goodbye_record(const TTCP_message& factory, const std::string& name, const std::string& wservis,
                                  const std::string& server) override {
        return factory.create_message3_from_array("syst", "end0", static_cast<std::int32_t>(name.size()), name.data(),
                                                  wservis, server);
    }

    std::vector<std::string> Delivered() const {
        std::lock_guard<std::mutex> g(lock_);
        return delivered_;
    }
    // Per delivered record: whether the link marked it as deciphered whole here.
    std::vector<bool> DecipheredWhole() const {
        std::lock_guard<std::mutex> g(lock_);
        return decipheredWhole_;
    }
    std::size_t DeliveredCount() const {
        std::lock_guard<std::mutex> g(lock_);
        return deliveredCount_;
    }
    std::int64_t StatBytes(const std::string& kind) const {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = stats_.find(kind);
        return it == stats_.end() ? 0 : it->second;
    }
    int StatCount(const std::string& kind) const {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = statCounts_.find(kind);
        return it == statCounts_.end() ? 0 : it->second;
    }
    std::vector<std::string> SessionLog() const {
        std::lock_guard<std::mutex> g(lock_);
        return sessionLog_;
    }

    // Written by the test before the link runs; read by the link on the user-interface thread.
    TLinkUser user{"trader", "APSERV", "127.0.0.1", 0, false};
    TLinkProxySettings proxies;
    std::vector<TLinkServer> servers;
    bool authorise = true;
    bool cancel = false;
    // Off: delivered records are only counted (a stream too long to keep).
    bool keepDelivered = true;
    // Written by the link on the user-interface thread.
    std::vector<std::string> connectedTo;  // host:port of each server that took a fail-over
    int saves = 0;
    int handshakes = 0;
    int clears = 0;
    int panelShows = 0;
    int panelHides = 0;
    std::string panelPrompt;
    std::string panelTicker;
    bool sessionStopping = true;
    TLinkReconnect reconnectAsked;
    std::atomic<int> connects{0};  // the socket's thread
    // The session's handling of the server's answer to a reconnect: a "syst" record that
    // arrives while this link waits for the server makes it work again. None: not handled.
    std::atomic<TDataTCP*> resumes{nullptr};

private:
    std::vector<bool> usable_;  // by entry of servers, during a fail-over
    mutable std::mutex lock_;   // what the socket's thread writes: delivered records, statistics
    std::vector<std::string> delivered_;
    std::vector<bool> decipheredWhole_;
    std::size_t deliveredCount_ = 0;
    std::vector<std::string> sessionLog_;
    std::map<std::string, std::int64_t> stats_;
    std::map<std::string, int> statCounts_;
};

// The cipher of tests/appserver/TestCipher.h: what the test server enciphers, this deciphers.
class TestCrypto : public TLinkCrypto {
public:
    void clear() override {
        std::lock_guard<std::mutex> g(lock_);
        servers_.clear();
        current_ = -1;
        ++clears;
    }
    bool has_item(std::int32_t slot) override {
        if (onHasItem) onHasItem();
        std::lock_guard<std::mutex> g(lock_);
        return servers_.count(slot) != 0;
    }
    void set_tls(std::int32_t, bool established) override { tls = established; }
    std::int32_t current_index() override {
        std::lock_guard<std::mutex> g(lock_);
        return current_;
    }
    std::int32_t find_server(const std::string& server) override {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& [slot, name] : servers_)
            if (name == server) return slot;
        return -1;
    }
    std::string server_name(std::int32_t slot) override {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = servers_.find(slot);
        return it == servers_.end() ? std::string() : it->second;
    }
    std::string service_name() override { return "SYSSERV"; }
    void session_threads(std::int32_t& n, std::int32_t& a) override {
        n = 71;
        a = 72;
    }
    std::int32_t max_connect_ms() override { return maxConnectMs.load(); }
    void link_disconnected(TDateTime) override { ++disconnects; }
    PMessageRecord cript_message(std::int32_t, char direction, PMessageRecord record) override {
        if (failCipher) return nullptr;
        const bool on = (record->flags() & MSG_FLAG_CRIPT_ALL) != 0;
        if ((direction == '1') == on) return record;
        testcipher::FlipAfterHeader(record->Data(), record->Size());
        record->set_flags(static_cast<std::uint8_t>(record->flags() ^ MSG_FLAG_CRIPT_ALL));
        return record;
    }

    // The context of a server in a slot; the first one becomes the link's current context.
    void Add(std::int32_t slot, const std::string& server) {
        std::lock_guard<std::mutex> g(lock_);
        servers_[slot] = server;
        if (current_ < 0) current_ = slot;
    }

    static constexpr std::int32_t kDefaultConnectMs = 60000;
    std::atomic<std::int32_t> maxConnectMs{kDefaultConnectMs};
    std::atomic<bool> failCipher{false};
    std::atomic<bool> tls{false};
    std::atomic<int> disconnects{0};
    int clears = 0;
    // Runs as the link asks for a slot's context, on the thread that sets the slot (set it
    // before that thread starts the link).
    std::function<void()> onHasItem;

private:
    std::mutex lock_;  // the contexts, read by the socket's thread
    std::map<std::int32_t, std::string> servers_;
    std::int32_t current_ = -1;
};

}  // namespace linkfakes
