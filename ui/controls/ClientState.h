#pragma once
// What every window asks before it touches tables: whether the main window lives, whether the
// tables are initialised, whether the program is ending; and the traced pump and the coalescing
// post that the windows share. The state itself is the main window's: it registers here while
// it lives. User-interface thread only.

#include <string>

#include "platform/MessageLoop.h"

// The main window as these routines read it.
class TMainWindowState {
public:
    virtual ~TMainWindowState() = default;
    virtual WindowHandle MainWindowHandle() const = 0;
    // One of the main window's state names ("Working_Init_Done", "BeginProgTerm", ...).
    virtual std::string AppState() const = 0;
    // Raised on "Working_Init_Done", dropped on "Working_Disc".
    virtual bool TablesInitDone() const = 0;
    // The client's initialisation after its first connection has run; the trade lists refresh
    // only from then on.
    virtual bool AfterConnectDone() const = 0;
};

// The main window registers itself once created and passes nullptr before it goes.
void SetMainWindowState(TMainWindowState* mainWindow);

// The main window is registered and its handle is live.
bool MainFormExists();
// MainFormExists and its tables-initialised flag is set.
bool TablesInitialized();
// MainFormExists and its after-connect initialisation has run.
bool AfterConnectInitDone();
// No main window, or its state is exactly "ProgTerminated" or "BeginProgTerm".
bool IsProgTerminated();

// Writes "EIP 0x%.8x:%.10d ProcessMessages" with the caller's address under "EIP", then
// delivers what is queued.
void ProcessMessagesLogged();

// Removes up to maxRemove queued copies of msg to the window whatever their parameters (none
// for 0, all for a negative count), posts one fresh copy and answers how many went. Every
// caller passes 1024, so that the window refreshes once for any number of requests.
int PostMessageUnique(WindowHandle window, MessageId msg, WParam wParam, LParam lParam, int maxRemove);
