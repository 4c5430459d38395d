/*
 * Points three shared main-window hooks at the functions showing the off-exchange deal windows, or
 * empties them.
 */
#include "shell/main/VBSdelWiring.h"

#include "refdata/vbsdel/VBSdelEdit.h"
#include "refdata/vbsdel/VBSdelList.h"
#include "refdata/vbsdel/VBSdelReport.h"
#include "shell/main/MainWindowHooks.h"

void InstallVBSdelWiring(bool on) {
    TMainWindowHooks& hooks = MainWindowHooks();
    if (!on) {
        hooks.ShowVBSdelList = nullptr;
        hooks.ShowVBSdelReport = nullptr;
        hooks.ShowVBSdelEdit = nullptr;
        return;
    }
    // These two functions take an argument the hooks do not pass, so the lambdas give an empty
    // one.
    hooks.ShowVBSdelList = [] { ShowVBSdelList({}); };
    hooks.ShowVBSdelReport = [] { ShowVBSdelReport({}); };
    hooks.ShowVBSdelEdit = ShowVBSdelEdit;
}
