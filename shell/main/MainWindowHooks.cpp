#include "shell/main/MainWindowHooks.h"

TMainWindowHooks& MainWindowHooks() {
    static TMainWindowHooks hooks;  // user-interface thread only
    return hooks;
}
