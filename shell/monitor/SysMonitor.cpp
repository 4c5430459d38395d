/*
 * Holds the program-wide monitor pointer, its start switches and the close counters; the pointer
 * is not owned here, so whoever registers a monitor must reset it to null before that monitor is
 * destroyed.
 */
#include "shell/monitor/SysMonitor.h"

namespace {
TSysMonitor* gMonitor = nullptr;     // user-interface thread only
TSysMonitorStartSwitches gSwitches;  // user-interface thread only
}  // namespace

std::atomic<bool> close_requested{false};
std::atomic<std::int32_t> close_count{0};
std::atomic<bool> close_handling{false};
std::atomic<std::int32_t> close_runs{0};

void SetSysMonitor(TSysMonitor* monitor) { gMonitor = monitor; }

TSysMonitor* SysMonitor() { return gMonitor; }

void SetSysMonitorStartSwitches(const TSysMonitorStartSwitches& switches) { gSwitches = switches; }

const TSysMonitorStartSwitches& SysMonitorStartSwitches() { return gSwitches; }
