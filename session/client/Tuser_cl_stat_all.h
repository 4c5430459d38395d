#pragma once
// The session's traffic statistics: message records in and out per class and tip, and table
// data per table, each counted plain and as it travels (enciphered when the session is). The
// link and the table handler add to it from their threads; the statistics window copies it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/TracedCriticalSection.h"

// The counters of one name. 64-bit: a busy row passes two gigabytes within a day.
struct Tuser_cl_stat {
    std::string name;
    std::int64_t count = 0;
    std::int64_t total = 0;      // whole records, plain
    std::int64_t data = 0;       // the same without the record header
    std::int64_t wireTotal = 0;  // whole records as they travel
    std::int64_t wireData = 0;
};

class Tuser_cl_stat_all {
public:
    enum class Kind { Input, Output, Tables };

    Tuser_cl_stat_all() = default;
    Tuser_cl_stat_all(const Tuser_cl_stat_all&) = delete;
    Tuser_cl_stat_all& operator=(const Tuser_cl_stat_all&) = delete;

    // kind's first letter picks the rows ('i' in, 'o' out, 't' tables; any other: nothing). In
    // and out: second letter 'n' counts the message and its plain sizes, any other its wire
    // sizes; tables always count the message and the sizes. A name first seen gets a row at the
    // end. Any thread.
    void add_stat(const std::string& kind, const std::string& name, std::int64_t totalLength, std::int64_t dataLength);
    // Empties the three lists (a new connection starts from nothing). Any thread.
    void Clear();
    // A copy of one list in first-seen order. Any thread.
    std::vector<Tuser_cl_stat> Rows(Kind kind) const;

    // The session's hook (Tclient_full_description::on_add_stat), whose sizes come data first.
    std::function<void(const std::string& kind, const std::string& text, std::int32_t dataBytes, std::int32_t bytes)>
    Hook();

private:
    // The link's event thread, the senders and the window's copy: held for one update or copy.
    mutable T_CRITICAL_SECTION lock_{"traffic statistics", LockRank::Unranked};
    // Incoming, outgoing and table rows, by Kind.
    std::array<std::vector<Tuser_cl_stat>, 3> rows_ GUARDED_BY(lock_);
};
