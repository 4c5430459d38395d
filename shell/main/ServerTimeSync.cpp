/*
 * Measures the server's clock against the local one and runs the periodic disconnect as a chain of
 * one-shot timers. ScheduleAutoDisconnect turns the settings into a next moment and arms the main
 * window's timer; its tick enters AutoDisconnectStep, which postpones or restarts and on leaving
 * schedules again. The two share AutoDisconnectSchedule: the step records the disconnect there and
 * the next calculation counts on from it. Settings are read anew at each scheduling, so a change
 * takes effect once ScheduleAutoDisconnect is called.
 */
#include "shell/main/ServerTimeSync.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/DebugLog.h"
#include "foundation/mxDateText.h"
#include "net/TDataTCP.h"
#include "platform/Clock.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/Tclient_full_description.h"
#include "ui/controls/ServerClock.h"

TAutoDisconnectSchedule AutoDisconnectSchedule;

namespace {

constexpr double kMsPerDay = 86400000;
constexpr int kPostponeMs = 1000;

TAutoDisconnectRestart& Restart() {
    static TAutoDisconnectRestart restart;
    return restart;
}

// An installed replacement takes precedence over both session restarts.
void RunRestart(bool soft) {
    if (Restart()) {
        Restart()(soft);
    } else if (soft) {
        soft_reconnect(false);
    } else {
        hard_reconnect(true);
    }
}

// The next disconnect's time of day inside the window, counted on from the last disconnect or
// from the window's start; past the window's end it is the next day's start, so that a day's
// last slot never ends the schedule for good.
TDateTime NextInWindow(const T_system_control& settings, double period, TDateTime now) {
    // A changed window start drops the remembered time of day, so the slots are counted from the
    // new start.
    const TDateTime start = settings.AutoDCStartTime;
    if (start != AutoDisconnectSchedule.StartTimeComputed) {
        AutoDisconnectSchedule.StartTimeComputed = start;
        AutoDisconnectSchedule.LastDisconnectTime = 0;
    }
    if (now <= start) return start;
    const TDateTime last = AutoDisconnectSchedule.LastDisconnectTime;
    // With a one-hour period, a start at 10:00 and no last disconnect, 12:30 gives 12:00 here and
    // the loop moves it to 13:00. After a disconnect at 13:00:05 the count is in whole periods
    // from midnight, which gives 14:00.
    TDateTime next =
        last > 0 ? (std::trunc(last / period) + 1) * period : start + std::trunc((now - start) / period) * period;
    while (next < now && !AutoDCOutsideWindow(next)) next += period;
    return AutoDCOutsideWindow(next) ? start + 1 : next;
}

// The next disconnect's date-time without a window: whole periods from midnight.
TDateTime NextAnyTime(double period, TDateTime now) {
    const TDateTime last = AutoDisconnectSchedule.LastDisconnect;
    // With a period of 0.25 and no last disconnect, a now of 100.6 starts at 100.25 and the loop
    // ends at 100.75.
    TDateTime next = last > 0 ? (std::trunc(last / period) + 1) * period : std::floor(now) + period;
    while (next < now) next += period;
    return next;
}

}  // namespace

// Clock and counter are read on both sides of the request, so that the measurement can allow for
// the time the answer took. The result must be stored in ServerClock before UpdateSyncStat reports
// from it. Without a positive server time ServerClock is left as it was.
void ServerTimeSynchronization() {
    const TDateTime before = ClockDateTime();
    const std::int64_t counterBefore = ServerClock.ReadCounter();
    std::string error;
    const TDateTime serverTime = GetServerTime(error);
    const TDateTime after = ClockDateTime();
    const std::int64_t counterAfter = ServerClock.ReadCounter();
    if (serverTime > 0) {
        WriteLog(1, 1, StoreClockMeasurement(ServerClock, before, after, counterBefore, counterAfter, serverTime));
        UpdateSyncStat(&ServerClock, error);
        WriteLog(1, 1, SyncStatLine(ServerClock));
    }
    if (!error.empty()) WriteLog(1, 1, "ServerTimeSynchronization: " + error, "error");
}

void ScheduleAutoDisconnect(WindowHandle mainWindow, int delayMs) {
    // Killed before the settings are looked at, so switching the disconnect off also stops a timer
    // already set.
    KillTimer(mainWindow, kAutoDisconnectTimerId);
    const T_system_control* settings = SystemControl();
    if (!settings || !settings->AutoDisconnect || settings->autoDCPeriodDays <= 0) return;
    if (delayMs > 0) {
        SetTimer(mainWindow, kAutoDisconnectTimerId, unsigned(delayMs));
        return;
    }
    const double period = settings->autoDCPeriodDays;
    TDateTime now = ClockDateTime();
    TDateTime next = 0;
    if (settings->AutoDCTimeActive) {
        // Inside a window all is reckoned in times of day. A next of start + 1 still gives the
        // right delay: from 0.75 to 1.375 is 0.625 day, 54000000 ms.
        now -= std::floor(now);
        next = NextInWindow(*settings, period, now);
    } else {
        next = NextAnyTime(period, now);
    }
    WriteLog(1, 1, "Следующее время разрыва соединения: " + TimeToTextL(false, next), "txt");
    SetTimer(mainWindow, kAutoDisconnectTimerId, unsigned(std::trunc((next - now) * kMsPerDay)));
}

void AutoDisconnectStep(WindowHandle mainWindow) {
    KillTimer(mainWindow, kAutoDisconnectTimerId);
    // The guard below holds a reference to this, so a value assigned later is the one its
    // destructor passes on.
    int delay = 0;
    // Whatever the restart does, even raising, the next disconnect is scheduled.
    struct Reschedule {
        WindowHandle window;
        const int& delay;
        ~Reschedule() { ScheduleAutoDisconnect(window, delay); }
    } reschedule{mainWindow, delay};

    // A restart or connect already running would have a second one nested inside its waits.
    if (restart_active || TDataTCP::connecting) {
        delay = kPostponeMs;
        WriteLog(1, 1, "Разрыв соединения с сервером блокирован на 1000 мсек (идёт рестарт)", "txt");
        return;
    }
    const std::int32_t waiting = cl_message_count();
    if (waiting > 0) {
        delay = kPostponeMs;
        WriteLog(1, 1,
                 "Разрыв соединения с сервером блокирован на 1000 мсек (не выбрана очередь сообщений C:" +
                     std::to_string(waiting) + ")",
                 "txt");
        return;
    }
    const TDateTime now = ClockDateTime();
    // Recorded before the restart, because the rescheduling on the way out counts from these
    // values even when the restart raises.
    AutoDisconnectSchedule.LastDisconnect = now;
    AutoDisconnectSchedule.LastDisconnectTime = now - std::floor(now);
    const bool soft = SystemControl() && SystemControl()->AutoDCSoft;
    WriteLog(1, 1,
             soft ? "Автоматический разрыв соединения с сервером (мягкий рестарт)"
                  : "Автоматический разрыв соединения с сервером (жесткий рестарт)",
             "txt");
    RunRestart(soft);
}

// An empty function brings the session's own restarts back.
void SetAutoDisconnectRestart(TAutoDisconnectRestart restart) { Restart() = std::move(restart); }

// Both edges belong to the window: a time equal to the start or the stop is inside.
bool AutoDCOutsideWindow(TDateTime time) {
    const T_system_control* settings = SystemControl();
    if (!settings || !settings->AutoDCTimeActive) return false;
    return time < settings->AutoDCStartTime || time > settings->AutoDCStopTime;
}
