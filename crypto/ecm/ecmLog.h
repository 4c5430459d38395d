#pragma once
// The log lines of the secure socket protocol: to the log file and the screen, with no
// category or the categories "debug", "error" and "txt".

#include <string>

void EcmLog(const std::string& text);
void EcmLogDebug(const std::string& text);
void EcmLogError(const std::string& text);
void EcmLogText(const std::string& text);
