#include "session/client/cl_log_message.h"

#include <array>
#include <atomic>
#include <utility>

#include "foundation/DebugLog.h"
#include "foundation/ThreadSafety.h"
#include "foundation/LogCategories.h"
#include "foundation/mxDateText.h"
#include "session/client/T_system_control.h"

namespace {

// The letters that have a place in the category masks, in mask order.
constexpr std::array<char, 13> kMaskLetters = {'d', '1', 'p', '2', 'c', 's', '7', '6', '3', '8', 'R', 'm', 'V'};

int MaskPosition(char letter) {
    for (std::size_t i = 0; i < kMaskLetters.size(); ++i)
        if (kMaskLetters[i] == letter) return static_cast<int>(i);
    return -1;
}

bool MaskAllows(const std::string& mask, int position) {
    return static_cast<std::size_t>(position) < mask.size() && mask[static_cast<std::size_t>(position)] != '0';
}

// Guards g_remote: every logging thread copies the pointer, its owner replaces it; held only
// for the copy, never while a line is sent.
Mutex g_remoteLock;
std::shared_ptr<const TRemoteLogServer> g_remote GUARDED_BY(g_remoteLock);
// The readers' header is sent once per run, by whichever thread logs first.
std::atomic<bool> g_headerSent{false};

std::shared_ptr<const TRemoteLogServer> RemoteServer() {
    MutexLock guard(g_remoteLock);
    return g_remote;
}

std::shared_ptr<const TProtFilter> Filter() {
    // Before the settings exist every line meets the defaults.
    static const std::shared_ptr<const TProtFilter> defaults = std::make_shared<const TProtFilter>();
    std::shared_ptr<const TProtFilter> filter = ProtFilterSnapshot();
    return filter ? filter : defaults;
}

bool FilterCore(const TProtFilter& filter, bool fileMaster, bool displayMaster, const std::string& category,
                int& toDisplay, int& toFile, char& letter);

// An RLO value: 0 switches a master off, 2 on, anything else leaves it.
bool RemoteMaster(std::int32_t value, bool local) { return value == 0 ? false : value == 2 ? true : local; }

void SendRemote(const TRemoteLogServer& server, const TProtFilter& filter, char letter, int remoteFile,
                int remoteDisplay, const std::string& text, TDateTime time) {
    if (filter.mode == -1 && !g_headerSent.exchange(true)) {
        server.BroadcastLog('\0', true, std::string(64, '-'), true, -1);
        server.BroadcastLog('\0', true, "НАЧАЛО РАБОТЫ: " + DateTimeToText(false, Now()), true, -1);
    }
    if (letter != 'V') server.BroadcastLog(letter, remoteDisplay > 0, text, remoteFile > 0, time);
}

}  // namespace

void SetRemoteLogServer(std::shared_ptr<const TRemoteLogServer> server) {
    {
        MutexLock guard(g_remoteLock);
        g_remote.swap(server);
    }
    // The server replaced is released here, outside the lock.
}

void ResetRemoteLogHeader() { g_headerSent.store(false); }

bool cl_log_filter_masters(bool fileMaster, bool displayMaster, const std::string& category, int& toDisplay,
                           int& toFile, char& letter) {
    return FilterCore(*Filter(), fileMaster, displayMaster, category, toDisplay, toFile, letter);
}

namespace {

// The filter for one letter: clears the requests that the masters and masks refuse.
void FilterLetter(const TProtFilter& filter, bool fileMaster, bool displayMaster, char letter, int& toDisplay,
                  int& toFile) {
    const int position = MaskPosition(letter);
    if (position >= 0) {
        if (!displayMaster || !MaskAllows(filter.prot_display, position)) toDisplay = 0;
        if (!fileMaster || !MaskAllows(filter.prot_file, position)) toFile = 0;
    } else {
        if (!displayMaster) toDisplay = 0;
        if (!fileMaster) toFile = 0;
    }
}

bool FilterCore(const TProtFilter& filter, bool fileMaster, bool displayMaster, const std::string& category,
                int& toDisplay, int& toFile, char& letter) {
    try {
        letter = LogCategoryCode(category);
        FilterLetter(filter, fileMaster, displayMaster, letter, toDisplay, toFile);
        return toDisplay > 0 || toFile > 0;
    } catch (...) {
        letter = '\0';
        toDisplay = 0;
        toFile = 0;
        return false;
    }
}

}  // namespace

bool cl_log_filter(const std::string& category, char& letter, int& toFile, int& toDisplay) {
    const std::shared_ptr<const TProtFilter> filter = Filter();
    return FilterCore(*filter, filter->prot_use_file, filter->prot_use_display, category, toDisplay, toFile, letter);
}

void cl_log_message(int toFile, int toDisplay, const std::string& text, const std::string& category) {
    if (toFile <= 0 && toDisplay <= 0) return;
    try {
        // One snapshot for the whole line.
        const std::shared_ptr<const TProtFilter> filter = Filter();
        const bool remote = filter->mode == 1 || filter->mode == -1;
        int remoteFile = toFile;
        int remoteDisplay = toDisplay;
        char letter = ' ';
        if (remote)
            FilterCore(*filter, RemoteMaster(filter->file, filter->prot_use_file),
                       RemoteMaster(filter->display, filter->prot_use_display), category, remoteDisplay, remoteFile,
                       letter);
        const TDateTime time = Now();
        FilterCore(*filter, filter->prot_use_file, filter->prot_use_display, category, toDisplay, toFile, letter);
        if (remote && (remoteFile > 0 || remoteDisplay > 0)) {
            const std::shared_ptr<const TRemoteLogServer> server = RemoteServer();
            if (server && server->listening && server->BroadcastLog && server->listening())
                SendRemote(*server, *filter, letter, remoteFile, remoteDisplay, text, time);
        }
        if (filter->mode == -1) return;
        PostSystemMessage(letter, text, toFile, toDisplay);
    } catch (...) {
        // The line is lost; a log sink must not raise into its writer.
    }
}

void cl_log_follow_filter(const TProtFilter* settings) {
    if (settings == nullptr) {
        for (int code = 1; code < 128; ++code) SetLogKindOutput(static_cast<char>(code), true, true);
        return;
    }
    const TProtFilter& filter = *settings;
    const bool remote = filter.mode == 1 || filter.mode == -1;
    for (int code = 1; code < 128; ++code) {
        const char letter = static_cast<char>(code);
        // The monitor's outputs, unless the lines stay off the monitor.
        int display = filter.mode == -1 ? 0 : 1;
        int file = display;
        FilterLetter(filter, filter.prot_use_file, filter.prot_use_display, letter, display, file);
        // The remote readers' copy, which never carries the trace kind 'V'.
        int remoteDisplay = remote && letter != 'V' ? 1 : 0;
        int remoteFile = remoteDisplay;
        FilterLetter(filter, RemoteMaster(filter.file, filter.prot_use_file),
                     RemoteMaster(filter.display, filter.prot_use_display), letter, remoteDisplay, remoteFile);
        SetLogKindOutput(letter, display > 0 || remoteDisplay > 0, file > 0 || remoteFile > 0);
    }
}

void cl_log(const std::string& text) { cl_log_message(1, 1, text, {}); }

void cl_log_kind(const std::string& text, const std::string& category) { cl_log_message(0, 1, text, category); }

bool cl_log_enabled(const std::string& category) {
    int toFile = 1;
    int toDisplay = 1;
    char letter = ' ';
    return cl_log_filter(category, letter, toFile, toDisplay);
}
