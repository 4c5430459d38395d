/*
 * Provides a tick-based time-out, a command-line splitter, service control through systemctl and
 * event reports to syslog. For a service's command line, the text printed by systemctl is reduced
 * to its last ExecStart= value, which the splitter then cuts into tokens. Stopping a service first
 * queries its state and sends the request only when it is running. A time-out record is set up
 * once with its limit; the clock starts at a restart or, failing that, at the first elapsed check.
 */
#include "foundation/mxTypes.h"

#include "foundation/DebugLog.h"

#include "foundation/mxStrings.h"
#include "foundation/mxUtils.h"
#include "platform/Ticks.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <mutex>
#include <syslog.h>

void TickTimeoutInit(TTickTimeout& t, std::uint32_t limit) {
    // Resetting the whole record also zeroes started, so the next TickTimeoutElapsed call only
    // sets the starting point.
    t = TTickTimeout{};
    t.limit = limit;
}

void TickTimeoutRestart(TTickTimeout& t) {
    // A non-zero started makes the next check measure from this moment; the limit is kept.
    t.started = 1;
    t.startTick = t.lastTick = GetTickCount32();
    t.elapsed = 0;
}

std::uint64_t TickTimeoutElapsed(TTickTimeout& t, bool& expired) {
    expired = false;
    const std::uint32_t now = GetTickCount32();
    // The first check of a record that was not started returns 0 and cannot expire, even with a
    // tiny limit.
    if (t.started == 0) {
        t.startTick = t.lastTick = now;
        t.elapsed = 0;
    } else {
        // With lastTick 0xFFFFFFF0 and now 0x00000010 the difference is 0x20, so 32 ms are added.
        // Checks must come less than one full wrap apart, because a whole wrap between two of them
        // cannot be seen.
        t.elapsed += static_cast<std::uint32_t>(now - t.lastTick);  // modular: right across the wrap
        t.lastTick = now;
        // The limit itself still passes: with limit 1000, an elapsed time of 1000 is not expired
        // and 1001 is.
        expired = t.limit != 0 && ((t.elapsed >> 32) != 0 || t.elapsed > t.limit);
    }
    ++t.started;
    return t.elapsed;
}

namespace {

bool IsQuoteChar(char c) { return c == '"' || c == '\''; }
// The unsigned cast keeps bytes of multi-byte UTF-8 characters, negative in a signed char, from
// counting as blanks.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// Walks bytes: blanks and quotes are ASCII, so a multi-byte UTF-8 character is never split.
std::string CommandLineToken(const std::string& commandLine, int index) {
    if (index < 0) return {};
    const std::size_t n = commandLine.size();
    std::size_t pos = 0;
    // Tokens are cut one after another until the wanted one is reached. From /bin/app "a b"c -v,
    // index 1 gives a bc, since a quoted stretch joins the text touching it, and index 2 gives -v.
    for (int current = 0;; ++current) {
        while (pos < n) {
            const char c = commandLine[pos];
            if (IsBlankChar(c))
                ++pos;
            else if (IsQuoteChar(c) && pos + 1 < n && commandLine[pos + 1] == c)
                pos += 2;
            else
                break;
        }
        std::string token;
        while (pos < n && !IsBlankChar(commandLine[pos])) {
            const char c = commandLine[pos++];
            if (!IsQuoteChar(c)) {
                token.push_back(c);
                continue;
            }
            while (pos < n && commandLine[pos] != c) token.push_back(commandLine[pos++]);
            // Without a closing quote the stretch has already run to the end of the text.
            if (pos < n) ++pos;  // the closing quote
        }
        // The skipping above stops at content or at the end, so an empty token means that the text
        // is used up and index lies past the last token.
        if (token.empty()) return {};
        if (current == index) return token;
    }
}

namespace {

// Applies to each wait separately: starting, finishing and the wait after a kill, so one call can
// block for about three times this long.
constexpr int kSystemctlTimeoutMs = 15000;

// Runs systemctl with args; false when it is missing, cannot start, does not finish in
// time or exits with a non-zero code.
bool RunSystemctl(const QStringList& args, std::string& output) {
    output.clear();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty()) {
        WriteLog(1, 1, "RunSystemctl: диспетчер служб недоступен (нет программы systemctl)", "error");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(kSystemctlTimeoutMs)) return false;
    // With its input closed, systemctl cannot sit waiting for an answer.
    p.closeWriteChannel();
    if (!p.waitForFinished(kSystemctlTimeoutMs)) {
        p.kill();
        // Lets the killed child be collected before p is destroyed.
        p.waitForFinished(kSystemctlTimeoutMs);
        return false;
    }
    // Filled before the exit code is judged, so output may hold text even when the result is
    // false.
    output = p.readAllStandardOutput().toStdString();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The command line of the service's last ExecStart= setting (drop-ins come after the
// unit file and override it), without systemd's prefix characters.
std::string ServiceCommandLine(const std::string& serviceName) {
    std::string unit;
    // The "--" ends the options, so a service name that starts with a dash is not read as one.
    if (!RunSystemctl({QStringLiteral("cat"), QStringLiteral("--"), QString::fromStdString(serviceName)}, unit))
        return {};
    static const std::string kKey = "ExecStart=";
    std::string found;
    std::size_t pos = 0;
    while (pos < unit.size()) {
        std::size_t eol = unit.find('\n', pos);
        if (eol == std::string::npos) eol = unit.size();
        const std::string line = TrimEx(unit.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        // Each match replaces the former, and an empty setting clears it: ExecStart=/bin/a, then
        // ExecStart=, then ExecStart=/bin/b leaves /bin/b.
        found = TrimEx(line.substr(kKey.size()));
    }
    // For example, -@/bin/app becomes /bin/app; a value made up of prefix characters alone gives
    // an empty text.
    const std::size_t start = found.find_first_not_of("-@:+!");
    return start == std::string::npos ? std::string() : found.substr(start);
}

std::string ShowProperty(const std::string& output, const std::string& name) {
    const std::string key = name + "=";
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t eol = output.find('\n', pos);
        if (eol == std::string::npos) eol = output.size();
        // Compared at the start of a line and with the "=" included, so a name that is only part
        // of a longer one does not match.
        if (output.compare(pos, key.size(), key) == 0)
            return TrimEx(output.substr(pos + key.size(), eol - pos - key.size()));
        pos = eol + 1;
    }
    return {};
}

std::int32_t ServiceStateOf(const std::string& activeState) {
    // A reloading service counts as running, so StopService may stop it; a failed one counts as
    // stopped.
    if (activeState == "active" || activeState == "reloading") return SERVICE_STATE_RUNNING;
    if (activeState == "inactive" || activeState == "failed") return SERVICE_STATE_STOPPED;
    if (activeState == "activating") return SERVICE_STATE_START_PENDING;
    if (activeState == "deactivating") return SERVICE_STATE_STOP_PENDING;
    return SERVICE_STATE_UNKNOWN;
}

}  // namespace

std::string GetServiceCommandLineToken(const std::string& serviceName, int index) {
    if (serviceName.empty()) return {};
    return CommandLineToken(ServiceCommandLine(serviceName), index);
}

bool StopService(const std::string& serviceName, std::int32_t& state) {
    // Set before anything can fail, so the caller never reads a stale state.
    state = SERVICE_STATE_UNKNOWN;
    if (serviceName.empty()) return false;
    try {
        const QString name = QString::fromStdString(serviceName);
        std::string shown;
        if (!RunSystemctl({QStringLiteral("show"), QStringLiteral("--property=LoadState,ActiveState"),
                           QStringLiteral("--"), name},
                          shown))
            return false;
        // systemctl show also succeeds for a unit that does not exist, so the exit code alone does
        // not prove that the service is there.
        if (ShowProperty(shown, "LoadState") != "loaded") return false;
        state = ServiceStateOf(ShowProperty(shown, "ActiveState"));
        // A stopped or pending service gets no request, but state already tells the caller why the
        // answer is false.
        if (state != SERVICE_STATE_RUNNING) return false;
        std::string ignored;
        // With --no-block systemctl returns once the stop job is queued, so true does not mean
        // that the service has ended.
        return RunSystemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), QStringLiteral("--"), name},
                            ignored);
    } catch (...) {
        return false;
    }
}

bool StopService(const std::string& serviceName) {
    std::int32_t state = SERVICE_STATE_UNKNOWN;
    return StopService(serviceName, state);
}

namespace {
std::mutex gSyslogLock;  // openlog/closelog change process-wide state: one report at a time
}

void ReportEventText(const std::string& source, const std::string& text, TEventType type) {
    int priority = LOG_INFO;
    if (type == EVENT_TYPE_ERROR)
        priority = LOG_ERR;
    else if (type == EVENT_TYPE_WARNING)
        priority = LOG_WARNING;
    std::lock_guard<std::mutex> guard(gSyslogLock);
    // openlog keeps the pointer: source outlives the report, and closelog forgets it.
    openlog(source.empty() ? nullptr : source.c_str(), LOG_PID, LOG_USER);
    // The text goes in as an argument, not as the format, so percent signs in it are printed as
    // they are.
    syslog(priority, "%s", text.c_str());
    closelog();
}

void ReportInfoEvent(const std::string& source, const std::string& text) {
    ReportEventText(source, text, EVENT_TYPE_INFORMATION);
}

void ReportErrorEvent(const std::string& source, const std::string& text) {
    ReportEventText(source, text, EVENT_TYPE_ERROR);
}

std::string LastErrorText(std::uint32_t& code) {
    // errno is read before any other call can overwrite it.
    code = static_cast<std::uint32_t>(errno);
    return SysErrorText(code);
}
