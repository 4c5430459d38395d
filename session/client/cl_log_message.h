#pragma once
// The message log sink: every line of the debug log arrives here, from any thread. It filters
// the line by its category against the workstation's log filter, copies it to the readers of
// the remote log and posts it to the system monitor. The filter is read as one immutable
// snapshot that the settings publish on each change, so a line never sees half of an update.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DateTime.h"

struct TProtFilter;

// The remote-log server as the sink sees it; set by its owner while it runs.
struct TRemoteLogServer {
    // The server exists and listens.
    std::function<bool()> listening;
    // One line to the readers: letter, display, text, file, time (-1: none).
    std::function<void(char letter, bool display, const std::string& text, bool file, TDateTime time)> BroadcastLog;
};

// Installs the remote-log server (nullptr removes it); any thread.
void SetRemoteLogServer(std::shared_ptr<const TRemoteLogServer> server);
// The remote readers' header goes out once per run; this starts the run afresh.
void ResetRemoteLogHeader();

// The sink: the requests are positive to ask for the file and the display.
void cl_log_message(int toFile, int toDisplay, const std::string& text, const std::string& category);
// File and display, no category.
void cl_log(const std::string& text);
// Display only.
void cl_log_kind(const std::string& text, const std::string& category);
// Whether a line of the category, asked for both file and display, passes the local filter.
bool cl_log_enabled(const std::string& category);
// The local filter: the core with the settings' master switches.
bool cl_log_filter(const std::string& category, char& letter, int& toFile, int& toDisplay);
// The filter core: clears the requests that the masters and masks refuse; letter gets the
// category's letter. Answers whether either request is still positive.
bool cl_log_filter_masters(bool fileMaster, bool displayMaster, const std::string& category, int& toDisplay,
                           int& toFile, char& letter);
// Sets the debug log's per-kind switches from the filter, so that a line of a kind that no
// output wants is not even formatted: a kind is silent only when neither the monitor's display
// nor its file nor the remote readers want it. The settings call it on each publication;
// nullptr (no settings any more) switches every kind on again, the debug log's own default.
void cl_log_follow_filter(const TProtFilter* filter);
