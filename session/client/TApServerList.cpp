/*
 * Maintains the list of application servers, takes updates to it from a text the server sends, and
 * picks a server at random by weight. GetApServers runs the store query and feeds its DATA text to
 * ParseServers, which merges the lines into the list and sorts it. For a choice, SetWeights must
 * come first, since new items weigh 0; ExcludeHost then drops hosts and PickRandom draws among the
 * rest. LogApServers applies the query to the settings' own list and saves it, while
 * ApServerListText uses a temporary one.
 */
#include "session/client/TApServerList.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/L_GLOBAL.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "net/sockets/svSockProcs.h"
#include "platform/AppMessages.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"

namespace {

// Two no-break spaces separate the entries of the list text.
constexpr const char* kNoBreak2 = "\u00A0\u00A0";

// Each pick seeds a generator of its own: picks made long apart share no sequence.
std::uint64_t FreshDraw(std::uint64_t bound) {
    // The bound must be at least 1: with 0, bound - 1 would wrap round to the largest value.
    std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(generator);
}

// Lines of the text; a line break at the end starts no further line.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Blank lines in the middle are kept as empty entries: "a\r\n\r\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The trimmed non-empty parts of a line between its colons.
std::vector<std::string> ColonParts(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = line.find(':', start);
        // Empty parts vanish, so "a : : b" gives two parts, "a" and "b". Callers that count parts
        // do not see the doubled colon.
        std::string part = TrimEx(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (!part.empty()) parts.push_back(std::move(part));
        if (colon == std::string::npos) return parts;
        start = colon + 1;
    }
}

// A host led by '!', '-' or a dash asks for the server's removal: the sign is taken off.
bool TakeRemovalSign(std::string& host) {
    for (const std::string_view sign : {"!", "-", "\u2013", "\u2014"})
        if (host.starts_with(sign)) {
            // The sign's own length is cut, because the long dashes take several bytes in UTF-8.
            // One sign is removed, together with any spaces after it.
            host = TrimEx(std::string_view(host).substr(sign.size()));
            return true;
        }
    return false;
}

std::string ListText(const TApServerList& list) {
    // For group 3 with one SSL server "h" on port 2000 the text is "G#3", two no-break spaces,
    // "h:2000:SSL" and two more spaces.
    std::string text = "G#" + std::to_string(list.group);
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TApServerItem& item = *list.GetItem(i);
        text += kNoBreak2 + item.host + ":" + std::to_string(item.port) + (item.SSL ? ":SSL" : "");
    }
    return text + kNoBreak2;
}

}  // namespace

TApServerList::TApServerList() : random_(FreshDraw) {}

TApServerItem* TApServerList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

TApServerItem* TApServerList::Find(const std::string& host, std::int32_t port) const {
    for (const auto& item : items_)
        if (item->port == port && same_app_server_host(item->host, host)) return item.get();
    return nullptr;
}

TApServerItem* TApServerList::AddServer(const std::string& host, std::int32_t port, std::int32_t priority,
                                        std::int32_t group, bool ssl) {
    // A known server keeps its priority and weight; SSL flag and group are taken from the call.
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
    items_.push_back(std::move(item));
    return items_.back().get();
}

void TApServerList::Remove(const std::string& host, std::int32_t port) {
    // Destroys the items, so pointers to them obtained earlier become invalid. A server that is
    // not listed changes nothing.
    std::erase_if(items_, [&](const std::unique_ptr<TApServerItem>& item) {
        return item->port == port && same_app_server_host(item->host, host);
    });
}

void TApServerList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::unique_ptr<TApServerItem>& a, const std::unique_ptr<TApServerItem>& b) {
                         // Hosts compare as text, so one beginning with "10" comes before one
                         // beginning with "9"; ports compare as numbers. Only the owners are
                         // moved, so item addresses hold.
                         const int byHost = a->host.compare(b->host);
                         return byHost != 0 ? byHost < 0 : a->port < b->port;
                     });
}

void TApServerList::SetWeights(std::int32_t mode) {
    // In 64 bits: priorities read from a hand-edited file may lie anywhere in their range.
    std::int64_t highest = 0;
    // Starts from 0, so a list of purely negative priorities is measured against 0.
    for (const auto& item : items_) highest = std::max<std::int64_t>(highest, item->priority);
    for (const auto& item : items_) {
        // In mode 1 the lowest priority number gets the largest weight: priorities 0, 2 and 5 give
        // 6, 4 and 1. Any other mode makes all servers equal.
        const std::int64_t weight = mode == 1 ? highest - item->priority + 1 : 1;
        // At least 1 keeps every server eligible; the upper bound keeps a hugely negative priority
        // from overflowing the 32-bit field.
        item->weight = static_cast<std::int32_t>(std::clamp<std::int64_t>(weight, 1, INT32_MAX));
    }
}

std::int32_t TApServerList::UsableCount() const {
    return static_cast<std::int32_t>(
        std::count_if(items_.begin(), items_.end(), [](const auto& item) { return item->weight > 0; }));
}

std::int32_t TApServerList::ExcludeHost(const std::string& host) {
    std::int32_t n = 0;
    for (const auto& item : items_)
        if (same_app_server_host(item->host, host)) {
            // Weight 0 takes the server out of the draw but leaves it in the list, on all ports of
            // the host. The next SetWeights brings it back.
            item->weight = 0;
            ++n;
        }
    return n;
}

TApServerItem* TApServerList::PickRandom() const {
    if (items_.empty()) return nullptr;
    // Each item counts as min(2w, MaxInt div n) entries of one index list; the entries are
    // counted rather than listed, so that large weights cost no memory.
    const std::int64_t cap = INT32_MAX / static_cast<std::int64_t>(items_.size());
    std::uint64_t total = 0;
    for (const auto& item : items_)
        if (item->weight > 0) total += static_cast<std::uint64_t>(std::min<std::int64_t>(2LL * item->weight, cap));
    // All servers are excluded or not yet weighted, and a draw needs a bound above 0.
    if (total == 0) return nullptr;
    // The remainder keeps the entry below total even if the draw function answers outside its
    // bound.
    std::uint64_t entry = random_(total) % total;
    for (const auto& item : items_) {
        if (item->weight <= 0) continue;
        const auto entries = static_cast<std::uint64_t>(std::min<std::int64_t>(2LL * item->weight, cap));
        // Walks the imagined index list by subtraction. Weights 1, 0 and 3 give 2, 0 and 6
        // entries, total 8; entry 5 passes the first item, becomes 3 and lands in the third.
        if (entry < entries) return item.get();
        entry -= entries;
    }
    return nullptr;
}

std::int32_t TApServerList::ParseServers(const std::string& text) {
    const std::vector<std::string> lines = TextLines(text);
    // The first line carries the group and the servers follow, so a text of fewer than two lines
    // has nothing to apply.
    if (lines.size() < 2) return Count();
    std::string first = TrimEx(lines[0]);
    if (first.starts_with('*')) {
        // A text marked with '*' cannot set the group: it is ignored until the group is known.
        if (group == -1) return Count();
        first = TrimEx(std::string_view(first).substr(1));
    }
    const std::int32_t g = StrToIntDef(first, -1);
    // The first unmarked text decides the group. One that is not a number gives -1, leaves the
    // group unknown and is dropped by the next test.
    if (group == -1) group = g;
    // Once the group is 3, a text for group 4 changes nothing.
    if (g < 0 || g != group) return Count();
    // The lines are merged into the list: servers the text does not mention stay, and a bad line
    // is skipped without spoiling the others.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> parts = ColonParts(lines[i]);
        if (parts.size() != 2) continue;
        std::string host = parts[0];
        const bool removal = TakeRemovalSign(host);
        if (!IsIPv4(host)) continue;
        // One spelling per address, so that the sort by host text is consistent.
        host = NormalizeIPv4(host);
        int port = 0;
        bool ssl = false;
        if (!ParsePortSSL(parts[1], port, ssl) || port < 1025 || port > 65535) continue;
        // A full list still accepts removals and updates of listed servers; kMaxItems stops only
        // new ones. New servers enter with priority 0, the best.
        if (removal)
            Remove(host, port);
        else if (Count() < kMaxItems || Find(host, port))
            AddServer(host, port, 0, group, ssl);
    }
    Sort();
    return Count();
}

bool same_app_server_host(const std::string& a, const std::string& b) { return SameText(a, b) || SameIPv4(a, b); }

std::int32_t GetApServers(bool& isFloat, TApServerList* list) {
    isFloat = false;
    Ttuz_database_xran* store = tuz_database_xran();
    T_ClientSocketData socket;
    // Without a list, a store or a connected socket there is nothing to ask; isFloat has been
    // reset by then, so the caller never sees an old value.
    if (!list || !store || !cl_get_socket_data(socket)) return 0;
    std::optional<std::string> error;
    std::int32_t count = 0;
    try {
        const std::shared_ptr<Td_table_description> t = store->find_table("sys_sp_get_servers", "SYSTEM_A/MAIN");
        std::unique_ptr<TClientDataSet> answer;
        std::int32_t result = 0;
        if (!t)
            error = "Не найдена таблица (sys_sp_get_servers)";
        else if ((result = d_server_zapros_get(0, t, "'" + socket.peer_address + "'", answer)) != 0)
            error = "d_server_zapros_get()=" + std::to_string(result);
        else if (!answer)
            error = "[DS=nil]";
        else if (TField* field = answer->FindField("error"))
            error = field->AsString();
        else {
            if (TField* field = answer->FindField("ISFLOAT")) isFloat = field->AsBoolean();
            // Without a DATA column the list is left as it was, and its present count is the
            // answer.
            if (TField* field = answer->FindField("DATA")) list->ParseServers(field->AsString());
            count = list->Count();
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error) WriteLog(1, 1, "GetApServers: " + *error, "error");
    // An exception during parsing gives 0 too, although some lines may already have been applied
    // to the list.
    return error ? 0 : count;
}

void ApServerListText(std::string& text) {
    text.clear();
    TApServerList list;
    bool isFloat = false;
    // The text stays empty both on a failure and when the list has no servers.
    if (GetApServers(isFloat, &list) > 0) text = ListText(list);
}

void LogApServers() {
    T_system_control* settings = SystemControl();
    // Marked first: the request pumps messages, and a call that comes meanwhile is a second one.
    if (!settings || settings->serversLogged) return;
    // Set once and not cleared here on failure, so an unsuccessful request is not repeated by a
    // later call.
    settings->serversLogged = true;
    bool isFloat = false;
    // Fills the settings' own list, so its known servers and group take part in the merge.
    if (GetApServers(isFloat, &settings->servers) > 0)
        WriteLog(1, 1, std::string("Список доступных серверов:") + kNoBreak2 + ListText(settings->servers));
    // Saved even when the query failed; the list is stored separately by SaveServers.
    settings->Save();
    settings->SaveServers();
    // Posted after the list is updated, so the forms repaint their status with the new state.
    ServerListPostToAllForms(WM_APP_STATUS_REPAINT, 0, 0);
}

void ServerListPostToAllForms(MessageId message, WParam wParam, LParam lParam) {
    PostToAllForms(message, wParam, lParam);
}
