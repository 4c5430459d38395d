#pragma once
// The client's common exception logger and the log line of a failed system call. Guarded
// handlers (grid drawing, form set-up, dataset opening, timer steps) catch what derives from
// std::exception, pass it here with a place text naming unit, class and method joined by
// points, and go on. Each entry stays one log line: line breaks of the text become no-break
// spaces. Neither routine raises.

#include <exception>
#include <string>

// where + " " + the exception's class name + "=" + its message, written with WriteLog(1, 1, ...)
// under "error" when write is set.
void LogException(const std::string& where, const std::exception& error, bool write);

// text + " " + the system's message for the calling thread's errno (read on entry), written
// with WriteLog(1, 1, ...) under the category when write is set.
void LogLastOSError(const std::string& text, const std::string& category, bool write);
