/*
 * Estimates the server's time of day without asking again: a measured offset between the two
 * clocks is stored with a monotonic counter value, and later readings add the counter's advance to
 * it. InitHiResClock has to run on a record first, then StoreClockMeasurement; after that
 * GetSyncedTime can be read and UpdateSyncStat can report the measurement. The requests to the
 * server go through CallProcedure, which turns a failure into a null answer with the reason beside
 * it.
 */
#include "ui/controls/ServerClock.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "foundation/mxDateText.h"
#include "foundation/mxUtils.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"

// Set up during static initialisation; an initialiser in another source file may run earlier and
// must not rely on it.
TServerClockData ServerClock = [] {
    TServerClockData clock;
    InitHiResClock(clock);
    return clock;
}();

namespace {

constexpr double kSecondsPerDay = 86400;

// %g as C writes it: the program's decimal separator must not turn the point into a comma in
// a parameter text the server parses.
std::string CNumber(double value) {
    // Six significant digits with sign, point and exponent fit easily: 1234567 becomes
    // 1.23457e+06.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

std::string Printf(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Calls the server procedure of the main window's trading system and answers its answer; none
// with the reason in error when the procedure is unknown, the request failed or the server
// answered an error.
std::unique_ptr<TClientDataSet> CallProcedure(const std::string& name, const std::string& param, std::string& error) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> procedure =
        store ? store->find_table(name, cur_torg_system_get()) : nullptr;
    if (!procedure) {
        error = "Не найдена таблица (" + name + ")";
        return nullptr;
    }
    std::unique_ptr<TClientDataSet> answer;
    const std::int32_t result = d_server_zapros_get(0, procedure, param, answer);
    if (result != kZaprosDone) {
        error = "Result=" + std::to_string(result);
        return nullptr;
    }
    if (!answer) {
        error = "[DS=nil]";
        return nullptr;
    }
    // The field's presence alone marks a refusal; its text is only passed on.
    if (const TField* fault = answer->FindField("error")) {
        error = fault->AsString();
        return nullptr;
    }
    return answer;
}

double FloatOrZero(TClientDataSet& answer, const char* name) {
    const TField* field = answer.FindField(name);
    return field && !field->IsNull() ? field->AsFloat() : 0;
}

}  // namespace

void InitHiResClock(TServerClockData& clock) {
    using Period = std::chrono::steady_clock::period;
    clock = TServerClockData{};
    // With a nanosecond clock the period is 1/1000000000, giving 1000000000 ticks a second.
    // GetSyncedTime divides by this, so a record has to be initialised before it is read.
    clock.Frequency = Period::den / Period::num;
    clock.ReadCounter = [] { return static_cast<std::int64_t>(ProcessClock().Now().time_since_epoch().count()); };
}

double GetSyncedTime(const TServerClockData& clock, const std::function<void()>& hook) {
    if (hook) hook();
    const double elapsed = static_cast<double>(clock.ReadCounter() - clock.SyncCounter) / clock.Frequency;
    // LocalTime minus Delta is the server's time at the measurement. With ServerTime 45000.5 and
    // 21600 seconds elapsed, 0.25 + 45000.5 gives 45000.75, and dropping the whole days leaves
    // 0.75, which is 18:00.
    const double time = elapsed / kSecondsPerDay + clock.LocalTime - clock.Delta;
    return time - std::floor(time);
}

std::string StoreClockMeasurement(TServerClockData& clock, TDateTime before, TDateTime after,
                                  std::int64_t counterBefore, std::int64_t counterAfter, TDateTime serverTime) {
    // The server is taken to have answered halfway through. Asked at 10:00:00, answered at
    // 10:00:02 with 10:00:00.5, LocalTime is 10:00:01, Delta half a second (positive when the
    // local clock is ahead), Fault one second and Ratio 0.25.
    clock.LocalTime = (before + after) / 2;
    clock.ServerTime = serverTime;
    clock.Delta = clock.LocalTime - serverTime;
    clock.DeltaSec = clock.Delta * kSecondsPerDay;
    clock.Fault = (after - before) / 2;
    clock.FaultSec = clock.Fault * kSecondsPerDay;
    // Has to be the midpoint as well, so that the counter and LocalTime mark the same moment.
    clock.SyncCounter = (counterBefore + counterAfter) / 2;
    std::string line =
        "ServerTimeSynchronization --> DELTA=" + TimeToTextL(true, clock.Delta) + Printf(" (± %.3f)", clock.FaultSec);
    clock.Ratio = 0;
    // The strict comparisons also guarantee that after exceeds before, so the division below
    // cannot be by zero.
    if (before < serverTime && serverTime < after) {
        clock.Ratio = (serverTime - before) / (after - before);
        line += Printf("  RATIO=%.2f", clock.Ratio);
    }
    return line;
}

std::string SyncConnectionText(const T_ClientSocketData& data) {
    std::string text = AnsiUpperCase(Printf("%s/%s-->%s/%s:%d", data.local_host.c_str(), data.local_address.c_str(),
                                            data.peer_host.c_str(), data.peer_address.c_str(), int(data.peer_port)));
    // Runs over the finished text, so host names and addresses are covered alike: a host pc;1 ends
    // as PC,1.
    for (char& c : text) {
        if (c == '"' || c == '\'') c = '`';
        if (c == ';') c = ',';
    }
    return text;
}

std::string SyncStatLine(const TServerClockData& clock) {
    return Printf(
        "ServerTimeSynchronization --> DELTA(min/max)=(%.3f/%.3f)  FAULT(min/max/avg)=(%.3f/%.3f/%.3f)  "
        "RATIO(min/max/avg)=(%.2f/%.2f/%.2f)",
        clock.DeltaMin, clock.DeltaMax, clock.FaultMin, clock.FaultMax, clock.FaultAvg, clock.RatioMin, clock.RatioMax,
        clock.RatioAvg);
}

TDateTime GetServerTime(std::string& error) {
    error.clear();
    const std::unique_ptr<TClientDataSet> answer = CallProcedure("art_sp_get_server_time", "", error);
    if (!answer) return 0;
    const TField* time = answer->FindField("server_time");
    if (!time) {
        error = "не возвращено серверное время";
        return 0;
    }
    return time->AsDateTime();
}

bool UpdateSyncStat(TServerClockData* clock, std::string& error) {
    error.clear();
    if (!clock) {
        error = "AData=nil";
        return false;
    }
    // Cleared before the link is checked, so a report that fails does not leave older delta and
    // fault figures standing.
    clock->DeltaMin = clock->DeltaMax = 0;
    clock->FaultMin = clock->FaultMax = clock->FaultAvg = 0;
    const Tclient_full_description* session = ClientSession();
    if (!session || !session->link() || cl_is_disconnected()) return false;
    T_ClientSocketData socket;
    const std::string connection = cl_get_socket_data(socket) ? SyncConnectionText(socket) : std::string();
    // The statistics are kept with the point; the program keeps it from here on.
    SetDecimalSeparator('.');
    // The measurement comes from StoreClockMeasurement, which must have run before. For the
    // connection A/B-->C/D:1, DeltaSec 0.5, FaultSec 1 and Ratio 0.25 the text is
    // 'A/B-->C/D:1',0.5,1,0.25.
    const std::string param = "'" + connection + "'," + CNumber(clock->DeltaSec) + "," + CNumber(clock->FaultSec) +
                              "," + CNumber(clock->Ratio);
    const std::unique_ptr<TClientDataSet> answer = CallProcedure("art_sp_update_sync_stat", param, error);
    if (!answer) return false;
    clock->DeltaMin = FloatOrZero(*answer, "delta_min");
    clock->DeltaMax = FloatOrZero(*answer, "delta_max");
    clock->FaultMin = FloatOrZero(*answer, "fault_min");
    clock->FaultMax = FloatOrZero(*answer, "fault_max");
    clock->FaultAvg = FloatOrZero(*answer, "fault_avg");
    clock->RatioMin = FloatOrZero(*answer, "ratio_min");
    clock->RatioMax = FloatOrZero(*answer, "ratio_max");
    clock->RatioAvg = FloatOrZero(*answer, "ratio_avg");
    return true;
}

bool SyncAucs(const std::string& session, const std::string& share) {
    std::string error;
    return SyncAucsEx(session, share, error);
}

bool SyncAucsEx(const std::string& session, const std::string& share, std::string& error) {
    error.clear();
    // An answer without an error field counts as success; its rows are not read.
    return CallProcedure("art_sp_sync_aucs", " '" + session + "', '" + share + "' ", error) != nullptr;
}
