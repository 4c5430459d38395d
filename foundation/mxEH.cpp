#include "foundation/mxEH.h"

#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "foundation/TypeNames.h"
#include "foundation/acDbgHelp.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <string>
#include <typeinfo>

#include <fcntl.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The names an entry gives its signal; other signals get no name.
struct SignalName {
    int signal;
    const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
};

constexpr const char kSection[] = "EH";
constexpr int kMaxFrames = 128;
constexpr int kMaxEntries = 256;

// The files, set at the unit's start on the main thread, before any hook is installed.
char gLogPath[PATH_MAX + 16];
std::string gCfgPath;
TEHSwitches gSwitches;
// Seconds east of UTC, taken outside the hooks: the local-time functions lock and read files.
std::atomic<long> gUtcOffset{0};

// 1 while a hook logs. A hook that finds it set (a fault inside the logging itself, or one on
// another thread at the same moment) logs nothing; everything below is touched only by the
// hook that set it.
std::atomic<int> gNesting{0};
// Entries written, as hashes of their text without regard to case; an entry's number is its index.
std::uint64_t gEntries[kMaxEntries];
int gEntryCount = 0;
char gHead[16384];
char gName[2048];
char gEntry[262144];
void* gFrames[kMaxFrames];

// What the installation found, put back by the removal and by the signal hook before it hands
// the signal on. Written on the main thread before the handlers exist.
struct sigaction gPrevious[kSignalCount];
std::atomic<bool> gSignalsInstalled{false};
bool gStackInstalled = false;
stack_t gPreviousStack;
alignas(64) char gAltStack[256 * 1024];
std::terminate_handler gPreviousTerminate = nullptr;
bool gTerminateInstalled = false;

// What an entry tells of one fault.
struct Record {
    std::uint32_t code = 0;
    std::uint32_t flags = 0;
    std::uintptr_t address = 0;  // the faulting instruction, or the return address into a thrower
    bool exact = true;           // address is an instruction, not a return address
    const char* name = nullptr;
};

void TakeUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) gUtcOffset.store(local.tm_gmtoff);
}

// "dd.mm.yyyy hh:nn:ss " of the local time, from the offset taken earlier.
void AddDateTime(TSafeText& text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) + gUtcOffset.load();
    std::int64_t days = seconds / 86400;
    seconds %= 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Civil date of a day count from 1970-01-01 (proleptic Gregorian), in eras of 400 years.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    text.Dec(static_cast<std::uint64_t>(day), 2).Add('.').Dec(static_cast<std::uint64_t>(month), 2).Add('.');
    text.Dec(static_cast<std::uint64_t>(year), 4).Add(' ');
    text.Dec(static_cast<std::uint64_t>(seconds / 3600), 2).Add(':');
    text.Dec(static_cast<std::uint64_t>(seconds / 60 % 60), 2).Add(':');
    text.Dec(static_cast<std::uint64_t>(seconds % 60), 2).Add(' ');
}

std::uintptr_t ContextPC(const void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

const char* NameOfSignal(int signal) {
    for (const SignalName& s : kSignalNames)
        if (s.signal == signal) return s.name;
    return nullptr;
}

std::uint64_t CaselessHash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        h *= 1099511628211ull;
    }
    return h;
}

// "EC: 0x%.8x EF: 0x%.8x EA: 0x%.8x (0x%.8x) • module[ • name]". An address in no module is
// counted from the program's image as the program's own.
void AddRecordText(TSafeText& text, const Record& r) {
    TDbgModule module;
    const char* path = DbgProgramPath();
    std::uintptr_t relative = r.address == 0 ? 0 : r.address - 0x1000;
    if (r.address && DbgFindModule(reinterpret_cast<const void*>(r.address), module) && module.Path[0]) {
        path = module.Path;
        relative = r.address - module.Base;
    }
    text.Add("EC: 0x").Hex(r.code, 8, false).Add(" EF: 0x").Hex(r.flags, 8, false);
    text.Add(" EA: 0x").Hex(relative, 8, false).Add(" (0x").Hex(r.address, 8, false).Add(") • ").Add(path);
    if (r.name && r.name[0]) text.Add(" • ").Add(r.name);
}

// Frame lines of frames[from..count), up to the first address in no module.
void AddFrames(TSafeText& text, int from, int count, const Record& r) {
    for (int i = from; i < count; ++i) {
        const bool returnAddress = !r.exact || reinterpret_cast<std::uintptr_t>(gFrames[i]) != r.address;
        if (!DbgAppendFrameLine(text, gFrames[i], returnAddress)) break;
    }
}

// The walk starts at the record's address, found among the unwinder's frames (past the hook's
// own and the signal frame); when the unwinder did not get there, the address is all it shows.
void AddStacks(TSafeText& text, const Record& r) {
    const int count = DbgCaptureStack(gFrames, kMaxFrames);
    text.Add("• CALL STACK (StackWalk)\r\n");
    if (r.address) {
        int from = -1;
        for (int i = 0; i < count && from < 0; ++i)
            if (reinterpret_cast<std::uintptr_t>(gFrames[i]) == r.address) from = i;
        if (from >= 0)
            AddFrames(text, from, count, r);
        else
            DbgAppendFrameLine(text, reinterpret_cast<const void*>(r.address), !r.exact);
    }
    text.Add("• CALL STACK (StackBackTrace)\r\n");
    AddFrames(text, 0, count, r);
}

// Writes the entry of r (of a missing record: kind and nilText alone). The caller holds gNesting.
void LogEntry(const char* kind, const Record* r, const char* nilText) {
    TSafeText entry(gEntry, sizeof gEntry);
    if (!r) {
        AppendCrashLog(entry.Add(kind).Add(nilText).View());
        return;
    }
    TSafeText head(gHead, sizeof gHead);
    head.Add(kind).Add(' ');
    AddRecordText(head, *r);
    const std::uint64_t hash = CaselessHash(head.View());
    for (int i = 0; i < gEntryCount; ++i) {
        if (gEntries[i] != hash) continue;
        AppendCrashLog(entry.Add('[').Dec(static_cast<std::uint64_t>(i)).Add("]\r\n").View());
        return;
    }
    const int index = gEntryCount;
    if (gEntryCount < kMaxEntries) gEntries[gEntryCount++] = hash;
    entry.Add('[').Dec(static_cast<std::uint64_t>(index)).Add("] ").Add(head.View()).Add("\r\n");
    AddStacks(entry, *r);
    AppendCrashLog(entry.View());
}

bool EnterHook() {
    int idle = 0;
    return gNesting.compare_exchange_strong(idle, 1);
}

void LeaveHook() { gNesting.store(0); }

// Hands the signal on as if the hook had not been there: the disposition found at the
// installation comes back; a fault of an instruction comes again when the handler returns,
// a signal that was sent is sent again (it waits, blocked, until then).
void HandOn(int signal, const siginfo_t* info) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
    const bool fromInstruction = info && info->si_code > 0 && signal != SIGABRT;
    if (!fromInstruction) raise(signal);
}

void SignalHook(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    TExceptionPointers pointers{signal, info, context};
    SehFilter(&pointers);
    HandOn(signal, info);
    errno = savedErrno;
}

// The return address into the function that threw: the frame after the last one inside
// __cxa_throw (a sanitizer may wrap it); 0 when the thrower's frames are gone.
std::uintptr_t ThrowSite() {
    const int count = DbgCaptureStack(gFrames, kMaxFrames);
    std::uintptr_t site = 0;
    for (int i = 0; i + 1 < count; ++i) {
        TDbgModule module;
        const auto a = reinterpret_cast<std::uintptr_t>(gFrames[i]);
        if (!DbgFindModule(gFrames[i], module)) continue;
        const char* symbol = DbgSymbolName(module, reinterpret_cast<const void*>(a - 1));
        if (symbol && (std::strstr(symbol, "__cxa_throw") || std::strstr(symbol, "__cxa_rethrow")))
            site = reinterpret_cast<std::uintptr_t>(gFrames[i + 1]);
    }
    return site;
}

// Uncaught C++ exceptions: the type and what() name the entry. Not inside a signal handler,
// so the type's name may be demangled.
void LogUncaughtException() {
    if (!EnterHook()) return;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        LogEntry("VEH", nullptr, " ExceptionInfo.ExceptionRecord=nil");
    } else {
        TSafeText name(gName, sizeof gName);
        name.Add(DemangledTypeName(*type).c_str());
        try {
            throw;
        } catch (const std::exception& e) {
            name.Add(": ").Add(e.what());
        } catch (...) {}
        Record r;
        r.address = ThrowSite();
        r.exact = false;
        r.name = gName;
        LogEntry("VEH", &r, "");
    }
    LeaveHook();
}

[[noreturn]] void VehTerminate() {
    LogUncaughtException();
    if (gPreviousTerminate) gPreviousTerminate();
    std::abort();
}

}  // namespace

long SehFilter(TExceptionPointers* pointers) {
    if (!EnterHook()) return EXCEPTION_CONTINUE_SEARCH;
    if (!pointers) {
        LogEntry("SEH", nullptr, " ExceptionInfo=nil");
    } else if (!pointers->Info) {
        LogEntry("SEH", nullptr, " ExceptionInfo.ExceptionRecord=nil");
    } else {
        Record r;
        r.code = static_cast<std::uint32_t>(pointers->Info->si_signo);
        r.flags = static_cast<std::uint32_t>(pointers->Info->si_code);
        r.address = ContextPC(pointers->Context);
        r.name = NameOfSignal(pointers->Info->si_signo);
        LogEntry("SEH", &r, "");
    }
    LeaveHook();
    return EXCEPTION_CONTINUE_SEARCH;
}

std::int64_t AppendCrashLog(std::string_view text) {
    if (gLogPath[0] == '\0') return 0;
    const int fd = ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    char date[32];
    TSafeText prefix(date, sizeof date);
    AddDateTime(prefix);
    // One write: entries of two processes appending at once do not interleave.
    iovec parts[3] = {
        {date, prefix.View().size()}, {const_cast<char*>(text.data()), text.size()}, {const_cast<char*>("\r\n"), 2}};
    const ssize_t written = ::writev(fd, parts, 3);
    ::close(fd);
    return written < 0 ? 0 : written;
}

void EHUnitStart() {
    DbgHelpPrepare();
    TakeUtcOffset();
    const std::string program = ProgramPath();
    const std::string dir = program.substr(0, program.find_last_of('/') + 1);
    const std::string log = dir + "EH.LOG";
    std::strncpy(gLogPath, log.c_str(), sizeof gLogPath - 1);
    gCfgPath = dir + "EH.CFG";
    TEHSwitches switches;
    if (::access(gCfgPath.c_str(), F_OK) == 0) {
        TSDS_MemIniFile cfg(gCfgPath);
        switches.Active = cfg.ReadBool(kSection, "Active", switches.Active);
        switches.SEH = cfg.ReadBool(kSection, "SEH", switches.SEH);
        switches.VEH = cfg.ReadBool(kSection, "VEH", switches.VEH);
        switches.VCH = cfg.ReadBool(kSection, "VCH", switches.VCH);
    }
    gSwitches = switches;
}

void EHUnitEnd() {
    if (gCfgPath.empty()) return;
    // All four keys, so that the file always shows what can be switched.
    TSDS_MemIniFile cfg(gCfgPath);
    cfg.WriteBool(kSection, "Active", gSwitches.Active);
    cfg.WriteBool(kSection, "SEH", gSwitches.SEH);
    cfg.WriteBool(kSection, "VEH", gSwitches.VEH);
    cfg.WriteBool(kSection, "VCH", gSwitches.VCH);
    cfg.UpdateFile();
}

TEHSwitches EHSwitches() { return gSwitches; }

void SetEHSwitches(const TEHSwitches& switches) { gSwitches = switches; }

void InstallExceptionHandlers() {
    if (!gSwitches.Active || gSignalsInstalled.load() || gTerminateInstalled) return;
    // The unwinder's first use allocates, and the local time's offset reads the zone files:
    // both happen here, not in a hook.
    DbgHelpPrepare();
    TakeUtcOffset();
    if (gSwitches.SEH) {
        stack_t stack{};
        stack.ss_sp = gAltStack;
        stack.ss_size = sizeof gAltStack;
        gStackInstalled = sigaltstack(&stack, &gPreviousStack) == 0;
        struct sigaction action {};
        action.sa_sigaction = SignalHook;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
        gSignalsInstalled.store(true);
    }
    if (gSwitches.VEH) {
        gPreviousTerminate = std::set_terminate(VehTerminate);
        gTerminateInstalled = true;
    }
}

void RemoveExceptionHandlers() {
    if (gSignalsInstalled.exchange(false))
        for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    if (gTerminateInstalled) {
        std::set_terminate(gPreviousTerminate);
        gTerminateInstalled = false;
    }
    if (gStackInstalled) {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == gAltStack && !(current.ss_flags & SS_ONSTACK))
            sigaltstack(&gPreviousStack, nullptr);
        gStackInstalled = false;
    }
}
