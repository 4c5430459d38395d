/*
 * Keeps waiting events in two lists of reusable slots: Put appends to records_ under lock_, and
 * Get hands out taken_ under takeLock_, swapping the lists once taken_ is used up, which keeps the
 * order of arrival. A table event's key stays in waitingTables_ from Put until Get has copied the
 * event out, so a repeat in between is merged. The atomic counters let each side look at the
 * other's amount without its lock.
 */
#include "session/datamodule/DataModuleEvents.h"

#include <utility>

#include "foundation/DebugLog.h"

namespace {

constexpr std::string_view kReportTable = "tor_tab_vb_report\r\n";

bool Mergeable(std::string_view kind, std::string_view f5) { return kind == "tabl" && !IsReportTableText(f5); }

// The four texts after the kind, each led by its length, so that no two different records
// share a key.
std::string MergeKey(std::string_view code, std::string_view f3, std::string_view f4, std::string_view f5) {
    // "sen1", "2", "" and "tor" give "4:sen11:20:3:tor". The kind is left out because only "tabl"
    // events get a key.
    std::string key;
    key.reserve(code.size() + f3.size() + f4.size() + f5.size() + 24);
    for (const std::string_view s : {code, f3, f4, f5}) {
        key += std::to_string(s.size());
        key += ':';
        key += s;
    }
    return key;
}

// Copies a text into a slot's or a caller's text, which keeps its room.
void Keep(std::string& to, std::string_view from) { to.assign(from.data(), from.size()); }

// A slot's text given up when a record made it larger than a slot keeps.
void Trim(std::string& text, std::size_t kept) {
    // Swapping with an empty string gives the memory back; clear() would keep the capacity.
    if (text.capacity() > kept) std::string().swap(text);
}

}  // namespace

// Only the incoming text is lowered, so kReportTable must stay in lower case.
bool IsReportTableText(std::string_view f5) {
    if (f5.size() < kReportTable.size()) return false;
    for (std::size_t i = 0; i < kReportTable.size(); ++i) {
        char c = f5[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kReportTable[i]) return false;
    }
    return true;
}

bool TDataModuleEventQueue::Put(const TDataModuleEvent& e) { return Put(e.kind, e.code, e.f3, e.f4, e.f5); }

bool TDataModuleEventQueue::Put(std::string_view kind, std::string_view code, std::string_view f3, std::string_view f4,
                                std::string_view f5) {
    if (kind.empty() && code.empty() && f3.empty() && f4.empty() && f5.empty()) return false;
    bool warn = false;
    {
        MutexLock<Mutex> hold(lock_);
        // The key goes in before a slot is used: a repeat leaves here with true, and the waiting
        // event keeps its place.
        if (Mergeable(kind, f5) && !waitingTables_.insert(MergeKey(code, f3, f4, f5)).second) return true;
        if (recordsUsed_ == records_.size()) records_.emplace_back();
        TDataModuleEvent& slot = records_[recordsUsed_++];
        Keep(slot.kind, kind);
        Keep(slot.code, code);
        Keep(slot.f3, f3);
        Keep(slot.f4, f4);
        Keep(slot.f5, f5);
        putCount_.store(recordsUsed_, std::memory_order_release);
        // The first sum is an upper bound; only when it passes the mark is the taker's counter
        // read. With 60000 swapped in, 40001 put and 10000 left to take, the real sum is 50001 and
        // no warning comes.
        if (!warned_ && recordsUsed_ + takenAtSwap_ > kWarnRecords &&
            recordsUsed_ + takenCount_.load(std::memory_order_relaxed) > kWarnRecords)
            warn = warned_ = true;
    }
    if (warn)
        WriteLog(1, 1,
                 "TdatmodTorgClient.PutGetEvent: в очереди событий более " + std::to_string(kWarnRecords) + " записей",
                 "error");
    return true;
}

bool TDataModuleEventQueue::Get(TDataModuleEvent& e) { return Get(e.kind, e.code, e.f3, e.f4, e.f5); }

bool TDataModuleEventQueue::Get(std::string& kind, std::string& code, std::string& f3, std::string& f4,
                                std::string& f5) {
    MutexLock<Mutex> take(takeLock_);
    if (next_ == takenUsed_) {
        if (putCount_.load(std::memory_order_acquire) == 0) return false;
        // Trimmed here, outside lock_: the putter gets the slots back with their room.
        if (taken_.size() > kKeptRoom) taken_.resize(kKeptRoom);
        next_ = takenUsed_ = 0;
        MutexLock<Mutex> hold(lock_);
        if (recordsUsed_ == 0) return false;
        taken_.swap(records_);
        // takenUsed_ was set to 0 above, so the putter's new list starts empty while its slots
        // remain.
        std::swap(takenUsed_, recordsUsed_);
        takenAtSwap_ = takenUsed_;
        putCount_.store(0, std::memory_order_relaxed);
        takenCount_.store(takenUsed_, std::memory_order_relaxed);
    }
    TDataModuleEvent& slot = taken_[next_++];
    Keep(kind, slot.kind);
    Keep(code, slot.code);
    Keep(f3, slot.f3);
    Keep(f4, slot.f4);
    Keep(f5, slot.f5);
    for (std::string* text : {&slot.kind, &slot.code, &slot.f3, &slot.f4, &slot.f5}) Trim(*text, kKeptText);
    const std::size_t left = takenUsed_ - next_;
    takenCount_.store(left, std::memory_order_relaxed);
    // Judged by the caller's copies, since Trim may have emptied the slot's texts.
    const bool mergeable = Mergeable(kind, f5);
    if (mergeable || left == 0) {
        MutexLock<Mutex> hold(lock_);
        // From here on an equal event is queued anew, so a change that comes while this one is
        // handled is not missed.
        if (mergeable) waitingTables_.erase(MergeKey(code, f3, f4, f5));
        if (left == 0 && recordsUsed_ == 0) warned_ = false;
    }
    return true;
}

// Both locks are held, so a swap cannot make a record count twice or not at all.
std::size_t TDataModuleEventQueue::Size() {
    MutexLock<Mutex> take(takeLock_);
    MutexLock<Mutex> hold(lock_);
    return takenUsed_ - next_ + recordsUsed_;
}
