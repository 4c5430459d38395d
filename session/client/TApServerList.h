#pragma once
// The workstation's list of application servers: each server once (by host and port), with
// the priority and group it was added under, and the weighted random choice that the link's
// fail-over makes over it. The workstation settings own the program's list and keep it in their
// section "SERVERS"; the server's procedure "sys_sp_get_servers" refreshes it. User-interface
// thread only; the list takes no lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"

struct TApServerItem {
    std::string host;
    std::int32_t port = 0;
    bool SSL = false;
    std::int32_t group = 0;
    std::int32_t weight = 0;    // 0: not chosen
    std::int32_t priority = 0;  // 0 is the best
};

class TApServerList {
public:
    // The most servers a list takes: a longer answer or section is cut there.
    static constexpr std::int32_t kMaxItems = 1000;
    // A uniform draw from 0..bound-1 (bound > 0).
    using TRandom = std::function<std::uint64_t(std::uint64_t bound)>;

    // Empty, group -1; draws from a generator seeded anew for each pick.
    TApServerList();
    TApServerList(const TApServerList&) = delete;
    TApServerList& operator=(const TApServerList&) = delete;

    void Clear() { items_.clear(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    // The item at index; nullptr outside 0..Count()-1.
    TApServerItem* GetItem(std::int32_t index) const;
    // The first item of the same server (same_app_server_host) and an equal port; nullptr when none.
    TApServerItem* Find(const std::string& host, std::int32_t port) const;
    // A server already listed takes the new SSL flag and group and keeps its priority and
    // weight; any other is appended with weight 0. Answers the item, which lives as long as it
    // stays in the list.
    TApServerItem* AddServer(const std::string& host, std::int32_t port, std::int32_t priority, std::int32_t group,
                             bool ssl);
    // Frees every item of that server and port.
    void Remove(const std::string& host, std::int32_t port);
    // By host (case-sensitive), then by port.
    void Sort();
    // Mode 1: a better (lower) priority weighs more, M - priority + 1 with M the highest
    // priority (at least 0), and at least 1; any other mode: every weight 1.
    void SetWeights(std::int32_t mode);
    // Items with a positive weight.
    std::int32_t UsableCount() const;
    // Takes every item of the host (any port) out of the choice; answers how many.
    std::int32_t ExcludeHost(const std::string& host);
    // An item with a positive weight, chosen with a chance proportional to min(2 x weight,
    // MaxInt div Count()); nullptr when there is none.
    TApServerItem* PickRandom() const;
    // Applies the server's answer (a group line, then host:port lines); answers Count().
    std::int32_t ParseServers(const std::string& text);
    // Replaces the generator of PickRandom.
    void SetRandom(TRandom random) { random_ = std::move(random); }

    std::int32_t group = -1;  // -1 until the server names the workstation's group

private:
    std::vector<std::unique_ptr<TApServerItem>> items_;  // owned, so that answered items keep their address
    TRandom random_;
};

// The texts are equal ignoring letter case, or name the same IPv4 address.
bool same_app_server_host(const std::string& a, const std::string& b);

// Asks the server ("sys_sp_get_servers" of "SYSTEM_A/MAIN", with the link's peer address) for
// the workstation's servers and applies its answer to the list. Answers the list's count, or 0
// (the reason logged, the list unchanged) when nothing was applied; isFloat: the answer's
// "ISFLOAT", false otherwise.
std::int32_t GetApServers(bool& isFloat, TApServerList* list);
// The server's list as one text ("G#" + group, each server after two no-break spaces); empty
// when the server gave none.
void ApServerListText(std::string& text);
// Once per run of the workstation settings: logs the server's list, saves the settings with
// the list and tells every window to repaint its status.
void LogApServers();
void ServerListPostToAllForms(MessageId message, WParam wParam, LParam lParam);
