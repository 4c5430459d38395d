#pragma once
// The system monitor's heartbeat, apart from the monitor's window: two 200 ms timers on a
// message target of its own. The message step hands the session's received records to the
// dispatcher for at most a second at a time and tells every window once each time it finds the
// buffer emptied; it runs as soon as a record arrives in the empty buffer (the session posts
// WM_APP_RECORDS_ARRIVED to the heartbeat), and on the message timer's tick for records left
// behind; the main timer polls the link's read path, supervises the link (a lost peer,
// the reconnect after the delay behind the store's work-time gate, keep-alive pings, status
// reports, the drop of a silent link), refreshes the status line, and steps the storage worker,
// the store's initialisation and the expiry of server requests, and runs the server's queued
// commands (Tclient_command_mas). Everything runs on the
// user-interface thread; each step of the main tick runs under its own busy flag, because a
// step may pump messages (a reconnect, a wait) and the timer's tick come again inside it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/client/Tclient_command_mas.h"

class TDecoderServices;

// What the monitor shows of the heartbeat; its window implements it.
class TMonitorStatus {
public:
    virtual ~TMonitorStatus() = default;
    // "Connect" or "DisConnect".
    virtual void ShowLinkState(const std::string& state) = 0;
    // The link's traffic counters.
    virtual void ShowTraffic(const std::string& text) = 0;
};

// The tables have been initialised this many times since the gate last let a reconnect through.
extern std::atomic<std::int32_t> init_count;

class TMonitorHeartbeat : public MessageTarget {
public:
    static constexpr unsigned kTickMs = 200;

    // Starts the message timer; the main timer waits for StartHeartbeat.
    explicit TMonitorHeartbeat(TDecoderServices& services, TMonitorStatus* status = nullptr);
    ~TMonitorHeartbeat() override;
    TMonitorHeartbeat(const TMonitorHeartbeat&) = delete;
    TMonitorHeartbeat& operator=(const TMonitorHeartbeat&) = delete;

    void StartHeartbeat();
    void StopHeartbeat();

    // One tick of each timer.
    void MsgsTimerProc();
    // The message step, skipped while it runs already (a handler inside it pumps messages).
    void DrainRecords();
    void MainTimerProc();
    // Posts WM_APP_BUFFER_DRAINED to every window, once per emptying of the buffer.
    void post_buffer_drained();

    // One reconnect attempt (client_reconnect); true when it succeeded. None: no reconnect.
    std::function<bool()> reconnect;
    // The reconnect delay, at least 4 s.
    std::int32_t reconnectDelaySeconds = 4;
    bool noReconnect = false;  // the monitor's "Не востанавливать соединение"
    // When the link was seen dropped; 0 before the first drop, after a reconnect that succeeded
    // and after one the store's work time held back, and a link found down while it is 0 is
    // tried at once. A failed attempt puts it 10 s ahead, so that the next one comes 10 s plus
    // the delay later.
    TDateTime disconnect_time = 0;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    enum Step { kReadPoll, kSupervision, kStatus, kWorker, kStoreInit, kRequests, kCommands, kSteps };
    // Runs the step under its busy flag; skipped while the flag is set.
    void RunStep(Step step, const std::function<void()>& body);
    void Supervise();
    void Reconnect(TDateTime now);
    void KeepAlive(TDateTime now);

    TDecoderServices& services_;
    TMonitorStatus* status_;
    bool mainRunning_ = false;
    bool drainedPosted_ = false;
    bool draining_ = false;  // the message step runs
    bool reconnectBusy_ = false;
    bool wasConnected_ = false;
    std::array<bool, kSteps> busy_{};
};
