/*
 * Connects the messages and news windows to the main window's hooks and the order slots, and takes
 * them away again. One flag, set by the installer, decides whether a message reaches the panel or
 * the log and whether the news windows are refreshed.
 */
#include "shell/main/MessagesWiring.h"

#include "foundation/DebugLog.h"
#include "orders/OrderSlots.h"
#include "refdata/messages/MessagesPanel.h"
#include "refdata/news/WebNewsForm.h"
#include "shell/main/MainWindowHooks.h"

namespace {

// Whether the windows take messages; the user-interface thread alone touches it.
bool& Installed() {
    static bool installed = false;
    return installed;
}

}  // namespace

void InstallMessagesWiring(bool on) {
    TMainWindowHooks& hooks = MainWindowHooks();
    // Set before either branch, so a message that comes while the windows are being freed already
    // goes to the log, not to the panel.
    Installed() = on;
    if (!on) {
        hooks.MessagesVisible = nullptr;
        hooks.CloseMessages = nullptr;
        hooks.OpenMessages = nullptr;
        hooks.ShowWebNews = nullptr;
        OrderSlots().MessagesPanelLetter = nullptr;
        MessagesPanelFree();
        for (TWebNewsForm* news : WebNewsForms()) delete news;
        return;
    }
    hooks.MessagesVisible = MessagesPanelVisible;
    // The panel is looked up at each call, not captured: it may not exist yet, and then there is
    // nothing to close.
    hooks.CloseMessages = [] {
        if (Tfor_MessagesPanel* panel = MessagesPanelInstance()) panel->ActFormCloseExecute();
    };
    // The user's toggle shows the window even when messages arrive silently.
    hooks.OpenMessages = [] { AddMessage(0, {}); };
    hooks.ShowWebNews = ShowWebNews;
    OrderSlots().MessagesPanelLetter = MessagesPanelLetter;
}

void MessagesWiringAddMessage(char kind, const std::string& text) {
    if (!Installed()) {
        WriteLog(1, 1, std::string("Сообщение (") + kind + "): " + text);
        return;
    }
    AddMessage(kind, text);
}

void MessagesWiringWebNewsRefreshAll() {
    if (Installed()) WebNewsRefreshAll();
}
