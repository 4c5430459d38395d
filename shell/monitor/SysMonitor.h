#pragma once
// The system monitor as the main window and the logon dialog drive it: shown and hidden by the
// trader, its connection fields and caption refreshed when the logon is confirmed, its connect
// pressed by a start string that asks for it, its heartbeat started just before the first
// connect. The monitor's window implements it once it exists; until then the heartbeat's owner
// does (no window: never visible). One program-wide instance, user-interface thread only.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/MessageLoop.h"

class TSysMonitor {
public:
    virtual ~TSysMonitor() = default;
    virtual void ShowMonitor() = 0;
    virtual void HideMonitor() = 0;
    virtual bool MonitorVisible() const = 0;
    // The console's connection fields take the application server's host, port and SSL flag;
    // the caption then names the current user's server, login, host and port.
    virtual void ShowConnection(const std::string& host, std::int32_t port, bool ssl) = 0;
    // The console's "Соединение": the connection fields become the application server, the local
    // store is made to ask for its tables again and the link connects (nothing without one).
    virtual void PressConnect() = 0;
    // The heartbeat's main timer; the message timer runs from the session's creation on.
    virtual void StartHeartbeat() = 0;
    virtual void StopHeartbeat() = 0;
    // The handle that takes the monitor's messages (the table publication's); 0 when none.
    virtual WindowHandle MonitorHandle() const = 0;
};

// What the monitor makes of itself at its creation. Standing alone it has no menu, shows its
// console panel and starts the client by itself; the trading program's main block sets them
// before the monitor is made.
struct TSysMonitorStartSwitches {
    bool menu = false;         // its menu stays
    bool consolePanel = true;  // its console panel shows
    bool selfStart = true;     // it initialises and starts the client itself
};
void SetSysMonitorStartSwitches(const TSysMonitorStartSwitches& switches);
const TSysMonitorStartSwitches& SysMonitorStartSwitches();

void SetSysMonitor(TSysMonitor* monitor);
// The program's monitor; none before it is made or after it went.
TSysMonitor* SysMonitor();

// The close of the main window as the monitor sees it: a close was asked for, how many times,
// and whether one is being handled right now (a second one then passes by).
extern std::atomic<bool> close_requested;
extern std::atomic<std::int32_t> close_count;
extern std::atomic<bool> close_handling;
// How many times the close was handled (a close that came while one was handled passes by).
extern std::atomic<std::int32_t> close_runs;
