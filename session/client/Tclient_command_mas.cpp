/*
 * Queues named commands, runs them in passes and carries out the client's restart. A pass hands
 * each command to run, by default RunRestart, which leads the two restart names to hard_reconnect
 * and soft_reconnect; both share one sequence of disconnecting, resetting the store and connecting
 * again.
 */
#include "session/client/Tclient_command_mas.h"

#include <chrono>
#include <exception>

#include "foundation/DebugLog.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"

std::atomic<bool> restart_active{false};

namespace {

std::atomic<Tclient_command_mas*> gQueue{nullptr};

// Any other name is passed over silently.
void RunRestart(const Tclient_command_mas_item& item) {
    if (item.name == "HardRest")
        hard_reconnect(true);
    else if (item.name == "SoftRest")
        soft_reconnect(false);
}

void Restart(bool hard, bool failOver) {
    WriteLog(1, 1, hard ? "Начинаем жесткий reconnect" : "Начинаем мягкий reconnect");
    // Named so that it lives until the function returns, through cl_connect and also when a step
    // throws.
    const TRestartMark mark;
    cl_disconnect(true);
    cl_set_disconnected();
    sleep_with_messages(10, 100);
    reset_store_for_restart(hard);
    sleep_with_messages(10, 100);
    cl_connect(failOver);
}

}  // namespace

Tclient_command_mas::Tclient_command_mas() : run(RunRestart) {}

void Tclient_command_mas::add(const std::string& name, const std::string& text) {
    auto item = std::make_unique<Tclient_command_mas_item>(Tclient_command_mas_item{name, text});
    T_CS_Guard hold(lock_);
    // Full slots stay ahead of empty ones, so taking the first empty slot keeps the order of
    // arrival.
    for (auto& slot : slots_)
        if (!slot) {
            slot = std::move(item);
            return;
        }
    slots_.push_back(std::move(item));
}

void Tclient_command_mas::execute_all() {
    std::vector<std::unique_ptr<Tclient_command_mas_item>> pass;
    {
        // The lock covers only the move into pass; a running command can therefore add others,
        // which wait for the next call.
        T_CS_Guard hold(lock_);
        for (auto& slot : slots_)
            if (slot) pass.push_back(std::move(slot));
    }
    for (std::size_t i = 0; i < pass.size(); ++i) {
        const Tclient_command_mas_item& item = *pass[i];
        WriteLog(1, 1, "Tclient_command_mas.ExecuteItem: " + item.name + " - " + item.text, "debug");
        try {
            if (run) run(item);
        } catch (const std::exception& e) {
            WriteLog(1, 1, "Tclient_command_mas.ExecuteItem: " + item.name + " - " + e.what(), "error");
            // The failed command is not run again; those behind it run first at the next call.
            T_CS_Guard hold(lock_);
            // With A, B, C in the pass, B failing and D added meanwhile, the slots become C, D and
            // then the empty ones.
            slots_.insert(slots_.begin(), std::make_move_iterator(pass.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                          std::make_move_iterator(pass.end()));
            return;
        }
    }
}

std::vector<std::string> Tclient_command_mas::slot_names() const {
    T_CS_Guard hold(lock_);
    std::vector<std::string> names;
    for (const auto& slot : slots_) names.push_back(slot ? slot->name : std::string());
    return names;
}

// Stores the bare pointer without owning it; reset it to nullptr before the queue is destroyed.
void SetClientCommandMas(Tclient_command_mas* queue) { gQueue.store(queue); }

Tclient_command_mas* ClientCommandMas() { return gQueue.load(); }

void hard_reconnect(bool failOver) { Restart(true, failOver); }

void soft_reconnect(bool failOver) { Restart(false, failOver); }

void reset_store_for_restart(bool hard) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return;
    // A store that is not ready is cleared whatever hard says.
    if (store->get_state() != TStoreState::Ready)
        xran_clear(true);
    else if (hard)
        store->reset_tables_hard();
    else
        store->reset_tables();
}

void sleep_with_messages(std::int32_t n, std::int32_t ms) {
    Clock& clock = ProcessClock();
    for (std::int32_t i = 0; i < n; ++i) {
        // Each round sets a new deadline, so 10 rounds of 100 ms last about a second, plus the
        // time ProcessMessages takes.
        clock.PumpUntil(clock.Now() + std::chrono::milliseconds(ms), nullptr);
        ProcessMessages();
    }
}
