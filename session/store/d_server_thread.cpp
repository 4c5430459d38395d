/*
 * Polls a store's tables on a background thread. Each timer tick advances the per-table counters
 * and, once one reaches its period, sets due_ and wakes the worker, which then requests the due
 * tables one by one. Holders can pause the worker: a pass starts only while held_ is zero, and a
 * running one stops between tables. The flags due_, held_, passing_ and terminated_ are guarded by
 * lock_, and changed_ signals their changes.
 */
#include "session/store/d_server_thread.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "session/store/d_server.h"

namespace {

// One more tick; past the limit the count starts again from 0.
std::int32_t CountTick(std::atomic<std::int32_t>& counter) {
    // A failed exchange reloads value, so next is recomputed from the current count and no
    // concurrent tick is lost.
    std::int32_t value = counter.load();
    std::int32_t next = 0;
    do {
        next = value >= kTickCounterLimit ? 0 : value + 1;
    } while (!counter.compare_exchange_weak(value, next));
    return next;
}

// A period of zero or less turns polling off. With period 3, a counter of 2 is not due, while 3
// and above are.
bool Due(std::int32_t period, std::int32_t counter) { return period > 0 && counter >= period; }

// Clears a busy flag on every way out of a scope.
class BusyFlag {
public:
    explicit BusyFlag(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
    ~BusyFlag() {
        // Only the scope that took the flag clears it; a refused one must leave the first owner's
        // flag set.
        if (taken_) flag_.store(false);
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    bool Taken() const { return taken_; }

private:
    std::atomic<bool>& flag_;
    bool taken_;
};

}  // namespace

Td_server_thread::Td_server_thread(Ttuz_database_xran& store) : store_(store) {}

Td_server_thread::~Td_server_thread() {
    {
        MutexLock<Mutex> hold(lock_);
        terminated_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Td_server_thread::Execute() {
    for (;;) {
        {
            MutexLock<Mutex> hold(lock_);
            while (!terminated_ && !(due_ && held_ == 0)) changed_.wait(lock_);
            if (terminated_) return;
            // Cleared before the pass, so a tick arriving meanwhile sets it again and leads to
            // another pass.
            due_ = false;
            passing_ = true;
        }
        request_due_tables();
        {
            MutexLock<Mutex> hold(lock_);
            passing_ = false;
        }
        passes_.fetch_add(1);
        changed_.notify_all();
    }
}

bool Td_server_thread::Interrupted() {
    MutexLock<Mutex> hold(lock_);
    // Only the thread's own pass is held; a pass run by the holder itself goes on.
    return terminated_ || (passing_ && held_ > 0);
}

TWorkerHold::TWorkerHold(Ttuz_database_xran& store) : store_(&store), worker_(store.worker()) {
    if (worker_) worker_->Hold();
}

TWorkerHold::~TWorkerHold() {
    if (worker_ && store_.get()) worker_->Release();
}

void Td_server_thread::Hold() {
    MutexLock<Mutex> hold(lock_);
    // Raised before waiting so that Interrupted() cuts the pass short. Holds nest, and calling
    // this from within the worker's own pass would wait forever.
    ++held_;
    // The pass stops after the table it is at: one request at most.
    while (passing_) changed_.wait(lock_);
}

void Td_server_thread::Release() {
    {
        MutexLock<Mutex> hold(lock_);
        --held_;
    }
    changed_.notify_all();
}

void Td_server_thread::timer_event() {
    const BusyFlag busy(tickBusy_);
    if (!busy.Taken()) return;
    try {
        if (!store_link_connected()) return;
        bool due = false;
        for (const std::shared_ptr<Td_table_description>& t : store_.Tables()) {
            if (!t || !t->in_work || !t->has_dataset()) continue;
            // Both counters advance before the test below, whose short-circuit would otherwise
            // skip a count.
            const std::int32_t vt1 = CountTick(t->vt1);
            const std::int32_t vt2 = CountTick(t->vt2);
            due = due || Due(t->t2, vt2) || Due(t->t1, vt1);
        }
        if (!due) return;
        {
            MutexLock<Mutex> hold(lock_);
            // Ticks during a hold or a pass merge into this one flag.
            due_ = true;
        }
        // A store that never has a table due never starts its worker.
        if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
        changed_.notify_all();
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("Td_server_thread.timer_event: ") + e.what());
    }
}

void Td_server_thread::request_due_tables() {
    // A holder may run a pass itself; an overlapping call returns without requesting anything.
    const BusyFlag busy(passBusy_);
    if (!busy.Taken()) return;
    try {
        if (!store_link_connected()) return;
        for (const std::shared_ptr<Td_table_description>& t : store_.Tables()) {
            if (Interrupted()) return;
            if (!t || !t->in_work) continue;
            if (Due(t->t2, t->vt2)) get_table_from_server_BDE(&store_, t.get(), false, false);
            if (Due(t->t1, t->vt1)) get_table_from_server_BDE(&store_, t.get(), true, false);
        }
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("Td_server_thread.request_due_tables: ") + e.what());
    }
}
