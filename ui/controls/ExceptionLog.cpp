#include "ui/controls/ExceptionLog.h"

#include <cerrno>
#include <cstring>
#include <typeinfo>

#include "foundation/DebugLog.h"
#include "foundation/TypeNames.h"
#include "foundation/mxStrings.h"

void LogException(const std::string& where, const std::exception& error, bool write) {
    if (!write) return;
    try {
        WriteLog(1, 1, LineBreaksToNbsp(where + " " + DemangledTypeName(typeid(error)) + "=" + error.what()), "error");
    } catch (...) {
        // Out of memory while logging: the entry is lost, the guarded handler goes on.
    }
}

void LogLastOSError(const std::string& text, const std::string& category, bool write) {
    const int error = errno;
    if (!write) return;
    try {
        WriteLog(1, 1, LineBreaksToNbsp(text + " " + std::strerror(error)), category);
    } catch (...) {
        // As above: the line is lost, the caller goes on.
    }
}
