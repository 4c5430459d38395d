#pragma once
// Start of the program: its path, the name=value parameters of its command line, the
// service mode of the service-control agent and the guard against a second instance
// started from the same program file.

#include "foundation/mxTypes.h"

#include <string>
#include <string_view>

// Full path of the running program, taken on first use.
std::string ProgramPath();
// Points the program's path elsewhere: the folders and file names derived from it follow.
// Used by tests and by programs that embed the terminal's foundation.
void SetProgramPath(const std::string& path);

// One "name=value" entry per command-line parameter, in order; empty before ReadStartParams.
TStrArray StartParams();
// The command-line parameters as they were given to ReadStartParams (a start string such as
// "OUTSTART;…" is no name=value pair and reaches its reader unchanged).
TStrArray StartArguments();
// The value of the first parameter whose name matches without regard to case; empty when none.
std::string StartParamValue(std::string_view name);
// The parameter "service" (empty when absent) and "holtversion" ("0.0.0.0" when absent).
std::string ServiceName();
std::string HoltVersion();
// Running as the agent's service: no message boxes, questions answer at once.
bool ServiceMode();

// Splits at the first "="; both parts trimmed; without "=" the whole text is the name.
void SplitParam(const std::string& text, std::string& name, std::string& value);
// Reads the parameters (the program path not among them), sets the values above, then
// waits for "startime" and "pause". False when the program must not start ("fintime"
// has passed).
bool ReadStartParams(const TStrArray& params);

// True when no other process runs this program file (compared by upper-cased path);
// otherwise false with "Application already running", or with the system's error text
// when the guard cannot be taken. The guard is an exclusive flock on a lock file named
// after the program path, so that the kernel frees it when the holder dies.
bool SingleInstanceCheck(std::string& message);
// Releases the guard when held; safe to call on every exit path.
void SingleInstanceDone();

// The name of a named object of this user (lock file, semaphore): prefix, the path with every
// "/", ":" and "\" replaced by "@", suffix. A name longer than limit keeps prefix and suffix
// and puts "@" and the 16 hex digits of the whole name's FNV-1a hash in place of the path.
std::string NamedObjectName(std::string_view prefix, std::string_view path, std::string_view suffix, std::size_t limit);
// The folder of this user's named objects: the runtime folder of the session ("/tmp" without).
std::string NamedObjectFolder();
