#include "foundation/DebugLog.h"

#include "foundation/ConfigPaths.h"
#include "foundation/LogCategories.h"
#include "platform/AppMessages.h"

#include <dlfcn.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace {

struct BufferedLine {
    int toFile;
    int toDisplay;
    std::string text;
    std::string category;
};

constexpr std::uint8_t kOnDisplay = 1;
constexpr std::uint8_t kInFile = 2;

struct LogCore {
    LogCore() {
        for (auto& o : output) o.store(kOnDisplay | kInFile, std::memory_order_relaxed);
    }

    // Guards the state's lifetime: writers share it while they use the state and its
    // callback; installing or freeing a state takes it alone.
    std::shared_mutex stateLock;
    std::unique_ptr<TTuz_global_var> state;

    // Guards the buffer. A flush holds it from the first waiting line to the last, so that two
    // writers never deliver the same line and later lines queue behind the waiting ones.
    std::mutex bufferLock;
    std::deque<BufferedLine> buffer;
    bool bufferOpen = true;
    // Lines wait in the buffer: a writer after readiness must flush before its own line.
    std::atomic<bool> pending{false};

    // Per kind (7-bit letters): kOnDisplay | kInFile.
    std::array<std::atomic<std::uint8_t>, 128> output;

    std::atomic<TPGPErrorTextSource> pgpErrorText{nullptr};
    std::atomic<WindowHandle> logWindow{0};
};

// Created on first use and never destroyed, so that a line written at any moment of the
// process's life, even from a static destructor, finds the buffer.
LogCore& Core() {
    static LogCore* core = new LogCore;
    return *core;
}

// Set while this thread is inside WriteLog: a line that the callback writes (for example
// through a traced lock) would recurse into it, so it is dropped.
thread_local bool tInsideLog = false;

void Deliver(const TLogCallback& callback, const BufferedLine& line) {
    callback(line.toFile, line.toDisplay, line.text, line.category);
}

void BufferLocked(LogCore& core, BufferedLine&& line) {
    if (!core.bufferOpen || core.buffer.size() >= kLogBufferLimit) return;
    core.buffer.push_back(std::move(line));
    core.pending.store(true, std::memory_order_release);
}

// Delivers the waiting lines, oldest first, each exactly once. When the callback fails, the
// failing line is not offered again (the callback may have taken part of it), the rest keep
// waiting and the current line joins them at the end so that the order holds.
bool Flush(LogCore& core, const TLogCallback& callback, BufferedLine& current) {
    std::lock_guard lock(core.bufferLock);
    while (!core.buffer.empty()) {
        BufferedLine line = std::move(core.buffer.front());
        core.buffer.pop_front();
        try {
            Deliver(callback, line);
        } catch (...) {
            BufferLocked(core, std::move(current));
            return false;
        }
    }
    core.pending.store(false, std::memory_order_release);
    return true;
}

std::uint8_t OutputOf(char kind) {
    const auto index = static_cast<unsigned char>(kind);
    if (index >= 128) return kOnDisplay | kInFile;
    return Core().output[index].load(std::memory_order_relaxed);
}

// The load address of the image that holds this code, found once.
std::uintptr_t ImageBase() {
    static const std::uintptr_t base = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&ImageBase), &info) && info.dli_fbase)
            return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        return std::uintptr_t{0};
    }();
    return base;
}

std::uint32_t CodeOffset(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t base = ImageBase();
    if (base && a >= base && a - base <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(a - base);
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fbase) {
        const auto b = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        if (a >= b) return static_cast<std::uint32_t>(a - b);
    }
    return static_cast<std::uint32_t>(a);
}

}  // namespace

TTuz_global_var::TTuz_global_var(TLogCallback callback) : callback_(std::move(callback)) {}

TTuz_global_var::~TTuz_global_var() { callback_ = nullptr; }

void InstallLogState(std::unique_ptr<TTuz_global_var> state) {
    LogCore& core = Core();
    std::unique_ptr<TTuz_global_var> old;
    {
        std::unique_lock lock(core.stateLock);
        old = std::move(core.state);
        core.state = std::move(state);
    }
}

void SetLogReady() {
    LogCore& core = Core();
    std::shared_lock lock(core.stateLock);
    if (core.state) core.state->SetReady(true);
}

void WriteLog(int toFile, int toDisplay, const std::string& text, const std::string& category) {
    if (tInsideLog) return;
    tInsideLog = true;
    struct Leave {
        ~Leave() { tInsideLog = false; }
    } leave;
    try {
        LogCore& core = Core();
        std::shared_lock stateLock(core.stateLock);
        const TTuz_global_var* state = core.state.get();
        if (!state || !state->Ready()) {
            std::lock_guard lock(core.bufferLock);
            BufferLocked(core, BufferedLine{toFile, toDisplay, text, category});
            return;
        }
        const TLogCallback& callback = state->Callback();
        if (!callback) return;
        if (core.pending.load(std::memory_order_acquire)) {
            BufferedLine current{toFile, toDisplay, text, category};
            if (!Flush(core, callback, current)) return;
        }
        try {
            callback(toFile, toDisplay, text, category);
        } catch (...) {}
    } catch (...) {}
}

void SetLogKindOutput(char kind, bool display, bool file) {
    const auto index = static_cast<unsigned char>(kind);
    if (index >= 128) return;
    Core().output[index].store((display ? kOnDisplay : 0) | (file ? kInFile : 0), std::memory_order_relaxed);
    const std::uint64_t bit = std::uint64_t{1} << (index & 63);
    auto& silent = debuglog_detail::silentKinds[index >> 6];
    if (display || file)
        silent.fetch_and(~bit, std::memory_order_relaxed);
    else
        silent.fetch_or(bit, std::memory_order_relaxed);
}

bool LogKindOnDisplay(char kind) { return OutputOf(kind) & kOnDisplay; }
bool LogKindInFile(char kind) { return OutputOf(kind) & kInFile; }

bool LogKindWanted(char kind, int toFile, int toDisplay) {
    const std::uint8_t output = OutputOf(kind);
    return (toDisplay > 0 && (output & kOnDisplay)) || (toFile > 0 && (output & kInFile));
}

std::string EIPText(const void* codeAddress) {
    const std::uint32_t a = CodeOffset(codeAddress);
    char text[32];
    std::snprintf(text, sizeof text, "EIP 0x%.8x:%.10u", a, a);
    return text;
}

[[gnu::noinline]] void T_CPU_DEBUG::LogEIP(const std::string& category) {
    const void* caller = __builtin_return_address(0);
    if (!LogKindWanted(LogCategoryCode(category), 1, 1)) return;
    WriteLog(1, 1, EIPText(caller), category);
}

[[gnu::noinline]] void ProcessMessagesTraced() {
    const void* caller = __builtin_return_address(0);
    if (LogKindWanted('V', 1, 1)) WriteLog(1, 1, EIPText(caller) + " ProcessMessages", "EIP");
    ProcessMessages();
}

void SetLogWindow(WindowHandle window) { Core().logWindow.store(window); }

WindowHandle LogWindow() { return Core().logWindow.load(); }

bool PostSystemMessage(char kind, const std::string& text, int toFile, int toDisplay) {
    const WindowHandle window = LogWindow();
    if (!window || (toFile <= 0 && toDisplay <= 0)) return false;
    try {
        auto* record = new TSystemMessage{Now(), kind, text};
        const LParam flags = (toDisplay > 0 ? 1 : 0) | (toFile > 0 ? 2 : 0);
        return PostMessage(window, WM_APP_LOG_MESSAGE, reinterpret_cast<WParam>(record), flags,
                           [](WParam w, LParam) { delete reinterpret_cast<TSystemMessage*>(w); });
    } catch (...) {
        return false;
    }
}

std::string AsIs(const std::string& text, int) { return text; }

bool LogPGPError(const std::string& text) {
    const int code = errno;
    if (code == 0) return false;
    std::string line = text + " : PGP ERROR (" + std::to_string(code) + ") ";
    if (const TPGPErrorTextSource source = Core().pgpErrorText.load()) line += source(code);
    WriteLog(1, 1, line, "error");
    return true;
}

void SetPGPErrorTextSource(TPGPErrorTextSource source) { Core().pgpErrorText.store(source); }

void L_GLOBAL_Enter() {
    AsIs("L_GLOBAL.Enter");
    LogCore& core = Core();
    {
        std::lock_guard lock(core.bufferLock);
        core.bufferOpen = true;
    }
    InitLogDir();
}

void DropWaitingLogLines() {
    LogCore& core = Core();
    std::lock_guard lock(core.bufferLock);
    core.buffer.clear();
    core.pending.store(false, std::memory_order_release);
}

void L_GLOBAL_Leave() {
    AsIs("L_GLOBAL.Leave.ENTER");
    try {
        LogCore& core = Core();
        AsIs("L_GLOBAL.Leave.MsgBuffer");
        {
            std::lock_guard lock(core.bufferLock);
            core.bufferOpen = false;
        }
        DropWaitingLogLines();
        AsIs("L_GLOBAL.Leave.Tuz_global_var");
        InstallLogState(nullptr);
    } catch (const std::exception& e) {
        AsIs(std::string("L_GLOBAL.Leave EXCEPTION ") + e.what());
    }
    AsIs("L_GLOBAL.Leave.LEAVE");
}
