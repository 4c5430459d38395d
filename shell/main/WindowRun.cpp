#include "shell/main/WindowRun.h"

#include <QApplication>

#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TerminateSignals.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/TorgMainWindow.h"
#include "shell/main/ProgramWindows.h"

namespace {

constexpr int kPumpSliceMs = 60000;  // the loop only looks again; the close ends it

}  // namespace

int RunWithWindow(TApplicationObjects& objects) {
    Tfor_TorgClient_main& core = objects.Main();
    // The program ends with the main window's close sequence, not with the last window hidden:
    // the logon dialog or a question may be the only window for a moment.
    QApplication::setQuitOnLastWindowClosed(false);
    TTorgMainWindow window(core);
    // The main window at the top left, the others cascaded below it and in the window list.
    const TProgramWindows windows(&window);
    // The agent's way to end the program: the exit command, through the close's questions.
    const TTerminateSignals terminateSignals([&core](int) { PostMessage(core.Handle(), WM_APP_HOLT_TE, 0, 0); });
    window.show();
    while (!CloseApplicationDone()) pumpFor(kPumpSliceMs, CloseApplicationDone);
    return 0;
}
