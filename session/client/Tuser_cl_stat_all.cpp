/*
 * Sums message and table sizes per name in three lists, one for each kind of traffic. Updates
 * arrive through the function that Hook returns or directly through add_stat; Rows hands out
 * copies, so a reader holds the lock only while copying.
 */
#include "session/client/Tuser_cl_stat_all.h"

#include <algorithm>

#include "foundation/ThreadSafety.h"

void Tuser_cl_stat_all::add_stat(const std::string& kind, const std::string& name, std::int64_t totalLength,
                                 std::int64_t dataLength) {
    if (kind.empty()) return;
    Kind which;
    switch (kind[0]) {
        case 'i': which = Kind::Input; break;
        case 'o': which = Kind::Output; break;
        case 't': which = Kind::Tables; break;
        default: return;
    }
    // Tables have no wire sizes: every table message counts as a plain one.
    const bool plain = which == Kind::Tables || (kind.size() > 1 && kind[1] == 'n');
    MutexLock<T_CRITICAL_SECTION> g(lock_);
    std::vector<Tuser_cl_stat>& rows = rows_[static_cast<std::size_t>(which)];
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Tuser_cl_stat& r) { return r.name == name; });
    if (row == rows.end()) {
        rows.push_back(Tuser_cl_stat{name});
        // push_back may move the rows in memory, so the iterator is taken again.
        row = rows.end() - 1;
    }
    if (plain) {
        ++row->count;
        row->total += totalLength;
        row->data += dataLength;
    } else {
        // The count stays as it is: a message reported as "in" and then with another second letter
        // counts once, with both pairs of sizes.
        row->wireTotal += totalLength;
        row->wireData += dataLength;
    }
}

void Tuser_cl_stat_all::Clear() {
    MutexLock<T_CRITICAL_SECTION> g(lock_);
    for (std::vector<Tuser_cl_stat>& rows : rows_) rows.clear();
}

std::vector<Tuser_cl_stat> Tuser_cl_stat_all::Rows(Kind kind) const {
    MutexLock<T_CRITICAL_SECTION> g(lock_);
    return rows_[static_cast<std::size_t>(kind)];
}

std::function<void(const std::string&, const std::string&, std::int32_t, std::int32_t)> Tuser_cl_stat_all::Hook() {
    // Captures this, so the statistics must outlive the returned function. The two sizes change
    // places on the way to add_stat.
    return [this](const std::string& kind, const std::string& text, std::int32_t dataBytes, std::int32_t bytes) {
        add_stat(kind, text, bytes, dataBytes);
    };
}
