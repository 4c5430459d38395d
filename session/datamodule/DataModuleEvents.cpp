#include "session/datamodule/DataModuleEvents.h"

#include <utility>

#include "foundation/DebugLog.h"

namespace {

constexpr std::string_view kReportTable = "tor_tab_vb_report\r\n";

bool Mergeable(const TDataModuleEvent& e) { return e.kind == "tabl" && !IsReportTableText(e.f5); }

// The five texts, each led by its length, so that no two different records share a key.
std::string MergeKey(const TDataModuleEvent& e) {
    std::string key;
    key.reserve(e.code.size() + e.f3.size() + e.f4.size() + e.f5.size() + 24);
    for (const std::string* s : {&e.code, &e.f3, &e.f4, &e.f5}) {
        key += std::to_string(s->size());
        key += ':';
        key += *s;
    }
    return key;
}

}  // namespace

bool IsReportTableText(const std::string& f5) {
    if (f5.size() < kReportTable.size()) return false;
    for (std::size_t i = 0; i < kReportTable.size(); ++i) {
        char c = f5[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kReportTable[i]) return false;
    }
    return true;
}

bool TDataModuleEventQueue::Put(TDataModuleEvent event) {
    if (event.kind.empty() && event.code.empty() && event.f3.empty() && event.f4.empty() && event.f5.empty())
        return false;
    bool warn = false;
    {
        MutexLock<Mutex> hold(lock_);
        if (Mergeable(event) && !waitingTables_.insert(MergeKey(event)).second) return true;
        records_.push_back(std::move(event));
        putCount_.store(records_.size(), std::memory_order_release);
        if (records_.size() + takenCount_.load(std::memory_order_relaxed) > kWarnRecords && !warned_)
            warn = warned_ = true;
    }
    if (warn)
        WriteLog(1, 1,
                 "TdatmodTorgClient.PutGetEvent: в очереди событий более " + std::to_string(kWarnRecords) + " записей",
                 "error");
    return true;
}

bool TDataModuleEventQueue::Get(TDataModuleEvent& event) {
    MutexLock<Mutex> take(takeLock_);
    if (taken_.empty()) {
        if (putCount_.load(std::memory_order_acquire) == 0) return false;
        MutexLock<Mutex> hold(lock_);
        if (records_.empty()) return false;
        taken_.swap(records_);
        putCount_.store(0, std::memory_order_relaxed);
        takenCount_.store(taken_.size(), std::memory_order_relaxed);
    }
    event = std::move(taken_.front());
    taken_.pop_front();
    takenCount_.store(taken_.size(), std::memory_order_relaxed);
    const bool mergeable = Mergeable(event);
    if (mergeable || taken_.empty()) {
        MutexLock<Mutex> hold(lock_);
        if (mergeable) waitingTables_.erase(MergeKey(event));
        if (taken_.empty() && records_.empty()) warned_ = false;
    }
    return true;
}

std::size_t TDataModuleEventQueue::Size() {
    MutexLock<Mutex> take(takeLock_);
    MutexLock<Mutex> hold(lock_);
    return taken_.size() + records_.size();
}
