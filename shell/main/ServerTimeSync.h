#pragma once
// Two periodic duties of the connected client: measuring the server's clock against the local
// one (stored in ServerClock, reported to the server) and breaking the link on a fixed period,
// optionally only inside a daily window, followed by a soft or hard restart of the session.
//
// How the main window uses it: it is a MessageTarget; at the end of the start sequence and after
// the workstation settings are saved it calls ScheduleAutoDisconnect(its handle, 0), and its
// WM_TIMER handler calls AutoDisconnectStep(its handle) for wParam kAutoDisconnectTimerId.
// ServerTimeSynchronization runs after connecting and on the main window's sync timer.
// User-interface thread only: the timers and the server's requests live there.

#include <functional>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"

// The id of the main window's timer that AutoDisconnectStep runs on.
constexpr WParam kAutoDisconnectTimerId = 6103;

// Measures the server's clock ("art_sp_get_server_time"), stores the result in ServerClock,
// reports it ("art_sp_update_sync_stat") and writes both lines to the log; an error line when
// the server gave no time.
void ServerTimeSynchronization();

// What the schedule remembers between runs (0 when the program starts).
struct TAutoDisconnectSchedule {
    TDateTime LastDisconnect = 0;      // date-time of the last automatic disconnect
    TDateTime LastDisconnectTime = 0;  // its time of day
    TDateTime StartTimeComputed = 0;   // the window start the schedule was last computed with
};
extern TAutoDisconnectSchedule AutoDisconnectSchedule;

// Kills the main window's disconnect timer and, with the automatic disconnect on, sets it again:
// after delayMs when positive, otherwise for the next disconnect time the settings give (logged
// as "Следующее время разрыва соединения: ..."). Now is the process clock (platform/Clock.h).
void ScheduleAutoDisconnect(WindowHandle mainWindow, int delayMs);

// The disconnect timer's tick: breaks the link and restarts the session unless received
// messages still wait to be dispatched or a restart or connect is already running (then it
// tries again a second later); in every case it schedules the next tick.
void AutoDisconnectStep(WindowHandle mainWindow);

// The restart an automatic disconnect runs: soft (soft_reconnect) or hard (hard_reconnect).
// The session's restarts unless replaced; a test replaces it to watch or to make it raise.
using TAutoDisconnectRestart = std::function<void(bool soft)>;
void SetAutoDisconnectRestart(TAutoDisconnectRestart restart);

// False with the window off in the settings; else whether the time of day lies before the
// window's start or after its stop.
bool AutoDCOutsideWindow(TDateTime time);
