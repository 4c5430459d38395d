#pragma once
// Crash logging: hooks that append one entry per fatal fault to "EH.LOG" beside the program,
// with the fault in numbers and a name, its module, and two call stacks. "EH.CFG" (section
// "EH") says which hooks are installed:
//   Active (0) - any hook at all;
//   SEH (1)    - the fatal-signal handler (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT);
//   VEH (1)    - the terminate handler, which sees uncaught C++ exceptions;
//   VCH (1)    - kept and written back; signals have no continue handler to install.
// The hooks only observe: afterwards the fault takes the course it would have taken without
// them, and the process ends by the same signal.
//
// An entry: "dd.mm.yyyy hh:nn:ss [n] KIND EC: 0x%.8x EF: 0x%.8x EA: 0x%.8x (0x%.8x) • module
// • name", then "• CALL STACK (StackWalk)" (from the faulting instruction on) and "• CALL
// STACK (StackBackTrace)" (the stack as captured in the hook), one frame line each. EC is the
// signal number, EF its si_code, EA the faulting instruction relative to its module, then the
// absolute address. A fault logged before is written only as "[n]".

#include <cstdint>
#include <string_view>

#include "foundation/OptionalFunctions.h"

struct TEHSwitches {
    bool Active = false;
    bool SEH = true;
    bool VEH = true;
    bool VCH = true;
};

// Unit start: the file names beside ProgramPath, the switches from "EH.CFG" (defaults when it
// is missing), the UTC offset of the entries' dates.
void EHUnitStart();
// Unit end: writes all four switches back to "EH.CFG", creating it.
void EHUnitEnd();
TEHSwitches EHSwitches();
void SetEHSwitches(const TEHSwitches& switches);

// Installs the hooks the switches ask for (nothing unless Active); the main block's first
// step. The calling thread gets an alternate signal stack, so that a stack overflow there is
// logged too.
void InstallExceptionHandlers();
// Puts back what the installation found; the main block's last step.
void RemoveExceptionHandlers();

// The fatal-signal hook: logs pointers as an "SEH" entry and answers EXCEPTION_CONTINUE_SEARCH.
// Async-signal-safe. The installed signal handler calls it, then hands the signal on.
long SehFilter(TExceptionPointers* pointers);

// Appends date, time, text and CR LF to "EH.LOG" in one write; the bytes written (0 when the
// file cannot be opened). Async-signal-safe.
std::int64_t AppendCrashLog(std::string_view text);
