#pragma once
// The server's orders to restart the session: the dispatcher's handlers queue them as named
// commands, and the system monitor's heartbeat runs the queue on its next main tick. A restart
// disconnects, resets the local store and connects again, pumping messages meanwhile.
//
// Everything runs on the user-interface thread. The queue's lock guards the slots only and is
// never held while a command runs: a restart pumps messages, and a handler that queues a
// further command meanwhile must neither block nor disturb the pass that runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ThreadSafety.h"
#include "foundation/TracedCriticalSection.h"

// A reconnect or restart runs: the heartbeat starts none meanwhile. User-interface thread.
extern std::atomic<bool> restart_active;

// Sets restart_active for its scope and puts the earlier value back at its end, so that a
// restart inside a reconnect leaves the reconnect's mark.
class TRestartMark {
public:
    TRestartMark() : outer_(restart_active.exchange(true)) {}
    ~TRestartMark() { restart_active = outer_; }
    TRestartMark(const TRestartMark&) = delete;
    TRestartMark& operator=(const TRestartMark&) = delete;

private:
    const bool outer_;
};

struct Tclient_command_mas_item {
    std::string name;  // "HardRest" or "SoftRest"
    std::string text;  // free text for the log
};

class Tclient_command_mas {
public:
    Tclient_command_mas();
    Tclient_command_mas(const Tclient_command_mas&) = delete;
    Tclient_command_mas& operator=(const Tclient_command_mas&) = delete;

    // Into the first free slot, or a new one at the end.
    void add(const std::string& name, const std::string& text) EXCLUDES(lock_);
    // Runs the commands queued when it starts, in slot order; what is queued meanwhile waits
    // for the next call. A command that raises is logged and dropped, and those behind it go
    // back to the front of the queue for the next call.
    void execute_all() EXCLUDES(lock_);
    // The names in slot order, an empty name for a free slot.
    std::vector<std::string> slot_names() const EXCLUDES(lock_);

    // Runs one command: "HardRest" and "SoftRest" the restarts, any other name nothing.
    std::function<void(const Tclient_command_mas_item& item)> run;

private:
    // Guards the slots; taken for moments, never while a command runs.
    mutable T_CRITICAL_SECTION lock_{"Tclient_command_mas", LockRank::Unranked};
    std::vector<std::unique_ptr<Tclient_command_mas_item>> slots_ GUARDED_BY(lock_);  // nullptr: free
};

// The process-wide queue, set by the client's start and cleared by its end; none outside.
void SetClientCommandMas(Tclient_command_mas* queue);
Tclient_command_mas* ClientCommandMas();

// The restarts: log their first line, disconnect saying goodbye, clear the session, pump a
// second, reset the store (hard: by each table's ref_hard, soft: by ref_soft; a store that is not
// ready is cleared and starts again), pump a second and connect, with fail-over when asked.
// restart_active is set throughout.
void hard_reconnect(bool failOver);
void soft_reconnect(bool failOver);
// The store before a new connection: reset hard by each table's ref_hard or soft by its ref_soft;
// a store that is not ready is cleared and starts again from its first stage.
void reset_store_for_restart(bool hard);
// n times: ms milliseconds of pumping, then what is queued is delivered.
void sleep_with_messages(std::int32_t n, std::int32_t ms);
