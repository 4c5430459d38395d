#pragma once
// The debug log: one entry point, WriteLog, for every part of the program and every thread.
// The log does not know where lines go. The client initialisation installs the log state with
// its callback (the message log), the system monitor sets the ready flag once its window
// exists; until then lines wait in a buffer of at most kLogBufferLimit lines, which the first
// line written after readiness delivers ahead of itself, in order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"

// The log callback. It runs on the thread that writes the line, so it must not block, and it
// must never take a traced lock (those write to this log; a line written from inside the
// callback is dropped rather than fed back into it).
using TLogCallback =
    std::function<void(int toFile, int toDisplay, const std::string& text, const std::string& category)>;

// The process-wide log state.
class TTuz_global_var {
public:
    explicit TTuz_global_var(TLogCallback callback = {});
    ~TTuz_global_var();
    TTuz_global_var(const TTuz_global_var&) = delete;
    TTuz_global_var& operator=(const TTuz_global_var&) = delete;

    bool Ready() const { return ready_.load(std::memory_order_acquire); }
    void SetReady(bool ready) { ready_.store(ready, std::memory_order_release); }
    const TLogCallback& Callback() const { return callback_; }

private:
    std::atomic<bool> ready_{false};
    TLogCallback callback_;  // fixed at creation: writers on other threads read it without a lock
};

constexpr std::size_t kLogBufferLimit = 1024;

// Installs the log state (nullptr removes it); the one it replaces is freed once no writer
// uses it any more.
void InstallLogState(std::unique_ptr<TTuz_global_var> state);
// Sets the ready flag of the installed state; nothing without one.
void SetLogReady();

// Any thread; never raises. Without a ready state the line waits in the buffer (dropped when
// it is full); with a ready state but no callback it is dropped.
void WriteLog(int toFile, int toDisplay, const std::string& text, const std::string& category = {});

// Whether the message log shows a kind on the monitor and writes it to its file. Every kind is
// on until the message log sets its masks; the message log applies them to every line, and
// writers of frequent lines (traced locks, the traced pump) ask first so that a switched-off
// category costs them nothing.
void SetLogKindOutput(char kind, bool display, bool file);
bool LogKindOnDisplay(char kind);
bool LogKindInFile(char kind);
// Whether a line with these flags and this kind would go anywhere.
bool LogKindWanted(char kind, int toFile, int toDisplay);

namespace debuglog_detail {
// Per 7-bit kind, a set bit: the kind is switched off both on display and in the file. Zero,
// every kind on, from the program's start.
inline std::atomic<std::uint64_t> silentKinds[2]{};
}  // namespace debuglog_detail

// Whether a kind is switched off everywhere: a single load, for writers that trace on every
// lock operation.
inline bool LogKindSilent(char kind) {
    const auto k = static_cast<unsigned char>(kind);
    return k < 128 && ((debuglog_detail::silentKinds[k >> 6].load(std::memory_order_relaxed) >> (k & 63)) & 1u);
}

// The trace of a code address: "EIP 0x%.8x:%.10d" with the address (as an offset into the
// program's image, so that it fits the field and stays the same from run to run) twice.
std::string EIPText(const void* codeAddress);

class T_CPU_DEBUG {
public:
    // Writes the EIPText of its caller's return address under category, both flags set.
    static void LogEIP(const std::string& category);
};

// Lets the application handle its pending messages, after writing "EIP 0x%.8x:%.10d
// ProcessMessages" with the caller's address under "EIP". The wait loops pump through it.
void ProcessMessagesTraced();

// One log line on its way to the system monitor.
struct TSystemMessage {
    TDateTime time = 0;
    char kind = ' ';
    std::string text;
};

// The system monitor's window, which shows the lines and writes them to the log file; 0 until
// the monitor sets it when it is created.
void SetLogWindow(WindowHandle window);
WindowHandle LogWindow();
// Posts one line (time now) to LogWindow with WM_APP_LOG_MESSAGE: wParam the record, which the
// monitor frees; lParam bit 0 when toDisplay > 0, bit 1 when toFile > 0. False, and nothing
// posted, without a window, when both flags are off or when the post fails. Any thread.
bool PostSystemMessage(char kind, const std::string& text, int toFile, int toDisplay);

// A trace hook for checkpoints of unit starts and ends and of the main block: answers text.
std::string AsIs(const std::string& text, int level = 0);

// When the thread's last system error (errno) is not 0: logs text, " : PGP ERROR (", the code,
// ") " and the PGP library's text for the code under "error" and answers true. Otherwise false.
bool LogPGPError(const std::string& text);
// The PGP binding installs the source of its error texts when it loads; without one the text
// is empty.
using TPGPErrorTextSource = std::string (*)(int code);
void SetPGPErrorTextSource(TPGPErrorTextSource source);

// Start and end of the log's unit. The buffer exists from the program's first line on; the
// start (re)opens it, keeping what waits in it, and prepares the log folder; the end drops
// what waits and frees the state, and later lines are dropped.
void L_GLOBAL_Enter();
void L_GLOBAL_Leave();
// Drops the lines that wait in the buffer for a ready log, keeping it open.
void DropWaitingLogLines();
