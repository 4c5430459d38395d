#pragma once
// The central data module's event queue: store events of five texts waiting for the module's
// timer, first in first out. Any thread puts, the user-interface thread takes.
//
// Records keep their five texts apart, so that a tab, a CR LF or any other character of a
// server text comes back whole. A table event equal to one still waiting (the report table's
// excepted, whose texts are its messages) is not queued twice: its refreshes would run once
// anyway. Message events are never dropped; past kWarnRecords waiting records a warning is
// logged once, and again only after the queue has been emptied.

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

#include "foundation/ThreadSafety.h"

struct TDataModuleEvent {
    std::string kind;  // "tabl" or "mess"
    std::string code;  // "sen1", "sen2", "err1"; or the message letter
    std::string f3;    // "1" loaded / "2" changed; or the message text
    std::string f4;    // the event's source, not read
    std::string f5;    // the table name (the report table's: name, CR LF, its lines)

    bool operator==(const TDataModuleEvent&) const = default;
};

class TDataModuleEventQueue {
public:
    static constexpr std::size_t kWarnRecords = 100000;

    // False, nothing queued, when all five texts are empty; true otherwise (a repeated table
    // event is then merged into the waiting one).
    bool Put(TDataModuleEvent event);
    // The oldest record; false, event untouched, when none waits.
    bool Get(TDataModuleEvent& event);
    std::size_t Size();

private:
    // The taker moves every waiting record into taken_ at once and hands them out from there,
    // so that a putter meets the taker on lock_ once a batch instead of once a record.
    // Held by the taking thread for one Get, and by Size; taken before lock_ when both are held.
    Mutex takeLock_;
    // The records already moved out of records_, oldest first; they still count as waiting.
    std::deque<TDataModuleEvent> taken_ GUARDED_BY(takeLock_);
    // Short holds only (an append, the move of all records to the taker), from any thread.
    Mutex lock_;
    std::deque<TDataModuleEvent> records_ GUARDED_BY(lock_);
    // The keys of the waiting table events (in either list) that a repeat merges into.
    std::unordered_set<std::string> waitingTables_ GUARDED_BY(lock_);
    bool warned_ GUARDED_BY(lock_) = false;
    // taken_'s size for the putter's warning, and records_'s for a taker that finds taken_
    // empty and need not take lock_ when nothing waits: each written under its list's lock.
    std::atomic<std::size_t> takenCount_{0};
    std::atomic<std::size_t> putCount_{0};
};

// Whether the table-name text of an event is the report table's (its name, then CR LF).
bool IsReportTableText(const std::string& f5);
