#pragma once
// The shared array types that the split routines return and that every subsystem passes around.

#include <cstdint>
#include <string>
#include <vector>

using TStrArray = std::vector<std::string>;
using TIntArray = std::vector<std::int32_t>;
using TBooleanArray = std::vector<bool>;

// Tick-count time-out: measures elapsed milliseconds across the 49.7-day wrap of the
// 32-bit tick counter. One record belongs to one object and is not shared between threads.
struct TTickTimeout {
    std::uint64_t started = 0;    // 0 = not started; counts every TickTimeoutElapsed
    std::uint32_t startTick = 0;  // tick count at the start
    std::uint32_t lastTick = 0;   // tick count at the last check
    std::uint64_t elapsed = 0;    // milliseconds
    std::uint32_t limit = 0;      // milliseconds; 0 = no limit
};

void TickTimeoutInit(TTickTimeout& t, std::uint32_t limit);
void TickTimeoutRestart(TTickTimeout& t);
// Adds the ticks since the last check; expired when a limit is set and passed.
std::uint64_t TickTimeoutElapsed(TTickTimeout& t, bool& expired);

// The 0-based token of a command line: blanks separate tokens, double quotes and
// apostrophes enclose stretches that may hold blanks (the quotes are dropped). Empty when
// index is negative or past the last token.
std::string CommandLineToken(const std::string& commandLine, int index);

// Service manager (systemd, through systemctl, when present). The token of the service's
// configured command line; empty when the manager, the service or its configuration
// cannot be reached.
std::string GetServiceCommandLineToken(const std::string& serviceName, int index);

// Service states, numbered as the service-control agent reports them (systemd has no
// paused state).
enum TServiceState : std::int32_t {
    SERVICE_STATE_UNKNOWN = 0,
    SERVICE_STATE_STOPPED = 1,
    SERVICE_STATE_START_PENDING = 2,
    SERVICE_STATE_STOP_PENDING = 3,
    SERVICE_STATE_RUNNING = 4,
};
// Asks the service manager to stop a running service; true only when the stop request
// was accepted. state is the service's state before the request.
bool StopService(const std::string& serviceName, std::int32_t& state);
bool StopService(const std::string& serviceName);

// Event log (syslog). Types as the agent's events: error 1, warning 2, information 4.
enum TEventType : std::int32_t { EVENT_TYPE_ERROR = 1, EVENT_TYPE_WARNING = 2, EVENT_TYPE_INFORMATION = 4 };
void ReportEventText(const std::string& source, const std::string& text, TEventType type);
void ReportInfoEvent(const std::string& source, const std::string& text);
void ReportErrorEvent(const std::string& source, const std::string& text);

// The calling thread's last system error (errno) and its text.
std::string LastErrorText(std::uint32_t& code);
