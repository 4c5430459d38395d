/*
 * Keeps received records in a ring under one lock: message_add appends at the tail, take removes
 * from the head, so they leave in order of arrival. When the ring goes from empty to filled, a
 * message is posted to the arrival target, whose window is then expected to take the records.
 */
#include "session/client/cl_client_data.h"

#include <algorithm>
#include <exception>

#include "foundation/DebugLog.h"
#include "platform/AppMessages.h"

namespace {

// Read by the socket thread as a record arrives, written by the user-interface thread.
std::atomic<WindowHandle> gArrivalTarget{0};

}  // namespace

Tcl_obrab_DataModule::~Tcl_obrab_DataModule() {
    T_CS_Guard guard(lock_);
    FreeAll();
}

void Tcl_obrab_DataModule::init(TSessionLogSink sink, std::int32_t mode) {
    try {
        T_CS_Guard guard(lock_);
        sink_ = std::move(sink);
        mode_ = mode;
        FreeAll();
        slots_.clear();
        slots_.resize(kInitialCapacity);
    } catch (const std::exception& e) {
        // A failure is logged and not passed on. Should the resize fail, the ring is left with no
        // slots, and Grow makes them at the first record.
        WriteLog(1, 1, std::string("Tcl_obrab_DataModule.init. ") + e.what(), "error");
    }
}

std::int32_t Tcl_obrab_DataModule::capacity() const {
    T_CS_Guard guard(lock_);
    return static_cast<std::int32_t>(slots_.size());
}

// The caller holds lock_. Records are laid out from index 0 in queue order: with 4 full slots and
// head_ 3, old slots 3, 0, 1, 2 become 0, 1, 2, 3. With no slots yet the loop does not run, so
// nothing is divided by zero.
void Tcl_obrab_DataModule::Grow() {
    std::vector<PMessageRecord> grown(std::max<std::size_t>(slots_.size() * 2, kInitialCapacity));
    const auto n = static_cast<std::size_t>(count_.load(std::memory_order_relaxed));
    for (std::size_t i = 0; i < n; ++i) grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_ = std::move(grown);
    head_ = 0;
}

void Tcl_obrab_DataModule::FreeAll() {
    for (auto& slot : slots_) slot.reset();
    head_ = 0;
    count_.store(0, std::memory_order_release);
}

void Tcl_obrab_DataModule::message_add(PMessageRecord record) {
    if (!record) return;
    std::string warning;
    TSessionLogSink sink;
    std::size_t n = 0;
    {
        T_CS_Guard guard(lock_);
        n = static_cast<std::size_t>(count_.load(std::memory_order_relaxed));
        if (n == slots_.size()) {
            Grow();
            warning = "Warning: message_add: увеличиваем буфер message_buf " + std::to_string(slots_.size());
            // Copied under the lock, because init may replace sink_ once the lock is released.
            sink = sink_;
        }
        slots_[(head_ + n) % slots_.size()] = std::move(record);
        count_.store(static_cast<std::int32_t>(n + 1), std::memory_order_release);
    }
    // The sink writes to the log, which may take locks of its own: not under ours.
    if (!warning.empty() && sink) sink(warning);
    // A buffer that held records has its dispatcher told already, or at work on it.
    if (n == 0)
        if (const WindowHandle target = gArrivalTarget.load(std::memory_order_acquire))
            PostCoalesced(target, WM_APP_RECORDS_ARRIVED, 0, 0);
}

// A link that is not ready empties the whole buffer, not just the next record. nullptr therefore
// means either nothing queued or everything discarded.
PMessageRecord Tcl_obrab_DataModule::take(bool linkReady) {
    T_CS_Guard guard(lock_);
    const auto n = count_.load(std::memory_order_relaxed);
    if (n == 0) return nullptr;
    if (!linkReady) {
        FreeAll();
        return nullptr;
    }
    PMessageRecord record = std::move(slots_[head_]);
    // Wraps at the end: with 8 slots, head_ 7 is followed by 0.
    head_ = (head_ + 1) % slots_.size();
    count_.store(n - 1, std::memory_order_release);
    return record;
}

// A target of 0 stops the notices; records are still queued.
void set_record_arrival_target(WindowHandle target) { gArrivalTarget.store(target, std::memory_order_release); }

WindowHandle record_arrival_target() { return gArrivalTarget.load(std::memory_order_acquire); }

// Without a module the record is dropped when this returns, and the log line is its only trace.
void message_add(Tcl_obrab_DataModule* module, PMessageRecord record, const TSessionLogSink& sink) {
    if (!module) {
        if (sink) sink("Error: message_add: не размещены клиентские данные");
        return;
    }
    module->message_add(std::move(record));
}
