#pragma once
// The incoming buffer: where the link's socket thread leaves every received record that is not
// a keep-alive, and from where the session's dispatcher on the user-interface thread takes them,
// oldest first. The slots form a ring, so that taking the oldest record costs the same however
// many wait behind it. The capacity starts at 1024 and doubles when full, so that a burst of
// records costs each record one move on average; every growth writes a warning to the session's
// log, as the message log readers expect.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/TracedCriticalSection.h"
#include "net/TMessageRecord.h"
#include "platform/MessageLoop.h"

// The session's log sink: one text to the message log.
using TSessionLogSink = std::function<void(const std::string& text)>;

class Tcl_obrab_DataModule {
public:
    static constexpr std::int32_t kInitialCapacity = 1024;

    Tcl_obrab_DataModule() = default;  // the module's create event does nothing
    virtual ~Tcl_obrab_DataModule();   // frees every record held
    Tcl_obrab_DataModule(const Tcl_obrab_DataModule&) = delete;
    Tcl_obrab_DataModule& operator=(const Tcl_obrab_DataModule&) = delete;

    // Keeps the session's log sink and the mode, empties the buffer and gives it 1024 slots.
    void init(TSessionLogSink sink, std::int32_t mode);

    // Socket thread (or the user-interface thread when the monitor runs the read event): takes
    // ownership of the record and keeps it after every record held; doubles its slots when
    // full. Nothing is kept for no record.
    void message_add(PMessageRecord record);
    // User-interface thread. While the link is ready: the oldest record, which leaves the buffer
    // before its owner processes it (so a handler that pumps messages and re-enters the
    // dispatcher never meets it again), or nothing when none is held. When the link is not
    // ready: every record held is freed (input of a dropped session) and nothing is answered.
    PMessageRecord take(bool linkReady);

    // Read without the lock.
    std::int32_t count() const { return count_.load(std::memory_order_acquire); }
    std::int32_t capacity() const;
    std::int32_t mode() const { return mode_; }

private:
    // Under lock_.
    void Grow() REQUIRES(lock_);
    void FreeAll() REQUIRES(lock_);

    TSessionLogSink sink_;
    std::int32_t mode_ = 0;
    std::vector<PMessageRecord> slots_ GUARDED_BY(lock_);  // a ring of capacity slots; the oldest record at head_
    std::size_t head_ GUARDED_BY(lock_) = 0;
    std::atomic<std::int32_t> count_{0};
    // Guards slots_, head_ and count_ between the socket thread's appends and the user-interface
    // thread's takes; never held while a record is processed.
    mutable T_CRITICAL_SECTION lock_;
};

// The target told, by a coalescing post of WM_APP_RECORDS_ARRIVED, of each record that arrives
// in an empty buffer, so that the dispatcher takes it at once rather than at its next timer tick
// (an answer would otherwise wait up to a tick). 0: none. Any thread.
void set_record_arrival_target(WindowHandle target);
// The target set; 0 for none.
WindowHandle record_arrival_target();

// Appends to the session's buffer; without one the sink receives
// "Error: message_add: не размещены клиентские данные" and the record is freed.
void message_add(Tcl_obrab_DataModule* module, PMessageRecord record, const TSessionLogSink& sink);
