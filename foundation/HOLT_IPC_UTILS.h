#pragma once
// Event-log lines of this program for the service-control agent's administrator: written in
// service mode, or always when forced.

#include <string>

// "APP • " + text.
std::string EventLogPrefix(const std::string& text);
// When ServiceMode or force: the prefixed text to the event log as information (error), with
// the service's name as its source (none outside service mode).
void EventLogInfo(const std::string& text, bool force = false);
void EventLogError(const std::string& text, bool force = false);
