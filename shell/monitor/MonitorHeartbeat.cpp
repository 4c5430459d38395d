/*
 * Drives the client's session from timer messages and from the message posted when a record
 * arrives. HandleMessage sends both kinds of drain through DrainRecords to MsgsTimerProc, which
 * feeds the dispatcher until the buffer is empty or the time is spent. The main tick goes through
 * MainTimerProc, whose steps look up the session, link and store afresh, since an earlier step may
 * have changed them. Supervise picks between Reconnect and KeepAlive from one reading of the
 * link's state. They share disconnect_time, wasConnected_ and the busy flags, all without locks
 * because one thread runs them.
 */
#include "shell/monitor/MonitorHeartbeat.h"

#include <chrono>
#include <cstring>

#include "foundation/DebugLog.h"
#include "net/TDataTCP.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "session/logon/TCP_autorisation.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/cl_client_data.h"
#include "session/store/d_server.h"
#include "session/store/d_server_thread.h"
#include "session/client/user_message_obrab.h"

std::atomic<std::int32_t> init_count{0};

namespace {

constexpr WParam kMsgsTimer = 1;
constexpr WParam kMainTimer = 2;
// TDateTime counts days, so a second is 1/86400 and the spans below compare directly with
// differences of two times.
constexpr TDateTime kSecond = 1.0 / 86400.0;
constexpr TDateTime kKeepAliveIdle = 10 * kSecond;
constexpr TDateTime kKeepAliveAnswer = 15 * kSecond;
constexpr TDateTime kSilenceLimit = 60 * kSecond;
constexpr TDateTime kSessionAge = 20 * 60 * kSecond;
constexpr std::chrono::seconds kDrainBudget{1};

TDataTCP* Link() {
    Tclient_full_description* session = ClientSession();
    return session ? session->link() : nullptr;
}

// "tcp "/"3   ": the number of the last record received, as a 32-bit little-endian integer; 19
// bytes with the header.
PMessageRecord StatusReport(const TTCP_message& factory) {
    PMessageRecord record = create_message(4, "tcp ", "3   ", 1, 0);
    if (!record) return nullptr;
    const std::uint32_t n = factory.last_in_N.load();
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    // The four bytes of the body follow the 15 of the header; the number 0x01020304 goes out as 04
    // 03 02 01 whatever the machine's byte order.
    std::memcpy(record->Data() + 15, bytes, sizeof bytes);
    return record;
}

}  // namespace

// The window handle comes first: both the timer and the arrival target are bound to it.
TMonitorHeartbeat::TMonitorHeartbeat(TDecoderServices& services, TMonitorStatus* status)
    : services_(services), status_(status) {
    CreateHandle();
    SetTimer(Handle(), kMsgsTimer, kTickMs);
    set_record_arrival_target(Handle());
}

TMonitorHeartbeat::~TMonitorHeartbeat() {
    // Another heartbeat may have taken the target over since; its registration is left alone.
    if (record_arrival_target() == Handle()) set_record_arrival_target(0);
    DestroyHandle();
}

void TMonitorHeartbeat::StartHeartbeat() {
    mainRunning_ = true;
    SetTimer(Handle(), kMainTimer, kTickMs);
}

void TMonitorHeartbeat::StopHeartbeat() {
    // The flag falls as well as the timer, because a stop from inside the main step finds the
    // timer already killed, and HandleMessage would otherwise set it again.
    mainRunning_ = false;
    KillTimer(Handle(), kMainTimer);
}

LResult TMonitorHeartbeat::HandleMessage(MessageId msg, WParam wParam, LParam) {
    if (msg == WM_APP_RECORDS_ARRIVED) {
        DrainRecords();
        return 0;
    }
    if (msg != WM_TIMER) return 0;
    // The timer is off while its step runs: the next tick comes a period after the step ends.
    KillTimer(Handle(), wParam);
    // An exception ends here so that the re-arming below is still reached; past it the timer would
    // stay killed and the heartbeat would cease.
    try {
        if (wParam == kMsgsTimer) DrainRecords();
        if (wParam == kMainTimer) MainTimerProc();
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("Tfor_main.TimerProc: ") + e.what(), "error");
    }
    if (wParam == kMsgsTimer || (wParam == kMainTimer && mainRunning_)) SetTimer(Handle(), wParam, kTickMs);
    return 0;
}

void TMonitorHeartbeat::DrainRecords() {
    // A handler that pumps messages inside the step leaves the records behind it to the step.
    if (draining_) return;
    // The guard object lowers the flag on every way out. The catch is needed here too, since a
    // posted arrival calls this before the try block of HandleMessage.
    draining_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{draining_};
    try {
        MsgsTimerProc();
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("Tfor_main.MsgsTimerProc: ") + e.what(), "error");
    }
}

void TMonitorHeartbeat::post_buffer_drained() {
    if (drainedPosted_) return;
    // Stays up while the buffer remains empty, so idle ticks post nothing more; MsgsTimerProc
    // lowers it when it next finds records.
    drainedPosted_ = true;
    PostToAllWindows(WM_APP_BUFFER_DRAINED, 0, 0);
}

void TMonitorHeartbeat::MsgsTimerProc() {
    if (prog_terminating.load()) return;
    Tclient_full_description* session = ClientSession();
    if (!session || !session->buffer()) return;
    if (cl_message_count() == 0) {
        post_buffer_drained();
        return;
    }
    drainedPosted_ = false;
    Clock& clock = ProcessClock();
    // The deadline is looked at between records, so one slow handler can overrun it; what is left
    // waits for a later step.
    const Clock::TimePoint deadline = clock.Now() + kDrainBudget;
    std::int32_t n = 0;
    // The session and its buffer are asked for again on each pass, as handling a record may have
    // ended them.
    while (!prog_terminating.load() && ClientSession() && ClientSession()->buffer()) {
        if (cl_message_count() == 0) {
            post_buffer_drained();
            return;
        }
        if (clock.Now() > deadline) {
            WriteLog(1, 1,
                     "Tfor_main.MsgsTimerProc: не выбрана очередь " + std::to_string(n) +
                         "  очередь=" + std::to_string(cl_message_count()),
                     "debug");
            return;
        }
        if (!user_message_obrab(services_)) return;
        ++n;
    }
}

// With a flag for each step, a tick nested inside a pumping step skips that step but still runs
// the others: during a long reconnect the read path can still be polled. An exception from the
// body lowers the flag and goes on to the caller, ending that tick's remaining steps.
void TMonitorHeartbeat::RunStep(Step step, const std::function<void()>& body) {
    if (busy_[step]) return;
    busy_[step] = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{busy_[step]};
    body();
}

void TMonitorHeartbeat::MainTimerProc() {
    if (prog_terminating.load()) return;
    RunStep(kReadPoll, [] {
        if (TDataTCP* link = Link()) link->poll_read();
    });
    // Comes before the status step, so that the line shown reflects a drop or reconnect made in
    // this same tick.
    RunStep(kSupervision, [this] { Supervise(); });
    RunStep(kStatus, [this] {
        if (!status_) return;
        status_->ShowLinkState(cl_is_connected() ? "Connect" : "DisConnect");
        if (TDataTCP* link = Link()) status_->ShowTraffic(link->get_factory().stat_text());
    });
    RunStep(kWorker, [] {
        Ttuz_database_xran* store = tuz_database_xran();
        if (cl_link_connected() && store && store->worker() && store->get_state() == TStoreState::Ready)
            store->worker()->timer_event();
    });
    // Takes the store while it is not Ready, where the worker step above wants it Ready; a store
    // that becomes Ready here gets its first worker event on a later tick.
    RunStep(kStoreInit, [] {
        Ttuz_database_xran* store = tuz_database_xran();
        if (cl_is_connected() && store && store->get_state() != TStoreState::Ready) store->timer_chag();
    });
    RunStep(kRequests, [] { d_zapros_execute(); });
    RunStep(kCommands, [] {
        if (Tclient_command_mas* queue = ClientCommandMas()) queue->execute_all();
    });
}

void TMonitorHeartbeat::Supervise() {
    TDataTCP* link = Link();
    if (!link) return;
    const TDateTime now = ClockDateTime();
    if (cl_link_connected() && cl_connection_lost()) cl_set_disconnected();
    // Read once: a link that Reconnect brings up below is not pinged until the next tick.
    const bool connected = cl_is_connected();
    // The drop as this tick sees it: the reconnect delay counts from here.
    if (wasConnected_ && !connected && disconnect_time == 0) disconnect_time = now;
    wasConnected_ = connected;
    if (!connected) Reconnect(now);
    if (connected && link->get_state() == TDataTCP::kWorking) KeepAlive(now);
}

void TMonitorHeartbeat::Reconnect(TDateTime now) {
    if (restart_active.load() || noReconnect || reconnectBusy_ || TDataTCP::connecting.load() || !reconnect) return;
    // Before the first drop the time is 0: a link that never came up is tried at once.
    if (now - disconnect_time <= std::max(4, reconnectDelaySeconds) * kSecond) return;
    reconnectBusy_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{reconnectBusy_};
    disconnect_time = 0;
    Tautorize_work_cesh* cache = autorize_work_cesh();
    // A link still up on a session stamped more than 20 minutes ago is dropped before the attempt.
    if (cl_link_connected() && cache && now - cache->session_time.load() > kSessionAge) cl_set_disconnected();
    // After a full start the reconnect waits for the store's work time.
    bool allowed = TDataTCP::connectCount.load() == 0 || init_count.load() == 0;
    if (!allowed) {
        Ttuz_database_xran* store = tuz_database_xran();
        allowed = store && store->in_work_time();
        if (allowed) {
            TDataTCP::connectCount = 0;
            init_count = 0;
        }
    }
    if (!allowed) {
        // The time stays 0: the gate is asked again at the next tick, not after the delay.
        if (cl_link_connected()) cl_set_disconnected();
        return;
    }
    if (client_outdated.load()) return;
    if (cache && cache->session_state.load() == 1) {
        cache->session_time = now;
        cache->session_state = 2;
    }
    const bool done = reconnect();
    // The clock is read again because the attempt may have taken long. With a delay of 4 s, a
    // failure at 12:00:05 stamps 12:00:15, and the next attempt comes after 12:00:19.
    disconnect_time = done ? 0 : ClockDateTime() + 10 * kSecond;
    // The link this attempt brought up counts as seen connected: a tick that finds it down again
    // stamps the drop, and the next attempt waits the delay instead of coming at every tick.
    if (done) wasConnected_ = true;
}

// A sent time of 0 means no ping is waiting. With the last record at second 0, a ping goes out
// just after 10; unanswered, it brings the warning just after 25 and the time returns to 0, so the
// next tick pings again. Past 60 seconds of silence the link is cut.
void TMonitorHeartbeat::KeepAlive(TDateTime now) {
    TDataTCP* link = Link();
    const TTCP_message& factory = link->get_factory();
    auto& f = const_cast<TTCP_message&>(factory);  // the link's counters are atomics it lets callers stamp
    if (now - f.last_in_time.load() > kKeepAliveIdle) {
        const TDateTime sent = f.keep_alive_sent_time.load();
        if (sent == 0) {
            if (link->send_message(factory.create_spetial_message("tcp", "1"))) f.keep_alive_sent_time = now;
        } else {
            if (sent > 0 && now - sent > kKeepAliveAnswer) {
                WriteLog(1, 1, "warning: проблемы с сервером приложений, проверьте соединение");
                f.keep_alive_sent_time = 0;
            }
            if (now - f.last_in_time.load() > kSilenceLimit) {
                WriteLog(1, 1, "warning: нет ответа от сервера приложений: разрываем соединение");
                link->disconnect();
                // Out of the working state, the link gets no more keep-alive from Supervise.
                link->set_state(TDataTCP::kIdle);
            }
        }
    }
    // Counted from the last report sent, not from incoming traffic, so a busy link reports too.
    // The time moves only when the send succeeds; a failed one is tried again at the next tick.
    if (now - f.acknowledge_time.load() > kKeepAliveIdle) {
        if (link->send_message(StatusReport(factory))) f.acknowledge_time = now;
    }
}
