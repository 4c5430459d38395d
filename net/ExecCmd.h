#pragma once
// Runs one console program for the connection test tools and hands back what it printed.
// The program is started directly with its argument list, never through a shell, so text
// typed by the user cannot become a command of its own.

#include <string>

#include "foundation/mxTypes.h"

// How long a command may run before it is stopped.
inline constexpr int kExecCmdTimeLimitMs = 8100;
// Output kept from one command; a chattier command is still read on (so that it never blocks
// on a full pipe), but the rest is dropped.
inline constexpr int kExecCmdOutputLimit = 1 << 20;

// Runs program with arguments (looked up on PATH when the name has no folder), standard input
// empty, standard error merged into standard output. Appends to lines, in order: one entry made
// of 79 "-", a line break and the command; then
//   - ended in time: its output as one entry, or "NO DATA" when it printed nothing; "FINISH";
//     an empty entry; the result is true;
//   - still running after timeLimitMs: the output so far (when any),
//     "ExecCmd: WaitForSingleObject() <> WAIT_OBJECT_0" and "ExecCmd: TerminateProcess()";
//     the program is killed; false;
//   - not started: "ExecCmd: CreateProcess() " and the reason; false.
// False at once when lines is null. Never raises. On the user-interface thread the window
// messages are pumped while it waits; callers guard themselves against re-entry.
bool ExecCmd(const std::string& program, const TStrArray& arguments, TStrArray* lines,
             int timeLimitMs = kExecCmdTimeLimitMs);
