/*
 * Holds one unowned pointer to the main window's state and works out the readiness and shutdown
 * answers from it afresh on each call; the traced pump and the coalescing post do not use it.
 */
#include "ui/controls/ClientState.h"

#include "foundation/DebugLog.h"

namespace {

// Read and written on the user-interface thread only, like the main window itself.
TMainWindowState* gMainWindow = nullptr;

}  // namespace

void SetMainWindowState(TMainWindowState* mainWindow) { gMainWindow = mainWindow; }

bool MainFormExists() { return gMainWindow && IsWindow(gMainWindow->MainWindowHandle()); }

bool TablesInitialized() { return MainFormExists() && gMainWindow->TablesInitDone(); }

bool AfterConnectInitDone() { return MainFormExists() && gMainWindow->AfterConnectDone(); }

bool IsProgTerminated() {
    if (!gMainWindow) return true;
    const std::string state = gMainWindow->AppState();
    return state == "ProgTerminated" || state == "BeginProgTerm";
}

// Must stay out of line: inlined, __builtin_return_address(0) would give the return address of the
// function that called the pump's caller, and the log would name the wrong place.
[[gnu::noinline]] void ProcessMessagesLogged() {
    const void* caller = __builtin_return_address(0);
    if (LogKindWanted('V', 1, 1)) WriteLog(1, 1, EIPText(caller) + " ProcessMessages", "EIP");
    ProcessMessages();
}

int PostMessageUnique(WindowHandle window, MessageId msg, WParam wParam, LParam lParam, int maxRemove) {
    return PostCoalesced(window, msg, wParam, lParam, maxRemove);
}
