/*
 * Keeps servers in the order they were added and treats host plus port as the identity, so adding
 * goes through Find first and updates a match instead of appending a duplicate.
 */
#include "session/TApServerList.h"

#include "net/sockets/svSockProcs.h"
#include "platform/TextCodec.h"

TApServerItem* TApServerList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

TApServerItem* TApServerList::Find(const std::string& host, std::int32_t port) const {
    // The port is compared first because it is the cheaper test.
    for (const auto& item : items_)
        if (item->port == port && same_app_server_host(item->host, host)) return item.get();
    return nullptr;
}

TApServerItem* TApServerList::AddServer(const std::string& host, std::int32_t port, std::int32_t priority,
                                        std::int32_t group, bool ssl) {
    if (TApServerItem* found = Find(host, port)) {
        found->SSL = ssl;
        found->group = group;
        return found;
    }
    auto item = std::make_unique<TApServerItem>();
    item->host = host;
    item->port = port;
    item->SSL = ssl;
    item->group = group;
    item->priority = priority;
    // Moving the owner into the vector leaves the item itself in place, so pointers answered
    // earlier survive a reallocation.
    items_.push_back(std::move(item));
    return items_.back().get();
}

bool same_app_server_host(const std::string& a, const std::string& b) { return SameText(a, b) || SameIPv4(a, b); }
