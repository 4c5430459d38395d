#pragma once
// The storage worker: the thread that keeps the ready store's tables fresh. The heartbeat's tick
// (timer_event, user-interface thread) counts each table's ticks since its last changes and full
// requests and wakes the worker when a table's period is due; the worker's pass
// (request_due_tables) sends the due requests, so that building a request dataset and writing
// to the socket stay off the user-interface thread.
//
// The pass walks a snapshot of the table array, one table at a time; it takes a table's lock and
// the link's, never the store's while it holds either. Every path that frees descriptions first
// holds the worker (TWorkerHold): a running pass stops between two tables and is waited for,
// and no pass starts until the hold ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <thread>

#include "foundation/ThreadSafety.h"
#include "session/store/TStoreHandle.h"

class Ttuz_database_xran;

// A counter of ticks never goes above this; the tick after it counts from 0.
constexpr std::int32_t kTickCounterLimit = 200000000;

class Td_server_thread {
public:
    // The thread starts when a tick first finds a table due.
    explicit Td_server_thread(Ttuz_database_xran& store);
    // Ends the thread: a running pass stops after its current table, and the thread is joined.
    ~Td_server_thread();
    Td_server_thread(const Td_server_thread&) = delete;
    Td_server_thread& operator=(const Td_server_thread&) = delete;

    // One heartbeat tick, user-interface thread: counts the ticks of every table in work that has
    // its dataset and wakes the worker when one is due. Nothing while the link is down.
    void timer_event();
    // One pass of the due requests: for every table in work, its full request when that period
    // is due, then its changes request when that one is. Worker thread (tests call it directly).
    void request_due_tables();

    // Stops a running pass between two tables and waits for it; no pass starts until as many
    // Release calls follow. User-interface thread, holding neither the store's lock nor a table's.
    void Hold();
    void Release();
    // Passes run so far, for the tests that wait for one.
    std::int64_t Passes() const { return passes_.load(); }

private:
    void Execute();
    // The thread's pass should stop at the next table: the thread ends or a hold came.
    bool Interrupted();

    Ttuz_database_xran& store_;
    std::atomic<bool> tickBusy_{false};  // timer_event runs (re-entry from a pumping wait)
    std::atomic<bool> passBusy_{false};  // request_due_tables runs
    std::atomic<std::int64_t> passes_{0};
    // Guards the wake-up, the hold count and the pass's running flag between the two threads.
    Mutex lock_;
    std::condition_variable_any changed_;  // signalled when any of the fields below changes
    bool due_ GUARDED_BY(lock_) = false;
    bool terminated_ GUARDED_BY(lock_) = false;
    std::int32_t held_ GUARDED_BY(lock_) = 0;
    bool passing_ GUARDED_BY(lock_) = false;
    std::thread thread_;  // the worker; sleeps on changed_ between passes; started and joined by the UI thread
};

// Holds the store's worker for a scope (Td_server_thread::Hold); nothing without a worker. A
// scope that pumps may outlive the store, whose worker then went with it: nothing is released.
class TWorkerHold {
public:
    explicit TWorkerHold(Ttuz_database_xran& store);
    ~TWorkerHold();
    TWorkerHold(const TWorkerHold&) = delete;
    TWorkerHold& operator=(const TWorkerHold&) = delete;

private:
    TStoreHandle store_;
    Td_server_thread* worker_;
};
