/*
 * Saves the names of the open windows to one file and reopens them from it. Writing and reading
 * share the name in LayoutFileName, which is also the file's header, so SetClientLayoutFileName
 * has to run before either. On restore the bytes are parsed into entries, and each entry is looked
 * up in a table of rows that say whether a class may reopen and which hook does it. The monitor,
 * the docking and the main window's place in front are settled after all entries.
 */
#include "shell/main/ClientLayout.h"

#include <QAction>
#include <QSaveFile>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/StartParams.h"
#include "foundation/mxFiles.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "shell/monitor/SysMonitor.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TextRoutines.h"
#include "ui/controls/TradeTables.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

const char* const kEventCaption = " Сообщение о событии";

// The one copy of the name. Callers get a reference to it, so a later SetClientLayoutFileName
// shows through references already taken.
std::string& LayoutFileName() {
    static std::string name = "ClientLayout.dat";
    return name;
}

void TellFailure(const std::string& text) { ShowMessageAndLog(text, kEventCaption, MB_ICONWARNING | MB_TOPMOST, true); }

// One row of the reopening: the class it answers, whether it may reopen now, and how.
struct TReopenRow {
    const char* className;
    std::function<bool()> allowed;
    std::function<void(const std::string& instance)> reopen;
};

// The action's state is read when the row's turn comes, not when the table is built. The main
// window is captured by reference, so the result must not outlive it; the action must exist under
// that name.
std::function<bool()> Enabled(const Tfor_TorgClient_main& main, const char* action) {
    return [&main, action] { return main.MainActionList.Action(action)->isEnabled(); };
}

// Takes a pointer to the hook's member, so the hook is read from MainWindowHooks at the moment of
// reopening. The instance name is dropped, as these hooks take no argument.
std::function<void(const std::string&)> Show(std::function<void()> TMainWindowHooks::*hook) {
    return [hook](const std::string&) { RunHook(MainWindowHooks().*hook); };
}

// A per-share window of that kind with the instance name it had.
std::function<void(const std::string&)> ShareWindow(int kind) {
    return [kind](const std::string& instance) { RunHook(MainWindowHooks().SharesStoreRestoreWindow, kind, instance); };
}

}  // namespace

const std::string& ClientLayoutFileName() { return LayoutFileName(); }

void SetClientLayoutFileName() {
    // Only the last extension is cut: a program file "client.exe" gives "clientLayout.dat".
    LayoutFileName() = std::filesystem::path(ProgramPath()).stem().string() + "Layout.dat";
}

std::string ClientLayoutPath() { return GetConfigDir("") + LayoutFileName(); }

std::string ClientLayoutBytes(const std::string& fileName, const std::string& names) {
    // No separator stands between header and names: "aLayout.dat" with "Tfor_PozList~x~" gives
    // "aLayout.datTfor_PozList~x~" and the 0 byte. ParseClientLayout therefore has to know the
    // name to find where the list begins.
    std::string bytes = Utf8ToCp1251(fileName) + Utf8ToCp1251(names);
    bytes.push_back('\0');
    return bytes;
}

std::optional<std::vector<TClientLayoutEntry>> ParseClientLayout(std::string_view bytes, const std::string& fileName) {
    const std::string header = Utf8ToCp1251(fileName);
    // Compared as code page 1251 bytes, the form in which the header was written. For input
    // shorter than the header substr gives what there is, so an empty or cut file is refused here.
    if (bytes.substr(0, header.size()) != header) return std::nullopt;
    std::string_view body = bytes.substr(header.size());
    // Without a 0 byte find answers npos, and substr then keeps the whole rest.
    body = body.substr(0, body.find('\0'));
    std::string rest = Cp1251ToUtf8(body);
    std::vector<TClientLayoutEntry> entries;
    // Tokens are taken in pairs: "Tfor_PozList~a~Tfor_ShareList~b~" gives two entries, and the
    // third pass finds an empty class name and ends the loop.
    for (;;) {
        TClientLayoutEntry entry;
        ExtractToken(rest, "~", entry.ClassName);
        if (entry.ClassName.empty()) break;
        ExtractToken(rest, "~", entry.InstanceName);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool WriteClientLayout(const std::string& path, const std::string& names) {
    // The header comes from the path's last part, so a file written under one name and then
    // renamed no longer parses under the new one.
    const std::string name = std::filesystem::path(path).filename().string();
    QSaveFile file(QString::fromStdString(path));
    // Unbuffered, so that a short write shows in write's answer: a buffered one fails only in
    // the flush of commit, which does not report it and would put the short file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        TellFailure("Не удалось создать файл " + name);
        return false;
    }
    const std::string bytes = ClientLayoutBytes(name, names);
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // The old file is replaced only by a complete new one.
    if (written != static_cast<qint64>(bytes.size()) || !file.commit()) {
        file.cancelWriting();
        TellFailure("Не удалось записать файл " + name);
        return false;
    }
    return true;
}

void SaveClientLayout() {
    try {
        // The answer is not needed, because WriteClientLayout has already told its own failures;
        // the catch is for what is thrown while the path, the names or the bytes are made.
        WriteClientLayout(ClientLayoutPath(), GetActiveFormNames());
    } catch (const std::exception& e) {
        LogException("TorgMainForm.Tfor_TorgClient_main.SaveClientLayout", e, true);
        Beep(1000, 300);
    }
}

void RestoreClientLayout(Tfor_TorgClient_main& main) {
    const std::string path = ClientLayoutPath();
    const std::string& name = LayoutFileName();
    if (!std::filesystem::exists(path)) {
        WriteLog(1, 1, "Не найден файл " + path);
        return;
    }
    const std::optional<std::vector<TClientLayoutEntry>> entries = ParseClientLayout(LoadTextFile(path), name);
    if (!entries) {
        TellFailure("Плохой файл " + name);
        return;
    }
    // Asked once, so the quote windows are all judged by the same answer during one restore.
    const bool quotes = CotirAllowed();
    // Set by the monitor's row below; it tells the steps after the loop whether the file listed
    // the monitor.
    bool monitorRestored = false;
    const auto always = [] { return true; };
    const TReopenRow table[] = {
        {"Tfor_main", always,
         [&](const std::string&) {
             main.SysMonitorExecute(false);
             monitorRestored = true;
         }},
        {"Tfor_ShareList", Enabled(main, "ShareList"), Show(&TMainWindowHooks::ShowShareList)},
        {"Tfor_ZavList", Enabled(main, "ZavsList"), Show(&TMainWindowHooks::ShowZavList)},
        {"Tfor_SdelsList", Enabled(main, "SdelsList"), Show(&TMainWindowHooks::ShowSdelsList)},
        {"Tfor_PozList", Enabled(main, "PozList"), Show(&TMainWindowHooks::ShowPozList)},
        {"TAccListForm", Enabled(main, "acAcc"), Show(&TMainWindowHooks::ShowAccList)},
        {"TAccDepoForm", Enabled(main, "acAccDepo"), Show(&TMainWindowHooks::ShowAccDepo)},
        {"TAccTraderForm", Enabled(main, "acAccTrader"),
         [&main](const std::string&) { RunHook(MainWindowHooks().ShowAccTrader, main.TraderNumber); }},
        {"TZavTMainForm", Enabled(main, "acZavT"), Show(&TMainWindowHooks::ShowZavTMain)},
        {"Tfor_TorgCotirsItog", [quotes] { return quotes; }, ShareWindow(1)},
        {"Tfor_TorgCotirsN", [quotes] { return quotes && !TorgClientParams.cotirbestitogonly; }, ShareWindow(2)},
        {"TShareCotirsForm", [quotes] { return quotes; }, ShareWindow(3)},
        {"TShareSdelsForm", always, ShareWindow(4)},
        {"TShareCensForm", always, ShareWindow(5)},
        {"TShareMsgsForm", always, ShareWindow(6)},
        {"TWebNewsForm", always, Show(&TMainWindowHooks::ShowWebNews)},
        {"Tfor_MessagesPanel", always, Show(&TMainWindowHooks::OpenMessages)},
        {"TTorgTablesForm", always, Show(&TMainWindowHooks::ShowTorgTables)},
        {"TBaseShareListForm", Enabled(main, "acBaseShareList"), Show(&TMainWindowHooks::ShowBaseShareList)},
        {"TShareObjectsForm", Enabled(main, "acShareObjects"), Show(&TMainWindowHooks::ShowShareObjects)},
        {"TVBSdelListForm", Enabled(main, "acVBSdelList"), Show(&TMainWindowHooks::ShowVBSdelList)},
        {"TVBSdelReportForm", Enabled(main, "acVBSdelReport"), Show(&TMainWindowHooks::ShowVBSdelReport)},
    };
    // Other class names are left alone; the instance name matters only to the per-share windows.
    for (const TClientLayoutEntry& entry : *entries) {
        // The file's order, not the table's, decides the order of reopening. A class listed
        // several times is reopened each time, which is how several per-share windows of one kind
        // come back under their own instance names.
        for (const TReopenRow& row : table) {
            if (entry.ClassName != row.className) continue;
            // A class that may not reopen is passed over silently; the search still ends, as its
            // row has been found.
            if (row.allowed()) row.reopen(entry.InstanceName);
            break;
        }
    }
    TSysMonitor* monitor = SysMonitor();
    // The file did not list the monitor. One that is visible already stays and counts as shown;
    // otherwise it is hidden.
    if (!monitorRestored) {
        monitorRestored = monitor != nullptr && monitor->MonitorVisible();
        if (!monitorRestored && monitor != nullptr) monitor->HideMonitor();
    }
    // The menu's check mark follows the outcome in every case, and is cleared when there is no
    // monitor.
    main.MainActionList.Action("SysMonitor")->setChecked(monitorRestored);
    RunHook(MainWindowHooks().SharesStoreRestoreDocking);
    // Done last, because windows reopened above may have come to the front.
    if (QWidget* form = main.Form()) {
        form->raise();
        form->activateWindow();
    }
    ProcessMessagesLogged();
}
