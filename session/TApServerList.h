#pragma once
// The workstation's list of application servers: each server once (by host and port), with
// the priority and group it was added under. The workstation settings own the program's list
// and keep it in their section "SERVERS". User-interface thread only; the list takes no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    TApServerList() = default;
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

    std::int32_t group = -1;  // -1 until the server names the workstation's group

private:
    std::vector<std::unique_ptr<TApServerItem>> items_;  // owned, so that answered items keep their address
};

// The texts are equal ignoring letter case, or name the same IPv4 address.
bool same_app_server_host(const std::string& a, const std::string& b);
