/*
 * Prefixes event-log texts and hands them to the platform's reporting calls; outside service mode
 * a text is dropped silently unless the caller forces it.
 */
#include "foundation/HOLT_IPC_UTILS.h"

#include "foundation/StartParams.h"
#include "foundation/mxTypes.h"

std::string EventLogPrefix(const std::string& text) { return "APP • " + text; }

namespace {

// The service's name is the source only in service mode.
std::string EventSource() { return ServiceMode() ? ServiceName() : std::string(); }

}  // namespace

void EventLogInfo(const std::string& text, bool force) {
    if (ServiceMode() || force) ReportInfoEvent(EventSource(), EventLogPrefix(text));
}

void EventLogError(const std::string& text, bool force) {
    if (ServiceMode() || force) ReportErrorEvent(EventSource(), EventLogPrefix(text));
}
