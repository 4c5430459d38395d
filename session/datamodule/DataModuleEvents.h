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
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
    bool Put(const TDataModuleEvent& event);
    bool Put(std::string_view kind, std::string_view code, std::string_view f3, std::string_view f4,
             std::string_view f5);
    // The oldest record, copied into the texts given (which keep their room); false, texts
    // untouched, when none waits.
    bool Get(TDataModuleEvent& event);
    bool Get(std::string& kind, std::string& code, std::string& f3, std::string& f4, std::string& f5);
    std::size_t Size();

private:
    // The lists keep their records as slots whose texts keep their room from record to record:
    // a steady stream neither allocates nor frees, and no text made by one thread is freed by
    // the other. Room for this many slots stays with a list when it is used up, and a slot's
    // text keeps up to kKeptText bytes; a burst's larger room goes.
    static constexpr std::size_t kKeptRoom = 16384;
    static constexpr std::size_t kKeptText = 4096;

    // The putter fills records_; the taker swaps the whole list for its used-up taken_ and
    // hands the records out from there, so that a putter meets the taker on lock_ once a batch
    // instead of once a record, and each list keeps its slots for the other thread's next turn.
    // Held by the taking thread for one Get, and by Size; taken before lock_ when both are held.
    // The taker's side and the putter's side lie on cache lines of their own, so that each
    // thread's writes do not take the line the other one works on.
    alignas(64) Mutex takeLock_;
    // The records already swapped out of records_, oldest first: the first takenUsed_ slots,
    // from next_ on; they still count as waiting.
    std::vector<TDataModuleEvent> taken_ GUARDED_BY(takeLock_);
    std::size_t takenUsed_ GUARDED_BY(takeLock_) = 0;
    std::size_t next_ GUARDED_BY(takeLock_) = 0;
    // The waiting part of taken_, written by the taker under takeLock_ and read by a putter
    // only when the waiting records might pass the warning's mark.
    std::atomic<std::size_t> takenCount_{0};
    // Short holds only (an append, the swap of the lists), from any thread.
    alignas(64) Mutex lock_;
    // The records put: its first recordsUsed_ slots.
    std::vector<TDataModuleEvent> records_ GUARDED_BY(lock_);
    std::size_t recordsUsed_ GUARDED_BY(lock_) = 0;
    // taken_'s size when it was last swapped in, which its waiting part never exceeds.
    std::size_t takenAtSwap_ GUARDED_BY(lock_) = 0;
    // The keys of the waiting table events (in either list) that a repeat merges into.
    std::unordered_set<std::string> waitingTables_ GUARDED_BY(lock_);
    bool warned_ GUARDED_BY(lock_) = false;
    // recordsUsed_, written under lock_, for a taker that finds taken_ used up and need not
    // take lock_ when nothing waits.
    std::atomic<std::size_t> putCount_{0};
};

// Whether the table-name text of an event is the report table's (its name, then CR LF).
bool IsReportTableText(std::string_view f5);
